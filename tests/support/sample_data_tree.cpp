/*
 * Builds the sample tree in its constructor: vertex arrays, two vertex datas, two meshes that
 * share Data1, and an extended-data variant built through the string table. They are all linked
 * into Root by pointers into the object's own members, so a copy would point into the original;
 * the destructor frees only the string table.
 */
#include "sample_data_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "torvex_variant_builder.h"

vertex_layout::vertex_layout() {
  // Three 32-bit reals and four bytes, matching test_vertex's packed 12 + 4 bytes; the EndMember
  // entry ends the list.
  Members[0] = {Real32Member, "Position", nullptr, 3, {0, 0, 0}, 0};
  Members[1] = {UInt8Member, "Skin", nullptr, 4, {0, 0, 0}, 0};
  Members[2] = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
}

sample_tree::sample_tree() {
  Strings = NewStringTable();
  Tool.FromArtToolName = "Tool";
  Tool.UnitsPerMeter = 100;
  Tool.UpVector[1] = 1;
  // Vertex i is at (1.5 i, 2, -3) with bytes (i, 1, 2, 3), so vertex 2 is at (3, 2, -3).
  for (int i = 0; i < 3; ++i) Vertices1[i] = {{1.5f * i, 2, -3}, {(torvex_uint8)i, 1, 2, 3}};
  for (int i = 0; i < 2; ++i) Vertices2[i] = {{-1.0f * i, 0.25f, 8}, {9, 8, 7, (torvex_uint8)i}};
  Data1.Vertices = {Layout1.Members, 3, Vertices1};
  Data2.Vertices = {Layout2.Members, 2, Vertices2};
  Mesh0.Name = "Cube";
  Mesh0.PrimaryVertexData = &Data1;
  Mesh0.MaterialBindingCount = 5;  // with a null pointer: written as an empty array
  Mesh1.Name = "Cube";
  Mesh1.PrimaryVertexData = &Data1;
  VertexDatas[0] = &Data1;
  VertexDatas[1] = &Data2;
  Meshes[0] = &Mesh0;
  Meshes[1] = &Mesh1;
  Root.ArtToolInfo = &Tool;
  Root.FromFileName = "scene.fbx";
  Root.VertexDataCount = 2;
  Root.VertexDatas = VertexDatas;
  Root.MeshCount = 2;
  Root.Meshes = Meshes;
  variant_builder *Variant = BeginVariant(Strings);
  AddStringMember(Variant, "Source", "scene.fbx");
  torvex_data_type_definition Version = {Int32Member, "Version", nullptr, 0, {0, 0, 0}, 0};
  torvex_int32 VersionValue = 3;
  AddVariantMember(Variant, &Version, &VersionValue);
  std::memset(VariantType, 0xAB, sizeof(VariantType));  // the terminator's other fields hold junk
  torvex_data_type_definition const *Type = nullptr;
  void *Object = nullptr;
  // A failed build is recorded as a test failure, and construction goes on.
  EXPECT_TRUE(EndVariant(Variant, VariantType, &Type, VariantObject, &Object));
  Root.ExtendedData = {Type, Object};
}

sample_tree::~sample_tree() { FreeStringTable(Strings); }
