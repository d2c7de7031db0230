#ifndef TORVEX_TANGENT_FRAMES_H
#define TORVEX_TANGENT_FRAMES_H
// Tangent frames of a mesh builder's vertices from its triangles' first
// texture coordinates. Run after the last AddTriangle and before the sizing
// calls. Where the triangles around a vertex disagree about the frame's
// handedness, or their tangents (binormals) are no closer than the cosine
// TangentMergingCosine, the vertex is split: a byte copy joins its ring
// (GetVertexCopiedFrom names the original) and the disagreeing corners move
// to it. Frames of vertices of one ring with equal normals and agreeing
// tangents are then smoothed together.
//
// Vertices are read through "Position", "Normal" and "TextureCoordinates0"
// (members the layout lacks read as zero). Messages go out with
// ExporterLogOrigin.
#include "torvex_types.h"

struct mesh_builder;

// Tangent T, binormal B, and normal N.
struct tangent_frame {
  torvex_real32 T[3];
  torvex_real32 B[3];
  torvex_real32 N[3];
};

// Writes a frame into every builder vertex: T into "Tangent", B into
// "Binormal", N into "TangentBinormalCross" (those the layout has, in their
// kinds). When the frames cannot be built it logs "Failed to create the
// tangent space" and writes (1, 0, 0), (0, 1, 0), (0, 0, 1) everywhere; so
// does a second call on one builder.
void GenerateTangentSpace(mesh_builder *Builder);

// Builds the vertex frames in the builder (splitting vertices where needed)
// and returns true. False when frames exist already (the parameter check),
// when there are no triangles or their frames cannot be had ("Unable to
// allocate the appropriate number of tangent frames"), or when the vertex
// frames cannot be had. Split vertices made before a failure stay.
bool BuildTangentFrames(mesh_builder *Builder);

#endif
