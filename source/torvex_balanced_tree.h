#ifndef TORVEX_BALANCED_TREE_H
#define TORVEX_BALANCED_TREE_H
// The one balanced search tree of the runtime: an AVL tree whose nodes come
// from chunks of a node pool and are never removed one by one. The string
// table (keyed by text), the pointer hash (keyed by address) and the
// data-tree writer's signature table (keyed by signature, with duplicate keys
// and Next/Previous links) are all this tree with their own node records.
//
// Node records embed a balanced_tree_node (the links) anywhere inside them;
// the tree sees only the links, and the owner converts back with
// GetBalancedTreeOwner. Right holds the node's balance in its two low bits:
// BalancedTreeLeftHigher 0, BalancedTreeEven 1, BalancedTreeRightHigher 2.
//
// Using it for a new keyed table (tests/core/balanced_tree_test.cpp builds
// exactly this):
//   struct signature_node {
//     torvex_uint32 Signature; void *Type;
//     balanced_tree_node Links;
//     signature_node *Next, *Previous;  // tree order, for duplicate keys
//   };
//   size_t const LinksOffset = offsetof(signature_node, Links);
//   signature_node *Owner(balanced_tree_node *L) {
//     return L ? GetBalancedTreeOwner<signature_node>(L, LinksOffset) : nullptr; }
//
//   balanced_tree Table = {};  (or a record derived from balanced_tree)
//   balanced_tree_node *Links = TakeBalancedTreeNode(&Table, sizeof(signature_node),
//                                                    LinksOffset, 32, __FILE__, __LINE__);
//   if (!Links) ... out of memory ...
//   signature_node *Node = Owner(Links);
//   Node->Signature = Signature; Node->Type = Type;
//   balanced_tree_neighbours Around = InsertBalancedTreeNode(&Table, Links,
//       [&](balanced_tree_node *Other) { return Signature >= Owner(Other)->Signature; });
//   Node->Previous = Owner(Around.Previous);  Node->Next = Owner(Around.Next);
//   if (Node->Previous) Node->Previous->Next = Node;
//   if (Node->Next) Node->Next->Previous = Node;
//   ...
//   for (signature_node *N = Owner(FindFirstBalancedTreeNode(&Table, CompareWithSignature));
//        N && N->Signature == Signature; N = N->Next) ... every earlier type with it ...
//   FreeBalancedTreeNodes(&Table);
//
// Duplicate keys: the GoesRight predicate says true for an equal key, so
// nodes with one key lie together in tree order, oldest first, and
// FindFirstBalancedTreeNode finds the oldest. InsertBalancedTreeNode returns
// the new node's neighbours in tree order; rotations never change tree order,
// so Next/Previous links set from them stay right.
//
// Not locked; a tree belongs to one thread.
#include <cstddef>

#include "torvex_types.h"

struct balanced_tree_node {
  balanced_tree_node *Left;
  torvex_uintaddr Right;  // right child | balance (two low bits)
};

enum : torvex_uint32 { BalancedTreeLeftHigher = 0, BalancedTreeEven = 1, BalancedTreeRightHigher = 2 };

// A chunk of the node pool: this head, then NodeCount node records.
struct balanced_tree_chunk {
  balanced_tree_chunk *Next;
  torvex_uint64 NodeCount;
};
static_assert(sizeof(void *) != 8 || sizeof(balanced_tree_chunk) == 16, "node chunk head is 16 bytes");

// The tree and its node pool. Tables derive from it so that its fields are
// theirs (string_table, pointer_hash).
struct balanced_tree {
  // Free nodes as runs of consecutive records: the first node of a run holds
  // the run's length in Left and the next run in Right.
  balanced_tree_node *FreeNodes;
  balanced_tree_node *Leftmost;   // the node that sorts first, or null
  balanced_tree_node *Rightmost;  // the node that sorts last, or null
  balanced_tree_node *Root;
  balanced_tree_chunk *NodeChunks;
};

inline balanced_tree_node *GetRightNode(balanced_tree_node const *Node) {
  return (balanced_tree_node *)(Node->Right & ~(torvex_uintaddr)3);
}
inline torvex_uint32 GetNodeBalance(balanced_tree_node const *Node) { return (torvex_uint32)(Node->Right & 3); }

