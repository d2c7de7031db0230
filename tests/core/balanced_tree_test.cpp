/*
 * Checks a balanced tree whose links sit inside owner records at a fixed offset, with the records
 * handed out by a chunked pool. AddSignature takes a record from the pool and inserts its links.
 * It then splices the record into a Next/Previous chain from the neighbours the insert returns, so
 * the chain must follow the tree's order. The tests cover balance after every insertion order of
 * seven keys, order and lookup among 3000 keys with many duplicates, and how the pool hands out
 * runs and keeps leftovers when it grows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "balanced_tree_check.h"
#include "test_support.h"
#include "torvex_balanced_tree.h"
#include "torvex_memory.h"

namespace {

// A table with duplicate keys and Next/Previous links in tree order, shaped
// like the data-tree writer's signature table.
struct signature_node {
  torvex_uint32 Signature;
  int Serial;
  balanced_tree_node Links;
  signature_node *Next;
  signature_node *Previous;
};
// The pool uses this offset to place the links inside each record it hands out, and Owner uses it
// to get from the links back to their record.
size_t const LinksOffset = offsetof(signature_node, Links);

// Maps null to null, so a missing neighbour at either end of the tree becomes a null Next or
// Previous.
signature_node *Owner(balanced_tree_node *Links) {
  return Links ? GetBalancedTreeOwner<signature_node>(Links, LinksOffset) : nullptr;
}
signature_node const *Owner(balanced_tree_node const *Links) {
  return GetBalancedTreeOwner<signature_node>(Links, LinksOffset);
}

// A three-way order on Signature alone, so equal keys compare as 0; CheckBalancedTree uses it to
// check the tree's order.
int SignatureOrder(balanced_tree_node const *A, balanced_tree_node const *B) {
  torvex_uint32 SA = Owner(A)->Signature, SB = Owner(B)->Signature;
  return SA < SB ? -1 : (SA > SB ? 1 : 0);
}

signature_node *AddSignature(balanced_tree *Tree, torvex_uint32 Signature, int Serial) {
  // When the pool is empty it grows by 32 records, which is why the duplicate test expects 3000 /
  // 32 + 1 = 94 chunks for 3000 records.
  balanced_tree_node *Links = TakeBalancedTreeNode(Tree, sizeof(signature_node), LinksOffset, 32, __FILE__, __LINE__);
  if (!Links) return nullptr;
  signature_node *Node = Owner(Links);
  Node->Signature = Signature;
  Node->Serial = Serial;
  // The predicate is true when the new key is not below the other; the duplicate test checks that
  // this puts a new equal key after every older one.
  balanced_tree_neighbours Around = InsertBalancedTreeNode(
      Tree, Links, [Signature](balanced_tree_node *Other) { return Signature >= Owner(Other)->Signature; });
  Node->Previous = Owner(Around.Previous);
  Node->Next = Owner(Around.Next);
  // Linking both sides keeps the chain doubly linked; at the ends Owner left a null, which is
  // skipped.
  if (Node->Previous) Node->Previous->Next = Node;
  if (Node->Next) Node->Next->Previous = Node;
  return Node;
}

// The comparison is negative when the sought key is below the node's; the duplicate test relies on
// the result being the oldest of the equal keys, or null when none match.
balanced_tree_node *FindFirst(balanced_tree const *Tree, torvex_uint32 Signature) {
  return FindFirstBalancedTreeNode(Tree, [Signature](balanced_tree_node *Other) {
    torvex_uint32 Have = Owner(Other)->Signature;
    return Signature < Have ? -1 : (Signature > Have ? 1 : 0);
  });
}

// Seven distinct keys have 7! = 5040 orders. Every intermediate tree is checked, not only the last
// one, and Leftmost and Rightmost must end on the smallest and largest key.
TEST(BalancedTree, EveryInsertionOrderOfSevenKeysStaysBalanced) {
  std::vector<torvex_uint32> Keys = {1, 2, 3, 4, 5, 6, 7};
  int Orders = 0;
  do {
    balanced_tree Tree = {};
    for (size_t i = 0; i < Keys.size(); ++i) {
      AddSignature(&Tree, Keys[i], (int)i);
      ASSERT_EQ("", CheckBalancedTree(Tree, SignatureOrder, i + 1)) << "order " << Orders << " step " << i;
    }
    EXPECT_EQ(1u, Owner(Tree.Leftmost)->Signature);
    EXPECT_EQ(7u, Owner(Tree.Rightmost)->Signature);
    FreeBalancedTreeNodes(&Tree);
    ++Orders;
  } while (std::next_permutation(Keys.begin(), Keys.end()));
  EXPECT_EQ(5040, Orders);
}

TEST(BalancedTree, DuplicateKeysKeepInsertionOrderAndNextPreviousLinks) {
  // Brackets the test so that freeing the tree must give back every allocation it made.
  void *Start = BeginAllocationCheck();
  balanced_tree Tree = {};
  std::mt19937 Random(7);
  std::vector<signature_node *> Nodes;
  // The fixed seed makes the run repeatable; keys fall in 0..49, about 60 records per key on
  // average.
  for (int i = 0; i < 3000; ++i) Nodes.push_back(AddSignature(&Tree, Random() % 50, i));
  ASSERT_EQ("", CheckBalancedTree(Tree, SignatureOrder, Nodes.size()));
  EXPECT_EQ(3000 / 32 + 1, CountBalancedTreeChunks(Tree));

  // The Next chain is the whole tree in order: keys ascending, equal keys oldest first.
  signature_node *At = Owner(Tree.Leftmost);
  EXPECT_EQ(nullptr, At->Previous);
  size_t Walked = 1;
  for (; At->Next; At = At->Next, ++Walked) {
    ASSERT_EQ(At, At->Next->Previous);
    ASSERT_TRUE(At->Signature < At->Next->Signature ||
                (At->Signature == At->Next->Signature && At->Serial < At->Next->Serial));
  }
  EXPECT_EQ(Owner(Tree.Rightmost), At);
  EXPECT_EQ(Nodes.size(), Walked);

  // The smallest, a middle and the largest key that can be drawn.
  for (torvex_uint32 Signature : {0u, 17u, 49u}) {
    signature_node *First = Owner(FindFirst(&Tree, Signature));
    ASSERT_NE(nullptr, First);
    int Expected = (int)std::count_if(Nodes.begin(), Nodes.end(),
                                      [&](signature_node *N) { return N->Signature == Signature; });
    auto Oldest = std::find_if(Nodes.begin(), Nodes.end(), [&](signature_node *N) { return N->Signature == Signature; });
    EXPECT_EQ(*Oldest, First) << "the first of equal keys is the oldest";
    int Seen = 0;
    for (signature_node *N = First; N && N->Signature == Signature; N = N->Next) ++Seen;
    EXPECT_EQ(Expected, Seen);
  }
  // 50 is just above the range of drawn keys.
  EXPECT_EQ(nullptr, FindFirst(&Tree, 50));
  FreeBalancedTreeNodes(&Tree);
  EXPECT_EQ(nullptr, Tree.Root);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(BalancedTree, NodesComeFromFreeRunsAndAGrownChunkKeepsTheOldFreeNodes) {
  balanced_tree Tree = {};
  // A pool of three records; two are taken as one run, which leaves one free.
  ASSERT_TRUE(GrowBalancedTreeNodePool(&Tree, sizeof(signature_node), LinksOffset, 3, __FILE__, __LINE__));
  balanced_tree_node *A = TakeBalancedTreeNode(&Tree, sizeof(signature_node), LinksOffset, 3, __FILE__, __LINE__);
  balanced_tree_node *B = TakeBalancedTreeNode(&Tree, sizeof(signature_node), LinksOffset, 3, __FILE__, __LINE__);
  EXPECT_EQ((char *)A + sizeof(signature_node), (char *)B) << "a run hands out consecutive records";
  // The first record sits right after the first chunk's header, with its links LinksOffset bytes
  // into it.
  EXPECT_EQ((char *)(Tree.NodeChunks + 1) + LinksOffset, (char *)A);
  // Growing by 2 adds a second chunk, while the one record left over in the first chunk stays
  // free.
  ASSERT_TRUE(GrowBalancedTreeNodePool(&Tree, sizeof(signature_node), LinksOffset, 2, __FILE__, __LINE__));
  EXPECT_EQ(2, CountBalancedTreeChunks(Tree));
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(nullptr, TakeBalancedTreeNode(&Tree, sizeof(signature_node), LinksOffset, 0, __FILE__, __LINE__));
  EXPECT_EQ(nullptr, Tree.FreeNodes) << "two new nodes and the one left over";
  EXPECT_EQ(nullptr, TakeBalancedTreeNode(&Tree, sizeof(signature_node), LinksOffset, 0, __FILE__, __LINE__))
      << "growing by 0 gives no node";
  FreeBalancedTreeNodes(&Tree);
}

}  // namespace
