#ifndef TORVEX_RANGE_CODER_H
#define TORVEX_RANGE_CODER_H
// The range coder and the adaptive frequency models shared by the Pelko1
// section codec and the Vesk1 still-image encoder.
//
// The coder is the carry-propagating byte-oriented range coder with a 31-bit
// low end: each output byte is bits 23 to 30 of Low, the interval is kept
// above 2^23, and a carry waits in bit 31 until it can be added to the bytes
// already written. Three kinds of decision are coded:
//   - a slot of an adaptive_model, whose cumulative table always sums to
//     2^14 (AdaptiveModelEncode / AdaptiveModelDecode);
//   - a uniform value v of N, 0 <= v < N (EncodeUniform / DecodeUniform);
//   - a half-probability bit (EncodeHalfBit / DecodeHalfBit).
// A stream ends with FinishRangeStream (four bytes that hold Low whole).
//
// Models: slot 0 is the escape; slots 1 to UsedSlots hold the symbols seen
// so far. A symbol new to its model is coded as the escape and the caller
// then codes it itself, uniformly over its alphabet. The cumulative table is
// rebuilt at intervals that double from 4 up to MaxInterval counts, and a
// rebuild at or past RescaleLimit first halves every count and forgets the
// symbols whose count would halve to 0.
//
// Neither side has an error path of its own: the encoder notes in Overflow
// that a byte did not fit in its room, and the decoder notes in Overrun
// that it was asked for a byte past its input (it reads 0 instead), so a
// caller can tell a stream that does not fit or is damaged.
#include "torvex_types.h"

enum : torvex_uint32 {
  // AdaptiveModelEncode's answer for a symbol that had no slot yet.
  NewSymbol = 0x10000,
  // Scaled total of every model's cumulative table: 2^14.
  ModelScaleBits = 14,
};

struct range_encoder {
  torvex_uint32 Low;      // bits 0-30: low end of the interval; bit 31: a carry for the bytes written
  torvex_uint32 Range;    // the interval's size, above 2^23 between operations
  torvex_uint32 Pending;  // deferred 0xFF bytes not yet written
  torvex_uint8 *Stream;   // the first byte of the coded stream
  torvex_uint32 Capacity; // bytes of room at Stream
  torvex_uint32 Written;  // bytes written; Stream[Written - 1] is the byte a carry may still increment
  torvex_uint32 Overflow; // non-zero once a byte did not fit in Capacity (it was dropped)
};

struct range_decoder {
  torvex_uint32 Code;     // 31 bits, lined up with the encoder's Low
  torvex_uint32 Range;
  torvex_uint32 SavedBit; // the lowest bit of the byte read last
  torvex_uint8 const *In; // the next byte
  torvex_uint8 const *End;// just past the last byte of the stream
  torvex_uint32 Overrun;  // non-zero once a byte past End was asked for (0 was read)
};

// One coded context. The arrays live in memory the caller provides (see
// AdaptiveModelEncodingSize / AdaptiveModelDecodingSize). Fields hold u16
// quantities; they are u32 so that no caller has to think about promotion.
struct adaptive_model {
  torvex_uint32 Total;        // sum of all slot counts
  torvex_uint32 RebuildAt;    // the cumulative table is rebuilt when Total reaches it
  torvex_uint32 MaxInterval;  // ceiling of the rebuild interval
  torvex_uint32 Interval;     // current rebuild interval
  torvex_uint32 RescaleLimit; // a rebuild with RebuildAt at or past it first rescales
  torvex_uint32 UsedSlots;    // symbols that have a slot (slots 1 to UsedSlots)
  torvex_uint32 TableSlots;   // slots the cumulative table covers (UsedSlots at the last rebuild)
  torvex_uint32 MaxSlots;     // distinct symbols the model may hold; at it the escape's count is 0
  torvex_uint32 MaxSymbol;    // encoding: the largest symbol
  torvex_uint32 MaxUsedSlots; // encoding: the largest UsedSlots seen at a rescale
  torvex_uint16 *SlotCount;   // MaxSlots + 1 counts; [0] is the escape's
  torvex_uint16 *Cum;         // 32768 + scaled cumulative count below each slot
  torvex_uint16 *SymbolSlot;  // encoding: slot per symbol (0: none), MaxSymbol + 1 entries
  torvex_uint16 *SlotSymbol;  // decoding: symbol per slot, MaxSlots + 1 entries
  torvex_uint16 *Scratch;     // encoding: shared rescale scratch, at least MaxSlots + 1 entries
};

