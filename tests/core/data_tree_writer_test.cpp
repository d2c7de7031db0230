#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "heap_failure.h"
#include "loaded_tree.h"
#include "sample_data_tree.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"
#include "torvex_string_table.h"
#include "torvex_variant_builder.h"
#include "writer_bytes.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

enum : torvex_uint32 { ObjectSection = 0, TypeSection = 6 };

file_builder *BeginFileFor(torvex_int32 Entry) {
  torvex_file_magic_block Magic = {KnownMagicValues[Entry].Magic, 0, 0, {0, 0}};
  return BeginFile(&Magic);
}

// Ends Builder into memory and returns the file's bytes.
bytes EndToBytes(file_builder *Builder) {
  file_writer *Writer = CreateMemoryWriter(4096);
  EXPECT_TRUE(EndFileToWriter(Builder, Writer));
  return TakeMemoryWriterBytes(Writer);
}

// Entry I of a loaded pointer array, which sections place only 4-byte aligned.
template <class T>
T *Entry(T *const *Array, int I) {
  T *Value;
  memcpy(&Value, (torvex_uint8 const *)Array + sizeof(T *) * I, sizeof(Value));
  return Value;
}

size_t CountOccurrences(bytes const &Haystack, void const *Needle, size_t Size) {
  size_t Count = 0;
  for (size_t i = 0; i + Size <= Haystack.size(); ++i) Count += memcmp(&Haystack[i], Needle, Size) == 0;
  return Count;
}

// Writes Root into a new builder for the native platform.
file_builder *WriteTree(void *Root, torvex_uint32 Flags = 0, torvex_int32 MagicEntry = NativeMagicValueIndex) {
  file_builder *Builder = BeginFileFor(MagicEntry);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(Root, TypeSection, ObjectSection);
  EXPECT_NE(nullptr, Writer);
  Writer->Flags = Flags;
  EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  EndFileDataTreeWriting(Writer);
  return Builder;
}

torvex_file_section const &Section(loaded_tree const &Tree, int Index) {
  return GetFileSectionTable(Tree.File->Header)[Index];
}

TEST(WriteDataTree, SampleTreeReadsBackValueForValue) {
  sample_tree Sample;
  bytes Bytes = EndToBytes(WriteTree(&Sample.Root));
  loaded_tree Tree;
  std::string Error;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree, &Error)) << Error;
  EXPECT_STREQ("The Vauntry EngineArtToolInfo", Tree.RootType[0].Name);
  EXPECT_STREQ("The Vauntry EngineExportInfo", Tree.RootType[1].Name);
  // The writer normalised the count-5 array in memory too, so both sides print alike.
  EXPECT_EQ(0, Sample.Mesh0.MaterialBindingCount);
  std::string Written = PrintDataTree(torvex_vauntry_file_info_type, &Sample.Root);
  EXPECT_EQ(Written, PrintDataTree(Tree.RootType, Tree.RootObject));
  EXPECT_NE(std::string::npos, Written.find("Position: 3 2 -3"));

  auto *Root = (torvex_file_info *)Tree.RootObject;
  ASSERT_EQ(2, Root->MeshCount);
  EXPECT_EQ(+Entry(Root->Meshes, 0)->PrimaryVertexData, +Entry(Root->Meshes, 1)->PrimaryVertexData);
  EXPECT_EQ(Entry(Root->VertexDatas, 0), +Entry(Root->Meshes, 0)->PrimaryVertexData);
  EXPECT_EQ(nullptr, +Entry(Root->Meshes, 1)->PrimaryTopology);
  EXPECT_EQ(0, +Entry(Root->Meshes, 0)->MaterialBindingCount);
  EXPECT_EQ(nullptr, +Entry(Root->Meshes, 0)->MaterialBindings);
  // The two vertex types share one written definition; equal texts one copy.
  EXPECT_EQ(+Entry(Root->VertexDatas, 0)->Vertices.Type, +Entry(Root->VertexDatas, 1)->Vertices.Type);
  EXPECT_EQ(+Entry(Root->Meshes, 0)->Name, +Entry(Root->Meshes, 1)->Name);
  EXPECT_EQ(1u, CountOccurrences(Bytes, "Cube", 5));
  EXPECT_EQ(1u, CountOccurrences(Bytes, "scene.fbx", 10));
  EXPECT_EQ(1u, CountOccurrences(Bytes, "Skin", 5));
  // The variant's terminator is written as zeros.
  torvex_data_type_definition const *VariantType = Root->ExtendedData.Type;
  torvex_data_type_definition const Zero = {};
  EXPECT_EQ(0, memcmp(&VariantType[2], &Zero, sizeof(Zero)));
  FreeLoadedTree(&Tree);
}

