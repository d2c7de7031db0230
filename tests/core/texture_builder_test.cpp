// Texture builder: MIP chains in every encoding, level sizes and strides,
// zeroed block tails, the result's layout and failure paths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_texture_builder.h"
#include "vesk_test_decoder.h"

namespace {

// Fills a W x H image of four bytes per pixel with rows packed back to back, giving the stride of
// 4 x W that Build passes. Red rises with X and green with Y over 0..254, blue is (X ^ Y) x 3
// truncated to a byte, and alpha is (X + Y) mod 256, so neighbouring 4 x 4 blocks differ in every
// channel.
std::vector<std::uint8_t> Gradient(int W, int H) {
  std::vector<std::uint8_t> Pixels((std::size_t)W * H * 4);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      std::uint8_t *P = &Pixels[((std::size_t)Y * W + X) * 4];
      P[0] = (std::uint8_t)(X * 255 / W), P[1] = (std::uint8_t)(Y * 255 / H), P[2] = (std::uint8_t)((X ^ Y) * 3);
      P[3] = (std::uint8_t)((X + Y) % 256);
    }
  return Pixels;
}

// Runs the whole builder and keeps the texture in Memory.
torvex_texture *Build(texture_builder *Builder, std::vector<std::uint8_t> const &Pixels, int SourceW, int SourceH,
                      int Levels, std::vector<std::uint8_t> *Memory) {
  // Encodes every level from the caller's image, asks for the final size and ends the texture into
  // Memory. Memory is prefilled with 0xCD, so any byte the builder never writes keeps 0xCD and
  // fails the zero-tail checks. It also has 16 spare bytes so the start can be rounded up to a
  // 16-byte boundary.
  EncodeImage(Builder, SourceW, SourceH, 4 * SourceW, Levels, Pixels.data());
  torvex_int32 const Size = GetResultingTextureSize(Builder);
  Memory->assign((std::size_t)Size + 16, 0xCD);
  // Rounds up to the next multiple of 16. A buffer at 0x1003 gives (0x1003 + 15) & ~15 = 0x1010,
  // which still leaves at least Size bytes after it.
  void *Aligned = (void *)(((std::uintptr_t)Memory->data() + 15) & ~std::uintptr_t(15));
  return EndTextureInPlace(Builder, Aligned);
}

// Picks the source layout from the format's place in the enumeration: formats numbered up to
// S3TCOneBitAlpha get BGR565 and any later one gets BGRA8888.
texture_builder *S3TCBuilder(int W, int H, s3tc_format Format) {
  texture_builder *Builder = BeginTexture(W, H, S3TCTextureEncoding);
  Builder->SubFormat = Format;
  Builder->Layout = Format <= S3TCOneBitAlpha ? PixelLayoutBGR565 : PixelLayoutBGRA8888;
  return Builder;
}

// The level's pixels as the builder resamples them.
std::vector<std::uint8_t> Resampled(std::vector<std::uint8_t> const &Pixels, int SourceW, int SourceH, int W, int H) {
  // Level 0 is compared against the source bytes unchanged. Smaller levels are resampled with the
  // cubic filter straight from the full source, never from the previous level, with packed strides
  // on both sides.
  if (W == SourceW && H == SourceH) return Pixels;
  std::vector<std::uint8_t> Out((std::size_t)W * H * 4);
  EXPECT_TRUE(ResampleImage(PixelFilterCubic, SourceW, SourceH, 4 * SourceW, Pixels.data(), W, H, 4 * W, Out.data()));
  return Out;
}