// Starts an encoder writing at Stream, with Capacity bytes of room:
// Low 0, Range 2^31, nothing pending, nothing written.
void StartRangeEncoder(range_encoder *Encoder, void *Stream, torvex_uint32 Capacity);
// Emits bytes until Range is above 2^23 (every coding call starts with it;
// callers that shape the interval themselves call it first).
void RangeEncoderNormalize(range_encoder *Encoder);
// Ends the stream: normalises and writes the pending bytes and four bytes
// holding Low. Encoder->Written is then the stream's length; it is valid
// only when Encoder->Overflow is 0.
void FinishRangeStream(range_encoder *Encoder);
// The name the Pelko1 codec knows the flush by.
inline void Pelko1FinishStream(range_encoder *Encoder) { FinishRangeStream(Encoder); }

// Starts a decoder over Size bytes at Stream; it reads the first four.
void StartRangeDecoder(range_decoder *Decoder, void const *Stream, torvex_uint32 Size);
void RangeDecoderNormalize(range_decoder *Decoder);

// Uniform value 0 <= Value < Count; Count must be 1 to 2^16.
void EncodeUniform(range_encoder *Encoder, torvex_uint32 Value, torvex_uint32 Count);
// Returns a value below Count (also for damaged input); Count 1 to 2^16.
torvex_uint32 DecodeUniform(range_decoder *Decoder, torvex_uint32 Count);
void EncodeHalfBit(range_encoder *Encoder, torvex_uint32 Bit);
torvex_uint32 DecodeHalfBit(range_decoder *Decoder);

// Bytes an encoding model needs for its arrays (2-byte aligned): counts,
// cumulative table and symbol map.
constexpr torvex_uint32 AdaptiveModelEncodingSize(torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots) {
  return ((MaxSlots + 1) + (MaxSlots + 2) + (MaxSymbol + 1)) * 2;
}
// Bytes a decoding model needs for its arrays (2-byte aligned).
constexpr torvex_uint32 AdaptiveModelDecodingSize(torvex_uint32 MaxSlots) {
  return ((MaxSlots + 1) + (MaxSlots + 2) + (MaxSlots + 1)) * 2;
}

// Sets a fresh encoding model up in Memory (AdaptiveModelEncodingSize bytes):
// Total 4, escape count 4, RebuildAt 8, Interval 4, nothing used; RescaleLimit
// 256 when 32 x MaxSymbol is below 256, else min(32 x MaxSymbol, 15160);
// MaxInterval 128 when 2 x MaxSymbol is below 128, else min(2 x MaxSymbol,
// RescaleLimit / 2 - 32); the escape owns the whole range. Scratch is shared
// by models that are never rescaled at once. Callers that need other limits
// set RescaleLimit, MaxInterval, Interval and RebuildAt afterwards (keeping
// MaxInterval <= RescaleLimit / 2 - 32 and RescaleLimit <= 15160, so that
// every count keeps a scaled frequency of at least 1). MaxSymbol below
// 0x10000 and 1 <= MaxSlots <= MaxSymbol + 1.
void InitAdaptiveModel(adaptive_model *Model, torvex_uint16 *Scratch, torvex_uint32 MaxSymbol,
                       torvex_uint32 MaxSlots, void *Memory);
// The decoding mirror in Memory (AdaptiveModelDecodingSize bytes), with
// the same parameters as its encoding model.
void InitDecodingModel(adaptive_model *Model, torvex_uint32 MaxSymbol, torvex_uint32 MaxSlots, void *Memory);

// Codes Symbol (at most MaxSymbol) and returns it, or NewSymbol when it had
// no slot: the caller must then code the symbol itself with a uniform code
// over its alphabet. A new symbol must not come to a model whose UsedSlots
// is MaxSlots.
torvex_uint32 AdaptiveModelEncode(adaptive_model *Model, range_encoder *Encoder, torvex_uint32 Symbol);
// Decodes a symbol. For a symbol new to the model it returns NewSymbol and
// sets *NewEntry to the new slot's symbol entry, which the caller fills after
// decoding the symbol with the same uniform code. Returns ModelDamaged when
// the stream asks for a new symbol in a full model (the stream is damaged;
// the model is of no further use).
enum : torvex_uint32 { ModelDamaged = 0x10001 };
torvex_uint32 AdaptiveModelDecode(adaptive_model *Model, range_decoder *Decoder, torvex_uint16 **NewEntry);

void RescaleAdaptiveModel(adaptive_model *Model);
void RescaleDecodingModel(adaptive_model *Model);
// Rebuilds the cumulative table from the counts and sets the next RebuildAt.
void BuildModelCumulative(adaptive_model *Model, bool Decoding);

#endif
