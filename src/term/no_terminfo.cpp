// Stand-ins for the four unibilium functions libtermkey calls, for a static
// link without unibilium's archive. They find no terminfo entry for any
// terminal, so libtermkey decodes keys from the sequences all terminals
// share (CSI and SS3), which are also what a terminal sends with its keypad
// in normal mode, as the loop leaves it.

#include <cerrno>

extern "C" {

struct unibi_term;

unibi_term* unibi_from_term(const char*) {
  errno = ENOENT;
  return nullptr;
}

void unibi_destroy(unibi_term*) {}

const char* unibi_get_str(const unibi_term*, int) { return nullptr; }

const char* unibi_name_str(int) { return nullptr; }

}  // extern "C"
