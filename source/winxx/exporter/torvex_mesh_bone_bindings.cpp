/*
 * Drops bone bindings that no vertex weights and renumbers everything that names a binding by its
 * index. RemoveUnusedBoneBindings collects the primary and morph-target vertex data and marks each
 * binding that some slot with a nonzero weight names. It then builds a NewIndex table (kept
 * bindings numbered in order, -1 for dropped ones), compacts the binding array, and rewrites
 * vertex slots and triangle-bone entries through that table. The helpers find a vertex's slots by
 * member name once per vertex data and read or write each slot at its byte offset, in the member's
 * own type.
 */
#include "torvex_mesh_bone_bindings.h"

#include <cstring>
#include <vector>

#include "torvex_data_model.h"
#include "torvex_log.h"
#include "torvex_object_conversion.h"
#include "torvex_vertex_data.h"

namespace {

// Where a vertex keeps its bone slots.
struct bone_slot_layout {
  torvex_data_type_definition const *Indices;
  torvex_data_type_definition const *Weights;  // null: every weight reads 0
  torvex_int32 IndexOffset;
  torvex_int32 WeightOffset;
  torvex_int32 SlotCount;
  torvex_int32 VertexSize;
};

// Returns false when there is no BoneIndices member, no vertex array, or a vertex size of 0 or
// less; the callers then do nothing. Weights may stay null, and SlotCount comes from the indices
// member alone.
bool FindBoneSlots(torvex_vertex_data const *VertexData, bone_slot_layout *Slots) {
  torvex_data_type_definition const *Type = VertexData->Vertices.Type;
  *Slots = bone_slot_layout{};
  Slots->Indices = FindVertexMember(Type, "BoneIndices", &Slots->IndexOffset);
  if (!Slots->Indices || !VertexData->Vertices.Items) return false;
  Slots->Weights = FindVertexMember(Type, "BoneWeights", &Slots->WeightOffset);
  Slots->SlotCount = GetMemberArrayWidth(Slots->Indices);
  Slots->VertexSize = GetTotalObjectSize(Type);
  return Slots->VertexSize > 0;
}

unsigned char *GetVertexBytes(torvex_vertex_data const *VertexData, bone_slot_layout const &Slots,
                              torvex_int32 Vertex) {
  // The 64-bit product keeps a large vertex number times the vertex size from overflowing 32 bits.
  return (unsigned char *)VertexData->Vertices.Items + (torvex_int64)Vertex * Slots.VertexSize;
}

torvex_real32 ReadSlotWeight(bone_slot_layout const &Slots, unsigned char const *Vertex, torvex_int32 Slot) {
  // Slots past the weights' array width read 0, so index slots beyond a narrower weights member
  // count as unweighted.
  if (!Slots.Weights || Slot >= GetMemberArrayWidth(Slots.Weights)) return 0.0f;
  return ConvertMemberValueToReal32(Slots.Weights->Type,
                                    Vertex + Slots.WeightOffset + (torvex_int64)Slot * GetMemberUnitSize(Slots.Weights));
}

torvex_uint32 ReadSlotIndex(bone_slot_layout const &Slots, unsigned char const *Vertex, torvex_int32 Slot) {
  return (torvex_uint32)ConvertMemberValueToInt32(
      Slots.Indices->Type, Vertex + Slots.IndexOffset + (torvex_int64)Slot * GetMemberUnitSize(Slots.Indices));
}

// The index is stored in the member's element kind. Narrow kinds keep only the low bits, so 300
// written into an 8-bit member stores 44. Kinds not listed are left untouched.
void WriteSlotIndex(bone_slot_layout const &Slots, unsigned char *Vertex, torvex_int32 Slot, torvex_uint32 Index) {
  unsigned char *Data = Vertex + Slots.IndexOffset + (torvex_int64)Slot * GetMemberUnitSize(Slots.Indices);
  switch (Slots.Indices->Type) {
    case UInt8Member:
    case Int8Member: {
      torvex_uint8 const Value = (torvex_uint8)Index;
      std::memcpy(Data, &Value, 1);
      break;
    }
    case UInt16Member:
    case Int16Member: {
      torvex_uint16 const Value = (torvex_uint16)Index;
      std::memcpy(Data, &Value, 2);
      break;
    }
    case UInt32Member:
    case Int32Member:
      std::memcpy(Data, &Index, 4);
      break;
    case Real32Member: {
      torvex_real32 const Value = (torvex_real32)Index;
      std::memcpy(Data, &Value, 4);
      break;
    }
    default:
      break;
  }
}

bool IsUsableVertexData(torvex_vertex_data const *VertexData) {
  return VertexData && VertexData->Vertices.Type;
}

}  // namespace

