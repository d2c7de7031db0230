#include "torvex_mesh_builder.h"

#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_object_conversion.h"
#include "torvex_side_by_side.h"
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

// The directions the layout packs into one u32, as ConvertPackedNormal
// does: a UInt32Member of width 0 or 1 under a direction's name.
void FindPackedDirections(mesh_builder *Builder) {
  Builder->PackedDirectionCount = 0;
  for (torvex_int32 Direction = 0; Direction < CornerDirectionCount; ++Direction) {
    torvex_int32 Offset;
    torvex_data_type_definition const *Member =
        FindVertexMember(Builder->VertexType, CornerDirectionNames[Direction], &Offset);
    if (Member && Member->Type == UInt32Member && GetMemberArrayWidth(Member) == 1)
      Builder->PackedDirections[Builder->PackedDirectionCount++] = Direction;
  }
}

// Units a stack's blocks hold: what a mesh of the builder's size usually
// takes (more blocks follow when it takes more), and never more than the
// directory's blocks of 8192, so that a small mesh holds small blocks.
torvex_uint32 StackBlockUnits(torvex_int64 Usual) {
  return Usual < 1 ? 1 : Usual > StackDirectoryUnitsPerBlock ? StackDirectoryUnitsPerBlock : (torvex_uint32)Usual;
}

// A stack of at most MaxUnits units in blocks of about Usual units.
bool InitializeStack(stack_allocator *Stack, torvex_int32 UnitSize, torvex_int64 MaxUnits, torvex_int64 Usual) {
  return StackInitializeWithDirectoryBlocks(Stack, UnitSize, (torvex_int32)MaxUnits, StackBlockUnits(Usual));
}

