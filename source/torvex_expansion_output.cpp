/*
 * Manages a decoder's output block. It is either a fixed block from the caller, marked by
 * Alignment 0, which ReserveExpansion never grows, or a heap block that grows toward Limit and
 * copies its contents on each move.
 */
#include "torvex_expansion_output.h"

#include <cstring>

#include "torvex_memory.h"

void BeginFixedExpansion(expansion_output *Output, void *Dest, torvex_uint64 Size) {
  torvex_uint64 Holds = Dest || Size == 0 ? Size : 0;
  *Output = {(torvex_uint8 *)Dest, Holds, Holds, 0, 0};
}

void BeginGrowingExpansion(expansion_output *Output, torvex_uint64 Limit, torvex_uint64 Alignment,
                           torvex_uint64 FirstBlock) {
  if (FirstBlock < ExpansionFirstBlockSize) FirstBlock = ExpansionFirstBlockSize;
  *Output = {nullptr, 0, Limit, Alignment ? Alignment : 1, FirstBlock};
}

bool ReserveExpansion(expansion_output *Output, torvex_uint64 Size) {
  if (Size <= Output->Capacity) return true;
  if (Output->Alignment == 0 || Size > Output->Limit) return false;
  torvex_uint64 Grown = Output->Capacity ? 2 * Output->Capacity : Output->FirstBlock;
  if (Grown < Size) Grown = Size;
  // For example, a capacity of 1 MiB asked for 3,000,001 bytes grows to 3,000,001, is rounded up
  // to 3,000,004, and is then capped at Limit.
  Grown = (Grown + 3) & ~(torvex_uint64)3;
  if (Grown > Output->Limit) Grown = Output->Limit;
  torvex_uint8 *Block = (torvex_uint8 *)TorvexAllocate(Output->Alignment, Grown);
  if (!Block) return false;
  if (Output->Capacity) std::memcpy(Block, Output->Bytes, (size_t)Output->Capacity);
  TorvexDeallocate(Output->Bytes);
  Output->Bytes = Block;
  Output->Capacity = Grown;
  return true;
}

void FreeExpansion(expansion_output *Output) {
  if (Output->Alignment) TorvexDeallocate(Output->Bytes);
  Output->Bytes = nullptr;
  Output->Capacity = 0;
}
