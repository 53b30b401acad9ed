#include "cli/parser.hpp"

int main(int argc, char** argv) { return sorvane::cli::Main(argc, argv); }