// Without welding variants or tangent splits a mesh of T triangles and V
// position vertices makes at most 3T + V vertices, 3T corners and sides,
// and T polygons of 3T corners: the capacities hold four and two times
// that, and the blocks hold that once.
bool InitializeStacks(mesh_builder *Builder, mesh_capacities const &Capacities) {
  torvex_int64 const Vertices = Capacities.Vertices, UsualVertices = Capacities.Vertices / 4;
  torvex_int64 const UsualCorners = Capacities.Corners / 2, UsualTriangles = Capacities.Triangles / 2;
  bool Ok = InitializeStack(&Builder->Vertices, Builder->VertexSize, Vertices, UsualVertices);
  Ok = InitializeStack(&Builder->NextInRing, 4, Vertices, UsualVertices) && Ok;
  Ok = InitializeStack(&Builder->VertexTriangle, 4, Vertices, UsualVertices) && Ok;
  Ok = InitializeStack(&Builder->VertexOrigin, 4, Vertices, UsualVertices) && Ok;
  Ok = InitializeStack(&Builder->VertexCopiedFrom, 4, Vertices, UsualVertices) && Ok;
  Ok = InitializeStack(&Builder->TriangleCorners, 4, Capacities.Corners, UsualCorners) && Ok;
  Ok = InitializeStack(&Builder->NextInMaterial, 4, Capacities.Triangles, UsualTriangles) && Ok;
  Ok = InitializeStack(&Builder->PolygonIndexStarts, 4, Capacities.Polygons, UsualTriangles) && Ok;
  Ok = InitializeStack(&Builder->PolygonIndices, 4, Capacities.Polygons, UsualCorners) && Ok;
  Ok = InitializeStack(&Builder->Edges, sizeof(mesh_builder_edge), Capacities.Corners, UsualCorners) && Ok;
  Ok = InitializeStack(&Builder->TriangleFrames, sizeof(tangent_frame), Capacities.Triangles, UsualTriangles) && Ok;
  Ok = InitializeStack(&Builder->VertexFrames, sizeof(tangent_frame), Vertices, UsualVertices) && Ok;
  if (Builder->PackedDirectionCount > 0)
    Ok = InitializeStack(&Builder->PackedDirectionValues, 12 * Builder->PackedDirectionCount, Vertices, UsualVertices) &&
         NewStackUnits(&Builder->PackedDirectionValues, (torvex_uint32)Builder->PositionCount) && Ok;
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

// Keeps the strongest positive weights of Accumulator in decreasing order
// (equal weights by bone index) and normalises them into Weights and Bones;
// see PushVertex.
void SortBoneWeights(mesh_builder const *Builder, torvex_real32 const *Accumulator, torvex_real32 *Weights,
                     torvex_uint32 *Bones) {
  torvex_int32 const Slots = Builder->VertexBoneCount;
  // Slots past the layout's are never written: they stay as the zeroed
  // block they lie in left them.
  for (torvex_int32 Slot = 0; Slot < Slots; ++Slot) Weights[Slot] = 0.0f, Bones[Slot] = 0;
  for (torvex_int32 Bone = 0; Bone < Builder->BoneCount; ++Bone) {
    torvex_real32 const Weight = Accumulator[Bone];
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

// The sorted weights and their bones one after the other, as
// SortedWeightLayout reads them.
struct sorted_weights {
  torvex_real32 Weights[MeshBuilderMaxBoneSlots];
  torvex_uint32 Bones[MeshBuilderMaxBoneSlots];
};
static_assert(offsetof(mesh_builder, SortedBones) ==
                  offsetof(mesh_builder, SortedWeights) + offsetof(sorted_weights, Bones),
              "SortedWeightLayout reads the builder's sorted bones right after its sorted weights");

// Writes a position vertex: Position, the sorted weights of Accumulator, and
// every other member zero. Bones lies right after Weights, as in
// sorted_weights.
void WritePositionVertex(mesh_builder const *Builder, torvex_real32 const *Position, torvex_real32 const *Accumulator,
                         torvex_real32 *Weights, torvex_uint32 *Bones, void *Vertex) {
  SortBoneWeights(Builder, Accumulator, Weights, Bones);
  ConvertPairedVertex(Builder->PositionToVertex, Builder->VertexMemberCount, true, Position, Vertex);
  ConvertPairedVertex(Builder->WeightsToVertex, Builder->VertexMemberCount, false, Weights, Vertex);
  if (Builder->BoneWeightsMember)
    EnsureExactOneNorm(Builder->BoneWeightsMember, (char *)Vertex + Builder->BoneWeightsOffset);
}

// Appends one unit, unwritten, to every per-vertex stack; false when one
// cannot grow.
bool PushVertexUnits(mesh_builder *Builder, torvex_int32 *Index) {
  return NewStackUnit(&Builder->Vertices, Index) && NewStackUnit(&Builder->NextInRing, nullptr) &&
         NewStackUnit(&Builder->VertexTriangle, nullptr) && NewStackUnit(&Builder->VertexOrigin, nullptr) &&
         NewStackUnit(&Builder->VertexCopiedFrom, nullptr) &&
         (Builder->PackedDirectionCount == 0 || NewStackUnit(&Builder->PackedDirectionValues, nullptr));
}

// Appends one vertex to every per-vertex stack, its links -1; null with an
// error when full.
void *AppendVertex(mesh_builder *Builder, torvex_int32 *Index) {
  if (UsedUnits(Builder->Vertices) >= Builder->VertexCapacity) {
    TorvexLog(ErrorLog, VertexDataLogOrigin, "The mesh builder's %d vertices are used up", Builder->VertexCapacity);
    return nullptr;
  }
  torvex_int32 Vertex;
  if (!PushVertexUnits(Builder, &Vertex)) return nullptr;
  if (Index) *Index = Vertex;
  stack_allocator *Links[] = {&Builder->NextInRing, &Builder->VertexTriangle, &Builder->VertexOrigin,
                              &Builder->VertexCopiedFrom};
  for (stack_allocator *Link : Links) Int32Unit(*Link, Vertex) = -1;
  return GetStackUnit(&Builder->Vertices, Vertex);
}

torvex_real32 SquaredDistance(torvex_real32 const *A, torvex_real32 const *B, torvex_int32 Count) {
  torvex_real32 Sum = 0.0f;
  for (torvex_int32 Index = 0; Index < Count; ++Index) Sum += (A[Index] - B[Index]) * (A[Index] - B[Index]);
  return Sum;
}

// Whether corner record CornerRecord welds to StoredRecord, a vertex read
// back in the corner layout: every direction and channel within its
// tolerance. Position and bones are shared by the ring already.
bool CornerRecordsEqual(mesh_builder const *Builder, void const *CornerRecord, void const *StoredRecord) {
  torvex_real32 const *Corner = (torvex_real32 const *)CornerRecord;
  torvex_real32 const *Stored = (torvex_real32 const *)StoredRecord;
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

// Keep copies the packed directions' float values from a corner record
// (direction d at 12 x d bytes) into Values (3 real32 each, in
// PackedDirections order); Restore copies them back into a record.
void KeepPackedDirections(mesh_builder const *Builder, void const *Record, void *Values) {
  for (torvex_int32 Packed = 0; Packed < Builder->PackedDirectionCount; ++Packed)
    std::memcpy((char *)Values + 12 * Packed, (char const *)Record + 12 * Builder->PackedDirections[Packed], 12);
}

void RestorePackedDirections(mesh_builder const *Builder, void const *Values, void *Record) {
  for (torvex_int32 Packed = 0; Packed < Builder->PackedDirectionCount; ++Packed)
    std::memcpy((char *)Record + 12 * Builder->PackedDirections[Packed], (char const *)Values + 12 * Packed, 12);
}

// Copies the packed directions of corner record From into corner record To.
void CopyPackedDirections(mesh_builder const *Builder, void const *From, void *To) {
  for (torvex_int32 Packed = 0; Packed < Builder->PackedDirectionCount; ++Packed) {
    torvex_int32 const Offset = 12 * Builder->PackedDirections[Packed];
    std::memcpy((char *)To + Offset, (char const *)From + Offset, 12);
  }
}

// Reads vertex Vertex back in the corner layout into Record: its packed
// directions as the floats that made it, the rest as stored.
void ReadVertexAsCorner(mesh_builder const *Builder, torvex_int32 Vertex, void *Record) {
  ConvertPairedVertex(Builder->VertexToCorner, Builder->CornerMemberCount, true,
                      GetStackUnit(&Builder->Vertices, Vertex), Record);
  if (Builder->PackedDirectionCount > 0)
    RestorePackedDirections(Builder, GetStackUnit(&Builder->PackedDirectionValues, Vertex), Record);
}

// Whether corner k welds to vertex Vertex.
bool VerticesEqual(mesh_builder *Builder, torvex_int32 k, torvex_int32 Vertex) {
  ReadVertexAsCorner(Builder, Vertex, Builder->ScratchCorner);
  return CornerRecordsEqual(Builder, Builder->CornerRecord[k], Builder->ScratchCorner);
}

// Gives vertex Vertex the corner members of Record, as made by corner k of
// triangle Triangle.
void WriteCornerVertex(mesh_builder *Builder, void const *Record, torvex_int32 Vertex, torvex_int32 Triangle,
                       torvex_int32 k) {
  ConvertPairedVertex(Builder->CornerToVertex, Builder->VertexMemberCount, false, Record,
                      GetStackUnit(&Builder->Vertices, Vertex));
  if (Builder->PackedDirectionCount > 0)
    KeepPackedDirections(Builder, Record, GetStackUnit(&Builder->PackedDirectionValues, Vertex));
  Int32Unit(Builder->VertexTriangle, Vertex) = Triangle;
  Int32Unit(Builder->VertexOrigin, Vertex) = 3 * Triangle + k;
}

// Makes Position the first vertex of its own ring.
void StartRing(mesh_builder *Builder, torvex_int32 Position) {
  Int32Unit(Builder->NextInRing, Position) = Position;
  Builder->RingLast[Position] = Position;
}

// Links Vertex into Position's ring behind its last vertex.
void LinkRingVertex(mesh_builder *Builder, torvex_int32 Position, torvex_int32 Vertex) {
  Int32Unit(Builder->NextInRing, Builder->RingLast[Position]) = Vertex;
  Int32Unit(Builder->NextInRing, Vertex) = Position;
  Builder->RingLast[Position] = Vertex;
}


// A new vertex behind the last of Position's ring; -1 when full.
torvex_int32 AddRingVertex(mesh_builder *Builder, torvex_int32 Position) {
  torvex_int32 Vertex;
  void *Bytes = AppendVertex(Builder, &Vertex);
  if (!Bytes) return -1;
  std::memcpy(Bytes, GetStackUnit(&Builder->Vertices, Position), (size_t)Builder->VertexSize);
  LinkRingVertex(Builder, Position, Vertex);
  return Vertex;
}

torvex_int32 FindOrAddVertex(mesh_builder *Builder, torvex_int32 k, torvex_int32 Triangle) {
  if (!Builder->CornersQuantized) QuantizeCornerRecord(Builder, Builder->CornerRecord[k], Builder->ScratchVertex);
  torvex_int32 const Position = Builder->CornerPositionVertex[k];
  torvex_int32 Vertex = Position;
  if (Int32Unit(Builder->NextInRing, Position) == -1) {
    StartRing(Builder, Position);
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
  WriteCornerVertex(Builder, Builder->CornerRecord[k], Vertex, Triangle, k);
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
// closed surface) chain about one deep: a table that grows with the mesh,
// so a scene of many small meshes neither holds nor clears a large table
// per mesh.
torvex_int32 ChooseEdgeBucketBits(torvex_int64 TriangleCount) {
  torvex_int32 Bits = MeshBuilderMinEdgeBucketBits;
  while (Bits < 30 && ((torvex_int64)1 << Bits) < TriangleCount + TriangleCount / 2) ++Bits;
  return Bits;
}

// One block: the builder record and its fixed arrays, zeroed up to the
// arrays of a size that grows with the mesh, which come last and which
// SetInitialState fills (clearing them first would touch megabytes twice).
mesh_builder *AllocateBuilder(torvex_int32 VertexCount, torvex_int32 BoneCount, torvex_int32 MaterialCount,
                              layout_counts const &Counts, mesh_capacities const &Capacities) {
  torvex_int32 const CornerMembers = CornerDirectionCount + Counts.Channels;
  torvex_int32 const CornerRecordSize = CornerDirectionBytes + CornerChannelBytes * Counts.Channels;
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  mesh_builder *Builder;
  mesh_builder Pieces;  // the arrays' addresses, moved into the block's record below
  char *CornerRecords;
  AggrAllocPtr(&Plan, Builder);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)BoneCount, Pieces.BoneWeightAccumulator);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MaterialCount, Pieces.MaterialFirstTriangle);
  AggrAllocSizePtr(&Plan, (torvex_uint64)CornerRecordSize * 4, CornerRecords);
  AggrAllocSizePtr(&Plan, (torvex_uint64)Counts.VertexSize, Pieces.ScratchVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)CornerMembers + 1, Pieces.WorkingCornerLayout);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.ComponentNames);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.CornerToVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)CornerMembers, Pieces.VertexToCorner);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.PositionToVertex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Counts.Members, Pieces.WeightsToVertex);
  torvex_int32 const EdgeBucketBits = ChooseEdgeBucketBits(Capacities.Triangles / 2);
  torvex_uint64 const Filled = AggrAllocArrayPtr(&Plan, (torvex_uint64)1 << EdgeBucketBits, Pieces.EdgeBuckets);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)Capacities.Triangles, Pieces.TriangleOutputIndex);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)VertexCount, Pieces.RingLast);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  std::memset((void *)Builder, 0, (size_t)Filled);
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
  FindPackedDirections(Builder);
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
  WritePositionVertex(Builder, Builder->CurrentPosition, Builder->BoneWeightAccumulator, Builder->SortedWeights,
                      Builder->SortedBones, Vertex);
  for (torvex_real32 &Axis : Builder->CurrentPosition) Axis = 0.0f;
  for (torvex_int32 Bone = 0; Bone < Builder->BoneCount; ++Bone) Builder->BoneWeightAccumulator[Bone] = 0.0f;
}

