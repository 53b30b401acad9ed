# The manual page and the bash, zsh and fish completions. The built program
# writes them from its own command tree ("sorvane __generate WHAT"), so they
# say what --help says and nobody keeps a copy by hand. Part of the default
# build; the executable alone (scripts/run.sh) skips them.
#
# Included from the top-level CMakeLists.txt, it defines the target
# sorvane_docs and the variable SORVANE_DOCS_DIR. Run as a script
# (cmake -DEXE=... -DWHAT=... -DOUT=... -P Docs.cmake), it writes one file.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${EXE} __generate ${WHAT} OUTPUT_FILE ${OUT}.new RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUT}.new)
    message(FATAL_ERROR "${EXE} __generate ${WHAT} failed: ${status}")
  endif()
  file(RENAME ${OUT}.new ${OUT})
  return()
endif()

set(SORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(docs)
foreach(pair "man;sorvane.1" "bash;sorvane.bash" "zsh;_sorvane" "fish;sorvane.fish")
  list(GET pair 0 what)
  list(GET pair 1 name)
  add_custom_command(
    OUTPUT ${SORVANE_DOCS_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SORVANE_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:sorvane> -DWHAT=${what} -DOUT=${SORVANE_DOCS_DIR}/${name} -P
            ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS sorvane ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Generating ${name}"
    VERBATIM)
  list(APPEND docs ${SORVANE_DOCS_DIR}/${name})
endforeach()
add_custom_target(sorvane_docs ALL DEPENDS ${docs})