void MarkUsedBoneBindings(torvex_vertex_data const *VertexData, torvex_int32 BindingCount, torvex_uint8 *Used) {
  CheckParameter(Used && IsUsableVertexData(VertexData), ExporterLogOrigin, );
  bone_slot_layout Slots;
  if (!FindBoneSlots(VertexData, &Slots)) return;
  for (torvex_int32 Vertex = 0; Vertex < VertexData->Vertices.Count; ++Vertex) {
    unsigned char const *Bytes = GetVertexBytes(VertexData, Slots, Vertex);
    for (torvex_int32 Slot = 0; Slot < Slots.SlotCount; ++Slot) {
      torvex_real32 const Weight = ReadSlotWeight(Slots, Bytes, Slot);
      torvex_uint32 const Index = ReadSlotIndex(Slots, Bytes, Slot);
      // Both tests must pass: an out-of-range index marks nothing even with weight, and a
      // zero-weight slot never keeps a binding.
      if (Weight != 0.0f && Index < (torvex_uint32)BindingCount) Used[Index] = 1;  // NaN != 0
    }
  }
}

void RemapVertexBoneIndices(torvex_vertex_data *VertexData, torvex_int32 BindingCount,
                            torvex_int32 const *NewIndex) {
  CheckParameter(NewIndex && IsUsableVertexData(VertexData), ExporterLogOrigin, );
  bone_slot_layout Slots;
  if (!FindBoneSlots(VertexData, &Slots)) return;
  // Gives the new index only for an in-range binding that was kept; otherwise the slot's bytes
  // stay as they are.
  auto Remapped = [&](torvex_uint32 Index, torvex_uint32 *Result) {
    if (Index >= (torvex_uint32)BindingCount || NewIndex[Index] < 0) return false;
    *Result = (torvex_uint32)NewIndex[Index];
    return true;
  };
  for (torvex_int32 Vertex = 0; Vertex < VertexData->Vertices.Count; ++Vertex) {
    unsigned char *Bytes = GetVertexBytes(VertexData, Slots, Vertex);
    // Read before any slot is rewritten, so zero-weight slots go through slot 0's original
    // binding. Example: slot 0 names 3 with NewIndex[3] = 1, and a zero-weight slot naming dropped
    // binding 7 also becomes 1.
    torvex_uint32 const FirstIndex = ReadSlotIndex(Slots, Bytes, 0);
    for (torvex_int32 Slot = 0; Slot < Slots.SlotCount; ++Slot) {
      torvex_uint32 const Index = ReadSlotWeight(Slots, Bytes, Slot) == 0.0f ? FirstIndex : ReadSlotIndex(Slots, Bytes, Slot);
      torvex_uint32 Result;
      if (Remapped(Index, &Result)) WriteSlotIndex(Slots, Bytes, Slot, Result);
    }
  }
}

void RemapTriangleBoneIndices(torvex_tri_topology *Topology, torvex_int32 BindingCount,
                              torvex_int32 const *NewIndex) {
  if (!Topology || !NewIndex) return;
  for (torvex_int32 Entry = 0; Entry < Topology->TriangleToBoneIndexCount; ++Entry) {
    torvex_int32 &Binding = Topology->TriangleToBoneIndices[Entry].Int32;
    // Negative entries, entries at or past BindingCount, and entries naming dropped bindings are
    // kept as they are.
    if (Binding >= 0 && Binding < BindingCount && NewIndex[Binding] >= 0) Binding = NewIndex[Binding];
  }
}

void RemoveUnusedBoneBindings(torvex_mesh *Mesh) {
  // Fewer than two bindings leaves nothing worth compacting.
  if (!Mesh || Mesh->BoneBindingCount < 2) return;
  torvex_int32 const Count = Mesh->BoneBindingCount;
  std::vector<torvex_vertex_data *> Datas;
  // Copied out before push_back: the records are packed.
  if (torvex_vertex_data *Primary = Mesh->PrimaryVertexData) Datas.push_back(Primary);
  for (torvex_int32 Target = 0; Target < Mesh->MorphTargetCount; ++Target)
    if (torvex_vertex_data *Data = Mesh->MorphTargets[Target].VertexData) Datas.push_back(Data);
  // One Used table is shared by all the vertex data, so a binding weighted in any target is kept.
  std::vector<torvex_uint8> Used(Count, 0);
  for (torvex_vertex_data *Data : Datas) MarkUsedBoneBindings(Data, Count, Used.data());
  std::vector<torvex_int32> NewIndex(Count, -1);
  torvex_int32 Kept = 0;
  for (torvex_int32 Binding = 0; Binding < Count; ++Binding)
    if (Used[Binding]) NewIndex[Binding] = Kept++;
  // Kept == 0 also returns, so a mesh whose vertices weight no binding keeps all of its bindings.
  if (Kept == 0 || Kept == Count) return;
  for (torvex_int32 Binding = 0; Binding < Count; ++Binding)
    if (NewIndex[Binding] >= 0) Mesh->BoneBindings[NewIndex[Binding]] = Mesh->BoneBindings[Binding];
  Mesh->BoneBindingCount = Kept;
  // The old Count is passed because NewIndex still has one entry per original binding. Only the
  // primary topology's triangle list is rewritten.
  for (torvex_vertex_data *Data : Datas) RemapVertexBoneIndices(Data, Count, NewIndex.data());
  RemapTriangleBoneIndices(Mesh->PrimaryTopology, Count, NewIndex.data());
}
