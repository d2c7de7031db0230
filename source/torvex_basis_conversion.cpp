/*
 * Applies a change of coordinate basis to a whole file tree in place. TransformFile walks skeleton
 * bones, meshes, model placements and the track groups reached through animations, handing each
 * transform, vertex array, curve and box to shared transform helpers. TransformMesh converts
 * vertex data and their morph curves, reverses triangle winding when L mirrors space, and moves
 * bone-binding boxes. Morph-curve sets choose their matrix by exact name, and
 * InvertTriTopologyWinding keeps the side-to-neighbour map consistent with the swapped indices.
 */
#include "torvex_basis_conversion.h"

#include <cstring>

#include "torvex_data_model.h"
#include "torvex_data_type.h"
#include "torvex_math.h"
#include "torvex_track_group_basis.h"
#include "torvex_track_sampling.h"
#include "torvex_transform.h"
#include "torvex_vertex_data.h"

namespace {

// The basis change of one decomposed transform, flags recomputed after.
void ConvertDecomposedTransform(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 const *LInverse,
                                torvex_transform *Transform) {
  ConvertTransformComponentsBasis(Offset, L, LInverse, Transform->Position, Transform->Orientation,
                                  Transform->ScaleShear[0]);
  // The conversion can turn an identity part into a non-identity one, for instance a zero position
  // gaining Offset, so the flags are rebuilt from the new values.
  RecomputeTransformFlags(Transform);
}

void TransformFileSkeletons(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                            torvex_real32 const *LInverse) {
  for (torvex_int32 Index = 0; Index < Root->SkeletonCount; ++Index) {
    torvex_skeleton *Skeleton = Root->Skeletons[Index];
    if (!Skeleton) continue;
    for (torvex_int32 BoneIndex = 0; BoneIndex < Skeleton->BoneCount; ++BoneIndex) {
      torvex_bone &Bone = Skeleton->Bones[BoneIndex];
      ConvertDecomposedTransform(Offset, L, LInverse, &Bone.Transform);
      ConvertTransformBasis(Offset, L, LInverse, Bone.InverseWorldTransform);
    }
  }
}

void TransformFileMeshes(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  for (torvex_int32 Index = 0; Index < Root->MeshCount; ++Index)
    if (Root->Meshes[Index]) TransformMesh(Root->Meshes[Index], Offset, L, LInverse, Tolerance);
}

void TransformVertexData(torvex_vertex_data *Data, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse, bool IsDeltas) {
  // The two trailing flags are set opposite ways: 0 and 1 for deltas, 1 and 0 for full vertices,
  // giving the mesh rules in which deltas take no offset and full data is renormalised.
  TransformVertices(Data->Vertices.Count, Data->Vertices.Type, Data->Vertices.Items, Offset, L, LInverse,
                    IsDeltas ? 0 : 1, IsDeltas ? 1 : 0);
}

// Swaps the first and third of every whole triangle's three values.
template <class T> void SwapFirstAndThird(torvex_int32 Count, T *Values) {
  // Values beyond the last multiple of three are left untouched; e.g. Count 7 swaps two triangles
  // and keeps the seventh value.
  if (Count < 3) return;
  for (torvex_int32 Triangle = 0; Triangle < Count / 3; ++Triangle) {
    T const First = Values[3 * Triangle];
    Values[3 * Triangle] = Values[3 * Triangle + 2];
    Values[3 * Triangle + 2] = First;
  }
}

// Side 0 of a reversed triangle is its old side 1 and the other way round.
torvex_int32 RemapSide(torvex_int32 Entry) {
  // Only the low two bits, the side number, change and the bits above are kept; e.g. 20 (side 0)
  // becomes 21, 21 becomes 20, and 22 stays.
  torvex_int32 const Side = Entry & 3;
  return Side == 0 ? Entry + 1 : (Side == 1 ? Entry - 1 : Entry);
}

void TransformFileModels(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse) {
  for (torvex_int32 Index = 0; Index < Root->ModelCount; ++Index) {
    torvex_model *Model = Root->Models[Index];
    if (Model) ConvertDecomposedTransform(Offset, L, LInverse, &Model->InitialPlacement);
  }
}

// Track groups are reached through their animations only.
void TransformFileTrackGroups(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                              torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  for (torvex_int32 Index = 0; Index < Root->AnimationCount; ++Index) {
    torvex_animation *Animation = Root->Animations[Index];
    if (!Animation) continue;
    for (torvex_int32 GroupIndex = 0; GroupIndex < Animation->TrackGroupCount; ++GroupIndex)
      if (Animation->TrackGroups[GroupIndex])
        TransformTrackGroup(Animation->TrackGroups[GroupIndex], Offset, L, LInverse, Tolerance);
  }
}

// The matrix a morph-curve set's controls change basis by (L itself, or
// the direction matrix its name asks for) and whether Offset applies.
struct morph_curve_basis {
  // A row-major 3x3, in the same layout as L.
  torvex_real32 Matrix[9];
  bool WithOffset;
};

// Rows i of Out are the rows (or, Transposed, the columns) of M, each
// normalised.
void NormalizedRows(torvex_real32 const *M, bool Transposed, torvex_real32 *Out) {
  // NormalizeOrZero3 turns a row no longer than 1e-5 into zero instead of dividing by a near-zero
  // length.
  for (torvex_int32 i = 0; i < 3; ++i) {
    for (torvex_int32 j = 0; j < 3; ++j) Out[i * 3 + j] = Transposed ? M[j * 3 + i] : M[i * 3 + j];
    NormalizeOrZero3(Out + i * 3);
  }
}

// False for a set of another name.
bool FindMorphCurveBasis(char const *Name, torvex_real32 const *L, torvex_real32 const *LInverse,
                         morph_curve_basis *Basis) {
  // A set with no name matches none of the names and is skipped.
  if (!Name) return false;
  // Cleared first so that only the position branch turns it on.
  Basis->WithOffset = false;
  if (std::strcmp(Name, "VertexMorphCurvePosition") == 0) {
    for (torvex_int32 i = 0; i < 9; ++i) Basis->Matrix[i] = L[i];
    Basis->WithOffset = true;
  } else if (std::strcmp(Name, "VertexMorphCurveNormal") == 0 ||
             std::strcmp(Name, "VertexMorphCurveTangentBinormalCross") == 0) {
    // The transposed rows of LInverse are the rows of L's inverse transpose, the matrix that keeps
    // normals perpendicular to surfaces.
    NormalizedRows(LInverse, true, Basis->Matrix);
  } else if (std::strcmp(Name, "VertexMorphCurveTangent") == 0 || std::strcmp(Name, "VertexMorphCurveBinormal") == 0) {
    NormalizedRows(L, false, Basis->Matrix);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void TransformFile(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                   torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  TransformFileSkeletons(Root, Offset, L, LInverse);
  TransformFileMeshes(Root, Offset, L, LInverse, Tolerance);
  TransformFileModels(Root, Offset, L, LInverse);
  TransformFileTrackGroups(Root, Offset, L, LInverse, Tolerance);
}

void TransformMesh(torvex_mesh *Mesh, torvex_real32 const *Offset, torvex_real32 const *L,
                   torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  // NoOffset lives on this call's stack and serves only the calls made below.
  torvex_real32 const NoOffset[3] = {0.0f, 0.0f, 0.0f};
  if (!Offset) Offset = NoOffset;
  if (Mesh->PrimaryVertexData) {
    TransformVertexData(Mesh->PrimaryVertexData, Offset, L, LInverse, false);
    // The morph curves belong to the primary vertex data and change basis with it.
    TransformVertexMorphCurves(Mesh->PrimaryVertexData, Offset, L, LInverse, Tolerance);
  }
  for (torvex_int32 Index = 0; Index < Mesh->MorphTargetCount; ++Index) {
    torvex_morph_target &Target = Mesh->MorphTargets[Index];
    if (Target.VertexData) TransformVertexData(Target.VertexData, Offset, L, LInverse, Target.DataIsDeltas != 0);
  }
  // A negative determinant means L mirrors space and would flip every triangle's facing; e.g. L =
  // diag(-1, 1, 1) has determinant -1. Only the primary topology is reversed.
  if (Mesh->PrimaryTopology && MatrixDeterminant3x3(L) < 0.0f) InvertTriTopologyWinding(Mesh->PrimaryTopology);
  for (torvex_int32 Index = 0; Index < Mesh->BoneBindingCount; ++Index)
    TransformBoundingBox(Offset, L, Mesh->BoneBindings[Index].OBBMin, Mesh->BoneBindings[Index].OBBMax);
}

void TransformVertexMorphCurves(torvex_vertex_data *VertexData, torvex_real32 const *Offset,
                                torvex_real32 const *L, torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  for (torvex_int32 SetIndex = 0; SetIndex < VertexData->VertexAnnotationSetCount; ++SetIndex) {
    torvex_vertex_annotation_set &Set = VertexData->VertexAnnotationSets[SetIndex];
    morph_curve_basis Basis;
    if (!FindMorphCurveBasis(Set.Name, L, LInverse, &Basis)) continue;
    torvex_variant_array const &Annotations = Set.VertexAnnotations;
    // Sets whose annotations are not of the dimension-agnostic curve type are skipped before their
    // Items are read as curves.
    if (!Annotations.Type || !CompareDataTypes(Annotations.Type, torvex_curve2_type)) continue;
    torvex_curve2 *Curves = (torvex_curve2 *)Annotations.Items;
    // Each curve gets its set's matrix, with the offset only where the set asks for it and null
    // otherwise.
    for (torvex_int32 Index = 0; Index < Annotations.Count; ++Index)
      if (!CurveIsIdentityOrEmpty(&Curves[Index]))
        TransformCurve3(Basis.WithOffset ? Offset : nullptr, Basis.Matrix, Tolerance, &Curves[Index]);
  }
}

void InvertTriTopologyWinding(torvex_tri_topology *Topology) {
  SwapFirstAndThird(Topology->IndexCount, Topology->Indices);
  SwapFirstAndThird(Topology->Index16Count, Topology->Indices16);
  if (Topology->SideToNeighborCount < 3) return;
  torvex_int32_element *Map = Topology->SideToNeighborMap;
  for (torvex_int32 Triangle = 0; Triangle < Topology->SideToNeighborCount / 3; ++Triangle) {
    torvex_int32_element *Entries = Map + 3 * Triangle;
    torvex_int32 const First = Entries[0].Int32;
    // Swapping entries 0 and 1 moves each neighbour into its side's new slot, and RemapSide then
    // fixes the side numbers stored in them. With neighbour entries {13, 20, 30}, the swap gives
    // {20, 13, 30} and the remap gives {21, 12, 30}.
    Entries[0].Int32 = Entries[1].Int32;
    Entries[1].Int32 = First;
    for (torvex_int32 k = 0; k < 3; ++k) Entries[k].Int32 = RemapSide(Entries[k].Int32);
  }
}
