#ifndef TORVEX_COMPRESSION_H
#define TORVEX_COMPRESSION_H
// Section compression: the one front end through which the file builder, the
// file reader and the platform conversion compress and expand section data
// (and the fix-up and marshalling arrays of Tressle2 sections).
//
// What a section stores, by its torvex_compression_type:
//   0 the expanded bytes as they are;
//   1 a Pelko0 stream: read only, never written;
//   2 one 12-byte Pelko1 record per part (u32 words in the file's byte
//     order), then one Pelko1 stream over the parts in order;
//   3 three Tressle streams one after another: the 32-bit part [0, Start16),
//     the 16-bit part [Start16, Start8), the 8-bit part [Start8, ExpandedSize);
//   4 one Tressle stream over the whole expanded data.
// Sizes that depend on outside data are computed in 64 bits.
#include "torvex_expansion_output.h"
#include "torvex_file_format.h"
#include "torvex_file_io.h"
#include "torvex_types.h"

struct file_compressor;
struct file_decompressor;

enum : torvex_uint32 {
  // The caller-provided buffer that holds an incremental decompressor.
  DecompressionStateBufferSize = 16384,
  // Compressed bytes fed to an incremental decompressor at a time.
  DecompressionPieceSize = 8192,
};

// The output buffer a type-3 or type-4 compressor reserves for PartCount
// parts of ExpandedSize bytes in all: 16 x parts + max(n + 19 + 2 x
// ceil(n / 65536), n). No stream it writes is longer.
torvex_uint64 TressleSectionBound(torvex_uint64 ExpandedSize, torvex_uint32 PartCount);

// A TressleCompressWorkAreaSize-byte work area for BeginFileCompression
// (TorvexDeallocate frees it) whose streams take at most LargestStream bytes
// each, laid out for the encoder's random access where the system allows;
// null when memory runs out (the allocator logs).
void *AllocateTressleWorkArea(torvex_uint64 LargestStream);

// Starts compressing ExpandedSize bytes, fed as PartCount parts, into
// Writer (not owned). ByteReversed: the Pelko1 part records are stored
// byte-swapped. Returns null for type 1 (no message), for type 4 with a part
// count other than 1, for types 2 and 3 without parts, for a null writer
// (the parameter check), when the allocation fails (the allocator logs) and
// for an unknown type ("Unrecognized compression type %d"). Types 3 and 4
// hold their whole output and a 34 MB work area until EndFileCompression;
// type 2 a 4 MB work area, a copy of the parts and an output of at most
// ExpandedSize bytes: a Pelko1 stream that would not be smaller than the
// parts is not kept (see EndFileCompression). TressleWorkArea (may be null):
// TressleCompressWorkAreaSize bytes that types 3 and 4 work in instead of a
// work area of their own, so streams compressed one after another reuse the
// memory the first one touched; one compressor at a time may use it, and it
// must outlive the compressor.
file_compressor *BeginFileCompression(torvex_uint32 ExpandedSize, torvex_uint32 PartCount, torvex_uint32 Type,
                                      bool ByteReversed, file_writer *Writer, void *TressleWorkArea = nullptr);
// Feeds the next part: type 0 writes it through, type 2 codes it as the
// next Pelko1 part (more parts or bytes than announced fail), types 3 and 4
// compress it as one more stream. False when the write or the compression failed (the
// compressor then stays failed) or Size bytes at Data cannot be read (null
// Data with Size above 0 is the parameter check).
bool CompressData(file_compressor *Compressor, torvex_uint32 Size, void const *Data);
// As CompressData with the part read from Reader at position 0: type 0
// copies the whole reader through (CopyReaderToWriter); types 2 to 4 read
// Size bytes into a temporary buffer. A short read or an allocation failure
// gives false.
bool CompressFromReader(file_compressor *Compressor, torvex_uint32 Size, file_reader *Reader);
// Writes the output in one write, stores its size in *CompressedSize (the
// bytes passed through for type 0) and frees the compressor. True only when
// every part and the write succeeded; a failed compressor writes nothing
// and reports size 0. A null compressor or size pointer is the parameter check.
// *StoredType (may be null) receives the type the written bytes have: the
// compressor's, except that a type-2 stream that would not be smaller than
// its parts (it does not fit in ExpandedSize bytes) is replaced by the parts
// as they are, type 0. Without StoredType that case fails with an error.
// Type 2 needs all PartCount parts fed.
bool EndFileCompression(file_compressor *Compressor, torvex_uint32 *CompressedSize,
                        torvex_uint32 *StoredType = nullptr);
