# Writes a C++ source that holds the migration file's text as a raw string,
# so the program carries its schema without reading files at run time.
# Run with -DIN=<file.sql> -DOUT=<file.cpp> -DNAME=<variable>.
file(READ ${IN} text)
set(delimiter "sorvane_sql")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter ${delimiter}")
endif()
get_filename_component(file_name ${IN} NAME)
file(WRITE ${OUT}
     "// Generated at build time from migrations/${file_name}; edit that file instead.\n"
     "#include \"db/migrate.hpp\"\n\n"
     "namespace sorvane::db {\n\n"
     "const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
     "}  // namespace sorvane::db\n")
