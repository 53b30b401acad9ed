/* The terminfo driver of the key library, for Windows: the console has no
 * terminfo database, so the driver declines every terminal and the library
 * decodes keys with its CSI driver alone, from the ANSI sequences the console
 * sends in virtual-terminal input mode. Compiled with the library's sources
 * (their internal header) by scripts/windows-third-party.sh. */
#include <stddef.h>

#include "termkey-internal.h"

static void *newDriver(TermKey *tk, const char *term) {
  (void)tk;
  (void)term;
  return NULL;
}

struct TermKeyDriver termkey_driver_ti = {
    .name = "terminfo",
    .new_driver = newDriver,
};
