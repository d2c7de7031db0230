// The texture builder: MIP chains resampled from each source image and
// encoded raw, as S3TC or YCoCg blocks, or as Vesk1 streams.
#include "torvex_texture_builder.h"

#include <cstring>

#include "torvex_aggr_allocation.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

// Sizes at or above 2^31 are refused: a raw stride this large gives its level no room, and
// GetResultingTextureSize returns 0 for a total this large, because strides, sizes and byte counts
// are stored as 32-bit values.
enum : torvex_int64 { TextureSizeLimit = torvex_int64(1) << 31 };

// A side below 4 counts as 4 so that each level covers at least one whole 4x4 block; for example,
// a 2-pixel side is sized as 4.
torvex_int32 Max4(torvex_int32 Side) { return Side < 4 ? 4 : Side; }

// Rounds the row bytes up to the next multiple of StrideAlignment, and treats an alignment of zero
// or less as 1; for example, 3 bytes per pixel, Width 5 and alignment 4 give (15 + 3) / 4 * 4 =
// 16.
torvex_int64 RawStride(texture_builder const *Builder, torvex_int32 Width) {
  torvex_int64 const Alignment = Builder->StrideAlignment > 0 ? Builder->StrideAlignment : 1;
  torvex_int64 const Bytes = (torvex_int64)Builder->Layout.BytesPerPixel * Width;
  return (Bytes + Alignment - 1) / Alignment * Alignment;
}

// The Stride stored for a level of Width pixels.
torvex_int32 LevelStride(texture_builder const *Builder, torvex_int32 Width) {
  // Vesk levels fall to the default and get stride 0; the two half-size S3TC formats take half of
  // Max4(Width), so a 2-pixel-wide level gets 4 / 2 = 2.
  switch (Builder->Encoding) {
    case RawTextureEncoding: return (torvex_int32)RawStride(Builder, Width);
    case S3TCTextureEncoding:
      return Builder->SubFormat == S3TCColorOnly || Builder->SubFormat == S3TCOneBitAlpha ? Max4(Width) / 2
                                                                                          : Max4(Width);
    case YCoCgTextureEncoding: return Max4(Width);
    default: return 0;
  }
}

// Bytes of one level of Width x Height in the builder's encoding; the sizing
// pass reports what it cannot size, the encoding pass reports on its own.
torvex_int64 LevelSize(texture_builder const *Builder, torvex_int32 Width, torvex_int32 Height, bool Report) {
  // One byte per pixel of the side-padded area; for example, a 2x8 level gives 4 * 8 = 32 bytes,
  // and the color-only and one-bit formats take 16.
  torvex_int64 const Blocks = (torvex_int64)Max4(Width) * Max4(Height);
  switch (Builder->Encoding) {
    case RawTextureEncoding: {
      torvex_int64 const Stride = RawStride(Builder, Width);
      // An oversized row gives the level no room; only the sizing pass logs, so the message
      // appears once per level.
      if (Stride >= TextureSizeLimit) {
        if (Report) LogParameterCheck(TextureLogOrigin);
        return 0;
      }
      return Stride * Height;
    }
    case S3TCTextureEncoding: {
      // AutoAlpha is sized as explicit alpha, which takes the same Blocks bytes as interpolated
      // alpha, so the format chosen at encoding does not change the room.
      torvex_int32 const Format = Builder->SubFormat == S3TCAutoAlpha ? S3TCExplicitAlpha : Builder->SubFormat;
      if (Format == S3TCColorOnly || Format == S3TCOneBitAlpha) return Blocks / 2;
      if (Format == S3TCExplicitAlpha || Format == S3TCInterpolatedAlpha) return Blocks;
      if (Report) TorvexLog(ErrorLog, TextureLogOrigin, "Unrecognized S3TC texture format (%d)", Builder->SubFormat);
      return 0;
    }
    // This is the stream's upper bound; EncodeImage later replaces the sized total with the bytes
    // actually written.
    case VeskTextureEncoding: return GetMaximumVeskSize(Width, Height, Builder->VeskFlags, Builder->VeskRatio);
    case YCoCgTextureEncoding: return Blocks;
    default:
      if (Report) TorvexLog(ErrorLog, TextureLogOrigin, "Unrecognized texture encoding %d.", Builder->Encoding);
      return 0;
  }
}

// The next level's side: halved, and at least 1 unless that was the last level.
torvex_int32 NextSide(torvex_int32 Side, bool Last) {
  // For example, 5 gives 2, then 1, then 1 again; the value after the last level is never used, so
  // it may become 0.
  Side >>= 1;
  return !Last && Side < 1 ? 1 : Side;
}

