/*
 * Keeps pointer_hash as a thin layer over the balanced tree: each record is a pointer_hash_node
 * whose Links member is the tree node, so LinksOffset turns a tree node back into its record and
 * KeyOf reads the key the tree is ordered by. NewPointerHash empties the head and seeds the node
 * pool, adds take nodes from that pool, finds compare keys as unsigned 64-bit numbers, and
 * clearing frees every chunk while the head stays for reuse.
 */
#include "torvex_pointer_hash.h"

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {
size_t const LinksOffset = offsetof(pointer_hash_node, Links);
torvex_uint64 KeyOf(balanced_tree_node const *Links) { return GetPointerHashNode(Links)->Key; }
}  // namespace

pointer_hash *NewPointerHash() {
  pointer_hash *Hash = (pointer_hash *)AllocateCheckedMemory(__FILE__, __LINE__, alignof(pointer_hash),
                                                             sizeof(pointer_hash));
  if (!Hash) return nullptr;
  Hash->FreeNodes = Hash->Leftmost = Hash->Rightmost = Hash->Root = nullptr;
  Hash->NodeChunks = nullptr;
  // Without a first chunk the head is freed at once, so a failed NewPointerHash leaves nothing
  // allocated.
  if (!GrowPointerHashNodePool(Hash, PointerHashNodeChunk)) {
    TorvexDeallocate(Hash);
    return nullptr;
  }
  return Hash;
}

pointer_hash_node *AddPointerToHash(pointer_hash *Hash, torvex_uint64 Key, void *Data) {
  CheckParameter(Hash, PointerHashLogOrigin, nullptr);
  balanced_tree_node *Links = TakeBalancedTreeNode(Hash, sizeof(pointer_hash_node), LinksOffset,
                                                   PointerHashNodeChunk, __FILE__, __LINE__);
  if (!Links) return nullptr;
  pointer_hash_node *Node = GetPointerHashNode(Links);
  Node->Key = Key;
  Node->Data = Data;
  // Because the predicate uses >=, an equal key goes after the ones already present, so a
  // duplicate is kept beside the old entry rather than replacing it.
  InsertBalancedTreeNode(Hash, Links, [Key](balanced_tree_node *Other) { return Key >= KeyOf(Other); });
  return Node;
}

bool FindPointerInHash(pointer_hash const *Hash, torvex_uint64 Key, void **Data) {
  CheckParameter(Hash, PointerHashLogOrigin, false);
  balanced_tree_node *Found = FindBalancedTreeNode(Hash, [Key](balanced_tree_node *Other) {
    torvex_uint64 OtherKey = KeyOf(Other);
    return Key == OtherKey ? 0 : (Key < OtherKey ? -1 : 1);
  });
  if (!Found) return false;
  if (Data) *Data = GetPointerHashNode(Found)->Data;
  return true;
}

void ClearPointerHash(pointer_hash *Hash) {
  CheckParameter(Hash, PointerHashLogOrigin, );
  FreeBalancedTreeNodes(Hash);
}

void FreePointerHash(pointer_hash *Hash) {
  if (!Hash) return;
  ClearPointerHash(Hash);
  TorvexDeallocate(Hash);
}

bool GrowPointerHashNodePool(pointer_hash *Hash, torvex_uint64 Count) {
  CheckParameter(Hash, PointerHashLogOrigin, false);
  return GrowBalancedTreeNodePool(Hash, sizeof(pointer_hash_node), LinksOffset,
                                  Count ? Count : (torvex_uint64)PointerHashNodeChunk, __FILE__, __LINE__);
}
