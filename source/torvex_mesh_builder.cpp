#include "torvex_mesh_builder.h"

#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_object_conversion.h"
#include "torvex_tangent_frames.h"

namespace {

#define TORVEX_REAL32_MEMBER(Name, Width) {Real32Member, Name, nullptr, Width, {0, 0, 0}, 0}
torvex_data_type_definition const EndOfLayout = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
torvex_data_type_definition const PositionLayout[] = {TORVEX_REAL32_MEMBER("Position", 3), EndOfLayout};
torvex_data_type_definition const SortedWeightLayout[] = {
    TORVEX_REAL32_MEMBER("BoneWeights", MeshBuilderMaxBoneSlots),
    {UInt32Member, "BoneIndices", nullptr, MeshBuilderMaxBoneSlots, {0, 0, 0}, 0}, EndOfLayout};
char const *const CornerDirectionNames[4] = {"Normal", "Tangent", "Binormal", "TangentBinormalCross"};
enum : torvex_int32 { CornerDirectionCount = 4, CornerDirectionBytes = 48, CornerChannelBytes = 16 };

torvex_int32 &Int32Unit(stack_allocator const &Stack, torvex_int32 Index) {
  return *(torvex_int32 *)GetStackUnit(&Stack, Index);
}

torvex_int32 UsedUnits(stack_allocator const &Stack) { return (torvex_int32)Stack.TotalUsedUnitCount; }

bool PushInt32(stack_allocator *Stack, torvex_int32 Value) {
  torvex_int32 *Unit = (torvex_int32 *)NewStackUnit(Stack, nullptr);
  if (Unit) *Unit = Value;
  return Unit != nullptr;
}

// Capacities of one builder, checked to fit the stacks' 32-bit counts.
struct mesh_capacities {
  torvex_int64 Vertices;   // (3T + V) x 4
  torvex_int64 Triangles;  // 2T
  torvex_int64 Corners;    // 6T: corner indices, sides and edges
  torvex_int64 Polygons;   // 8T
};

bool ComputeCapacities(torvex_int32 VertexCount, torvex_int32 TriangleCount, mesh_capacities *Capacities) {
  torvex_int64 const T = TriangleCount, V = VertexCount;
  Capacities->Vertices = (3 * T + V) * 4;
  Capacities->Triangles = 2 * T;
  Capacities->Corners = 6 * T;
  Capacities->Polygons = 8 * T;
  return Capacities->Vertices <= INT32_MAX && Capacities->Polygons <= INT32_MAX;
}

struct layout_counts {
  torvex_int32 VertexSize;
  torvex_int32 Members;
  torvex_int32 Channels;
};

bool CountLayout(torvex_data_type_definition const *VertexType, layout_counts *Counts) {
  Counts->Members = Counts->Channels = 0;
  for (torvex_data_type_definition const *Member = VertexType; Member->Type != EndMember; ++Member) {
    if (GetMemberTypeSize(Member) <= 0) return false;
    ++Counts->Members;
    if (!IsSpatialVertexMember(Member->Name)) ++Counts->Channels;
  }
  Counts->VertexSize = GetTotalObjectSize(VertexType);
  return Counts->VertexSize > 0 && Counts->Channels <= MeshBuilderMaxChannels &&
         GetVertexBoneCount(VertexType) <= MeshBuilderMaxBoneSlots;
}

void MakeWorkingCornerLayout(mesh_builder *Builder) {
  torvex_data_type_definition *Out = Builder->WorkingCornerLayout;
  for (char const *Name : CornerDirectionNames) *Out++ = TORVEX_REAL32_MEMBER(Name, 3);
  for (torvex_data_type_definition const *Member = Builder->VertexType; Member->Type != EndMember; ++Member)
    if (!IsSpatialVertexMember(Member->Name)) *Out++ = TORVEX_REAL32_MEMBER(Member->Name, 4);
  *Out = EndOfLayout;
}

bool InitializeStacks(mesh_builder *Builder, mesh_capacities const &Capacities) {
  torvex_int32 const Vertices = (torvex_int32)Capacities.Vertices;
  bool Ok = StackInitializeWithDirectory(&Builder->Vertices, Builder->VertexSize, Vertices);
  Ok = StackInitializeWithDirectory(&Builder->NextInRing, 4, Vertices) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->VertexTriangle, 4, Vertices) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->VertexOrigin, 4, Vertices) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->VertexCopiedFrom, 4, Vertices) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->TriangleCorners, 4, (torvex_int32)Capacities.Corners) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->NextInMaterial, 4, (torvex_int32)Capacities.Triangles) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->PolygonIndexStarts, 4, (torvex_int32)Capacities.Polygons) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->PolygonIndices, 4, (torvex_int32)Capacities.Polygons) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->Edges, sizeof(mesh_builder_edge), (torvex_int32)Capacities.Corners) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->TriangleFrames, sizeof(tangent_frame),
                                    (torvex_int32)Capacities.Triangles) && Ok;
  Ok = StackInitializeWithDirectory(&Builder->VertexFrames, sizeof(tangent_frame), Vertices) && Ok;
  for (torvex_int32 Vertex = 0; Ok && Vertex < Builder->PositionCount; ++Vertex)
    Ok = PushInt32(&Builder->NextInRing, -1) && PushInt32(&Builder->VertexTriangle, -1) &&
         PushInt32(&Builder->VertexOrigin, -1) && PushInt32(&Builder->VertexCopiedFrom, -1);
  return Ok;
}

