#ifndef TORVEX_STRING_TABLE_H
#define TORVEX_STRING_TABLE_H
// Interned texts: MapString returns the table's one stored copy of a text,
// so equal names share one address for the life of the table. Texts live in
// 4000-byte blocks (a longer text gets a block of its own) and never move;
// the index is the runtime's balanced tree (torvex_balanced_tree.h) ordered
// by StringDifference, case-sensitive, with nodes from chunks of 32. A table
// only grows. Not locked; a table belongs to one thread.
#include "torvex_balanced_tree.h"
#include "torvex_types.h"

struct memory_arena;

// A block of stored texts: this head, then the text area.
struct string_table_block {
  char *Data;                  // first byte of the text area
  char *Cursor;                // next free byte
  string_table_block *Next;    // another block
};
static_assert(sizeof(void *) != 8 || sizeof(string_table_block) == 24, "text block head is 24 bytes");

// One interned text; the tree's links follow the text pointer.
struct string_table_node {
  char const *String;
  balanced_tree_node Links;
};

// FreeNodes, Leftmost, Rightmost, Root and NodeChunks come from
// balanced_tree; its nodes are the Links of string_table_node records.
struct string_table : balanced_tree {
  torvex_int32 BlockSize;            // capacity of an ordinary text block, 4000
  string_table_block *CurrentBlock;  // the block being filled
  memory_arena *Arena;               // text blocks come from here when set; null in this system
};

enum : torvex_int32 { StringTableBlockSize = 4000, StringTableNodeChunk = 32 };

// The text of a node of the table's tree (Leftmost, Rightmost, Root, children).
inline char const *GetStringTableText(balanced_tree_node const *Links) {
  return GetBalancedTreeOwner<string_table_node>(Links, offsetof(string_table_node, Links))->String;
}

// Returns an empty table with a first chunk of 32 nodes, or null (the
// allocator logged). When only the chunk fails the table is returned and the
// first MapString tries again.
string_table *NewStringTable();
// Frees the table, its text blocks (unless they belong to an arena) and its
// node chunks; null is accepted. Every address the table handed out dies.
void FreeStringTable(string_table *Table);
// Returns the table's copy of Text, storing and indexing it on first use.
// Null only when storing failed (the allocator logged). A null Text is
// stored as an empty text. When no tree node can be had the stored copy is
// returned without being indexed (a later call stores another copy).
char const *MapString(string_table *Table, char const *Text);
// Copies Length bytes of Text (none when Text is null) and a NUL into the
// table's blocks and returns the copy, without interning it; null when the
// heap fails. A negative Length or a null Table logs the parameter-check
// message (origin StringTableLogOrigin) and returns null.
char *StoreString(string_table *Table, torvex_int64 Length, char const *Text);
// Adds a chunk of Count nodes (32 when Count is 0) in front of the free list;
// false when the heap fails.
bool GrowStringTableNodePool(string_table *Table, torvex_uint64 Count);

#endif