// For each of the four formats, a 300 x 100 image with seven levels must give levels whose sizes,
// strides and bytes match a direct encode of the resampled pixels. Partial blocks are rounded up
// and the unused bytes must be zero.
TEST(TextureBuilder, S3TCLevelsHoldWholeBlocksThenZeros) {
  std::vector<std::uint8_t> const Source = Gradient(300, 100);
  struct {
    s3tc_format Format;
    // Encoder signature as called below: destination, source pixels, source stride, width, height.
    torvex_int32 (*Encode)(void *, void const *, torvex_int32, torvex_int32, torvex_int32);
    int BlockBytes;
  } const Cases[] = {{S3TCColorOnly, EncodeS3TCColorOnly, 8},
                     {S3TCOneBitAlpha, EncodeS3TCOneBitAlpha, 8},
                     {S3TCExplicitAlpha, EncodeS3TCExplicitAlpha, 16},
                     {S3TCInterpolatedAlpha, EncodeS3TCInterpolatedAlpha, 16}};
  for (auto const &Case : Cases) {
    std::vector<std::uint8_t> Memory;
    torvex_texture *Texture = Build(S3TCBuilder(300, 100, Case.Format), Source, 300, 100, 7, &Memory);
    ASSERT_NE(Texture, nullptr);
    ASSERT_EQ(Texture->ImageCount, 1);
    torvex_texture_image const &Image = Texture->Images[0];
    ASSERT_EQ(Image.MIPLevelCount, 7);
    int W = 300, H = 100;
    for (int Level = 0; Level < 7; ++Level) {
      SCOPED_TRACE(testing::Message() << "format " << Case.Format << " level " << Level << " " << W << "x" << H);
      torvex_texture_mip_level const &Mip = Image.MIPLevels[Level];
      // Width and height are raised to at least 4, and each pixel costs BlockBytes/16 bytes. At
      // level 1 (150 x 50) with 8-byte blocks, Room = 150 x 50 x 8/16 = 3750, while the whole
      // blocks fill 37 x 12 x 8 = 3552 bytes.
      int const Room = (W < 4 ? 4 : W) * (H < 4 ? 4 : H) * Case.BlockBytes / 16;
      EXPECT_EQ(Mip.PixelByteCount, Room);
      // The stride is one pixel row's share of a block row: the padded width times BlockBytes/16,
      // so 150 pixels take 75 bytes with 8-byte blocks.
      EXPECT_EQ(Mip.Stride, (W < 4 ? 4 : W) * Case.BlockBytes / 16);
      // Expected starts zeroed, so a direct encode leaves the same zero tail the builder must
      // leave; the memcmp covers all Room bytes.
      std::vector<std::uint8_t> Expected(Room, 0);
      std::vector<std::uint8_t> const Pixels = Resampled(Source, 300, 100, W, H);
      Case.Encode(Expected.data(), Pixels.data(), 4 * W, W, H);
      EXPECT_EQ(0, std::memcmp(Mip.PixelBytes, Expected.data(), Room));
      // Runs only when a whole block fits in both directions. For level 1 above it scans bytes
      // 3552 to 3749; smaller levels such as 9 x 3 skip it.
      if (W >= 4 && H >= 4) {
        int const Whole = (W / 4) * (H / 4) * Case.BlockBytes;
        for (int I = Whole; I < Room; ++I) ASSERT_EQ(((std::uint8_t const *)Mip.PixelBytes)[I], 0) << I;
      }
      // Halves with a floor of 1, so 300 x 100 runs through widths 300, 150, 75, 37, 18, 9, 4 and
      // heights 100, 50, 25, 12, 6, 3, 1.
      W = W / 2 < 1 ? 1 : W / 2, H = H / 2 < 1 ? 1 : H / 2;
    }
  }
}

TEST(TextureBuilder, AutoAlphaDecidesTheFormatOnTheFirstLevel) {
  std::vector<std::uint8_t> Memory;
  torvex_texture *Texture = Build(S3TCBuilder(64, 32, S3TCAutoAlpha), Gradient(64, 32), 64, 32, 3, &Memory);
  ASSERT_NE(Texture, nullptr);
  // With S3TCAutoAlpha the builder reports the format it settled on in the texture's SubFormat;
  // for this gradient, whose alpha varies, only the two 16-byte alpha formats are accepted.
  EXPECT_TRUE(Texture->SubFormat == S3TCExplicitAlpha || Texture->SubFormat == S3TCInterpolatedAlpha);
}

TEST(TextureBuilder, RawLevelsArePaddedRowsInTheLayout) {
  std::vector<std::uint8_t> const Source = Gradient(5, 3);
  texture_builder *Builder = BeginTexture(5, 3, RawTextureEncoding);
  Builder->Layout = PixelLayoutRGB888;
  Builder->StrideAlignment = 4;
  std::vector<std::uint8_t> Memory;
  torvex_texture *Texture = Build(Builder, Source, 5, 3, 3, &Memory);
  torvex_texture_mip_level const *Levels = Texture->Images[0].MIPLevels;
  EXPECT_EQ(Levels[0].Stride, 16);  // 15 bytes padded to 4
  // Three rows of 16 bytes each.
  EXPECT_EQ(Levels[0].PixelByteCount, 48);
  std::uint8_t const *Bytes = (std::uint8_t const *)Levels[0].PixelBytes;
  // Each pixel keeps the first three bytes of its RGBA source pixel, in order, at Y x 16 + X x 3.
  // The source alpha is dropped, and the padding byte at the end of each row is not checked.
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 5; ++X)
      for (int C = 0; C < 3; ++C) ASSERT_EQ(Bytes[Y * 16 + X * 3 + C], Source[(Y * 5 + X) * 4 + C]);
  EXPECT_EQ(Levels[1].Stride, 8);  // 2 x 1
  EXPECT_EQ(Levels[2].Stride, 4);  // 1 x 1, never 0
  EXPECT_EQ(Levels[2].PixelByteCount, 4);
}

