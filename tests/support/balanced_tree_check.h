#ifndef TORVEX_BALANCED_TREE_CHECK_H
#define TORVEX_BALANCED_TREE_CHECK_H
// Whole-tree invariant check for the runtime's balanced tree, for tests.
#include <cstdint>
#include <functional>
#include <string>

#include "torvex_balanced_tree.h"

// Order(A, B) < 0 when A's key sorts before B's, 0 when equal.
typedef std::function<int(balanced_tree_node const *A, balanced_tree_node const *B)> balanced_tree_order;

// Checks that the in-order walk is sorted (equal keys allowed), that every
// balance code matches the heights of its subtrees and is 0, 1 or 2, that
// Leftmost and Rightmost are the first and last nodes of the walk, and that
// the tree holds ExpectedCount nodes. Returns "" when all hold, else what failed.
std::string CheckBalancedTree(balanced_tree const &Tree, balanced_tree_order const &Order,
                              std::uint64_t ExpectedCount);
// The number of chunks in the tree's node pool.
int CountBalancedTreeChunks(balanced_tree const &Tree);

#endif