// Puts the image record, its level records and the byte room in one block, so FreeBuilder releases
// an image with one deallocation. Images are appended at the tail to keep their order, and the
// sized bytes and record bytes are added to the totals the result is planned from. On failure it
// returns null and leaves the builder unchanged.
texture_builder_image *AddTextureImage(texture_builder *Builder, torvex_int32 MIPLevelCount, torvex_int64 TotalBytes,
                                       torvex_uint8 **ByteRoom) {
  aggr_allocation Plan;
  BeginAggrAlloc(&Plan);
  texture_builder_image *Image;
  texture_builder_level *Levels;
  torvex_uint8 *Bytes;
  AggrAllocPtr(&Plan, Image);
  AggrAllocArrayPtr(&Plan, (torvex_uint64)MIPLevelCount, Levels);
  AggrAllocSizePtr(&Plan, (torvex_uint64)TotalBytes, Bytes);
  if (!EndAggrAlloc(&Plan, __FILE__, __LINE__)) return nullptr;
  Image->MIPLevelCount = MIPLevelCount;
  Image->Levels = Levels;
  Image->Next = nullptr;
  if (Builder->LastImage) Builder->LastImage->Next = Image;
  else Builder->FirstImage = Image;
  Builder->LastImage = Image;
  Builder->ImageCount += 1;
  Builder->MIPLevelRecordBytes += (torvex_int64)sizeof(torvex_texture_mip_level) * MIPLevelCount;
  Builder->PixelByteCount += TotalBytes;
  *ByteRoom = Bytes;
  return Image;
}

// The working record of one image's levels: the caller's image and the
// current level's RGBA8888 pixels (the caller's own, or a resampled buffer).
struct mip_level_source {
  texture_builder const *Builder;
  torvex_int32 SourceWidth, SourceHeight, SourceStride;
  torvex_uint8 const *SourcePixels;
  torvex_int32 Width, Height, Stride;
  torvex_uint8 const *Pixels;
  // Set only while a resampled buffer is held; ReleaseMIPSource drops it after every encoded
  // level.
  torvex_uint8 *OwnedPixels;
};

void ReleaseMIPSource(mip_level_source *Source) {
  TorvexDeallocate(Source->OwnedPixels);
  Source->OwnedPixels = nullptr;
}

// Provides the current level's pixels; false when its buffer cannot be had.
bool PrepareMIPSource(mip_level_source *Source, torvex_int32 Width, torvex_int32 Height) {
  Source->Width = Width, Source->Height = Height;
  // A level of the source's own size reads the caller's pixels directly; any other size is
  // resampled from the original source, never from the previous level.
  if (Width == Source->SourceWidth && Height == Source->SourceHeight) {
    Source->Pixels = Source->SourcePixels, Source->Stride = Source->SourceStride;
    return true;
  }
  // The buffer is tightly packed RGBA8888: 4 bytes per pixel and a stride of 4 * Width.
  torvex_uint8 *Buffer = (torvex_uint8 *)TorvexAllocate(4, (torvex_uint64)Width * Height * 4);
  if (!Buffer || !ResampleImage(Source->Builder->PixelFilter, Source->SourceWidth, Source->SourceHeight,
                                Source->SourceStride, Source->SourcePixels, Width, Height, 4 * Width, Buffer)) {
    TorvexDeallocate(Buffer);
    return false;
  }
  Source->OwnedPixels = Buffer;
  Source->Pixels = Buffer, Source->Stride = 4 * Width;
  return true;
}

// (Co, Cg, 0, Y) of every pixel; Y goes to the alpha channel.
void TransformToYCoCg(torvex_int32 Width, torvex_int32 Height, torvex_int32 SourceStride, torvex_uint8 const *Source,
                      torvex_uint8 *Dest) {
  // Each output row is tightly packed, 4 * Width bytes, whatever SourceStride is.
  for (torvex_int32 Y = 0; Y < Height; ++Y) {
    torvex_uint8 const *In = Source + (torvex_int64)Y * SourceStride;
    torvex_uint8 *Out = Dest + (torvex_int64)Y * Width * 4;
    for (torvex_int32 X = 0; X < Width; ++X, In += 4, Out += 4) {
      torvex_int32 const R = In[0], G = In[1], B = In[2];
      // Worked example for pure red (255, 0, 0): Co = (512 >> 2) + 127 = 255, Cg = (-253 >> 2) +
      // 127 = 63, and Y = 257 >> 2 = 64.
      Out[0] = (torvex_uint8)(((2 * R - 2 * B + 2) >> 2) + 127);
      Out[1] = (torvex_uint8)(((2 * G - R - B + 2) >> 2) + 127);
      Out[2] = 0;
      // Y goes in alpha, so it is encoded by the interpolated-alpha part of each block rather than
      // with the two chroma channels.
      Out[3] = (torvex_uint8)((R + 2 * G + B + 2) >> 2);
    }
  }
}