namespace {
enum : torvex_int32 { PositionBlockMinimumVertices = 4096 };

// One range's work area for PushVertexBlock: the sorted weights, then the
// accumulator's BoneCount entries.
torvex_uint64 PositionRangeBytes(mesh_builder const *Builder) {
  return (sizeof(sorted_weights) + sizeof(torvex_real32) * (torvex_uint64)Builder->BoneCount + 7) & ~(torvex_uint64)7;
}
}  // namespace

bool PushVertexBlock(mesh_builder *Builder, mesh_position_block const *Block) {
  CheckParameter(Builder && Block && Block->Count >= 0 && (Block->Count == 0 || Block->Positions),
                 VertexDataLogOrigin, false);
  if ((torvex_int64)UsedUnits(Builder->Vertices) + Block->Count > Builder->PositionCount) return false;
  torvex_int32 const ThreadCount = Builder->ThreadCount > 1 ? Builder->ThreadCount : 1;
  torvex_int32 const Ranges = CountSideBySideRanges(Block->Count, PositionBlockMinimumVertices, ThreadCount);
  torvex_uint64 const RangeBytes = PositionRangeBytes(Builder);
  char *Area = (char *)TorvexAllocate(8, RangeBytes * (torvex_uint64)Ranges);
  if (!Area) return false;
  // Cleared once: sorting writes only the layout's slots of the weights.
  std::memset(Area, 0, (size_t)(RangeBytes * (torvex_uint64)Ranges));
  torvex_int32 const First = UsedUnits(Builder->Vertices);
  // All or none: a block pushed in part would leave corners naming
  // vertices that are not there.
  if (!NewStackUnits(&Builder->Vertices, (torvex_uint32)Block->Count)) {
    TorvexDeallocate(Area);
    return false;
  }
  RunNumberedRangesSideBySide(Block->Count, PositionBlockMinimumVertices, ThreadCount,
                              [&](torvex_int32 Range, torvex_int64 Begin, torvex_int64 End) {
    sorted_weights *Sorted = (sorted_weights *)(void *)(Area + RangeBytes * (torvex_uint64)Range);
    torvex_real32 *Accumulator = (torvex_real32 *)(void *)(Sorted + 1);
    for (torvex_int64 Index = Begin; Index < End; ++Index) {
      for (torvex_int32 Bone = 0; Bone < Builder->BoneCount; ++Bone) Accumulator[Bone] = 0.0f;
      if (Block->AddWeights) Block->AddWeights(Block->User, (torvex_int32)Index, Accumulator);
      WritePositionVertex(Builder, Block->Positions + 3 * Index, Accumulator, Sorted->Weights, Sorted->Bones,
                          GetStackUnit(&Builder->Vertices, First + (torvex_int32)Index));
    }
  });
  TorvexDeallocate(Area);
  return true;
}