void SetInitialState(mesh_builder *Builder) {
  Builder->NormalTolerance = Builder->TangentTolerance = 0.001f;
  Builder->BinormalTolerance = Builder->TangentBinormalCrossTolerance = 0.001f;
  Builder->TangentMergingCosine = 0.25f;
  for (torvex_real32 &Tolerance : Builder->ChannelTolerances) Tolerance = 0.001f;
  for (torvex_int32 &Corner : Builder->PolygonCorners) Corner = -1;
  Builder->MaxPolygonCorner = -1;
  for (torvex_int32 k = 0; k < 3; ++k) Builder->CornerPolygonCorner[k] = -1;
  for (torvex_int32 Material = 0; Material < Builder->MaterialCount; ++Material)
    Builder->MaterialFirstTriangle[Material] = -1;
  for (torvex_int64 Bucket = 0; Bucket < (torvex_int64)1 << Builder->EdgeBucketBits; ++Bucket)
    Builder->EdgeBuckets[Bucket] = -1;
  for (torvex_int32 Triangle = 0; Triangle < Builder->TriangleCapacity; ++Triangle)
    Builder->TriangleOutputIndex[Triangle] = -1;
  for (torvex_int32 Vertex = 0; Vertex < Builder->PositionCount; ++Vertex) Builder->RingLast[Vertex] = -1;
}

void ResetTriangleInput(mesh_builder *Builder) {
  Builder->CurrentMaterial = 0;
  for (torvex_int32 k = 0; k < 3; ++k) {
    Builder->CornerPositionVertex[k] = -1;
    std::memset(Builder->CornerRecord[k], 0, (size_t)Builder->CornerRecordSize);
  }
}

// Keeps the strongest positive weights in decreasing order (equal weights by
// bone index) and normalises them; see PushVertex.
void SortBoneWeights(mesh_builder *Builder) {
  torvex_int32 const Slots = Builder->VertexBoneCount;
  torvex_real32 *Weights = Builder->SortedWeights;
  torvex_uint32 *Bones = Builder->SortedBones;
  // Slots past the layout's are never written: they stay as the zeroed
  // builder block left them.
  for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) Weights[Slot] = 0.0f, Bones[Slot] = 0;
  for (torvex_int32 Bone = 0; Bone < Builder->BoneCount; ++Bone) {
    torvex_real32 const Weight = Builder->BoneWeightAccumulator[Bone];
    torvex_int32 Slot = 0;
    while (Slot < Slots && !(Weights[Slot] < Weight)) ++Slot;
    if (Slot == Slots) continue;
    for (torvex_int32 Later = Slots - 1; Later > Slot; --Later) Weights[Later] = Weights[Later - 1], Bones[Later] = Bones[Later - 1];
    Weights[Slot] = Weight;
    Bones[Slot] = (torvex_uint32)Bone;
  }
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) Sum += Weights[Slot];
  if (!(Sum > 0.0f)) {
    Weights[0] = 1.0f;
    Bones[0] = 0;
    return;
  }
  for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) {
    Weights[Slot] /= Sum;
    if (Slot > 0 && Weights[Slot] == 0.0f) Bones[Slot] = Bones[0];
  }
}