// Encodes one S3TC level into Output (Size bytes, zeroed first so that
// the room whole blocks leave is zero).
bool EncodeS3TCLevel(texture_builder *Builder, mip_level_source const &Level, torvex_uint8 *Output,
                     torvex_int64 Size) {
  // Zeroing first means the bytes that whole blocks leave over are zero.
  std::memset(Output, 0, (size_t)Size);
  torvex_int32 const W = Level.Width, H = Level.Height, Stride = Level.Stride;
  switch (Builder->SubFormat) {
    case S3TCColorOnly: EncodeS3TCColorOnly(Output, Level.Pixels, Stride, W, H); return true;
    case S3TCOneBitAlpha: EncodeS3TCOneBitAlpha(Output, Level.Pixels, Stride, W, H); return true;
    case S3TCExplicitAlpha: EncodeS3TCExplicitAlpha(Output, Level.Pixels, Stride, W, H); return true;
    case S3TCInterpolatedAlpha: EncodeS3TCInterpolatedAlpha(Output, Level.Pixels, Stride, W, H); return true;
    // The encoder reports the format it used, and SubFormat is overwritten with it. As a result
    // the first encoded level fixes the format of every later level and image, and that format is
    // what the texture records.
    case S3TCAutoAlpha: {
      s3tc_format Choice = S3TCInterpolatedAlpha;
      EncodeS3TCAutoAlpha(Output, Level.Pixels, Stride, W, H, &Choice);
      Builder->SubFormat = Choice == S3TCExplicitAlpha ? S3TCExplicitAlpha : S3TCInterpolatedAlpha;
      return true;
    }
    default:
      TorvexLog(ErrorLog, TextureLogOrigin, "Unrecognized S3TC texture type (%d)", Builder->SubFormat);
      return false;
  }
}

bool EncodeYCoCgLevel(mip_level_source const &Level, torvex_uint8 *Output, torvex_int64 Size) {
  // YCoCg needs a temporary transformed copy; if it cannot be allocated, the level record stays
  // empty, but later levels are still tried.
  torvex_uint8 *Transformed = (torvex_uint8 *)TorvexAllocate(4, (torvex_uint64)Level.Width * Level.Height * 4);
  if (!Transformed) return false;
  TransformToYCoCg(Level.Width, Level.Height, Level.Stride, Level.Pixels, Transformed);
  std::memset(Output, 0, (size_t)Size);
  EncodeS3TCInterpolatedAlpha(Output, Transformed, 4 * Level.Width, Level.Width, Level.Height);
  TorvexDeallocate(Transformed);
  return true;
}

// Encodes the current level into Output (Size bytes of room); returns its record.
texture_builder_level EncodeLevel(texture_builder *Builder, mip_level_source const &Level, torvex_uint8 *Output,
                                  torvex_int64 Size) {
  // Every failure path leaves this empty record, so EncodeImage advances Output by 0.
  texture_builder_level Record = {0, 0, nullptr};
  torvex_int32 const W = Level.Width, H = Level.Height;
  switch (Builder->Encoding) {
    case RawTextureEncoding: {
      // A Size of 0 comes from an oversized stride in LevelSize.
      if (Size == 0) break;
      torvex_int32 const Stride = LevelStride(Builder, W);
      // Zeroing first makes the padding at the end of each row zero.
      std::memset(Output, 0, (size_t)Size);  // row padding
      ConvertPixelRectangle(W, H, &PixelLayoutRGBA8888, Level.Stride, Level.Pixels, &Builder->Layout, Stride, Output);
      Record = {Stride, (torvex_int32)Size, Output};
      break;
    }
    case S3TCTextureEncoding:
      if (Size > 0 && EncodeS3TCLevel(Builder, Level, Output, Size)) Record = {LevelStride(Builder, W), (torvex_int32)Size, Output};
      break;
    case VeskTextureEncoding: {
      // Vesk records the bytes actually written, which can be fewer than Size, and stores a stride
      // of 0.
      torvex_uint32 const Written =
          Size > 0 ? VeskCompress(W, H, Level.Stride, Level.Pixels, Builder->VeskFlags, Builder->VeskRatio, Output) : 0;
      if (Written > 0) Record = {0, (torvex_int32)Written, Output};
      break;
    }
    case YCoCgTextureEncoding:
      // The stride here is Max4(W) bytes, matching the YCoCg case of LevelStride.
      if (Size > 0 && EncodeYCoCgLevel(Level, Output, Size)) Record = {Max4(W), (torvex_int32)Size, Output};
      break;
    default:
      TorvexLog(ErrorLog, TextureLogOrigin, "Unrecognized texture encoding %d.", Builder->Encoding);
  }
  return Record;
}

