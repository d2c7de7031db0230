/*
 * Interns texts: MapString first looks a text up in the balanced tree, and only on a miss copies
 * it with StoreString into the block chain and links a pooled node that points at the copy.
 * BlockWithRoom picks or makes the block, and NewTextBlock allocates a block's head and text area
 * together from the arena or the heap. FreeStringTable walks the chain from CurrentBlock, which
 * reaches every block because ordinary blocks are pushed in front and oversized ones are spliced
 * in after the current one.
 */
#include "torvex_string_table.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_string.h"

namespace {

// Lets the tree callbacks turn a balanced_tree_node back into the string_table_node that holds it.
size_t const LinksOffset = offsetof(string_table_node, Links);

string_table_block *NewTextBlock(string_table *Table, torvex_uint64 Capacity) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  string_table_block *Block;
  torvex_uint64 HeadOffset = AggrAllocPtr(&Plan, Block);
  AggrAllocOffsetPtr(&Plan, HeadOffset + offsetof(string_table_block, Data), Capacity);
  // One allocation holds the head and Capacity bytes of text, so freeing the head frees the text
  // with it.
  void *Memory = Table->Arena ? EndAggrAllocToArena(&Plan, Table->Arena) : EndAggrAlloc(&Plan, __FILE__, __LINE__);
  if (!Memory) return nullptr;
  Block->Cursor = Block->Data;
  Block->Next = nullptr;
  return Block;
}

// The block that takes Need bytes: the current one when it has room, a fresh
// current one, or for a text longer than a block, a block of its own linked
// right after the current block.
string_table_block *BlockWithRoom(string_table *Table, torvex_uint64 Need) {
  string_table_block *Current = Table->CurrentBlock;
  // A non-positive BlockSize counts as 0, so every text then gets a block of its own.
  torvex_uint64 BlockSize = Table->BlockSize > 0 ? (torvex_uint64)Table->BlockSize : 0;
  if (Need <= BlockSize) {
    // With BlockSize 4000 and 3990 bytes used, a Need of 11 misses by one byte and a new current
    // block is started.
    if (Current && Need <= BlockSize - (torvex_uint64)(Current->Cursor - Current->Data)) return Current;
    string_table_block *Block = NewTextBlock(Table, BlockSize);
    if (!Block) return nullptr;
    Block->Next = Current;
    Table->CurrentBlock = Block;
    return Block;
  }
  string_table_block *Block = NewTextBlock(Table, Need);
  if (!Block) return nullptr;
  if (Current) {
    Block->Next = Current->Next;
    Current->Next = Block;
  } else {
    Table->CurrentBlock = Block;
  }
  return Block;
}

}  // namespace

string_table *NewStringTable() {
  string_table *Table = (string_table *)AllocateCheckedMemory(__FILE__, __LINE__, 4, sizeof(string_table));
  if (!Table) return nullptr;
  // These fields are set before the pool grows, because growing adds nodes to FreeNodes.
  Table->FreeNodes = Table->Leftmost = Table->Rightmost = Table->Root = nullptr;
  Table->NodeChunks = nullptr;
  Table->BlockSize = StringTableBlockSize;
  Table->CurrentBlock = nullptr;
  Table->Arena = nullptr;
  GrowStringTableNodePool(Table, StringTableNodeChunk);
  return Table;
}

void FreeStringTable(string_table *Table) {
  if (!Table) return;
  if (!Table->Arena) {
    string_table_block *Block = Table->CurrentBlock;
    while (Block) {
      string_table_block *Next = Block->Next;
      TorvexDeallocate(Block);
      Block = Next;
    }
  }
  Table->Arena = nullptr;
  Table->CurrentBlock = nullptr;
  FreeBalancedTreeNodes(Table);
  TorvexDeallocate(Table);
}

bool GrowStringTableNodePool(string_table *Table, torvex_uint64 Count) {
  CheckParameter(Table, StringTableLogOrigin, false);
  return GrowBalancedTreeNodePool(Table, sizeof(string_table_node), LinksOffset,
                                  Count ? Count : (torvex_uint64)StringTableNodeChunk, __FILE__, __LINE__);
}

char *StoreString(string_table *Table, torvex_int64 Length, char const *Text) {
  CheckParameter(Table && Length >= 0 && Length < INT64_MAX, StringTableLogOrigin, nullptr);
  // The extra byte holds the NUL, and the INT64_MAX check keeps this sum from overflowing.
  torvex_uint64 Need = (torvex_uint64)Length + 1;
  string_table_block *Block = BlockWithRoom(Table, Need);
  if (!Block) return nullptr;
  char *Copy = Block->Cursor;
  if (Text) std::memcpy(Copy, Text, (size_t)Length);
  Copy[Text ? Length : 0] = 0;
  // The cursor moves by Need even when Text is null, so Length + 1 bytes are reserved either way.
  Block->Cursor += Need;
  return Copy;
}

char const *MapString(string_table *Table, char const *Text) {
  CheckParameter(Table, StringTableLogOrigin, nullptr);
  balanced_tree_node *Found = FindBalancedTreeNode(
      Table, [Text](balanced_tree_node *Node) { return StringDifference(Text, GetStringTableText(Node)); });
  // A hit returns the stored address, so equal texts share one copy.
  if (Found) return GetStringTableText(Found);

  char const *Copy = StoreString(Table, Text ? (torvex_int64)std::strlen(Text) : 0, Text);
  balanced_tree_node *Links = TakeBalancedTreeNode(Table, sizeof(string_table_node), LinksOffset,
                                                   StringTableNodeChunk, __FILE__, __LINE__);
  if (!Links) return Copy;
  GetBalancedTreeOwner<string_table_node>(Links, LinksOffset)->String = Copy;
  InsertBalancedTreeNode(Table, Links, [Copy](balanced_tree_node *Node) {
    return StringDifference(Copy, GetStringTableText(Node)) >= 0;
  });
  return Copy;
}
