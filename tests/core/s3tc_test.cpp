#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_file_format.h"
#include "torvex_s3tc.h"
#include "torvex_s3tc_internal.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

// RGBA pixels, top-down rows, 4 x Width bytes a row.
struct image {
  int Width, Height;
  bytes Pixels;
  torvex_uint8 const *At(int x, int y) const { return &Pixels[((size_t)y * Width + x) * 4]; }
};

struct rgba {
  int R, G, B, A;
};

image MakeImage(int Width, int Height, std::function<rgba(int, int)> const &Pixel) {
  image Image{Width, Height, bytes((size_t)Width * Height * 4)};
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      rgba const P = Pixel(x, y);
      torvex_uint8 *Out = &Image.Pixels[((size_t)y * Width + x) * 4];
      Out[0] = (torvex_uint8)P.R;
      Out[1] = (torvex_uint8)P.G;
      Out[2] = (torvex_uint8)P.B;
      Out[3] = (torvex_uint8)P.A;
    }
  return Image;
}

// The pixel whose quantised key is (r5, g6, b5).
rgba FromKey(int Red, int Green, int Blue, int Alpha = 255) {
  return {(Red << 3) | (Red >> 2), (Green << 2) | (Green >> 4), (Blue << 3) | (Blue >> 2), Alpha};
}

int BlockBytes(s3tc_format Format) { return Format == S3TCColorOnly || Format == S3TCOneBitAlpha ? 8 : 16; }

struct encoded {
  bytes Blocks;
  torvex_int32 Error;
  s3tc_format Choice;
};

// Encodes into a buffer of exactly the whole blocks plus a 0xCD tail that
// must stay untouched.
encoded Encode(s3tc_format Format, image const &Image, int Tail = 0) {
  int const Width = Image.Width < 4 ? 4 : Image.Width, Height = Image.Height < 4 ? 4 : Image.Height;
  size_t const Size = (size_t)(Width / 4) * (Height / 4) * BlockBytes(Format);
  encoded Result{bytes(Size + Tail, 0xCD), 0, -1};
  void const *Pixels = Image.Pixels.data();
  torvex_int32 const Stride = Image.Width * 4;
  switch (Format) {
    case S3TCColorOnly: Result.Error = EncodeS3TCColorOnly(Result.Blocks.data(), Pixels, Stride, Image.Width, Image.Height); break;
    case S3TCOneBitAlpha: Result.Error = EncodeS3TCOneBitAlpha(Result.Blocks.data(), Pixels, Stride, Image.Width, Image.Height); break;
    case S3TCExplicitAlpha: Result.Error = EncodeS3TCExplicitAlpha(Result.Blocks.data(), Pixels, Stride, Image.Width, Image.Height); break;
    case S3TCInterpolatedAlpha: Result.Error = EncodeS3TCInterpolatedAlpha(Result.Blocks.data(), Pixels, Stride, Image.Width, Image.Height); break;
    default: Result.Error = EncodeS3TCAutoAlpha(Result.Blocks.data(), Pixels, Stride, Image.Width, Image.Height, &Result.Choice); break;
  }
  for (int i = 0; i < Tail; ++i) EXPECT_EQ(0xCD, Result.Blocks[Size + i]) << "byte " << i << " past the whole blocks";
  Result.Blocks.resize(Size);
  return Result;
}

typedef bool decoder(void *, void const *, torvex_uint64, torvex_int32, torvex_int32);

// Decodes into exactly Width x Height BGRA pixels.
bytes Decode(decoder *Decoder, bytes const &Blocks, int Width, int Height) {
  bytes Pixels((size_t)Width * Height * 4, 0xCD);
  EXPECT_TRUE(Decoder(Pixels.data(), Blocks.data(), Blocks.size(), Width, Height));
  return Pixels;
}

// The expansion of a 5- or 6-bit code, and the nearest code to an 8-bit
// value (ties to the lower code), found by trying every code.
int ExpandCode(int Code, int Bits) { return Code << (8 - Bits) | Code >> (2 * Bits - 8); }
int NearestCode(int Value, int Bits) {
  int Best = 0;
  for (int q = 1; q < (1 << Bits); ++q)
    if (std::abs(ExpandCode(q, Bits) - Value) < std::abs(ExpandCode(Best, Bits) - Value)) Best = q;
  return Best;
}
int Nearest5(int Value) { return NearestCode(Value, 5); }
int Nearest6(int Value) { return NearestCode(Value, 6); }

int KeyDistanceOfPixels(torvex_uint8 const *Rgba, torvex_uint8 const *Bgra) {
  return std::abs(Nearest5(Rgba[0]) - Nearest5(Bgra[2])) + std::abs(Nearest6(Rgba[1]) - Nearest6(Bgra[1])) +
         std::abs(Nearest5(Rgba[2]) - Nearest5(Bgra[0]));
}

bytes ColorBlockOf(bytes const &Blocks, int Block, int Size) {
  size_t const Start = (size_t)Block * Size + (Size - 8);
  return bytes(Blocks.begin() + Start, Blocks.begin() + Start + 8);
}

// ---------------------------------------------------------------------------
// Block fitters

struct block_case {
  char const *Name;
  s3tc_format Format;
  std::function<rgba(int, int)> Pixel;
  bytes Expected;
  int ExpectedError = 0;
};

// Red 0, 5, 8, 16, 24, 31 (as keys) on the first six texels, black on the rest.
rgba SearchedReds(int x, int y) {
  int const Reds[6] = {0, 5, 8, 16, 24, 31};
  return y * 4 + x < 6 ? FromKey(Reds[y * 4 + x], 0, 0) : FromKey(0, 0, 0);
}

