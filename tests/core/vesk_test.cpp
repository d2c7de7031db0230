// Vesk1 encoder: plain images, the size bound, the wavelet, band coding and
// whole images read back by the test decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_memory.h"
#include "torvex_pixel_layout.h"
#include "torvex_vesk.h"
#include "torvex_vesk_internal.h"
#include "vesk_test_decoder.h"

namespace {

// W × H RGBA pixels, all set to one colour.
std::vector<std::uint8_t> FlatImage(int W, int H, std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t A = 255) {
  std::vector<std::uint8_t> Pixels((std::size_t)W * H * 4);
  for (std::size_t I = 0; I < Pixels.size(); I += 4) Pixels[I] = R, Pixels[I + 1] = G, Pixels[I + 2] = B, Pixels[I + 3] = A;
  return Pixels;
}

std::uint32_t U32At(std::vector<std::uint8_t> const &Bytes, std::size_t At) {
  // The top byte is cast before the shift because a promoted int shifted left by 24 would overflow
  // for bytes of 128 or more. The bytes are read little-endian.
  return Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | (std::uint32_t)Bytes[At + 3] << 24;
}

std::vector<std::uint8_t> Compress(std::vector<std::uint8_t> const &Pixels, int W, int H, std::uint32_t Flags,
                                   int Ratio) {
  // The output is sized by the encoder's bound, then trimmed to the bytes it reports writing. The
  // row stride is 4 × W.
  std::vector<std::uint8_t> Out(GetMaximumVeskSize(W, H, Flags, Ratio));
  std::uint32_t const Written = VeskCompress(W, H, 4 * W, Pixels.data(), Flags, Ratio, Out.data());
  Out.resize(Written);
  return Out;
}

TEST(PixelLayout, ConvertsRgbaBytesIntoEveryLayoutByTopBits) {
  std::uint8_t const Source[8] = {255, 128, 0, 255, 0x12, 0x34, 0x56, 0x78};
  struct {
    torvex_pixel_layout const *Layout;
    std::vector<std::uint8_t> Expected;  // both pixels
  } const Cases[] = {
      {&PixelLayoutRGB565, {0x1F, 0x04, 0xA2, 0x51}},      // red 31, green 32, blue 0; then 2, 13, 10
      {&PixelLayoutRGB888, {255, 128, 0, 0x12, 0x34, 0x56}},
      {&PixelLayoutBGR888, {0, 128, 255, 0x56, 0x34, 0x12}},
      {&PixelLayoutBGRA8888, {0, 128, 255, 255, 0x56, 0x34, 0x12, 0x78}},
      {&PixelLayoutRGBA8888, {255, 128, 0, 255, 0x12, 0x34, 0x56, 0x78}},
      {&PixelLayoutRGBA4444, {0x8F, 0xF0, 0x31, 0x75}},
      {&PixelLayoutBGRA5551, {0x00, 0xFE, 0xCA, 0x08}},
  };
  for (auto const &Case : Cases) {
    // Four guard bytes of 0xEE follow the expected bytes to catch writes past the row. The source
    // stride is 8 and the destination stride 16, for a single row.
    std::vector<std::uint8_t> Dest(Case.Expected.size() + 4, 0xEE);
    ConvertPixelRectangle(2, 1, &PixelLayoutRGBA8888, 8, Source, Case.Layout, 16, Dest.data());
    EXPECT_EQ(std::vector<std::uint8_t>(Dest.begin(), Dest.begin() + Case.Expected.size()), Case.Expected);
    EXPECT_EQ(Dest[Case.Expected.size()], 0xEE) << "wrote past the row";
  }
}

TEST(Vesk, SmallImagesArePlainPackedPixels) {
  std::vector<std::uint8_t> Pixels(16 * 16 * 4);
  for (std::size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = (std::uint8_t)(I * 7);
  for (std::uint32_t Flags : {0u, (std::uint32_t)VeskAlphaFlag, (std::uint32_t)VeskNoYUVFlag}) {
    // The test takes bit 0 of Flags as alpha. Alpha images keep 4 bytes per pixel, and the others,
    // the no-YUV flag included, keep 3.
    std::uint32_t const Bpp = 3 + (Flags & 1);
    EXPECT_EQ(GetMaximumVeskSize(16, 16, Flags, 4), 256 * Bpp);
    std::vector<std::uint8_t> const Out = Compress(Pixels, 16, 16, Flags, 4);
    ASSERT_EQ(Out.size(), 256 * Bpp);
    // The plain output holds the first Bpp channels of each pixel in order.
    for (int P = 0; P < 256; ++P)
      for (std::uint32_t C = 0; C < Bpp; ++C) ASSERT_EQ(Out[P * Bpp + C], Pixels[P * 4 + C]);
  }
}

TEST(Vesk, MaximumSizeBound) {
  EXPECT_EQ(GetMaximumVeskSize(32, 32, 1, 10), 16384u);  // the floor
  // Ratio 0 gives the same bound as ratio 1.
  EXPECT_EQ(GetMaximumVeskSize(17, 16, 0, 0), GetMaximumVeskSize(17, 16, 0, 1));
  EXPECT_EQ(GetMaximumVeskSize(512, 512, 0, 1), (3u * 512 * 512 + 216) * 3);  // min(4S, 3(S + 216))
  EXPECT_EQ(GetMaximumVeskSize(512, 512, 1, 4), (4u * 512 * 512 / 4 + 288) * 3);
  // A zero dimension gives a bound of 0.
  EXPECT_EQ(GetMaximumVeskSize(0, 10, 0, 1), 0u);
  EXPECT_EQ(GetMaximumVeskSize(16384, 16384, 1, 1), 3u * ((1u << 30) + 288));  // 64-bit sums
}

TEST(Vesk, WaveletFiltersOnLines) {
  std::vector<torvex_int16> Line(16, 100), Low(8), High(8);
  VeskAnalyse97(Line.data(), 1, 16, Low.data(), High.data(), 1);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(High[I], 0) << "high-pass of a constant line";
    EXPECT_EQ(Low[I], 141) << "low-pass gain is the square root of 2";
  }
  // Sums beyond 32 bits' comfort: the largest values with alternating signs.
  for (int I = 0; I < 16; ++I) Line[I] = I % 2 ? -32768 : 32767;
  VeskAnalyse97(Line.data(), 1, 16, Low.data(), High.data(), 1);
  torvex_int16 const Pair[2] = {-7, 5}, *P = Pair;
  torvex_int16 HaarLow, HaarHigh;
  // The Haar low value is (-7 + 5) / 2 = -1, and the high value is the first minus the second, -7
  // - 5 = -12.
  VeskAnalyseHaar(P, 1, 2, &HaarLow, &HaarHigh, 1);
  EXPECT_EQ(HaarLow, -1);  // truncated toward zero
  EXPECT_EQ(HaarHigh, -12);
}

// Codes one detail band alone and reads back its symbols and values.
struct coded_band {
  // Values and Quantizer are read back by the test decoder, and Symbols are the pairs it saw.
  std::vector<std::int32_t> Values;
  std::uint32_t Quantizer = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Symbols;
};

// Encodes one band into a range stream and a raw bit stream, each 64 KiB, and finishes both
// streams. The test decoder then decodes them and the values must come back unchanged. Width is
// passed both as the stride and as the width.
coded_band CodeDetailBand(std::vector<torvex_int16> const &Values, std::uint32_t Width, std::uint32_t Quantizer) {
  std::uint32_t const Height = (std::uint32_t)Values.size() / Width;
  std::vector<std::uint8_t> Range(1 << 16), Raw(1 << 16), Work(1 << 16);
  range_encoder Encoder;
  StartRangeEncoder(&Encoder, Range.data(), (torvex_uint32)Range.size());
  vesk_bit_writer Bits;
  StartVeskBitWriter(&Bits, Raw.data(), Raw.size());
  vesk_scratch Scratch = {};
  Scratch.Base = Work.data();
  Scratch.Size = Work.size();
  torvex_uint32 DecodeWorkBytes = 0;
  EXPECT_TRUE(VeskEncodeDetailBand(&Encoder, &Bits, Values.data(), Width, Width, Height, Quantizer, &Scratch,
                                   &DecodeWorkBytes));
  FinishRangeStream(&Encoder);
  FlushVeskBits(&Bits);
  coded_band Result;
  std::string Error;
  // The range byte count is rounded up to a multiple of 4. For example, 5 bytes written becomes 8.
  std::uint32_t const RangeBytes = (Encoder.Written + 3) & ~3u;
  EXPECT_TRUE(DecodeVeskTestDetailBand(Range.data(), RangeBytes, Raw.data(),
                                       (std::uint32_t)(Bits.Next - Raw.data()), Width, Height, &Result.Quantizer,
                                       &Result.Values, &Result.Symbols, &Error))
      << Error;
  EXPECT_EQ(std::vector<std::int32_t>(Values.begin(), Values.end()), Result.Values);
  return Result;
}

TEST(Vesk, DetailBandZeroRunsAndLiteralCounts) {
  typedef std::vector<std::pair<std::uint32_t, std::uint32_t>> symbols;
  struct {
    char const *Name;
    std::uint32_t Zeros;   // zeros between two nonzero values after the first value
    symbols Expected;
  } const Cases[] = {
      {"three zeros are literals", 3, {{5, 0}}},
      {"four zeros are run symbol 2", 4, {{1, 2}, {1, 0}}},
      {"3076 zeros: symbol 255, two zeros left to the next group", 3076, {{1, 255}, {3, 0}}},
      {"3077 zeros: symbol 255, then chunk 0 and run symbol 1", 3077, {{1, 255}, {0, 1}, {1, 0}}},
  };
  for (auto const &Case : Cases) {
    // Every band is 3, 1, the zeros under test, then 2, all on one row.
    std::vector<torvex_int16> Values = {3, 1};
    Values.insert(Values.end(), Case.Zeros, 0);
    Values.push_back(2);
    coded_band const Band = CodeDetailBand(Values, (std::uint32_t)Values.size(), 1);
    EXPECT_EQ(Band.Symbols, Case.Expected) << Case.Name;
  }
  // Literal counts of 60 to 127 go as a chunk of 59 and the rest.
  for (std::uint32_t Count : {60u, 100u, 128u}) {
    // Count + 1 values, all between 1 and 5, so every value after the first is a nonzero literal.
    std::vector<torvex_int16> Values(Count + 1);
    for (std::size_t I = 0; I < Values.size(); ++I) Values[I] = (torvex_int16)(I % 5 + 1);
    coded_band const Band = CodeDetailBand(Values, (std::uint32_t)Values.size(), 1);
    symbols const Expected = Count == 128 ? symbols{{60, 0}} : symbols{{59, 0}, {Count - 59, 0}};
    EXPECT_EQ(Band.Symbols, Expected) << Count;
  }
  // Values divided to 0 everywhere: a constant band that still says its quantiser.
  coded_band const Zero = CodeDetailBand(std::vector<torvex_int16>(64, 0), 8, 7);
  EXPECT_EQ(Zero.Quantizer, 7u);
  EXPECT_TRUE(Zero.Symbols.empty());
}

TEST(Vesk, OneColourImageIsExactBytes) {
  for (int Ratio : {1, 4, 64}) {
    std::vector<std::uint8_t> const Out = Compress(FlatImage(32, 32, 200, 100, 50), 32, 32, 0, Ratio);
    // A 4-byte header plus three 64-byte plane records gives 196 bytes, at every ratio tried.
    ASSERT_EQ(Out.size(), 196u) << Ratio;
    EXPECT_EQ(U32At(Out, 0), 2080u);  // 2 x 32 x 32 + 32
    std::int32_t const LowValues[3] = {445, 397, -199};
    for (int Plane = 0; Plane < 3; ++Plane) {
      std::size_t const Record = 4 + 64 * Plane;
      EXPECT_EQ(U32At(Out, Record), 4u);
      // Each record holds two 4-byte fields, 4 range bytes, then 52 raw bytes, for 64 in all.
      EXPECT_EQ(U32At(Out, Record + 4), 52u);
      EXPECT_EQ(std::vector<std::uint8_t>(Out.begin() + Record + 8, Out.begin() + Record + 12),
                (std::vector<std::uint8_t>{0xF8, 0x3E, 0x0F, 0x80}));
      // The raw bits: bit 1 and the low band's value, then twelve constant detail bands.
      std::vector<std::uint8_t> Expected(52, 0);
      std::uint64_t Accumulator = 0;
      int Count = 0;
      std::size_t At = 0;
      // Put packs Value's low Bits bits least-significant first, writing each full byte to
      // Expected.
      auto Put = [&](std::uint32_t Value, int Bits) {
        Accumulator |= (std::uint64_t)(Value & ((1u << Bits) - 1)) << Count;
        for (Count += Bits; Count >= 8; Count -= 8, Accumulator >>= 8) Expected[At++] = (std::uint8_t)Accumulator;
      };
      Put(1, 1), Put((std::uint16_t)LowValues[Plane], 16);
      // 1 + 16 + 12 × 33 = 413 bits, which fill 52 bytes, the last one only partly.
      for (int Band = 0; Band < 12; ++Band) Put(1, 16), Put(1, 1), Put(0, 16);
      // The final partial byte is written with its remaining bits left at zero.
      if (Count) Expected[At] = (std::uint8_t)Accumulator;
      EXPECT_EQ(std::vector<std::uint8_t>(Out.begin() + Record + 12, Out.begin() + Record + 64), Expected) << Plane;
    }
  }
}

// Seeded test images of several kinds.
std::vector<std::uint8_t> MakeImage(int Kind, int W, int H, unsigned Seed) {
  // The seeded generator makes each image the same on every run. Only the photo and noise kinds
  // draw from it.
  std::mt19937 Random(Seed);
  std::vector<std::uint8_t> Pixels((std::size_t)W * H * 4);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      std::uint8_t *P = &Pixels[((std::size_t)Y * W + X) * 4];
      double const U = double(X) / W, V = double(Y) / H;
      switch (Kind) {
        case 0:  // smooth
          P[0] = (std::uint8_t)(255 * U), P[1] = (std::uint8_t)(255 * V), P[2] = (std::uint8_t)(128 + 100 * std::sin(6 * U * V)),
          P[3] = 255;
          break;
        case 1: {  // photograph-like: smooth shapes, edges and grain
          double const Shade = 0.5 + 0.4 * std::sin(9 * U + 4 * V) * std::cos(7 * V);
          bool const Inside = (U - 0.5) * (U - 0.5) + (V - 0.4) * (V - 0.4) < 0.06;
          // Grain lies between -8 and 8.
          int const Grain = (int)(Random() % 17) - 8;
          for (int C = 0; C < 3; ++C) {
            int const Value = (int)(255 * Shade * (C + 1) / 3) + (Inside ? 60 : 0) + Grain;
            P[C] = (std::uint8_t)(Value < 0 ? 0 : Value > 255 ? 255 : Value);
          }
          P[3] = Inside ? 255 : 128;
          break;
        }
        case 2:  // noise
          for (int C = 0; C < 4; ++C) P[C] = (std::uint8_t)Random();
          break;
        case 3:  // alpha cut-out over a gradient
          P[0] = (std::uint8_t)(X * 3), P[1] = (std::uint8_t)(Y * 5), P[2] = 90;
          P[3] = ((X / 8 + Y / 8) % 2) ? 255 : 0;
          break;
        default:  // flat
          P[0] = 10, P[1] = 200, P[2] = 30, P[3] = 255;
      }
    }
  }
  return Pixels;
}

