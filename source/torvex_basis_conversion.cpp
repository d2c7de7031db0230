#include "torvex_basis_conversion.h"

#include "torvex_data_model.h"
#include "torvex_transform.h"

namespace {

// The basis change of one decomposed transform, flags recomputed after.
void ConvertDecomposedTransform(torvex_real32 const *Offset, torvex_real32 const *L, torvex_real32 const *LInverse,
                                torvex_transform *Transform) {
  ConvertTransformComponentsBasis(Offset, L, LInverse, Transform->Position, Transform->Orientation,
                                  Transform->ScaleShear[0]);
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

// Meshes change basis with their vertices, morph targets, morph curves,
// winding and bone-binding boxes; that step arrives with the mesh builder.
void TransformFileMeshes(torvex_file_info *, torvex_real32 const *, torvex_real32 const *, torvex_real32 const *,
                         torvex_real32) {}

void TransformFileModels(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                         torvex_real32 const *LInverse) {
  for (torvex_int32 Index = 0; Index < Root->ModelCount; ++Index) {
    torvex_model *Model = Root->Models[Index];
    if (Model) ConvertDecomposedTransform(Offset, L, LInverse, &Model->InitialPlacement);
  }
}

// The track groups of every animation change basis with their tracks; that
// step arrives with the track-group builder.
void TransformFileTrackGroups(torvex_file_info *, torvex_real32 const *, torvex_real32 const *,
                              torvex_real32 const *, torvex_real32) {}

}  // namespace

void TransformFile(torvex_file_info *Root, torvex_real32 const *Offset, torvex_real32 const *L,
                   torvex_real32 const *LInverse, torvex_real32 Tolerance) {
  TransformFileSkeletons(Root, Offset, L, LInverse);
  TransformFileMeshes(Root, Offset, L, LInverse, Tolerance);
  TransformFileModels(Root, Offset, L, LInverse);
  TransformFileTrackGroups(Root, Offset, L, LInverse, Tolerance);
}
