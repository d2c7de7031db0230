/*
 * Defines the container's fixed tables (known platform magic values, the legacy magic, standard
 * section names) and the byte-level helpers that read and write it. A CRC-32 runs on four lookup
 * tables built at compile time. Magic matching also accepts a byte-swapped match. Every header,
 * section, fix-up and marshalling record moves between struct and file as a run of 32-bit words.
 * Each word is written least significant byte first, after a byte swap for big-endian targets, so
 * the output does not depend on the host's byte order.
 */
#include "torvex_file_format.h"

#include <algorithm>
#include <cstring>

#include "torvex_log.h"

// Platform table, transcribed data: the order is part of the file format.
torvex_known_magic_value const KnownMagicValues[8] = {
    {{{0x82317529u, 0x771102BAu, 0x2F603A25u, 0x2E8C6AF6u}}, 32, 1},
    {{{0x0AA2740Eu, 0x64EBEB6Au, 0xAB1E4EEBu, 0x8FDB9125u}}, 32, 0},
    {{{0xE14A2FE5u, 0xEE8AC26Fu, 0x4CB4D21Eu, 0xAF55D790u}}, 64, 1},
    {{{0x7C4EC231u, 0x25A34020u, 0x7AC2E1CCu, 0xF34932B1u}}, 64, 0},
    {{{0xC06CDE29u, 0x2B53A4BAu, 0xA5B7F525u, 0xEEE266F6u}}, 32, 1},
    {{{0xB595110Eu, 0x4BB5A56Au, 0x502828EBu, 0x04B37825u}}, 32, 0},
    {{{0x5E499BE5u, 0x141F636Fu, 0xA9EB131Eu, 0xC4EDBE90u}}, 64, 1},
    {{{0xE3D49531u, 0x624FDC20u, 0x3AD036CCu, 0x89FF82B1u}}, 64, 0},
};

// Matched in either byte order: an exact match reads as little-endian and a byte-swapped one as
// big-endian (see GetMagicValueProperties).
torvex_magic_value const LegacyMagicValue = {{0xCAB067B8u, 0x0FB16DF8u, 0x7E8C7284u, 0x1E00195Eu}};

char const *const StandardSectionNames[8] = {
    "0 - StandardMainSection",           "1 - StandardRigidVertexSection",
    "2 - StandardRigidIndexSection",     "3 - StandardDeformableVertexSection",
    "4 - StandardDeformableIndexSection", "5 - StandardTextureSection",
    "6 - StandardDiscardableSection",    "7 - StandardUnloadedSection",
};

namespace {

// Slicing-by-4 tables: table 0 is the ordinary byte table, table k+1 is
// table k advanced by one zero byte.
struct crc32_tables {
  torvex_uint32 Table[4][256];
};

// Table 0 runs each byte through eight shift-and-conditional-XOR steps, least significant bit
// first; the static_asserts below pin two known entries so a mistake fails the build.
constexpr crc32_tables MakeCrc32Tables() {
  crc32_tables Tables{};
  for (torvex_uint32 Byte = 0; Byte < 256; ++Byte) {
    torvex_uint32 Crc = Byte;
    for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc >> 1) ^ ((Crc & 1) ? 0xEDB88320u : 0u);
    Tables.Table[0][Byte] = Crc;
  }
  for (int k = 1; k < 4; ++k) {
    for (torvex_uint32 Byte = 0; Byte < 256; ++Byte) {
      torvex_uint32 Previous = Tables.Table[k - 1][Byte];
      // Advancing by one zero byte: shift the entry down a byte and fold its low byte back through
      // table 0.
      Tables.Table[k][Byte] = (Previous >> 8) ^ Tables.Table[0][Previous & 0xFF];
    }
  }
  return Tables;
}

constexpr crc32_tables Crc32Tables = MakeCrc32Tables();
static_assert(Crc32Tables.Table[0][1] == 0x77073096u, "CRC-32 byte table");
static_assert(Crc32Tables.Table[0][255] == 0x2D02EF8Du, "CRC-32 byte table");

}  // namespace