// The sorted weights and bones lie one after the other in the builder, as
// SortedWeightLayout reads them.
static_assert(offsetof(mesh_builder, SortedBones) ==
                  offsetof(mesh_builder, SortedWeights) + sizeof(torvex_real32) * MeshBuilderMaxBoneSlots,
              "SortedWeightLayout reads the sorted bones right after the sorted weights");

void WriteBoneWeights(mesh_builder *Builder, void *Vertex) {
  ConvertPairedVertex(Builder->WeightsToVertex, Builder->VertexMemberCount, false, Builder->SortedWeights, Vertex);
  if (Builder->BoneWeightsMember)
    EnsureExactOneNorm(Builder->BoneWeightsMember, (char *)Vertex + Builder->BoneWeightsOffset);
}

// Appends one vertex to every per-vertex stack; null with an error when full.
void *AppendVertex(mesh_builder *Builder, torvex_int32 *Index) {
  if (UsedUnits(Builder->Vertices) >= Builder->VertexCapacity) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "The mesh builder's %d vertices are used up", Builder->VertexCapacity);
    return nullptr;
  }
  void *Vertex = NewStackUnit(&Builder->Vertices, Index);
  bool const Ok = Vertex && PushInt32(&Builder->NextInRing, -1) && PushInt32(&Builder->VertexTriangle, -1) &&
                  PushInt32(&Builder->VertexOrigin, -1) && PushInt32(&Builder->VertexCopiedFrom, -1);
  return Ok ? Vertex : nullptr;
}

torvex_real32 SquaredDistance(torvex_real32 const *A, torvex_real32 const *B, torvex_int32 Count) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 Index = 0; Index < Count; ++Index) Sum += (A[Index] - B[Index]) * (A[Index] - B[Index]);
  return Sum;
}

// Whether corner k welds to vertex Vertex: every direction and channel within
// its tolerance. Position and bones are shared by the ring already.
bool VerticesEqual(mesh_builder *Builder, torvex_int32 k, torvex_int32 Vertex) {
  ConvertPairedVertex(Builder->VertexToCorner, Builder->CornerMemberCount, true,
                      GetStackUnit(&Builder->Vertices, Vertex), Builder->ScratchCorner);
  torvex_real32 const *Corner = (torvex_real32 const *)Builder->CornerRecord[k];
  torvex_real32 const *Stored = (torvex_real32 const *)Builder->ScratchCorner;
  torvex_real32 const Tolerances[CornerDirectionCount] = {Builder->NormalTolerance, Builder->TangentTolerance,
                                                          Builder->BinormalTolerance,
                                                          Builder->TangentBinormalCrossTolerance};
  for (torvex_int32 Direction = 0; Direction < CornerDirectionCount; ++Direction, Corner += 3, Stored += 3)
    if (!(SquaredDistance(Corner, Stored, 3) <= Tolerances[Direction] * Tolerances[Direction])) return false;
  for (torvex_int32 Channel = 0; Channel < Builder->ChannelCount; ++Channel, Corner += 4, Stored += 4)
    if (!(SquaredDistance(Corner, Stored, 4) <= Builder->ChannelTolerances[Channel] * Builder->ChannelTolerances[Channel]))
      return false;
  return true;
}


// A new vertex behind the last of Position's ring; -1 when full.
torvex_int32 AddRingVertex(mesh_builder *Builder, torvex_int32 Position) {
  torvex_int32 Vertex;
  void *Bytes = AppendVertex(Builder, &Vertex);
  if (!Bytes) return -1;
  std::memcpy(Bytes, GetStackUnit(&Builder->Vertices, Position), (size_t)Builder->VertexSize);
  Int32Unit(Builder->NextInRing, Builder->RingLast[Position]) = Vertex;
  Int32Unit(Builder->NextInRing, Vertex) = Position;
  Builder->RingLast[Position] = Vertex;
  return Vertex;
}

