/*
 * Copies a memory writer's stolen buffer into a vector and frees the buffer; the taking form also
 * closes the writer afterwards.
 */
#include "writer_bytes.h"

#include <gtest/gtest.h>

#include "torvex_file_io.h"
#include "torvex_memory.h"

std::vector<torvex_uint8> StealMemoryWriterBytes(file_writer *Writer) {
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  EXPECT_TRUE(StealMemoryWriterBuffer(Writer, &Buffer, &Size));
  std::vector<torvex_uint8> Bytes((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Size);
  // The vector has its own copy, so the stolen buffer is freed here.
  TorvexDeallocate(Buffer);
  return Bytes;
}

std::vector<torvex_uint8> TakeMemoryWriterBytes(file_writer *Writer) {
  std::vector<torvex_uint8> Bytes = StealMemoryWriterBytes(Writer);
  CloseFileWriter(Writer);
  return Bytes;
}
