#ifndef TORVEX_TEXTURE_BUILDER_H
#define TORVEX_TEXTURE_BUILDER_H
// The texture builder turns 8-bit RGBA source images into one torvex_texture.
// Every image becomes one texture image with a chain of MIP levels; each
// level is resampled from the source to its own size and stored in the
// builder's encoding: raw pixels in a pixel layout, S3TC blocks, one Vesk1
// stream, or YCoCg values stored as S3TC interpolated-alpha blocks.
//
//   texture_builder *Builder = BeginTexture(Width, Height, Encoding);  // or BeginVeskTexture
//   Builder->Layout = ...; Builder->SubFormat = ...; Builder->StrideAlignment = ...;
//   EncodeImage(Builder, SourceWidth, SourceHeight, SourceStride, MIPLevelCount, Pixels);  // per image
//   torvex_int32 Size = GetResultingTextureSize(Builder);
//   torvex_texture *Texture = EndTextureInPlace(Builder, Memory);  // frees the builder
//
// Every message goes out as an error with TextureLogOrigin.
#include "torvex_data_model.h"
#include "torvex_image_resample.h"
#include "torvex_pixel_layout.h"
#include "torvex_s3tc.h"
#include "torvex_types.h"
#include "torvex_vesk.h"

// The Encoding of a texture: what each MIP level holds.
enum : torvex_int32 {
  RawTextureEncoding = 1,    // pixels in the texture's Layout, rows padded to StrideAlignment
  S3TCTextureEncoding = 2,   // S3TC blocks; SubFormat is an s3tc_format
  VeskTextureEncoding = 3,   // one Vesk1 stream; SubFormat holds the Vesk flags
  YCoCgTextureEncoding = 4,  // (Co, Cg, 0, Y) stored as S3TC interpolated-alpha blocks
};

// One encoded level of an image being built (the shape of torvex_texture_mip_level).
struct texture_builder_level {
  torvex_int32 Stride;
  torvex_int32 ByteCount;
  torvex_uint8 *Bytes;
};

// One image: a block holding this record, its level records and the room
// for the encoded bytes of all its levels (not zero-filled).
struct texture_builder_image {
  torvex_int32 MIPLevelCount;
  texture_builder_level *Levels;
  texture_builder_image *Next;
};

struct texture_builder {
  torvex_int32 TextureType;          // 0; copied to the texture
  torvex_int32 Encoding;             // a texture encoding above
  torvex_int32 ImageCount;           // images added so far
  torvex_int64 MIPLevelRecordBytes;  // room the level records of all images take in the result
  torvex_int64 PixelByteCount;       // encoded bytes of all levels of all images
  texture_builder_image *FirstImage; // in the order added
  texture_builder_image *LastImage;
  pixel_filter PixelFilter;          // resampling filter of the levels; PixelFilterCubic
  torvex_int32 Width, Height;        // size of level 0 of every image
  torvex_pixel_layout Layout;
  torvex_int32 SubFormat;
  torvex_int32 StrideAlignment;      // raw only: every stored row padded to a multiple of it
  torvex_int32 VeskRatio;            // Vesk only: compression ratio and flags of the encoder
  torvex_uint32 VeskFlags;
};

// A builder with TextureType 0, the encoding and size, no images and the
// cubic filter; null when memory runs out. The caller sets Layout,
// SubFormat and StrideAlignment before the first EncodeImage.
texture_builder *BeginTexture(torvex_int32 Width, torvex_int32 Height, torvex_int32 Encoding);
// A Vesk builder: Flags without VeskRequiredFlag log the parameter-check
// message and get it; Layout is RGBA8888 with VeskAlphaFlag, else RGB888;
// SubFormat and VeskFlags are the flags, VeskRatio the ratio.
texture_builder *BeginVeskTexture(torvex_int32 Width, torvex_int32 Height, torvex_int32 Ratio, torvex_uint32 Flags);

// Encodes one RGBA8888 image (SourceStride bytes a row) into a new texture
// image of MIPLevelCount levels; level 0 has the builder's Width and Height,
// each later level half the one before (at least 1), every level resampled
// from the source (never from the previous level). S3TC and YCoCg levels
// take max(w, 4) x max(h, 4) bytes (halved for formats 0 and 1); what whole
// blocks leave of that room is zero. A level whose resampling buffer cannot
// be had stays empty with every later level ("Out of memory in texture image
// builder"); an image block that cannot be had adds no image.
void EncodeImage(texture_builder *Builder, torvex_int32 SourceWidth, torvex_int32 SourceHeight,
                 torvex_int32 SourceStride, torvex_int32 MIPLevelCount, void const *SourcePixels);

// The bytes EndTextureInPlace needs; 0 with the parameter-check message for
// a result of 2^31 bytes or more.
torvex_int32 GetResultingTextureSize(texture_builder const *Builder);

// Writes the texture into Memory (GetResultingTextureSize bytes, 4-byte
// aligned), frees the builder and its images, and returns the texture
// (FromFileName and ExtendedData empty). A null builder gives null; a null
// Memory frees the builder and gives null.
torvex_texture *EndTextureInPlace(texture_builder *Builder, void *Memory);

#endif