// The memset clears the image list, the counts, Layout, SubFormat and StrideAlignment, so only the
// fields set below start non-zero.
texture_builder *AllocateBuilder(torvex_int32 Width, torvex_int32 Height, torvex_int32 Encoding) {
  texture_builder *Builder = (texture_builder *)TorvexAllocate(alignof(texture_builder), sizeof(texture_builder));
  if (!Builder) return nullptr;
  std::memset(Builder, 0, sizeof(*Builder));
  Builder->TextureType = 0;
  Builder->Encoding = Encoding;
  Builder->Width = Width;
  Builder->Height = Height;
  Builder->PixelFilter = PixelFilterCubic;
  return Builder;
}

// Plans the result: texture, image array, pixel bytes, level records.
struct texture_plan {
  aggr_allocation Plan;
  torvex_texture *Texture;
  torvex_texture_image *Images;
  torvex_uint8 *PixelBytes;
  torvex_texture_mip_level *Levels;
};

// Lays out the texture, the image array, the pixel bytes and the level records in this order.
// GetResultingTextureSize and EndTextureInPlace both call it, so the reported size and the placed
// pointers come from the same layout.
void SizeTextureAggregate(texture_builder const *Builder, texture_plan *Result) {
  BeginAggrAlloc(&Result->Plan);
  AggrAllocPtr(&Result->Plan, Result->Texture);
  AggrAllocArrayPtr(&Result->Plan, (torvex_uint64)Builder->ImageCount, Result->Images);
  AggrAllocSizePtr(&Result->Plan, (torvex_uint64)Builder->PixelByteCount, Result->PixelBytes);
  AggrAllocSizePtr(&Result->Plan, (torvex_uint64)Builder->MIPLevelRecordBytes, Result->Levels);
}

// Each image is one aggregate block, so a single deallocation per image frees its record, its
// level records and its bytes.
void FreeBuilder(texture_builder *Builder) {
  for (texture_builder_image *Image = Builder->FirstImage; Image;) {
    texture_builder_image *Next = Image->Next;
    TorvexDeallocate(Image);
    Image = Next;
  }
  TorvexDeallocate(Builder);
}

} // namespace

texture_builder *BeginTexture(torvex_int32 Width, torvex_int32 Height, torvex_int32 Encoding) {
  return AllocateBuilder(Width, Height, Encoding);
}

texture_builder *BeginVeskTexture(torvex_int32 Width, torvex_int32 Height, torvex_int32 Ratio, torvex_uint32 Flags) {
  // A missing required flag is logged and then added, rather than the builder being refused.
  if (!(Flags & VeskRequiredFlag)) {
    LogParameterCheck(TextureLogOrigin);
    Flags |= VeskRequiredFlag;
  }
  texture_builder *Builder = AllocateBuilder(Width, Height, VeskTextureEncoding);
  if (!Builder) return nullptr;
  Builder->Layout = Flags & VeskAlphaFlag ? PixelLayoutRGBA8888 : PixelLayoutRGB888;
  Builder->SubFormat = (torvex_int32)Flags;
  Builder->VeskFlags = Flags;
  Builder->VeskRatio = Ratio;
  return Builder;
}

