#ifndef TORVEX_EXPANSION_OUTPUT_H
#define TORVEX_EXPANSION_OUTPUT_H
// Where a section decoder writes what it expands. Either the caller's block
// of a fixed size, or a block that grows with what the stream really
// produces, never beyond the size the section claims: a few stored bytes
// that claim a huge section then cost only what they decode to before the
// stream ends or is found damaged.
#include "torvex_types.h"

struct expansion_output {
  torvex_uint8 *Bytes;      // the block (null while a growing one is empty)
  torvex_uint64 Capacity;   // bytes the block holds now
  torvex_uint64 Limit;      // the most it may ever hold
  torvex_uint64 Alignment;  // of a growing block; 0 for the caller's fixed block
  torvex_uint64 FirstBlock; // the size a growing block starts at
};

// The caller's block of Size bytes; it never grows. A null Dest holds
// nothing, so a decoder asked for any byte refuses the stream.
void BeginFixedExpansion(expansion_output *Output, void *Dest, torvex_uint64 Size);
// An empty block that grows, at Alignment (at least 1), up to Limit bytes,
// starting at FirstBlock bytes (at least ExpansionFirstBlockSize): a guess of
// the expanded size that the caller can afford even when the stream is
// damaged, so a valid stream usually needs one block.
void BeginGrowingExpansion(expansion_output *Output, torvex_uint64 Limit, torvex_uint64 Alignment,
                           torvex_uint64 FirstBlock);
// Makes the block hold at least Size bytes, keeping what it holds: a growing
// block starts at its first block and then at least doubles, in multiples of
// 4 bytes, capped at Limit. False, with the block
// unchanged, when Size is beyond Limit or the heap fails (the allocator
// logs). Bytes may move: decoders reload it after a call.
bool ReserveExpansion(expansion_output *Output, torvex_uint64 Size);
inline bool HasExpansionRoom(expansion_output *Output, torvex_uint64 Size) {
  return Size <= Output->Capacity || ReserveExpansion(Output, Size);
}
// Frees a growing block (the caller's fixed block is left alone).
void FreeExpansion(expansion_output *Output);

enum : torvex_uint32 { ExpansionFirstBlockSize = 1u << 20 };

#endif
