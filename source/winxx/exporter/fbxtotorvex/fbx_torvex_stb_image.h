#ifndef FBX_TORVEX_STB_IMAGE_H
#define FBX_TORVEX_STB_IMAGE_H
// Image files other than DDS (JPEG, PNG, BMP, PSD, PIC, PNM, HDR, TGA)
// decoded by stb_image into 8-bit RGBA, rows top-down.
#include "torvex_types.h"

// The pixels (4 bytes each) of the file at Path, freed with
// FreeDecodedImage; null when the file cannot be opened or decoded.
// FileChannels gets the file's own channel count (4 with alpha).
torvex_uint8 *DecodeImageFile(char const *Path, torvex_int32 *Width, torvex_int32 *Height,
                              torvex_int32 *FileChannels);
// The same from Size bytes in memory.
torvex_uint8 *DecodeImageMemory(void const *Data, torvex_int32 Size, torvex_int32 *Width, torvex_int32 *Height,
                                torvex_int32 *FileChannels);
void FreeDecodedImage(torvex_uint8 *Pixels);

#endif
