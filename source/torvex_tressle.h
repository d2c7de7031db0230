#ifndef TORVEX_TRESSLE_H
#define TORVEX_TRESSLE_H
// Tressle, the fast section codec: LZ77 with eight recent offsets, literals
// coded as differences to the byte at the last match offset, adaptive 15-bit
// frequency models and two interleaved rANS states, written in output blocks
// that end at the 64 KB boundaries of the output and are each either coded
// or stored. A stream is the u16 magic 0x75B1 and its blocks; all u16 are
// little-endian and a stream's length is always even.
#include "torvex_expansion_output.h"
#include "torvex_types.h"

enum : torvex_uint32 {
  TressleMagic = 0x75B1,
  // The encoder's work area; it is used from its first 64-byte boundary.
  TressleCompressWorkAreaSize = 33976127,
  // The incremental decoder's work area; used from its first 64-byte boundary.
  TressleDecompressWorkAreaSize = 16167,
  // Largest match offset a stream can express.
  TressleMaxOffset = 0x3FFFFE0,
};

// Encoder tuning. The system always passes TressleParameters.
struct tressle_parameters {
  torvex_uint32 Lookahead;       // positions priced per parse step (1 to 8)
  torvex_uint32 MaxHashEntries;  // largest hash table, a power of two from 4096 to 0x800000
  torvex_uint32 SecondHash;      // non-zero: also look in a bucket keyed by six bytes
  torvex_uint32 NearHash;        // non-zero: also walk a chain of the last 1024 positions
};
// Lookahead 4, 0x800000 entries, second hash and near hash on.
extern tressle_parameters const TressleParameters;

// Called after every block with the input position reached and the stream
// bytes written so far; returning false abandons the compression.
typedef bool tressle_block_function(void *User, torvex_uint32 Position, torvex_uint32 BytesWritten);
struct tressle_block_callback {
  tressle_block_function *Function;
  void *User;
};

// The largest stream TressleCompress can produce for Size input bytes:
// Size + 19 + 2 * ceil(Size / 65536). Computed in 64 bits.
torvex_uint64 TressleCompressBound(torvex_uint64 Size);

// The most bytes Tressle streams of Size bytes in all can expand to: a
// coded block yields at most 65536 bytes from a header of at least 6 bytes,
// a stored block at most 2 bytes fewer than it takes, so 65536 * floor(Size
// / 6) + Size. Lets a reader refuse a claimed size before allocating it.
torvex_uint64 TressleExpansionBound(torvex_uint64 Size);

// Compresses In[0, InSize) into one stream at Out (OutSize bytes of room).
// WorkArea must hold TressleCompressWorkAreaSize bytes; Callback may be null.
// Returns the stream's length (2 for empty input: the magic alone), or 0 when
// the stream did not fit in OutSize, the callback refused, or an argument was
// null (parameter check, CompressorLogOrigin). Output capacity of
// TressleCompressBound(InSize) always suffices.
torvex_uint32 TressleCompress(void *Out, torvex_uint32 OutSize, void const *In, torvex_uint32 InSize,
                              tressle_parameters const *Parameters, void *WorkArea,
                              tressle_block_callback const *Callback);

// Decodes one stream from In[0, InSize) that expands to exactly OutSize bytes
// at Out. Returns 0 and sets *Consumed to the stream's length (bytes after it
// are left alone, so streams can follow one another), or -1 with *Consumed 0
// when the stream is damaged, truncated or does not produce exactly OutSize
// bytes. Never reads outside In nor writes outside Out. Logs nothing.
torvex_int32 TressleDecompress(void *Out, torvex_uint32 OutSize, void const *In, torvex_uint32 InSize,
                               torvex_uint32 *Consumed);
// The same into Output's bytes [Start, Start + OutSize) (within its Limit),
// which a growing Output reaches block by block as the stream decodes: one
// block's output (at most 64 KB and a match) ahead of what was decoded, so a
// stream that claims more than it holds, or is damaged, costs about what it
// produced. Bytes before Start are left alone. On failure Output keeps what
// it grew to; the caller frees it.
torvex_int32 TressleDecompressTo(expansion_output *Output, torvex_uint32 Start, torvex_uint32 OutSize, void const *In,
                                 torvex_uint32 InSize, torvex_uint32 *Consumed);

// Incremental decoding: the stream arrives in pieces of any size.
struct tressle_decompression;
// Starts a decoder in WorkArea (TressleDecompressWorkAreaSize bytes, no
// alignment needed) for a stream that expands to OutSize bytes at Out, and
// returns it (it lives in WorkArea; nothing to free). Null when WorkArea is
// null, or Out is null with OutSize above 0.
tressle_decompression *BeginTressleDecompression(void *WorkArea, void *Out, torvex_uint32 OutSize);
// The same into Output from its start, grown block by block as above
// (OutSize within its Limit); Output must outlive the decoder. Null when
// WorkArea or Output is null or OutSize is beyond the Limit.
tressle_decompression *BeginTressleDecompressionTo(void *WorkArea, expansion_output *Output, torvex_uint32 OutSize);
// Feeds the next InSize bytes. Returns false once the stream is known to be
// damaged, or when more than 16 bytes arrive after its end; later calls keep
// returning false.
bool TressleDecompressIncremental(tressle_decompression *State, void const *In, torvex_uint32 InSize);
// Finishes: returns 0 when the stream produced all OutSize bytes and at most
// 16 bytes (padding) followed it, else -1.
torvex_int32 EndTressleDecompression(tressle_decompression *State);

#endif