TEST(WriteDataTree, SampleTreeHasTheFixupsAndMarshallingEntriesItImplies) {
  sample_tree Sample;
  // Without the type table only the variant type, the vertex type and the
  // empty root type go to the type section.
  bytes Bytes = EndToBytes(WriteTree(&Sample.Root, ExcludeTypeTableFlag));
  loaded_tree Tree;
  std::string Error;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree, &Error)) << Error;
  // Section 0: root 10 (art tool, file name, two pointer arrays and their
  // four entries, variant type and object), art tool name 1, two vertex
  // datas 2 each (type, items), two meshes 2 each (name, vertex data), the
  // variant object's text 1.
  EXPECT_EQ(20u, Section(Tree, ObjectSection).FixupCount);
  // Section 6: the names of the variant's two members and the vertex type's two.
  EXPECT_EQ(4u, Section(Tree, TypeSection).FixupCount);
  // The two vertex arrays mix 32-bit and 8-bit members: one entry each, both
  // naming the one written vertex type.
  ASSERT_EQ(2u, Section(Tree, ObjectSection).MarshallingCount);
  torvex_mixed_marshalling_entry const *Entries = Tree.Marshalling[ObjectSection];
  EXPECT_EQ(3u, Entries[0].Count);
  EXPECT_EQ(2u, Entries[1].Count);
  EXPECT_EQ(TypeSection, Entries[0].Type.Section);
  EXPECT_EQ(Entries[0].Type.Offset, Entries[1].Type.Offset);
  EXPECT_EQ(0u, Section(Tree, TypeSection).MarshallingCount);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(i == TypeSection ? 1u : 0u, Section(Tree, i).ExpandedSize != 0) << i;
  // The root type is 44 zero bytes.
  torvex_data_type_definition const Zero = {};
  EXPECT_EQ(0, memcmp(Tree.RootType, &Zero, sizeof(Zero)));
  FreeLoadedTree(&Tree);
}

TEST(WriteDataTree, ForAnotherPlatformTheTypeTableFlagMovesToTheBuilder) {
  sample_tree Sample;
  file_builder *Builder = BeginFileFor(5);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Sample.Root, TypeSection, ObjectSection);
  Writer->Flags = ExcludeTypeTableFlag;
  ASSERT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  EXPECT_EQ(1u, Builder->ExcludeTypeTree);
  EXPECT_EQ(0u, Writer->Flags & ExcludeTypeTableFlag);
  EndFileDataTreeWriting(Writer);
  AbandonFile(Builder);
}

TEST(WriteDataTree, PinnedArraysAndTypeSectionsAreHonoured) {
  sample_tree Sample;
  file_builder *Builder = BeginFileFor(NativeMagicValueIndex);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Sample.Root, TypeSection, ObjectSection);
  SetTypeObjectSection(Writer, torvex_mesh_type, 2);
  object_write_record *Pinned = GetObjectWriteRecord(Writer, nullptr, Sample.Vertices1);
  Pinned->Location.Section = 1;
  Pinned->Pinned = 1;
  ASSERT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  EndFileDataTreeWriting(Writer);
  bytes Bytes = EndToBytes(Builder);
  loaded_tree Tree;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree));
  auto *Root = (torvex_file_info *)Tree.RootObject;
  auto InSection = [&](void const *Address, int Index) {
    torvex_uint8 const *Start = (torvex_uint8 const *)Tree.File->SectionData[Index];
    return Start && Address >= Start && Address < Start + Section(Tree, Index).ExpandedSize;
  };
  EXPECT_TRUE(InSection(Entry(Root->Meshes, 0), 2));
  EXPECT_TRUE(InSection(+Entry(Root->VertexDatas, 0)->Vertices.Items, 1));
  EXPECT_TRUE(InSection(+Entry(Root->VertexDatas, 1)->Vertices.Items, ObjectSection));
  EXPECT_EQ(1u, Section(Tree, 1).MarshallingCount);
  FreeLoadedTree(&Tree);
}

// A cancelled export used to write its whole data tree into the builder
// after the press: the builder's Stop flag, which another thread raises,
// now makes the write give up before its next object, quietly (a cancel is
// not a failure).
TEST(WriteDataTree, GivesUpQuietlyOnceTheBuilderIsStopped) {
  sample_tree Sample;
  file_builder *Builder = BeginFileFor(NativeMagicValueIndex);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Sample.Root, TypeSection, ObjectSection);
  ASSERT_NE(nullptr, Writer);
  torvex_uint8 Stop = 1;
  Builder->Stop = &Stop;
  log_capture Log;
  EXPECT_FALSE(WriteDataTreeToFileBuilder(Writer, Builder));
  EXPECT_EQ("", Log.All());
  for (torvex_int32 i = 0; i < Builder->SectionCount; ++i)
    for (torvex_uint32 Size : Builder->Sections[i].PartSize) EXPECT_EQ(0u, Size) << "section " << i;
  // Lowered again, the same writer writes the whole tree.
  Stop = 0;
  EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  EndFileDataTreeWriting(Writer);
  loaded_tree Tree;
  ASSERT_TRUE(LoadTreeFromBytes(EndToBytes(Builder), &Tree));
  EXPECT_EQ(PrintDataTree(torvex_vauntry_file_info_type, &Sample.Root), PrintDataTree(Tree.RootType, Tree.RootObject));
  FreeLoadedTree(&Tree);
}

