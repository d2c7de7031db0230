/*
 * Sizes, times and fills the morph target data of a mesh. ClampMorphTargetCount,
 * ComputeMorphFrameStep and ComputeMorphSnapshotTime turn a requested count and an animation span
 * into a usable target count, a frame step and per-frame sample ticks. The morph_sample_arrays
 * functions share one struct: AllocateMorphSampleArrays sizes and zero-fills it, GetMorphSample
 * indexes into it, and FreeMorphSampleArrays releases it and empties it again. MakeMorphDeltas
 * rewrites a target's vertices as differences from the builder's base vertices.
 * FilterZeroDeltaMembers then drops members that are zero in every target, which after
 * MakeMorphDeltas means unchanged from the base.
 */
#include "torvex_mesh_morph_targets.h"

#include <cmath>
#include <cstring>

#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_math.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_mesh_builder.h"
#include "torvex_object_conversion.h"
#include "torvex_string.h"
#include "torvex_vertex_data.h"

// Any option other than blend-shape or frame morphs gives 0. A count above Limit is lowered to
// Limit. A frame count below 2 is raised to 2, and a negative count ends as 0. Example: frame
// option, Count 1, Limit 8 gives 2; blend-shape, Count 300, Limit 64 gives 64.
torvex_int32 ClampMorphTargetCount(torvex_uint32 MorphOption, torvex_int64 Count, torvex_int32 Limit,
                                   char const *MeshName) {
  if (MorphOption != BlendShapeMorphsOptionId && MorphOption != FrameMorphsOptionId) return 0;
  // Frame morphs need two frames. With a limit below 2, the raise to 2 further down would break
  // the limit, so no targets are given at all.
  if (MorphOption == FrameMorphsOptionId && Limit < 2) {
    TorvexLog(WarningLog, ExporterLogOrigin,
              "Mesh %s: a morph target limit of %i leaves no room for the 2 frames of a frame-by-frame morph; "
              "no frame targets are extracted.",
              MeshName ? MeshName : "", Limit);
    return 0;
  }
  // Lowering to Limit comes before the raise to 2. Since frame morphs already have Limit >= 2
  // here, the raise can never pass the limit. The logged count is capped to the int32 range.
  if (Count > Limit) {
    TorvexLog(WarningLog, ExporterLogOrigin, "Morph target count of %i exceeds limit of %i - count has been clamped.",
              (torvex_int32)(Count > 0x7FFFFFFF ? 0x7FFFFFFF : Count), Limit);
    Count = Limit;
  }
  if (MorphOption == FrameMorphsOptionId && Count < 2) {
    TorvexLog(WarningLog, ExporterLogOrigin, "Morph target count of %i is clamped to 2.",
              (torvex_int32)(Count < -0x7FFFFFFF ? -0x7FFFFFFF : Count));
    Count = 2;
  }
  return Count < 0 ? 0 : (torvex_int32)Count;
}

// N frame targets span N - 1 intervals. Example: a 2-second span with 5 targets gives a step of
// 0.5 s. A value of -1 marks the cases that have no step.
torvex_real32 ComputeMorphFrameStep(torvex_uint32 MorphOption, double SpanSeconds, torvex_int32 MorphCount) {
  if (MorphOption != FrameMorphsOptionId || MorphCount < 2) return -1.0f;
  return (torvex_real32)(SpanSeconds / (double)(MorphCount - 1));
}

// Places Frame linearly between SpanStart and SpanStop, and FrameCount < 2 gives SpanStart. The
// math runs in 128 bits so Span * Frame cannot overflow, and the result is saturated to int64.
// Example: span 0..100 with 4 frames puts frame 1 at (100+1)/3 = 33 and frame 2 at (200+1)/3 = 67.
torvex_int64 ComputeMorphSnapshotTime(torvex_int64 SpanStart, torvex_int64 SpanStop, torvex_int32 Frame,
                                      torvex_int32 FrameCount) {
  if (FrameCount < 2) return SpanStart;
  __int128 const Span = (__int128)SpanStop - SpanStart;
  __int128 const Scaled = Span * Frame;
  __int128 const Divisor = FrameCount - 1;
  // Rounded to the nearest tick, halves away from zero.
  __int128 const Offset = (Scaled >= 0 ? Scaled + Divisor / 2 : Scaled - Divisor / 2) / Divisor;
  __int128 const Time = (__int128)SpanStart + Offset;
  if (Time > INT64_MAX) return INT64_MAX;
  if (Time < INT64_MIN) return INT64_MIN;
  return (torvex_int64)Time;
}

