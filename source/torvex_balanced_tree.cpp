/*
 * Implements the node pool and insertion rebalancing of the AVL tree declared in the header. Nodes
 * are cut from heap chunks kept on a singly linked chunk list, handed out from a free list of runs
 * of consecutive records, and released only all at once with their chunks. Insertion hangs a new
 * leaf under the last node of a recorded walk, then climbs that walk updating the two-bit balances
 * packed into Right's low bits, doing at most one single or double rotation. The side-indexed
 * helpers let each mirrored case share one code path.
 */
#include "torvex_balanced_tree.h"

#include "torvex_aggr_allocation.h"
#include "torvex_memory.h"

namespace {

// Keeps the balance bits, so Right must be at least 4-byte aligned for its low two bits to be
// free.
void SetRightNode(balanced_tree_node *Node, balanced_tree_node *Right) {
  Node->Right = (torvex_uintaddr)Right | (Node->Right & 3);
}
void SetNodeBalance(balanced_tree_node *Node, torvex_uint32 Balance) {
  // Replaces only the two low bits and keeps the child pointer above them.
  Node->Right = (Node->Right & ~(torvex_uintaddr)3) | Balance;
}

balanced_tree_node *GetChild(balanced_tree_node const *Node, bool Right) {
  return Right ? GetRightNode(Node) : Node->Left;
}
void SetChild(balanced_tree_node *Node, bool Right, balanced_tree_node *Child) {
  if (Right)
    SetRightNode(Node, Child);
  else
    Node->Left = Child;
}

torvex_uint32 HigherOn(bool Right) { return Right ? BalancedTreeRightHigher : BalancedTreeLeftHigher; }

// Top is two levels higher on side Right; returns the subtree's new top,
// whose height is again what it was before the insertion.
balanced_tree_node *Rotate(balanced_tree_node *Top, bool Right) {
  balanced_tree_node *Child = GetChild(Top, Right);
  // Takes the single rotation unless Child leans inward, toward the side opposite Top's heavy
  // side.
  if (GetNodeBalance(Child) != HigherOn(!Right)) {
    // Single rotation: Child comes up.
    SetChild(Top, Right, GetChild(Child, !Right));
    SetChild(Child, !Right, Top);
    SetNodeBalance(Top, BalancedTreeEven);
    SetNodeBalance(Child, BalancedTreeEven);
    return Child;
  }
  // Double rotation: Child's inner child comes up.
  balanced_tree_node *Inner = GetChild(Child, !Right);
  torvex_uint32 InnerBalance = GetNodeBalance(Inner);
  SetChild(Child, !Right, GetChild(Inner, Right));
  SetChild(Inner, Right, Child);
  SetChild(Top, Right, GetChild(Inner, !Right));
  SetChild(Inner, !Right, Top);
  // Worked case: if Inner leaned toward Right, Top keeps its own height-h outer subtree but gets
  // Inner's shorter (h-1) subtree, so Top now leans !Right, while Child gets Inner's taller
  // subtree beside its own height-h one and is even.
  SetNodeBalance(Top, InnerBalance == HigherOn(Right) ? HigherOn(!Right) : BalancedTreeEven);
  SetNodeBalance(Child, InnerBalance == HigherOn(!Right) ? HigherOn(Right) : BalancedTreeEven);
  SetNodeBalance(Inner, BalancedTreeEven);
  return Inner;
}

}  // namespace

bool GrowBalancedTreeNodePool(balanced_tree *Tree, torvex_uint64 NodeSize, torvex_uint64 LinksOffset,
                              torvex_uint64 Count, char const *File, torvex_int32 Line) {
  // Rejects zero sizes and any Count whose byte total, 16 head bytes plus Count*NodeSize, would
  // wrap; with NodeSize 32 the limit is (2^64-1-16)/32.
  if (Count == 0 || NodeSize == 0 || Count > (~(torvex_uint64)0 - sizeof(balanced_tree_chunk)) / NodeSize)
    return false;
  balanced_tree_chunk *Chunk = (balanced_tree_chunk *)AllocateCheckedMemory(
      File, Line, alignof(balanced_tree_chunk), sizeof(balanced_tree_chunk) + Count * NodeSize);
  if (!Chunk) return false;
  Chunk->Next = Tree->NodeChunks;
  Chunk->NodeCount = Count;
  Tree->NodeChunks = Chunk;
  // The whole chunk becomes one free run. Its first record's links, LinksOffset bytes past the
  // head, hold the run length in Left and the old free-list head in Right.
  balanced_tree_node *Run = (balanced_tree_node *)((char *)(Chunk + 1) + LinksOffset);
  Run->Left = (balanced_tree_node *)(torvex_uintaddr)Count;
  Run->Right = (torvex_uintaddr)Tree->FreeNodes;
  Tree->FreeNodes = Run;
  return true;
}