torvex_int32 FindOrAddVertex(mesh_builder *Builder, torvex_int32 k, torvex_int32 Triangle) {
  if (!Builder->CornersQuantized) QuantizeCornerRecord(Builder, Builder->CornerRecord[k], Builder->ScratchVertex);
  torvex_int32 const Position = Builder->CornerPositionVertex[k];
  torvex_int32 Vertex = Position;
  if (Int32Unit(Builder->NextInRing, Position) == -1) {
    Int32Unit(Builder->NextInRing, Position) = Position;
    Builder->RingLast[Position] = Position;
  } else {
    if (!Builder->DisableWelding) {
      torvex_int32 Member = Position;
      do {
        if (VerticesEqual(Builder, k, Member)) return Member;
        Member = Int32Unit(Builder->NextInRing, Member);
      } while (Member != Position);
    }
    Vertex = AddRingVertex(Builder, Position);
    if (Vertex < 0) return -1;
  }
  ConvertPairedVertex(Builder->CornerToVertex, Builder->VertexMemberCount, false, Builder->CornerRecord[k],
                      GetStackUnit(&Builder->Vertices, Vertex));
  Int32Unit(Builder->VertexTriangle, Vertex) = Triangle;
  Int32Unit(Builder->VertexOrigin, Vertex) = 3 * Triangle + k;
  return Vertex;
}

// Logs why the current triangle cannot be added.
bool TriangleInputIsValid(mesh_builder const *Builder) {
  if (UsedUnits(Builder->Vertices) < Builder->PositionCount) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "AddTriangle called after %d of %d position vertices; triangle refused",
              UsedUnits(Builder->Vertices), Builder->PositionCount);
    return false;
  }
  for (torvex_int32 k = 0; k < 3; ++k)
    if (Builder->CornerPositionVertex[k] < 0 || Builder->CornerPositionVertex[k] >= Builder->PositionCount) {
      TorvexLog(ErrorLog, VertexDataLogOrigin, "Triangle corner %d names position vertex %d of %d; triangle refused",
                k, Builder->CornerPositionVertex[k], Builder->PositionCount);
      return false;
    }
  if (Builder->CurrentMaterial < 0 || Builder->CurrentMaterial >= Builder->MaterialCount) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "Triangle material %d of %d; triangle refused", Builder->CurrentMaterial,
              Builder->MaterialCount);
    return false;
  }
  if (Builder->TriangleCount >= Builder->TriangleCapacity ||
      UsedUnits(Builder->Vertices) > Builder->VertexCapacity - 3) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "The mesh builder is full after %d triangles; triangle refused",
              Builder->TriangleCount);
    return false;
  }
  return true;
}

void RecordPolygonCorner(mesh_builder *Builder, torvex_int32 k, torvex_int32 Vertex) {
  torvex_int32 const Corner = Builder->CornerPolygonCorner[k];
  if (Corner < 0 || Corner >= MeshBuilderMaxPolygonCorners) return;
  Builder->PolygonCorners[Corner] = Vertex;
  if (Builder->MaxPolygonCorner < Corner) Builder->MaxPolygonCorner = Corner;
}

void LinkIntoMaterial(mesh_builder *Builder, torvex_int32 Triangle) {
  torvex_int32 &First = Builder->MaterialFirstTriangle[Builder->CurrentMaterial];
  PushInt32(&Builder->NextInMaterial, First);
  if (First == -1) ++Builder->UsedMaterialCount;
  First = Triangle;
}

// Enough buckets that a mesh's distinct edges (about 1.5 per triangle on a
// closed surface) chain about one deep, and never fewer than 2^18.
torvex_int32 ChooseEdgeBucketBits(torvex_int64 TriangleCount) {
  torvex_int32 Bits = 18;
  while (Bits < 30 && ((torvex_int64)1 << Bits) < TriangleCount + TriangleCount / 2) ++Bits;
  return Bits;
}

