#include "torvex_tangent_frames.h"

#include <cstring>

#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_mesh_builder.h"
#include "torvex_object_conversion.h"
#include "torvex_vertex_data.h"

namespace {

#define TORVEX_REAL32_MEMBER(Name, Width) {Real32Member, Name, nullptr, Width, {0, 0, 0}, 0}
torvex_data_type_definition const EndOfLayout = {EndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
// What the frames read of a vertex.
struct vertex_sample {
  torvex_real32 Position[3];
  torvex_real32 Normal[3];
  torvex_real32 UV[2];
};
torvex_data_type_definition const SampleLayout[] = {TORVEX_REAL32_MEMBER("Position", 3),
                                                    TORVEX_REAL32_MEMBER("Normal", 3),
                                                    TORVEX_REAL32_MEMBER("TextureCoordinates0", 2), EndOfLayout};
// What the frames write into a vertex, in tangent_frame order.
torvex_data_type_definition const FrameLayout[] = {TORVEX_REAL32_MEMBER("Tangent", 3),
                                                   TORVEX_REAL32_MEMBER("Binormal", 3),
                                                   TORVEX_REAL32_MEMBER("TangentBinormalCross", 3), EndOfLayout};
enum : torvex_int32 { SampleMembers = 3, FrameMembers = 3 };

struct frame_context {
  mesh_builder *Builder;
  vertex_member_pair Sample[SampleMembers];
};

void ReadVertex(frame_context const &Context, torvex_int32 Vertex, vertex_sample *Sample) {
  ConvertPairedVertex(Context.Sample, SampleMembers, true, GetMeshBuilderVertex(Context.Builder, Vertex), Sample);
}

torvex_int32 &Int32Unit(stack_allocator &Stack, torvex_int32 Index) {
  return *(torvex_int32 *)GetStackUnit(&Stack, Index);
}

tangent_frame &VertexFrame(mesh_builder *Builder, torvex_int32 Vertex) {
  return *(tangent_frame *)GetStackUnit(&Builder->VertexFrames, Vertex);
}

torvex_real32 Handedness(tangent_frame const &Frame) {
  torvex_real32 Cross[3];
  Cross3(Cross, Frame.T, Frame.B);
  return Dot3(Frame.N, Cross);
}

bool DifferInHandedness(tangent_frame const &A, tangent_frame const &B) {
  torvex_real32 const DetA = Handedness(A), DetB = Handedness(B);
  return DetA != 0.0f && DetB != 0.0f && ((DetA < 0.0f) != (DetB < 0.0f));
}

void TriangleFrame(vertex_sample const &A, vertex_sample const &B, vertex_sample const &C, tangent_frame *Frame) {
  torvex_real32 E1[3], E2[3];
  Subtract3(E1, B.Position, A.Position);
  Subtract3(E2, C.Position, A.Position);
  torvex_real32 const dU1 = B.UV[0] - A.UV[0], dV1 = B.UV[1] - A.UV[1];
  torvex_real32 const dU2 = C.UV[0] - A.UV[0], dV2 = C.UV[1] - A.UV[1];
  Cross3(Frame->N, E1, E2);
  NormalizeOrZero3(Frame->N);
  torvex_real32 const D = dU1 * dV2 - dU2 * dV1;
  for (torvex_int32 Axis = 0; Axis < 3; ++Axis) {
    Frame->T[Axis] = D != 0.0f ? (dV1 * E2[Axis] - dV2 * E1[Axis]) / D : 0.0f;
    Frame->B[Axis] = D != 0.0f ? (dU1 * E2[Axis] - dU2 * E1[Axis]) / D : 0.0f;
  }
  NormalizeOrZero3(Frame->T);
  NormalizeOrZero3(Frame->B);
}

// Each vertex is read once; a triangle's corners then read the samples.
bool BuildTriangleFrames(frame_context const &Context) {
  mesh_builder *Builder = Context.Builder;
  torvex_int32 const Vertices = GetMeshBuilderVertexCount(Builder);
  vertex_sample *Samples = TorvexAllocateArray(vertex_sample, (torvex_uint64)Vertices);
  if (!Samples) return false;
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex) ReadVertex(Context, Vertex, &Samples[Vertex]);
  bool Ok = true;
  for (torvex_int32 Triangle = 0; Ok && Triangle < Builder->TriangleCount; ++Triangle) {
    tangent_frame *Frame = (tangent_frame *)NewStackUnit(&Builder->TriangleFrames, nullptr);
    torvex_int32 Corners[3];
    for (torvex_int32 k = 0; k < 3; ++k) Corners[k] = Int32Unit(Builder->TriangleCorners, 3 * Triangle + k);
    Ok = Frame && Corners[0] >= 0 && Corners[1] >= 0 && Corners[2] >= 0;
    if (Ok) TriangleFrame(Samples[Corners[0]], Samples[Corners[1]], Samples[Corners[2]], Frame);
  }
  TorvexDeallocate(Samples);
  return Ok;
}

bool AppendZeroFrame(mesh_builder *Builder) {
  tangent_frame *Frame = (tangent_frame *)NewStackUnit(&Builder->VertexFrames, nullptr);
  if (Frame) *Frame = tangent_frame{};
  return Frame != nullptr;
}

// The cosine between two directions; 0 when either is zero.
torvex_real32 CosineBetween(torvex_real32 const *A, torvex_real32 const *B) {
  torvex_real32 UnitA[3] = {A[0], A[1], A[2]}, UnitB[3] = {B[0], B[1], B[2]};
  NormalizeOrZero3(UnitA);
  NormalizeOrZero3(UnitB);
  return Dot3(UnitA, UnitB);
}

bool NeedsSplit(mesh_builder const *Builder, tangent_frame const &Used, tangent_frame const &Triangle) {
  torvex_real32 const Cosine = Builder->TangentMergingCosine;
  return DifferInHandedness(Used, Triangle) ||
         (VectorLengthSquared3(Used.T) != 0.0f && CosineBetween(Used.T, Triangle.T) <= Cosine) ||
         (VectorLengthSquared3(Used.B) != 0.0f && CosineBetween(Used.B, Triangle.B) <= Cosine);
}

// Which corners still have each vertex, without rescanning the corners:
// corners move only while they are processed (in corner order), so the
// first corner that has a vertex is the first processed corner that ended on
// it, else the next of its original corners not yet processed.
struct corner_lists {
  torvex_int32 *OriginalStart;    // per original vertex + 1: start in OriginalCorners
  torvex_int32 *OriginalCorners;  // corners of each original vertex, in corner order
  torvex_int32 *NextOriginal;     // per original vertex: its first unprocessed corner's place
  torvex_int32 *FirstProcessed;   // per vertex (capacity): first processed corner on it, or -1
  torvex_int32 OriginalVertices;
  void *Block;
};

bool MakeCornerLists(mesh_builder *Builder, corner_lists *Lists) {
  torvex_int64 const Vertices = GetMeshBuilderVertexCount(Builder);
  torvex_int64 const Corners = 3 * (torvex_int64)Builder->TriangleCount;
  torvex_int64 const Ints = 2 * (Vertices + 1) + Corners + Builder->VertexCapacity;
  torvex_int32 *Block = TorvexAllocateArray(torvex_int32, (torvex_uint64)Ints);
  Lists->Block = Block;
  if (!Block) return false;
  Lists->OriginalVertices = (torvex_int32)Vertices;
  Lists->OriginalStart = Block;
  Lists->NextOriginal = Block + Vertices + 1;
  Lists->OriginalCorners = Lists->NextOriginal + Vertices + 1;
  Lists->FirstProcessed = Lists->OriginalCorners + Corners;
  for (torvex_int64 Index = 0; Index <= Vertices; ++Index) Lists->OriginalStart[Index] = 0;
  for (torvex_int32 Corner = 0; Corner < Corners; ++Corner) {
    torvex_int32 const Vertex = Int32Unit(Builder->TriangleCorners, Corner);
    if (Vertex >= 0) ++Lists->OriginalStart[Vertex + 1];
  }
  for (torvex_int64 Index = 0; Index < Vertices; ++Index) {
    Lists->OriginalStart[Index + 1] += Lists->OriginalStart[Index];
    Lists->NextOriginal[Index] = Lists->OriginalStart[Index];
  }
  for (torvex_int32 Corner = 0; Corner < Corners; ++Corner) {
    torvex_int32 const Vertex = Int32Unit(Builder->TriangleCorners, Corner);
    if (Vertex >= 0) Lists->OriginalCorners[Lists->NextOriginal[Vertex]++] = Corner;
  }
  for (torvex_int64 Index = 0; Index < Vertices; ++Index) Lists->NextOriginal[Index] = Lists->OriginalStart[Index];
  for (torvex_int32 Index = 0; Index < Builder->VertexCapacity; ++Index) Lists->FirstProcessed[Index] = -1;
  return true;
}

// The triangle of the first corner that has Vertex now that Corner (being
// processed, originally on Vertex) has left it; -1 when none has.
torvex_int32 FirstTriangleStillOn(corner_lists const &Lists, torvex_int32 Vertex) {
  if (Lists.FirstProcessed[Vertex] >= 0) return Lists.FirstProcessed[Vertex] / 3;
  if (Vertex < Lists.OriginalVertices && Lists.NextOriginal[Vertex] < Lists.OriginalStart[Vertex + 1])
    return Lists.OriginalCorners[Lists.NextOriginal[Vertex]] / 3;
  return -1;
}

// The ring member with v's bytes whose frame agrees in handedness with F,
// walking from v; -1 when that is v itself or there is none.
torvex_int32 FindTarget(mesh_builder *Builder, torvex_int32 Vertex, tangent_frame const &Triangle) {
  void const *Bytes = GetMeshBuilderVertex(Builder, Vertex);
  torvex_int32 Member = Vertex;
  do {
    if (!DifferInHandedness(VertexFrame(Builder, Member), Triangle) &&
        std::memcmp(GetMeshBuilderVertex(Builder, Member), Bytes, (size_t)Builder->VertexSize) == 0)
      return Member == Vertex ? -1 : Member;
    Member = Int32Unit(Builder->NextInRing, Member);
  } while (Member >= 0 && Member != Vertex);
  return -1;
}

void AddFrame(tangent_frame *Sum, tangent_frame const &Frame) {
  for (torvex_int32 Axis = 0; Axis < 3; ++Axis) {
    Sum->T[Axis] += Frame.T[Axis];
    Sum->B[Axis] += Frame.B[Axis];
    Sum->N[Axis] += Frame.N[Axis];
  }
}

bool AccumulateCorner(mesh_builder *Builder, corner_lists *Lists, torvex_int32 Triangle, torvex_int32 k) {
  torvex_int32 const Corner = 3 * Triangle + k;
  torvex_int32 const Vertex = Int32Unit(Builder->TriangleCorners, Corner);
  if (Vertex < 0) return true;
  if (Vertex < Lists->OriginalVertices) ++Lists->NextOriginal[Vertex];
  tangent_frame const &Frame = *(tangent_frame const *)GetStackUnit(&Builder->TriangleFrames, Triangle);
  torvex_int32 Target = FindTarget(Builder, Vertex, Frame);
  if (NeedsSplit(Builder, VertexFrame(Builder, Target >= 0 ? Target : Vertex), Frame)) {
    torvex_int32 const Split = SplitMeshBuilderVertex(Builder, Vertex, Triangle, Corner);
    if (Split >= 0 && !AppendZeroFrame(Builder)) return false;
    if (Split >= 0) Target = Split;
  }
  if (Target >= 0) {
    Int32Unit(Builder->TriangleCorners, Corner) = Target;
    Int32Unit(Builder->VertexTriangle, Target) = Triangle;
    if (Int32Unit(Builder->VertexTriangle, Vertex) == Triangle)
      Int32Unit(Builder->VertexTriangle, Vertex) = FirstTriangleStillOn(*Lists, Vertex);
  }
  torvex_int32 const Final = Target >= 0 ? Target : Vertex;
  if (Lists->FirstProcessed[Final] < 0) Lists->FirstProcessed[Final] = Corner;
  AddFrame(&VertexFrame(Builder, Final), Frame);
  return true;
}

void NormalizeFrame(tangent_frame *Frame) {
  NormalizeOrZero3(Frame->T);
  NormalizeOrZero3(Frame->B);
  NormalizeOrZero3(Frame->N);
}

void SetFrameNormals(frame_context const &Context, bool Normalize) {
  torvex_int32 const Vertices = GetMeshBuilderVertexCount(Context.Builder);
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex) {
    vertex_sample Sample;
    ReadVertex(Context, Vertex, &Sample);
    tangent_frame &Frame = VertexFrame(Context.Builder, Vertex);
    Copy3(Frame.N, Sample.Normal);
    if (Normalize) NormalizeFrame(&Frame);
  }
}

