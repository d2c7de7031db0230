#ifndef TORVEX_REGULAR_FILES_H
#define TORVEX_REGULAR_FILES_H
// Files named in a scene are read only when they are regular files: a pipe
// or a character device never ends (a texture named Z:\dev\zero under Wine,
// or a named pipe on Windows, was read until the reader gave up at 2 GB),
// and a folder is no file. The check is made on the open file, so that a
// name cannot change what it is between the check and the read.
#include <cstdio>

#include "torvex_types.h"

// Path opened for binary reading when it is a regular file, with *Size its
// length; null (nothing left open) when it cannot be opened or is anything
// else. *Opened (may be null) tells the two apart. A pipe is never waited
// on.
std::FILE *OpenRegularFile(char const *Path, torvex_uint64 *Size, bool *Opened = nullptr);

#endif
