/*
 * Tests pointer_hash, a balanced tree keyed by unsigned 64-bit values whose nodes come from pooled
 * chunks, the first holding 1024 nodes. CheckBalancedTree verifies the tree's shape and key order
 * through KeyOrder. BeginAllocationCheck and EndAllocationCheck detect leaks. heap_failure_guard
 * makes allocations fail so that null results, and the state left after a failure, can be checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "balanced_tree_check.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_pointer_hash.h"

namespace {

// Compares keys as unsigned values, as the hash does, so key 0 sorts first and ~0 last.
int KeyOrder(balanced_tree_node const *A, balanced_tree_node const *B) {
  torvex_uint64 KeyA = GetPointerHashNode(A)->Key, KeyB = GetPointerHashNode(B)->Key;
  return KeyA < KeyB ? -1 : (KeyA > KeyB ? 1 : 0);
}

// Distinct non-null data for each key, for lookups to compare against; key 2 maps to 7.
void *DataFor(torvex_uint64 Key) { return (void *)(torvex_uintaddr)(Key * 3 + 1); }

TEST(PointerHash, The1025thKeyGrowsThePoolOnce) {
  void *Start = BeginAllocationCheck();
  pointer_hash *Hash = NewPointerHash();
  ASSERT_NE(nullptr, Hash);
  EXPECT_EQ(1, CountBalancedTreeChunks(*Hash));
  EXPECT_EQ(1024u, Hash->NodeChunks->NodeCount);
  // The first chunk holds exactly 1024 nodes, so these keys fill it without a new chunk.
  for (torvex_uint64 Key = 1; Key <= 1024; ++Key) ASSERT_NE(nullptr, AddPointerToHash(Hash, Key, DataFor(Key)));
  EXPECT_EQ(1, CountBalancedTreeChunks(*Hash));
  // One key beyond the pool's capacity adds a second chunk.
  pointer_hash_node *Node = AddPointerToHash(Hash, 1025, DataFor(1025));
  ASSERT_NE(nullptr, Node);
  EXPECT_EQ(1025u, Node->Key);
  EXPECT_EQ(2, CountBalancedTreeChunks(*Hash));
  // The other 1023 keys fit in the second chunk.
  for (torvex_uint64 Key = 1026; Key <= 2048; ++Key) AddPointerToHash(Hash, Key, DataFor(Key));
  EXPECT_EQ(2, CountBalancedTreeChunks(*Hash));
  // Ascending keys stay balanced and every one is found.
  EXPECT_EQ("", CheckBalancedTree(*Hash, KeyOrder, 2048));
  EXPECT_EQ(1u, GetPointerHashNode(Hash->Leftmost)->Key);
  EXPECT_EQ(2048u, GetPointerHashNode(Hash->Rightmost)->Key);
  for (torvex_uint64 Key = 1; Key <= 2048; ++Key) {
    void *Data = nullptr;
    ASSERT_TRUE(FindPointerInHash(Hash, Key, &Data));
    ASSERT_EQ(DataFor(Key), Data);
  }
  FreePointerHash(Hash);
  // Freeing a null hash is accepted.
  FreePointerHash(nullptr);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(PointerHash, KeyZeroAndTheLargestKeyAreValid) {
  pointer_hash *Hash = NewPointerHash();
  void *Data = (void *)&Hash;
  // A failed lookup leaves the output untouched.
  EXPECT_FALSE(FindPointerInHash(Hash, 0, &Data));
  EXPECT_EQ((void *)&Hash, Data) << "left alone when missing";
  AddPointerToHash(Hash, 0, nullptr);
  AddPointerToHash(Hash, ~0ull, &Data);
  AddPointerToHash(Hash, PointerHashKey(&Hash), &Hash);
  EXPECT_TRUE(FindPointerInHash(Hash, 0, &Data));
  EXPECT_EQ(nullptr, Data);
  // A null output pointer is accepted for a plain membership test.
  EXPECT_TRUE(FindPointerInHash(Hash, 0, nullptr));
  EXPECT_TRUE(FindPointerInHash(Hash, ~0ull, &Data));
  EXPECT_EQ((void *)&Data, Data);
  EXPECT_TRUE(FindPointerInHash(Hash, PointerHashKey(&Hash), &Data));
  EXPECT_EQ(0u, GetPointerHashNode(Hash->Leftmost)->Key);
  EXPECT_EQ(~0ull, GetPointerHashNode(Hash->Rightmost)->Key) << "keys compare unsigned";
  FreePointerHash(Hash);
}

TEST(PointerHash, ClearedHashFindsNothingAndAcceptsNewKeys) {
  void *Start = BeginAllocationCheck();
  pointer_hash *Hash = NewPointerHash();
  for (torvex_uint64 Key = 0; Key < 50; ++Key) AddPointerToHash(Hash, Key, DataFor(Key));
  // Clearing releases the chunks and the tree but keeps the hash usable; the next add allocates
  // one new chunk.
  ClearPointerHash(Hash);
  EXPECT_EQ(nullptr, Hash->NodeChunks);
  EXPECT_EQ(nullptr, Hash->Root);
  for (torvex_uint64 Key = 0; Key < 50; ++Key) EXPECT_FALSE(FindPointerInHash(Hash, Key, nullptr));
  ASSERT_NE(nullptr, AddPointerToHash(Hash, 7, DataFor(8)));
  void *Data = nullptr;
  EXPECT_TRUE(FindPointerInHash(Hash, 7, &Data));
  EXPECT_EQ(DataFor(8), Data);
  EXPECT_EQ(1, CountBalancedTreeChunks(*Hash));
  FreePointerHash(Hash);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(PointerHash, NullHashIsAParameterCheck) {
  log_capture Capture;
  EXPECT_EQ(nullptr, AddPointerToHash(nullptr, 1, nullptr));
  EXPECT_FALSE(FindPointerInHash(nullptr, 1, nullptr));
  // Each call with a null hash logs one error, attributed to PointerHashLogOrigin.
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
  EXPECT_EQ(PointerHashLogOrigin, Capture.Messages[0].Origin);
}

TEST(PointerHash, InvariantsHoldAfter100000RandomKeys) {
  void *Start = BeginAllocationCheck();
  pointer_hash *Hash = NewPointerHash();
  std::mt19937_64 Random(4242);
  std::map<torvex_uint64, void *> Expected;
  for (int i = 0; i < 100000; ++i) {
    // Addresses cluster: mix a few high bits with dense low ones.
    torvex_uint64 Key = (Random() % 4) << 40 | (Random() % 2000000) * 8;
    if (Expected.count(Key)) continue;  // callers look first
    Expected[Key] = DataFor(Key);
    ASSERT_NE(nullptr, AddPointerToHash(Hash, Key, DataFor(Key)));
    // An early check after 1000 draws catches a broken invariant close to where it arose.
    if (i == 999) {
      ASSERT_EQ("", CheckBalancedTree(*Hash, KeyOrder, Expected.size()));
    }
  }
  EXPECT_EQ("", CheckBalancedTree(*Hash, KeyOrder, Expected.size()));
  for (auto const &Entry : Expected) {
    void *Data = nullptr;
    ASSERT_TRUE(FindPointerInHash(Hash, Entry.first, &Data));
    ASSERT_EQ(Entry.second, Data);
  }
  // Key 1 is odd, so it is never drawn.
  EXPECT_FALSE(FindPointerInHash(Hash, 1, nullptr));
  FreePointerHash(Hash);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(PointerHash, OutOfMemoryGivesNullAndLeavesNothingBehind) {
  void *Start = BeginAllocationCheck();
  log_capture Capture;
  for (torvex_int64 Successes : {0, 1}) {
    heap_failure_guard Guard(Successes);
    // Creating the hash fails with zero or one allowed allocations and must return null without
    // leaking.
    EXPECT_EQ(nullptr, NewPointerHash()) << Successes;
  }
  pointer_hash *Hash = NewPointerHash();
  // These 1024 keys fill the first chunk, so key 5000 needs a new one.
  for (torvex_uint64 Key = 0; Key < 1024; ++Key) AddPointerToHash(Hash, Key, nullptr);
  {
    heap_failure_guard NoHeap(0);
    // Both the add and an explicit grow fail when no heap is left.
    EXPECT_EQ(nullptr, AddPointerToHash(Hash, 5000, nullptr));
    EXPECT_FALSE(GrowPointerHashNodePool(Hash, 0));
  }
  // The failed add leaves no node behind, and the key is accepted once memory is available again.
  EXPECT_FALSE(FindPointerInHash(Hash, 5000, nullptr));
  EXPECT_NE(nullptr, AddPointerToHash(Hash, 5000, nullptr));
  EXPECT_EQ("", CheckBalancedTree(*Hash, KeyOrder, 1025));
  FreePointerHash(Hash);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

}  // namespace
