/*
 * Tests a string table that interns text. MapString returns one stored copy for each distinct,
 * case-sensitive text and indexes it in a balanced tree whose nodes come from pooled chunks.
 * StoreString copies text without indexing it. Copies are packed into 4000-byte blocks chained
 * from CurrentBlock through Next. CheckBalancedTree checks the tree against TextOrder and an
 * expected node count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "balanced_tree_check.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_string.h"
#include "torvex_string_table.h"

namespace {

// Orders tree nodes by their stored text with StringDifference, the order the tree is expected to
// keep.
int TextOrder(balanced_tree_node const *A, balanced_tree_node const *B) {
  return StringDifference(GetStringTableText(A), GetStringTableText(B));
}

// Counts the text blocks from CurrentBlock along Next.
int CountTextBlocks(string_table const *Table) {
  int Count = 0;
  for (string_table_block *Block = Table->CurrentBlock; Block; Block = Block->Next) ++Count;
  return Count;
}

// True when Text lies in the used part of the block, from Data up to but not including Cursor.
bool InBlock(string_table_block const *Block, char const *Text) {
  return Text >= Block->Data && Text < Block->Cursor;
}

TEST(StringTable, SameTextSameAddressCaseVariantAnother) {
  void *Start = BeginAllocationCheck();
  string_table *Table = NewStringTable();
  ASSERT_NE(nullptr, Table);
  EXPECT_EQ(4000, Table->BlockSize);
  std::string Text = "Bip01 L Thigh";
  char const *First = MapString(Table, Text.c_str());
  EXPECT_NE(Text.c_str(), First) << "the table stores its own copy";
  EXPECT_STREQ("Bip01 L Thigh", First);
  // A separate std::string with the same characters sits at another address, so getting First back
  // shows the lookup compares content.
  EXPECT_EQ(First, MapString(Table, std::string(Text).c_str()));
  char const *Variant = MapString(Table, "bip01 l thigh");
  EXPECT_NE(First, Variant);
  EXPECT_STREQ("bip01 l thigh", Variant);
  char const *Empty = MapString(Table, "");
  EXPECT_EQ(Empty, MapString(Table, ""));
  EXPECT_STREQ("", Empty);
  // The tree holds three texts: the original, its lower-case variant and the empty string.
  EXPECT_EQ("", CheckBalancedTree(*Table, TextOrder, 3));
  FreeStringTable(Table);
  // A null table is accepted by FreeStringTable.
  FreeStringTable(nullptr);
  EXPECT_TRUE(EndAllocationCheck(Start)) << "everything freed";
}

TEST(StringTable, LongTextGetsItsOwnBlockAndTheCurrentBlockStaysCurrent) {
  void *Start = BeginAllocationCheck();
  string_table *Table = NewStringTable();
  char const *Short = MapString(Table, "short");
  string_table_block *Current = Table->CurrentBlock;
  // 5000 characters exceed the 4000-byte block size, so the text goes into a block of exactly 5001
  // bytes (text plus NUL) linked after the current block, which stays current.
  std::string Long(5000, 'q');
  char const *LongCopy = MapString(Table, Long.c_str());
  ASSERT_NE(nullptr, LongCopy);
  EXPECT_EQ(Long, LongCopy);
  EXPECT_EQ(Current, Table->CurrentBlock);
  ASSERT_NE(nullptr, Current->Next);
  EXPECT_EQ(LongCopy, Current->Next->Data);
  torvex_uint64 Used = (torvex_uint64)(Current->Next->Cursor - Current->Next->Data);
  EXPECT_EQ(5001u, Used) << "a block of exactly the text";
  char const *Next = MapString(Table, "next");
  // "short" uses 6 bytes including its NUL, so "next" lands straight after it.
  EXPECT_EQ(Short + 6, Next) << "the next short text follows in the old current block";
  EXPECT_TRUE(InBlock(Current, Next));
  FreeStringTable(Table);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(StringTable, TextOf3999CharactersFillsAFreshBlockAndTheNextStartsANewOne) {
  string_table *Table = NewStringTable();
  // 3999 characters plus the NUL is exactly 4000 bytes. That cannot fit behind the 2 bytes "x"
  // already uses, so it fills a fresh block completely.
  std::string Text(3999, 'w');
  MapString(Table, "x");
  string_table_block *Old = Table->CurrentBlock;
  char const *Copy = MapString(Table, Text.c_str());
  string_table_block *Full = Table->CurrentBlock;
  EXPECT_NE(Old, Full) << "does not fit behind the first text";
  EXPECT_EQ(Full->Data, Copy);
  EXPECT_EQ(Full->Data + 4000, Full->Cursor);
  // Even an empty text needs one byte for its NUL, and the full block has none, so a third block
  // is started.
  char const *Empty = StoreString(Table, 0, nullptr);
  ASSERT_NE(nullptr, Empty);
  EXPECT_STREQ("", Empty);
  EXPECT_NE(Full, Table->CurrentBlock);
  EXPECT_EQ(Table->CurrentBlock->Data, Empty);
  EXPECT_EQ(3, CountTextBlocks(Table));
  FreeStringTable(Table);
}

TEST(StringTable, StoreStringCopiesLengthBytesWithoutInterning) {
  string_table *Table = NewStringTable();
  char const *A = StoreString(Table, 3, "abcdef");
  char const *B = StoreString(Table, 3, "abcdef");
  EXPECT_STREQ("abc", A);
  EXPECT_NE(A, B);
  // A null Root shows that StoreString put nothing into the tree.
  EXPECT_EQ(nullptr, Table->Root);
  log_capture Capture;
  EXPECT_EQ(nullptr, StoreString(Table, -1, "a"));
  EXPECT_EQ(nullptr, MapString(nullptr, "a"));
  // One error comes from the negative length and one from the null table.
  EXPECT_EQ(2, Capture.CountOfType(ErrorLog));
  EXPECT_EQ(StringTableLogOrigin, Capture.Messages[0].Origin);
  FreeStringTable(Table);
}

TEST(StringTable, ThirtyThirdDistinctTextGrowsTheNodePoolOnce) {
  string_table *Table = NewStringTable();
  // The first chunk holds 32 nodes: 32 distinct texts use it up, and the 33rd grows the pool by
  // one chunk.
  EXPECT_EQ(1, CountBalancedTreeChunks(*Table));
  for (int i = 0; i < 32; ++i) MapString(Table, ("name" + std::to_string(i)).c_str());
  MapString(Table, "name5");  // found, takes no node
  EXPECT_EQ(1, CountBalancedTreeChunks(*Table));
  EXPECT_EQ(nullptr, Table->FreeNodes);
  MapString(Table, "name32");
  EXPECT_EQ(2, CountBalancedTreeChunks(*Table));
  EXPECT_EQ(32u, Table->NodeChunks->NodeCount);
  for (int i = 33; i < 64; ++i) MapString(Table, ("name" + std::to_string(i)).c_str());
  EXPECT_EQ(2, CountBalancedTreeChunks(*Table));
  EXPECT_EQ("", CheckBalancedTree(*Table, TextOrder, 64));
  EXPECT_STREQ("name0", GetStringTableText(Table->Leftmost));
  // In byte order "name9" sorts after "name63", because '9' is greater than '6'.
  EXPECT_STREQ("name9", GetStringTableText(Table->Rightmost));
  // Growing by 0 nodes still reports success and leaves the newest chunk at 32 nodes.
  EXPECT_TRUE(GrowStringTableNodePool(Table, 0));
  EXPECT_EQ(32u, Table->NodeChunks->NodeCount);
  FreeStringTable(Table);
}

TEST(StringTable, InvariantsHoldAfter100000RandomTexts) {
  void *Start = BeginAllocationCheck();
  string_table *Table = NewStringTable();
  // The fixed seed makes the run repeatable. Lengths are 1 to 12, and characters run from 'A'
  // through the next 39 codes, so short texts repeat often and both the lookup and insert paths
  // get exercised.
  std::mt19937 Random(20261213);
  std::set<std::string> Distinct;
  for (int i = 0; i < 100000; ++i) {
    std::string Text;
    int Length = 1 + (int)(Random() % 12);
    for (int c = 0; c < Length; ++c) Text += (char)('A' + Random() % 40);
    char const *Copy = MapString(Table, Text.c_str());
    ASSERT_NE(nullptr, Copy);
    ASSERT_EQ(Text, Copy);
    Distinct.insert(Text);
    if (i == 999) {
      // A check after 1000 texts catches imbalance early, before the final check.
      ASSERT_EQ("", CheckBalancedTree(*Table, TextOrder, Distinct.size()));
    }
  }
  EXPECT_EQ("", CheckBalancedTree(*Table, TextOrder, Distinct.size()));
  // All characters here are ASCII, so std::set order agrees with StringDifference, and its first
  // and last texts must be the tree's Leftmost and Rightmost.
  for (std::string const &Text : {*Distinct.begin(), *Distinct.rbegin()})
    EXPECT_EQ(MapString(Table, Text.c_str()), MapString(Table, Text.c_str()));
  EXPECT_EQ(*Distinct.begin(), GetStringTableText(Table->Leftmost));
  EXPECT_EQ(*Distinct.rbegin(), GetStringTableText(Table->Rightmost));
  FreeStringTable(Table);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

TEST(StringTable, OutOfMemoryPathsReturnNullOrAnUnindexedCopy) {
  void *Start = BeginAllocationCheck();
  log_capture Capture;
  {
    heap_failure_guard NoHeap(0);
    EXPECT_EQ(nullptr, NewStringTable());
  }
  string_table *Table;
  {
    // Only the table head is allocated; the first node chunk fails, so the pool is empty until
    // MapString allocates a chunk later.
    heap_failure_guard OnlyTheHead(1);
    Table = NewStringTable();
  }
  ASSERT_NE(nullptr, Table);
  EXPECT_EQ(nullptr, Table->NodeChunks) << "the first chunk failed";
  EXPECT_NE(nullptr, MapString(Table, "tries again"));
  EXPECT_EQ(1, CountBalancedTreeChunks(*Table));
  {
    heap_failure_guard NoHeap(0);
    // The 4500-character text needs its own block, which cannot be allocated. MapString returns
    // null, but its node stays in the tree with a null text, which sorts first.
    EXPECT_EQ(nullptr, MapString(Table, std::string(4500, 'x').c_str())) << "storing failed";
  }
  EXPECT_EQ(nullptr, GetStringTableText(Table->Leftmost)) << "indexed as a null text";
  // "tries again", the null node and these 30 texts use all 32 nodes of the chunk.
  for (int i = 0; i < 30; ++i) MapString(Table, ("n" + std::to_string(i)).c_str());
  EXPECT_EQ(nullptr, Table->FreeNodes);
  {
    heap_failure_guard NoHeap(0);
    char const *Copy = MapString(Table, "n0");
    EXPECT_STREQ("n0", Copy) << "found, nothing allocated";
    // No node can be allocated, but the text fits in the current block, so a copy is returned
    // without indexing it; each later call therefore makes a new copy.
    char const *Unindexed = MapString(Table, "unindexed");  // fits the current block, no node
    EXPECT_STREQ("unindexed", Unindexed);
    EXPECT_NE(Unindexed, MapString(Table, "unindexed"));
  }
  // 32 nodes remain indexed, because the unindexed copies added none.
  EXPECT_EQ("", CheckBalancedTree(*Table, TextOrder, 32));
  FreeStringTable(Table);
  EXPECT_TRUE(EndAllocationCheck(Start));
}

}  // namespace