void EncodeImage(texture_builder *Builder, torvex_int32 SourceWidth, torvex_int32 SourceHeight,
                 torvex_int32 SourceStride, torvex_int32 MIPLevelCount, void const *SourcePixels) {
  // Returns before any sizing, so nothing is added to the builder.
  if (!Builder || MIPLevelCount < 0) {
    LogParameterCheck(TextureLogOrigin);
    return;
  }
  // Sizing pass: no pixel is read.
  torvex_int64 SizedTotal = 0;
  torvex_int32 W = Builder->Width, H = Builder->Height;
  for (torvex_int32 Level = 0; Level < MIPLevelCount; ++Level) {
    // For example, an 8x8 YCoCg builder with three levels sums 64 + 16 + 16 = 96, because the 2x2
    // level is padded to 4x4.
    SizedTotal += LevelSize(Builder, W, H, true);
    W = NextSide(W, Level == MIPLevelCount - 1), H = NextSide(H, Level == MIPLevelCount - 1);
  }
  torvex_uint8 *Output = nullptr;
  // All levels share one byte room sized by the pass above.
  texture_builder_image *Image = AddTextureImage(Builder, MIPLevelCount, SizedTotal, &Output);
  if (!Image) return;
  // Encoding pass over the same sizes.
  mip_level_source Source = {Builder, SourceWidth, SourceHeight, SourceStride, (torvex_uint8 const *)SourcePixels,
                             0, 0, 0, nullptr, nullptr};
  torvex_int64 ActualTotal = 0;
  bool OutOfMemory = false;
  W = Builder->Width, H = Builder->Height;
  for (torvex_int32 Level = 0; Level < MIPLevelCount; ++Level) {
    texture_builder_level &Record = Image->Levels[Level];
    Record = {0, 0, nullptr};
    torvex_int64 const Size = LevelSize(Builder, W, H, false);
    // After the first failed buffer, every remaining level keeps its empty record.
    if (!OutOfMemory && !PrepareMIPSource(&Source, W, H)) {
      TorvexLog(ErrorLog, TextureLogOrigin, "Out of memory in texture image builder");
      OutOfMemory = true;
    }
    if (!OutOfMemory) {
      // Output advances by the bytes actually written, so the levels are packed back to back and
      // any unused room lies at the end of the block.
      Record = EncodeLevel(Builder, Source, Output, Size);
      Output += Record.ByteCount;
      ActualTotal += Record.ByteCount;
      ReleaseMIPSource(&Source);
    }
    W = NextSide(W, Level == MIPLevelCount - 1), H = NextSide(H, Level == MIPLevelCount - 1);
  }
  // Replaces the sized total with the written total in the result's byte count; for example, sized
  // 1000 and written 700 subtracts 300.
  Builder->PixelByteCount += ActualTotal - SizedTotal;
}

// The aggregate total is rounded up to a multiple of 4; for example, 101 becomes 104.
torvex_int32 GetResultingTextureSize(texture_builder const *Builder) {
  if (!Builder) return 0;
  texture_plan Plan;
  SizeTextureAggregate(Builder, &Plan);
  torvex_uint64 const Total = (Plan.Plan.TotalSize + 3) & ~torvex_uint64(3);
  if (Plan.Plan.Refused || Total >= (torvex_uint64)TextureSizeLimit) {
    LogParameterCheck(TextureLogOrigin);
    return 0;
  }
  return (torvex_int32)Total;
}

torvex_texture *EndTextureInPlace(texture_builder *Builder, void *Memory) {
  if (!Builder) return nullptr;
  texture_plan Plan;
  SizeTextureAggregate(Builder, &Plan);
  // A null Memory skips the writing, but the builder is still freed below.
  torvex_texture *Texture = Memory ? (torvex_texture *)EndAggrAllocInPlace(&Plan.Plan, Memory) : nullptr;
  if (Texture) {
    // Zeroing first leaves every field not set below empty.
    std::memset(Texture, 0, sizeof(*Texture));
    Texture->TextureType = Builder->TextureType;
    Texture->Width = Builder->Width;
    Texture->Height = Builder->Height;
    Texture->Encoding = Builder->Encoding;
    Texture->SubFormat = Builder->SubFormat;
    Texture->Layout = Builder->Layout;
    Texture->ImageCount = Builder->ImageCount;
    Texture->Images = Builder->ImageCount ? Plan.Images : nullptr;
    torvex_texture_mip_level *Levels = Plan.Levels;
    torvex_uint8 *Bytes = Plan.PixelBytes;
    torvex_int32 ImageIndex = 0;
    // Level records and pixel bytes are laid out consecutively across all images, in list order;
    // an empty level gets a null pointer and uses no bytes.
    for (texture_builder_image *Image = Builder->FirstImage; Image; Image = Image->Next, ++ImageIndex) {
      torvex_texture_image &Out = Plan.Images[ImageIndex];
      Out.MIPLevelCount = Image->MIPLevelCount;
      Out.MIPLevels = Image->MIPLevelCount ? Levels : nullptr;
      for (torvex_int32 Level = 0; Level < Image->MIPLevelCount; ++Level, ++Levels) {
        texture_builder_level const &Record = Image->Levels[Level];
        Levels->Stride = Record.Stride;
        Levels->PixelByteCount = Record.ByteCount;
        Levels->PixelBytes = Record.ByteCount ? (torvex_uint8_element *)Bytes : nullptr;
        if (Record.ByteCount) std::memcpy(Bytes, Record.Bytes, (size_t)Record.ByteCount);
        Bytes += Record.ByteCount;
      }
    }
  }
  // The level records point into the image blocks, so the bytes must be copied before this call
  // releases them.
  FreeBuilder(Builder);
  return Texture;
}
