#ifndef TORVEX_FILE_READING_H
#define TORVEX_FILE_READING_H
// Reads a .tvx file from any file_reader into a torvex_file: the magic block
// is recognised and made canonical, the header and section table are read
// (byte-swapped when the file's byte order is not the host's, the table moved
// to offset 72 when the file has an older, shorter header) and checked once
// against the file's size; then, on request, each section's expanded data,
// its pointer fix-up array and its mixed-marshalling array. A loaded section
// keeps its zero pointer slots: fix-ups are not applied and mixed objects are
// not swapped here; the caller works from the arrays.
//
// Every size in the file is outside data: ReadMagicAndHeader refuses a header
// or table that does not fit the file (or, where compressed data may expand,
// a fixed cap) before anything is allocated from it, so the section loaders
// only ever touch ranges that were checked. Every message has origin
// FileReadingLogOrigin unless said otherwise. The host is little-endian.
#include "torvex_file_format.h"
#include "torvex_types.h"

struct file_reader;

// The largest expanded section, and the largest expanded compressed fix-up or
// marshalling array, a reader accepts: compressed data may expand beyond the
// file's own size, so these are bounded by a fixed cap instead.
enum : torvex_uint32 { MaximumExpandedSectionSize = 0x40000000u };
// The largest section alignment a reader accepts (any positive value up to
// this is legal; 0 reads as 4).
enum : torvex_uint32 { MaximumSectionAlignment = 0x10000u };
// The header and the table as ReadMagicAndHeader lays them out: the header,
// then the section table at this offset from the header's start.
enum : torvex_uint32 { LoadedSectionTableOffset = 72 };

// A file read by ReadPartialFileFromReader: one block (aggregate allocation)
// holding this record, the magic block and the per-section arrays, plus the
// header buffer.
struct torvex_file {
  torvex_uint32 ByteReversed;  // the file's byte order is not the host's
  // The header in host order, followed by the section table at offset
  // LoadedSectionTableOffset (use GetFileSectionTable). A separate block.
  torvex_file_header *Header;
  // The magic block as read, its magic made canonical: the first
  // KnownMagicValues entry with the file's pointer size and byte order.
  torvex_file_magic_block *Magic;
  torvex_int32 SectionCount;  // from the header, at most 8
  void **SectionData;         // per section: the expanded data, null until loaded
  // Per section: 1 once the whole section is in host byte order.
  torvex_uint8 *SectionInHostOrder;
  // Per section: 1 when the section's memory is not the file's to free.
  torvex_uint8 *SectionNotOwned;
};

// The section table that follows a header laid out by ReadMagicAndHeader.
inline torvex_file_section *GetFileSectionTable(torvex_file_header *Header) {
  return (torvex_file_section *)((torvex_uint8 *)Header + LoadedSectionTableOffset);
}

// Reads the magic block, header and section table; no section is loaded.
// A null reader logs the parameter check; every failure of
// ReadMagicAndHeader, or a failed allocation, gives null with nothing left
// allocated. A Version other than 7 logs the warning "File is file format
// revision %d (current version is %d)" and reading goes on.
torvex_file *ReadPartialFileFromReader(file_reader *Reader);

// Reads the 32-byte magic block into *MagicBlock (its magic made canonical),
// then the header and section table into a new 4-byte-aligned block of
// max(72, HeaderSize) + 32 bytes, which it returns (free it with
// DeallocateMemory), and checks them against the file (CheckFileHeader).
// ByteReversed and Pointers32 receive the file's byte order and pointer size
// and may be null. Null on failure, with one of: "Unable to read magic
// value", "File is not a Torvex file", "File has an unrecognized header
// format (%d)", "File header size %u is out of range", "Unable to read file
// header", or CheckFileHeader's messages.
torvex_file_header *ReadMagicAndHeader(file_reader *Reader, bool *ByteReversed, bool *Pointers32,
                                       torvex_file_magic_block *MagicBlock);

// Reads HeaderSize - 32 bytes of header and table from file offset 32 into
// Header (which must hold max(72, HeaderSize) + 32 bytes and whose first 72
// bytes the caller zeroed), swapping every u32 when ByteReversed. A table at
// an offset below 72 (an older header) is moved to 72 and the header bytes in
// between are zeroed. False on a short read ("Unable to read file header"),
// on a table offset outside [20, 72] or beyond HeaderSize ("File section
// table offset %u does not fit header size %u"), for an older header on a
// table that is not whole 44-byte entries (parameter check), and on a
// SectionCount above the entries read ("File section count %u exceeds the
// %u table entries").
bool ReadFileHeader(file_reader *Reader, bool ByteReversed, torvex_uint32 HeaderSize,
                    torvex_file_header *Header);

