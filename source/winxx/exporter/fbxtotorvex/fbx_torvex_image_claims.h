#ifndef FBX_TORVEX_IMAGE_CLAIMS_H
#define FBX_TORVEX_IMAGE_CLAIMS_H
// Whether an image file holds the pixels its header claims, checked before
// stb_image sees it. The decoder takes a header's size on trust: it sizes
// its buffers by the claim and reads zeros past the end of the data, so a
// few bytes claiming 16384 x 16384 pixels became a gigabyte of invented
// pixels. Every chunk and segment length is checked against the bytes that
// remain, a compressed stream must be long enough for its pixels at the
// format's best compression ratio, and where the decoder would read past
// the end of a stream (run-length packets, LZW codes, raw rows) the stream
// is walked as the decoder walks it.
#include <vector>

#include "torvex_types.h"

// False when the file's data cannot hold the pixels it claims, ends before
// them, or is malformed (the decoder would refuse it, for some formats only
// after sizing its buffers by the claim); true otherwise. A GIF frame's
// codes may end before its last pixel inside the file: the format leaves
// the pixels after them undrawn, and the decoder does.
bool ImageHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size);

// A GIF that the check above takes, in Out up to the code that draws the
// last pixel of its first frame (the one frame the decoder reads), the
// frame's data ended right there: the decoder walks every code of the
// data whether it draws or not, and a code costs it up to 8192 steps, so
// a few kilobytes of codes past a frame's last pixel cost it minutes. Out
// gives the same pixels. False, Out untouched, for a frame whose data ends
// before its last pixel (the decoder stops there, the pixels after it
// undrawn) and for any other file.
bool EndGifAtItsFrame(torvex_uint8 const *Data, torvex_uint64 Size, std::vector<torvex_uint8> &Out);

// An OS/2 BMP of 1, 4 or 8 bits a pixel that the check above takes (its
// 12-byte header, a palette of 3-byte entries), in Out as the same image
// with a 40-byte header and 4-byte entries: the decoder misplaces the
// short header's palette (it reads too few entries, or none, and the
// pixels from the wrong place). False, Out untouched, for any other file.
bool WidenOs2BmpHeader(torvex_uint8 const *Data, torvex_uint64 Size, std::vector<torvex_uint8> &Out);

// A binary PNM's header (P5 grey, P6 colour) as the decoder reads it; the
// samples start at SamplesAt, two bytes each (most significant first) when
// Maximum is above 255.
struct pnm_header {
  torvex_uint64 Width, Height, Channels, Maximum, SamplesAt;
};
// False when Data is no P5 or P6 file, or its header is not whole or
// names no image (a side of 0 or above 16384, a maximum of 0 or above
// 65535: no sample can be scaled by a maximum of 0).
bool ReadPnmHeader(torvex_uint8 const *Data, torvex_uint64 Size, pnm_header *Header);

#endif