balanced_tree_node *TakeBalancedTreeNode(balanced_tree *Tree, torvex_uint64 NodeSize, torvex_uint64 LinksOffset,
                                         torvex_uint64 GrowCount, char const *File, torvex_int32 Line) {
  // A failed growth is not reported here; it shows as FreeNodes still null on the next check.
  if (!Tree->FreeNodes) GrowBalancedTreeNodePool(Tree, NodeSize, LinksOffset, GrowCount, File, Line);
  balanced_tree_node *Run = Tree->FreeNodes;
  if (!Run) return nullptr;
  torvex_uintaddr Length = (torvex_uintaddr)Run->Left;
  // A run of one record is removed whole, and the free list continues with the next run.
  if (Length <= 1) {
    Tree->FreeNodes = (balanced_tree_node *)Run->Right;
  } else {
    // Otherwise the next record becomes the head of a run one shorter. Because Run points at
    // links, Rest is at the same offset inside the next record; e.g. a fresh chunk of 32 leaves a
    // run of 31.
    balanced_tree_node *Rest = (balanced_tree_node *)((char *)Run + NodeSize);
    Rest->Left = (balanced_tree_node *)(Length - 1);
    Rest->Right = Run->Right;
    Tree->FreeNodes = Rest;
  }
  return Run;
}

void FreeBalancedTreeNodes(balanced_tree *Tree) {
  balanced_tree_chunk *Chunk = Tree->NodeChunks;
  while (Chunk) {
    balanced_tree_chunk *Next = Chunk->Next;
    // Nodes are released only with their chunks, so every record taken from the pool is gone after
    // this.
    TorvexDeallocate(Chunk);
    Chunk = Next;
  }
  Tree->FreeNodes = nullptr;
  Tree->Leftmost = nullptr;
  Tree->Rightmost = nullptr;
  Tree->Root = nullptr;
  Tree->NodeChunks = nullptr;
}

void LinkBalancedTreeNode(balanced_tree *Tree, balanced_tree_path const *Path, balanced_tree_node *Node) {
  Node->Left = nullptr;
  // One store gives a null right child and the even balance.
  Node->Right = BalancedTreeEven;
  if (Path->Depth == 0) {
    Tree->Root = Tree->Leftmost = Tree->Rightmost = Node;
    return;
  }
  balanced_tree_node *Parent = Path->Nodes[Path->Depth - 1];
  bool Right = Path->WentRight[Path->Depth - 1] != 0;
  SetChild(Parent, Right, Node);
  // A walk that only went left ends below the leftmost node (and mirrored).
  if (!Right && Parent == Tree->Leftmost) Tree->Leftmost = Node;
  if (Right && Parent == Tree->Rightmost) Tree->Rightmost = Node;

  // Climbs from the new leaf's parent, where the subtree on side WentRight has just grown by one
  // level.
  for (torvex_int32 Level = Path->Depth - 1; Level >= 0; --Level) {
    balanced_tree_node *At = Path->Nodes[Level];
    bool Grew = Path->WentRight[Level] != 0;  // the side whose height grew
    torvex_uint32 Balance = GetNodeBalance(At);
    if (Balance == BalancedTreeEven) {
      SetNodeBalance(At, HigherOn(Grew));
      continue;  // At grew too
    }
    if (Balance == HigherOn(!Grew)) {
      SetNodeBalance(At, BalancedTreeEven);
      return;  // height unchanged
    }
    // At already leaned toward Grew and is now two levels higher there; Rotate returns the new
    // subtree top, which must be hooked into At's parent, or into Root at level 0.
    balanced_tree_node *Top = Rotate(At, Grew);
    if (Level == 0)
      Tree->Root = Top;
    else
      SetChild(Path->Nodes[Level - 1], Path->WentRight[Level - 1] != 0, Top);
    return;  // a rotation restores the height
  }
}
