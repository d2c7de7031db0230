#include "fbx_torvex_mesh_data.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fbx_torvex_tool_interface.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_log.h"
#include "torvex_pointer_hash.h"
#include "torvex_side_by_side.h"
#include "torvex_tool_node_graph.h"

namespace {
FbxAMatrix GeometricTransform(FbxNode *Node) {
  if (!Node) return FbxAMatrix();
  return FbxAMatrix(Node->GetGeometricTranslation(FbxNode::eSourcePivot),
                    Node->GetGeometricRotation(FbxNode::eSourcePivot),
                    Node->GetGeometricScaling(FbxNode::eSourcePivot));
}

FbxAMatrix ToAffine(FbxMatrix const &Matrix) {
  FbxAMatrix Result;
  for (int Row = 0; Row < 4; ++Row) Result.SetRow(Row, Matrix.GetRow(Row));
  return Result;
}

FbxPose *ScenePose(tool_context *Context, FbxNode *Node) {
  if (!Context->FirstPoseLookedUp) {
    FbxScene *Scene = Node ? Node->GetScene() : nullptr;
    Context->FirstPose = Scene && Scene->GetPoseCount() > 0 ? Scene->GetPose(0) : nullptr;
    Context->FirstPoseLookedUp = 1;
  }
  return Context->FirstPose;
}

// The node's position at Time in Pose (a local pose matrix stacks on the
// parent's position), or its global transform when the pose lacks it.
FbxAMatrix GetNodeGlobalPosition(FbxNode *Node, FbxTime Time, FbxPose *Pose) {
  int Entry = Pose ? Pose->Find(Node) : -1;
  if (Entry < 0) return Node->EvaluateGlobalTransform(Time);
  FbxAMatrix PoseMatrix = ToAffine(Pose->GetMatrix(Entry));
  if (!Pose->IsBindPose() && Pose->IsLocalMatrix(Entry)) {
    FbxNode *Parent = Node->GetParent();
    FbxAMatrix ParentPosition = Parent ? GetNodeGlobalPosition(Parent, Time, Pose) : FbxAMatrix();
    return ParentPosition * PoseMatrix;
  }
  return PoseMatrix;
}

FbxAMatrix ComputeClusterDeformation(FbxNode *MeshNode, FbxAMatrix const &ReferencePosition, FbxCluster *Cluster,
                                     FbxTime Time, FbxPose *Pose) {
  FbxAMatrix RefInit, LinkInit;
  Cluster->GetTransformMatrix(RefInit);
  RefInit = RefInit * GeometricTransform(MeshNode);
  Cluster->GetTransformLinkMatrix(LinkInit);
  FbxAMatrix LinkCur = GetNodeGlobalPosition(Cluster->GetLink(), Time, Pose);
  FbxNode *Associate = Cluster->GetAssociateModel();
  if (Cluster->GetLinkMode() == FbxCluster::eAdditive && Associate) {
    FbxAMatrix AssocInit;
    Cluster->GetTransformAssociateModelMatrix(AssocInit);
    AssocInit = AssocInit * GeometricTransform(Associate);
    FbxAMatrix AssocCur = GetNodeGlobalPosition(Associate, Time, Pose);
    LinkInit = LinkInit * GeometricTransform(Cluster->GetLink());
    return RefInit.Inverse() * AssocInit * AssocCur.Inverse() * LinkCur * LinkInit.Inverse() * RefInit;
  }
  return (ReferencePosition.Inverse() * LinkCur) * (LinkInit.Inverse() * RefInit);
}

// Calls Visit(index, weight, cluster number, transform) for every usable
// (index, weight) of every linked cluster of every skin; indices outside
// the control points (negative ones too), zero weights and weights that are
// not finite numbers (BuildSkinWeights warns of those) are skipped.
// Where the skin's bones stand: at Time, as Pose holds them (no pose: as
// they are animated), seen from the mesh node at ReferencePosition.
struct skin_moment {
  FbxTime Time;
  FbxPose *Pose;
  FbxAMatrix ReferencePosition;
};

template <class Visitor>
void VisitClusterWeights(mesh_data *Data, skin_moment const &Moment, Visitor Visit) {
  int Count = Data->Mesh->GetControlPointsCount();
  int SkinCount = Data->Mesh->GetDeformerCount(FbxDeformer::eSkin);
  for (int SkinIndex = 0; SkinIndex < SkinCount; ++SkinIndex) {
    FbxSkin *Skin = (FbxSkin *)Data->Mesh->GetDeformer(SkinIndex, FbxDeformer::eSkin);
    for (int ClusterIndex = 0; ClusterIndex < Skin->GetClusterCount(); ++ClusterIndex) {
      FbxCluster *Cluster = Skin->GetCluster(ClusterIndex);
      if (!Cluster || !Cluster->GetLink()) continue;
      FbxAMatrix Transform =
          ComputeClusterDeformation(Data->Node, Moment.ReferencePosition, Cluster, Moment.Time, Moment.Pose);
      int *Indices = Cluster->GetControlPointIndices();
      double *Weights = Cluster->GetControlPointWeights();
      for (int Entry = 0; Entry < Cluster->GetControlPointIndicesCount(); ++Entry) {
        if (Indices[Entry] < 0 || Indices[Entry] >= Count || Weights[Entry] == 0.0 ||
            !std::isfinite((float)Weights[Entry]))
          continue;
        Visit(Indices[Entry], Weights[Entry], ClusterIndex, Transform);
      }
    }
  }
}

// Calls Set(Begin, End) for ranges covering [0, Count) side by side on the
// pool's threads (large counts only).
template <class set>
void SetInRanges(size_t Count, set &&Set) {
  RunRangesSideBySide((torvex_int64)Count, 16384, GetCurveFitWorkerCount(), [&](torvex_int64 Begin, torvex_int64 End) {
    Set((size_t)Begin, (size_t)End);
  });
}

// Every point's sum starts at Start with weight 0. The points are set in
// ranges side by side, each range only its own: the arrays are fresh, and
// their first touch by several threads costs much less than by one. The
// sums are added afterwards on one thread, in the order they always were.
void StartLinearSums(mesh_data *Data, size_t Count, FbxAMatrix const &Start) {
  Data->LinearDeformations.clear();
  Data->LinearWeights.clear();
  Data->LinearDeformations.resize(Count);  // unset: every entry is set below
  Data->LinearWeights.resize(Count);
  SetInRanges(Count, [&](size_t Begin, size_t End) {
    for (size_t Point = Begin; Point < End; ++Point) {
      Data->LinearDeformations[Point] = Start;
      Data->LinearWeights[Point] = 0.0;
    }
  });
}

void RunLinearPass(mesh_data *Data, skin_moment const &Moment) {
  bool Additive = Data->LinkMode == FbxCluster::eAdditive;
  VisitClusterWeights(Data, Moment, [&](int Index, double Weight, int, FbxAMatrix const &M) {
    FbxAMatrix Influence = M;
    for (int Row = 0; Row < 4; ++Row) Influence[Row] *= Weight;
    if (Additive) {
      for (int Diagonal = 0; Diagonal < 4; ++Diagonal) Influence[Diagonal][Diagonal] += 1.0 - Weight;
      Data->LinearDeformations[Index] = Influence * Data->LinearDeformations[Index];
      Data->LinearWeights[Index] = 1.0;
    } else {
      for (int Row = 0; Row < 4; ++Row) Data->LinearDeformations[Index][Row] += Influence[Row];
      Data->LinearWeights[Index] += Weight;
    }
  });
}

double RotationDot(FbxQuaternion const &A, FbxQuaternion const &B) {
  return A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
}

void RunDualQuaternionPass(mesh_data *Data, skin_moment const &Moment) {
  bool Additive = Data->LinkMode == FbxCluster::eAdditive;
  VisitClusterWeights(Data, Moment, [&](int Index, double Weight, int ClusterIndex, FbxAMatrix const &M) {
    FbxDualQuaternion Deformation(M.GetQ(), M.GetT());
    FbxDualQuaternion Influence = Deformation * Weight;
    FbxDualQuaternion &Sum = Data->DualQuaternionDeformations[Index];
    if (Additive) {
      Sum = Influence;
      Data->DualQuaternionWeights[Index] = 1.0;
      return;
    }
    if (ClusterIndex == 0)
      Sum = Influence;
    else if (RotationDot(Sum.GetFirstQuaternion(), Deformation.GetFirstQuaternion()) >= 0.0)
      Sum += Influence;
    else
      Sum -= Influence;
    Data->DualQuaternionWeights[Index] += Weight;
  });
}

// The base mesh is skinned at time 0 in the scene's first pose; a snapshot
// (FollowBones) at its own time with the bones as they are animated then.
void ComputeSkinDeformation(tool_context *Context, mesh_data *Data, bool FollowBones) {
  Data->Skin = (FbxSkin *)Data->Mesh->GetDeformer(0, FbxDeformer::eSkin);
  if (!Data->Skin) return;
  FbxCluster *First = Data->Skin->GetCluster(0);
  Data->LinkMode = First ? (torvex_int32)First->GetLinkMode() : FbxCluster::eNormalize;
  size_t Count = (size_t)Data->Mesh->GetControlPointsCount();
  // Additive links multiply onto the identity; the others add up from zero.
  FbxAMatrix Start;
  if (Data->LinkMode != FbxCluster::eAdditive)
    for (int Row = 0; Row < 4; ++Row) Start.SetRow(Row, FbxVector4(0, 0, 0, 0));
  FbxSkin::EType const Type = Data->Skin->GetSkinningType();
  bool const DualQuaternion = Type == FbxSkin::eDualQuaternion || Type == FbxSkin::eBlend;
  StartLinearSums(Data, Count, Start);
  // Only the skinning types that read them need the dual quaternions.
  if (DualQuaternion) {
    Data->DualQuaternionDeformations.assign(
        Count, FbxDualQuaternion(FbxQuaternion(0, 0, 0, 0), FbxQuaternion(0, 0, 0, 0), 0));
    Data->DualQuaternionWeights.assign(Count, 0.0);
  }
  skin_moment Moment;
  if (FollowBones) {
    Moment.Time = FbxTime(Data->EvaluationTime);
    Moment.Pose = nullptr;
    Moment.ReferencePosition = Data->Global;
  } else {
    Moment.Time = FbxTime(0);
    Moment.Pose = ScenePose(Context, Data->Node);
    Moment.ReferencePosition = Data->Node->EvaluateGlobalTransform(FbxTime(0));
  }
  if (Type == FbxSkin::eRigid || Type == FbxSkin::eLinear || Type == FbxSkin::eBlend) RunLinearPass(Data, Moment);
  if (DualQuaternion) RunDualQuaternionPass(Data, Moment);
}

// Every entry at or past the node's material count (at least 1) reads as 0,
// with one warning for the mesh.
void ClampPolygonMaterials(mesh_data *Data) {
  int MaterialCount = Data->Node->GetMaterialCount();
  bool Warned = false;
  for (torvex_int32 &Material : Data->PolygonMaterials) {
    if (Material < -1 || Material >= (MaterialCount > 0 ? MaterialCount : 1)) {
      if (!Warned)
        TorvexLog(WarningLog, ConverterLogOrigin, "Material index %d out of range on mesh %s, using 0", Material,
                  Data->Node->GetName());
      Warned = true;
      Material = 0;
    }
  }
}

void CollectPolygonMaterials(mesh_data *Data) {
  FbxMesh *Mesh = Data->Mesh;
  // Every polygon starts with none, set side by side as the skin sums are.
  size_t const Polygons = (size_t)Mesh->GetPolygonCount();
  Data->PolygonMaterials.clear();
  Data->PolygonMaterials.resize(Polygons);
  SetInRanges(Polygons, [Data](size_t Begin, size_t End) {
    for (size_t Polygon = Begin; Polygon < End; ++Polygon) Data->PolygonMaterials[Polygon] = -1;
  });
  int ElementCount = Mesh->GetElementMaterialCount();
  bool ByPolygon = false;
  for (int Element = ElementCount; Element-- > 0 && !ByPolygon;)
    ByPolygon = Mesh->GetElementMaterial(Element)->GetMappingMode() == FbxLayerElement::eByPolygon;
  // A later layer overrides an earlier one, so the layers are read from the
  // last and each polygon takes the first it meets: a mesh that thousands
  // of models share carries a default layer for each of them.
  if (ByPolygon) {
    int Covered = 0;
    for (int Element = ElementCount; Element-- > 0 && Covered < (int)Polygons;) {
      FbxLayerElementArrayTemplate<int> const &Indices = Mesh->GetElementMaterial(Element)->GetIndexArray();
      for (int Polygon = Covered; Polygon < (int)Polygons && Polygon < Indices.GetCount(); ++Polygon)
        Data->PolygonMaterials[(size_t)Polygon] = Indices.GetAt(Polygon);
      Covered = std::max(Covered, std::min((int)Polygons, Indices.GetCount()));
    }
  } else {
    for (int Element = ElementCount; Element-- > 0;) {
      FbxGeometryElementMaterial *Materials = Mesh->GetElementMaterial(Element);
      FbxLayerElementArrayTemplate<int> const &Indices = Materials->GetIndexArray();
      if (Materials->GetMappingMode() != FbxLayerElement::eAllSame || Indices.GetCount() <= 0) continue;
      for (torvex_int32 &Material : Data->PolygonMaterials) Material = Indices.GetAt(0);
      break;
    }
  }
  ClampPolygonMaterials(Data);
}

mesh_data *MakeMeshData(tool_context *Context, FbxNode *Node, bool FollowBones) {
  // Held until whole: the skin and the materials below may throw when
  // memory runs out.
  std::unique_ptr<mesh_data> Data(new mesh_data());
  Data->Mesh = Node->GetMesh();
  Data->Node = Node;
  Data->EvaluationTime = Context->EvaluationTime;
  // Evaluated once here: every control point and corner of the record
  // moves by the same two matrices.
  Data->Global = Node->EvaluateGlobalTransform(FbxTime(Data->EvaluationTime));
  Data->Geometric = GeometricTransform(Node);
  Data->Skin = nullptr;
  Data->LinkMode = FbxCluster::eNormalize;
  ComputeSkinDeformation(Context, Data.get(), FollowBones);
  CollectPolygonMaterials(Data.get());
  return Data.release();
}

bool TriangulateNodeMesh(tool_context *Context, FbxNode *Node) {
  FbxMesh *Mesh = Node->GetMesh();
  std::vector<void *> Records;
  for (int Index = 0; Index < Mesh->GetDeformerCount(FbxDeformer::eBlendShape); ++Index) {
    void *Record = nullptr;
    FindPointerInHash(Context->BlendShapeMap, PointerHashKey(Mesh->GetDeformer(Index, FbxDeformer::eBlendShape)),
                      &Record);
    Records.push_back(Record);
  }
  FbxGeometryConverter Converter(Context->Scene ? Context->Scene->GetFbxManager() : Node->GetFbxManager());
  FbxMesh *Triangulated = FbxCast<FbxMesh>(Converter.Triangulate(Mesh, true, false));
  if (!Triangulated || Node->GetMesh() != Triangulated) {
    TorvexLog(ErrorLog, ConverterLogOrigin, "Failed to triangulate mesh %s", Node->GetName());
    return false;
  }
  for (size_t Index = 0; Index < Records.size(); ++Index) {
    FbxDeformer *Deformer = Triangulated->GetDeformer((int)Index, FbxDeformer::eBlendShape);
    tool_blend_shape *Record = (tool_blend_shape *)Records[Index];
    if (!Record || !Deformer) continue;
    Record->BlendShape = Deformer;
    SetPointerMapping(Context->BlendShapeMap, Deformer, Record);
  }
  return true;
}

// The target shape's control point, or the base's where the shape has none.
FbxVector4 ShapePoint(FbxShape *Shape, FbxMesh *Base, int Index) {
  return Index < Shape->GetControlPointsCount() ? Shape->GetControlPointAt(Index) : Base->GetControlPointAt(Index);
}

// From + (To - From) * Factor, exactly To at Factor 1.
FbxVector4 Interpolate(FbxVector4 const &From, FbxVector4 const &To, double Factor) {
  return Factor == 1.0 ? To : From + (To - From) * Factor;
}

// Writes channel weight 100 of Channel into Morph (see the header).
void EvaluateChannelAtFull(FbxBlendShapeChannel *Channel, FbxMesh *Base, std::vector<FbxVector4> &Morph) {
  int Count = Channel->GetTargetShapeCount();
  if (Count <= 0) return;
  double *Full = Channel->GetTargetShapeFullWeights();
  bool Increasing = Full[0] > 0.0;
  for (int Index = 1; Index < Count; ++Index) Increasing &= Full[Index] > Full[Index - 1];
  int Points = Base->GetControlPointsCount();
  if (!Increasing) {
    TorvexLog(WarningLog, ConverterLogOrigin,
              "Blend shape channel %s has full weights that are not positive and increasing, using its last "
              "target", Channel->GetName());
    for (int Point = 0; Point < Points; ++Point)
      Morph[(size_t)Point] = ShapePoint(Channel->GetTargetShape(Count - 1), Base, Point);
    return;
  }
  if (Count == 1 || Full[0] >= 100.0) {
    FbxShape *Shape = Channel->GetTargetShape(0);
    double Factor = 100.0 / Full[0];
    for (int Point = 0; Point < Points; ++Point) {
      Morph[(size_t)Point] = Interpolate(Base->GetControlPointAt(Point), ShapePoint(Shape, Base, Point), Factor);
    }
    return;
  }
  int Start = Count - 2;
  for (int Index = 0; Index + 1 < Count; ++Index)
    if (Full[Index] < 100.0 && 100.0 <= Full[Index + 1]) {
      Start = Index;
      break;
    }
  FbxShape *From = Channel->GetTargetShape(Start), *To = Channel->GetTargetShape(Start + 1);
  double Factor = (100.0 - Full[Start]) / (Full[Start + 1] - Full[Start]);
  for (int Point = 0; Point < Points; ++Point) {
    Morph[(size_t)Point] = Interpolate(ShapePoint(From, Base, Point), ShapePoint(To, Base, Point), Factor);
  }
}

// The skin's result for P (a point, or with Direction a vector: no
// translation); P itself without a skin or for an unweighted point.
FbxVector4 DeformLinear(mesh_data const *Data, int Index, FbxVector4 const &P, bool Direction) {
  double Weight = Data->LinearWeights[(size_t)Index];
  if (Weight == 0.0) return P;
  FbxAMatrix const &Matrix = Data->LinearDeformations[(size_t)Index];
  FbxVector4 Result = Direction ? Matrix.MultR(P) : Matrix.MultT(P);
  if (Data->LinkMode == FbxCluster::eNormalize) Result = Result / Weight;
  if (Data->LinkMode == FbxCluster::eTotalOne) Result += P * (1.0 - Weight);
  return Result;
}

FbxVector4 DeformDualQuaternion(mesh_data const *Data, int Index, FbxVector4 const &P, bool Direction) {
  double Weight = Data->DualQuaternionWeights[(size_t)Index];
  if (Weight == 0.0) return P;
  FbxDualQuaternion Deformation = Data->DualQuaternionDeformations[(size_t)Index];
  Deformation.Normalize();
  FbxVector4 Result = Deformation.Deform(P);
  if (Direction) Result -= Deformation.Deform(FbxVector4(0, 0, 0, P[3]));
  if (Data->LinkMode == FbxCluster::eNormalize) Result = Result / Weight;
  if (Data->LinkMode == FbxCluster::eTotalOne) Result += P * (1.0 - Weight);
  return Result;
}

FbxVector4 BlendControlPoint(mesh_data const *Data, int Index, FbxVector4 const &P, bool Direction) {
  if (!Data->Skin || Data->LinearWeights.empty()) return P;
  switch (Data->Skin->GetSkinningType()) {
    case FbxSkin::eRigid:
    case FbxSkin::eLinear:
      return DeformLinear(Data, Index, P, Direction);
    case FbxSkin::eDualQuaternion:
      return DeformDualQuaternion(Data, Index, P, Direction);
    case FbxSkin::eBlend: {
      // The file's blend weight is the dual quaternion's share.
      double Blend = Data->Skin->GetControlPointBlendWeight(Index);
      return DeformDualQuaternion(Data, Index, P, Direction) * Blend +
             DeformLinear(Data, Index, P, Direction) * (1.0 - Blend);
    }
  }
  return P;
}

// P moved as control point Index is: skin (or the geometric transform
// without one), then the node's global transform at the record's time.
FbxVector4 MoveControlPoint(mesh_data const *Data, int Index, FbxVector4 P, bool Direction) {
  if (Data->Skin)
    P = BlendControlPoint(Data, Index, P, Direction);
  else
    P = Direction ? Data->Geometric.MultR(P) : Data->Geometric.MultT(P);
  return Direction ? Data->Global.MultR(P) : Data->Global.MultT(P);
}

bool ValidControlPoint(mesh_data const *Data, torvex_int32 Index) {
  return Data && Data->Mesh && Index >= 0 && Index < Data->Mesh->GetControlPointsCount();
}

// Columns: the images of the three axes under the control point's linear part.
void LinearPart(mesh_data const *Data, int Index, double A[3][3]) {
  for (int Column = 0; Column < 3; ++Column) {
    FbxVector4 Axis(Column == 0, Column == 1, Column == 2, 0.0);
    FbxVector4 Image = MoveControlPoint(Data, Index, Axis, true);
    for (int Row = 0; Row < 3; ++Row) A[Row][Column] = Image[Row];
  }
}

// The file's values, counted before any transform: the normaliser writes
// zeros for anything not of positive length, so a direction with a value
// that is not a finite number would reach the file as a zero direction that
// no later count can tell from one the file held.
torvex_int32 CountNonFiniteDirectionValues(double const In[3]) {
  torvex_int32 Found = 0;
  for (int Axis = 0; Axis < 3; ++Axis) Found += !std::isfinite(In[Axis]);
  return Found;
}

void WriteNormalised(double const V[3], torvex_real32 Out[3]) {
  double Length = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = (torvex_real32)(Length > 0.0 ? V[Axis] / Length : 0.0);
}
}  // namespace

