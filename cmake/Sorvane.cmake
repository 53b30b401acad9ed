# Project-wide helpers: the warnings target, sanitizers, and the shape of a
# module library and of a module's test executable.

add_library(sorvane_warnings INTERFACE)
target_compile_options(sorvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers
                                                  $<$<BOOL:${SORVANE_WERROR}>:-Werror>)

if(SORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' data for each check holds pointers: as a position-
  # independent executable, each start would apply about 1.5 million
  # relocations and touch 40 MB of it, twice the work of the rest of a short
  # command. The tests start these executables thousands of times.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# mold links the sanitizer build's executables in less than half the time of
# the system linker; GCC takes it from version 12.
if(SORVANE_MOLD AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  find_program(SORVANE_MOLD_PROGRAM mold)
  if(SORVANE_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  endif()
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
  get_filename_component(module ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_target_properties(sorvane_${name} PROPERTIES SORVANE_MODULE ${module})
  set_property(GLOBAL APPEND PROPERTY SORVANE_LIBRARIES sorvane_${name})
  if(SORVANE_UNITY)
    # Most of a file's compile time goes to the same standard and library
    # headers and their instantiations: a module's sources compiled as one
    # file pay for them once, and a clean build takes far less. GCC takes the
    # files' own anonymous types for a header's, in templates the headers
    # declare, and would warn of it.
    set_target_properties(sorvane_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options(sorvane_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# sorvane_embed_texts(TARGET NAMESPACE ns TEXTS file:variable ...)
# Compiles each text file into a library TARGET of its own as a raw string
# `ns::variable` (cmake/EmbedText.cmake), for a module to link. Kept apart
# from the module: ninja starts a target's generated sources only once every
# library the target links is built, which would hold the module's own
# compiles back until then.
function(sorvane_embed_texts target)
  cmake_parse_arguments(E "" "NAMESPACE" "TEXTS" ${ARGN})
  set(sources)
  foreach(entry ${E_TEXTS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 file)
    list(GET parts 1 variable)
    get_filename_component(base ${file} NAME)
    string(MAKE_C_IDENTIFIER ${base} base)
    set(in ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}/${base}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DNAME=${variable} -DNAMESPACE=${E_NAMESPACE} -P
              ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
      DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
      COMMENT "Embedding ${file}"
      VERBATIM)
    list(APPEND sources ${out})
  endforeach()
  add_library(${target} STATIC ${sources})
endfunction()

# sorvane_write_link_map(FILE)
# Writes, for cmake/CheckLayers.cmake, each module library's folder, its
# sources (relative to src/) and the modules it links, directly or through
# the libraries it links. Call it once every module library is defined.
function(sorvane_write_link_map path)
  get_property(libraries GLOBAL PROPERTY SORVANE_LIBRARIES)
  string(REPLACE ";" " " all "${libraries}")
  set(text "set(libraries ${all})\n")
  foreach(library ${libraries})
    get_target_property(module ${library} SORVANE_MODULE)
    get_target_property(source_dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    set(relative "")
    foreach(source ${sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR}/src ${source})
      if(NOT source MATCHES "^\\.\\.")
        list(APPEND relative ${source})
      endif()
    endforeach()
    set(links "")
    set(seen "")
    set(pending ${library})
    while(pending)
      list(POP_FRONT pending current)
      get_target_property(direct ${current} LINK_LIBRARIES)
      foreach(link ${direct})
        if(NOT TARGET ${link})
          continue()
        endif()
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
        get_target_property(linked_module ${link} SORVANE_MODULE)
        if(NOT linked_module OR link IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${link})
        list(APPEND links ${linked_module})
        list(APPEND pending ${link})
      endforeach()
    endwhile()
    list(REMOVE_DUPLICATES links)
    string(REPLACE ";" " " relative "${relative}")
    string(REPLACE ";" " " links "${links}")
    string(APPEND text "set(${library}_module ${module})\nset(${library}_sources ${relative})\n"
                       "set(${library}_links ${links})\n")
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

# sorvane_test(NAME SOURCES a_test.cpp ... DEPS target ...)
# One GoogleTest executable per module, its cases registered with CTest.
function(sorvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  foreach(source ${T_SOURCES})
    get_filename_component(file ${source} NAME)
    if(file IN_LIST SORVANE_POSIX_ONLY_TESTS)
      list(REMOVE_ITEM T_SOURCES ${source})
    endif()
  endforeach()
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name}_test ${T_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${T_DEPS} sorvane_test_support GTest::gmock_main sorvane_warnings)
  if(SORVANE_UNITY)
    # A test file spends most of its compile time on the same headers
    # (GoogleTest, fmt, the JSON library) and their instantiations.
    set_target_properties(${name}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SORVANE_UNITY_BATCH})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each start of a cross-built test costs an emulator's start: the whole
    # executable is one test.
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "SORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
  else()
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "SORVANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
