#ifndef TORVEX_VERTEX_DATA_H
#define TORVEX_VERTEX_DATA_H
// Operations on vertices of a layout chosen at run time. A vertex layout is a
// member table (torvex_data_type.h) whose members are named by the component
// they hold, and a vertex array is tightly packed records of it. Component
// names: "Position", "BoneWeights", "BoneIndices", "Normal", "Tangent",
// "Binormal", "TangentBinormalCross", "QTangent", and the numbered channels
// "DiffuseColor%d" and "TextureCoordinates%d" (the first texture-coordinate
// channel is "TextureCoordinates0"). Member names match ignoring ASCII case
// everywhere here except in IsSpatialVertexMember.
//
// Every conversion here hands ConvertPackedNormal to the object conversion,
// so a layout may store a normal (tangent, binormal) as one u32 with three
// 10-bit fields while working layouts hold three floats.
#include "torvex_data_type.h"
#include "torvex_types.h"

struct torvex_mesh;

// Components within this of 0 pack as 0: a few rounding errors of a unit
// vector's float component, far below the 0.00098 of half a code step.
constexpr torvex_real32 PackedNormalZeroTolerance = 1e-6f;
// Packs a direction into x in bits 0-9, y in 10-19, z in 20-29 (bits 30-31
// zero). Each component is clamped to [-1, 1] and stored as the nearest
// code to (v * 0.5 + 0.5) * 1023 (halves up), so every unpacked code packs
// back to itself; a NaN component, and one within PackedNormalZeroTolerance
// of 0, packs as 0 (field 512, though 0 lies halfway between 511 and 512).
torvex_uint32 PackNormal101010(torvex_real32 const *Vector);
// Vector[i] = field / 1023 * 2 - 1, so neither 511 nor 512 gives exactly 0.
void UnpackNormal101010(torvex_uint32 Packed, torvex_real32 *Vector);

// The member callback of every vertex conversion. Packs a Real32Member of
// width 3 into a UInt32Member of width 1 (or 0), or unpacks the reverse,
// when the source member's name contains "normal" or "tangent" (ASCII case
// ignored; "Binormal" and "TangentBinormalCross" qualify). Returns whether it
// converted the member; otherwise the ordinary member conversion runs.
bool ConvertPackedNormal(torvex_data_type_definition const *SourceMember, void const *SourceData,
                         torvex_data_type_definition const *DestinationMember, void *DestinationData);

// The first member of Type named Name (ASCII case ignored) and its byte
// offset in a vertex (0 when there is none); null when there is none or Type
// is null.
torvex_data_type_definition const *FindVertexMember(torvex_data_type_definition const *Type,
                                                    char const *Name, torvex_int32 *Offset);

// True exactly for "Position", "Normal", "Tangent", "Binormal",
// "TangentBinormalCross", "BoneIndices" and "BoneWeights", compared byte for
// byte (case matters); null gives false. The mesh builder keeps these per
// position vertex and all other members per corner.
bool IsSpatialVertexMember(char const *Name);
// The array width of the "BoneWeights" member; without one, that of
// "BoneIndices"; without either, 0.
torvex_int32 GetVertexBoneCount(torvex_data_type_definition const *VertexType);

// One destination member and its source counterpart, found once so that a
// conversion repeated for many vertices skips the name search.
struct vertex_member_pair {
  torvex_data_type_definition const *Destination;
  torvex_data_type_definition const *Source;  // null: no counterpart
  torvex_int32 SourceOffset;
  torvex_int32 DestinationOffset;
  torvex_int32 DestinationSize;
  // Bytes copied as they stand when both members have one plain kind (no
  // conversion needed); -1 when the member conversion must run.
  torvex_int32 ByteCopySize;
};
// Fills Pairs (one per member of DestType, in order) and returns their
// count. Pairs must have room for every member of DestType.
torvex_int32 PairVertexMembers(torvex_data_type_definition const *SourceType,
                               torvex_data_type_definition const *DestType, vertex_member_pair *Pairs);
// The member conversion of CopyVertex (ClearUnmatched: members without a
// counterpart become empty; otherwise they stay) through pairs made by
// PairVertexMembers; the same bytes as the conversion by name.
void ConvertPairedVertex(vertex_member_pair const *Pairs, torvex_int32 PairCount, bool ClearUnmatched,
                         void const *Source, void *Destination);