// PSNR at ratio 4, about 1 dB below what the first run gave (smooth, photo,
// noise, cutout, flat; flags 0 to 3; photo alone has flags 1 and 2).
double Ratio4PsnrFloor(int Kind, std::uint32_t Flags) {
  static double const Floors[5][4] = {
      {46.0, 0, 0, 77.5}, {50.3, 51.4, 40.3, 44.5}, {15.1, 0, 0, 17.2}, {50.9, 0, 0, 60.0}, {48.8, 0, 0, 60.0}};
  return Floors[Kind][Flags];
}

TEST(Vesk, ImagesDecodeExactlyWithinTheirBound) {
  struct image_case {
    int Kind, W, H;
  };
  char const *const KindNames[] = {"smooth", "photo", "noise", "cutout", "flat"};
  image_case const Images[] = {{0, 17, 16}, {1, 300, 100}, {2, 300, 100}, {3, 300, 100}, {4, 300, 100}};
  for (auto const &Image : Images) {
    // The seed depends on the width, so images of different sizes differ.
    std::vector<std::uint8_t> const Pixels = MakeImage(Image.Kind, Image.W, Image.H, 7u + Image.W);
    for (std::uint32_t Flags : {0u, 1u, 2u, 3u}) {
      // Reset for each flag set, so size growth is compared only between ratios of the same flags.
      std::size_t PreviousSize = 0;
      if ((Flags == 1 || Flags == 2) && Image.Kind != 1) continue;  // every flag on the photograph only
      for (int Ratio : {1, 4, 16, 64}) {
        SCOPED_TRACE(testing::Message() << KindNames[Image.Kind] << " " << Image.W << "x" << Image.H << " flags "
                                        << Flags << " ratio " << Ratio);
        std::vector<std::uint8_t> const Out = Compress(Pixels, Image.W, Image.H, Flags, Ratio);
        ASSERT_GT(Out.size(), 0u);
        ASSERT_LE(Out.size(), GetMaximumVeskSize(Image.W, Image.H, Flags, Ratio));
        std::vector<std::uint8_t> Decoded;
        std::string Error;
        ASSERT_TRUE(DecodeVeskTestImage(Out.data(), (std::uint32_t)Out.size(), Image.W, Image.H, Flags, &Decoded,
                                        &Error))
            << Error;
        // Compares 3 channels, or 4 when alpha bit 0 is set.
        double const Psnr = ComputeRGBAPsnr(Pixels, Decoded, 3 + (Flags & 1));
        // From ratio 16 on, a higher ratio must not give more bytes, except for the flat image.
        if (Ratio >= 16 && Image.Kind != 4) {
          EXPECT_LE(Out.size(), PreviousSize) << "grew with the ratio";
        }
        if (Ratio == 4) {
          EXPECT_GE(Psnr, Ratio4PsnrFloor(Image.Kind, Flags));
        }
        PreviousSize = Out.size();
      }
    }
  }
}