namespace {
mesh_data *PrepareTriangulatedMesh(tool_context *Context, tool_mesh *Mesh, bool FollowBones) {
  if (!Context || !Mesh || !Mesh->SceneNode || !Mesh->SceneNode->GetMesh()) return nullptr;
  FbxNode *Node = Mesh->SceneNode;
  if (!Node->GetMesh()->IsTriangleMesh() && !TriangulateNodeMesh(Context, Node)) return nullptr;
  return MakeMeshData(Context, Node, FollowBones);
}
}  // namespace

mesh_data *PrepareMeshData(tool_context *Context, tool_mesh *Mesh) {
  return PrepareTriangulatedMesh(Context, Mesh, false);
}

mesh_data *PrepareMeshSnapshot(tool_context *Context, tool_mesh *Mesh) {
  return PrepareTriangulatedMesh(Context, Mesh, true);
}

void FreeMeshData(mesh_data *Data) { delete Data; }

bool MeshHasBlendShapes(tool_context *, tool_mesh *Mesh) {
  FbxGeometry *Geometry = Mesh && Mesh->SceneNode ? Mesh->SceneNode->GetGeometry() : nullptr;
  if (!Geometry) return false;
  int Count = Geometry->GetDeformerCount(FbxDeformer::eBlendShape);
  if (Count == 0) return false;
  if (Count > 1)
    TorvexLog(WarningLog, ConverterLogOrigin,
              "Warning: More than one blend shape deformer on mesh %s! Only extracting data for the first one.",
              Geometry->GetName());
  FbxBlendShape *First = (FbxBlendShape *)Geometry->GetDeformer(0, FbxDeformer::eBlendShape);
  return First->GetBlendShapeChannelCount() > 0;
}

