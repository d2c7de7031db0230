#ifndef TORVEX_SAMPLE_DATA_TREE_H
#define TORVEX_SAMPLE_DATA_TREE_H
// A small data tree that exercises what the data-tree writer and the file
// builder must carry: shared objects, equal texts, a variant, an array with
// a null pointer, and vertex arrays whose members mix 32-bit and 8-bit
// widths (so they get mixed-marshalling entries).
#include "torvex_data_model.h"
#include "torvex_data_type.h"
#include "torvex_string_table.h"
#include "torvex_types.h"

// A vertex layout built at run time: 16 bytes, marshalling 4 | 1.
struct vertex_layout {
  vertex_layout();
  torvex_data_type_definition Members[3];
};

#pragma pack(push, 1)
struct test_vertex {
  torvex_real32 Position[3];
  torvex_uint8 BoneIndices[4];
};
#pragma pack(pop)

// The sample tree: two meshes sharing one vertex data, equal texts, an
// extended-data variant, a material array with count 5 and a null pointer,
// and two vertex datas whose run-time vertex types are built separately but
// equal. Root is the tree's root (a torvex_file_info).
struct sample_tree {
  sample_tree();
  ~sample_tree();
  sample_tree(sample_tree const &) = delete;
  sample_tree &operator=(sample_tree const &) = delete;

  string_table *Strings;
  torvex_file_info Root = {};
  torvex_art_tool_info Tool = {};
  torvex_vertex_data Data1 = {}, Data2 = {};
  vertex_layout Layout1, Layout2;
  test_vertex Vertices1[3], Vertices2[2];
  torvex_mesh Mesh0 = {}, Mesh1 = {};
  torvex_vertex_data *VertexDatas[2];
  torvex_mesh *Meshes[2];
  torvex_data_type_definition VariantType[3];
  torvex_uint8 VariantObject[12];
};

#endif
