# Project-wide helpers: the warnings target, sanitizers, and the shape of a
# module library and of a module's test executable.

add_library(sorvane_warnings INTERFACE)
target_compile_options(sorvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers
                                                  $<$<BOOL:${SORVANE_WERROR}>:-Werror>)

if(SORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# sorvane_module(NAME SOURCES a.cpp ... DEPS target ...)
# A static library sorvane_NAME (alias sorvane::NAME); headers are included
# as "NAME/file.hpp" from src/.
function(sorvane_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(sorvane_${name} STATIC ${M_SOURCES})
  add_library(sorvane::${name} ALIAS sorvane_${name})
  target_include_directories(sorvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(sorvane_${name} PUBLIC ${M_DEPS} PRIVATE sorvane_warnings)
endfunction()

# sorvane_test(NAME SOURCES a_test.cpp ... DEPS target ...)
# One GoogleTest executable per module, its cases registered with CTest.
function(sorvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_test ${T_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${T_DEPS} sorvane_test_support GTest::gmock_main sorvane_warnings)
  gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "SORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
