#ifndef TORVEX_PELKO0_INTERNAL_H
#define TORVEX_PELKO0_INTERNAL_H
// Pelko0's bucketed adaptive model and its coding arithmetic, shared by the
// decoder and the tests' mirror encoder.
//
// Slot 0 is the escape; slots 1 to Count hold the symbols seen so far. The
// slots fall into sixteen buckets of 2^Shift slots (bucket 15 holds every slot
// from Bucket15Start on); Cum[b] is the sum of the frequencies of buckets
// 0..b, so Cum[15] is the total.
#include "torvex_pelko0.h"

enum : torvex_uint32 {
  Pelko0RescaleTotal = 16384,
  Pelko0TokenSymbols = 65,
  Pelko0ModelCount = 68,  // literal, 65 token models, near and far distance
};

struct pelko0_model {
  torvex_uint16 Cum[16];
  torvex_uint32 Count;
  torvex_uint32 Capacity;
  torvex_uint32 Shift;
  torvex_uint32 Bucket15Start;
  torvex_uint16 *Frequency;  // Capacity + 1 slots
  torvex_uint16 *Symbol;
};

// Bytes a model of capacity n takes in the format's work-area layout: its
// 64-byte header and its two arrays.
torvex_uint64 Pelko0ModelSize(torvex_uint64 Capacity);
// Bytes of a model's two u16 arrays (frequencies, then symbols), a multiple of 16.
torvex_uint64 Pelko0ModelArraysSize(torvex_uint64 Capacity);
// Sets a fresh model up in Memory (Pelko0ModelArraysSize bytes, 8-byte aligned):
// nothing seen, the escape at frequency 3.
void InitPelko0Model(pelko0_model *Model, torvex_uint32 Capacity, void *Memory);
inline torvex_uint32 Pelko0Total(pelko0_model const *Model) { return Model->Cum[15]; }
torvex_uint32 Pelko0Bucket(pelko0_model const *Model, torvex_uint32 Slot);
// The cumulative frequency below Slot.
torvex_uint32 Pelko0SlotStart(pelko0_model const *Model, torvex_uint32 Slot);
// The slot whose interval holds Target (below the total); false when none does.
bool FindPelko0Slot(pelko0_model const *Model, torvex_uint32 Target, torvex_uint32 *Slot, torvex_uint32 *Start);
// Counts one more Slot.
void CountPelko0Slot(pelko0_model *Model, torvex_uint32 Slot);
// After the escape: the next slot gets frequency 2 and is returned; a model
// that is now full drops its escape. The caller must check Count < Capacity.
torvex_uint32 AddPelko0Symbol(pelko0_model *Model);
// Halves the frequencies, drops the symbols whose frequency is below 2, puts
// the most frequent one at the start of the last bucket and recounts.
void RescalePelko0Model(pelko0_model *Model);

#endif
