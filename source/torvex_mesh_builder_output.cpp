// The mesh builder's sizing and output: the vertex-data and topology blocks,
// material groups, vertex maps and the side-to-neighbour map.
#include <cstddef>
#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_mesh_builder.h"
#include "torvex_side_by_side.h"

namespace {

torvex_int32 UsedUnits(stack_allocator const &Stack) { return (torvex_int32)Stack.TotalUsedUnitCount; }

torvex_int32 Int32Unit(stack_allocator const &Stack, torvex_int32 Index) {
  return *(torvex_int32 const *)GetStackUnit(&Stack, Index);
}

// Entries (vertices, triangles, sides) from which a loop is cut into ranges
// side by side; below it, starting the threads costs more than they save.
torvex_int64 const SideBySideMinimum = 16384;

// Whether another thread asked the builder to give up (mesh_builder::Stop).
bool IsBuilderStopped(mesh_builder const *Builder) {
  return Builder->Stop && __atomic_load_n(Builder->Stop, __ATOMIC_ACQUIRE) != 0;
}

// Runs Each(Begin, End) over [0, Count) in ranges side by side on the
// builder's threads, for loops whose ranges write only their own entries.
template <class work>
void RunBuilderRanges(mesh_builder const *Builder, torvex_int64 Count, work &&Each) {
  // A stopped builder skips the ranges not yet begun.
  RunRangesSideBySide(Count, SideBySideMinimum, Builder->ThreadCount, [&](torvex_int64 Begin, torvex_int64 End) {
    if (!IsBuilderStopped(Builder)) Each(Begin, End);
  });
}

// Calls Each(Units, First, Count) for every run of units of [Begin, End)
// of Stack that lie together, First being the run's first index. Every
// block of a stack but the newest is full, so a run is the part of one
// block, found with one GetStackUnit.
template <class each>
void ForEachStackRun(stack_allocator const &Stack, torvex_int64 Begin, torvex_int64 End, each &&Each) {
  torvex_int64 const PerBlock = Stack.UnitsPerBlock;
  while (Begin < End) {
    torvex_int64 const BlockEnd = (Begin / PerBlock + 1) * PerBlock;
    torvex_int64 const Count = (BlockEnd < End ? BlockEnd : End) - Begin;
    Each((char *)GetStackUnit(&Stack, (torvex_int32)Begin), Begin, Count);
    Begin += Count;
  }
}

struct stack_copy {
  stack_allocator const *Stack;
  torvex_int32 Count;  // the first Count units
  void *Out;
};

// Copies stacks into their places, cut into ranges run side by side in one
// go (each start of the threads costs more than a small copy); the copies
// of a small mesh, one range each, all on the calling thread.
void CopyStacks(mesh_builder const *Builder, stack_copy const *Copies, torvex_int32 CopyCount) {
  torvex_int64 Total = 0;
  for (torvex_int32 Copy = 0; Copy < CopyCount; ++Copy) Total += Copies[Copy].Count;
  torvex_int32 const Ranges = CountSideBySideRanges(Total, SideBySideMinimum, Builder->ThreadCount);
  RunSideBySide(CopyCount * Ranges, Ranges > 1 ? Builder->ThreadCount : 1, [&](torvex_int32 Piece) {
    stack_copy const &Copy = Copies[Piece / Ranges];
    torvex_int32 const Range = Piece % Ranges;
    char *Out = (char *)Copy.Out;
    torvex_uint32 const UnitSize = Copy.Stack->UnitSize;
    ForEachStackRun(*Copy.Stack, (torvex_int64)Copy.Count * Range / Ranges, (torvex_int64)Copy.Count * (Range + 1) / Ranges,
                    [&](char const *Units, torvex_int64 First, torvex_int64 Count) {
                      std::memcpy(Out + (size_t)First * UnitSize, Units, (size_t)Count * UnitSize);
                    });
  });
}

struct vertex_data_pieces {
  torvex_vertex_data *Record;
  torvex_data_type_definition *Layout;
  char *Vertices;
  char *Names;
};

torvex_uint64 NameTextBytes(mesh_builder const *Builder) {
  torvex_uint64 Bytes = 0;
  for (torvex_int32 Member = 0; Member < Builder->VertexMemberCount; ++Member) {
    char const *Name = Builder->ComponentNames[Member];
    Bytes += (Name ? std::strlen(Name) : 0) + 1;
  }
  return Bytes;
}

void PlanVertexData(mesh_builder const *Builder, aggr_allocation *Plan, vertex_data_pieces *Pieces) {
  BeginAggrAlloc(Plan);
  SetAggrAllocZeroFill(Plan, true);
  torvex_uint64 const Record = AggrAllocPtr(Plan, Pieces->Record);
  AggrAllocArrayPtr(Plan, (torvex_uint64)Builder->VertexMemberCount + 1, Pieces->Layout);
  AggrAllocSizePtr(Plan, (torvex_uint64)UsedUnits(Builder->Vertices) * (torvex_uint64)Builder->VertexSize,
                   Pieces->Vertices);
  AggrAllocOffsetArrayPtr(Plan, Record, offsetof(torvex_vertex_data, VertexComponentNameCount),
                          offsetof(torvex_vertex_data, VertexComponentNames), (torvex_uint32)Builder->VertexMemberCount,
                          sizeof(torvex_strings));
  AggrAllocSizePtr(Plan, NameTextBytes(Builder), Pieces->Names);
}

struct topology_pieces {
  torvex_tri_topology *Record;
};

void PlanTopology(mesh_builder const *Builder, aggr_allocation *Plan, topology_pieces *Pieces) {
  BeginAggrAlloc(Plan);
  SetAggrAllocZeroFill(Plan, true);
  torvex_uint64 const Record = AggrAllocPtr(Plan, Pieces->Record);
  torvex_uint32 const Corners = (torvex_uint32)(3 * Builder->TriangleCount);
  torvex_uint32 const Vertices = (torvex_uint32)UsedUnits(Builder->Vertices);
  auto Array = [&](torvex_uint64 CountMember, torvex_uint64 PointerMember, torvex_uint32 Count, torvex_uint64 Size) {
    AggrAllocOffsetArrayPtr(Plan, Record, CountMember, PointerMember, Count, Size);
  };
#define TORVEX_TOPOLOGY_ARRAY(CountField, Field, Count, Size) \
  Array(offsetof(torvex_tri_topology, CountField), offsetof(torvex_tri_topology, Field), Count, Size)
  TORVEX_TOPOLOGY_ARRAY(GroupCount, Groups, (torvex_uint32)Builder->UsedMaterialCount, sizeof(torvex_tri_material_group));
  TORVEX_TOPOLOGY_ARRAY(IndexCount, Indices, Corners, 4);
  TORVEX_TOPOLOGY_ARRAY(VertexToVertexCount, VertexToVertexMap, Vertices, 4);
  TORVEX_TOPOLOGY_ARRAY(VertexToTriangleCount, VertexToTriangleMap, Vertices, 4);
  TORVEX_TOPOLOGY_ARRAY(SideToNeighborCount, SideToNeighborMap, Corners, 4);
  TORVEX_TOPOLOGY_ARRAY(PolygonIndexStartCount, PolygonIndexStarts, (torvex_uint32)UsedUnits(Builder->PolygonIndexStarts), 4);
  TORVEX_TOPOLOGY_ARRAY(PolygonIndexCount, PolygonIndices, (torvex_uint32)UsedUnits(Builder->PolygonIndices), 4);
#undef TORVEX_TOPOLOGY_ARRAY
}

// The plan's total rounded up to 4; 0 with the parameter check from 2^31 on.
torvex_int32 CheckedBlockSize(aggr_allocation const &Plan) {
  torvex_uint64 const Size = (Plan.TotalSize + 3) & ~(torvex_uint64)3;
  CheckParameter(!Plan.Refused && Size < 0x80000000ull, VertexDataLogOrigin, 0);
  return (torvex_int32)Size;
}

void WriteVertexData(mesh_builder const *Builder, vertex_data_pieces const &Pieces) {
  std::memcpy(Pieces.Layout, Builder->VertexType,
              sizeof(torvex_data_type_definition) * (size_t)(Builder->VertexMemberCount + 1));
  torvex_int32 const VertexCount = UsedUnits(Builder->Vertices);
  stack_copy const Copy = {&Builder->Vertices, VertexCount, Pieces.Vertices};
  CopyStacks(Builder, &Copy, 1);
  Pieces.Record->Vertices.Type = Pieces.Layout;
  Pieces.Record->Vertices.Count = VertexCount;
  Pieces.Record->Vertices.Items = Pieces.Vertices;
  char *Text = Pieces.Names;
  for (torvex_int32 Member = 0; Member < Builder->VertexMemberCount; ++Member) {
    char const *Name = Builder->ComponentNames[Member];
    size_t const Length = Name ? std::strlen(Name) : 0;
    if (Length) std::memcpy(Text, Name, Length);
    Text[Length] = 0;
    Pieces.Record->VertexComponentNames[Member].String = Text;
    Text += Length + 1;
  }
}

// Groups by increasing material, each material's triangles newest first.
// The material chains are walked by one thread, which numbers the
// triangles; their corners then go to their numbered places side by side.
void WriteGroupsAndIndices(mesh_builder *Builder, torvex_tri_topology *Topology) {
  torvex_int32 Written = 0, Group = 0;
  for (torvex_int32 Material = 0; Material < Builder->MaterialCount; ++Material) {
    torvex_int32 Triangle = Builder->MaterialFirstTriangle[Material];
    if (Triangle < 0) continue;
    torvex_tri_material_group &Out = Topology->Groups[Group++];
    Out.MaterialIndex = Material;
    Out.TriFirst = Written;
    for (; Triangle >= 0; Triangle = Int32Unit(Builder->NextInMaterial, Triangle))
      Builder->TriangleOutputIndex[Triangle] = Written++;
    Out.TriCount = Written - Out.TriFirst;
  }
  RunBuilderRanges(Builder, Written, [&](torvex_int64 Begin, torvex_int64 End) {
    for (torvex_int32 Triangle = (torvex_int32)Begin; Triangle < (torvex_int32)End; ++Triangle) {
      torvex_int32 const Output = Builder->TriangleOutputIndex[Triangle];
      for (torvex_int32 k = 0; k < 3; ++k)
        Topology->Indices[3 * Output + k].Int32 = Int32Unit(Builder->TriangleCorners, 3 * Triangle + k);
    }
  });
}

void WriteVertexMaps(mesh_builder const *Builder, torvex_tri_topology *Topology) {
  stack_copy const Copies[] = {
      {&Builder->NextInRing, Topology->VertexToVertexCount, Topology->VertexToVertexMap},
      {&Builder->VertexTriangle, Topology->VertexToTriangleCount, Topology->VertexToTriangleMap},
      {&Builder->PolygonIndexStarts, Topology->PolygonIndexStartCount, Topology->PolygonIndexStarts},
      {&Builder->PolygonIndices, Topology->PolygonIndexCount, Topology->PolygonIndices}};
  CopyStacks(Builder, Copies, 4);
}

// The position vertex of every vertex, found by walking each ring once
// (every ring holds exactly one position vertex, so rings walked side by
// side never meet); null when the array cannot be had, and then
// PositionVertexOf walks the ring for each call.
torvex_int32 *FindPositionVertices(mesh_builder const *Builder) {
  torvex_int32 const Count = UsedUnits(Builder->Vertices);
  torvex_int32 const Positions = Builder->PositionCount < Count ? Builder->PositionCount : Count;
  torvex_int32 *Owners = TorvexAllocateArray(torvex_int32, Count > 0 ? Count : 1);
  if (!Owners) return nullptr;
  RunBuilderRanges(Builder, Count - Positions, [&](torvex_int64 Begin, torvex_int64 End) {
    for (torvex_int64 Vertex = Positions + Begin; Vertex < Positions + End; ++Vertex) Owners[Vertex] = -1;
  });
  RunBuilderRanges(Builder, Positions, [&](torvex_int64 Begin, torvex_int64 End) {
    for (torvex_int32 Position = (torvex_int32)Begin; Position < (torvex_int32)End; ++Position) {
      Owners[Position] = Position;
      for (torvex_int32 Vertex = Int32Unit(Builder->NextInRing, Position);
           Vertex >= Builder->PositionCount && Vertex < Count && Owners[Vertex] < 0;
           Vertex = Int32Unit(Builder->NextInRing, Vertex))
        Owners[Vertex] = Position;
    }
  });
  return Owners;
}

torvex_int32 PositionVertexOf(mesh_builder const *Builder, torvex_int32 const *Owners, torvex_int32 Vertex) {
  if (Owners && Owners[Vertex] >= 0) return Owners[Vertex];
  while (Vertex >= Builder->PositionCount) Vertex = Int32Unit(Builder->NextInRing, Vertex);
  return Vertex;
}

struct edge_key {
  torvex_uint32 Min, Max;
};

edge_key MakeEdgeKey(torvex_int32 A, torvex_int32 B) {
  torvex_uint32 const U = (torvex_uint32)A, V = (torvex_uint32)B;
  return U < V ? edge_key{U, V} : edge_key{V, U};
}

// Multiplicative hashing: the top bits of the product mix both ends, so
// neighbouring vertex numbers spread over the whole table.
torvex_uint32 EdgeBucket(mesh_builder const *Builder, edge_key Key) {
  torvex_uint64 const Mixed = (((torvex_uint64)Key.Max << 32) | Key.Min) * 0x9E3779B97F4A7C15ull;
  return (torvex_uint32)(Mixed >> (64 - Builder->EdgeBucketBits));
}

mesh_builder_edge *Edge(mesh_builder const *Builder, torvex_int32 Index) {
  return (mesh_builder_edge *)GetStackUnit(&Builder->Edges, Index);
}

// The newest record over Key's ends, or -1; Before receives the record
// chained before it in its bucket (-1 when it heads the bucket).
torvex_int32 FindNewestEdge(mesh_builder const *Builder, edge_key Key, torvex_int32 *Before) {
  *Before = -1;
  for (torvex_int32 Index = Builder->EdgeBuckets[EdgeBucket(Builder, Key)]; Index >= 0;
       Index = Edge(Builder, Index)->NextInBucket) {
    mesh_builder_edge const *Record = Edge(Builder, Index);
    if (Record->Min == Key.Min && Record->Max == Key.Max) return Index;
    *Before = Index;
  }
  return -1;
}

void WriteSideRecord(mesh_builder_edge *Record, edge_key Key, torvex_uint32 Side, torvex_int32 Index) {
  *Record = {Key.Min, Key.Max, Side, -1, Index};
}

// Makes record Index, written by WriteSideRecord and not yet in the hash,
// the newest record of Key's cycle. Reads and writes only Key's bucket: its
// head and the records chained from it.
void LinkSide(mesh_builder *Builder, edge_key Key, torvex_int32 Index) {
  torvex_int32 Before;
  torvex_int32 const Newest = FindNewestEdge(Builder, Key, &Before);
  mesh_builder_edge *Record = Edge(Builder, Index);
  torvex_int32 &Head = Builder->EdgeBuckets[EdgeBucket(Builder, Key)];
  if (Newest < 0) {
    Record->NextInBucket = Head;
    Head = Index;
    return;
  }
  // The new record takes the old newest one's places: in the cycle right
  // after it (so it leads back to the oldest) and in the bucket chain.
  mesh_builder_edge *Old = Edge(Builder, Newest);
  Record->NextSameEdge = Old->NextSameEdge;
  Old->NextSameEdge = Index;
  Record->NextInBucket = Old->NextInBucket;
  Old->NextInBucket = -1;
  if (Before < 0)
    Head = Index;
  else
    Edge(Builder, Before)->NextInBucket = Index;
}

// Adds Side as the newest record of Key's cycle and returns the record; -1
// when the edge stack is full (sides added again by a repeated
// EndMeshInPlace): the side is left out.
torvex_int32 AddSide(mesh_builder *Builder, edge_key Key, torvex_uint32 Side) {
  if (UsedUnits(Builder->Edges) >= (torvex_int64)Builder->Edges.MaxUnits) return -1;
  torvex_int32 Index;
  mesh_builder_edge *Record = (mesh_builder_edge *)NewStackUnit(&Builder->Edges, &Index);
  if (!Record) return -1;
  WriteSideRecord(Record, Key, Side, Index);
  LinkSide(Builder, Key, Index);
  return Index;
}

// The record of Side in Key's cycle (the oldest such record), or -1.
torvex_int32 FindSideRecord(mesh_builder const *Builder, edge_key Key, torvex_uint32 Side) {
  torvex_int32 Before;
  torvex_int32 const Newest = FindNewestEdge(Builder, Key, &Before);
  if (Newest < 0) return -1;
  torvex_int32 Index = Edge(Builder, Newest)->NextSameEdge;
  for (;;) {
    if (Edge(Builder, Index)->Side == Side) return Index;
    if (Index == Newest) return -1;
    Index = Edge(Builder, Index)->NextSameEdge;
  }
}

void ReduceCorners(mesh_builder const *Builder, torvex_int32 const *Owners, torvex_tri_topology const *Topology,
                   torvex_int32 Triangle, torvex_int32 *Reduced) {
  for (torvex_int32 k = 0; k < 3; ++k)
    Reduced[k] = PositionVertexOf(Builder, Owners, Topology->Indices[3 * Triangle + k].Int32);
}

edge_key SideKey(torvex_int32 const *Corners, torvex_int32 k) { return MakeEdgeKey(Corners[k], Corners[(k + 1) % 3]); }

// Adds every side in order, one thread. Returns the sides left out.
torvex_int32 AddSidesInOrder(mesh_builder *Builder, torvex_int32 const *Owners, torvex_tri_topology const *Topology) {
  torvex_int32 Corners[3];
  torvex_int32 Refused = 0;
  for (torvex_int32 Triangle = 0; Triangle < Topology->IndexCount / 3; ++Triangle) {
    ReduceCorners(Builder, Owners, Topology, Triangle, Corners);
    for (torvex_int32 k = 0; k < 3; ++k)
      Refused += AddSide(Builder, SideKey(Corners, k), (torvex_uint32)(4 * Triangle + k)) < 0;
  }
  return Refused;
}

// Takes Count records at once; false, with none taken, when they cannot
// all be had.
bool TakeSideRecords(mesh_builder *Builder, torvex_int64 Count) {
  return UsedUnits(Builder->Edges) + Count <= (torvex_int64)Builder->Edges.MaxUnits &&
         NewStackUnits(&Builder->Edges, (torvex_uint32)Count);
}

// Adds every side as AddSidesInOrder does, side by side: the records are
// written in ranges of triangles, then each thread links, in side order,
// the records of its own range of buckets. Linking a side touches only its
// bucket's head and records, so every chain, cycle and head comes out as
// from one thread adding the sides in order. False, with nothing added,
// when the mesh is small, there is one thread, or the records cannot all
// be had (AddSidesInOrder then adds what fits).
bool AddSidesSideBySide(mesh_builder *Builder, torvex_int32 const *Owners, torvex_tri_topology const *Topology) {
  torvex_int32 const Triangles = Topology->IndexCount / 3;
  torvex_int64 const Sides = 3 * (torvex_int64)Triangles;
  if (Builder->ThreadCount <= 1 || Triangles < SideBySideMinimum) return false;
  torvex_int32 const First = UsedUnits(Builder->Edges);
  if (!TakeSideRecords(Builder, Sides)) return false;
  RunBuilderRanges(Builder, Triangles, [&](torvex_int64 Begin, torvex_int64 End) {
    torvex_int32 Corners[3];
    for (torvex_int32 Triangle = (torvex_int32)Begin; Triangle < (torvex_int32)End; ++Triangle) {
      ReduceCorners(Builder, Owners, Topology, Triangle, Corners);
      for (torvex_int32 k = 0; k < 3; ++k) {
        torvex_int32 const Index = First + 3 * Triangle + k;
        edge_key const Key = SideKey(Corners, k);
        WriteSideRecord(Edge(Builder, Index), Key, (torvex_uint32)(4 * Triangle + k), Index);
      }
    }
  });
  // Records a stop left unwritten are not linked (the caller gives up).
  if (IsBuilderStopped(Builder)) return true;
  // One range of buckets per thread, as every thread reads every record's
  // ends (which no thread changes) to find the records of its range.
  torvex_int64 const BucketCount = (torvex_int64)1 << Builder->EdgeBucketBits;
  torvex_int32 const Ranges = Builder->ThreadCount;
  RunSideBySide(Ranges, Ranges, [&](torvex_int32 Range) {
    torvex_uint32 const Begin = (torvex_uint32)(BucketCount * Range / Ranges);
    torvex_uint32 const End = (torvex_uint32)(BucketCount * (Range + 1) / Ranges);
    ForEachStackRun(Builder->Edges, First, First + Sides, [&](char const *Units, torvex_int64 Index, torvex_int64 Count) {
      if (IsBuilderStopped(Builder)) return;
      mesh_builder_edge const *Records = (mesh_builder_edge const *)Units;
      for (torvex_int64 Record = 0; Record < Count; ++Record) {
        edge_key const Key = {Records[Record].Min, Records[Record].Max};
        if (EdgeBucket(Builder, Key) - Begin < End - Begin) LinkSide(Builder, Key, (torvex_int32)(Index + Record));
      }
    });
  });
  return true;
}

// Every side's neighbour: the side its record leads to in the cycle of its
// pair of ends. Sides are added in order, so while none is left out the
// record of side k of triangle t is the (3t + k)-th added here. The hash is
// only read once built, so the neighbours are found side by side.
void WriteSideToNeighborMap(mesh_builder *Builder, torvex_tri_topology *Topology) {
  torvex_int32 const Triangles = Topology->IndexCount / 3;
  torvex_int32 *Owners = FindPositionVertices(Builder);
  // Ranges a stop skipped leave the owners unwritten.
  if (IsBuilderStopped(Builder)) {
    TorvexDeallocate(Owners);
    return;
  }
  torvex_int32 const FirstRecord = UsedUnits(Builder->Edges);
  torvex_int32 const Refused =
      AddSidesSideBySide(Builder, Owners, Topology) ? 0 : AddSidesInOrder(Builder, Owners, Topology);
  // A side left out still finds its neighbours through the records of an
  // earlier EndMeshInPlace, which hold the same sides.
  if (Refused)
    TorvexLog(ErrorLog, VertexDataLogOrigin, "The mesh builder's side hash is full; %d sides were not added", Refused);
  if (IsBuilderStopped(Builder)) {
    TorvexDeallocate(Owners);
    return;
  }
  RunBuilderRanges(Builder, Triangles, [&](torvex_int64 Begin, torvex_int64 End) {
    torvex_int32 Corners[3];
    for (torvex_int32 Triangle = (torvex_int32)Begin; Triangle < (torvex_int32)End; ++Triangle) {
      if (Refused) ReduceCorners(Builder, Owners, Topology, Triangle, Corners);
      for (torvex_int32 k = 0; k < 3; ++k) {
        torvex_uint32 const Side = (torvex_uint32)(4 * Triangle + k);
        torvex_int32 const Record =
            Refused ? FindSideRecord(Builder, SideKey(Corners, k), Side) : FirstRecord + 3 * Triangle + k;
        Topology->SideToNeighborMap[3 * Triangle + k].Int32 =
            Record < 0 ? (torvex_int32)Side : (torvex_int32)Edge(Builder, Edge(Builder, Record)->NextSameEdge)->Side;
      }
    }
  });
  TorvexDeallocate(Owners);
}

}  // namespace