TEST(WriteDataTree, NullEntryOfAnArrayOfReferencesGetsNoFixup) {
  sample_tree Sample;
  Sample.Meshes[1] = nullptr;
  bytes Bytes = EndToBytes(WriteTree(&Sample.Root, ExcludeTypeTableFlag));
  loaded_tree Tree;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree));
  auto *Root = (torvex_file_info *)Tree.RootObject;
  EXPECT_NE(nullptr, Entry(Root->Meshes, 0));
  EXPECT_EQ(nullptr, Entry(Root->Meshes, 1));
  EXPECT_EQ(17u, Section(Tree, ObjectSection).FixupCount);  // the entry, mesh 1's name and vertex data
  FreeLoadedTree(&Tree);
}

// A run-time type whose reference members have no referenced type: nothing
// is followed, and the host addresses they hold never reach the file.
TEST(WriteDataTree, ReferencesWithoutATypeAreWrittenAsNull) {
  sample_tree Sample;
  static torvex_int32 Target[4] = {1, 2, 3, 4};
  torvex_data_type_definition Type[4] = {
      {ReferenceMember, "Loose", nullptr, 0, {0, 0, 0}, 0},
      {ReferenceToArrayMember, "LooseArray", nullptr, 0, {0, 0, 0}, 0},
      {ArrayOfReferencesMember, "LooseList", nullptr, 0, {0, 0, 0}, 0},
      {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0},
  };
  void *TargetList[1] = {Target};
  torvex_uint8 Object[32];
  void *Pointer = Target;
  void *ListPointer = TargetList;
  torvex_int32 Count = 1;
  memcpy(Object, &Pointer, 8);
  memcpy(Object + 8, &Count, 4);
  memcpy(Object + 12, &Pointer, 8);
  memcpy(Object + 20, &Count, 4);
  memcpy(Object + 24, &ListPointer, 8);
  Sample.Root.ExtendedData = {Type, Object};
  bytes Bytes = EndToBytes(WriteTree(&Sample.Root));
  EXPECT_EQ(0u, CountOccurrences(Bytes, &Pointer, 8));
  EXPECT_EQ(0u, CountOccurrences(Bytes, &ListPointer, 8));
  loaded_tree Tree;
  ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree));
  torvex_uint8 const *Loaded = (torvex_uint8 const *)((torvex_file_info *)Tree.RootObject)->ExtendedData.Object;
  torvex_uint8 const Zeros[32] = {};
  EXPECT_EQ(0, memcmp(Zeros, Loaded, 32));
  FreeLoadedTree(&Tree);
}

TEST(ComputeTypeSignature, FollowsReferencesButNotCyclesOrInlineTypes) {
  EXPECT_EQ(0u, ComputeTypeSignature(nullptr));
  torvex_data_type_definition const Empty[1] = {};
  EXPECT_EQ(0u, ComputeTypeSignature(Empty));
  vertex_layout A, B;
  EXPECT_EQ(ComputeTypeSignature(A.Members), ComputeTypeSignature(B.Members));
  B.Members[0].Name = "position";
  EXPECT_NE(ComputeTypeSignature(A.Members), ComputeTypeSignature(B.Members));
  // Two types that refer to each other.
  torvex_data_type_definition First[2] = {{ReferenceMember, "Other", nullptr, 0, {0, 0, 0}, 0}, {}};
  torvex_data_type_definition Second[2] = {{ReferenceMember, "Other", First, 0, {0, 0, 0}, 0}, {}};
  First[0].ReferenceType = Second;
  torvex_uint32 Signature = ComputeTypeSignature(First);
  EXPECT_NE(0u, Signature);
  // The referenced type counts for references, not for inline members.
  torvex_data_type_definition RefA[2] = {{ReferenceMember, "V", A.Members, 0, {0, 0, 0}, 0}, {}};
  torvex_data_type_definition RefB[2] = {{ReferenceMember, "V", B.Members, 0, {0, 0, 0}, 0}, {}};
  EXPECT_NE(ComputeTypeSignature(RefA), ComputeTypeSignature(RefB));
  RefA[0].Type = RefB[0].Type = InlineMember;
  EXPECT_EQ(ComputeTypeSignature(RefA), ComputeTypeSignature(RefB));
}

