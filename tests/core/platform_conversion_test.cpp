/*
 * Checks that data trees survive conversion between platform layouts. A tree is written natively
 * by the data-tree writer into a file builder (BuildTree, EndBuilder, WriteNative). Convert then
 * runs PlatformConvertReaderToWriter in memory for another KnownMagicValues entry, and Dump loads
 * and prints the result so the text can be compared with the native file's. Other tests read the
 * converted bytes directly through sectioned_file, overwrite single words of a source, limit the
 * heap, or vary thread counts and expect identical bytes. LeafType and PairType refer to
 * themselves, so whichever constructor or test uses them fills them in at run time before a tree
 * is written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "container_bytes.h"
#include "heap_failure.h"
#include "loaded_tree.h"
#include "sectioned_file.h"
#include "test_support.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"
#include "torvex_platform_conversion.h"
#include "torvex_transform.h"
#include "writer_bytes.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// Section indices handed to the data-tree writer; the tests also use them to locate section-table
// fields and to check fix-up targets.
enum : torvex_uint32 { ObjectSection = 0, TypeSection = 6 };
// Indices into KnownMagicValues used as conversion targets; Entry32Little gives 4-byte pointer
// slots, as PointerSlotsShrinkOnThirtyTwoBitTargets shows, and Entry32Big stores multi-byte values
// big-endian.
enum : torvex_int32 { Entry32Little = 4, Entry32Big = 5, Entry64Big = 7 };

// A member record holds its kind, name, referenced type, array width (0 for a single value) and
// zeroed trailing fields; END_MEMBER, with null name and type, ends a type's list.
#define END_MEMBER {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}
#define MEMBER(Kind, Name, Type, Width) {Kind, Name, Type, Width, {0, 0, 0}, 0}

#pragma pack(push, 1)
// Packed to one byte so that sizeof equals the size computed from the type definition, which
// every_kind_tree checks; leaf matches LeafType member for member.
struct leaf {
  char const *Name;
  torvex_int32 Value;
  leaf *Next;
};
struct inner_value {
  torvex_int16 Short;
  torvex_real32 Real;
};
struct flag_weight {
  torvex_uint8 Flag;
  torvex_real32 Weight;
};
// Mirrors EveryKindType field for field: a reference to an array is a count followed by a pointer,
// a variant is a type pointer followed by an object pointer, and a variant array is a type, a
// count and a pointer.
struct every_kind {
  inner_value Inline[2];
  leaf *Reference;
  torvex_int32 ArrayCount;
  leaf *Array;
  torvex_int32 PointerCount;
  leaf **Pointers;
  torvex_data_type_definition const *VariantType;
  void *VariantObject;
  torvex_data_type_definition const *VariantArrayType;
  torvex_int32 VariantCount;
  void *VariantArray;
  char const *Text;
  torvex_transform Transform;
  torvex_real32 Reals[3];
  torvex_int8 Int8;
  torvex_uint8 UInt8[2];
  torvex_int8 BinormalInt8;
  torvex_uint8 NormalUInt8;
  torvex_int16 Int16;
  torvex_uint16 UInt16;
  torvex_int16 BinormalInt16;
  torvex_uint16 NormalUInt16;
  torvex_int32 Int32;
  torvex_uint32 UInt32;
  torvex_uint16 Half[2];
  void *Empty;
};
#pragma pack(pop)

// Left unfilled because its Next member points back at LeafType itself; every_kind_tree's
// constructor and the deep-chain test set it up before any tree that uses it is written.
torvex_data_type_definition LeafType[4];
torvex_data_type_definition const InnerType[] = {
    MEMBER(Int16Member, "Short", nullptr, 0), MEMBER(Real32Member, "Real", nullptr, 0), END_MEMBER};
torvex_data_type_definition const FlagWeightType[] = {
    MEMBER(UInt8Member, "Flag", nullptr, 0), MEMBER(Real32Member, "Weight", nullptr, 0), END_MEMBER};
torvex_data_type_definition const ShortsType[] = {MEMBER(Int16Member, "A", nullptr, 2), END_MEMBER};
// Listed in the same order as every_kind's fields; a width of 2 or 3 stores that many values
// inline.
torvex_data_type_definition const EveryKindType[] = {
    MEMBER(InlineMember, "Inline", InnerType, 2),
    MEMBER(ReferenceMember, "Reference", LeafType, 0),
    MEMBER(ReferenceToArrayMember, "Array", LeafType, 0),
    MEMBER(ArrayOfReferencesMember, "Pointers", LeafType, 0),
    MEMBER(VariantReferenceMember, "Variant", nullptr, 0),
    MEMBER(ReferenceToVariantArrayMember, "VariantArray", nullptr, 0),
    MEMBER(StringMember, "Text", nullptr, 0),
    MEMBER(TransformMember, "Transform", nullptr, 0),
    MEMBER(Real32Member, "Reals", nullptr, 3),
    MEMBER(Int8Member, "Int8", nullptr, 0),
    MEMBER(UInt8Member, "UInt8", nullptr, 2),
    MEMBER(BinormalInt8Member, "BinormalInt8", nullptr, 0),
    MEMBER(NormalUInt8Member, "NormalUInt8", nullptr, 0),
    MEMBER(Int16Member, "Int16", nullptr, 0),
    MEMBER(UInt16Member, "UInt16", nullptr, 0),
    MEMBER(BinormalInt16Member, "BinormalInt16", nullptr, 0),
    MEMBER(NormalUInt16Member, "NormalUInt16", nullptr, 0),
    MEMBER(Int32Member, "Int32", nullptr, 0),
    MEMBER(UInt32Member, "UInt32", nullptr, 0),
    MEMBER(Real16Member, "Half", nullptr, 2),
    MEMBER(EmptyReferenceMember, "Empty", nullptr, 0),
    END_MEMBER};

// One object of every member kind: leaves that point at each other in a
// cycle and share one text, an array, a pointer array with a null entry,
// a variant of mixed widths and a variant array of 16-bit values.
struct every_kind_tree {
  every_kind_tree() {
    LeafType[0] = MEMBER(StringMember, "Name", nullptr, 0);
    LeafType[1] = MEMBER(Int32Member, "Value", nullptr, 0);
    LeafType[2] = MEMBER(ReferenceMember, "Next", LeafType, 0);
    LeafType[3] = END_MEMBER;
    // Fails as soon as the packed struct and EveryKindType disagree on size, which would make the
    // writer read fields at the wrong offsets.
    EXPECT_EQ(sizeof(every_kind), (size_t)GetObjectSizeOnPlatform(EveryKindType, true));
    // The two leaves reference each other and hold equal text, so the writer has to handle the
    // cycle, and the converted file should keep one copy of "shared".
    Leaves[0] = {"shared", -5, &Leaves[1]};
    Leaves[1] = {"shared", 6, &Leaves[0]};
    Array[0] = {"first", 1, nullptr};
    Array[1] = {"second", 2, &Leaves[0]};
    Pointers[0] = &Leaves[1];
    // A null slot in the pointer array must come through conversion as null.
    Pointers[1] = nullptr;
    Pointers[2] = &Array[1];
    Variant = {7, 2.5f};
    // Row i holds {100*i - 7, 0x1234 + i}; row 2, for example, is {193, 0x1236}.
    for (int i = 0; i < 3; ++i) Shorts[i][0] = (torvex_int16)(100 * i - 7), Shorts[i][1] = (torvex_int16)(0x1234 + i);
    Root.Inline[0] = {-2, 0.5f};
    Root.Inline[1] = {0x0102, -1.25f};
    Root.Reference = &Leaves[0];
    Root.ArrayCount = 2;
    Root.Array = Array;
    Root.PointerCount = 3;
    Root.Pointers = Pointers;
    Root.VariantType = FlagWeightType;
    Root.VariantObject = &Variant;
    Root.VariantArrayType = ShortsType;
    Root.VariantCount = 3;
    Root.VariantArray = Shorts;
    Root.Text = "root text";
    torvex_transform Transform = {};
    Transform.Flags = 7;
    // Writes 16 consecutive floats starting at Position, with values 0.25*i - 1: -1, -0.75, and so
    // on up to 2.75.
    for (int i = 0; i < 16; ++i) (&Transform.Position[0])[i] = 0.25f * i - 1;
    Root.Transform = Transform;
    Root.Reals[0] = 1e-3f, Root.Reals[1] = -7, Root.Reals[2] = 3.5e7f;
    // Values at or near the ends of each type's range, so a wrong swap or width during conversion
    // changes the printed text.
    Root.Int8 = -100, Root.UInt8[0] = 200, Root.UInt8[1] = 1, Root.BinormalInt8 = -127, Root.NormalUInt8 = 255;
    Root.Int16 = -30000, Root.UInt16 = 0xFEDC, Root.BinormalInt16 = -32767, Root.NormalUInt16 = 65535;
    Root.Int32 = -123456789, Root.UInt32 = 0xCAFEBABEu, Root.Half[0] = 0x3C00, Root.Half[1] = 0xC123;
  }
  leaf Leaves[2];
  leaf Array[2];
  leaf *Pointers[3];
  flag_weight Variant;
  torvex_int16 Shorts[3][2];
  // Zero-initialized so that members not set in the constructor, such as Empty, are null.
  every_kind Root = {};
};

// The builder of a file for magic entry Entry holding the tree under Root,
// written by the data-tree writer (objects to section 0, types to section 6).
file_builder *BuildTree(torvex_data_type_definition const *RootType, void *Root, torvex_uint32 Flags = 0,
                        torvex_int32 Entry = NativeMagicValueIndex) {
  // Only the magic value comes from the table; the other header fields start at zero.
  torvex_file_magic_block Magic = {KnownMagicValues[Entry].Magic, 0, 0, {0, 0}};
  file_builder *Builder = BeginFile(&Magic);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(Root, TypeSection, ObjectSection);
  Writer->RootType = RootType;
  Writer->Flags = Flags;
  // Checked but not fatal: the builder is returned either way, so the caller can still end it.
  EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  // Once its output is in the builder the writer is released, and only the builder carries the
  // data on.
  EndFileDataTreeWriting(Writer);
  return Builder;
}

bytes EndBuilder(file_builder *Builder) {
  // The bytes are taken whether or not ending succeeded, so a failed end returns whatever had been
  // written by then.
  file_writer *Writer = CreateMemoryWriter(4096);
  EXPECT_TRUE(EndFileToWriter(Builder, Writer));
  return TakeMemoryWriterBytes(Writer);
}

bytes WriteNative(torvex_data_type_definition const *RootType, void *Root, torvex_uint32 Flags = 0) {
  return EndBuilder(BuildTree(RootType, Root, Flags));
}

// Converts Source for the platform of magic entry Entry; empty on failure.
bytes Convert(bytes const &Source, torvex_int32 Entry, torvex_uint32 const *Compression = nullptr,
              bool ExcludeTypeTree = false, torvex_int32 Threads = 1) {
  // Only the target magic is set; alignment and section count are the library's standard values.
  torvex_file_magic_block Magic = {KnownMagicValues[Entry].Magic, 0, 0, {0, 0}};
  file_reader *Reader = CreateMemoryReader((torvex_int32)Source.size(), Source.data());
  file_writer *Writer = CreateMemoryWriter(4096);
  bool Converted = PlatformConvertReaderToWriter(Reader, Writer, &Magic, ExcludeTypeTree, TorvexFileAlignment,
                                                 TorvexStandardSectionCount, Compression, Threads);
  CloseFileReader(Reader);
  bytes Bytes = TakeMemoryWriterBytes(Writer);
  // Partial output of a failed conversion is dropped, so callers can test empty() for failure.
  return Converted ? Bytes : bytes();
}

std::string Dump(bytes const &File) {
  loaded_tree Tree;
  std::string Error;
  // A load error becomes the returned text, so EXPECT_EQ against a printed tree fails with the
  // cause instead of crashing.
  if (!LoadTreeFromBytes(File, &Tree, &Error)) return "load failed: " + Error;
  std::string Text = PrintDataTree(Tree.RootType, Tree.RootObject);
  FreeLoadedTree(&Tree);
  return Text;
}

size_t CountOccurrences(bytes const &Haystack, char const *Needle) {
  // Matches the needle together with its terminating zero byte, so "shared" inside a longer string
  // such as "sharedX" is not counted; for the needle "ab", Size is 3.
  size_t Size = strlen(Needle) + 1, Count = 0;
  for (size_t i = 0; i + Size <= Haystack.size(); ++i) Count += memcmp(&Haystack[i], Needle, Size) == 0;
  return Count;
}

// Per-section compression values indexed by section number, one for each of eight sections;
// MixedCompression leaves every section except 0 and 6 at 0.
torvex_uint32 Tressle2Everywhere[8] = {4, 4, 4, 4, 4, 4, 4, 4};
torvex_uint32 MixedCompression[8] = {3, 0, 0, 0, 0, 0, 4, 0};

TEST(PlatformConversion, EveryMemberKindReadsBackAlikeOnEveryPlatform) {
  every_kind_tree Tree;
  bytes Native = WriteNative(EveryKindType, &Tree.Root);
  std::string Expected = Dump(Native);
  // The native file must print the same as the in-memory tree, or the comparisons below would
  // prove nothing.
  ASSERT_EQ(Expected, PrintDataTree(EveryKindType, &Tree.Root));
  ASSERT_NE(std::string::npos, Expected.find("-> #"));  // the cycle and the shared leaves show
  struct {
    torvex_int32 Entry;
    torvex_uint32 const *Compression;
  } const Cases[] = {{Entry32Little, nullptr}, {Entry32Big, nullptr},           {Entry64Big, nullptr},
                     {NativeMagicValueIndex, nullptr}, {Entry32Big, Tressle2Everywhere}, {Entry32Little, MixedCompression}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE("entry " + std::to_string(Case.Entry) + (Case.Compression ? " compressed" : ""));
    bytes Converted = Convert(Native, Case.Entry, Case.Compression);
    ASSERT_FALSE(Converted.empty());
    EXPECT_EQ(Expected, Dump(Converted));
    // Compressed sections do not hold the text literally, so the single-copy check applies only to
    // uncompressed output.
    if (!Case.Compression) {
      EXPECT_EQ(1u, CountOccurrences(Converted, "shared"));
    }
  }
}

TEST(PlatformConversion, FilesBeginWithTheTargetMagicInItsByteOrder) {
  every_kind_tree Tree;
  bytes Native = WriteNative(EveryKindType, &Tree.Root);
  bytes Big = Convert(Native, Entry32Big);
  bytes Little = Convert(Native, Entry32Little);
  // Both files have to be long enough for the header fields read below.
  ASSERT_GE(Big.size(), 104u);
  ASSERT_GE(Little.size(), 104u);
  // Only the first six bytes of each magic are compared; the big and little targets must differ
  // here, each written in its own byte order.
  EXPECT_EQ((bytes{0xb5, 0x95, 0x11, 0x0e, 0x4b, 0xb5}), bytes(Big.begin(), Big.begin() + 6));
  EXPECT_EQ((bytes{0x29, 0xde, 0x6c, 0xc0, 0xba, 0xa4}), bytes(Little.begin(), Little.begin() + 6));
  // HeaderSize 456 and SectionTableOffset 72, big-endian.
  EXPECT_EQ((bytes{0, 0, 1, 0xc8}), bytes(Big.begin() + 16, Big.begin() + 20));
  EXPECT_EQ((bytes{0, 0, 0, 0x48}), bytes(Big.begin() + 44, Big.begin() + 48));
}

TEST(PlatformConversion, ConvertedFilesConvertBackToTheSameTree) {
  every_kind_tree Tree;
  bytes Native = WriteNative(EveryKindType, &Tree.Root);
  for (torvex_int32 Entry : {Entry32Little, Entry32Big, Entry64Big}) {
    SCOPED_TRACE(Entry);
    // Converts to a foreign layout and back to native; a loss in either direction changes the
    // printed tree.
    bytes Back = Convert(Convert(Native, Entry), NativeMagicValueIndex);
    ASSERT_FALSE(Back.empty());
    EXPECT_EQ(Dump(Native), Dump(Back));
  }
}

// Reads four bytes in host order with no alignment requirement; the test uses it only on
// Entry32Little output.
torvex_int32 LoadInt32(torvex_uint8 const *At) {
  torvex_int32 Value;
  memcpy(&Value, At, 4);
  return Value;
}

#pragma pack(push, 1)
// Natively 12 bytes with an 8-byte pointer, as asserted below; on a 32-bit target the pointer slot
// takes 4 bytes and the pair takes 8.
struct linked_pair {
  linked_pair *Next;
  torvex_int32 Value;
};
struct pair_holder {
  torvex_int32 Count;
  linked_pair *Pairs;
};
#pragma pack(pop)
torvex_data_type_definition PairType[3];
torvex_data_type_definition const HolderType[] = {MEMBER(ReferenceToArrayMember, "Pairs", PairType, 0), END_MEMBER};

TEST(PlatformConversion, PointerSlotsShrinkOnThirtyTwoBitTargets) {
  PairType[0] = MEMBER(ReferenceMember, "Next", PairType, 0);
  PairType[1] = MEMBER(Int32Member, "Value", nullptr, 0);
  PairType[2] = END_MEMBER;
  linked_pair Pairs[2] = {{&Pairs[1], 7}, {&Pairs[0], 9}};
  pair_holder Holder = {2, Pairs};
  // The native size must be 12, so the 8-byte pairs seen below come from conversion and not from
  // the host.
  ASSERT_EQ(12, GetObjectSizeOnPlatform(PairType, true));
  sectioned_file Converted(Convert(WriteNative(HolderType, &Holder), Entry32Little));
  ASSERT_NE(nullptr, Converted.File);
  torvex_section_reference Root = Converted.File->Header->RootObject;
  // The root's first word is the array count, 2, and its 4-byte pointer slot follows at offset 4.
  EXPECT_EQ(2, LoadInt32(Converted.Data(Root)));
  torvex_section_reference Array = Converted.FixupAt(Root.Section, Root.Offset + 4);
  ASSERT_EQ(ObjectSection, Array.Section);
  // 8 bytes per pair: the pointer slot, then the int at offset 4.
  EXPECT_EQ(7, LoadInt32(Converted.Data(Array) + 4));
  EXPECT_EQ(9, LoadInt32(Converted.Data(Array) + 12));
  // The second pair points back at the array's start; the first at its own
  // copy of the second, an object of its own address.
  EXPECT_EQ(Array.Offset, Converted.FixupAt(Array.Section, Array.Offset + 8).Offset);
  EXPECT_EQ(9, LoadInt32(Converted.Data(Converted.FixupAt(Array.Section, Array.Offset)) + 4));
  // The type's member records are 32 bytes: Type, Name, ReferenceType, ArrayWidth, ...
  torvex_section_reference Type = Converted.File->Header->RootObjectType;
  // HolderType has one member, so the record at offset 32 must be its terminator.
  EXPECT_EQ(ReferenceToArrayMember, (torvex_uint32)LoadInt32(Converted.Data(Type)));
  EXPECT_EQ(EndMember, (torvex_uint32)LoadInt32(Converted.Data(Type) + 32));
  // The word at offset 8 of the first record points at the referenced type, PairType, whose two
  // records are checked next.
  torvex_section_reference Pair = Converted.FixupAt(Type.Section, Type.Offset + 8);
  EXPECT_EQ(ReferenceMember, (torvex_uint32)LoadInt32(Converted.Data(Pair)));
  EXPECT_EQ(Int32Member, (torvex_uint32)LoadInt32(Converted.Data(Pair) + 32));
}

#pragma pack(push, 1)
struct mixed_values {
  torvex_uint16 Half[2];
  torvex_uint8 Bytes[2];
  torvex_transform Transform;
};
#pragma pack(pop)
torvex_data_type_definition const MixedValuesType[] = {
    MEMBER(Real16Member, "Half", nullptr, 2), MEMBER(UInt8Member, "Bytes", nullptr, 2),
    MEMBER(TransformMember, "Transform", nullptr, 0), END_MEMBER};

TEST(PlatformConversion, BigEndianTargetsSwapEachValueByItsOwnWidth) {
  // Each value has its own byte pattern, so a swap at the wrong width shows: 0x1234 must come out
  // as 12 34 and not be reordered as part of a 4-byte word.
  mixed_values Values = {{0x1234, 0x5678}, {0x9A, 0xBC}, {}};
  Values.Transform.Flags = 0x01020304;
  Values.Transform.Position[0] = 1.0f;  // 0x3F800000
  sectioned_file Converted(Convert(WriteNative(MixedValuesType, &Values), Entry32Big));
  ASSERT_NE(nullptr, Converted.File);
  // A mixed object lies in the 8-bit part, which a reader loads as stored.
  torvex_section_reference Root = Converted.File->Header->RootObject;
  ASSERT_GE(Root.Offset, Converted.Table(Root.Section).Start8);
  torvex_uint8 const *Stored = &Converted.Raw[Converted.Table(Root.Section).DataOffset + Root.Offset];
  // Two 2-byte halves, two unswapped bytes, Flags as one 4-byte value and the float as another.
  EXPECT_EQ((bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 0x3F, 0x80, 0, 0}), bytes(Stored, Stored + 14));
  // A single marshalling record, for the mixed root object.
  EXPECT_EQ(1u, Converted.Table(Root.Section).MarshallingCount);
}

TEST(PlatformConversion, NativeTargetStillRebuildsTheSections) {
  PairType[0] = MEMBER(ReferenceMember, "Next", PairType, 0);
  PairType[1] = MEMBER(Int32Member, "Value", nullptr, 0);
  PairType[2] = END_MEMBER;
  linked_pair Pair = {nullptr, 3};
  // {ReferenceMember} alone has mask 0: the builder puts it in the 32-bit part, the conversion in the 8-bit part.
  torvex_data_type_definition const OnlyReference[] = {MEMBER(ReferenceMember, "Pair", PairType, 0), END_MEMBER};
  linked_pair *Root = &Pair;
  log_capture Log;
  // Source and target magic are the same: the conversion logs that fact but still rebuilds the
  // sections.
  sectioned_file Converted(Convert(WriteNative(OnlyReference, &Root), NativeMagicValueIndex));
  ASSERT_NE(nullptr, Converted.File);
  EXPECT_TRUE(Log.Contains("PlatformConvertReaderToWriter called when Source and Dest Magic values match."));
  torvex_section_reference RootAt = Converted.File->Header->RootObject;
  // The root has to end up in the 8-bit part.
  EXPECT_GE(RootAt.Offset, Converted.Table(RootAt.Section).Start8);
}

TEST(PlatformConversion, EmptyRootTypeCannotBeConverted) {
  every_kind_tree Tree;
  // ExcludeTypeTableFlag leaves the root type empty, and the conversion cannot lay out such a file
  // for another platform.
  bytes Native = WriteNative(EveryKindType, &Tree.Root, ExcludeTypeTableFlag);
  log_capture Log;
  EXPECT_TRUE(Convert(Native, Entry32Little).empty());
  EXPECT_TRUE(Log.Contains("PlatformConversion: Cannot convert Raw File types (empty type as root object type detected)"));
}

TEST(PlatformConversion, ExcludedTypeTreeLeavesAnEmptyRootTypeAndTheTypesTheDataNeeds) {
  every_kind_tree Tree;
  bytes Native = WriteNative(EveryKindType, &Tree.Root);
  // The fourth argument leaves the type tree out of the output.
  bytes Converted = Convert(Native, Entry32Little, nullptr, true);
  ASSERT_FALSE(Converted.empty());
  loaded_tree Loaded;
  std::string Error;
  ASSERT_TRUE(LoadTreeFromBytes(Converted, &Loaded, &Error)) << Error;
  // The root type is reduced to a lone terminator.
  EXPECT_EQ(EndMember, Loaded.RootType[0].Type);
  FreeLoadedTree(&Loaded);
  // The variant's type and the type of the mixed root, which its marshalling record names, stay.
  EXPECT_EQ(1u, CountOccurrences(Converted, "Weight"));
  EXPECT_EQ(1u, CountOccurrences(Converted, "BinormalInt16"));
}


void StoreWordAt(bytes *File, size_t At, torvex_uint32 Value) { memcpy(&(*File)[At], &Value, 4); }
torvex_uint32 WordAt(bytes const &File, size_t At) {
  torvex_uint32 Value;
  memcpy(&Value, &File[At], 4);
  return Value;
}

TEST(PlatformConversion, DamagedSourcesFailWithTheirCause) {
  every_kind_tree Tree;
  bytes const Native = WriteNative(EveryKindType, &Tree.Root);
  // Field 7 of the object section is used as the file position of its first fix-up record; in the
  // cases below, the word at +4 is the target section and the word at +8 is the target offset.
  size_t FirstFixup = WordAt(Native, ContainerSectionFieldOffset(ObjectSection, 7));
  struct {
    char const *Name;
    size_t At;
    torvex_uint32 Value;
    char const *Message;
  } const Cases[] = {
      {"fix-up target past its section", FirstFixup + 8, 0x7FFFFFF0u, "lie outside every section"},
      {"fix-up target in a missing section", FirstFixup + 4, 9, "lie outside every section"},
      {"root object past its section", ContainerHeaderFieldOffset(8), 0x7FFFFFF0u, "lie outside every section"},
      {"marshalling records missing", ContainerSectionFieldOffset(ObjectSection, 10), 0,
       "more marshalling records than the source file has"},
  };
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    bytes Damaged = Native;
    StoreWordAt(&Damaged, Case.At, Case.Value);
    log_capture Log;
    EXPECT_TRUE(Convert(Damaged, Entry32Big).empty());
    EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
  }
}

TEST(PlatformConversion, WrittenCountsAreTheRecordsProduced) {
  every_kind_tree Tree;
  file_builder *Builder = BuildTree(EveryKindType, &Tree.Root);
  // An object nobody references, with a text: its fix-up has no counterpart.
  torvex_uint8 const Slot[8] = {};
  file_location Orphan, Text;
  AppendSectionChunk(Builder, ObjectSection, 0, 8, Slot, &Orphan);
  AppendSectionChunk(Builder, ObjectSection, 1, 7, "orphan", &Text);
  // A pointer fix-up from offset 0 of the orphan slot to the text; nothing in the tree points at
  // Orphan, so a conversion that follows the tree from the root never reaches it.
  AddPointerFixup(Builder, &Orphan, 0, &Text);
  bytes Native = EndBuilder(Builder);
  bytes Converted = Convert(Native, Entry32Little);
  ASSERT_FALSE(Converted.empty());
  // Field 8 holds the fix-up count: the converted file has one fewer, the orphan's.
  EXPECT_EQ(WordAt(Native, ContainerSectionFieldOffset(ObjectSection, 8)) - 1,
            WordAt(Converted, ContainerSectionFieldOffset(ObjectSection, 8)));
  // The orphan's text is dropped along with it.
  EXPECT_EQ(0u, CountOccurrences(Converted, "orphan"));
  EXPECT_EQ(Dump(Native), Dump(Converted));
}

TEST(PlatformConversion, RootWithoutReferencesNeedsOnlyItsTwoItems) {
  torvex_data_type_definition const Unnamed[] = {MEMBER(Int32Member, nullptr, nullptr, 0), END_MEMBER};
  torvex_int32 Value = 42;
  bytes Native = WriteNative(Unnamed, &Value);
  // A single unnamed int32 root holds no pointers, so neither section has fix-ups, and the
  // converted file carries only the root object and its type.
  ASSERT_EQ(0u, WordAt(Native, ContainerSectionFieldOffset(ObjectSection, 8)) +
                    WordAt(Native, ContainerSectionFieldOffset(TypeSection, 8)));
  bytes Converted = Convert(Native, Entry32Big);
  ASSERT_FALSE(Converted.empty());
  EXPECT_EQ(Dump(Native), Dump(Converted));
}

TEST(PlatformConversion, AlignmentsOtherThanPowersOfTwoFromFourAreRefused) {
  torvex_int32 Value = 1;
  torvex_data_type_definition const Single[] = {MEMBER(Int32Member, "Value", nullptr, 0), END_MEMBER};
  bytes Native = WriteNative(Single, &Value);
  torvex_file_magic_block Magic = {KnownMagicValues[Entry32Little].Magic, 0, 0, {0, 0}};
  for (torvex_uint32 Alignment : {0u, 2u, 6u, 8u}) {
    SCOPED_TRACE(Alignment);
    file_reader *Reader = CreateMemoryReader((torvex_int32)Native.size(), Native.data());
    file_writer *Writer = CreateMemoryWriter(4096);
    log_capture Log;
    // The section count is 8 and there is no compression; only the alignment varies.
    bool Converted = PlatformConvertReaderToWriter(Reader, Writer, &Magic, false, Alignment, 8, nullptr);
    // Of the values tried, only 8 is accepted; 0, 2 and 6 fail the parameter check.
    EXPECT_EQ(Alignment == 8, Converted);
    EXPECT_EQ(Alignment != 8, Log.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
    bytes Written = TakeMemoryWriterBytes(Writer);
    CloseFileReader(Reader);
    if (Converted) {
      // The output length is a multiple of the requested alignment.
      EXPECT_EQ(0u, Written.size() % 8);
      EXPECT_EQ(Dump(Native), Dump(Written));
    }
  }
}

TEST(PlatformConversion, BuilderWritesOtherPlatformsThroughTheConversion) {
  every_kind_tree Tree;
  std::string Expected = Dump(WriteNative(EveryKindType, &Tree.Root));
  struct {
    torvex_int32 Entry;
    torvex_uint32 Compression;
    torvex_uint8 FirstByte;
  } const Cases[] = {{Entry32Little, Tressle2Compression, 0x29}, {Entry32Big, TressleCompression, 0xb5},
                     {Entry64Big, NoCompression, 0xe3}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Entry);
    file_builder *Builder = BuildTree(EveryKindType, &Tree.Root, 0, Case.Entry);
    // Section 6, the type section, gets alignment 8 and the others 4; all eight get the same
    // compression.
    for (torvex_int32 s = 0; s < 8; ++s) SetFileSectionFormat(Builder, s, Case.Compression, s == 6 ? 8 : 4);
    bytes File = EndBuilder(Builder);
    ASSERT_GE(File.size(), 104u);
    // The file starts with the target's magic, recognized by its first byte, so the conversion ran
    // inside EndBuilder.
    EXPECT_EQ(Case.FirstByte, File[0]);
    EXPECT_EQ(Expected, Dump(File));
    sectioned_file Converted(File);
    ASSERT_NE(nullptr, Converted.File);
    // The requested format must appear in the section table of the written file.
    for (torvex_int32 s : {0, 6}) {
      EXPECT_EQ(Case.Compression, Converted.Table(s).CompressionType);
      EXPECT_EQ(s == 6 ? 8u : 4u, Converted.Table(s).Alignment);
    }
  }
}

// Sections are compressed side by side, each by one thread into memory of
// its own: a section that reached the file through another thread, or a
// work area left dirty by the stream before it, would change the bytes.
TEST(PlatformConversion, SectionsPackedSideBySideWriteWhatOneThreadWrites) {
  every_kind_tree Tree;
  bytes Native = WriteNative(EveryKindType, &Tree.Root);
  torvex_uint32 Pelko1AndTressle2[8] = {2, 0, 0, 0, 0, 0, 4, 0};
  struct {
    torvex_int32 Entry;
    torvex_uint32 const *Compression;
  } const Cases[] = {{Entry32Little, Tressle2Everywhere}, {Entry32Big, MixedCompression},
                     {Entry64Big, Pelko1AndTressle2}, {Entry32Little, nullptr}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Entry);
    // A single thread produces the reference bytes; 2 and 8 threads must reproduce them exactly.
    bytes One = Convert(Native, Case.Entry, Case.Compression, false, 1);
    ASSERT_FALSE(One.empty());
    for (torvex_int32 Threads : {2, 8}) EXPECT_EQ(One, Convert(Native, Case.Entry, Case.Compression, false, Threads));
  }
  // The builder hands its thread count to the conversion.
  bytes Written[2];
  for (torvex_int32 i = 0; i < 2; ++i) {
    file_builder *Builder = BuildTree(EveryKindType, &Tree.Root, 0, Entry32Little);
    for (torvex_int32 s = 0; s < 8; ++s) SetFileSectionFormat(Builder, s, Tressle2Compression, 4);
    // A thread count set on the builder must also give the single-thread bytes.
    Builder->PackingThreads = i == 0 ? 1 : 8;
    Written[i] = EndBuilder(Builder);
  }
  ASSERT_FALSE(Written[0].empty());
  EXPECT_EQ(Written[0], Written[1]);
  EXPECT_EQ(Dump(Native), Dump(Written[1]));
}

TEST(PlatformConversion, OutOfMemoryAnywhereOnTheConvertedRoadFailsCleanly) {
  every_kind_tree Tree;
  // Reference output for Entry32Big, so ending the builder runs the conversion.
  bytes Good = EndBuilder(BuildTree(EveryKindType, &Tree.Root, 0, Entry32Big));
  ASSERT_FALSE(Good.empty());
  log_capture Capture;
  bool Ended = false;
  int Failures = 0;
  for (torvex_int64 Allowed = 0; Allowed < 1000 && !Ended; ++Allowed) {
    // Allocations made before this point are recorded, so EndAllocationCheck can tell whether
    // anything made in the loop body is still held.
    void *Start = BeginAllocationCheck();
    // Built outside the guard, so only ending the builder, with the conversion inside it, meets
    // the failing heap.
    file_builder *Builder = BuildTree(EveryKindType, &Tree.Root, 0, Entry32Big);
    file_writer *Writer = CreateMemoryWriter(4096);
    {
      // Lets Allowed allocations succeed and fails the rest until the guard leaves scope.
      heap_failure_guard Guard(Allowed);
      Ended = EndFileToWriter(Builder, Writer);
    }
    bytes File = TakeMemoryWriterBytes(Writer);
    // With enough heap the output equals the reference; otherwise it must be shorter. In both
    // cases nothing may remain allocated.
    if (Ended) {
      EXPECT_EQ(Good, File);
    } else {
      ++Failures;
      EXPECT_GT(Good.size(), File.size()) << Allowed;
    }
    EXPECT_TRUE(EndAllocationCheck(Start)) << Allowed;
  }
  EXPECT_TRUE(Ended);
  // More than 20 allocation limits made the end fail before one was large enough.
  EXPECT_GT(Failures, 20);
}

TEST(PlatformConversion, DeepChainsFailWithAMessageInsteadOfExhaustingTheStack) {
  // Filled again because this test does not construct every_kind_tree.
  LeafType[0] = MEMBER(StringMember, "Name", nullptr, 0);
  LeafType[1] = MEMBER(Int32Member, "Value", nullptr, 0);
  LeafType[2] = MEMBER(ReferenceMember, "Next", LeafType, 0);
  LeafType[3] = END_MEMBER;
  for (torvex_int32 Length : {100, 600}) {
    SCOPED_TRACE(Length);
    std::vector<leaf> Chain(Length);
    // Leaf i points to leaf i+1 and the last leaf to null, so the chain nests Length objects deep.
    for (torvex_int32 i = 0; i < Length; ++i) Chain[i] = {nullptr, i, i + 1 < Length ? &Chain[i + 1] : nullptr};
    bytes Native = WriteNative(LeafType, Chain.data());
    log_capture Log;
    bytes Converted = Convert(Native, Entry32Little);
    // A 100-long chain converts; a 600-long chain goes past the converter's depth limit and must
    // fail with a log message.
    EXPECT_EQ(Length == 600, Converted.empty());
    EXPECT_EQ(Length == 600, Log.Contains("PlatformConversion: objects are nested too deeply"));
    if (!Converted.empty()) {
      EXPECT_EQ(Dump(Native), Dump(Converted));
    }
  }
}

}  // namespace