// One block: the builder record and its fixed arrays, zeroed.
mesh_builder *AllocateBuilder(torvex_int32 VertexCount, torvex_int32 BoneCount, torvex_int32 MaterialCount,
                              layout_counts const &Counts, mesh_capacities const &Capacities) {
  torvex_int32 const CornerMembers = CornerDirectionCount + Counts.Channels;
  torvex_int32 const CornerRecordSize = CornerDirectionBytes + CornerChannelBytes * Counts.Channels;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  SetAggrAllocZeroFill(&Plan, true);
  mesh_builder *Builder;
  mesh_builder Pieces;  // the arrays' addresses, moved into the block's record below
  char *CornerRecords;
  AggrAllocPtr(&Plan, Builder);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)BoneCount, Pieces.BoneWeightAccumulator);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MaterialCount, Pieces.MaterialFirstTriangle);
  torvex_int32 const EdgeBucketBits = ChooseEdgeBucketBits(Capacities.Triangles / 2);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)1 << EdgeBucketBits, Pieces.EdgeBuckets);
  AggrAllocSizePtr(&Plan, (torvex_uint64)CornerRecordSize * 4, CornerRecords);
  AggrAllocSizePtr(&Plan, (torvex_uint64)Counts.VertexSize, Pieces.ScratchVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)CornerMembers + 1, Pieces.WorkingCornerLayout);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.ComponentNames);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Capacities.Triangles, Pieces.TriangleOutputIndex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)VertexCount, Pieces.RingLast);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.CornerToVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)CornerMembers, Pieces.VertexToCorner);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.PositionToVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.WeightsToVertex);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Builder->BoneWeightAccumulator = Pieces.BoneWeightAccumulator;
  Builder->MaterialFirstTriangle = Pieces.MaterialFirstTriangle;
  Builder->EdgeBuckets = Pieces.EdgeBuckets;
  Builder->EdgeBucketBits = EdgeBucketBits;
  for (torvex_int32 k = 0; k < 3; ++k) Builder->CornerRecord[k] = CornerRecords + k * CornerRecordSize;
  Builder->ScratchCorner = CornerRecords + 3 * CornerRecordSize;
  Builder->ScratchVertex = Pieces.ScratchVertex;
  Builder->WorkingCornerLayout = Pieces.WorkingCornerLayout;
  Builder->ComponentNames = Pieces.ComponentNames;
  Builder->TriangleOutputIndex = Pieces.TriangleOutputIndex;
  Builder->RingLast = Pieces.RingLast;
  Builder->CornerToVertex = Pieces.CornerToVertex;
  Builder->VertexToCorner = Pieces.VertexToCorner;
  Builder->PositionToVertex = Pieces.PositionToVertex;
  Builder->WeightsToVertex = Pieces.WeightsToVertex;
  Builder->CornerRecordSize = CornerRecordSize;
  Builder->CornerMemberCount = CornerMembers;
  return Builder;
}

}  // namespace

mesh_builder *BeginMesh(torvex_int32 VertexCount, torvex_int32 TriangleCount, torvex_int32 MaterialCount,
                        torvex_int32 BoneCount, torvex_data_type_definition const *VertexType) {
  CheckParameter(VertexCount >= 0 && TriangleCount >= 0 && MaterialCount >= 0 && BoneCount >= 0 && VertexType,
                 VertexDataLogOrigin, nullptr);
  layout_counts Counts;
  mesh_capacities Capacities;
  CheckParameter(CountLayout(VertexType, &Counts) && ComputeCapacities(VertexCount, TriangleCount, &Capacities),
                 VertexDataLogOrigin, nullptr);
  mesh_builder *Builder = AllocateBuilder(VertexCount, BoneCount, MaterialCount, Counts, Capacities);
  if (!Builder) return nullptr;
  Builder->VertexType = VertexType;
  Builder->VertexSize = Counts.VertexSize;
  Builder->VertexMemberCount = Counts.Members;
  Builder->ChannelCount = Counts.Channels;
  Builder->PositionCount = VertexCount;
  Builder->BoneCount = BoneCount;
  Builder->VertexBoneCount = GetVertexBoneCount(VertexType);
  Builder->MaterialCount = MaterialCount;
  Builder->VertexCapacity = (torvex_int32)Capacities.Vertices;
  Builder->TriangleCapacity = (torvex_int32)Capacities.Triangles;
  MakeWorkingCornerLayout(Builder);
  PairVertexMembers(Builder->WorkingCornerLayout, VertexType, Builder->CornerToVertex);
  PairVertexMembers(VertexType, Builder->WorkingCornerLayout, Builder->VertexToCorner);
  PairVertexMembers(PositionLayout, VertexType, Builder->PositionToVertex);
  PairVertexMembers(SortedWeightLayout, VertexType, Builder->WeightsToVertex);
  Builder->BoneWeightsMember = FindVertexMember(VertexType, "BoneWeights", &Builder->BoneWeightsOffset);
  SetInitialState(Builder);
  ResetTriangleInput(Builder);
  if (!InitializeStacks(Builder, Capacities)) {
    FreeMeshBuilder(Builder);
    return nullptr;
  }
  return Builder;
}