// Adds each of Frame's vectors to Sum's, or subtracts it when it points
// away (the dot product of Dot3, written out for the smoothing's hot loop).
void AddAligned(tangent_frame *Sum, tangent_frame const &Frame) {
  torvex_real32 *To[3] = {Sum->T, Sum->B, Sum->N};
  torvex_real32 const *From[3] = {Frame.T, Frame.B, Frame.N};
  for (torvex_int32 Vector = 0; Vector < 3; ++Vector) {
    torvex_real32 *R = To[Vector];
    torvex_real32 const *V = From[Vector];
    if (V[0] * R[0] + V[1] * R[1] + V[2] * R[2] >= 0.0f) {
      R[0] += V[0], R[1] += V[1], R[2] += V[2];
    } else {
      R[0] -= V[0], R[1] -= V[1], R[2] -= V[2];
    }
  }
}

bool FramesMerge(mesh_builder const *Builder, torvex_real32 const *NormalA, torvex_real32 const *NormalB,
                 tangent_frame const &FrameA, tangent_frame const &FrameB) {
  torvex_real32 const NormalDifference = AbsoluteValue(NormalA[0] - NormalB[0]) +
                                         AbsoluteValue(NormalA[1] - NormalB[1]) +
                                         AbsoluteValue(NormalA[2] - NormalB[2]);
  torvex_real32 const TangentDot = AbsoluteValue(Dot3(FrameA.T, FrameB.T));
  torvex_real32 const BinormalDot = AbsoluteValue(Dot3(FrameA.B, FrameB.B));
  return NormalDifference < 1e-5f && (TangentDot < BinormalDot ? TangentDot : BinormalDot) > Builder->TangentMergingCosine;
}