// A tree big enough to outgrow the string table's first blocks and the
// writer's first hash chunk, ending in a reference cycle: every allocation
// in turn fails, and the write ends cleanly each time.
#pragma pack(push, 1)
struct ring_node {
  ring_node *Next;
  torvex_int32 Value;
};
struct stress_object {
  torvex_int32 LabelCount;
  char const **Labels;
  torvex_int32 ItemCount;
  torvex_int32 **Items;
  ring_node *Ring;
};
#pragma pack(pop)

TEST(WriteDataTree, EndsCleanlyWhenMemoryRunsOutAnywhere) {
  torvex_data_type_definition RingType[3] = {{ReferenceMember, "Next", nullptr, 0, {0, 0, 0}, 0},
                                             {Int32Member, "Value", nullptr, 0, {0, 0, 0}, 0},
                                             {}};
  RingType[0].ReferenceType = RingType;
  torvex_data_type_definition StressType[4] = {
      {ReferenceToArrayMember, "Labels", torvex_strings_type, 0, {0, 0, 0}, 0},
      {ArrayOfReferencesMember, "Items", torvex_int32_element_type, 0, {0, 0, 0}, 0},
      {ReferenceMember, "Ring", RingType, 0, {0, 0, 0}, 0},
      {}};
  enum { LabelCount = 400, ItemCount = 1100 };
  std::vector<std::string> LabelTexts(LabelCount);
  std::vector<char const *> Labels(LabelCount);
  for (int i = 0; i < LabelCount; ++i) {
    LabelTexts[i] = "label number " + std::to_string(i);
    Labels[i] = LabelTexts[i].c_str();
  }
  std::vector<torvex_int32> Items(ItemCount);
  std::vector<torvex_int32 *> ItemPointers(ItemCount);
  for (int i = 0; i < ItemCount; ++i) {
    Items[i] = i;
    ItemPointers[i] = &Items[i];
  }
  ring_node Ring[3];
  for (int i = 0; i < 3; ++i) Ring[i] = {&Ring[(i + 1) % 3], i};
  stress_object Stress = {LabelCount, Labels.data(), ItemCount, ItemPointers.data(), Ring};
  torvex_file_info Root = {};

  log_capture Log;
  int Failures = 0;
  bool Complete = false;  // the write and the builder both kept everything
  for (torvex_int64 Successes = 0; Successes < 400 && !Complete; ++Successes) {
    void *Check = BeginAllocationCheck();
    Root.ExtendedData = {StressType, &Stress};
    file_builder *Builder = BeginFileFor(NativeMagicValueIndex);
    file_data_tree_writer *Writer = BeginFileDataTreeWriting(&Root, TypeSection, ObjectSection);
    ASSERT_NE(nullptr, Writer);
    {
      heap_failure_guard Guard(Successes);
      bool Succeeded = WriteDataTreeToFileBuilder(Writer, Builder);
      Failures += !Succeeded;
      Complete = Succeeded && Builder->OK;
    }
    EndFileDataTreeWriting(Writer);
    if (Complete) {
      bytes Bytes = EndToBytes(Builder);
      loaded_tree Tree;
      ASSERT_TRUE(LoadTreeFromBytes(Bytes, &Tree));
      EXPECT_EQ(PrintDataTree(torvex_vauntry_file_info_type, &Root), PrintDataTree(Tree.RootType, Tree.RootObject));
      FreeLoadedTree(&Tree);
    } else {
      AbandonFile(Builder);
    }
    EXPECT_TRUE(EndAllocationCheck(Check)) << Successes;
  }
  EXPECT_TRUE(Complete);
  EXPECT_GT(Failures, 3);
  EXPECT_TRUE(Log.Contains("Unable to create file string table builder"));
  EXPECT_TRUE(Log.Contains("Out of space in pointer hash table"));
  EXPECT_TRUE(Log.Contains("Unable to write a reference cycle without room to record it"));
}

TEST(BeginFileDataTreeWriting, FreesEverythingWhenMemoryRunsOut) {
  torvex_file_info Root = {};
  for (torvex_int64 Successes = 0; Successes < 6; ++Successes) {
    void *Check = BeginAllocationCheck();
    file_data_tree_writer *Writer;
    {
      heap_failure_guard Guard(Successes);
      Writer = BeginFileDataTreeWriting(&Root, TypeSection, ObjectSection);
    }
    EndFileDataTreeWriting(Writer);
    EXPECT_TRUE(EndAllocationCheck(Check)) << Successes;
  }
}

}  // namespace
