#ifndef TORVEX_PLATFORM_CONVERSION_H
#define TORVEX_PLATFORM_CONVERSION_H
// Platform conversion: rewrites a .tvx file for another pointer size and byte
// order. The file builder lays out native images only (64-bit pointers,
// little-endian); for any other target it writes an uncompressed native file
// into memory and hands it here. The conversion loads every section with its
// fix-ups and marshalling records, walks the object graph from the root by
// the type definitions stored in the file, copies every object, array, type
// definition and string once into new section parts with every member resized
// and byte-ordered for the target, makes the target's fix-ups and marshalling
// records, flattens and compresses each section and writes the container.
//
// The walk reads a source of any platform (its pointer size and byte order
// come from its magic); every location, count and size in it is checked
// against the loaded sections, so a damaged file fails with a message
// (origin DataTypeLogOrigin) and never reads or writes out of bounds.
//
// Layout of the converted sections: type definitions in the 32-bit part;
// objects and object arrays by their marshalling mask (4: 32-bit part, 2:
// 16-bit part, any other mask: 8-bit part); strings and pointer arrays in the
// 8-bit part; each object, array and pointer array starts at a multiple of
// the section's alignment. Fix-ups are written in the order they were made.
#include "torvex_file_format.h"
#include "torvex_types.h"

struct file_reader;
struct file_writer;
struct torvex_file;

// Converts the file Source holds into a file for the platform of
// TargetMagic (its magic words; the rest of the block is made anew) and
// writes it to Dest from Dest's current position. CompressionTypes (one per
// section, may be null) replace the source table's types for the first
// min(SectionCount, the file's count) sections. FileAlignment must be a power
// of two of at least 4. ExcludeTypeTree: the written root type is an empty
// member table (as the native road writes it), though the types the data
// needs (variants, marshalled objects and what they reference) stay.
// False on any failure, with a message (origin FileReadingLogOrigin for the
// steps around the conversion: "PlatformConvertReaderToWriter:
// ReadPartialFileFromReader failed", "PlatformConvertReaderToWriter: failed
// to obtain good platform information", a section that cannot be loaded);
// Dest then holds whatever was written so far. Null Source, Dest or
// TargetMagic, or a bad alignment, is the parameter check. When the source
// already has the target's magic the warning "PlatformConvertReaderToWriter
// called when Source and Dest Magic values match." is logged and the file
// is still rebuilt. The sections are compressed side by side on up to
// Threads threads (the calling thread is one); the file is the same for any
// count. Stop (may be null; see SetFileCompressionStop): once another
// thread makes *Stop non-zero the compression gives up at its next block,
// the conversion at its next pass, and it fails without a message.
bool PlatformConvertReaderToWriter(file_reader *Source, file_writer *Dest, torvex_file_magic_block const *TargetMagic,
                                   bool ExcludeTypeTree, torvex_uint32 FileAlignment, torvex_int32 SectionCount,
                                   torvex_uint32 const *CompressionTypes, torvex_int32 Threads = 1,
                                   torvex_uint8 const *Stop = nullptr);

// Converts a loaded file in place. File must have every section loaded
// (ReadFileSection); Fixups and Marshalling hold File->SectionCount arrays of
// the source records (ReadPointerFixupArray, ReadMarshallingArray; null for
// count 0). The source fix-up arrays are sorted in place. On success every
// SectionData is the flattened target image (owned by File), the table's
// ExpandedSize (unrounded), Start16, Start8, FixupCount and MarshallingCount
// describe it, the header's roots point into it, ByteReversed is set for a
// big-endian target, and each Fixups[i] and Marshalling[i] has been replaced
// by a new block (TorvexAllocate; null for count 0) of the target records in
// host order, in the order they were made. On failure the file and arrays
// are as they were, but for the order of the fix-ups. Messages, origin
// DataTypeLogOrigin: "PlatformConversion unable to initialize conversion
// state", "PlatformConversion: Cannot convert Raw File types (empty type as
// root object type detected)", "PlatformConversion: Initial tree traversal
// failed", "PlatformConversion: Secondary tree traversal failed",
// "PlatformConversion: Failed to write flattened sections and fixups", each
// after the message that names the cause.
bool ConvertFilePlatform(torvex_uint32 SourceBits, bool SourceLittleEndian, torvex_uint32 TargetBits,
                         bool TargetLittleEndian, bool ExcludeTypeTree, torvex_file *File,
                         torvex_pointer_fixup **Fixups, torvex_mixed_marshalling_entry **Marshalling);

// Size bytes of records stored as a Tressle2 section's array is: a u32
// CompressedSize in the file's byte order (BigEndian), then one Tressle2
// stream of the bytes. *Stored (TorvexAllocate) and *StoredSize receive the
// result. False when the writer or the compressor fails (nothing is kept).
// WorkArea (may be null) as for BeginFileCompression.
bool CompressArrayToMemory(void const *Bytes, torvex_uint32 Size, bool BigEndian, void **Stored,
                           torvex_uint32 *StoredSize, void *WorkArea = nullptr);

// Deepest nesting the walk follows before it fails with "PlatformConversion:
// objects are nested too deeply" (or "types are nested too deeply"): it
// recurses, so the bound keeps the stack safe. Each reference followed
// takes two levels (the object, then its members), each type referring to
// another type one.
enum : torvex_uint32 { PlatformConversionMaximumDepth = 1000 };

#endif