void QuantizeCornerRecord(mesh_builder const *Builder, void *Record, void *Scratch) {
  // Packed directions weld on the floats given, not on their codes.
  char Given[CornerDirectionBytes];
  bool const KeepsPacked = Builder->PackedDirectionCount > 0;
  if (KeepsPacked) std::memcpy(Given, Record, sizeof(Given));
  ConvertPairedVertex(Builder->CornerToVertex, Builder->VertexMemberCount, true, Record, Scratch);
  ConvertPairedVertex(Builder->VertexToCorner, Builder->CornerMemberCount, true, Scratch, Record);
  if (KeepsPacked) CopyPackedDirections(Builder, Given, Record);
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

// ---- A block of triangles welded side by side
//
// Corners weld only within the ring of their position vertex, and a ring
// grows in corner order. So the corners are sorted by position vertex
// (keeping corner order), each position's corners are welded on their own,
// side by side, deciding which ring vertex each corner takes or whether it
// makes one; the vertices made are then numbered in corner order, as
// AddTriangle would have appended them, and written side by side.

namespace {

enum : torvex_int32 { BlockWeldMinimumGroups = 1024 };

// The work area of one block; every array has a slot per corner unless
// said otherwise.
struct block_weld {
  mesh_builder *Builder;
  mesh_triangle_block const *Block;
  torvex_int32 FirstTriangle;   // the builder's TriangleCount before the block
  torvex_int32 CornerCount;
  torvex_int32 *Sorted;         // corners by position vertex, in corner order within each
  torvex_int32 *SortSpare;      // the sort's second buffer
  torvex_int32 *GroupStarts;    // into Sorted, one per position vertex used, and the end
  torvex_int32 GroupCount;
  torvex_int32 *Makers;         // per group, from its start: the corners that make a vertex, in order
  torvex_int32 *MakerCounts;    // per group
  torvex_int32 *CornerVertex;   // the vertex a corner takes, or -2 - m for the vertex corner m makes
  torvex_int32 *MadeVertex;     // for a corner that makes a vertex, that vertex's number
  char *MadeRecords;            // for a corner that makes a vertex, the vertex read back as a corner
  char *RangeVertices;          // per range, one vertex of scratch
  torvex_int32 ThreadCount;
};

void const *BlockRecord(block_weld const &Weld, torvex_int32 Corner) {
  return (char const *)Weld.Block->Records + (size_t)Corner * (size_t)Weld.Builder->CornerRecordSize;
}

char *MadeRecord(block_weld const &Weld, torvex_int32 Corner) {
  return Weld.MadeRecords + (size_t)Corner * (size_t)Weld.Builder->CornerRecordSize;
}

// Whether every triangle would be taken by AddTriangle and the block fits.
bool BlockFits(mesh_builder const *Builder, mesh_triangle_block const *Block) {
  if (!Builder->CornersQuantized || UsedUnits(Builder->Vertices) < Builder->PositionCount) return false;
  torvex_int64 const Count = Block->Count;
  if ((torvex_int64)Builder->TriangleCount + Count > Builder->TriangleCapacity ||
      (torvex_int64)UsedUnits(Builder->Vertices) + 3 * Count > Builder->VertexCapacity)
    return false;
  torvex_int64 const PolygonCapacity = Builder->PolygonIndices.MaxUnits;
  if ((torvex_int64)UsedUnits(Builder->PolygonIndices) + Builder->MaxPolygonCorner + 1 + 3 * Count > PolygonCapacity ||
      (torvex_int64)UsedUnits(Builder->PolygonIndexStarts) + 1 + Count > PolygonCapacity)
    return false;
  for (torvex_int64 Corner = 0; Corner < 3 * Count; ++Corner)
    if (Block->Positions[Corner] < 0 || Block->Positions[Corner] >= Builder->PositionCount) return false;
  if (Block->Materials)
    for (torvex_int64 Triangle = 0; Triangle < Count; ++Triangle)
      if (Block->Materials[Triangle] < 0 || Block->Materials[Triangle] >= Builder->MaterialCount) return false;
  return Builder->MaterialCount > 0;
}

// Lays out (Area null) or places the work area; returns its size.
torvex_uint64 PlanBlockWeld(block_weld *Weld, void *Area) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  SetAggrAllocAlignment(&Plan, 8);
  torvex_uint64 const Corners = (torvex_uint64)Weld->CornerCount;
  // Scratch for as many ranges as the corners could make groups.
  torvex_int32 const Ranges =
      CountSideBySideRanges(Weld->CornerCount, BlockWeldMinimumGroups, Weld->ThreadCount);
  AggrAllocArrayPtr(&Plan, Corners, Weld->Sorted);
  AggrAllocArrayPtr(&Plan, Corners, Weld->SortSpare);
  AggrAllocArrayPtr(&Plan, Corners + 1, Weld->GroupStarts);
  AggrAllocArrayPtr(&Plan, Corners, Weld->Makers);
  AggrAllocArrayPtr(&Plan, Corners, Weld->MakerCounts);
  AggrAllocArrayPtr(&Plan, Corners, Weld->CornerVertex);
  AggrAllocArrayPtr(&Plan, Corners, Weld->MadeVertex);
  AggrAllocSizePtr(&Plan, Corners * (torvex_uint64)Weld->Builder->CornerRecordSize, Weld->MadeRecords);
  AggrAllocSizePtr(&Plan, (torvex_uint64)Ranges * (torvex_uint64)Weld->Builder->VertexSize, Weld->RangeVertices);
  if (Area && !EndAggrAllocInPlace(&Plan, Area)) return 0;
  return Plan.Refused ? 0 : Plan.TotalSize;
}

// The builder's work area, grown to the block's; false when it cannot be had.
bool TakeBlockWeldArea(block_weld *Weld) {
  mesh_builder *Builder = Weld->Builder;
  torvex_uint64 const Size = PlanBlockWeld(Weld, nullptr);
  if (!Size) return false;
  if (Size > Builder->BlockWeldAreaSize) {
    TorvexDeallocate(Builder->BlockWeldArea);
    Builder->BlockWeldAreaSize = 0;
    Builder->BlockWeldArea = TorvexAllocate(8, Size);
    if (!Builder->BlockWeldArea) return false;
    Builder->BlockWeldAreaSize = Size;
  }
  return PlanBlockWeld(Weld, Builder->BlockWeldArea) == Size;
}

// Sorts the corners by position vertex, a byte at a time from the lowest
// (each pass keeps the order of equal bytes, so corners keep their order),
// and cuts the result into one group per position vertex.
void GroupCornersByPosition(block_weld *Weld) {
  torvex_int32 const *Positions = Weld->Block->Positions;
  torvex_int32 *From = Weld->SortSpare, *To = Weld->Sorted;
  torvex_int32 Highest = 0;
  for (torvex_int32 Corner = 0; Corner < Weld->CornerCount; ++Corner) {
    From[Corner] = Corner;
    if (Highest < Positions[Corner]) Highest = Positions[Corner];
  }
  for (torvex_int32 Shift = 0; Shift == 0 || (Shift < 32 && (Highest >> Shift) != 0); Shift += 8) {
    torvex_int32 Starts[257] = {0};
    for (torvex_int32 Index = 0; Index < Weld->CornerCount; ++Index) ++Starts[((Positions[From[Index]] >> Shift) & 255) + 1];
    for (torvex_int32 Digit = 0; Digit < 256; ++Digit) Starts[Digit + 1] += Starts[Digit];
    for (torvex_int32 Index = 0; Index < Weld->CornerCount; ++Index)
      To[Starts[(Positions[From[Index]] >> Shift) & 255]++] = From[Index];
    torvex_int32 *Swap = From;
    From = To;
    To = Swap;
  }
  if (From != Weld->Sorted) std::memcpy(Weld->Sorted, From, sizeof(torvex_int32) * (size_t)Weld->CornerCount);
  Weld->GroupCount = 0;
  for (torvex_int32 Index = 0; Index < Weld->CornerCount; ++Index)
    if (Index == 0 || Positions[Weld->Sorted[Index]] != Positions[Weld->Sorted[Index - 1]])
      Weld->GroupStarts[Weld->GroupCount++] = Index;
  Weld->GroupStarts[Weld->GroupCount] = Weld->CornerCount;
}

// The vertex of Position's ring (as it stood before the block) or of the
// group's vertices made so far that Corner welds to, as CornerVertex holds
// it; -1 when none. Corner's own made-record slot serves as scratch.
torvex_int32 FindWeldedVertex(block_weld const &Weld, torvex_int32 Group, torvex_int32 Position,
                              torvex_int32 Corner) {
  mesh_builder const *Builder = Weld.Builder;
  if (Builder->DisableWelding) return -1;
  void const *Record = BlockRecord(Weld, Corner);
  char *Scratch = MadeRecord(Weld, Corner);
  torvex_int32 Member = Position;
  do {
    ReadVertexAsCorner(Builder, Member, Scratch);
    if (CornerRecordsEqual(Builder, Record, Scratch)) return Member;
    Member = Int32Unit(Builder->NextInRing, Member);
  } while (Member != Position);
  torvex_int32 const *Makers = Weld.Makers + Weld.GroupStarts[Group];
  for (torvex_int32 Made = 0; Made < Weld.MakerCounts[Group]; ++Made)
    if (CornerRecordsEqual(Builder, Record, MadeRecord(Weld, Makers[Made]))) return -2 - Makers[Made];
  return -1;
}

// Welds the corners of one position vertex in corner order. A vertex a
// corner makes is kept as the record AddTriangle would compare with: the
// position vertex with the corner's members, read back.
void WeldGroup(block_weld const &Weld, torvex_int32 Group, char *VertexScratch) {
  mesh_builder *Builder = Weld.Builder;
  torvex_int32 const Position = Weld.Block->Positions[Weld.Sorted[Weld.GroupStarts[Group]]];
  torvex_int32 *Makers = Weld.Makers + Weld.GroupStarts[Group];
  torvex_int32 &MakerCount = Weld.MakerCounts[Group];
  MakerCount = 0;
  for (torvex_int32 Index = Weld.GroupStarts[Group]; Index < Weld.GroupStarts[Group + 1]; ++Index) {
    torvex_int32 const Corner = Weld.Sorted[Index];
    void const *Record = BlockRecord(Weld, Corner);
    if (Int32Unit(Builder->NextInRing, Position) == -1) {
      StartRing(Builder, Position);
      WriteCornerVertex(Builder, Record, Position, Weld.FirstTriangle + Corner / 3, Corner % 3);
      Weld.CornerVertex[Corner] = Position;
      continue;
    }
    torvex_int32 Vertex = FindWeldedVertex(Weld, Group, Position, Corner);
    if (Vertex == -1) {
      std::memcpy(VertexScratch, GetStackUnit(&Builder->Vertices, Position), (size_t)Builder->VertexSize);
      ConvertPairedVertex(Builder->CornerToVertex, Builder->VertexMemberCount, false, Record, VertexScratch);
      ConvertPairedVertex(Builder->VertexToCorner, Builder->CornerMemberCount, true, VertexScratch,
                          MadeRecord(Weld, Corner));
      CopyPackedDirections(Builder, Record, MadeRecord(Weld, Corner));
      Makers[MakerCount++] = Corner;
      Vertex = -2 - Corner;
    }
    Weld.CornerVertex[Corner] = Vertex;
  }
}

// Numbers the vertices the corners make in corner order and appends their
// units, which WriteMadeVertices fills. The room was checked, so only a
// failed allocation (which the allocator reports) leaves a vertex out: its
// corners then name vertex -1, as AddTriangle's would.
void AppendMadeVertices(block_weld const &Weld) {
  for (torvex_int32 Corner = 0; Corner < Weld.CornerCount; ++Corner)
    if (Weld.CornerVertex[Corner] == -2 - Corner && !PushVertexUnits(Weld.Builder, &Weld.MadeVertex[Corner]))
      Weld.MadeVertex[Corner] = -1;
}

// Writes the group's made vertices and links them into its ring.
void WriteMadeVertices(block_weld const &Weld, torvex_int32 Group) {
  mesh_builder *Builder = Weld.Builder;
  torvex_int32 const Position = Weld.Block->Positions[Weld.Sorted[Weld.GroupStarts[Group]]];
  torvex_int32 const *Makers = Weld.Makers + Weld.GroupStarts[Group];
  for (torvex_int32 Made = 0; Made < Weld.MakerCounts[Group]; ++Made) {
    torvex_int32 const Corner = Makers[Made], Vertex = Weld.MadeVertex[Corner];
    if (Vertex < 0) continue;
    std::memcpy(GetStackUnit(&Builder->Vertices, Vertex), GetStackUnit(&Builder->Vertices, Position),
                (size_t)Builder->VertexSize);
    WriteCornerVertex(Builder, BlockRecord(Weld, Corner), Vertex, Weld.FirstTriangle + Corner / 3, Corner % 3);
    Int32Unit(Builder->VertexCopiedFrom, Vertex) = -1;
    LinkRingVertex(Builder, Position, Vertex);
  }
}

// Adds the triangles in order, as AddTriangle and EndPolygon would.
void AddBlockTriangles(block_weld const &Weld) {
  mesh_builder *Builder = Weld.Builder;
  for (torvex_int32 Index = 0; Index < Weld.Block->Count; ++Index) {
    EndPolygon(Builder);
    torvex_int32 const Triangle = Builder->TriangleCount++;
    for (torvex_int32 k = 0; k < 3; ++k) {
      torvex_int32 const Taken = Weld.CornerVertex[3 * Index + k];
      torvex_int32 const Vertex = Taken >= 0 ? Taken : Weld.MadeVertex[-2 - Taken];
      PushInt32(&Builder->TriangleCorners, Vertex);
      Builder->CornerPolygonCorner[k] = k;
      RecordPolygonCorner(Builder, k, Vertex);
    }
    Builder->CurrentMaterial = Weld.Block->Materials ? Weld.Block->Materials[Index] : 0;
    LinkIntoMaterial(Builder, Triangle);
  }
  ResetTriangleInput(Builder);
}

// Runs Each(Group, VertexScratch) for every group, side by side.
template <class work>
void ForEachGroup(block_weld const &Weld, work &&Each) {
  RunNumberedRangesSideBySide(Weld.GroupCount, BlockWeldMinimumGroups, Weld.ThreadCount,
                              [&](torvex_int32 Range, torvex_int64 Begin, torvex_int64 End) {
                                char *Scratch = Weld.RangeVertices + (size_t)Range * (size_t)Weld.Builder->VertexSize;
                                for (torvex_int64 Group = Begin; Group < End; ++Group) Each((torvex_int32)Group, Scratch);
                              });
}

}  // namespace