TEST(S3TCEncode, HandWrittenBlocks) {
  block_case const Cases[] = {
      {"uniform black", S3TCColorOnly, [](int, int) { return rgba{0, 0, 0, 9}; },
       {0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55}},
      // Green 3 and blue 7 have no code of their own: green decodes to 2
      // from (1, 0), blue to 8 from (1, 1), on index 2 of color0 (0, 1, 1).
      {"uniform near black: the pair nearest each channel", S3TCColorOnly, [](int, int) { return rgba{0, 3, 7, 9}; },
       {0x21, 0x00, 0x01, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"uniform non-black", S3TCColorOnly, [](int, int) { return FromKey(25, 25, 6); },
       {0x26, 0xCB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"red left, blue right", S3TCColorOnly,
       [](int x, int) { return x < 2 ? rgba{255, 0, 0, 255} : rgba{0, 0, 255, 255}; },
       {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50}},
      {"two colours, the larger first", S3TCColorOnly,
       [](int, int y) { return y == 0 ? FromKey(1, 0, 0) : FromKey(0, 63, 31); },
       {0x00, 0x08, 0xFF, 0x07, 0x00, 0x55, 0x55, 0x55}},
      {"one-bit, all transparent", S3TCOneBitAlpha, [](int x, int) { return rgba{200, 10 * x, 3, 127}; },
       {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"one-bit, one opaque colour", S3TCOneBitAlpha,
       [](int x, int) { return x == 0 ? FromKey(31, 0, 0, 128) : rgba{0, 0, 0, 0}; },
       {0x00, 0x00, 0x00, 0xF8, 0xFD, 0xFD, 0xFD, 0xFD}},
      {"one-bit, black opaque", S3TCOneBitAlpha,
       [](int x, int) { return x == 0 ? rgba{0, 0, 0, 255} : rgba{90, 90, 90, 0}; },
       {0x00, 0x00, 0xFF, 0xFF, 0xFC, 0xFC, 0xFC, 0xFC}},
      {"one-bit, two opaque colours, the smaller first", S3TCOneBitAlpha,
       [](int x, int) { return x == 0 ? FromKey(0, 0, 1) : x == 1 ? FromKey(1, 0, 0) : rgba{0, 0, 0, 0}; },
       {0x01, 0x00, 0x00, 0x08, 0xF4, 0xF4, 0xF4, 0xF4}},
      {"alpha 0 first, 255", S3TCInterpolatedAlpha,
       [](int x, int) { return rgba{0, 0, 0, x & 1 ? 255 : 0}; },
       {0x00, 0xFF, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55}},
      {"alpha 255 first, 0", S3TCInterpolatedAlpha,
       [](int x, int) { return rgba{0, 0, 0, x & 1 ? 0 : 255}; },
       {0xFF, 0x00, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55}},
      {"one alpha", S3TCInterpolatedAlpha, [](int, int) { return rgba{0, 0, 0, 77}; },
       {77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55}},
      {"explicit alpha takes the nearest of the 16 levels", S3TCExplicitAlpha,
       [](int x, int y) { return rgba{0, 0, 0, (y * 4 + x) * 16 + 15}; },
       {0x21, 0x43, 0x65, 0x77, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55},
       2 + 3 + 4 + 5 + 6 + 7 + 8 + 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1 + 0},  // 16 t + 15 against 17 x the nearest level
      // Red 0, 5, 8, 16, 24, 31 and ten more 0: the search keeps red 31 and 0;
      // red 30 refitted to its indices is nearer by squared error (palette
      // 30, 0, 20, 10); 5 lies as near 0 as 10 and takes index 1.
      {"general search, ties to the lower index", S3TCColorOnly, SearchedReds,
       {0x00, 0xF0, 0x00, 0x00, 0xB5, 0x52, 0x55, 0x55},
       5 + 2 + 4 + 4 + 1},
  };
  for (auto const &Case : Cases) {
    encoded Result = Encode(Case.Format, MakeImage(4, 4, Case.Pixel));
    EXPECT_EQ(Case.Expected, Result.Blocks) << Case.Name;
    EXPECT_EQ(Case.ExpectedError, Result.Error) << Case.Name;
  }
}

// Keys of an exact four-colour palette with color0 (9, 18, 9) and color1 0:
// the thirds are (6, 12, 6) and (3, 6, 3).
rgba const PaletteKeys[4] = {FromKey(0, 0, 0), FromKey(3, 6, 3), FromKey(6, 12, 6), FromKey(9, 18, 9)};

TEST(S3TCEncode, ExactThreeAndFourColourBlocksDecodeExactly) {
  struct exact_case {
    char const *Name;
    std::vector<int> Keys;  // indices into PaletteKeys, cycled over the texels
  } const Cases[] = {
      {"both endpoints and a third", {0, 1, 3}},
      {"an endpoint extrapolated after", {0, 1, 2}},
      {"an endpoint extrapolated before", {1, 2, 3}},
      {"all four", {2, 0, 3, 1}},
  };
  for (auto const &Case : Cases) {
    image Image = MakeImage(4, 4, [&](int x, int y) { return PaletteKeys[Case.Keys[(y * 4 + x) % Case.Keys.size()]]; });
    encoded Result = Encode(S3TCColorOnly, Image);
    EXPECT_EQ(0, Result.Error) << Case.Name;
    bytes Decoded = Decode(DecodeDXT1, Result.Blocks, 4, 4);
    for (int t = 0; t < 16; ++t) {
      EXPECT_EQ(Image.Pixels[4 * t + 0], Decoded[4 * t + 2]) << Case.Name << " texel " << t;
      EXPECT_EQ(Image.Pixels[4 * t + 1], Decoded[4 * t + 1]) << Case.Name << " texel " << t;
      EXPECT_EQ(Image.Pixels[4 * t + 2], Decoded[4 * t + 0]) << Case.Name << " texel " << t;
    }
  }
}

TEST(S3TCEncode, BlockFittersHonourThePitch) {
  std::mt19937 Random(11);
  image Wide = MakeImage(8, 4, [&](int, int) { return rgba{(int)(Random() & 255), (int)(Random() & 255), (int)(Random() & 255), (int)(Random() & 255)}; });
  image Right = MakeImage(4, 4, [&](int x, int y) {
    torvex_uint8 const *P = Wide.At(x + 4, y);
    return rgba{P[0], P[1], P[2], P[3]};
  });
  torvex_uint8 FromWide[8], FromCopy[8];
  EXPECT_EQ(FitColorBlock(FromCopy, Right.Pixels.data(), 4), FitColorBlock(FromWide, Wide.At(4, 0), 8));
  EXPECT_EQ(0, std::memcmp(FromWide, FromCopy, 8));
  EXPECT_EQ(FitColorBlockOneBitAlpha(FromCopy, Right.Pixels.data(), 4), FitColorBlockOneBitAlpha(FromWide, Wide.At(4, 0), 8));
  EXPECT_EQ(0, std::memcmp(FromWide, FromCopy, 8));
  EXPECT_EQ(FitInterpolatedAlphaBlock(FromCopy, Right.Pixels.data() + 3, 16),
            FitInterpolatedAlphaBlock(FromWide, Wide.At(4, 0) + 3, 32));
  EXPECT_EQ(0, std::memcmp(FromWide, FromCopy, 8));
}

TEST(S3TCEncode, ThreeCloseAlphasGetDefinedEndpoints) {
  // 100, 101 and 102 span fewer than four levels: the first step of the
  // eight-level search must still be tried. The colour is a 5:6:5 one, so
  // the colour half adds no error.
  struct alpha_case {
    std::vector<int> Alphas;
  } const Cases[] = {{{100, 101, 102}}, {{0, 1, 2}}, {{253, 254, 255}}, {{200, 201, 202, 203}}};
  for (auto const &Case : Cases) {
    image Image = MakeImage(4, 4, [&](int x, int y) { return FromKey(1, 2, 3, Case.Alphas[(y * 4 + x) % Case.Alphas.size()]); });
    encoded Result = Encode(S3TCInterpolatedAlpha, Image);
    EXPECT_EQ(0, Result.Error) << Case.Alphas[0];
    EXPECT_GT(Result.Blocks[0], Result.Blocks[1]) << "eight-level mode for " << Case.Alphas[0];
    bytes Decoded = Decode(DecodeDXT5, Result.Blocks, 4, 4);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(Image.Pixels[4 * t + 3], Decoded[4 * t + 3]) << Case.Alphas[0] << " texel " << t;
  }
}

TEST(S3TCEncode, EndpointExtrapolation) {
  struct extrapolate_case {
    bool After;
    int A, T, B, Maximum, Expected;
  } const Cases[] = {
      {true, 0, 3, 6, 31, 9},    // e0 = 8 misses; 9 fits
      {true, 0, 6, 12, 63, 18},  // e0 = 17 misses; 18 fits
      {true, 0, 0, 6, 31, 8},    // nothing fits: e0
      {true, 30, 30, 31, 31, 31},  // e0 = 31 fits
      {true, 27, 29, 31, 31, 32},  // nothing fits: e0, above the maximum
      {false, 3, 6, 9, 31, 0},   // e0 = 0 fits
      {false, 3, 1, 0, 31, 4},   // e0 = 4 fits
      {false, 3, 5, 0, 31, 4},   // nothing fits: e0
      {false, 1, 5, 9, 31, -3},  // e0 = -3 fits, below the range
  };
  for (auto const &Case : Cases) {
    int const Result = Case.After ? ExtrapolateEndpointAfter(Case.A, Case.T, Case.B, Case.Maximum)
                                  : ExtrapolateEndpointBefore(Case.A, Case.T, Case.B, Case.Maximum);
    EXPECT_EQ(Case.Expected, Result) << (Case.After ? "after " : "before ") << Case.A << " " << Case.T << " " << Case.B;
  }
}

TEST(S3TCEncode, EndpointChannelRefinement) {
  struct refine_case {
    std::vector<int> Values, Counts;
    int Low, High, Maximum, ExpectedLow, ExpectedHigh;
  } const Cases[] = {
      {{4, 5}, {1, 1}, 4, 5, 31, 4, 5},            // below 2: stays
      {{5, 7}, {1, 1}, 5, 7, 31, 5, 7},            // 2: widened to 5..8, (5, 7) exact
      {{29, 31}, {1, 1}, 29, 31, 31, 28, 31},      // 2 at the top: 28..31, (28, 31) exact
      {{0, 10}, {1, 1}, 0, 10, 31, 0, 10},         // (0, 1) and (0, 9) miss, (0, 10) exact
      {{0, 1, 20}, {1, 8, 1}, 0, 20, 63, 1, 20},   // the heavy value pulls the low end in
  };
  for (auto const &Case : Cases) {
    torvex_int32 Range[2] = {Case.Low, Case.High};
    RefineEndpointChannel(Case.Values.data(), Case.Counts.data(), (torvex_int32)Case.Values.size(), Range, Case.Maximum);
    EXPECT_EQ(Case.ExpectedLow, Range[0]) << Case.Low << ".." << Case.High;
    EXPECT_EQ(Case.ExpectedHigh, Range[1]) << Case.Low << ".." << Case.High;
  }
}

TEST(S3TCEncode, ColourErrorStopsAtTheLimit) {
  torvex_uint32 const Keys[2] = {MakeColorKey(0, 0, 0), MakeColorKey(4, 0, 0)};
  torvex_int32 const Counts[2] = {3, 1};
  // Endpoints 0 and (1, 0, 0): the second key is 3 away from its nearest.
  EXPECT_EQ(3u, ColorBlockError(Keys, Counts, 2, MakeColorKey(1, 0, 0), 0, 100));
  EXPECT_EQ(ColorErrorTooLarge, ColorBlockError(Keys, Counts, 2, MakeColorKey(1, 0, 0), 0, 3));
  EXPECT_EQ(0u, ColorBlockError(Keys, Counts, 2, Keys[1], Keys[0], 1));
}

// ---------------------------------------------------------------------------
// Image drivers

TEST(S3TCEncode, SmallImagesAreRepeatedIntoOneBlock) {
  image Small = MakeImage(2, 2, [](int x, int y) { return FromKey(x * 31, y * 63, 10, 100 + 50 * x); });
  image Tiled = MakeImage(4, 4, [&](int x, int y) {
    torvex_uint8 const *P = Small.At(x % 2, y % 2);
    return rgba{P[0], P[1], P[2], P[3]};
  });
  image Narrow = MakeImage(3, 5, [](int x, int y) { return rgba{x * 80, y * 50, 7, 255}; });
  image NarrowTiled = MakeImage(4, 5, [&](int x, int y) {
    torvex_uint8 const *P = Narrow.At(x % 3, y);
    return rgba{P[0], P[1], P[2], P[3]};
  });
  for (s3tc_format Format : {S3TCColorOnly, S3TCOneBitAlpha, S3TCExplicitAlpha, S3TCInterpolatedAlpha, S3TCAutoAlpha}) {
    encoded Expected = Encode(Format, Tiled), Result = Encode(Format, Small);
    EXPECT_EQ(Expected.Blocks, Result.Blocks) << Format;
    EXPECT_EQ(Expected.Error, Result.Error) << Format;
    EXPECT_EQ(Expected.Choice, Result.Choice) << Format;
    EXPECT_EQ(Encode(Format, NarrowTiled).Blocks, Encode(Format, Narrow).Blocks) << Format;
  }
}

TEST(S3TCEncode, OnlyWholeBlocksAreWritten) {
  image Image = MakeImage(11, 6, [](int x, int y) { return rgba{x * 20, y * 40, 90, 255}; });
  image Whole = MakeImage(8, 4, [&](int x, int y) {
    torvex_uint8 const *P = Image.At(x, y);
    return rgba{P[0], P[1], P[2], P[3]};
  });
  for (s3tc_format Format : {S3TCColorOnly, S3TCInterpolatedAlpha})
    EXPECT_EQ(Encode(Format, Whole).Blocks, Encode(Format, Image, 24).Blocks) << Format;
}

TEST(S3TCEncode, UpwardRowsEncodeLikeDownwardOnes) {
  std::mt19937 Random(5);
  image Image = MakeImage(8, 8, [&](int, int) { return rgba{(int)(Random() & 255), (int)(Random() & 255), (int)(Random() & 255), (int)(Random() & 255)}; });
  bytes BottomUp(Image.Pixels.size());
  for (int y = 0; y < 8; ++y) std::memcpy(&BottomUp[(7 - y) * 32], Image.At(0, y), 32);
  encoded Expected = Encode(S3TCInterpolatedAlpha, Image);
  bytes Blocks(Expected.Blocks.size());
  EXPECT_EQ(Expected.Error, EncodeS3TCInterpolatedAlpha(Blocks.data(), &BottomUp[7 * 32], -32, 8, 8));
  EXPECT_EQ(Expected.Blocks, Blocks);
}

TEST(S3TCEncode, AutoAlphaKeepsTheBetterForm) {
  struct auto_case {
    char const *Name;
    std::function<rgba(int, int)> Pixel;
    s3tc_format Expected;
  } const Cases[] = {
      {"multiples of 17", [](int x, int y) { return rgba{x * 60, y * 60, 0, ((x + y) % 16) * 17}; }, S3TCExplicitAlpha},
      {"smooth ramp", [](int x, int y) { return rgba{x * 60, y * 60, 0, 40 + x * 3 + y}; }, S3TCInterpolatedAlpha},
      {"noise", [](int x, int y) { return rgba{x * 60, y * 60, 0, (x * 7919 + y * 104729 + x * y * 31) % 251}; },
       S3TCExplicitAlpha},
  };
  for (auto const &Case : Cases) {
    image Image = MakeImage(8, 8, Case.Pixel);
    encoded Result = Encode(S3TCAutoAlpha, Image);
    EXPECT_EQ(Case.Expected, Result.Choice) << Case.Name;
    encoded Same = Encode(Case.Expected, Image);
    EXPECT_EQ(Same.Blocks, Result.Blocks) << Case.Name;
    EXPECT_EQ(Same.Error, Result.Error) << Case.Name;
  }
}

TEST(S3TCEncode, RefusalsWriteNothing) {
  bytes Pixels(16 * 4, 9);
  struct refusal_case {
    void const *Pixels;
    int Width, Height;
  } const Cases[] = {{Pixels.data(), 0, 4}, {Pixels.data(), 4, -1}, {nullptr, 4, 4}};
  for (auto const &Case : Cases) {
    log_capture Log;
    bytes Dest(16, 0xCD);
    s3tc_format Choice = -1;
    EXPECT_EQ(0, EncodeS3TCAutoAlpha(Dest.data(), Case.Pixels, 16, Case.Width, Case.Height, &Choice));
    EXPECT_EQ(0, EncodeS3TCColorOnly(Dest.data(), Case.Pixels, 16, Case.Width, Case.Height));
    EXPECT_EQ(bytes(16, 0xCD), Dest);
    EXPECT_EQ(-1, Choice);
    EXPECT_TRUE(Log.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
  }
  // The copy of a small image cannot be allocated.
  log_capture Log;
  bytes Dest(8, 0xCD);
  {
    heap_failure_guard NoHeap(0);
    EXPECT_EQ(0, EncodeS3TCColorOnly(Dest.data(), Pixels.data(), 8, 2, 2));
  }
  EXPECT_EQ(bytes(8, 0xCD), Dest);
}

// Seeded procedural images, 32 x 32.
std::vector<std::pair<char const *, image>> ProceduralImages() {
  std::mt19937 Random(2024);
  auto Noise = [&Random]() { return (int)(Random() & 255); };
  std::vector<std::pair<char const *, image>> Images;
  Images.push_back({"gradient", MakeImage(32, 32, [](int x, int y) { return rgba{x * 8, y * 8, 255 - x * 4 - y * 3, 255}; })});
  Images.push_back({"hard edges", MakeImage(32, 32, [](int x, int y) {
                      return ((x + 3) / 6 + (y + 1) / 5) % 2 ? rgba{240, 200, 30, 255} : rgba{20, 60, 170, 255};
                    })});
  Images.push_back({"noise", MakeImage(32, 32, [&](int, int) { return rgba{Noise(), Noise(), Noise(), Noise()}; })});
  Images.push_back({"alpha ramp", MakeImage(32, 32, [](int x, int y) { return rgba{128, 64 + y, 200 - x, x * 8 + y / 4}; })});
  Images.push_back({"cut-out", MakeImage(32, 32, [&](int x, int y) {
                      int const dx = x - 15, dy = y - 17;
                      return rgba{100 + (Noise() & 63), 150, 50 + x * 4, dx * dx + dy * dy < 120 ? 255 : 0};
                    })});
  return Images;
}

// Checks that the block errors the encoder reports are those of the bytes it
// wrote: for DXT1 on the quantised colours, for alpha on each block's
// distinct values.
TEST(S3TCEncode, ProceduralImagesRoundTripInEveryFormat) {
  for (auto const &Named : ProceduralImages()) {
    char const *Name = Named.first;
    image const &Image = Named.second;
    int const Blocks = (Image.Width / 4) * (Image.Height / 4), Across = Image.Width / 4;
    auto TexelOf = [&](int Block, int t) { return Image.At((Block % Across) * 4 + (t & 3), (Block / Across) * 4 + (t >> 2)); };
    auto DecodedOf = [&](bytes const &Decoded, int Block, int t) {
      return &Decoded[((size_t)((Block / Across) * 4 + (t >> 2)) * Image.Width + (Block % Across) * 4 + (t & 3)) * 4];
    };

    encoded ColorOnly = Encode(S3TCColorOnly, Image);
    bytes Decoded = Decode(DecodeDXT1, ColorOnly.Blocks, Image.Width, Image.Height);
    long ColorError = 0;
    for (int b = 0; b < Blocks; ++b)
      for (int t = 0; t < 16; ++t) {
        ColorError += KeyDistanceOfPixels(TexelOf(b, t), DecodedOf(Decoded, b, t));
        EXPECT_EQ(255, DecodedOf(Decoded, b, t)[3]) << Name << ": colour-only blocks stay opaque";
      }
    EXPECT_EQ(ColorError, ColorOnly.Error) << Name;

    encoded OneBit = Encode(S3TCOneBitAlpha, Image);
    Decoded = Decode(DecodeDXT1, OneBit.Blocks, Image.Width, Image.Height);
    long OpaqueError = 0;
    for (int b = 0; b < Blocks; ++b)
      for (int t = 0; t < 16; ++t) {
        bool const Opaque = TexelOf(b, t)[3] >= 128;
        EXPECT_EQ(Opaque ? 255 : 0, DecodedOf(Decoded, b, t)[3]) << Name << " one-bit alpha";
        if (Opaque) OpaqueError += KeyDistanceOfPixels(TexelOf(b, t), DecodedOf(Decoded, b, t));
      }
    EXPECT_EQ(OpaqueError, OneBit.Error) << Name;

    encoded Explicit = Encode(S3TCExplicitAlpha, Image);
    Decoded = Decode(DecodeDXT3, Explicit.Blocks, Image.Width, Image.Height);
    long ExplicitError = 0;
    for (int b = 0; b < Blocks; ++b) {
      EXPECT_EQ(ColorBlockOf(ColorOnly.Blocks, b, 8), ColorBlockOf(Explicit.Blocks, b, 16)) << Name;
      for (int t = 0; t < 16; ++t) {
        int const Alpha = TexelOf(b, t)[3];
        int const Level = (Alpha + 8) / 17 * 17;
        EXPECT_EQ(Level, DecodedOf(Decoded, b, t)[3]) << Name;
        ExplicitError += std::abs(Alpha - Level);
      }
    }
    EXPECT_EQ(ColorError + ExplicitError, Explicit.Error) << Name;

    encoded Interpolated = Encode(S3TCInterpolatedAlpha, Image);
    Decoded = Decode(DecodeDXT5, Interpolated.Blocks, Image.Width, Image.Height);
    long InterpolatedError = 0;
    for (int b = 0; b < Blocks; ++b) {
      EXPECT_EQ(ColorBlockOf(ColorOnly.Blocks, b, 8), ColorBlockOf(Interpolated.Blocks, b, 16)) << Name;
      std::set<int> Seen;
      for (int t = 0; t < 16; ++t) {
        int const Alpha = TexelOf(b, t)[3];
        if (Seen.insert(Alpha).second) InterpolatedError += std::abs(Alpha - DecodedOf(Decoded, b, t)[3]);
      }
    }
    EXPECT_EQ(ColorError + InterpolatedError, Interpolated.Error) << Name;

    encoded Auto = Encode(S3TCAutoAlpha, Image);
    s3tc_format const Expected =
        ExplicitError == 0 || InterpolatedError > ExplicitError ? S3TCExplicitAlpha : S3TCInterpolatedAlpha;
    EXPECT_EQ(Expected, Auto.Choice) << Name;
    EXPECT_EQ(Expected == S3TCExplicitAlpha ? Explicit.Blocks : Interpolated.Blocks, Auto.Blocks) << Name;
  }
}

// The bytes the encoder writes for a spread of content, pinned as a CRC-32
// per image and format, so that a change meant to make the encoder faster
// cannot change what it writes unnoticed. Beside the procedural images:
// blocks of three and four colours (the exact cases and their misses),
// low-amplitude noise on a slope (narrow channel ranges, where the range
// refinement widens and narrows), scattered transparent texels on colour
// (three-colour search) and smooth alpha steps.
TEST(S3TCEncode, EncodedBytesStayAsPinned) {
  std::vector<std::pair<char const *, image>> Images = ProceduralImages();
  std::mt19937 Random(77);
  auto Noise = [&Random](int Amplitude) { return (int)(Random() % (unsigned)(2 * Amplitude + 1)) - Amplitude; };
  Images.push_back({"few colours per block", MakeImage(64, 64, [&](int x, int y) {
                      int const Block = (x / 4) * 7 + (y / 4) * 13, Pick = (int)(Random() % (unsigned)(3 + Block % 2));
                      return rgba{(Block * 37 + Pick * 29) & 255, (Block * 11 + Pick * 71) & 255,
                                  (Block * 53 + Pick * 17) & 255, 255};
                    })});
  Images.push_back({"quiet slope", MakeImage(64, 64, [&](int x, int y) {
                      auto Clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
                      return rgba{Clamp(x * 3 + Noise(3)), Clamp(40 + y * 2 + Noise(2)), Clamp(200 - x - y + Noise(5)),
                                  Clamp(128 + x - y + Noise(2))};
                    })});
  Images.push_back({"scattered holes", MakeImage(64, 64, [&](int x, int y) {
                      int const Alpha = Random() % 5 == 0 ? 0 : 255;
                      return rgba{(x * 5 + Noise(20)) & 255, (y * 3 + 60) & 255, (x * y) & 255, Alpha};
                    })});
  Images.push_back({"alpha steps", MakeImage(64, 64, [&](int x, int y) {
                      return rgba{90 + x, 30 + y, 160, (x / 3 * 23 + y / 5 * 41 + (int)(Random() & 7)) & 255};
                    })});
  struct pinned {
    char const *Image;
    s3tc_format Format;
    torvex_uint32 Crc;
  } const Pins[] = {
      {"gradient", S3TCColorOnly, 0x93C062E7u},
      {"gradient", S3TCOneBitAlpha, 0x93C062E7u},
      {"gradient", S3TCExplicitAlpha, 0xDDF1EFEFu},
      {"gradient", S3TCInterpolatedAlpha, 0x4F289A78u},
      {"gradient", S3TCAutoAlpha, 0xDDF1EFEFu},
      {"hard edges", S3TCColorOnly, 0x9B8B839Fu},
      {"hard edges", S3TCOneBitAlpha, 0x9B8B839Fu},
      {"hard edges", S3TCExplicitAlpha, 0xAC7B48F6u},
      {"hard edges", S3TCInterpolatedAlpha, 0x3EA23D61u},
      {"hard edges", S3TCAutoAlpha, 0xAC7B48F6u},
      {"noise", S3TCColorOnly, 0x05CFCA82u},
      {"noise", S3TCOneBitAlpha, 0x29BE7B07u},
      {"noise", S3TCExplicitAlpha, 0xB1548063u},
      {"noise", S3TCInterpolatedAlpha, 0x929BA655u},
      {"noise", S3TCAutoAlpha, 0xB1548063u},
      {"alpha ramp", S3TCColorOnly, 0x6721E064u},
      {"alpha ramp", S3TCOneBitAlpha, 0xDDAF9C3Fu},
      {"alpha ramp", S3TCExplicitAlpha, 0x60859573u},
      {"alpha ramp", S3TCInterpolatedAlpha, 0x6D097185u},
      {"alpha ramp", S3TCAutoAlpha, 0x6D097185u},
      {"cut-out", S3TCColorOnly, 0xED936659u},
      {"cut-out", S3TCOneBitAlpha, 0xF7DE024Du},
      {"cut-out", S3TCExplicitAlpha, 0x9814776Du},
      {"cut-out", S3TCInterpolatedAlpha, 0xB7B52E2Cu},
      {"cut-out", S3TCAutoAlpha, 0x9814776Du},
      {"few colours per block", S3TCColorOnly, 0x477553A0u},
      {"few colours per block", S3TCOneBitAlpha, 0x477553A0u},
      {"few colours per block", S3TCExplicitAlpha, 0xB142152Cu},
      {"few colours per block", S3TCInterpolatedAlpha, 0x1C93F038u},
      {"few colours per block", S3TCAutoAlpha, 0xB142152Cu},
      {"quiet slope", S3TCColorOnly, 0xC322AFEFu},
      {"quiet slope", S3TCOneBitAlpha, 0xF2786AF5u},
      {"quiet slope", S3TCExplicitAlpha, 0x433DFD1Bu},
      {"quiet slope", S3TCInterpolatedAlpha, 0x7690B892u},
      {"quiet slope", S3TCAutoAlpha, 0x7690B892u},
      {"scattered holes", S3TCColorOnly, 0x7BC1FC53u},
      {"scattered holes", S3TCOneBitAlpha, 0x232634E5u},
      {"scattered holes", S3TCExplicitAlpha, 0x9C70D48Au},
      {"scattered holes", S3TCInterpolatedAlpha, 0x5FAE5973u},
      {"scattered holes", S3TCAutoAlpha, 0x9C70D48Au},
      {"alpha steps", S3TCColorOnly, 0xEFBF3298u},
      {"alpha steps", S3TCOneBitAlpha, 0x516EAF20u},
      {"alpha steps", S3TCExplicitAlpha, 0x90351D00u},
      {"alpha steps", S3TCInterpolatedAlpha, 0x18DD2656u},
      {"alpha steps", S3TCAutoAlpha, 0x18DD2656u},
  };
  for (auto const &Named : Images)
    for (s3tc_format Format : {S3TCColorOnly, S3TCOneBitAlpha, S3TCExplicitAlpha, S3TCInterpolatedAlpha, S3TCAutoAlpha}) {
      bytes const Blocks = Encode(Format, Named.second).Blocks;
      torvex_uint32 Crc = 0xFFFFFFFFu;
      Crc32Update(&Crc, Blocks.size(), Blocks.data());
      Crc = ~Crc;
      pinned const *Pin = nullptr;
      for (auto const &Candidate : Pins)
        if (!std::strcmp(Candidate.Image, Named.first) && Candidate.Format == Format) Pin = &Candidate;
      char Row[96];
      std::snprintf(Row, sizeof Row, "{\"%s\", %d, 0x%08Xu},", Named.first, (int)Format, Crc);
      if (!Pin)
        ADD_FAILURE() << "no pin for " << Row;
      else
        EXPECT_EQ(Pin->Crc, Crc) << "the bytes changed: " << Row;
    }
}

// A channel value of a decoded colour block, as decoders compute it in 8
// bits (divisions truncated): texel t's entry of the palette.
int DecodedChannel(bytes const &Block, int t, int Channel) {
  int const Word0 = Block[0] | Block[1] << 8, Word1 = Block[2] | Block[3] << 8;
  int const Shift = Channel == 0 ? 11 : Channel == 1 ? 5 : 0, Bits = Channel == 1 ? 6 : 5;
  int const e0 = ExpandCode((Word0 >> Shift) & ((1 << Bits) - 1), Bits);
  int const e1 = ExpandCode((Word1 >> Shift) & ((1 << Bits) - 1), Bits);
  int const Index = (Block[4 + t / 4] >> (2 * (t % 4))) & 3;
  if (Word0 > Word1) {
    int const Entries[4] = {e0, e1, (2 * e0 + e1) / 3, (e0 + 2 * e1) / 3};
    return Entries[Index];
  }
  EXPECT_NE(3, Index) << "an opaque texel on the transparent entry";
  int const Entries[3] = {e0, e1, (e0 + e1) / 2};
  return Entries[Index];
}

// Blocks of more than four quantised colours are searched. Measuring on the
// quantised colours alone dropped the texels' low bits and misplaced the
// decoded middle entries, so a texel could take an entry that decodes
// farther from its own colour. Every searched texel must take the entry
// nearest to its own 8-bit colour by squared distance (the measure the
// final choice of a block is judged by), the lower index at a tie, of the
// palette as graphics hardware, DecodeDXT3 and DecodeDXT5 decode it
// (interpolated on the 8-bit endpoints).
TEST(S3TCEncode, SearchedTexelsTakeTheDecodedEntryNearestTheirOwnColour) {
  struct searched_case {
    char const *Image;
    s3tc_format Format;
  } const Cases[] = {{"noise", S3TCColorOnly}, {"gradient", S3TCColorOnly}, {"cut-out", S3TCOneBitAlpha}};
  auto const Images = ProceduralImages();
  for (auto const &Case : Cases) {
    image const *Image = nullptr;
    for (auto const &Named : Images)
      if (std::strcmp(Named.first, Case.Image) == 0) Image = &Named.second;
    ASSERT_NE(nullptr, Image) << Case.Image;
    bytes const Blocks = Encode(Case.Format, *Image).Blocks;
    int const Across = Image->Width / 4;
    int Searched = 0;
    for (int b = 0; b < (int)Blocks.size() / 8; ++b) {
      auto TexelOf = [&](int t) { return Image->At((b % Across) * 4 + (t & 3), (b / Across) * 4 + (t >> 2)); };
      std::set<torvex_uint32> Keys;
      for (int t = 0; t < 16; ++t)
        if (Case.Format == S3TCColorOnly || TexelOf(t)[3] >= 128) Keys.insert(QuantiseColorKey(TexelOf(t)));
      if (Keys.size() <= 4) continue;
      ++Searched;
      // The palette: the block's endpoints with indices 0, 1, 2, 3 on texels 0 to 3.
      bytes Palette(Blocks.begin() + 8 * b, Blocks.begin() + 8 * b + 8);
      Palette[4] = 0xE4;
      int const EntryCount = (Palette[0] | Palette[1] << 8) > (Palette[2] | Palette[3] << 8) ? 4 : 3;
      torvex_uint32 const Indices = Blocks[8 * b + 4] | Blocks[8 * b + 5] << 8 | Blocks[8 * b + 6] << 16 |
                                    (torvex_uint32)Blocks[8 * b + 7] << 24;
      for (int t = 0; t < 16; ++t) {
        torvex_uint8 const *Texel = TexelOf(t);
        if (Case.Format == S3TCOneBitAlpha && Texel[3] < 128) continue;
        auto DistanceTo = [&](int e) {
          int Distance = 0;
          for (int c = 0; c < 3; ++c) {
            int const Difference = Texel[c] - DecodedChannel(Palette, e, c);
            Distance += Difference * Difference;
          }
          return Distance;
        };
        int const Taken = (int)((Indices >> (2 * t)) & 3);
        ASSERT_LT(Taken, EntryCount) << Case.Image << " block " << b << " texel " << t << " is transparent";
        for (int e = 0; e < EntryCount; ++e) {
          if (e < Taken)
            EXPECT_LT(DistanceTo(Taken), DistanceTo(e)) << Case.Image << " block " << b << " texel " << t;
          else
            EXPECT_LE(DistanceTo(Taken), DistanceTo(e)) << Case.Image << " block " << b << " texel " << t;
        }
      }
    }
    EXPECT_GT(Searched, 0) << Case.Image << ": no block was searched";
  }
}

// A block of two quantised colours is first made as always (the two colours
// as endpoints, each texel on the nearer by key), then other endpoints and
// indices are tried, measured by squared error against the texels' own
// colours decoded in 8 bits; one is taken only when strictly nearer. So
// every such block decodes
// at least as near as the plain one, and where it is not nearer it is the
// plain one, byte for byte; on these images some are nearer.
TEST(S3TCEncode, TwoColourBlocksChangeOnlyWhenStrictlyNearer) {
  std::mt19937 Random(5);
  auto Noise = [&Random](int Amplitude) { return (int)(Random() % (unsigned)(2 * Amplitude + 1)) - Amplitude; };
  // Per block two close colours (a code or two apart), each texel one of
  // them a step off: the entries between the endpoints can lie nearer.
  auto TwoColoursWithNoise = [&](int Holes) {
    return MakeImage(64, 64, [&, Holes](int x, int y) {
      int const Block = (x / 4) * 16 + y / 4, Pick = (x + y / 2) & 1;
      rgba const Base = {(Block * 23) % 240, (Block * 7) % 240, (Block * 41) % 240, 255};
      return rgba{Base.R + Pick * (4 + Block % 7) + Noise(1), Base.G + Pick * (Block % 5) + Noise(1),
                  Base.B + Noise(1) + 1, Holes && (int)(Random() % 7u) == 0 ? 0 : 255};
    });
  };
  struct two_colour_case {
    char const *Name;
    s3tc_format Format;
    image Image;
  } const Cases[] = {
      {"hard edges", S3TCColorOnly, ProceduralImages()[1].second},
      {"two colours with noise", S3TCColorOnly, TwoColoursWithNoise(0)},
      {"two colours with noise and holes", S3TCOneBitAlpha, TwoColoursWithNoise(1)},
  };
  for (auto const &Case : Cases) {
    bytes const Blocks = Encode(Case.Format, Case.Image).Blocks;
    int const Across = Case.Image.Width / 4;
    int TwoColourBlocks = 0, Nearer = 0;
    for (int b = 0; b < (int)Blocks.size() / 8; ++b) {
      auto TexelOf = [&](int t) { return Case.Image.At((b % Across) * 4 + (t & 3), (b / Across) * 4 + (t >> 2)); };
      auto Opaque = [&](int t) { return Case.Format == S3TCColorOnly || TexelOf(t)[3] >= 128; };
      std::set<torvex_uint32> KeySet;
      bool Holes = false;
      for (int t = 0; t < 16; ++t)
        if (Opaque(t))
          KeySet.insert(QuantiseColorKey(TexelOf(t)));
        else
          Holes = true;
      if (KeySet.size() != 2) continue;
      ++TwoColourBlocks;
      // The plain block: four colours the larger key first, a texel on color1
      // when strictly nearer it; three colours (holes) the smaller first, a
      // texel on color0 unless strictly nearer color1.
      torvex_uint32 const Small = *KeySet.begin(), Large = *KeySet.rbegin();
      torvex_uint32 const Color0 = Holes ? Small : Large, Color1 = Holes ? Large : Small;
      auto KeyDistance = [](torvex_uint32 A, torvex_uint32 B) {
        int Distance = 0;
        for (int c = 0; c < 3; ++c) Distance += std::abs(KeyChannel(A, c) - KeyChannel(B, c));
        return Distance;
      };
      torvex_uint32 Indices = 0;
      for (int t = 0; t < 16; ++t) {
        torvex_uint32 const Key = QuantiseColorKey(TexelOf(t));
        int const Index = !Opaque(t) ? 3
                          : Holes    ? (KeyDistance(Key, Color0) <= KeyDistance(Key, Color1) ? 0 : 1)
                                     : (KeyDistance(Key, Color1) < KeyDistance(Key, Color0) ? 1 : 0);
        Indices |= (torvex_uint32)Index << (2 * t);
      }
      torvex_uint16 const Word0 = ColorKeyToWord(Color0), Word1 = ColorKeyToWord(Color1);
      bytes const Plain = {(torvex_uint8)Word0,         (torvex_uint8)(Word0 >> 8),  (torvex_uint8)Word1,
                           (torvex_uint8)(Word1 >> 8),  (torvex_uint8)Indices,       (torvex_uint8)(Indices >> 8),
                           (torvex_uint8)(Indices >> 16), (torvex_uint8)(Indices >> 24)};
      bytes const Ours(Blocks.begin() + 8 * b, Blocks.begin() + 8 * b + 8);
      auto Error = [&](bytes const &Block) {
        int Sum = 0;
        for (int t = 0; t < 16; ++t)
          if (Opaque(t))
            for (int c = 0; c < 3; ++c) {
              int const Difference = TexelOf(t)[c] - DecodedChannel(Block, t, c);
              Sum += Difference * Difference;
            }
        return Sum;
      };
      int const OurError = Error(Ours), PlainError = Error(Plain);
      EXPECT_LE(OurError, PlainError) << Case.Name << " block " << b;
      if (OurError == PlainError) {
        EXPECT_EQ(Plain, Ours) << Case.Name << " block " << b;
      }
      if (OurError < PlainError) ++Nearer;
    }
    EXPECT_GT(TwoColourBlocks, 0) << Case.Name;
    if (std::strcmp(Case.Name, "hard edges") != 0) {
      EXPECT_GT(Nearer, 0) << Case.Name;
    }
  }
}

// The search weighs its candidates by the sum of absolute differences; the
// block it chooses is then only replaced by a candidate of strictly smaller
// squared error, which PSNR counts. On SearchedReds the search keeps red 31
// and 0; red 30 and 0 (its refit) is farther by absolute differences (131
// against 126) but nearer by squared error (4181 against 4270). Judging the
// replacement by absolute differences would keep the search's block.
TEST(S3TCEncode, ChosenBlocksAreReplacedOnlyBySmallerSquaredError) {
  image const Image = MakeImage(4, 4, SearchedReds);
  bytes const Searched = {0x00, 0xF8, 0x00, 0x00, 0xB5, 0x52, 0x55, 0x55};
  bytes const Ours = Encode(S3TCColorOnly, Image).Blocks;
  auto Errors = [&](bytes const &Block) {
    std::pair<int, int> AbsoluteAndSquared = {0, 0};
    for (int t = 0; t < 16; ++t)
      for (int c = 0; c < 3; ++c) {
        int const Difference = Image.At(t & 3, t >> 2)[c] - DecodedChannel(Block, t, c);
        AbsoluteAndSquared.first += std::abs(Difference);
        AbsoluteAndSquared.second += Difference * Difference;
      }
    return AbsoluteAndSquared;
  };
  EXPECT_EQ(std::make_pair(126, 4270), Errors(Searched));
  EXPECT_EQ(std::make_pair(131, 4181), Errors(Ours));
}

// Hard edges: blocks of two colours store their nearest 5:6:5 colours as the
// endpoints and decode to them; blocks of one colour decode at least as
// near, per channel, as that colour would.
TEST(S3TCEncode, BlocksOfAtMostTwoColoursDecodeToTheirNearestColours) {
  image Image = ProceduralImages()[1].second;
  bytes Decoded = Decode(DecodeDXT5, Encode(S3TCInterpolatedAlpha, Image).Blocks, Image.Width, Image.Height);
  int OneColorGain = 0;
  for (int by = 0; by < Image.Height / 4; ++by)
    for (int bx = 0; bx < Image.Width / 4; ++bx) {
      std::set<std::vector<int>> Colors;
      for (int t = 0; t < 16; ++t) {
        torvex_uint8 const *In = Image.At(4 * bx + (t & 3), 4 * by + (t >> 2));
        Colors.insert({In[0], In[1], In[2]});
      }
      for (int t = 0; t < 16; ++t) {
        int const x = 4 * bx + (t & 3), y = 4 * by + (t >> 2);
        torvex_uint8 const *In = Image.At(x, y), *Out = &Decoded[((size_t)y * Image.Width + x) * 4];
        int const Nearest[3] = {ExpandCode(Nearest5(In[0]), 5), ExpandCode(Nearest6(In[1]), 6),
                                ExpandCode(Nearest5(In[2]), 5)};
        int const Got[3] = {Out[2], Out[1], Out[0]};
        for (int c = 0; c < 3; ++c) {
          if (Colors.size() == 2) {
            EXPECT_EQ(Nearest[c], Got[c]) << x << ", " << y << " channel " << c;
          }
          EXPECT_LE(std::abs(Got[c] - In[c]), std::abs(Nearest[c] - In[c])) << x << ", " << y << " channel " << c;
          if (Colors.size() == 1) OneColorGain += std::abs(Nearest[c] - In[c]) - std::abs(Got[c] - In[c]);
        }
        EXPECT_EQ(In[3], Out[3]);
      }
    }
  EXPECT_GT(OneColorGain, 0) << "a one-colour block decodes nearer than its nearest 5:6:5 colour";
}


// The smallest distance to Value of any palette entry of any endpoint pair
// of a channel: every pair tried.
int BestReachableDistance(int Value, int Bits, bool ThreeColor) {
  int Best = 255;
  for (int q0 = 0; q0 < (1 << Bits); ++q0)
    for (int q1 = 0; q1 < (1 << Bits); ++q1) {
      int const e0 = ExpandCode(q0, Bits), e1 = ExpandCode(q1, Bits);
      int const Entries[4] = {e0, e1, ThreeColor ? (e0 + e1) / 2 : (2 * e0 + e1) / 3,
                              ThreeColor ? e0 : (e0 + 2 * e1) / 3};
      for (int Entry : Entries) Best = std::min(Best, std::abs(Entry - Value));
    }
  return Best;
}

// Every 8-bit value of each channel, in a block of one colour (the other
// channels at 77): it decodes to the best colour any endpoint pair reaches,
// in four-colour blocks and in three-colour blocks beside transparent texels;
// the compile-time tables hold such a pair for every value.
TEST(S3TCEncode, OneColourBlocksDecodeToTheBestReachableColour) {
  for (int Channel = 0; Channel < 3; ++Channel) {
    int const Bits = Channel == 1 ? 6 : 5;
    for (bool ThreeColor : {false, true}) {
      for (int Value = 0; Value < 256; ++Value) {
        image Image = MakeImage(4, 4, [&](int x, int) {
          int Color[3] = {77, 77, 77};
          Color[Channel] = Value;
          return rgba{Color[0], Color[1], Color[2], ThreeColor && x == 3 ? 0 : 255};
        });
        int const Best = BestReachableDistance(Value, Bits, ThreeColor);
        bytes Block = Encode(ThreeColor ? S3TCOneBitAlpha : S3TCColorOnly, Image).Blocks;
        for (int t = 0; t < 16; ++t) {
          if (ThreeColor && t % 4 == 3) continue;
          EXPECT_EQ(Best, std::abs(DecodedChannel(Block, t, Channel) - Value))
              << "channel " << Channel << " value " << Value << (ThreeColor ? " three-colour" : " four-colour");
        }
        s3tc_endpoint_pair const Pair = (ThreeColor ? S3TCOneColorThree : S3TCOneColorFour)[Bits == 6].Pair[Value];
        int const e0 = ExpandCode(Pair.Q0, Bits), e1 = ExpandCode(Pair.Q1, Bits);
        EXPECT_EQ(Best, std::abs((ThreeColor ? (e0 + e1) / 2 : (2 * e0 + e1) / 3) - Value))
            << "table, channel " << Channel << " value " << Value;
      }
    }
  }
}

// Colour keys take the nearest code: values on either side of the points
// half-way between two codes' expansions (0 and 8 in 5 bits, 8 and 16; 0
// and 4 in 6 bits, 4 and 8), a tie to the lower code; and every value
// against a search of all codes.
TEST(S3TCEncode, ColourKeysRoundToTheNearestCode) {
  struct rounding_case {
    int Red, Green, Blue;
    torvex_uint32 Key;
  } const Cases[] = {
      {3, 1, 3, MakeColorKey(0, 0, 0)},   {4, 2, 4, MakeColorKey(0, 0, 0)},   {5, 3, 5, MakeColorKey(1, 1, 1)},
      {11, 5, 11, MakeColorKey(1, 1, 1)}, {12, 6, 12, MakeColorKey(1, 1, 1)}, {13, 7, 13, MakeColorKey(2, 2, 2)},
      {255, 255, 255, MakeColorKey(31, 63, 31)},
  };
  for (auto const &Case : Cases) {
    torvex_uint8 const Pixel[4] = {(torvex_uint8)Case.Red, (torvex_uint8)Case.Green, (torvex_uint8)Case.Blue, 255};
    EXPECT_EQ(Case.Key, QuantiseColorKey(Pixel)) << Case.Red << " " << Case.Green << " " << Case.Blue;
  }
  for (int Value = 0; Value < 256; ++Value) {
    EXPECT_EQ(Nearest5(Value), S3TCQuantise5.Code[Value]) << Value;
    EXPECT_EQ(Nearest6(Value), S3TCQuantise6.Code[Value]) << Value;
  }
  // Two colours whose red lies either side of 4 become endpoints 1 and 0
  // (reds 8 and 0); every texel then takes the entry a third of the way,
  // which decodes to red 5, nearer both than either endpoint.
  image TwoReds = MakeImage(4, 4, [](int x, int) { return rgba{x < 2 ? 4 : 5, 0, 0, 255}; });
  EXPECT_EQ(bytes({0x00, 0x08, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}), Encode(S3TCColorOnly, TwoReds).Blocks);
}

// Explicit alpha stores the nearest of its 16 levels (i x 17): 8 is nearer
// 0 than 17, 9 nearer 17; 246 nearer 238, 247 nearer 255.
TEST(S3TCEncode, ExplicitAlphaTakesTheNearestLevel) {
  struct alpha_case {
    int Alpha, Level;
  } const Cases[] = {{0, 0}, {7, 0}, {8, 0}, {9, 1}, {246, 14}, {247, 15}, {248, 15}, {255, 15}};
  for (auto const &Case : Cases) {
    image Image = MakeImage(4, 4, [&](int, int) { return rgba{10, 20, 30, Case.Alpha}; });
    encoded Result = Encode(S3TCExplicitAlpha, Image);
    EXPECT_EQ(Case.Level * 0x11, Result.Blocks[0]) << Case.Alpha;
    EXPECT_EQ(Case.Level * 0x11, Result.Blocks[7]) << Case.Alpha;
    bytes Decoded = Decode(DecodeDXT3, Result.Blocks, 4, 4);
    EXPECT_EQ(Case.Level * 17, Decoded[3]) << Case.Alpha;
  }
}

// ---------------------------------------------------------------------------
// Decoders

struct decode_case {
  char const *Name;
  decoder *Decoder;
  bytes Block;
  // Texels 0 to 3 (indices 0, 1, 2, 3 in the first row), blue, green, red, alpha.
  torvex_uint8 Expected[4][4];
};

TEST(S3TCDecode, HandWrittenBlocks) {
  // Colour block: color0, color1, first row indices 0 1 2 3 (0xE4), other rows index 0.
  decode_case const Cases[] = {
      {"DXT1 four colours on 5:6:5", DecodeDXT1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {82, 0, 173, 255}, {173, 0, 82, 255}}},
      {"DXT1 three colours and transparent black", DecodeDXT1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {123, 0, 123, 255}, {0, 0, 0, 0}}},
      {"DXT3 always four colours, on 8 bits", DecodeDXT3,
       {0x10, 0xF2, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
       {{255, 0, 0, 0}, {0, 0, 255, 17}, {170, 0, 85, 34}, {85, 0, 170, 255}}},
      {"DXT5 eight alpha levels", DecodeDXT5,
       {255, 0, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0},
       {{170, 170, 170, 255}, {170, 170, 170, 0}, {170, 170, 170, 218}, {170, 170, 170, 36}}},
      {"DXT5 six alpha levels with 0 and 255", DecodeDXT5,
       {10, 60, 0x48, 0x0D, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0, 0, 0},
       {{0, 0, 0, 10}, {0, 0, 0, 60}, {0, 0, 0, 50}, {0, 0, 0, 0}}},
  };
  for (auto const &Case : Cases) {
    bytes Decoded = Decode(Case.Decoder, Case.Block, 4, 4);
    for (int t = 0; t < 4; ++t)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(Case.Expected[t][c], Decoded[4 * t + c]) << Case.Name << " texel " << t << " byte " << c;
  }
}

TEST(S3TCDecode, EdgeBlocksCoverEveryPixel) {
  struct size_case {
    decoder *Decoder;
    int BlockSize, Width, Height;
  } const Cases[] = {{DecodeDXT1, 8, 6, 6}, {DecodeDXT5, 16, 6, 6}, {DecodeDXT1, 8, 5, 3},
                     {DecodeDXT3, 16, 5, 3}, {DecodeDXT5, 16, 1, 9}};
  std::mt19937 Random(3);
  for (auto const &Case : Cases) {
    int const Across = (Case.Width + 3) / 4, Down = (Case.Height + 3) / 4;
    bytes Blocks((size_t)Across * Down * Case.BlockSize);
    for (auto &Byte : Blocks) Byte = (torvex_uint8)Random();
    bytes Decoded = Decode(Case.Decoder, Blocks, Case.Width, Case.Height);
    for (int b = 0; b < Across * Down; ++b) {
      bytes One(Blocks.begin() + b * Case.BlockSize, Blocks.begin() + (b + 1) * Case.BlockSize);
      bytes Alone = Decode(Case.Decoder, One, 4, 4);
      for (int t = 0; t < 16; ++t) {
        int const x = (b % Across) * 4 + (t & 3), y = (b / Across) * 4 + (t >> 2);
        if (x >= Case.Width || y >= Case.Height) continue;
        EXPECT_EQ(0, std::memcmp(&Alone[4 * t], &Decoded[((size_t)y * Case.Width + x) * 4], 4))
            << Case.Width << "x" << Case.Height << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(S3TCDecode, ShortBlockDataIsRefused) {
  struct short_case {
    decoder *Decoder;
    int Width, Height;
    size_t Needed;
  } const Cases[] = {{DecodeDXT1, 6, 6, 32}, {DecodeDXT3, 5, 3, 32}, {DecodeDXT5, 4, 4, 16}, {DecodeDXT5, 4, 8, 32}};
  for (auto const &Case : Cases) {
    log_capture Log;
    bytes Blocks(Case.Needed - 1, 0);
    bytes Dest((size_t)Case.Width * Case.Height * 4, 0xCD);
    EXPECT_FALSE(Case.Decoder(Dest.data(), Blocks.data(), Blocks.size(), Case.Width, Case.Height));
    EXPECT_EQ(bytes(Dest.size(), 0xCD), Dest);
    EXPECT_TRUE(Log.Contains("S3TC block data too short")) << Log.All();
  }
  log_capture Log;
  bytes Dest(16, 0xCD);
  EXPECT_FALSE(DecodeDXT1(Dest.data(), nullptr, 8, 2, 2));
  EXPECT_FALSE(DecodeDXT1(Dest.data(), Dest.data(), 8, -2, 2));
  EXPECT_TRUE(DecodeDXT1(nullptr, nullptr, 0, 0, 5));
  EXPECT_EQ(bytes(16, 0xCD), Dest);
}

}  // namespace