TEST(TextureBuilder, LevelEdgeCases) {
  std::vector<std::uint8_t> Memory;
  // 1 x 1 with three levels: all 1 x 1.
  texture_builder *Builder = BeginTexture(1, 1, RawTextureEncoding);
  Builder->Layout = PixelLayoutRGBA8888, Builder->StrideAlignment = 4;
  torvex_texture *Texture = Build(Builder, Gradient(1, 1), 1, 1, 3, &Memory);
  // A 1 x 1 RGBA8888 row is already 4 bytes, and the halving floor of 1 keeps every level at 1 x
  // 1.
  for (int Level = 0; Level < 3; ++Level) EXPECT_EQ(Texture->Images[0].MIPLevels[Level].PixelByteCount, 4);
  // No levels: an image with nothing in it.
  Builder = BeginTexture(8, 8, RawTextureEncoding);
  Builder->Layout = PixelLayoutRGBA8888, Builder->StrideAlignment = 4;
  Texture = Build(Builder, Gradient(8, 8), 8, 8, 0, &Memory);
  EXPECT_EQ(Texture->ImageCount, 1);
  EXPECT_EQ(Texture->Images[0].MIPLevelCount, 0);
  // A 2 x 2 level of format 0 takes one block row: 8 bytes, stride 2.
  Texture = Build(S3TCBuilder(4, 4, S3TCColorOnly), Gradient(4, 4), 4, 4, 2, &Memory);
  EXPECT_EQ(Texture->Images[0].MIPLevels[1].PixelByteCount, 8);
  // Follows the stride rule of the S3TC test: the width padded to 4 times 8/16 bytes per pixel.
  EXPECT_EQ(Texture->Images[0].MIPLevels[1].Stride, 2);
  // Ended without images: a texture with none.
  Builder = BeginTexture(8, 8, RawTextureEncoding);
  // The buffer is exactly the reported size, with no slack or alignment rounding.
  Memory.assign((std::size_t)GetResultingTextureSize(Builder), 0);
  Texture = EndTextureInPlace(Builder, Memory.data());
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(Texture->ImageCount, 0);
  // A null builder yields a null texture.
  EXPECT_EQ(EndTextureInPlace(nullptr, Memory.data()), nullptr);
}

TEST(TextureBuilder, YCoCgStoresLumaInTheAlphaBlocks) {
  std::vector<std::uint8_t> const Source = Gradient(8, 8);
  // A copy taken before the build, so the comparison afterwards shows whether encoding wrote into
  // the caller's pixels.
  std::vector<std::uint8_t> const Kept = Source;
  texture_builder *Builder = BeginTexture(8, 8, YCoCgTextureEncoding);
  Builder->Layout = PixelLayoutBGR888;
  std::vector<std::uint8_t> Memory;
  torvex_texture *Texture = Build(Builder, Source, 8, 8, 1, &Memory);
  EXPECT_EQ(Source, Kept) << "the caller's image must stay as it was";
  std::vector<std::uint8_t> Transformed(Source.size());
  // Builds the expected YCoCg image. Byte 0 holds Co and byte 1 Cg, both offset by 127; byte 2 is
  // zero; alpha holds the luma (R + 2G + B + 2) >> 2. A grey pixel with R = G = B = 100 becomes
  // 127, 127, 0, 100.
  for (std::size_t I = 0; I < Source.size(); I += 4) {
    int const R = Source[I], G = Source[I + 1], B = Source[I + 2];
    Transformed[I] = (std::uint8_t)(((2 * R - 2 * B + 2) >> 2) + 127);
    Transformed[I + 1] = (std::uint8_t)(((2 * G - R - B + 2) >> 2) + 127);
    Transformed[I + 2] = 0;
    Transformed[I + 3] = (std::uint8_t)((R + 2 * G + B + 2) >> 2);
  }
  std::vector<std::uint8_t> Expected(64);
  // 8 x 8 pixels make four 16-byte interpolated-alpha blocks, 64 bytes in all; the stride of 8 is
  // 8 pixels at one byte each.
  EncodeS3TCInterpolatedAlpha(Expected.data(), Transformed.data(), 32, 8, 8);
  torvex_texture_mip_level const &Level = Texture->Images[0].MIPLevels[0];
  ASSERT_EQ(Level.PixelByteCount, 64);
  EXPECT_EQ(Level.Stride, 8);
  EXPECT_EQ(0, std::memcmp(Level.PixelBytes, Expected.data(), 64));
}