// Computes Count1 * Count2 * ItemBytes in 64-bit unsigned math. It fails on a negative input, on
// overflow, or at MorphArrayByteLimit or above, and it leaves *Bytes unwritten when it fails. A
// zero count gives 0 bytes and succeeds.
bool ComputeMorphArrayBytes(torvex_int64 Count1, torvex_int64 Count2, torvex_int64 ItemBytes, torvex_uint64 *Bytes) {
  if (Count1 < 0 || Count2 < 0 || ItemBytes < 0) return false;
  torvex_uint64 Product;
  if (__builtin_mul_overflow((torvex_uint64)Count1, (torvex_uint64)Count2, &Product)) return false;
  if (__builtin_mul_overflow(Product, (torvex_uint64)ItemBytes, &Product)) return false;
  if (Product >= MorphArrayByteLimit) return false;
  *Bytes = Product;
  return true;
}

namespace {

torvex_real32 *AllocateZeroedSamples(torvex_uint64 Bytes) {
  // A zero size gives null. AllocateMorphSampleArrays accepts a null only when the size was zero.
  if (Bytes == 0) return nullptr;
  torvex_real32 *Samples = (torvex_real32 *)TorvexAllocate(alignof(torvex_real32), Bytes);
  if (Samples) std::memset(Samples, 0, Bytes);
  return Samples;
}

}  // namespace

// Positions and normals hold 3 floats per vertex per frame. Each color or UV set holds 4 floats
// per vertex per frame, so SetBytes is one set's size, multiplied by the set count. Example: 100
// vertices and 10 frames give 12000 direction bytes and 16000 bytes per set, so 2 color sets need
// 32000.
bool AllocateMorphSampleArrays(morph_sample_arrays *Arrays, torvex_int32 VertexCount, torvex_int32 FrameCount,
                               torvex_int32 ColorSetCount, torvex_int32 UVSetCount, char const *MeshName) {
  *Arrays = morph_sample_arrays{};
  torvex_uint64 DirectionBytes = 0, ColorBytes = 0, UVBytes = 0, SetBytes = 0;
  bool const Sized = ComputeMorphArrayBytes(VertexCount, FrameCount, 3 * sizeof(torvex_real32), &DirectionBytes) &&
                     ComputeMorphArrayBytes(VertexCount, FrameCount, 4 * sizeof(torvex_real32), &SetBytes) &&
                     ComputeMorphArrayBytes(ColorSetCount, 1, SetBytes, &ColorBytes) &&
                     ComputeMorphArrayBytes(UVSetCount, 1, SetBytes, &UVBytes);
  if (!Sized) {
    // The largest array, for the message.
    torvex_int32 const Sets = ColorSetCount > UVSetCount ? ColorSetCount : UVSetCount;
    // The exact product overflowed, so the message estimates it in double. It uses 16 bytes per
    // sample times the larger set count, capped to the int64 range.
    double const Largest = (double)VertexCount * (double)FrameCount * 16.0 * (Sets > 1 ? Sets : 1);
    torvex_int64 const Shown = Largest < 9.2e18 ? (torvex_int64)Largest : INT64_MAX;
    TorvexLog(ErrorLog, ExporterLogOrigin,
              "Vertex morph curves of mesh %s need %I64d bytes for their samples, more than can be had; they are "
              "switched off.",
              MeshName ? MeshName : "", Shown);
    return false;
  }
  Arrays->VertexCount = VertexCount;
  Arrays->FrameCount = FrameCount;
  Arrays->ColorSetCount = ColorSetCount;
  Arrays->UVSetCount = UVSetCount;
  Arrays->Positions = AllocateZeroedSamples(DirectionBytes);
  Arrays->Normals = AllocateZeroedSamples(DirectionBytes);
  Arrays->Colors = AllocateZeroedSamples(ColorBytes);
  Arrays->UVs = AllocateZeroedSamples(UVBytes);
  // Every array with a nonzero size must exist. A partial allocation is freed whole, so callers
  // see either every array or none.
  bool const Complete = (DirectionBytes == 0 || (Arrays->Positions && Arrays->Normals)) &&
                        (ColorBytes == 0 || Arrays->Colors) && (UVBytes == 0 || Arrays->UVs);
  if (!Complete) FreeMorphSampleArrays(Arrays);
  return Complete;
}

