#ifndef TORVEX_WRITER_BYTES_H
#define TORVEX_WRITER_BYTES_H
// The bytes a memory writer holds, as a vector.
#include <vector>

#include "torvex_types.h"

struct file_writer;

// Steals the bytes written so far out of Writer (CreateMemoryWriter), which
// stays open and carries on with a buffer of its own; a failed steal is a
// test failure and gives what it got.
std::vector<torvex_uint8> StealMemoryWriterBytes(file_writer *Writer);

// StealMemoryWriterBytes, then closes Writer.
std::vector<torvex_uint8> TakeMemoryWriterBytes(file_writer *Writer);

#endif
