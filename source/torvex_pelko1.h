#ifndef TORVEX_PELKO1_H
#define TORVEX_PELKO1_H
// Pelko1, the slow, tight section codec: LZ77 whose literals, match lengths
// and match distances are all coded with adaptive models through the range
// coder (torvex_range_coder.h).
//
// A stream holds the parts of a section (the 32-bit, 16-bit and 8-bit data)
// one after another: first one 12-byte record per part (three u32 words,
// little-endian; a big-endian file stores each word byte-swapped), then the
// range-coded bytes of all parts and the coder's four flush bytes. Each part
// is coded with fresh models and a fresh match window; only the range coder
// runs on across the parts. A record gives the literal alphabet (bits 0-8 of
// word 0) and window (bits 9-31), and the capacities the decoder's models
// need (word 1: literals in bits 0-8, high offset values x 1024 in bits
// 9-31; word 2: one byte per group of 16 length contexts, the last one also
// covering context 64).
//
// Tokens: a length symbol S, coded with the model of the previous token's S
// (0 at a part's start). S 0 is a literal byte, coded with the model of its
// position modulo 4. S 1 to 64 is a match of S + 1 bytes (S up to 60) or of
// 128, 192, 256, 512 bytes; its offset o = distance - 1 follows as o & 3,
// o >> 10 and (o >> 2) & 255 (the last with the model of the o >> 10 value).
// A symbol new to its model is followed by its value coded uniformly.
#include "torvex_expansion_output.h"
#include "torvex_range_coder.h"
#include "torvex_types.h"

enum : torvex_uint32 {
  Pelko1RecordSize = 12,
  Pelko1LiteralAlphabet = 256,
  Pelko1Window = 262143,  // the largest offset a stream may use
  // The decoder's one allocation per stream.
  Pelko1DecompressWorkAreaSize = 470384,
};

// The encoder's working memory: models, hash heads and match chains of one
// part. Its size is Pelko1CompressWorkAreaSize(); it needs 8-byte alignment.
struct pelko1_work;
torvex_uint32 Pelko1CompressWorkAreaSize();

// One stream being written: the caller reserves 12 bytes of records per
// part and the room for the coded bytes.
struct pelko1_stream {
  range_encoder Encoder;
  torvex_uint8 *Records;   // Pelko1RecordSize x PartCount bytes, written little-endian
  torvex_uint32 PartCount;
  torvex_uint32 PartsDone;
  pelko1_work *Work;
};

// Starts a stream whose coded bytes go to Coded (CodedCapacity bytes of
// room) and whose PartCount records go to Records. Work: see above.
void BeginPelko1Stream(pelko1_stream *Stream, void *Records, torvex_uint32 PartCount, void *Coded,
                       torvex_uint32 CodedCapacity, void *Work);
// Codes the next part (PartSize bytes at PartBytes, which is read only
// within [0, PartSize)) and writes its record. False when every record is
// already written, or once the coded bytes no longer fit in their room (the
// rest of the part is then not coded).
bool Pelko1Compress(pelko1_stream *Stream, torvex_uint32 PartSize, void const *PartBytes);
// Flushes the coder and returns the length of the coded bytes (records not
// counted), or 0 when they did not fit in their room.
torvex_uint32 EndPelko1Stream(pelko1_stream *Stream);

// Decodes the three parts of CompressedSize bytes at Compressed into
// Output, which holds End2 bytes; End0, End1 and End2 are where the parts
// end, counted from Output's start (End0 <= End1 <= End2). ByteSwap: the
// records' words are stored byte-swapped. Reads only CompressedSize bytes
// at Compressed, writes only Output[0, End2). False, with "Unable to
// decompress a damaged Pelko1 section" (error, compressors), when the
// stream is damaged: a record outside what the encoder writes, a match
// before its part's start or past End2, a new symbol for a full model, or
// bytes needed past CompressedSize; false with "Pelko1Decompress unable to
// alloc %d bytes" when the work area cannot be had.
bool Pelko1Decompress(bool ByteSwap, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 End0,
                      torvex_uint32 End1, torvex_uint32 End2, void *Output);
// The same into Output, which may grow with what the stream produces (End2
// must not exceed its Limit): the memory a damaged or short stream costs is
// what it decoded before it failed. On failure Output keeps whatever it grew
// to; the caller frees it.
bool Pelko1DecompressTo(bool ByteSwap, torvex_uint32 CompressedSize, void const *Compressed, torvex_uint32 End0,
                        torvex_uint32 End1, torvex_uint32 End2, expansion_output *Output);

#endif
