#ifndef TORVEX_TOOL_NODE_GRAPH_H
#define TORVEX_TOOL_NODE_GRAPH_H
// The tool node graph: the tool-neutral description of one scene. Every
// scene object the exporter deals with is in one list per kind, and the
// ones that end up in one model are grouped into tool nodes: a tool node
// with bones becomes one skeleton and one model. Every bone, mesh, material
// entry and vector track starts in a node of its own; the tool interface
// then merges nodes so a whole bone hierarchy, the meshes it carries or
// deforms and its animated properties share one.
//
// Orders that later stages turn into names, indexes and file order:
// - A record with a node is at the head of both its node's list and the
//   graph's list of its kind; textures, blend shapes and takes are at the
//   head of the graph's list only. Every list runs newest to oldest.
// - Nodes form a ring around the graph's sentinel; a new node goes just
//   before the sentinel. Every walk starts at the sentinel's Prev and follows
//   Prev (ForEachToolNode), so the newest node comes first.
// - Each count is the length of its list; a record is in the list of the
//   node its Node field names and in no other node's.
//
// Records are allocated with AllocateMemory (NewToolRecord) and owned by the
// graph; the FBX objects they point at belong to the scene. Nothing here
// logs. Built, read and destroyed on the export thread only.
#include <new>
#include <vector>

#include "fbxsdk.h"
#include "torvex_memory.h"
#include "torvex_types.h"

struct settings_node;
struct tool_context;
struct torvex_bone;
struct torvex_material;
struct torvex_mesh;
struct torvex_skeleton;
struct torvex_texture;

struct tool_node;
struct tool_bone;
struct tool_mesh;
struct tool_material;
struct torvex_curve2;
struct tool_vector_track;

// One animation curve of an animated enumeration property of a bone.
struct tool_animated_enumeration {
  FbxString Name;          // the curve node's name
  FbxAnimCurve *Curve;
  FbxProperty Property;
};

struct tool_node {
  settings_node *ModelSettings;       // the node's item under "Models"
  settings_node *TrackGroupSettings;  // the node's item under the animation
  torvex_skeleton *Skeleton;          // set when the skeleton is built
  tool_node *Next;                    // ring links; only these two are used in the sentinel
  tool_node *Prev;
  torvex_uint32 MeshCount;
  tool_mesh *Meshes;                  // through NextInNode
  torvex_uint32 BoneCount;
  tool_bone *Bones;
  torvex_uint32 MaterialCount;
  tool_material *Materials;
  torvex_uint32 VectorTrackCount;
  tool_vector_track *VectorTracks;
};

struct tool_bone {
  settings_node *ModelSettings;       // the bone's item under its model
  settings_node *TrackGroupSettings;  // the bone's item under its track group
  torvex_int32 Index;                 // -1 until the skeletons are built
  torvex_bone *SkeletonBone;          // the bone's record in its node's skeleton
  tool_node *Node;
  tool_bone *NextInNode;
  tool_bone *NextInGraph;
  FbxNode *SceneNode;                 // null once its node was removed from the node map
  std::vector<tool_animated_enumeration> AnimatedEnumerations;
};

struct tool_mesh {
  settings_node *Settings;
  torvex_mesh *BuiltMesh;
  tool_node *Node;
  tool_mesh *NextInNode;
  tool_mesh *NextInGraph;
  FbxNode *SceneNode;                 // the node that carries the geometry
  // Vertex morph curves, made by the mesh phase: MorphCurveSetCount sets of
  // MorphCurveVertexCount curves each (set after set), names and curves in
  // the parse's arena. 0 and null when made.
  torvex_int32 MorphCurveVertexCount;
  torvex_int32 MorphCurveSetCount;
  char const **MorphCurveSetNames;
  torvex_curve2 *MorphCurves;
};

// One FBX surface material, or one FBX texture object reached through a
// material; exactly one of the two is set.
struct tool_material {
  settings_node *Settings;
  torvex_material *BuiltMaterial;
  tool_node *Node;
  tool_material *NextInNode;
  tool_material *NextInGraph;
  FbxObject *Material;                // an FbxSurfaceMaterial, or null
  FbxObject *Texture;                 // an FBX texture object, or null
};

// One distinct texture file; in the graph's list only.
struct tool_texture {
  settings_node *Settings;
  char *FileName;                     // owned, from AllocateMemory; empty when the texture has none
  torvex_texture *BuiltTexture;
  torvex_uint8 NormalMap;             // 1: used as a bump or normal map
  tool_texture *NextInGraph;
  FbxObject *Texture;                 // an FBX file texture
};

// One animated numeric or vector user property of a bone's scene node.
struct tool_vector_track {
  tool_bone *Bone;
  tool_node *Node;
  tool_vector_track *NextInNode;
  tool_vector_track *NextInGraph;
  torvex_uint32 ComponentCount;       // curves, and values per sample
  std::vector<FbxAnimCurve *> Curves; // one per component, in component order
  FbxString Name;                     // the property's name
  torvex_uint32 DataType;             // the property's FBX data type
};

// One blend-shape deformer of a mesh; in the graph's list only.
struct tool_blend_shape {
  settings_node *Settings;            // the morph-track item
  tool_blend_shape *NextInGraph;
  FbxNode *MeshNode;
  FbxObject *BlendShape;              // the FBX blend-shape deformer
};

