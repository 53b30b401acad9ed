# A self-contained release executable. A command is a short process: every
# shared library the loader maps and relocates is paid for on every run. With
# SORVANE_STATIC the C++ runtime, SQLite, utf8proc and libuuid are linked
# from their static archives, and fmt and toml++ (which Debian ships only as
# shared libraries) are compiled into the program from their headers, fmt's
# compiled half in one file of its own.
# Include before the dependencies are looked up.

if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT SORVANE_SANITIZE)
  set(static_default ON)
else()
  set(static_default OFF)
endif()
option(SORVANE_STATIC "Link the sorvane executable statically" ${static_default})
option(SORVANE_STATIC_PIE "Link the C library statically too (a static PIE)" ON)

# Targets defined before find_package are taken as already imported.
# fmt's out-of-line half is compiled once (cmake/fmt_once.cpp), not in every
# file that formats, as header-only mode would: for a static program, and
# for the Windows cross build, which takes fmt's headers alone.
if(SORVANE_STATIC OR (WIN32 AND CMAKE_CROSSCOMPILING))
  add_library(sorvane_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_once.cpp)
  add_library(fmt::fmt ALIAS sorvane_fmt)
  if(SORVANE_WINDOWS_PREFIX)
    target_include_directories(sorvane_fmt SYSTEM PUBLIC ${SORVANE_WINDOWS_PREFIX}/include)
  endif()
endif()

if(SORVANE_STATIC)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  target_compile_definitions(fmt::fmt-header-only INTERFACE FMT_HEADER_ONLY=1)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  # SQLite's static archive needs the maths library, wherever it is linked.
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lm")
endif()

# Applies the static link to an executable.
function(sorvane_static_link target)
  if(NOT SORVANE_STATIC)
    return()
  endif()
  # A module that needs a shared library (libcurl) rules out a static C library.
  get_property(shared_c GLOBAL PROPERTY SORVANE_SHARED_C_LIBRARY)
  if(SORVANE_STATIC_PIE AND NOT shared_c)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
