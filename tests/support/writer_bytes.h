#ifndef TORVEX_WRITER_BYTES_H
#define TORVEX_WRITER_BYTES_H
// The bytes a memory writer holds, as a vector.
#include <vector>

#include "torvex_types.h"

struct file_writer;

// Takes the bytes written so far out of Writer (CreateMemoryWriter) and
// closes it; a failed take is a test failure and gives what it got.
std::vector<torvex_uint8> TakeMemoryWriterBytes(file_writer *Writer);

#endif