// Updates *Crc in place with no initial or final inversion, so a caller can feed a stream in
// several chunks and applies any inversion itself. Null Bytes is accepted only with Length 0.
void Crc32Update(torvex_uint32 *Crc, torvex_uint64 Length, void const *Bytes) {
  CheckParameter(Crc && (Bytes || Length == 0), FileWritingLogOrigin, );
  auto const &T = Crc32Tables.Table;
  torvex_uint8 const *At = (torvex_uint8 const *)Bytes;
  torvex_uint32 Value = *Crc;
  for (; Length >= 4; Length -= 4, At += 4) {
    // Four bytes are combined little-endian into the running value. Byte 0 still has three more
    // bytes to pass, so it is looked up in table 3, and byte 3 in table 0.
    Value ^= (torvex_uint32)At[0] | ((torvex_uint32)At[1] << 8) | ((torvex_uint32)At[2] << 16) |
             ((torvex_uint32)At[3] << 24);
    Value = T[3][Value & 0xFF] ^ T[2][(Value >> 8) & 0xFF] ^ T[1][(Value >> 16) & 0xFF] ^ T[0][Value >> 24];
  }
  // The remaining 0 to 3 bytes take the plain byte-at-a-time step.
  for (; Length > 0; --Length, ++At) Value = T[0][(Value ^ *At) & 0xFF] ^ (Value >> 8);
  *Crc = Value;
}

