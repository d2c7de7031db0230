#ifndef TORVEX_FILE_IO_H
#define TORVEX_FILE_IO_H
// All file input and output goes through two records of function pointers.
// A file_reader reads blocks at absolute positions; a file_writer writes
// sequentially, seeks, and can keep a running CRC-32 of what it writes.
// Implementations put the record first and append their own fields. The
// Windows implementations live in winxx_file_io.h.
#include "torvex_types.h"

struct file_reader;
typedef void file_reader_close(file_reader *Reader);
typedef torvex_uint32 file_reader_read_at_most(file_reader *Reader, torvex_uint32 Position,
                                               torvex_uint32 Count, void *Buffer);
typedef bool file_reader_get_size(file_reader *Reader, torvex_uint32 *Size);

struct file_reader {
  file_reader_close *Close;             // releases the reader
  file_reader_read_at_most *ReadAtMost;  // up to Count bytes at Position; returns the bytes read
  file_reader_get_size *GetSize;        // the total size in bytes
};

struct file_writer;
typedef void file_writer_close(file_writer *Writer);
// Origin: FileSeekFromStart, FileSeekFromEnd (Offset added to the end for
// files, counted back from the end for memory writers), FileSeekFromCurrent.
typedef torvex_uint32 file_writer_seek(file_writer *Writer, torvex_int32 Offset, torvex_int32 Origin);
typedef bool file_writer_write(file_writer *Writer, torvex_uint32 Count, void const *Data);

struct file_writer {
  file_writer_close *Close;
  file_writer_seek *Seek;    // returns the new position
  file_writer_write *Write;  // true when every byte was taken
  torvex_uint32 CRCEnabled;  // while set, every Write first folds its bytes into CRC
  torvex_uint32 CRC;
  // Sticky: set by the first write, flush or seek that failed and never
  // cleared, so a caller learns of a lost buffered write even when only a
  // later Seek or Close reached the disk.
  torvex_uint32 Failed;
};

enum : torvex_int32 { FileSeekFromStart = 0, FileSeekFromEnd = 1, FileSeekFromCurrent = 2 };

// Shorthands for the record's operations.
inline void CloseFileReader(file_reader *Reader) { Reader->Close(Reader); }
inline torvex_uint32 ReadAtMost(file_reader *Reader, torvex_uint32 Position, torvex_uint32 Count, void *Buffer) {
  return Reader->ReadAtMost(Reader, Position, Count, Buffer);
}
inline bool GetReaderSize(file_reader *Reader, torvex_uint32 *Size) { return Reader->GetSize(Reader, Size); }
inline void CloseFileWriter(file_writer *Writer) { Writer->Close(Writer); }
inline torvex_uint32 SeekWriter(file_writer *Writer, torvex_int32 Offset, torvex_int32 Origin) {
  return Writer->Seek(Writer, Offset, Origin);
}
inline bool WriteBytes(file_writer *Writer, torvex_uint32 Count, void const *Data) {
  return Writer->Write(Writer, Count, Data);
}
// The current position (a seek by 0 from the current position).
inline torvex_uint32 GetWriterPosition(file_writer *Writer) { return Writer->Seek(Writer, 0, FileSeekFromCurrent); }

// Fills in the head of a writer: the three operations, CRC off, no failure.
void InitializeFileWriter(file_writer *Writer, file_writer_close *Close, file_writer_seek *Seek,
                          file_writer_write *Write);
// CRC on from 0xFFFFFFFF. Every implementation's Write folds bytes in while it is on.
void BeginCRC(file_writer *Writer);
// CRC off; returns the finished CRC (the complemented register).
torvex_uint32 EndCRC(file_writer *Writer);
// Folds Data into the writer's CRC when it is on; implementations call it
// first thing in Write.
void UpdateWriterCRC(file_writer *Writer, torvex_uint32 Count, void const *Data);
// True when any write, flush or seek of Writer has failed so far.
inline bool WriterFailed(file_writer const *Writer) { return Writer->Failed != 0; }

// Memory writer: grows a buffer (doubling, starting at InitialSize, which
// must be at least 1, else a parameter check with FileWritingLogOrigin).
// Returns null, logging "Unable to allocate a memory writer...", when the
// record cannot be allocated. A write or seek that needs more room than can
// be had logs "Unable to grow memory stream to requested size [r: %d curr:
// %d]" and fails; a seek before the start logs "Attempting to seek before
// beginning of a memory stream [r: %d]" and returns 0. Bytes skipped over
// by a seek read as zero. Close frees the buffer it holds and the record.
file_writer *CreateMemoryWriter(torvex_int32 InitialSize);
// Hands the written bytes (*Size of them; null and 0 when nothing was
// written) to the caller, who frees them with DeallocateMemory. The writer
// carries on with a new, empty buffer at position 0. A second steal
// returns false with null and 0. Null arguments are parameter checks.
bool StealMemoryWriterBuffer(file_writer *Writer, void **Buffer, torvex_uint32 *Size);

// Memory reader over Size bytes at Data (not owned, not copied). A negative
// Size, or null Data with a positive Size, is a parameter check
// (FileReadingLogOrigin) and null. A read outside [0, Size] is a parameter
// check and 0; a read across the end is cut short.
file_reader *CreateMemoryReader(torvex_int32 Size, void const *Data);

// Reader of ReaderCount sub-readers' bytes one after another. The sub-readers
// stay the caller's and must outlive it. Null Readers, a null sub-reader or
// a negative count is a parameter check and null; a sub-reader whose size
// cannot be had logs "Unable to obtain reader size in CatenatingReader" and
// gives null, as does a joined size of 4 GB or more ("Catenated readers are
// too large (> 4 gigs)"). Reading across a
// sub-reader that delivers short logs "Unable to read expected number of
// bytes from a sub-Reader" and gives 0. Bad read arguments (a null buffer,
// a position or count at or above 2^31) are parameter checks and give 0.
file_reader *CreateCatenatingReader(torvex_int32 ReaderCount, file_reader *const *Readers);

// Copies every byte of Reader to Writer through a 64 KB buffer. True only
// when the whole reader (as large as its GetSize says) was read and written;
// a read that ends early logs "Unable to read %u of %u bytes to copy" and
// gives false. BytesCopied (may be null) receives the bytes written. Null
// Reader or Writer is a parameter check (FileOperationsLogOrigin).
bool CopyReaderToWriter(file_writer *Writer, file_reader *Reader, torvex_uint32 *BytesCopied);

// Writes zero bytes until the writer's position is a multiple of Alignment
// and returns how many it wrote (stopping at a failed write). A null writer
// or an Alignment with more than one bit set is a parameter check
// (FileWritingLogOrigin) and 0; Alignment 0 or 1 writes nothing.
torvex_uint32 AlignWriter(file_writer *Writer, torvex_uint32 Alignment);

#endif
