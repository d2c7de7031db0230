#ifndef TORVEX_VESK_INTERNAL_H
#define TORVEX_VESK_INTERNAL_H
// The pieces of the Vesk1 encoder, for its own files and its tests.
#include "torvex_range_coder.h"
#include "torvex_types.h"

// Rate control's record of one band of one plane.
struct vesk_band {
  torvex_real64 EstimatedBits;  // estimated coded size at Quantizer
  torvex_real64 NextBits;       // ... and at NextQuantizer
  torvex_uint64 Error;          // estimated quantisation error at Quantizer (64 bits: sums of millions)
  torvex_uint64 NextError;      // ... and at NextQuantizer
  torvex_uint32 Quantizer;
  torvex_uint32 NextQuantizer;
  torvex_int16 *Coefficients;   // the band's first value in its plane
  torvex_uint32 Pitch;          // values from one row to the next
  torvex_uint32 Width;
  torvex_uint32 Height;
  torvex_int32 MaxMagnitude;    // largest absolute value, unquantised
  bool IsConstant;              // every value equals the first
  torvex_uint32 *Histogram;     // count per absolute value 0..MaxMagnitude
};

// Raw bits, packed into 32-bit little-endian words from bit 0 upward. A
// write past End is dropped and sets Overflow.
struct vesk_bit_writer {
  torvex_uint32 Accumulator;
  torvex_uint8 *Next;       // where the next whole word goes
  torvex_uint8 *End;        // just past the room
  torvex_uint32 BitCount;   // bits waiting in Accumulator (0..31)
  bool Overflow;
};

// Bump allocation from the work area's free piece; what does not fit gets
// a block of its own, recorded so it can be freed.
struct vesk_scratch {
  torvex_uint8 *Base;
  torvex_uint64 Size;
  torvex_uint64 Used;
  void *Owned[64];          // blocks of their own, freed by ReleaseVeskScratch
  torvex_int32 OwnedCount;
  bool Failed;              // an allocation failed (logged)
};

// Number of bands per plane and the band table (offsets and sizes derive
// from the padded width and height).
enum : torvex_int32 { VeskBandCount = 13, VeskPlainPixelLimit = 256 };

void StartVeskBitWriter(vesk_bit_writer *Writer, void *Room, torvex_uint64 RoomBytes);
// Writes the low Count (1..32) bits of Value.
void WriteVeskBits(vesk_bit_writer *Writer, torvex_uint32 Value, torvex_uint32 Count);
// Fills the last word with 0 bits and stores it (nothing when no bit waits).
void FlushVeskBits(vesk_bit_writer *Writer);

// A 32-byte-aligned block from AllocateMemory, or null when Size does not
// fit in 32 bits or the heap fails.
void *AllocateVeskWork(torvex_uint64 Size);

// One wavelet level in place over Width x Height values at Pitch, using
// Work (Pitch x Height values) for the vertical pass: afterwards even rows
// hold the vertical low-pass and odd rows the high-pass; the left half of
// every row the horizontal low-pass and the right half the high-pass.
void VeskWaveletLevel(torvex_int16 *Region, torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height,
                      torvex_int16 *Work);
// The 1-D passes on a line of Count values (Count even) read with Step:
// low outputs to Low[i * OutStep], high outputs to High[i * OutStep].
void VeskAnalyse97(torvex_int16 const *Line, torvex_int32 Step, torvex_int32 Count, torvex_int16 *Low,
                   torvex_int16 *High, torvex_int32 OutStep);
void VeskAnalyseHaar(torvex_int16 const *Line, torvex_int32 Step, torvex_int32 Count, torvex_int16 *Low,
                     torvex_int16 *High, torvex_int32 OutStep);

// Estimated bits and error of a band whose absolute values have Histogram
// (0..MaxMagnitude), Count values in all, at Quantizer. The log2 is taken
// in double of the ratio Count / c rounded to single precision.
torvex_real64 VeskEstimateBits(torvex_uint32 const *Histogram, torvex_int32 MaxMagnitude, torvex_uint32 Count,
                               torvex_uint32 Quantizer, torvex_uint64 *Error);
void VeskFindNextStep(vesk_band *Band);

// Code one band (Values at Pitch). DecodeWorkBytes is raised by the band's
// model-area figure. Returns false when working memory ran out.
bool VeskEncodeLowBand(range_encoder *Encoder, vesk_bit_writer *Bits, torvex_int16 const *Values,
                       torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height, vesk_scratch *Scratch,
                       torvex_uint32 *DecodeWorkBytes);
bool VeskEncodeDetailBand(range_encoder *Encoder, vesk_bit_writer *Bits, torvex_int16 const *Values,
                          torvex_uint32 Pitch, torvex_uint32 Width, torvex_uint32 Height, torvex_uint32 Quantizer,
                          vesk_scratch *Scratch, torvex_uint32 *DecodeWorkBytes);

// Writes the plane records of PlaneCount wavelet-transformed planes
// (PaddedWidth x PaddedHeight values each) at Output, within OutputRoom
// bytes, aiming at TargetBytes. Returns their total length, or 0 when the
// last pass did not fit or memory ran out (logged).
torvex_uint32 VeskEncodePlanes(void *Output, torvex_uint64 OutputRoom, torvex_int32 TargetBytes,
                               torvex_int16 *const *Planes, torvex_real32 const *Weights, torvex_int32 PlaneCount,
                               torvex_uint32 PaddedWidth, torvex_uint32 PaddedHeight, void *Work,
                               torvex_uint64 WorkSize, torvex_uint32 *DecodeWorkBytes);

// Raw-bit room one plane can need at worst: a sign bit per value, the
// fixed fields of every band, and the raw symbols of new literal-count and
// run symbols.
torvex_uint64 GetVeskRawBitRoom(torvex_uint32 PaddedWidth, torvex_uint32 PaddedHeight);

// Bit length: 0 for 0, else the position of the highest set bit plus 1.
torvex_uint32 VeskBitLength(torvex_uint32 Value);

#endif