// Checks a header laid out by ReadFileHeader against a file of FileSize
// bytes: SectionCount at most 8 ("File section count %u is out of range")
// and every section entry by CheckFileSection. False with a message naming
// the first violation.
bool CheckFileHeader(torvex_file_header const *Header, torvex_uint32 FileSize);

// Checks one section entry (Section is its index, for messages) against a
// file of FileSize bytes, in 64-bit arithmetic: the stored data, and plain
// fix-up and marshalling arrays, lie inside the file; an uncompressed
// section stores at least its expanded size; ExpandedSize, and the expanded
// size of compressed arrays, are at most MaximumExpandedSectionSize and at
// most what their Tressle streams can expand to (TressleExpansionBound of
// the stored size, or of the file's bytes after an array's offset); Start16
// <= Start8 <= ExpandedSize; Alignment at most MaximumSectionAlignment (0 is
// let through: the loader reads it as 4). False with a message naming the
// section and the field.
bool CheckFileSection(torvex_file_section const *Entry, torvex_int32 Section, torvex_uint32 FileSize);

// Loads section Section of File: its data in host byte order. A null file,
// a null header or an index outside [0, SectionCount) logs the parameter
// check and gives false. An already loaded section logs the warning "Ignored
// request to read already populated file section %d" and gives true. False
// when the section has a non-zero ExpandedSize and could not be loaded (the
// section stays unloaded, the file usable).
bool ReadFileSection(file_reader *Reader, torvex_file *File, torvex_int32 Section);

// Allocates and fills one section's expanded data: ExpandedSize rounded up to
// 4 bytes at the entry's Alignment (0 logs the parameter check with
// MemoryLogOrigin and 4 is used), the padding zero. Null for an ExpandedSize
// of 0 (not a failure) and on failure (nothing stays allocated). The entry is
// checked with CheckFileSection first; nothing is allocated unless the reader
// holds the stored data and it can expand to ExpandedSize ("Unable to load a
// section of %u bytes from %u stored bytes"). A compressed section is
// expanded into memory that grows with what its stream decodes (never beyond
// the rounded ExpandedSize), so a stream that ends short, runs long or is
// damaged costs about what it decoded, whatever it claims: a Tressle2 section
// straight from the reader (DecompressFromReaderTo), Pelko0, Pelko1 and
// Tressle sections read whole first (DecompressDataTo). A damaged stream
// fails with the section compression's message, and an unknown type with
// "Unrecognized compression type %d" (origin CompressorLogOrigin).
void *LoadSectionData(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed);

// Load a section's FixupCount 12-byte fix-up records, or MarshallingCount
// 16-byte marshalling records, in host byte order into *Records: into the
// caller's buffer when *Records is non-null on entry (it must hold the whole
// array), else into a new block (4-byte aligned; free it with
// DeallocateMemory). Nothing is allocated unless a plain array's bytes are
// all in the reader, or a compressed array's stream (its u32 size, then the
// stream) is and can expand to the array ("Unable to read an array of %u
// records"); a new block for a compressed array grows with what its stream
// decodes, as a section does. A count of 0 sets *Records to null and gives
// true. A null reader, entry or Records logs the parameter check and gives
// false. On failure the new block is freed, *Records is null and the result
// false.
bool ReadPointerFixupArray(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                           torvex_pointer_fixup **Records);
bool ReadMarshallingArray(file_reader *Reader, torvex_file_section const *Entry, bool ByteReversed,
                          torvex_mixed_marshalling_entry **Records);

// Reads Size bytes of an array stored at Offset into Destination, then swaps
// every u32 of it ((Size + 3) / 4 words) when ByteReversed. Type 0: the bytes
// as stored. Type 4: a u32 CompressedSize followed by that many bytes of
// one Tressle2 stream (a damaged stream fails with a message). Any other
// type gives false. A short read gives false.
bool ReadArrayBlock(torvex_uint32 Offset, file_reader *Reader, bool ByteReversed, torvex_uint32 Type,
                    torvex_uint32 Size, void *Destination);

// Reads exactly Count bytes at Position into Destination and, when
// ByteReversed, swaps (Count + 3) / 4 u32 words in place (Destination must
// hold them). False when fewer bytes could be read.
bool ReadBlockSwapped(torvex_uint32 Position, file_reader *Reader, bool ByteReversed, torvex_uint32 Count,
                      void *Destination);

// Frees a loaded section's memory (unless not owned) and clears its pointer
// and flags. An index outside [0, SectionCount) logs the parameter check.
void FreeFileSection(torvex_file *File, torvex_int32 Section);
// Frees every section, the header block and the file; null is accepted.
void FreeFile(torvex_file *File);

#endif
