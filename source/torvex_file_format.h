#ifndef TORVEX_FILE_FORMAT_H
#define TORVEX_FILE_FORMAT_H
// The .tvx container: a 32-byte magic block, a 72-byte header, a table of
// 44-byte section entries, then each section's stored data, then per section
// its pointer fix-up array and its mixed-marshalling array. Every region
// after the section table starts at a multiple of the file alignment (4).
// All fields are u32 words in the file's byte order, which the magic value
// states; the records below hold them in host order and are turned into
// bytes only by StoreFileWords/LoadFileWords.
#include "torvex_types.h"

// A place in a written file: a byte offset into a section's expanded data,
// counted from the start of its 32-bit part.
struct torvex_section_reference {
  torvex_uint32 Section;
  torvex_uint32 Offset;
};
static_assert(sizeof(torvex_section_reference) == 8, "torvex_section_reference is 8 bytes");

// The four words of a platform magic value, in host order.
struct torvex_magic_value {
  torvex_uint32 Words[4];
};
static_assert(sizeof(torvex_magic_value) == 16, "torvex_magic_value is 16 bytes");

// At file offset 0.
struct torvex_file_magic_block {
  torvex_magic_value Magic;
  torvex_uint32 HeaderSize;    // bytes from the file's start to the end of the section table
  torvex_uint32 HeaderFormat;  // 0
  torvex_uint32 Reserved[2];   // 0
};
static_assert(sizeof(torvex_file_magic_block) == 32, "torvex_file_magic_block is 32 bytes");

// At file offset 32.
struct torvex_file_header {
  torvex_uint32 Version;             // TorvexFileVersion
  torvex_uint32 TotalSize;           // the whole file, magic block included
  torvex_uint32 CRC;                 // CRC-32 of every byte from offset 104 to the end
  torvex_uint32 SectionTableOffset;  // from the header's start: 72
  torvex_uint32 SectionCount;
  torvex_section_reference RootObjectType;  // the member table of the root object
  torvex_section_reference RootObject;
  torvex_uint32 TypeTag;             // TorvexFileTypeTag
  torvex_uint32 ExtraTags[4];        // 0
  torvex_uint32 Reserved[4];         // 0
};
static_assert(sizeof(torvex_file_header) == 72, "torvex_file_header is 72 bytes");

// One per section, in section order, at file offset 104.
struct torvex_file_section {
  torvex_uint32 CompressionType;    // a torvex_compression_type
  torvex_uint32 DataOffset;         // file offset of the stored data
  torvex_uint32 StoredSize;         // bytes stored there, padded to the file alignment
  torvex_uint32 ExpandedSize;       // bytes after decompression, a multiple of the file alignment
  torvex_uint32 Alignment;          // objects were laid out for this alignment
  torvex_uint32 Start16;            // offset of the 16-bit part in the expanded data
  torvex_uint32 Start8;             // offset of the 8-bit part in the expanded data
  torvex_uint32 FixupOffset;        // file offset of the fix-up array
  torvex_uint32 FixupCount;
  torvex_uint32 MarshallingOffset;  // file offset of the marshalling array
  torvex_uint32 MarshallingCount;
};
static_assert(sizeof(torvex_file_section) == 44, "torvex_file_section is 44 bytes");

// The pointer slot at FromOffset of this section's expanded data must
// address To. The slot itself is zero in the file.
struct torvex_pointer_fixup {
  torvex_uint32 FromOffset;
  torvex_section_reference To;
};
static_assert(sizeof(torvex_pointer_fixup) == 12, "torvex_pointer_fixup is 12 bytes");

// Count consecutive objects at Offset, each described by the member table at
// Type, hold multi-byte members of mixed widths.
struct torvex_mixed_marshalling_entry {
  torvex_uint32 Count;
  torvex_uint32 Offset;
  torvex_section_reference Type;
};
static_assert(sizeof(torvex_mixed_marshalling_entry) == 16, "torvex_mixed_marshalling_entry is 16 bytes");

typedef torvex_uint32 torvex_compression_type;
enum : torvex_compression_type {
  NoCompression = 0,
  Pelko0Compression = 1,  // read only
  Pelko1Compression = 2,
  TressleCompression = 3,
  Tressle2Compression = 4,
};