// Makes the compressor fail, without a message, at the next 64 KB block of
// a Tressle stream (or the next part of another type) once *Stop is non-zero:
// another thread sets it when the file is no longer wanted. *Stop is read
// atomically and must outlive the compressor. Null Stop: never.
void SetFileCompressionStop(file_compressor *Compressor, torvex_uint8 const *Stop);

// One-shot expansion of CompressedSize bytes at Compressed into ExpandedSize
// bytes at Dest. Start16 and Start8 are the part offsets of types 1 to 3
// (Start16 <= Start8 <= ExpandedSize, else an error). Type 0 copies and fails
// when fewer than ExpandedSize bytes are given; types 1 and 2 decode the
// three parts of one Pelko0 or Pelko1 stream; type 3 decodes three streams
// one after another, each from where the last one ended; type 4 one stream.
// A damaged stream logs "Unable to decompress a damaged %s section" and
// gives false; unknown types log "Unrecognized compression type %d".
// Never reads past CompressedSize bytes nor writes past ExpandedSize.
// ByteReversed is the file's byte-order flag, needed only by the part
// records of types 1 and 2.
bool DecompressData(torvex_uint32 Type, bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                    torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize, void *Dest);
// The same into Output (ExpandedSize must not exceed its Limit). Pelko0 and
// Pelko1, Tressle and Tressle2 streams grow a growing Output only as far as
// they decode, so a stream that ends short, runs long or is damaged costs
// about what it produced before it failed; plain data reserves ExpandedSize
// first (it is as long as it is stored). On failure Output keeps what it
// grew to; the caller frees it.
bool DecompressDataTo(torvex_uint32 Type, bool ByteReversed, torvex_uint32 CompressedSize, void const *Compressed,
                      torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 ExpandedSize,
                      expansion_output *Output);

// Starts incremental expansion into Dest (ExpandedSize bytes) for type 0 or 4.
// With a Buffer (DecompressionStateBufferSize bytes, any alignment) the state
// lives in it and needs no heap; without one it is allocated. Types 1 to 3
// give null without a message; unknown types "Unrecognized compression type %d".
file_decompressor *BeginFileDecompression(torvex_uint32 Type, torvex_uint32 ExpandedSize, void *Dest,
                                          void *Buffer);
// Finishes and frees an allocated state. True only when exactly ExpandedSize
// bytes were produced: a type-0 section that is shorter or longer fails, as
// does a type-4 stream that ends early or is damaged. Null gives false.
bool EndFileDecompression(file_decompressor *Decompressor);
// Expands CompressedSize bytes read from Reader at Offset into Dest, in
// pieces of DecompressionPieceSize bytes through a state on the stack: types
// 0 and 4 only (others give false). True only when every piece was read and
// the expansion ended exactly.
bool DecompressFromReader(torvex_uint32 Offset, file_reader *Reader, torvex_uint32 Type,
                          torvex_uint32 CompressedSize, torvex_uint32 ExpandedSize, void *Dest);
// The same into Output (ExpandedSize within its Limit): a Tressle2 stream
// grows it as it decodes, plain data reserves ExpandedSize first. On failure
// Output keeps what it grew to; the caller frees it.
bool DecompressFromReaderTo(torvex_uint32 Offset, file_reader *Reader, torvex_uint32 Type,
                            torvex_uint32 CompressedSize, torvex_uint32 ExpandedSize, expansion_output *Output);

#endif