namespace {
template <class pieces>
torvex_int32 PlannedBlockSize(mesh_builder const *Builder,
                              void (*PlanBlock)(mesh_builder const *, aggr_allocation *, pieces *)) {
  CheckParameter(Builder, VertexDataLogOrigin, 0);
  aggr_allocation Plan;
  pieces Pieces;
  PlanBlock(Builder, &Plan, &Pieces);
  return CheckedBlockSize(Plan);
}
}  // namespace

torvex_int32 GetResultingVertexDataSize(mesh_builder const *Builder) {
  return PlannedBlockSize(Builder, PlanVertexData);
}

torvex_int32 GetResultingTopologySize(mesh_builder const *Builder) { return PlannedBlockSize(Builder, PlanTopology); }

void EndMeshInPlace(mesh_builder *Builder, void *VertexBlock, torvex_vertex_data **VertexData, void *TopologyBlock,
                    torvex_tri_topology **Topology) {
  *VertexData = nullptr;
  *Topology = nullptr;
  if (!Builder) return;
  aggr_allocation Plan;
  vertex_data_pieces Vertices;
  PlanVertexData(Builder, &Plan, &Vertices);
  if (IsBuilderStopped(Builder) || !CheckedBlockSize(Plan) || !EndAggrAllocInPlace(&Plan, VertexBlock)) return;
  WriteVertexData(Builder, Vertices);
  if (IsBuilderStopped(Builder)) return;
  *VertexData = Vertices.Record;
  topology_pieces Pieces;
  PlanTopology(Builder, &Plan, &Pieces);
  if (!CheckedBlockSize(Plan) || !EndAggrAllocInPlace(&Plan, TopologyBlock)) return;
  WriteGroupsAndIndices(Builder, Pieces.Record);
  if (IsBuilderStopped(Builder)) return;
  WriteVertexMaps(Builder, Pieces.Record);
  if (IsBuilderStopped(Builder)) return;
  WriteSideToNeighborMap(Builder, Pieces.Record);
  if (IsBuilderStopped(Builder)) return;
  *Topology = Pieces.Record;
}
