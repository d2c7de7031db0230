#ifndef TORVEX_POINTER_HASH_H
#define TORVEX_POINTER_HASH_H
// Pointer hash: maps a pointer-sized key to one pointer of data. Despite the
// name it is the runtime's balanced tree (torvex_balanced_tree.h) ordered by
// the key as an unsigned 64-bit number, with nodes from chunks of 1024. It
// grows until cleared; entries are never removed one by one. Not locked; a
// hash belongs to one thread.
#include "torvex_balanced_tree.h"
#include "torvex_types.h"

struct pointer_hash_node {
  torvex_uint64 Key;
  void *Data;
  balanced_tree_node Links;
};

// FreeNodes, Leftmost, Rightmost, Root and NodeChunks come from
// balanced_tree; its nodes are the Links of pointer_hash_node records.
struct pointer_hash : balanced_tree {};

enum : torvex_int32 { PointerHashNodeChunk = 1024 };

// The key of an address.
inline torvex_uint64 PointerHashKey(void const *Pointer) { return (torvex_uint64)(torvex_uintaddr)Pointer; }
// The record of a node of the hash's tree (Leftmost, Rightmost, Root, children).
inline pointer_hash_node *GetPointerHashNode(balanced_tree_node *Links) {
  return GetBalancedTreeOwner<pointer_hash_node>(Links, offsetof(pointer_hash_node, Links));
}
inline pointer_hash_node const *GetPointerHashNode(balanced_tree_node const *Links) {
  return GetBalancedTreeOwner<pointer_hash_node>(Links, offsetof(pointer_hash_node, Links));
}

// Returns an empty hash with a first chunk of 1024 nodes, or null when either
// allocation fails (the allocator logged; nothing stays allocated).
pointer_hash *NewPointerHash();
// Adds Key (0 is a valid key) with Data and returns the new node, or null
// when no node can be had (the pool grows by 1024 when empty). It does not
// look for Key first: callers look first, and on null log "Out of space in
// pointer hash table" (ErrorLog, PointerHashLogOrigin) and go on without the
// entry. A null Hash logs the parameter-check message and returns null.
pointer_hash_node *AddPointerToHash(pointer_hash *Hash, torvex_uint64 Key, void *Data);
// Whether a node with Key exists; its Data goes to *Data when Data is given
// (left alone otherwise). With duplicate keys any one of them is found.
bool FindPointerInHash(pointer_hash const *Hash, torvex_uint64 Key, void **Data);
// Frees every node chunk and empties the hash; the head stays for reuse (the
// next add grows the pool again).
void ClearPointerHash(pointer_hash *Hash);
// ClearPointerHash, then frees the head; null is accepted.
void FreePointerHash(pointer_hash *Hash);
// Adds a chunk of Count nodes (1024 when Count is 0) in front of the free
// list; false when the heap fails.
bool GrowPointerHashNodePool(pointer_hash *Hash, torvex_uint64 Count);

#endif