TEST(TextureBuilder, VeskLevelsKeepExactlyTheBytesWritten) {
  log_capture Log;
  texture_builder *Builder = BeginVeskTexture(64, 32, 8, VeskAlphaFlag);  // the required flag missing
  EXPECT_TRUE(Log.Contains("Parameter check failed"));
  // The builder logs the failed check, then carries on with the required flag added to the flags
  // it was given.
  EXPECT_EQ(Builder->SubFormat, (torvex_int32)(VeskAlphaFlag | VeskRequiredFlag));
  std::vector<std::uint8_t> const Source = Gradient(64, 32);
  std::vector<std::uint8_t> Memory;
  torvex_texture *Texture = Build(Builder, Source, 64, 32, 4, &Memory);
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(0, std::memcmp(&Texture->Layout, &PixelLayoutRGBA8888, sizeof(torvex_pixel_layout)));
  torvex_texture_image const &Image = Texture->Images[0];
  std::uint8_t const *Next = (std::uint8_t const *)Image.MIPLevels[0].PixelBytes;
  int W = 64, H = 32;
  // Vesk levels have no row stride and sit back to back: each level must start where the previous
  // one's PixelByteCount ended, and must decode at its own size of 64 x 32, 32 x 16, 16 x 8 and
  // then 8 x 4.
  for (int Level = 0; Level < 4; ++Level) {
    torvex_texture_mip_level const &Mip = Image.MIPLevels[Level];
    EXPECT_EQ(Mip.Stride, 0);
    EXPECT_EQ((std::uint8_t const *)Mip.PixelBytes, Next) << "gap before level " << Level;
    std::vector<std::uint8_t> Decoded;
    std::string Error;
    EXPECT_TRUE(DecodeVeskTestImage((std::uint8_t const *)Mip.PixelBytes, (std::uint32_t)Mip.PixelByteCount, W, H,
                                    VeskAlphaFlag, &Decoded, &Error))
        << Level << ": " << Error;
    Next += Mip.PixelByteCount;
    W /= 2, H /= 2;
  }
}

TEST(TextureBuilder, UnknownEncodingsGiveEmptyLevels) {
  log_capture Log;
  std::vector<std::uint8_t> Memory;
  // An encoding number the builder does not know, and later an S3TC format past the known ones,
  // each leave the first level empty and log that number.
  torvex_texture *Texture = Build(BeginTexture(8, 8, 9), Gradient(8, 8), 8, 8, 2, &Memory);
  EXPECT_EQ(Texture->Images[0].MIPLevels[0].PixelByteCount, 0);
  EXPECT_TRUE(Log.Contains("Unrecognized texture encoding 9."));
  Texture = Build(S3TCBuilder(8, 8, 7), Gradient(8, 8), 8, 8, 1, &Memory);
  EXPECT_EQ(Texture->Images[0].MIPLevels[0].PixelByteCount, 0);
  EXPECT_TRUE(Log.Contains("Unrecognized S3TC texture format (7)"));
  texture_builder *Builder = BeginTexture(8, 8, RawTextureEncoding);
  // 2^31 is one past the largest int32, so the size query returns 0 and ending into a null buffer
  // returns null.
  Builder->PixelByteCount = (torvex_int64)1 << 31;
  EXPECT_EQ(GetResultingTextureSize(Builder), 0);
  EXPECT_EQ(EndTextureInPlace(Builder, nullptr), nullptr);
}

TEST(TextureBuilder, RunningOutOfMemoryLeavesLevelsEmptyAndLeaksNothing) {
  std::vector<std::uint8_t> const Source = Gradient(32, 32);
  log_capture Log;
  // Each round builds the guard from Successes and brackets the whole build with
  // BeginAllocationCheck and EndAllocationCheck. Every allocation made in the round must be
  // released by its end, whether or not the builder, the texture or its image came out.
  for (int Successes = 0; Successes < 8; ++Successes) {
    void *Start = BeginAllocationCheck();
    {
      heap_failure_guard Failing(Successes);
      // The builder is 16 x 16 while the encoded source is 32 x 32 with stride 128 (4 x 32). If
      // the builder comes back null, nothing more is checked in that round.
      texture_builder *Builder = BeginTexture(16, 16, S3TCTextureEncoding);
      if (Builder) {
        Builder->SubFormat = S3TCColorOnly;
        EncodeImage(Builder, 32, 32, 128, 3, Source.data());
        std::vector<std::uint8_t> Memory((std::size_t)GetResultingTextureSize(Builder) + 16);
        torvex_texture *Texture = EndTextureInPlace(Builder, Memory.data());
        if (Texture && Texture->ImageCount == 1) {
          bool Empty = false;
          for (int Level = 0; Level < 3; ++Level) {  // once a level is empty, every later one is
            if (Texture->Images[0].MIPLevels[Level].PixelByteCount == 0) Empty = true;
            else EXPECT_FALSE(Empty) << Successes;
          }
        }
      }
    }
    EXPECT_TRUE(EndAllocationCheck(Start)) << Successes;
  }
  // Across the eight rounds, at least one failure must reach the builder's out-of-memory message.
  EXPECT_TRUE(Log.Contains("Out of memory in texture image builder"));
}

} // namespace