void FreeMorphSampleArrays(morph_sample_arrays *Arrays) {
  TorvexDeallocate(Arrays->Positions);
  TorvexDeallocate(Arrays->Normals);
  TorvexDeallocate(Arrays->Colors);
  TorvexDeallocate(Arrays->UVs);
  *Arrays = morph_sample_arrays{};
}

// Set -2 selects positions and -1 normals. Sets 0 to ColorSetCount-1 are colors, and the UV sets
// come after them. Samples are vertex-major: with 100 vertices and 10 frames, vertex 3 frame 2 is
// sample 32. With 2 color sets, Set 3 is UV set 1 at float 4*(1000+32) = 4128. Out-of-range input
// or a missing array gives null.
torvex_real32 *GetMorphSample(morph_sample_arrays const *Arrays, torvex_int32 Set, torvex_int32 Vertex,
                              torvex_int32 Frame) {
  if (!Arrays || Vertex < 0 || Vertex >= Arrays->VertexCount || Frame < 0 || Frame >= Arrays->FrameCount)
    return nullptr;
  torvex_int64 const Sample = (torvex_int64)Vertex * Arrays->FrameCount + Frame;
  torvex_int64 const SetSamples = (torvex_int64)Arrays->VertexCount * Arrays->FrameCount;
  if (Set == -2) return Arrays->Positions ? Arrays->Positions + 3 * Sample : nullptr;
  if (Set == -1) return Arrays->Normals ? Arrays->Normals + 3 * Sample : nullptr;
  if (Set >= 0 && Set < Arrays->ColorSetCount)
    return Arrays->Colors ? Arrays->Colors + 4 * (Set * SetSamples + Sample) : nullptr;
  Set -= Arrays->ColorSetCount;
  if (Set >= 0 && Set < Arrays->UVSetCount) return Arrays->UVs ? Arrays->UVs + 4 * (Set * SetSamples + Sample) : nullptr;
  return nullptr;
}

namespace {

// A direction stored as one u32 of three 10-bit fields.
bool IsPackedDirectionMember(torvex_data_type_definition const *Member) {
  // A u32 counts as a direction only with width 1 and "normal" or "tangent" in its name. Other u32
  // members fail IsSubtractable and keep their absolute values.
  return Member->Type == UInt32Member && GetMemberArrayWidth(Member) == 1 &&
         (FindLowercaseSubstring(Member->Name, "normal") || FindLowercaseSubstring(Member->Name, "tangent"));
}

// Float noise below 1e-6 becomes an exact zero. IsZeroMemberValue compares with 0.0f exactly, so
// without this, noise alone would keep a member from being filtered.
torvex_real32 FlushTinyDelta(torvex_real32 Delta) { return std::fabs(Delta) < 1e-6f ? 0.0f : Delta; }

// Overwrites Morph with Morph minus Base over Width elements. Packed directions are unpacked,
// subtracted per axis and repacked, with no flushing. The else branch handles Real16 members, the
// only other type IsSubtractable lets through.
void SubtractMember(torvex_data_type_definition const *Member, torvex_int32 Width, unsigned char const *Base,
                    unsigned char *Morph) {
  if (IsPackedDirectionMember(Member)) {
    torvex_uint32 BasePacked, MorphPacked;
    std::memcpy(&BasePacked, Base, 4);
    std::memcpy(&MorphPacked, Morph, 4);
    torvex_real32 BaseVector[3], MorphVector[3];
    UnpackNormal101010(BasePacked, BaseVector);
    UnpackNormal101010(MorphPacked, MorphVector);
    for (int Axis = 0; Axis < 3; ++Axis) MorphVector[Axis] -= BaseVector[Axis];
    MorphPacked = PackNormal101010(MorphVector);
    std::memcpy(Morph, &MorphPacked, 4);
    return;
  }
  for (torvex_int32 Element = 0; Element < Width; ++Element) {
    if (Member->Type == Real32Member) {
      torvex_real32 BaseValue, MorphValue;
      std::memcpy(&BaseValue, Base + 4 * Element, 4);
      std::memcpy(&MorphValue, Morph + 4 * Element, 4);
      MorphValue = FlushTinyDelta(MorphValue - BaseValue);
      std::memcpy(Morph + 4 * Element, &MorphValue, 4);
    } else {
      // Half values are subtracted as floats, flushed, then rounded back to half precision in
      // place.
      torvex_real32 const Delta = FlushTinyDelta(ConvertMemberValueToReal32(Real16Member, Morph + 2 * Element) -
                                                 ConvertMemberValueToReal32(Real16Member, Base + 2 * Element));
      torvex_real16 const Half = Real32ToReal16(Delta);
      std::memcpy(Morph + 2 * Element, &Half, 2);
    }
  }
}

// The types must match, and a packed direction pairs only with another packed direction. Apart
// from those, only real32 and real16 members are subtracted.
bool IsSubtractable(torvex_data_type_definition const *Base, torvex_data_type_definition const *Morph) {
  if (Base->Type != Morph->Type) return false;
  if (IsPackedDirectionMember(Base)) return IsPackedDirectionMember(Morph);
  return Base->Type == Real32Member || Base->Type == Real16Member;
}

}  // namespace