// Working arrays of the smoothing, one entry per vertex each.
struct smoothing_arrays {
  tangent_frame *Sums;
  tangent_frame *Frames;      // a copy of the vertex frames
  torvex_real32 *Normals;     // 3 per vertex
  torvex_int32 *Ring;         // the members of the ring at hand, from its first
  tangent_frame *Merging;     // per member at hand: the frames it takes, in ring order
  torvex_uint8 *Done;         // per vertex: its ring was smoothed
  void *Block;
};

bool AllocateSmoothingArrays(torvex_int64 Vertices, smoothing_arrays *Arrays) {
  torvex_uint64 const Bytes = (torvex_uint64)Vertices * (3 * sizeof(tangent_frame) + 3 * sizeof(torvex_real32) +
                                                        sizeof(torvex_int32) + 1);
  char *Block = (char *)TorvexAllocate(alignof(tangent_frame), Bytes);
  Arrays->Block = Block;
  if (!Block) return false;
  Arrays->Sums = (tangent_frame *)Block;
  Arrays->Frames = Arrays->Sums + Vertices;
  Arrays->Merging = Arrays->Frames + Vertices;
  Arrays->Normals = (torvex_real32 *)(Arrays->Merging + Vertices);
  Arrays->Ring = (torvex_int32 *)(Arrays->Normals + 3 * Vertices);
  Arrays->Done = (torvex_uint8 *)(Arrays->Ring + Vertices);
  return true;
}