torvex_uint32 ByteSwapUInt32(torvex_uint32 Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

// True when all four words are equal, or all four equal B's byte-swapped words. *Swapped is set
// only when the swapped comparison alone matched; a value equal both ways reports no swap.
bool MagicValuesMatch(torvex_magic_value const &A, torvex_magic_value const &B, bool *Swapped) {
  bool Exact = true, Reversed = true;
  for (int i = 0; i < 4; ++i) {
    Exact = Exact && A.Words[i] == B.Words[i];
    Reversed = Reversed && A.Words[i] == ByteSwapUInt32(B.Words[i]);
  }
  if (Swapped) *Swapped = !Exact && Reversed;
  return Exact || Reversed;
}

bool GetMagicValueProperties(torvex_magic_value const &Magic, torvex_uint32 *PointerBits,
                             bool *LittleEndian) {
  bool Swapped = false;
  torvex_uint32 Bits = 0;
  bool Little = false;
  bool Known = false;
  // The legacy value is tried first and takes its endianness from the match direction, while known
  // entries carry their own and ignore the direction.
  if (MagicValuesMatch(Magic, LegacyMagicValue, &Swapped)) {
    Bits = 32;
    Little = !Swapped;
    Known = true;
  }
  for (int i = 0; !Known && i < 8; ++i) {
    if (MagicValuesMatch(Magic, KnownMagicValues[i].Magic, nullptr)) {
      Bits = KnownMagicValues[i].PointerBits;
      Little = KnownMagicValues[i].LittleEndian != 0;
      Known = true;
    }
  }
  // An unknown value logs a warning and leaves *PointerBits and *LittleEndian untouched.
  if (!Known) {
    TorvexLog(WarningLog, FileReadingLogOrigin,
              "Magic value (0x%x, 0x%x, 0x%x, 0x%x) doesn't match any known file format",
              Magic.Words[0], Magic.Words[1], Magic.Words[2], Magic.Words[3]);
    return false;
  }
  if (PointerBits) *PointerBits = Bits;
  if (LittleEndian) *LittleEndian = Little;
  return true;
}

void SortPointerFixups(torvex_pointer_fixup *Records, torvex_int64 Count) {
  // Counts below 2 return before the null check, so Records may be null then. std::sort is not
  // stable: records with equal FromOffset end in no fixed order.
  if (Count < 2) return;
  CheckParameter(Records, FileWritingLogOrigin, );
  std::sort(Records, Records + Count, [](torvex_pointer_fixup const &A, torvex_pointer_fixup const &B) {
    return A.FromOffset < B.FromOffset;
  });
}

void StoreFileWords(torvex_uint32 Count, torvex_uint32 const *Words, bool BigEndian, torvex_uint8 *Bytes) {
  for (torvex_uint32 i = 0; i < Count; ++i, Bytes += 4) {
    // Example: 0x11223344 is stored as bytes 44 33 22 11, or as 11 22 33 44 when BigEndian.
    torvex_uint32 Word = BigEndian ? ByteSwapUInt32(Words[i]) : Words[i];
    Bytes[0] = (torvex_uint8)Word;
    Bytes[1] = (torvex_uint8)(Word >> 8);
    Bytes[2] = (torvex_uint8)(Word >> 16);
    Bytes[3] = (torvex_uint8)(Word >> 24);
  }
}

// Inverse of StoreFileWords: assembles each word least significant byte first, then swaps it for
// big-endian files.
void LoadFileWords(torvex_uint32 Count, torvex_uint8 const *Bytes, bool BigEndian, torvex_uint32 *Words) {
  for (torvex_uint32 i = 0; i < Count; ++i, Bytes += 4) {
    torvex_uint32 Word = (torvex_uint32)Bytes[0] | ((torvex_uint32)Bytes[1] << 8) |
                         ((torvex_uint32)Bytes[2] << 16) | ((torvex_uint32)Bytes[3] << 24);
    Words[i] = BigEndian ? ByteSwapUInt32(Word) : Word;
  }
}

namespace {

// Every container record is a run of u32 words; they go through a word array
// so no record is ever read through a pointer of another type.
template <typename Record>
void StoreRecord(Record const &Value, bool BigEndian, torvex_uint8 *Bytes) {
  // The struct's field order is therefore the file's word order; Bytes must hold sizeof(Record)
  // bytes.
  static_assert(sizeof(Record) % 4 == 0, "container records are whole words");
  torvex_uint32 Words[sizeof(Record) / 4];
  std::memcpy(Words, &Value, sizeof(Record));
  StoreFileWords(sizeof(Record) / 4, Words, BigEndian, Bytes);
}

template <typename Record>
void LoadRecord(torvex_uint8 const *Bytes, bool BigEndian, Record *Value) {
  // Bytes must hold sizeof(Record) bytes; the words land in the struct in file order.
  torvex_uint32 Words[sizeof(Record) / 4];
  LoadFileWords(sizeof(Record) / 4, Bytes, BigEndian, Words);
  std::memcpy(Value, Words, sizeof(Record));
}

}  // namespace

// Each store and load converts one whole record, so a field added to a container struct changes
// its file layout too.
void StoreMagicBlock(torvex_file_magic_block const &Block, bool BigEndian, torvex_uint8 *Bytes) {
  StoreRecord(Block, BigEndian, Bytes);
}
void StoreFileHeader(torvex_file_header const &Header, bool BigEndian, torvex_uint8 *Bytes) {
  StoreRecord(Header, BigEndian, Bytes);
}
void StoreFileSection(torvex_file_section const &Section, bool BigEndian, torvex_uint8 *Bytes) {
  StoreRecord(Section, BigEndian, Bytes);
}
void StorePointerFixup(torvex_pointer_fixup const &Fixup, bool BigEndian, torvex_uint8 *Bytes) {
  StoreRecord(Fixup, BigEndian, Bytes);
}
void StoreMixedMarshallingEntry(torvex_mixed_marshalling_entry const &Entry, bool BigEndian,
                                torvex_uint8 *Bytes) {
  StoreRecord(Entry, BigEndian, Bytes);
}
void LoadMagicBlock(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_magic_block *Block) {
  LoadRecord(Bytes, BigEndian, Block);
}
void LoadFileHeader(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_header *Header) {
  LoadRecord(Bytes, BigEndian, Header);
}
void LoadFileSection(torvex_uint8 const *Bytes, bool BigEndian, torvex_file_section *Section) {
  LoadRecord(Bytes, BigEndian, Section);
}
void LoadPointerFixup(torvex_uint8 const *Bytes, bool BigEndian, torvex_pointer_fixup *Fixup) {
  LoadRecord(Bytes, BigEndian, Fixup);
}
void LoadMixedMarshallingEntry(torvex_uint8 const *Bytes, bool BigEndian,
                               torvex_mixed_marshalling_entry *Entry) {
  LoadRecord(Bytes, BigEndian, Entry);
}
