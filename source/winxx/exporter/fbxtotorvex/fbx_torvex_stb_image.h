#ifndef FBX_TORVEX_STB_IMAGE_H
#define FBX_TORVEX_STB_IMAGE_H
// Image files other than DDS (JPEG, PNG, BMP, GIF, PSD, PIC, PNM, HDR, TGA)
// decoded by stb_image into 8-bit RGBA, rows top-down.
#include "torvex_types.h"

// The largest side of a texture image (DDS files have the same limit).
enum : torvex_int32 { LargestTextureSide = 16384 };
// The most bytes an image file is read of: the largest image's RGBA pixels
// stored whole, and a sixteenth more for headers, maps and chunk framing.
torvex_uint64 const LargestTextureFileBytes =
    (torvex_uint64)LargestTextureSide * LargestTextureSide * 4 + ((torvex_uint64)LargestTextureSide * LargestTextureSide / 4);

// The pixels (4 bytes each) of the file at Path, freed with
// FreeDecodedImage; null when the file cannot be opened, is not a regular
// file (a pipe or a device never ends), is larger than
// LargestTextureFileBytes, or does not hold the pixels it claims, or
// cannot be decoded within a few times the memory of its pixels.
// The file's bytes and the decoder's blocks come from the tracked
// allocator: a block the heap cannot give also gives null, and counts as
// a failed allocation (GetFailedAllocationCount) that the caller can tell
// from an unreadable file; std::bad_alloc from the standard heap (a copy
// of the file the decoder is given instead) passes through.
// FileChannels gets the file's own channel count (4 with alpha).
torvex_uint8 *DecodeImageFile(char const *Path, torvex_int32 *Width, torvex_int32 *Height,
                              torvex_int32 *FileChannels);
// The same from Size bytes in memory.
torvex_uint8 *DecodeImageMemory(void const *Data, torvex_int32 Size, torvex_int32 *Width, torvex_int32 *Height,
                                torvex_int32 *FileChannels);
void FreeDecodedImage(torvex_uint8 *Pixels);

#endif
