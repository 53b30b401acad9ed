# Writes a C++ source that holds a text file as a raw string in namespace
# NAMESPACE, so the program carries it without reading files at run time.
# Run with -DIN=<file> -DOUT=<file.cpp> -DNAME=<variable> -DNAMESPACE=<namespace>.
file(READ ${IN} text)
set(delimiter "sorvane_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter ${delimiter}")
endif()
get_filename_component(file_name ${IN} NAME)
file(WRITE ${OUT}
     "// Generated at build time from ${file_name}; edit that file instead.\n"
     "#include <string_view>\n\n"
     "namespace ${NAMESPACE} {\n\n"
     "extern const std::string_view ${NAME};\n"
     "const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
     "}  // namespace ${NAMESPACE}\n")
