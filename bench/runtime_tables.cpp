// Interning, pointer-hash and stack-allocator throughput: the per-name and
// per-address costs the scene parse and the data-tree writer pay.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "torvex_pointer_hash.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {

// Seeded with 1, so every run gets the same names; the suffix takes at most Count / 2 + 1 values
// (501 for Count 1000), so many calls repeat a name already mapped.
std::vector<std::string> MakeNames(int Count) {
  std::mt19937 Random(1);
  std::vector<std::string> Names;
  for (int i = 0; i < Count; ++i) Names.push_back("Bip01_Node_" + std::to_string(Random() % (Count / 2 + 1)));
  return Names;
}

void MapStringHalfRepeated(benchmark::State &State) {
  std::vector<std::string> Names = MakeNames((int)State.range(0));
  for (auto _ : State) {
    // A fresh table each iteration, so every timed pass starts empty and pays both first inserts
    // and repeat lookups.
    string_table *Table = NewStringTable();
    for (std::string const &Name : Names) benchmark::DoNotOptimize(MapString(Table, Name.c_str()));
    FreeStringTable(Table);
  }
  State.SetItemsProcessed(State.iterations() * (int64_t)Names.size());
}
BENCHMARK(MapStringHalfRepeated)->Arg(1000)->Arg(100000);

void PointerHashAddThenFind(benchmark::State &State) {
  std::mt19937_64 Random(2);
  std::vector<torvex_uint64> Keys;
  // Keys are multiples of 16 below 2^32, with duplicates possible; each is added, then looked up,
  // in the same order.
  for (int64_t i = 0; i < State.range(0); ++i) Keys.push_back((Random() % (1u << 28)) * 16);
  for (auto _ : State) {
    pointer_hash *Hash = NewPointerHash();
    for (torvex_uint64 Key : Keys) AddPointerToHash(Hash, Key, nullptr);
    for (torvex_uint64 Key : Keys) benchmark::DoNotOptimize(FindPointerInHash(Hash, Key, nullptr));
    FreePointerHash(Hash);
  }
  State.SetItemsProcessed(State.iterations() * (int64_t)Keys.size());
}
BENCHMARK(PointerHashAddThenFind)->Arg(1000)->Arg(1000000);

void StackUnitsNewAndGet(benchmark::State &State) {
  torvex_int32 Count = (torvex_int32)State.range(0);
  for (auto _ : State) {
    stack_allocator Stack;
    StackInitialize(&Stack, 24, 256);
    for (torvex_int32 i = 0; i < Count; ++i) NewStackUnit(&Stack, nullptr);
    // Samples every 97th unit: for Count 100000 that is 1031 gets per pass.
    for (torvex_int32 i = 0; i < Count; i += 97) benchmark::DoNotOptimize(GetStackUnit(&Stack, i));
    StackCleanUp(&Stack);
  }
  // Counts only the Count units made, not the sampled gets.
  State.SetItemsProcessed(State.iterations() * Count);
}
BENCHMARK(StackUnitsNewAndGet)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