// The ring of Start, walked until it returns to Start or meets -1.
torvex_int32 CollectRing(mesh_builder *Builder, torvex_int32 Start, torvex_int32 *Ring) {
  torvex_int32 Count = 0;
  torvex_int32 Vertex = Start;
  do {
    Ring[Count++] = Vertex;
    Vertex = Int32Unit(Builder->NextInRing, Vertex);
  } while (Vertex >= 0 && Vertex != Start);
  return Count;
}

// The frames that merge with ring member A, from A round the ring, into
// List; returns their count.
torvex_int32 CollectMergingFrames(mesh_builder const *Builder, smoothing_arrays const &Arrays, torvex_int32 Count,
                                  torvex_int32 A, tangent_frame *List) {
  torvex_int32 const VertexA = Arrays.Ring[A];
  torvex_int32 Merging = 0;
  for (torvex_int32 Step = 0; Step < Count; ++Step) {
    torvex_int32 const VertexB = Arrays.Ring[(A + Step) % Count];
    if (FramesMerge(Builder, Arrays.Normals + 3 * VertexA, Arrays.Normals + 3 * VertexB, Arrays.Frames[VertexA],
                    Arrays.Frames[VertexB]))
      List[Merging++] = Arrays.Frames[VertexB];
  }
  return Merging;
}

