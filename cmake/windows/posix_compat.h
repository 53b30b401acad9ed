/* POSIX calls the C runtime of Windows lacks, given to every translation
 * unit of the Windows build (implemented in src/sys/windows.cpp). */
#pragma once

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The time in seconds of a broken-down UTC time; the C runtime of Windows
 * names it _mkgmtime. */
static inline time_t timegm(struct tm* tm) { return _mkgmtime(tm); }

/* Creates a new folder whose name is `pattern` with its last six "X"
 * replaced by random letters; returns `pattern` (so changed), or NULL with
 * errno set. */
char* mkdtemp(char* pattern);

/* Sets or removes an environment variable (UTF-8) in both the C runtime's
 * copy of the environment and the process's own, which the program reads;
 * 0, or -1 with errno set. */
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);

#ifdef __cplusplus
}
#endif