// Pairs each member of the builder's layout with the morph member of the same name, and pairs
// vertex i with builder vertex i. Morph members with no base counterpart, or with a type that
// cannot be subtracted, stay untouched.
void MakeMorphDeltas(mesh_builder const *Builder, torvex_vertex_data *Morph) {
  if (!Builder || !Morph || !Morph->Vertices.Type || !Morph->Vertices.Items) return;
  torvex_data_type_definition const *MorphType = Morph->Vertices.Type;
  torvex_int32 const MorphSize = GetTotalObjectSize(MorphType);
  torvex_int32 VertexCount = Morph->Vertices.Count;
  torvex_int32 const BuilderCount = GetMeshBuilderVertexCount(Builder);
  // Morph vertices past the builder's count keep their absolute values. The width used is the
  // smaller of the two members' widths.
  if (VertexCount > BuilderCount) VertexCount = BuilderCount;
  torvex_int32 BaseOffset = 0;
  // BaseOffset advances in the loop header, so a skipped member (continue) still moves the offset
  // past its bytes.
  for (torvex_data_type_definition const *Member = Builder->VertexType; Member && Member->Type != EndMember;
       BaseOffset += GetMemberTypeSize(Member), ++Member) {
    torvex_int32 MorphOffset;
    torvex_data_type_definition const *MorphMember = FindVertexMember(MorphType, Member->Name, &MorphOffset);
    if (!MorphMember || !IsSubtractable(Member, MorphMember)) continue;
    torvex_int32 Width = GetMemberArrayWidth(Member);
    if (GetMemberArrayWidth(MorphMember) < Width) Width = GetMemberArrayWidth(MorphMember);
    for (torvex_int32 Vertex = 0; Vertex < VertexCount; ++Vertex) {
      unsigned char const *Base = (unsigned char const *)GetMeshBuilderVertex(Builder, Vertex) + BaseOffset;
      unsigned char *Target = (unsigned char *)Morph->Vertices.Items + (torvex_int64)Vertex * MorphSize + MorphOffset;
      SubtractMember(Member, Width, Base, Target);
    }
  }
}