void SetVertexComponentNames(mesh_builder *Builder, torvex_int32 NameCount, char const *const *Names) {
  CheckParameter(Builder && NameCount == Builder->VertexMemberCount && (Names || NameCount == 0),
                 VertexDataLogOrigin, );
  for (torvex_int32 Index = 0; Index < NameCount; ++Index) Builder->ComponentNames[Index] = Names[Index];
}

void PushVertex(mesh_builder *Builder) {
  if (UsedUnits(Builder->Vertices) >= Builder->PositionCount) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "PushVertex called after all %d position vertices were pushed",
              Builder->PositionCount);
    return;
  }
  void *Vertex = NewStackUnit(&Builder->Vertices, nullptr);
  if (!Vertex) return;
  SortBoneWeights(Builder);
  ConvertPairedVertex(Builder->PositionToVertex, Builder->VertexMemberCount, true, Builder->CurrentPosition, Vertex);
  WriteBoneWeights(Builder, Vertex);
  for (torvex_real32 &Axis : Builder->CurrentPosition) Axis = 0.0f;
  for (torvex_int32 Bone = 0; Bone < Builder->BoneCount; ++Bone) Builder->BoneWeightAccumulator[Bone] = 0.0f;
}

void QuantizeCornerRecord(mesh_builder const *Builder, void *Record, void *Scratch) {
  ConvertPairedVertex(Builder->CornerToVertex, Builder->VertexMemberCount, true, Record, Scratch);
  ConvertPairedVertex(Builder->VertexToCorner, Builder->CornerMemberCount, true, Scratch, Record);
}

void AddTriangle(mesh_builder *Builder) {
  if (!TriangleInputIsValid(Builder)) {
    ResetTriangleInput(Builder);
    return;
  }
  torvex_int32 const Triangle = Builder->TriangleCount++;
  for (torvex_int32 k = 0; k < 3; ++k) {
    torvex_int32 const Vertex = FindOrAddVertex(Builder, k, Triangle);
    PushInt32(&Builder->TriangleCorners, Vertex);
    RecordPolygonCorner(Builder, k, Vertex);
  }
  LinkIntoMaterial(Builder, Triangle);
  ResetTriangleInput(Builder);
}

void EndPolygon(mesh_builder *Builder) {
  torvex_int32 const Count = Builder->MaxPolygonCorner + 1;
  if (Count <= 0) return;
  torvex_int64 const Capacity = Builder->PolygonIndices.MaxUnits;
  if ((torvex_int64)UsedUnits(Builder->PolygonIndices) + Count > Capacity ||
      UsedUnits(Builder->PolygonIndexStarts) >= Capacity) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "The mesh builder's polygon indices are used up; polygon dropped");
  } else {
    PushInt32(&Builder->PolygonIndexStarts, UsedUnits(Builder->PolygonIndices));
    for (torvex_int32 Corner = 0; Corner < Count; ++Corner)
      PushInt32(&Builder->PolygonIndices, Builder->PolygonCorners[Corner]);
    ++Builder->PolygonCount;
  }
  for (torvex_int32 Corner = 0; Corner < Count; ++Corner) Builder->PolygonCorners[Corner] = -1;
  Builder->MaxPolygonCorner = -1;
}