mesh_data *ComputeShapeDeformation(tool_context *Context, tool_mesh *Mesh, torvex_int32 Channel) {
  if (!Context || !Mesh || !Mesh->SceneNode || !Mesh->SceneNode->GetMesh()) return nullptr;
  mesh_data *Data = MakeMeshData(Context, Mesh->SceneNode, false);
  Data->MorphPositions.assign((size_t)Data->Mesh->GetControlPointsCount(), FbxVector4(0, 0, 0, 0));
  for (int Index = 0; Index < Data->Mesh->GetDeformerCount(FbxDeformer::eBlendShape); ++Index) {
    FbxBlendShape *Shape = (FbxBlendShape *)Data->Mesh->GetDeformer(Index, FbxDeformer::eBlendShape);
    FbxBlendShapeChannel *Found = Shape->GetBlendShapeChannel(Channel);
    if (Found) EvaluateChannelAtFull(Found, Data->Mesh, Data->MorphPositions);
  }
  return Data;
}

void GetMeshVertexPosition(mesh_data const *Data, torvex_int32 Index, torvex_real32 Out[3]) {
  Out[0] = Out[1] = Out[2] = 0.0f;
  if (!ValidControlPoint(Data, Index)) return;
  FbxVector4 P = MoveControlPoint(Data, Index, Data->Mesh->GetControlPointAt(Index), false);
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = (torvex_real32)P[Axis];
}

