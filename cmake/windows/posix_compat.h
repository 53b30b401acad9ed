/* POSIX calls the C runtime of Windows lacks, given to every translation
 * unit of the Windows build (implemented in src/sys/windows.cpp). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a new folder whose name is `pattern` with its last six "X"
 * replaced by random letters; returns `pattern` (so changed), or NULL with
 * errno set. */
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}
#endif
