#ifndef TORVEX_PELKO0_H
#define TORVEX_PELKO0_H
// Pelko0, the older section format that is read but never written: LZ77
// whose tokens, literals and distances are coded with bucketed adaptive
// models and a bit-oriented arithmetic coder with 31-bit registers.
//
// A stream is an array of u32 words (byte-swapped as a whole in a
// big-endian file): words 0-8 are three part headers of three words each
// (h0: literal range in bits 0-8, largest distance in bits 9-31; h1: the
// literal model's capacity in bits 0-8, the far-distance model's in bits
// 9-31; h2: the token models' capacities, one byte per group of 16
// preceding tokens, bits 24-31 first, bits 0-7 also covering token 64);
// from word 9 on, the coded bits of all three parts, taken from each word
// starting at bit 0.
#include "torvex_expansion_output.h"
#include "torvex_types.h"

enum : torvex_uint32 {
  // The decoder's one allocation per stream. A header is accepted when its
  // models fit in it as the format lays the area out: Pelko0WorkAreaStateSize
  // bytes of state (68 model pointers of 4 bytes and five u32 fields), then
  // per model a 64-byte header and 4 x ((capacity + 5) rounded down to a
  // multiple of 4) bytes of arrays.
  Pelko0DecompressWorkAreaSize = 285832,
  Pelko0WorkAreaStateSize = 68 * 4 + 5 * 4,
  Pelko0ModelHeaderSize = 64,
};

// Decodes the three parts of CompressedSize bytes at Compressed into Dest,
// which holds ExpandedSize bytes; the parts end at Start16, Start8 and
// ExpandedSize (Start16 <= Start8 <= ExpandedSize). ByteReversed: the words
// are stored byte-swapped. The stored bytes are not modified. Reads only
// CompressedSize bytes (a last partial word reads as zero-padded), writes only
// Dest[0, ExpandedSize). False, with "Unable to decompress a damaged Pelko0
// section" (error, compressors), when the stream is damaged: header
// capacities whose models do not fit the work area, an empty uniform alphabet, a new symbol
// for a full model, a match before the destination's start or past its end,
// a literal above 255, or bits needed past CompressedSize; false with
// "Pelko0Decompress unable to alloc %d bytes" when the work area cannot be had.
bool Pelko0Decompress(bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 Start16,
                      torvex_uint32 Start8, torvex_uint32 ExpandedSize, void *Dest);
// The same into Output, which may grow with what the stream produces
// (ExpandedSize must not exceed its Limit): the memory a damaged or short
// stream costs is what it decoded before it failed. On failure Output keeps
// whatever it grew to; the caller frees it.
bool Pelko0DecompressTo(bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                        torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize,
                        expansion_output *Output);

#endif