void GetMeshMorphVertexPosition(mesh_data const *Data, torvex_int32 Index, torvex_real32 Out[3]) {
  Out[0] = Out[1] = Out[2] = 0.0f;
  if (!ValidControlPoint(Data, Index) || (size_t)Index >= Data->MorphPositions.size()) return;
  FbxVector4 P = MoveControlPoint(Data, Index, Data->MorphPositions[(size_t)Index], false);
  for (int Axis = 0; Axis < 3; ++Axis) Out[Axis] = (torvex_real32)P[Axis];
}

torvex_int32 TransformMeshVertexNormal(mesh_data const *Data, torvex_int32 Index, double const In[3],
                                       torvex_real32 Out[3]) {
  double A[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (ValidControlPoint(Data, Index)) LinearPart(Data, Index, A);
  // The cofactor matrix is the inverse transpose times the determinant;
  // its sign keeps the normal's side under a mirroring transform.
  double Cofactor[3][3];
  for (int Row = 0; Row < 3; ++Row)
    for (int Column = 0; Column < 3; ++Column) {
      int R1 = (Row + 1) % 3, R2 = (Row + 2) % 3, C1 = (Column + 1) % 3, C2 = (Column + 2) % 3;
      Cofactor[Row][Column] = A[R1][C1] * A[R2][C2] - A[R1][C2] * A[R2][C1];
    }
  double Determinant = A[0][0] * Cofactor[0][0] + A[0][1] * Cofactor[0][1] + A[0][2] * Cofactor[0][2];
  double Sign = Determinant < 0.0 ? -1.0 : 1.0;
  double Result[3];
  for (int Row = 0; Row < 3; ++Row)
    Result[Row] = Sign * (Cofactor[Row][0] * In[0] + Cofactor[Row][1] * In[1] + Cofactor[Row][2] * In[2]);
  WriteNormalised(Result, Out);
  return CountNonFiniteDirectionValues(In);
}

torvex_int32 TransformMeshVertexTangent(mesh_data const *Data, torvex_int32 Index, double const In[3],
                                        torvex_real32 Out[3]) {
  double A[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (ValidControlPoint(Data, Index)) LinearPart(Data, Index, A);
  double Result[3];
  for (int Row = 0; Row < 3; ++Row) Result[Row] = A[Row][0] * In[0] + A[Row][1] * In[1] + A[Row][2] * In[2];
  WriteNormalised(Result, Out);
  return CountNonFiniteDirectionValues(In);
}

bool PolygonCursorValid(polygon_cursor const *Cursor) {
  return Cursor && Cursor->Data && Cursor->Data->Mesh && Cursor->Polygon >= 0 &&
         Cursor->Polygon < Cursor->Data->Mesh->GetPolygonCount();
}

torvex_int32 GetPolygonMaterialIndex(polygon_cursor const *Cursor) {
  if (!Cursor || !Cursor->Data || Cursor->Data->PolygonMaterials.empty()) return 0;
  if (Cursor->Polygon < 0 || (size_t)Cursor->Polygon >= Cursor->Data->PolygonMaterials.size()) return 0;
  torvex_int32 Material = Cursor->Data->PolygonMaterials[(size_t)Cursor->Polygon];
  return Material < 0 ? 0 : Material;
}

namespace {
void WriteUV(FbxVector2 const &UV, torvex_real32 *Out) {
  Out[0] = (torvex_real32)UV[0];
  Out[1] = (torvex_real32)(1.0 - UV[1]);
}
}  // namespace

void GetTriangleCornerUV(polygon_cursor const *Cursor, torvex_int32 Corner, torvex_int32 Set,
                         torvex_real32 Out[2]) {
  Out[0] = 0.0f;
  Out[1] = 1.0f;
  if (!PolygonCursorValid(Cursor)) return;
  FbxMesh const *Mesh = Cursor->Data->Mesh;
  FbxVector2 UV;
  if (GetCornerElementValue(Mesh, Mesh->GetElementUV(Set, FbxLayerElement::eTextureDiffuse), Cursor->Polygon, Corner,
                            UV))
    WriteUV(UV, Out);
}

void GetPolygonVertexUV(mesh_data const *Data, torvex_int32 Polygon, torvex_int32 Corner, torvex_int32 Set,
                        torvex_real32 Out[4]) {
  Out[0] = 0.0f;
  Out[1] = 1.0f;
  Out[2] = Out[3] = 0.0f;
  FbxMesh const *Mesh = Data ? Data->Mesh : nullptr;
  FbxVector2 UV;
  if (Mesh && GetCornerElementValue(Mesh, Mesh->GetElementUV(Set), Polygon, Corner, UV)) WriteUV(UV, Out);
}

void GetPolygonVertexColor(FbxMesh const *Mesh, torvex_int32 Polygon, torvex_int32 Corner, torvex_int32 Set,
                           torvex_real32 Out[4]) {
  Out[0] = Out[1] = Out[2] = Out[3] = 1.0f;
  FbxColor Color;
  if (!Mesh || !GetCornerElementValue(Mesh, Mesh->GetElementVertexColor(Set), Polygon, Corner, Color)) return;
  for (int Channel = 0; Channel < 4; ++Channel) Out[Channel] = (torvex_real32)Color[Channel];
}

std::vector<FbxSurfaceMaterial *> GetMeshMaterials(tool_mesh const *Mesh) {
  std::vector<FbxSurfaceMaterial *> Materials;
  FbxNode *Node = Mesh ? Mesh->SceneNode : nullptr;
  FbxMesh *FbxMeshOfNode = Node ? Node->GetMesh() : nullptr;
  if (!FbxMeshOfNode || FbxMeshOfNode->GetElementMaterialCount() == 0) return Materials;
  for (int Index = 0; Index < Node->GetMaterialCount(); ++Index) Materials.push_back(Node->GetMaterial(Index));
  return Materials;
}