// Writes VertexCount vertices of DestType at DestVertices from the vertices
// of SourceType at SourceVertices (the ranges must not overlap). Members
// match by name; destination members without a source counterpart become
// zero (their empty value).
// - Same members at the same offsets and sizes: one block copy.
// - Members of the same kinds under the same names, in any order or width:
//   byte runs per vertex (at most 32 destination members), extra elements of
//   a wider destination array zero.
// - Otherwise (a kind differs, a reference kind, more than 32 members, or a
//   QTangent to synthesise): the object conversion member by member, normals
//   packed or unpacked. When DestType has "QTangent" and SourceType has none
//   but has "Tangent", "Binormal" and "Normal" (or "TangentBinormalCross"),
//   the QTangent is made from that frame: a unit quaternion of the
//   orthonormalised frame whose w is negative exactly for a left-handed
//   frame, with |w| kept at least one quantisation step of the QTangent's
//   kind (1/127 for BinormalInt8Member, 1/32767 for BinormalInt16Member,
//   1e-5 otherwise) so the sign survives storage. A degenerate frame (a
//   vector not longer than 1e-5) gives the identity (0, 0, 0, 1).
void ConvertVertexLayouts(torvex_int32 VertexCount, torvex_data_type_definition const *SourceType,
                          void const *SourceVertices, torvex_data_type_definition const *DestType,
                          void *DestVertices);
// Source vertex number Index converted by name into the one vertex at
// DestVertex: members without a source counterpart become zero, normals are
// packed or unpacked; no QTangent is made.
void CopyVertex(torvex_data_type_definition const *SourceType, void const *SourceVertices, torvex_int32 Index,
                torvex_data_type_definition const *DestType, void *DestVertex);

// Transforms VertexCount vertices of VertexType in place. Positions become
// Linear3x3 p (+ Affine3 unless TreatAsDeltas); "Normal", "Tangent",
// "Binormal" and "TangentBinormalCross" become transpose(InverseLinear3x3) v.
// With TreatAsDeltas the directions are also scaled by the mean length of
// Linear3x3's rows; when a row's length differs from that mean by more than
// 0.1% it warns "It appears that the scale in TransformVertices is
// non-uniform" (VertexDataLogOrigin). With Renormalize each direction is
// normalised (a length not above 1e-5 gives zero); together with
// TreatAsDeltas it warns "Really unlikely that you want to renormalize morph
// deltas." and still normalises. Members outside these five are untouched.
// Matrices are 9 floats, row-major, applied to column vectors.
void TransformVertices(torvex_int32 VertexCount, torvex_data_type_definition const *VertexType, void *Vertices,
                       torvex_real32 const *Affine3, torvex_real32 const *Linear3x3,
                       torvex_real32 const *InverseLinear3x3, torvex_uint8 Renormalize,
                       torvex_uint8 TreatAsDeltas);

// Adjusts the stored values of the weight array Member at Values so that
// they sum exactly to the full scale of its kind: 127 (BinormalInt8Member),
// 255 (NormalUInt8Member), 32767 (BinormalInt16Member), 65535
// (NormalUInt16Member). A shortfall is added one step at a time from the
// first element on (so to the strongest weights), an excess taken from the
// last element backwards. Real32Member and Real16Member need nothing; any
// other kind logs "EnsureExactOneNorm called on unsupported type %d"
// (MeshLogOrigin) and changes nothing. Width 0 counts as one value.
void EnsureExactOneNorm(torvex_data_type_definition const *Member, void *Values);

// Write Colour (Coordinates) as three floats into the member "DiffuseColor"
// ("TextureCoordinates") followed by Channel in decimal, converted into the
// member's kind and width; other members stay as they are, and a layout
// without that member is left unchanged.
void SetVertexDiffuseColor(torvex_data_type_definition const *VertexType, void *Vertex, torvex_int32 Channel,
                           torvex_real32 const *Colour);
void SetVertexTextureCoordinates(torvex_data_type_definition const *VertexType, void *Vertex,
                                 torvex_int32 Channel, torvex_real32 const *Coordinates);

// Converts the vertices of Mesh's morph target MorphTargetIndex into DestType
// at DestVertices (room for the target's vertex count) with
// ConvertVertexLayouts. An index outside the targets logs the parameter
// check and "Mesh \"%s\" has no vertices." (MeshLogOrigin); a target without
// vertex data or vertices logs only the second. DestVertices is then not
// written.
void CopyMeshVertices(torvex_mesh const *Mesh, torvex_int32 MorphTargetIndex,
                      torvex_data_type_definition const *DestType, void *DestVertices);

#endif
