/*
 * Validates a balanced tree for tests in one recursive pass. CheckSubtree walks every node,
 * collecting the nodes in order and computing heights bottom-up while it matches each node's
 * balance code. CheckBalancedTree then checks the collected walk against the expected count, the
 * key order and the Leftmost and Rightmost links. The first fault found stops the check and is
 * returned as text.
 */
#include "balanced_tree_check.h"

#include <vector>

namespace {

// Returns the subtree's height, or -1 after recording a fault.
int CheckSubtree(balanced_tree_node const *Node, std::vector<balanced_tree_node const *> &InOrder,
                 std::string &Fault, int Depth) {
  // An empty subtree has height 0, so a leaf gets Left = Right = 0, the code BalancedTreeEven and
  // height 1.
  if (!Node) return 0;
  // Bounds the recursion, so a link that loops back ends in a fault instead of recursing without
  // end.
  if (Depth > 200) {
    Fault = "tree deeper than 200 levels (cycle?)";
    return -1;
  }
  int Left = CheckSubtree(Node->Left, InOrder, Fault, Depth + 1);
  if (Left < 0) return -1;
  InOrder.push_back(Node);
  int Right = CheckSubtree(GetRightNode(Node), InOrder, Fault, Depth + 1);
  if (Right < 0) return -1;
  int Expected = Left > Right ? BalancedTreeLeftHigher : (Left == Right ? BalancedTreeEven : BalancedTreeRightHigher);
  if (Left - Right > 1 || Right - Left > 1) {
    Fault = "subtree heights differ by more than one";
    return -1;
  }
  if ((int)GetNodeBalance(Node) != Expected) {
    Fault = "balance code " + std::to_string(GetNodeBalance(Node)) + " where the heights give " +
            std::to_string(Expected);
    return -1;
  }
  return 1 + (Left > Right ? Left : Right);
}

}  // namespace

std::string CheckBalancedTree(balanced_tree const &Tree, balanced_tree_order const &Order,
                              std::uint64_t ExpectedCount) {
  std::vector<balanced_tree_node const *> InOrder;
  std::string Fault;
  // On a fault the walk stops early, so InOrder is partial and is not checked further.
  if (CheckSubtree(Tree.Root, InOrder, Fault, 0) < 0) return Fault;
  if (InOrder.size() != ExpectedCount)
    return "tree holds " + std::to_string(InOrder.size()) + " nodes, expected " + std::to_string(ExpectedCount);
  // Only Order > 0 fails, so neighbouring equal keys pass.
  for (size_t i = 1; i < InOrder.size(); ++i)
    if (Order(InOrder[i - 1], InOrder[i]) > 0) return "in-order walk not sorted at " + std::to_string(i);
  balanced_tree_node const *First = InOrder.empty() ? nullptr : InOrder.front();
  balanced_tree_node const *Last = InOrder.empty() ? nullptr : InOrder.back();
  if (Tree.Leftmost != First) return "Leftmost is not the first node";
  if (Tree.Rightmost != Last) return "Rightmost is not the last node";
  return "";
}

int CountBalancedTreeChunks(balanced_tree const &Tree) {
  int Count = 0;
  for (balanced_tree_chunk const *Chunk = Tree.NodeChunks; Chunk; Chunk = Chunk->Next) ++Count;
  return Count;
}