enum : torvex_int32 { SmoothingBatch = 8 };

// The sums of ring members First.. (up to SmoothingBatch of them, as many as
// their lists fit in Arrays.Merging). Every vertex of the ring starts a walk
// over it, and each walk adds to a member's sum, from the member round the
// ring, the frames that merge with its own: the same sequence Count times
// over. The members' sums are independent, so they are added side by side.
torvex_int32 SmoothRingMembers(mesh_builder const *Builder, smoothing_arrays const &Arrays, torvex_int32 Vertices,
                               torvex_int32 Count, torvex_int32 First) {
  torvex_int32 Batch = Vertices / Count;
  if (Batch > SmoothingBatch) Batch = SmoothingBatch;
  if (Batch > Count - First) Batch = Count - First;
  if (Batch < 1) Batch = 1;
  torvex_int32 Lengths[SmoothingBatch], Longest = 0;
  tangent_frame Sums[SmoothingBatch] = {};
  for (torvex_int32 Slot = 0; Slot < Batch; ++Slot) {
    Lengths[Slot] = CollectMergingFrames(Builder, Arrays, Count, First + Slot, Arrays.Merging + Slot * Count);
    if (Longest < Lengths[Slot]) Longest = Lengths[Slot];
  }
  for (torvex_int32 Walk = 0; Walk < Count; ++Walk)
    for (torvex_int32 Index = 0; Index < Longest; ++Index)
      for (torvex_int32 Slot = 0; Slot < Batch; ++Slot)
        if (Index < Lengths[Slot]) AddAligned(&Sums[Slot], Arrays.Merging[Slot * Count + Index]);
  for (torvex_int32 Slot = 0; Slot < Batch; ++Slot) Arrays.Sums[Arrays.Ring[First + Slot]] = Sums[Slot];
  return Batch;
}

// Every frame becomes the aligned sum of the frames of its ring that share
// its normal and agree with its tangents; a ring of r vertices is walked r
// times (once from each member), so each sum collects its contributions r
// times over.
bool SmoothRings(frame_context const &Context) {
  mesh_builder *Builder = Context.Builder;
  torvex_int32 const Vertices = GetMeshBuilderVertexCount(Builder);
  smoothing_arrays Arrays;
  if (!AllocateSmoothingArrays(Vertices, &Arrays)) return false;
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex) {
    vertex_sample Sample;
    ReadVertex(Context, Vertex, &Sample);
    Copy3(Arrays.Normals + 3 * Vertex, Sample.Normal);
    Arrays.Frames[Vertex] = VertexFrame(Builder, Vertex);
    Arrays.Sums[Vertex] = tangent_frame{};
    Arrays.Done[Vertex] = 0;
  }
  for (torvex_int32 Start = 0; Start < Vertices; ++Start) {
    if (Arrays.Done[Start]) continue;
    torvex_int32 const Count = CollectRing(Builder, Start, Arrays.Ring);
    for (torvex_int32 A = 0; A < Count; ++A) Arrays.Done[Arrays.Ring[A]] = 1;
    for (torvex_int32 First = 0; First < Count;) First += SmoothRingMembers(Builder, Arrays, Vertices, Count, First);
  }
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex) VertexFrame(Builder, Vertex) = Arrays.Sums[Vertex];
  TorvexDeallocate(Arrays.Block);
  return true;
}