namespace {

// A packed direction is compared with the packing of a zero vector, not with all-zero bits. Floats
// compare numerically, so -0.0 counts as zero, and other types need every byte zero.
bool IsZeroMemberValue(torvex_data_type_definition const *Member, unsigned char const *Value) {
  if (IsPackedDirectionMember(Member)) {
    static torvex_real32 const Zero[3] = {0.0f, 0.0f, 0.0f};
    torvex_uint32 Packed;
    std::memcpy(&Packed, Value, 4);
    return Packed == PackNormal101010(Zero);
  }
  torvex_int32 const Width = GetMemberArrayWidth(Member);
  torvex_int32 const Unit = GetMemberUnitSize(Member);
  for (torvex_int32 Element = 0; Element < Width; ++Element) {
    unsigned char const *Data = Value + (torvex_int64)Element * Unit;
    if (Member->Type == Real32Member || Member->Type == Real16Member) {
      if (ConvertMemberValueToReal32(Member->Type, Data) != 0.0f) return false;
    } else {
      for (torvex_int32 Byte = 0; Byte < Unit; ++Byte)
        if (Data[Byte]) return false;
    }
  }
  return true;
}

// Whether member Name is zero in every vertex of every target with vertex
// data (a target whose layout lacks it counts as zero there).
bool IsZeroInEveryTarget(torvex_mesh const *Mesh, char const *Name) {
  // Targets without vertex data, or without the member, are skipped, so with no targets the result
  // is true. The first nonzero value ends the search.
  for (torvex_int32 Target = 0; Target < Mesh->MorphTargetCount; ++Target) {
    torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData;
    if (!Data || !Data->Vertices.Type || !Data->Vertices.Items) continue;
    torvex_int32 Offset;
    torvex_data_type_definition const *Member = FindVertexMember(Data->Vertices.Type, Name, &Offset);
    if (!Member) continue;
    torvex_int32 const Size = GetTotalObjectSize(Data->Vertices.Type);
    for (torvex_int32 Vertex = 0; Vertex < Data->Vertices.Count; ++Vertex)
      if (!IsZeroMemberValue(Member, (unsigned char const *)Data->Vertices.Items + (torvex_int64)Vertex * Size + Offset))
        return false;
  }
  return true;
}

// Converts Data's vertices into Layout over their own storage (Layout is no
// larger, so vertex i's new bytes never reach vertex i + 1's old ones).
void ConvertVerticesInPlace(torvex_vertex_data *Data, torvex_data_type_definition const *Layout,
                            unsigned char *Scratch) {
  // Each vertex is built in Scratch first because its new slot can overlap its own old bytes. The
  // layout is swapped last because CopyVertex reads every vertex with the old layout.
  torvex_data_type_definition const *OldLayout = Data->Vertices.Type;
  torvex_int32 const NewSize = GetTotalObjectSize(Layout);
  for (torvex_int32 Vertex = 0; Vertex < Data->Vertices.Count; ++Vertex) {
    CopyVertex(OldLayout, Data->Vertices.Items, Vertex, Layout, Scratch);
    std::memcpy((unsigned char *)Data->Vertices.Items + (torvex_int64)Vertex * NewSize, Scratch, NewSize);
  }
  Data->Vertices.Type = Layout;
}

}  // namespace

// The candidate layout comes from the first target that has vertex data. The result is false when
// there is no layout, an arena push fails, or nothing is dropped. Converted targets point at the
// layout in Arena, so Arena must outlive their use.
bool FilterZeroDeltaMembers(torvex_mesh *Mesh, memory_arena *Arena) {
  if (!Mesh || !Arena) return false;
  torvex_data_type_definition const *First = nullptr;
  for (torvex_int32 Target = 0; Target < Mesh->MorphTargetCount && !First; ++Target)
    if (torvex_vertex_data const *Data = Mesh->MorphTargets[Target].VertexData) First = Data->Vertices.Type;
  if (!First || First->Type == EndMember) return false;
  torvex_int32 MemberCount = 0;
  while (First[MemberCount].Type != EndMember) ++MemberCount;
  torvex_data_type_definition *Layout =
      (torvex_data_type_definition *)MemoryArenaPush(Arena, (torvex_int64)(MemberCount + 1) * sizeof(*Layout));
  if (!Layout) return false;
  torvex_int32 Kept = 0;
  // The first member is always kept, so the filtered layout is never empty.
  Layout[Kept++] = First[0];
  for (torvex_int32 Member = 1; Member < MemberCount; ++Member)
    if (!IsZeroInEveryTarget(Mesh, First[Member].Name)) Layout[Kept++] = First[Member];
  // The terminator is zeroed before it is marked EndMember, so its other fields are blank.
  std::memset(&Layout[Kept], 0, sizeof(*Layout));
  Layout[Kept].Type = EndMember;
  // Nothing is dropped, so no target is converted. The pushed layout stays in the arena unused.
  if (Kept == MemberCount) return false;
  torvex_int32 const NewSize = GetTotalObjectSize(Layout);
  // At least 4 bytes are pushed, so a zero-size layout still gets a scratch buffer.
  unsigned char *Scratch = (unsigned char *)MemoryArenaPush(Arena, NewSize > 0 ? NewSize : 4);
  if (!Scratch) return false;
  for (torvex_int32 Target = 0; Target < Mesh->MorphTargetCount; ++Target) {
    torvex_vertex_data *Data = Mesh->MorphTargets[Target].VertexData;
    // In-place conversion needs a layout no larger than the old one. Targets smaller than NewSize
    // are skipped and keep their own layout.
    if (!Data || !Data->Vertices.Type || GetTotalObjectSize(Data->Vertices.Type) < NewSize) continue;
    ConvertVerticesInPlace(Data, Layout, Scratch);
  }
  return true;
}