// The record that embeds Links at LinksOffset.
template <class T>
T *GetBalancedTreeOwner(balanced_tree_node *Links, size_t LinksOffset) {
  return (T *)((char *)Links - LinksOffset);
}
template <class T>
T const *GetBalancedTreeOwner(balanced_tree_node const *Links, size_t LinksOffset) {
  return (T const *)((char const *)Links - LinksOffset);
}

// Adds a chunk of Count records of NodeSize bytes (their links LinksOffset
// bytes in) in front of the free list, allocated at File and Line. Returns
// false, the pool unchanged, when the heap fails or Count is 0.
bool GrowBalancedTreeNodePool(balanced_tree *Tree, torvex_uint64 NodeSize, torvex_uint64 LinksOffset,
                              torvex_uint64 Count, char const *File, torvex_int32 Line);
// Takes the first free node (growing the pool by GrowCount records when it is
// empty) and returns its links, or null when no node can be had. The record
// is not cleared; it belongs to the tree once inserted.
balanced_tree_node *TakeBalancedTreeNode(balanced_tree *Tree, torvex_uint64 NodeSize, torvex_uint64 LinksOffset,
                                         torvex_uint64 GrowCount, char const *File, torvex_int32 Line);
// Frees every chunk and empties the tree (all fields null).
void FreeBalancedTreeNodes(balanced_tree *Tree);

// The walk of one insertion: the ancestors of the new leaf from the root
// down, and the side taken at each. 64 levels hold any AVL tree that fits in
// memory (an AVL tree 65 levels high has over 10^13 nodes).
enum : torvex_int32 { BalancedTreeMaxDepth = 64 };
struct balanced_tree_path {
  torvex_int32 Depth;
  balanced_tree_node *Nodes[BalancedTreeMaxDepth];
  torvex_uint8 WentRight[BalancedTreeMaxDepth];
};

// The new node's neighbours in tree order (null at either end).
struct balanced_tree_neighbours {
  balanced_tree_node *Previous;
  balanced_tree_node *Next;
};

// Links Node as a leaf below the last node of Path (on the side recorded
// there) with balance even, updates Leftmost and Rightmost, and rebalances up
// the path with single or double rotations, stopping at the first ancestor
// whose height did not change. Path is the walk of InsertBalancedTreeNode.
void LinkBalancedTreeNode(balanced_tree *Tree, balanced_tree_path const *Path, balanced_tree_node *Node);

// Inserts Node. GoesRight(Other) tells whether the new node sorts after the
// node Other; it must say true for an equal key (equal keys go right) and be
// consistent with the order already in the tree. Returns the neighbours.
template <class goes_right>
balanced_tree_neighbours InsertBalancedTreeNode(balanced_tree *Tree, balanced_tree_node *Node, goes_right GoesRight) {
  balanced_tree_path Path;
  Path.Depth = 0;
  balanced_tree_neighbours Around = {nullptr, nullptr};
  for (balanced_tree_node *At = Tree->Root; At;) {
    bool Right = GoesRight(At);
    Path.Nodes[Path.Depth] = At;
    Path.WentRight[Path.Depth] = Right ? 1 : 0;
    ++Path.Depth;
    if (Right) {
      Around.Previous = At;
      At = GetRightNode(At);
    } else {
      Around.Next = At;
      At = At->Left;
    }
  }
  LinkBalancedTreeNode(Tree, &Path, Node);
  return Around;
}

// Finds a node for which Compare(Node) is 0: Compare returns < 0 when the key
// sought sorts before Node, > 0 when after. Null when there is none.
template <class compare>
balanced_tree_node *FindBalancedTreeNode(balanced_tree const *Tree, compare Compare) {
  balanced_tree_node *At = Tree->Root;
  while (At) {
    torvex_int32 Order = Compare(At);
    if (Order == 0) return At;
    At = Order < 0 ? At->Left : GetRightNode(At);
  }
  return nullptr;
}

// As FindBalancedTreeNode, but with duplicate keys the first one in tree
// order (the oldest); the others follow it through Next links.
template <class compare>
balanced_tree_node *FindFirstBalancedTreeNode(balanced_tree const *Tree, compare Compare) {
  balanced_tree_node *At = Tree->Root, *Found = nullptr;
  while (At) {
    torvex_int32 Order = Compare(At);
    if (Order == 0) Found = At;
    At = Order <= 0 ? At->Left : GetRightNode(At);
  }
  return Found;
}

#endif