void OrthogonalizeFrame(tangent_frame *Frame) {
  if (Handedness(*Frame) < 0.0f) {
    Cross3(Frame->B, Frame->N, Frame->T);
    Cross3(Frame->T, Frame->B, Frame->N);
  } else {
    Cross3(Frame->B, Frame->T, Frame->N);
    Cross3(Frame->T, Frame->N, Frame->B);
  }
  NormalizeFrame(Frame);
}

bool AccumulateCorners(mesh_builder *Builder) {
  corner_lists Lists;
  if (!MakeCornerLists(Builder, &Lists)) return false;
  bool Ok = true;
  for (torvex_int32 Triangle = 0; Ok && Triangle < Builder->TriangleCount; ++Triangle)
    for (torvex_int32 k = 0; Ok && k < 3; ++k) Ok = AccumulateCorner(Builder, &Lists, Triangle, k);
  TorvexDeallocate(Lists.Block);
  return Ok;
}

// Writes Frame, or each vertex's own frame when Frame is null, into the
// vertices' "Tangent", "Binormal" and "TangentBinormalCross" (members
// paired once; by name when the pairs cannot be had).
void WriteFrames(mesh_builder *Builder, tangent_frame const *Frame) {
  torvex_int32 const Vertices = GetMeshBuilderVertexCount(Builder);
  vertex_member_pair *Pairs = TorvexAllocateArray(vertex_member_pair, (torvex_uint64)Builder->VertexMemberCount);
  torvex_int32 const PairCount = Pairs ? PairVertexMembers(FrameLayout, Builder->VertexType, Pairs) : 0;
  object_conversion_state State = {};
  State.MemberCallback = ConvertPackedNormal;
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex) {
    tangent_frame const *Source = Frame ? Frame : &VertexFrame(Builder, Vertex);
    if (Pairs)
      ConvertPairedVertex(Pairs, PairCount, false, Source, GetMeshBuilderVertex(Builder, Vertex));
    else
      ConvertSingleObject(&State, FrameLayout, Source, Builder->VertexType, GetMeshBuilderVertex(Builder, Vertex));
  }
  TorvexDeallocate(Pairs);
}

}  // namespace

bool BuildTangentFrames(mesh_builder *Builder) {
  CheckParameter(Builder && Builder->VertexFrames.TotalUsedUnitCount == 0 &&
                     Builder->TriangleFrames.TotalUsedUnitCount == 0,
                 ExporterLogOrigin, false);
  frame_context Context;
  Context.Builder = Builder;
  PairVertexMembers(Builder->VertexType, SampleLayout, Context.Sample);
  if (Builder->TriangleCount == 0 || !BuildTriangleFrames(Context)) {
    TorvexLog(ErrorLog, ExporterLogOrigin, "Unable to allocate the appropriate number of tangent frames");
    return false;
  }
  torvex_int32 const Vertices = GetMeshBuilderVertexCount(Builder);
  if (Vertices == 0) return false;
  for (torvex_int32 Vertex = 0; Vertex < Vertices; ++Vertex)
    if (!AppendZeroFrame(Builder)) return false;
  if (!AccumulateCorners(Builder)) return false;
  SetFrameNormals(Context, true);
  if (!SmoothRings(Context)) return false;
  torvex_int32 const AllVertices = GetMeshBuilderVertexCount(Builder);
  for (torvex_int32 Vertex = 0; Vertex < AllVertices; ++Vertex) NormalizeFrame(&VertexFrame(Builder, Vertex));
  SetFrameNormals(Context, false);
  for (torvex_int32 Vertex = 0; Vertex < AllVertices; ++Vertex) OrthogonalizeFrame(&VertexFrame(Builder, Vertex));
  return true;
}

void GenerateTangentSpace(mesh_builder *Builder) {
  CheckParameter(Builder, ExporterLogOrigin, );
  tangent_frame const Zero = {};
  WriteFrames(Builder, &Zero);
  if (BuildTangentFrames(Builder)) {
    WriteFrames(Builder, nullptr);
    return;
  }
  TorvexLog(ErrorLog, ExporterLogOrigin, "Failed to create the tangent space");
  tangent_frame const Fixed = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  WriteFrames(Builder, &Fixed);
}
