#ifndef TORVEX_DDS_H
#define TORVEX_DDS_H
// The DDS reader: the top MIP level of a DXT1 to DXT5 ".dds" file as 8-bit
// RGBA pixels (top-down rows; bytes red, green, blue, alpha). Further
// levels, cube faces, volume slices and other formats are not read; DXT2
// and DXT4 are decoded as DXT3 and DXT5 without undoing premultiplied
// alpha. Every message goes out as an error with DDSLogOrigin.
#include "torvex_types.h"

struct file_reader;

// Reads the file at Path (through the export platform's file reader).
// True with *Pixels a block of Width x Height x 4 bytes from AllocateMemory,
// which the caller owns. False, with *Pixels null, when the file cannot be
// opened ("Unable to open file \"%s\""), is not a regular file (a pipe or a
// device never ends), is not such a DDS file, claims a side of 0 or above
// 16384, is shorter than its blocks (checked before anything is
// allocated), or memory runs out.
bool LoadDDS(char const *Path, torvex_uint8 **Pixels, torvex_int32 *Width, torvex_int32 *Height);

// The same from Reader (left open); Name only names the file in messages.
bool LoadDDSFromReader(file_reader *Reader, char const *Name, torvex_uint8 **Pixels, torvex_int32 *Width,
                       torvex_int32 *Height);

// True when Name ends in ".dds", in any letter case.
bool HasDDSExtension(char const *Name);

#endif