TEST(Vesk, PlanesThatDoNotFitFailCleanly) {
  std::vector<std::uint8_t> const Pixels = MakeImage(2, 64, 64, 3);
  std::uint32_t const Bound = GetMaximumVeskSize(64, 64, 0, 1);
  // A room far below what the image needs: the encoder must stop at its end.
  std::vector<torvex_int16> Planes[3];
  torvex_int16 *PlanePointers[3];
  for (int Plane = 0; Plane < 3; ++Plane) {
    Planes[Plane].resize(64 * 64);
    // Scales each channel to pixel × 4 - 512, so 0 to 255 becomes -512 to 508.
    for (int I = 0; I < 64 * 64; ++I) Planes[Plane][I] = (torvex_int16)(Pixels[4 * I + Plane] * 4 - 512);
    PlanePointers[Plane] = Planes[Plane].data();
  }
  torvex_real32 const Weights[3] = {6, 1, 1};
  std::vector<std::uint8_t> Work(GetVeskRawBitRoom(64, 64) + 2 * 64 * 64 + 69632);
  // A 300-byte room is given for the output, while the work buffer is sized generously.
  std::vector<std::uint8_t> Tight(300);
  torvex_uint32 DecodeWorkBytes = 0;
  log_capture Log;
  EXPECT_EQ(VeskEncodePlanes(Tight.data(), Tight.size(), 64 * 64 * 3, PlanePointers, Weights, 3, 64, 64, Work.data(),
                             Work.size(), &DecodeWorkBytes),
            0u);
  EXPECT_TRUE(Log.Contains("does not fit")) << Log.All();
  // Confirms that 300 bytes is below the encoder's own bound for this image, so failing to fit is
  // the expected result.
  EXPECT_GT(Bound, 300u);
}

TEST(Vesk, RunningOutOfMemoryFreesEverything) {
  std::vector<std::uint8_t> const Pixels = MakeImage(1, 40, 40, 5);
  std::vector<std::uint8_t> Out(GetMaximumVeskSize(40, 40, 1, 4));
  log_capture Log;
  for (int Successes = 0; Successes < 6; ++Successes) {
    void *Start = BeginAllocationCheck();
    {
      // Each pass lets Successes allocations through before one fails. The compressor must then
      // return 0 and release every allocation before the check ends.
      heap_failure_guard Failing(Successes);
      EXPECT_EQ(VeskCompress(40, 40, 160, Pixels.data(), VeskAlphaFlag, 4, Out.data()), 0u) << Successes;
    }
    EXPECT_TRUE(EndAllocationCheck(Start));
  }
  EXPECT_TRUE(Log.Contains("Out of memory in the Vesk1 encoder")) << Log.All();
}

} // namespace