// One take to export; in the graph's list only.
struct take_range {
  settings_node *Settings;            // the animation item
  take_range *NextInGraph;
  torvex_int64 StartTime;             // FBX ticks
  torvex_int64 StopTime;
  torvex_int32 FrameCount;
};

struct tool_node_graph {
  torvex_uint32 MeshCount;
  tool_mesh *Meshes;                  // through NextInGraph
  torvex_uint32 BoneCount;
  tool_bone *Bones;
  torvex_uint32 VectorTrackCount;
  tool_vector_track *VectorTracks;
  torvex_uint32 MaterialCount;
  tool_material *Materials;
  torvex_uint32 TextureCount;
  tool_texture *Textures;
  torvex_uint32 NodeCount;
  tool_node NodeRing;                 // sentinel; Next and Prev point at itself while empty
  torvex_uint32 BlendShapeCount;
  tool_blend_shape *BlendShapes;
  torvex_uint32 TakeCount;
  take_range *Takes;
};

// A value-initialised record from AllocateMemory (null when it fails), and
// its release. Every graph record is made and freed with these.
template <class T>
T *NewToolRecord() {
  void *Block = TorvexAllocate(alignof(T), sizeof(T));
  return Block ? new (Block) T() : nullptr;
}
template <class T>
void DeleteToolRecord(T *Record) {
  if (!Record) return;
  Record->~T();
  TorvexDeallocate(Record);
}

// An empty graph: counts 0, lists empty, the sentinel linked to itself. Null
// when it cannot be allocated.
tool_node_graph *CreateToolNodeGraph();

// Calls Visit for every node of the ring, newest first. Visit may not merge
// or remove nodes.
template <class Visitor>
void ForEachToolNode(tool_node_graph *Graph, Visitor &&Visit) {
  for (tool_node *Node = Graph->NodeRing.Prev; Node != &Graph->NodeRing; Node = Node->Prev) Visit(Node);
}

// A new, empty node linked into the ring before the sentinel (so it is the
// newest); its own links point at itself until then. Null when it cannot be
// allocated.
tool_node *AddToolNode(tool_node_graph *Graph);
// A new material entry with settings and built material null, in a new node
// of its own, at the head of the graph's and the node's material lists. The
// caller sets Material or Texture. Null, with nothing added, when no node can
// be made.
tool_material *AddToolMaterial(tool_node_graph *Graph);
// A new vector track (no bone, no curves, empty name) in a new node of its
// own, at the head of the graph's and the node's lists. The caller fills it
// in and merges its node into its bone's. Null, with nothing added, when no
// node can be made.
tool_vector_track *AddToolVectorTrack(tool_node_graph *Graph);
// A new mesh record for SceneNode in a new node of its own, at the head of
// both mesh lists; null, with nothing added, when it cannot be allocated.
tool_mesh *AddToolMesh(tool_node_graph *Graph, FbxNode *SceneNode);
// A new bone for SceneNode (index -1) in a new node of its own, at the head
// of both bone lists; null, with nothing added, when it cannot be allocated.
tool_bone *AddToolBone(tool_node_graph *Graph, FbxNode *SceneNode);
// A new texture record with a copy of FileName (null: empty) at the head of
// the graph's texture list; null, with nothing added, when it cannot be
// allocated.
tool_texture *AddToolTexture(tool_node_graph *Graph, char const *FileName, FbxObject *Texture);
// A new blend-shape record at the head of the graph's list; null when it
// cannot be allocated.
tool_blend_shape *AddToolBlendShape(tool_node_graph *Graph, FbxNode *MeshNode, FbxObject *BlendShape);
// A new take at the head of the graph's list; null when it cannot be allocated.
take_range *AddTakeRange(tool_node_graph *Graph, torvex_int64 StartTime, torvex_int64 StopTime,
                         torvex_int32 FrameCount);

// Joins two nodes. The weight of a node is its mesh, bone and material
// counts (vector tracks weigh nothing); the lighter node is absorbed into the
// heavier, and on a tie B into A. The absorbed node's meshes, bones, vector
// tracks (and material entries, which the system never merges) are pushed
// one by one from the head of its lists onto the head of the survivor's, so
// they come first in reverse order; each moved record's Node becomes the
// survivor. The absorbed node leaves the ring and is freed. The graph's own
// lists do not change. A and B the same, or either null: nothing.
void MergeToolNodes(tool_node_graph *Graph, tool_node *A, tool_node *B);

// Takes Node, its bone and its vector tracks out of the graph and frees
// them. Node must hold no meshes, no material entries and at most one bone
// (otherwise the parameter-check message, ExporterLogOrigin, and nothing
// happens). The caller first clears the bone's entry in the node map. Null:
// nothing.
void RemoveToolNode(tool_node_graph *Graph, tool_node *Node);

// Releases a bone's animated-enumeration entries and the bone. The bone
// must be out of every list already (or never have been in one).
void FreeToolBone(tool_bone *Bone);

// Frees the graph and every record in it (texture file names included);
// settings nodes and built file records are not followed. Null: nothing.
void DestroyToolNodeGraph(tool_node_graph *Graph);

// The bone at the top of Node's bones: the one with the least depth, where
// the scene root bone (Context's) has depth 0 and any other bone counts its
// consecutive ancestors that Context's node map holds a bone for, up to and
// including the scene root bone. Among equal depths the bone later in the
// node's list wins. Null when Node is null or has no bones.
tool_bone *FindModelRootBone(tool_context const *Context, tool_node const *Node);

#endif
