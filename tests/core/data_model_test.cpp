/*
 * Checks the static type-definition tables against the sizes and layouts files rely on. The
 * StructureSizes list drives two tests: one compares each table's computed size for 64-bit and
 * 32-bit pointers, the other walks each table to its EndMember entry and checks reserved fields
 * and reference types. Other tests pin a few tables member by member, check the raw byte offsets
 * of one struct and the zeroed defaults of another, and check the order of the type registry.
 * Packed pointer fields are passed through Value before any assertion reads them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "torvex_data_model.h"

namespace {

// Packed pointer fields are misaligned; assertions take them by value.
template <class T> T Value(T Field) { return Field; }

// One row per table: the expected sizes for 64-bit and 32-bit pointers, with Name used only to
// label failures.
struct structure_size {
  char const *Name;
  torvex_data_type_definition const *Type;
  torvex_int32 Size64;
  torvex_int64 Size32;
};

// The sizes every structure must have in files for 64-bit and 32-bit pointers.
structure_size const StructureSizes[] = {
    {"file_info", torvex_file_info_type, 148, 92},
    {"vauntry_file_info", torvex_vauntry_file_info_type, 148, 92},
    {"art_tool_info", torvex_art_tool_info_type, 88, 76},
    {"exporter_info", torvex_exporter_info_type, 40, 28},
    {"texture", torvex_texture_type, 92, 76},
    {"pixel_layout", torvex_pixel_layout_type, 36, 36},
    {"texture_image", torvex_texture_image_type, 12, 8},
    {"texture_mip_level", torvex_texture_mip_level_type, 16, 12},
    {"material", torvex_material_type, 44, 24},
    {"material_map", torvex_material_map_type, 16, 8},
    {"skeleton", torvex_skeleton_type, 40, 24},
    {"bone", torvex_bone_type, 164, 152},
    {"vertex_data", torvex_vertex_data_type, 44, 28},
    {"vertex_annotation_set", torvex_vertex_annotation_set_type, 44, 28},
    {"tri_topology", torvex_tri_topology_type, 132, 88},
    {"tri_material_group", torvex_tri_material_group_type, 12, 12},
    {"tri_annotation_set", torvex_tri_annotation_set_type, 44, 28},
    {"mesh", torvex_mesh_type, 76, 44},
    {"morph_target", torvex_morph_target_type, 20, 12},
    {"material_binding", torvex_material_binding_type, 8, 4},
    {"bone_binding", torvex_bone_binding_type, 44, 36},
    {"model", torvex_model_type, 112, 92},
    {"model_mesh_binding", torvex_model_mesh_binding_type, 8, 4},
    {"track_group", torvex_track_group_type, 164, 132},
    {"transform_track", torvex_transform_track_type, 60, 32},
    {"vector_track", torvex_vector_track_type, 32, 20},
    {"text_track", torvex_text_track_type, 20, 12},
    {"text_track_entry", torvex_text_track_entry_type, 12, 8},
    {"periodic_loop", torvex_periodic_loop_type, 48, 48},
    {"animation", torvex_animation_type, 56, 40},
    {"curve2", torvex_curve2_type, 16, 8},
    {"curve_data_header", torvex_curve_data_header_type, 2, 2},
    {"text_key", torvex_text_key_type, 24, 16},
    {"int32_element", torvex_int32_element_type, 4, 4},
    {"int16_element", torvex_int16_element_type, 2, 2},
    {"uint16_element", torvex_uint16_element_type, 2, 2},
    {"uint8_element", torvex_uint8_element_type, 1, 1},
    {"real32_element", torvex_real32_element_type, 4, 4},
    {"strings", torvex_strings_type, 8, 4},
};

// Size64 is checked against GetTotalObjectSize and Size32 against GetObjectSizeOnPlatform with
// false; a row that fails reports its Name.
TEST(DataModel, EveryStructureHasItsSizeAtBothPointerWidths) {
  for (structure_size const &Entry : StructureSizes) {
    EXPECT_EQ(Entry.Size64, GetTotalObjectSize(Entry.Type)) << Entry.Name;
    EXPECT_EQ(Entry.Size32, GetObjectSizeOnPlatform(Entry.Type, false)) << Entry.Name;
  }
  // The compiled sizes of these three structs must match their tables' 64-bit sizes, e.g. 148 for
  // file_info.
  EXPECT_EQ(148u, sizeof(torvex_file_info));
  EXPECT_EQ(164u, sizeof(torvex_bone));
  EXPECT_EQ(60u, sizeof(torvex_transform_track));
}

// The terminating EndMember entry is checked too, because the break comes only after its Extra and
// Ignored fields are tested.
TEST(DataModel, TablesLeaveReservedFieldsZero) {
  for (structure_size const &Entry : StructureSizes) {
    for (torvex_data_type_definition const *Member = Entry.Type;; ++Member) {
      EXPECT_EQ(0u, Member->Extra[0] | Member->Extra[1] | Member->Extra[2]) << Entry.Name;
      torvex_uint64 const Ignored = Member->Ignored;  // packed fields are read by value
      char const *const Name = Member->Name;
      EXPECT_EQ(0u, Ignored) << Entry.Name;
      // Names and reference types are checked only for real members, since the terminator carries
      // no name.
      if (Member->Type == EndMember) break;
      EXPECT_NE(nullptr, Name) << Entry.Name;
      // Only these four kinds must carry a ReferenceType, and every other kind must leave it null.
      // For example, Bone's VariantReferenceMember has a null one.
      bool const Refers = Member->Type == InlineMember || Member->Type == ReferenceMember ||
                          Member->Type == ReferenceToArrayMember ||
                          Member->Type == ArrayOfReferencesMember;
      EXPECT_EQ(Refers, Member->ReferenceType != nullptr) << Entry.Name << " " << Member->Name;
    }
  }
}

// The root table must match the plain file_info table entry for entry, with only the member names
// differing.
TEST(DataModel, RootIsWrittenUnderTheVauntryNames) {
  char const *const Names[] = {
      "The Vauntry EngineArtToolInfo",   "The Vauntry EngineExportInfo",
      "The Vauntry EngineFromFileName",  "The Vauntry EngineTextures",
      "The Vauntry EngineMaterials",     "The Vauntry EngineSkeletons",
      "The Vauntry EngineVertexDatas",   "The Vauntry EngineTriTopologies",
      "The Vauntry EngineMeshes",        "The Vauntry EngineModels",
      "The Vauntry EngineTrackGroups",   "The Vauntry EngineAnimations",
      "The Vauntry EngineExtendedData"};
  for (size_t Index = 0; Index < TORVEX_ARRAY_COUNT(Names); ++Index) {
    torvex_data_type_definition const &Root = torvex_vauntry_file_info_type[Index];
    torvex_data_type_definition const &Plain = torvex_file_info_type[Index];
    EXPECT_STREQ(Names[Index], Value(Root.Name));
    EXPECT_EQ(Plain.Type, Root.Type) << Names[Index];
    EXPECT_EQ(Value(Plain.ReferenceType), Value(Root.ReferenceType)) << Names[Index];
    EXPECT_EQ(Plain.ArrayWidth, Root.ArrayWidth) << Names[Index];
  }
  // The thirteen names fill the table, so the entry right after them must end it.
  EXPECT_EQ(EndMember, torvex_vauntry_file_info_type[TORVEX_ARRAY_COUNT(Names)].Type);
  EXPECT_STREQ("ExporterInfo", Value(torvex_file_info_type[1].Name));
  // The comparison must report the two tables as unequal, while the next line requires their sizes
  // to be equal.
  EXPECT_FALSE(CompareDataTypes(torvex_file_info_type, torvex_vauntry_file_info_type));
  EXPECT_EQ(GetTotalObjectSize(torvex_file_info_type), GetTotalObjectSize(torvex_vauntry_file_info_type));
}

// Each expected list covers its whole table, so any extra, missing or reordered member fails.
TEST(DataModel, MemberTextsAndKindsFollowTheList) {
  // A few tables written out whole, as they go into files.
  struct member_case {
    member_type Type;
    char const *Name;
    torvex_data_type_definition const *ReferenceType;
    torvex_int32 ArrayWidth;
  };
  std::vector<member_case> const Bone = {
      {StringMember, "Name", nullptr, 0},
      {Int32Member, "ParentIndex", nullptr, 0},
      {TransformMember, "Transform", nullptr, 0},
      {Real32Member, "InverseWorldTransform", nullptr, 16},
      {Real32Member, "LODError", nullptr, 0},
      {VariantReferenceMember, "ExtendedData", nullptr, 0}};
  std::vector<member_case> const Track = {
      {StringMember, "Name", nullptr, 0},
      {Int32Member, "Flags", nullptr, 0},
      {InlineMember, "OrientationCurve", torvex_curve2_type, 0},
      {InlineMember, "PositionCurve", torvex_curve2_type, 0},
      {InlineMember, "ScaleShearCurve", torvex_curve2_type, 0}};
  std::vector<member_case> const VertexData = {
      {ReferenceToVariantArrayMember, "Vertices", nullptr, 0},
      {ReferenceToArrayMember, "VertexComponentNames", torvex_strings_type, 0},
      {ReferenceToArrayMember, "VertexAnnotationSets", torvex_vertex_annotation_set_type, 0}};
  // Members refers to the vectors above, which outlive this array for the whole test.
  struct table_case {
    torvex_data_type_definition const *Type;
    std::vector<member_case> const &Members;
  } const Tables[] = {{torvex_bone_type, Bone}, {torvex_transform_track_type, Track},
                      {torvex_vertex_data_type, VertexData}};
  for (table_case const &Table : Tables) {
    // Index is declared outside the loop so that, once it ends, it points at the entry just past
    // the last expected member, which must be EndMember.
    size_t Index = 0;
    for (; Index < Table.Members.size(); ++Index) {
      member_case const &Expected = Table.Members[Index];
      torvex_data_type_definition const &Actual = Table.Type[Index];
      EXPECT_EQ(Expected.Type, Actual.Type) << Expected.Name;
      EXPECT_STREQ(Expected.Name, Value(Actual.Name));
      EXPECT_EQ(Expected.ReferenceType, Value(Actual.ReferenceType)) << Expected.Name;
      EXPECT_EQ(Expected.ArrayWidth, Actual.ArrayWidth) << Expected.Name;
    }
    EXPECT_EQ(EndMember, Table.Type[Index].Type);
  }
}

// Reads the fields back through raw byte offsets to confirm the struct layout matches the table.
// The memset zeroes the padding and all other fields.
TEST(DataModel, StructFieldsLieWhereTheTablePutsThem) {
  torvex_track_group Group;
  std::memset(&Group, 0, sizeof(Group));
  Group.TransformTrackCount = 7;
  Group.AccumulationFlags = 3;
  Group.LoopTranslation[2] = 2.5f;
  unsigned char const *Bytes = (unsigned char const *)&Group;
  torvex_int32 Count, Flags;
  float Translation;
  // After the 8-byte Name come count-and-pointer pairs of 4 + 8 = 12 bytes, so the second pair's
  // count starts at 8 + 12 = 20.
  std::memcpy(&Count, Bytes + 8 + 12, 4);  // Name, VectorTracks, then TransformTracks
  // Four 12-byte pairs and a 68-byte block put Flags at 8 + 48 + 68 = 124.
  std::memcpy(&Flags, Bytes + 8 + 4 * 12 + 68, 4);
  // LoopTranslation starts 4 bytes after Flags, at 128, so element 2 is at 128 + 8 = 136.
  std::memcpy(&Translation, Bytes + 8 + 4 * 12 + 68 + 4 + 8, 4);
  EXPECT_EQ(7, Count);
  EXPECT_EQ(3, Flags);
  EXPECT_EQ(2.5f, Translation);
}

// The 0xCD fill makes any field that MakeEmptyDataTypeObject leaves unwritten show up as nonzero.
TEST(DataModel, EmptyModelHasIdentityPlacement) {
  torvex_model Model;
  std::memset(&Model, 0xCD, sizeof(Model));
  // The returned byte count must equal the model's 64-bit size from StructureSizes.
  EXPECT_EQ(112, MakeEmptyDataTypeObject(torvex_model_type, &Model));
  torvex_transform Identity;
  MakeIdentityTransform(&Identity);
  // The placement is compared byte for byte with a freshly made identity transform, so its padding
  // must match as well.
  EXPECT_EQ(0, std::memcmp(&Identity, &Model.InitialPlacement, sizeof(Identity)));
  EXPECT_EQ(nullptr, Value(Model.Name));
  EXPECT_EQ(nullptr, Value(Model.Skeleton));
  EXPECT_EQ(0, Model.MeshBindingCount);
  EXPECT_EQ(nullptr, Value(Model.MeshBindings));
  EXPECT_EQ(nullptr, Value(Model.ExtendedData.Type));
  EXPECT_EQ(nullptr, Value(Model.ExtendedData.Object));
}

// The registry must list exactly these types in this order, with ascending setting ids. 0x1000F
// and 0x10010 are not used.
TEST(TypeRegistry, ListsTheFileVisibleTypesInOrder) {
  struct registry_case {
    torvex_int32 SettingId;
    char const *Name;
    torvex_data_type_definition const *Type;
  };
  registry_case const Expected[] = {
      {0x10001, "animation", torvex_animation_type},
      {0x10002, "art_tool_info", torvex_art_tool_info_type},
      {0x10003, "curve2", torvex_curve2_type},
      {0x10004, "exporter_info", torvex_exporter_info_type},
      {0x10005, "material_map", torvex_material_map_type},
      {0x10006, "material", torvex_material_type},
      {0x10007, "bone_binding", torvex_bone_binding_type},
      {0x10008, "material_binding", torvex_material_binding_type},
      {0x10009, "morph_target", torvex_morph_target_type},
      {0x1000A, "mesh", torvex_mesh_type},
      {0x1000B, "model_mesh_binding", torvex_model_mesh_binding_type},
      {0x1000C, "model", torvex_model_type},
      {0x1000D, "periodic_loop", torvex_periodic_loop_type},
      {0x1000E, "pixel_layout", torvex_pixel_layout_type},
      {0x10011, "bone", torvex_bone_type},
      {0x10012, "skeleton", torvex_skeleton_type},
      {0x10013, "strings", torvex_strings_type},
      {0x10014, "texture_mip_level", torvex_texture_mip_level_type},
      {0x10015, "texture_image", torvex_texture_image_type},
      {0x10016, "texture", torvex_texture_type},
      {0x10017, "vector_track", torvex_vector_track_type},
      {0x10018, "transform_track", torvex_transform_track_type},
      {0x10019, "text_track_entry", torvex_text_track_entry_type},
      {0x1001A, "text_track", torvex_text_track_type},
      {0x1001B, "track_group", torvex_track_group_type},
      {0x1001C, "tri_material_group", torvex_tri_material_group_type},
      {0x1001D, "tri_annotation_set", torvex_tri_annotation_set_type},
      {0x1001E, "tri_topology", torvex_tri_topology_type},
      {0x1001F, "vertex_annotation_set", torvex_vertex_annotation_set_type},
      {0x10020, "vertex_data", torvex_vertex_data_type},
  };
  // ASSERT stops the test when the counts differ, so the loop below never indexes past the end of
  // Expected.
  ASSERT_EQ((size_t)TypeRegistryCount, TORVEX_ARRAY_COUNT(Expected));
  for (int Index = 0; Index < TypeRegistryCount; ++Index) {
    EXPECT_EQ(Expected[Index].SettingId, TypeRegistry[Index].SettingId) << Index;
    EXPECT_STREQ(Expected[Index].Name, TypeRegistry[Index].Name);
    EXPECT_EQ(Expected[Index].Type, Value(TypeRegistry[Index].Type)) << Expected[Index].Name;
  }
}

}  // namespace