void FreeMeshBuilder(mesh_builder *Builder) {
  if (!Builder) return;
  stack_allocator *Stacks[] = {&Builder->Vertices,       &Builder->NextInRing,        &Builder->VertexTriangle,
                               &Builder->VertexOrigin,   &Builder->VertexCopiedFrom,  &Builder->TriangleCorners,
                               &Builder->NextInMaterial, &Builder->PolygonIndexStarts, &Builder->PolygonIndices,
                               &Builder->Edges,          &Builder->TriangleFrames,    &Builder->VertexFrames};
  for (stack_allocator *Stack : Stacks) StackCleanUp(Stack);
  TorvexDeallocate(Builder);
}

torvex_int32 GetMeshBuilderVertexCount(mesh_builder const *Builder) {
  CheckParameter(Builder, VertexDataLogOrigin, 0);
  return UsedUnits(Builder->Vertices);
}

void *GetMeshBuilderVertex(mesh_builder const *Builder, torvex_int32 Vertex) {
  CheckParameter(Builder, VertexDataLogOrigin, nullptr);
  return GetStackUnit(&Builder->Vertices, Vertex);
}

torvex_int32 GetTriangleOutputIndex(mesh_builder const *Builder, torvex_int32 Triangle) {
  CheckParameter(Builder && Triangle >= 0 && Triangle < Builder->TriangleCount, VertexDataLogOrigin, -1);
  return Builder->TriangleOutputIndex[Triangle];
}

namespace {
torvex_int32 ReadVertexLink(mesh_builder const *Builder, stack_allocator mesh_builder::*Stack, torvex_int32 Vertex) {
  CheckParameter(Builder && Vertex >= 0 && Vertex < UsedUnits(Builder->Vertices), VertexDataLogOrigin, -1);
  return Int32Unit(Builder->*Stack, Vertex);
}
}  // namespace

torvex_int32 GetVertexTriangle(mesh_builder const *Builder, torvex_int32 Vertex) {
  return ReadVertexLink(Builder, &mesh_builder::VertexTriangle, Vertex);
}
torvex_int32 GetNextInRing(mesh_builder const *Builder, torvex_int32 Vertex) {
  return ReadVertexLink(Builder, &mesh_builder::NextInRing, Vertex);
}
torvex_int32 GetVertexOriginCorner(mesh_builder const *Builder, torvex_int32 Vertex) {
  return ReadVertexLink(Builder, &mesh_builder::VertexOrigin, Vertex);
}
torvex_int32 GetVertexCopiedFrom(mesh_builder const *Builder, torvex_int32 Vertex) {
  return ReadVertexLink(Builder, &mesh_builder::VertexCopiedFrom, Vertex);
}

torvex_int32 SplitMeshBuilderVertex(mesh_builder *Builder, torvex_int32 Source, torvex_int32 Triangle,
                                    torvex_int32 Corner) {
  CheckParameter(Builder && Source >= 0 && Source < UsedUnits(Builder->Vertices) &&
                     Int32Unit(Builder->NextInRing, Source) >= 0,
                 VertexDataLogOrigin, -1);
  torvex_int32 Vertex;
  void *Bytes = AppendVertex(Builder, &Vertex);
  if (!Bytes) return -1;
  std::memcpy(Bytes, GetStackUnit(&Builder->Vertices, Source), (size_t)Builder->VertexSize);
  torvex_int32 const Next = Int32Unit(Builder->NextInRing, Source);
  Int32Unit(Builder->NextInRing, Source) = Vertex;
  Int32Unit(Builder->NextInRing, Vertex) = Next;
  if (Next < Builder->PositionCount) Builder->RingLast[Next] = Vertex;
  Int32Unit(Builder->VertexTriangle, Vertex) = Triangle;
  Int32Unit(Builder->VertexOrigin, Vertex) = Corner;
  Int32Unit(Builder->VertexCopiedFrom, Vertex) = Source;
  return Vertex;
}