enum : torvex_uint32 {
  TorvexFileVersion = 7,
  TorvexFileTypeTag = 0xE57F0039u,
  TorvexMagicBlockSize = 32,
  TorvexFileHeaderSize = 72,
  TorvexSectionTableOffset = 72,        // from the header's start
  TorvexSectionTableFileOffset = 104,   // magic block + header
  TorvexFileSectionSize = 44,
  TorvexPointerFixupSize = 12,
  TorvexMixedMarshallingEntrySize = 16,
  TorvexStandardSectionCount = 8,
  TorvexFileAlignment = 4,
};

// One row of the platform table.
struct torvex_known_magic_value {
  torvex_magic_value Magic;
  torvex_uint32 PointerBits;  // 32 or 64
  torvex_uint8 LittleEndian;  // 1 for little-endian data
};

// The eight platform magic values, in their fixed order: entries 4-7 are the
// ones writers use, entry 6 (64-bit, little-endian) is the native platform.
extern torvex_known_magic_value const KnownMagicValues[8];
enum : torvex_int32 { NativeMagicValueIndex = 6 };
// Accepted when reading: 32-bit pointers, byte order by how it matches.
extern torvex_magic_value const LegacyMagicValue;

// The labels of the eight standard section indices, "0 - StandardMainSection"
// to "7 - StandardUnloadedSection".
extern char const *const StandardSectionNames[8];

// Folds Length bytes into the CRC-32 register *Crc (IEEE 802.3 / zlib,
// reflected polynomial 0xEDB88320). Neither starts nor finishes: callers
// start at 0xFFFFFFFF and complement the result. Null Crc, or null Bytes
// with a positive Length, is a parameter check (FileWritingLogOrigin).
void Crc32Update(torvex_uint32 *Crc, torvex_uint64 Length, void const *Bytes);

// True when A equals B (Swapped false) or every word of A equals the
// byte-swapped word of B (Swapped true); false otherwise. Swapped may be null.
bool MagicValuesMatch(torvex_magic_value const &A, torvex_magic_value const &B, bool *Swapped);

// Classifies a magic value as read from a file (words in host order).
// Either out-parameter may be null. An unknown value logs the warning "Magic
// value (0x%x, 0x%x, 0x%x, 0x%x) doesn't match any known file format"
// (FileReadingLogOrigin) and returns false.
bool GetMagicValueProperties(torvex_magic_value const &Magic, torvex_uint32 *PointerBits,
                             bool *LittleEndian);

// Sorts Count records in place by FromOffset, ascending. Counts below 2
// return at once; a null array with a larger count is a parameter check.
void SortPointerFixups(torvex_pointer_fixup *Records, torvex_int64 Count);

torvex_uint32 ByteSwapUInt32(torvex_uint32 Value);

// Byte order of the words of a file: stores Count host-order words into
// 4 x Count bytes, or loads them back.
void StoreFileWords(torvex_uint32 Count, torvex_uint32 const *Words, bool BigEndian, torvex_uint8 *Bytes);
void LoadFileWords(torvex_uint32 Count, torvex_uint8 const *Bytes, bool BigEndian, torvex_uint32 *Words);

// Each container record as the bytes a file stores (its size in bytes).
void StoreMagicBlock(torvex_file_magic_block const &Block, bool BigEndian, torvex_uint8 *Bytes);
void StoreFileHeader(torvex_file_header const &Header, bool BigEndian, torvex_uint8 *Bytes);
void StoreFileSection(torvex_file_section const &Section, bool BigEndian, torvex_uint8 *Bytes);
void StorePointerFixup(torvex_pointer_fixup const &Fixup, bool BigEndian, torvex_uint8 *Bytes);
void StoreMixedMarshallingEntry(torvex_mixed_marshalling_entry const &Entry, bool BigEndian,
                                torvex_uint8 *Bytes);
void LoadMagicBlock(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_magic_block *Block);
void LoadFileHeader(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_header *Header);
void LoadFileSection(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_section *Section);
void LoadPointerFixup(torvex_uint8 const *Bytes, bool BigEndian, torvex_pointer_fixup *Fixup);
void LoadMixedMarshallingEntry(torvex_uint8 const *Bytes, bool BigEndian,
                               torvex_mixed_marshalling_entry *Entry);

// Offset rounded up to a multiple of Alignment (a power of two); an offset
// already on a multiple stays.
inline torvex_uint64 AlignFileOffset(torvex_uint64 Offset, torvex_uint32 Alignment) {
  return (Offset + Alignment - 1) & ~(torvex_uint64)(Alignment - 1);
}

#endif