bool AddTriangleBlock(mesh_builder *Builder, mesh_triangle_block const *Block) {
  CheckParameter(Builder && Block && Block->Count >= 0 && (Block->Count == 0 || (Block->Records && Block->Positions)),
                 VertexDataLogOrigin, false);
  if (!BlockFits(Builder, Block)) return false;
  if (Block->Count == 0) return true;
  block_weld Weld = {};
  Weld.Builder = Builder;
  Weld.Block = Block;
  Weld.FirstTriangle = Builder->TriangleCount;
  Weld.CornerCount = 3 * Block->Count;
  Weld.ThreadCount = Builder->ThreadCount > 1 ? Builder->ThreadCount : 1;
  if (!TakeBlockWeldArea(&Weld)) return false;
  GroupCornersByPosition(&Weld);
  ForEachGroup(Weld, [&](torvex_int32 Group, char *Scratch) { WeldGroup(Weld, Group, Scratch); });
  AppendMadeVertices(Weld);
  ForEachGroup(Weld, [&](torvex_int32 Group, char *) { WriteMadeVertices(Weld, Group); });
  AddBlockTriangles(Weld);
  return true;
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
                               &Builder->Edges,          &Builder->TriangleFrames,    &Builder->VertexFrames,
                               &Builder->PackedDirectionValues};
  for (stack_allocator *Stack : Stacks) StackCleanUp(Stack);
  TorvexDeallocate(Builder->BlockWeldArea);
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
  if (Builder->PackedDirectionCount > 0)
    std::memcpy(GetStackUnit(&Builder->PackedDirectionValues, Vertex),
                GetStackUnit(&Builder->PackedDirectionValues, Source), 12 * (size_t)Builder->PackedDirectionCount);
  torvex_int32 const Next = Int32Unit(Builder->NextInRing, Source);
  Int32Unit(Builder->NextInRing, Source) = Vertex;
  Int32Unit(Builder->NextInRing, Vertex) = Next;
  if (Next < Builder->PositionCount) Builder->RingLast[Next] = Vertex;
  Int32Unit(Builder->VertexTriangle, Vertex) = Triangle;
  Int32Unit(Builder->VertexOrigin, Vertex) = Corner;
  Int32Unit(Builder->VertexCopiedFrom, Vertex) = Source;
  return Vertex;
}
