/*
 * Tests the image resampler: its filter kernels and radii, the rounding of filtered values to
 * bytes, the per-axis tap tables from BuildFilterContributions, and ResampleImage on whole images.
 * Resample calls ResampleImage on tightly packed buffers and returns a destination prefilled with
 * 0xCD, so any pixel left unwritten stays visible. taps holds one axis's tap table for direct
 * inspection. Refusal and allocation-failure cases require a false result, an untouched
 * destination, a logged message and, through the allocation check, no allocation left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "heap_failure.h"
#include "test_support.h"
#include "torvex_image_resample.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_uint8> pixels;

// Fills Width*Height RGBA pixels with the same four bytes; the cast makes the product a size_t
// computation rather than an int one.
pixels ConstantImage(int Width, int Height, torvex_uint8 const (&Pixel)[4]) {
  pixels Image((size_t)Width * Height * 4);
  for (size_t i = 0; i < Image.size(); ++i) Image[i] = Pixel[i % 4];
  return Image;
}

// Resamples a tightly packed image; the destination starts filled with 0xCD
// so an unwritten destination shows.
pixels Resample(pixel_filter Filter, pixels const &Source, int Width, int Height, int DestWidth, int DestHeight,
                bool *Written = nullptr) {
  pixels Dest((size_t)DestWidth * DestHeight * 4, 0xCD);
  // Both buffers are tightly packed, so each stride is the width times 4 bytes.
  bool Result = ResampleImage(Filter, Width, Height, Width * 4, Source.data(), DestWidth, DestHeight,
                              DestWidth * 4, Dest.data());
  // Written is optional; the destination is returned whatever ResampleImage returned, so a refusal
  // shows as all 0xCD.
  if (Written) *Written = Result;
  return Dest;
}

// One axis's tap table: destination position i has Counts[i] taps stored at Contributions + i *
// Stride; the destructor frees only Counts.
struct taps {
  torvex_int32 *Counts = nullptr;
  filter_contribution *Contributions = nullptr;
  torvex_int32 Stride = 0;
  ~taps() { TorvexDeallocate(Counts); }
  bool Build(int DestCount, int SourceCount, pixel_filter Filter) {
    return BuildFilterContributions(DestCount, SourceCount, &Counts, &Contributions, &Stride,
                                    PixelFilterDefinitions[Filter].Kernel, PixelFilterDefinitions[Filter].Radius);
  }
  // Stride counts contributions, not bytes, because the arithmetic is on a filter_contribution
  // pointer.
  filter_contribution const *Of(int Position) const { return Contributions + Position * Stride; }
};

// Each expected value comes from the kernel's formula; the cubic at 1.5 is its outer polynomial
// with x^3 = 3.375 and x^2 = 2.25, and the box cases show it holds 1 at +0.5 but 0 at -0.5.
TEST(ImageResample, KernelsAtTheirDefiningPoints) {
  struct kernel_case {
    pixel_filter Filter;
    float X, Expected;
  } const Cases[] = {
      {PixelFilterCubic, 0.0f, 8.0f / 9.0f},  {PixelFilterCubic, 1.0f, 1.0f / 18.0f},
      {PixelFilterCubic, -1.0f, 1.0f / 18.0f}, {PixelFilterCubic, 2.0f, 0.0f},
      {PixelFilterCubic, 1.5f, -7.0f / 18.0f * 3.375f + 2.0f * 2.25f - 5.0f + 16.0f / 9.0f},
      {PixelFilterLinear, 0.25f, 0.75f},     {PixelFilterLinear, -1.0f, 0.0f},
      {PixelFilterBox, 0.5f, 1.0f},          {PixelFilterBox, -0.5f, 0.0f},
      {PixelFilterBox, 0.0f, 1.0f},
  };
  for (auto const &Case : Cases)
    EXPECT_NEAR(Case.Expected, PixelFilterDefinitions[Case.Filter].Kernel(Case.X), 1e-6)
        << "filter " << Case.Filter << " at " << Case.X;
  EXPECT_EQ(2.0f, PixelFilterDefinitions[PixelFilterCubic].Radius);
  EXPECT_EQ(1.0f, PixelFilterDefinitions[PixelFilterLinear].Radius);
  EXPECT_EQ(0.5f, PixelFilterDefinitions[PixelFilterBox].Radius);
}

// Values round half up, clamp to 0..255, and NaN gives 0: 254.5 becomes 255, 127.5 becomes 128 and
// 0.49 becomes 0.
TEST(ImageResample, ByteRounding) {
  struct rounding_case {
    float Value;
    int Expected;
  } const Cases[] = {{254.4f, 254}, {254.5f, 255}, {300.0f, 255}, {-3.0f, 0}, {0.0f, 0},
                     {0.49f, 0},    {0.5f, 1},     {127.5f, 128}, {NAN, 0}};
  for (auto const &Case : Cases) EXPECT_EQ(Case.Expected, ConvertFilteredValueToByte(Case.Value)) << Case.Value;
}

// At equal size the cubic taps are 1/18, 16/18, 1/18 on each axis, so one 255 pixel spreads
// separably: centre 255*(16/18)^2 = 201.48 gives 201, edge neighbours 255*16/324 = 12.6 gives 13,
// diagonals 255/324 = 0.79 gives 1, in all four channels.
TEST(ImageResample, CubicAtEqualSizeBlursASinglePixel) {
  pixels Source(5 * 5 * 4, 0);
  std::memset(&Source[(2 * 5 + 2) * 4], 255, 4);
  pixels Dest = Resample(PixelFilterCubic, Source, 5, 5, 5, 5);
  int const Expected[5][5] = {{0, 0, 0, 0, 0},
                              {0, 1, 13, 1, 0},
                              {0, 13, 201, 13, 0},
                              {0, 1, 13, 1, 0},
                              {0, 0, 0, 0, 0}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(Expected[y][x], Dest[(y * 5 + x) * 4 + c]) << x << "," << y;
}

// Each destination pixel's weights sum to one, so a constant image must come back exactly constant
// for every filter and size pair, including 255 to 1 and 1 to 8.
TEST(ImageResample, ConstantImageStaysConstant) {
  struct size_case {
    int From, To;
  } const Sizes[] = {{1, 8}, {3, 7}, {7, 7}, {256, 128}, {255, 1}, {2, 3}};
  torvex_uint8 const Pixel[4] = {17, 128, 200, 255};
  for (pixel_filter Filter = 0; Filter < PixelFilterCount; ++Filter)
    for (auto const &Size : Sizes) {
      // Each side mapping on its own axis, against a short other side.
      int const Other = 3;
      bool Written = false;
      // The first call resamples the width from From to To and also stretches 3 rows to 5; the
      // second changes only the height.
      pixels Dest = Resample(Filter, ConstantImage(Size.From, Other, Pixel), Size.From, Other, Size.To, Other + 2,
                             &Written);
      // Stops the test on a refusal rather than comparing the expected image against the 0xCD
      // fill.
      ASSERT_TRUE(Written);
      EXPECT_EQ(ConstantImage(Size.To, Other + 2, Pixel), Dest) << "filter " << Filter << " " << Size.From << "->"
                                                                << Size.To << " across";
      Dest = Resample(Filter, ConstantImage(Other, Size.From, Pixel), Other, Size.From, Other, Size.To);
      EXPECT_EQ(ConstantImage(Other, Size.To, Pixel), Dest) << "filter " << Filter << " " << Size.From << "->"
                                                            << Size.To << " down";
    }
}

TEST(ImageResample, ContributionsOfTheEdgeCases) {
  taps Equal;
  ASSERT_TRUE(Equal.Build(7, 7, PixelFilterCubic));
  // A stride of 5 leaves room for the first position, which has five taps.
  EXPECT_EQ(5, Equal.Stride);
  // Interior: c - 1 .. c + 2, weights 1/18, 16/18, 1/18, 0.
  ASSERT_EQ(4, Equal.Counts[3]);
  int const InteriorSources[] = {2, 3, 4, 5};
  float const Weights[] = {1.0f / 18.0f, 16.0f / 18.0f, 1.0f / 18.0f, 0.0f};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(InteriorSources[t], Equal.Of(3)[t].SourceIndex);
    EXPECT_NEAR(Weights[t], Equal.Of(3)[t].Weight, 1e-6);
  }
  // Mirrored without repeating the edge: -2 and -1 read 2 and 1; 7 and 8 read 5 and 4.
  ASSERT_EQ(5, Equal.Counts[0]);
  int const FirstSources[] = {2, 1, 0, 1, 2};
  for (int t = 0; t < 5; ++t) EXPECT_EQ(FirstSources[t], Equal.Of(0)[t].SourceIndex);
  ASSERT_EQ(4, Equal.Counts[6]);
  int const LastSources[] = {5, 6, 5, 4};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(LastSources[t], Equal.Of(6)[t].SourceIndex);

  taps Halving;
  ASSERT_TRUE(Halving.Build(128, 256, PixelFilterCubic));
  // Halving doubles the kernel's reach in source pixels, from radius 2 to 4 on each side, which
  // gives a stride of 10.
  EXPECT_EQ(10, Halving.Stride);

  taps Stretch;
  // With one source pixel, every tap, mirrored or not, must read index 0.
  ASSERT_TRUE(Stretch.Build(8, 1, PixelFilterCubic));
  for (int i = 0; i < 8; ++i)
    for (int t = 0; t < Stretch.Counts[i]; ++t) EXPECT_EQ(0, Stretch.Of(i)[t].SourceIndex);

  // Only positions 0 to 6 are summed because they exist on all three axes (Equal has 7, Stretch
  // 8); every sum must be 1 within 1e-5.
  for (taps const *Axis : {&Equal, &Halving, &Stretch})
    for (int i = 0; i < 7; ++i) {
      float Sum = 0.0f;
      for (int t = 0; t < Axis->Counts[i]; ++t) Sum += Axis->Of(i)[t].Weight;
      EXPECT_NEAR(1.0f, Sum, 1e-5f);
    }
}

TEST(ImageResample, BoxHalfwayPositionTakesTheLowerPixel) {
  // 2 -> 3: the middle position sits at 0.5, between pixels 0 and 1.
  pixels const Source = {10, 20, 30, 40, 200, 210, 220, 230};
  pixels Dest = Resample(PixelFilterBox, Source, 2, 1, 3, 1);
  // Positions 0 and 1 both take source pixel 0 and position 2 takes pixel 1: the middle centre
  // maps to (1 + 0.5) * 2/3 - 0.5 = 0.5, and that tie goes to the lower pixel.
  pixels const Expected = {10, 20, 30, 40, 10, 20, 30, 40, 200, 210, 220, 230};
  EXPECT_EQ(Expected, Dest);
}

TEST(ImageResample, StridesMayPadAndRunUpward) {
  // A 4 x 3 gradient stored bottom-up with padding gives the same pixels as
  // its top-down packed form.
  int const Width = 4, Height = 3, Stride = 24;
  pixels Packed(Width * Height * 4), Stored(Stride * Height, 0xEE);
  for (int i = 0; i < Width * Height * 4; ++i) Packed[i] = (torvex_uint8)(i * 5);
  for (int y = 0; y < Height; ++y)
    std::memcpy(&Stored[(Height - 1 - y) * Stride], &Packed[y * Width * 4], Width * 4);
  pixels Expected = Resample(PixelFilterLinear, Packed, Width, Height, 7, 5);
  pixels Dest(7 * 5 * 4, 0xCD);
  // A negative stride with the pointer at the last stored row walks the rows upward, so the
  // resampler reads them top-down.
  ASSERT_TRUE(ResampleImage(PixelFilterLinear, Width, Height, -Stride, &Stored[(Height - 1) * Stride], 7, 5, 7 * 4,
                            Dest.data()));
  EXPECT_EQ(Expected, Dest);
}

// Filters 3 and -1 are outside the known filters, zero or negative sizes fail the parameter check,
// and a 2^30-wide source needs too large a tap window; each must be refused before any write.
TEST(ImageResample, RefusalsLeaveTheDestinationUnwritten) {
  pixels const Source(4 * 4 * 4, 7);
  struct refusal_case {
    pixel_filter Filter;
    int SourceWidth, SourceHeight, DestWidth;
    char const *Message;
  } const Cases[] = {
      {3, 4, 4, 2, "Invalid pixel filter specified (3)"},
      {-1, 4, 4, 2, "Invalid pixel filter specified (-1)"},
      {PixelFilterCubic, 0, 4, 2, TORVEX_PARAMETER_CHECK_MESSAGE},
      {PixelFilterCubic, 4, 4, 0, TORVEX_PARAMETER_CHECK_MESSAGE},
      {PixelFilterCubic, 4, -4, 2, TORVEX_PARAMETER_CHECK_MESSAGE},
      // Minifying 2^30 pixels to two needs a tap window of 2^31 and more.
      {PixelFilterCubic, 1 << 30, 1, 2, TORVEX_PARAMETER_CHECK_MESSAGE},
  };
  for (auto const &Case : Cases) {
    log_capture Log;
    bool Written = true;
    pixels Dest(2 * 2 * 4, 0xCD);
    // Source stride 16 fits the 4-pixel source rows and destination stride 8 fits the 2-pixel
    // rows; only each case's sizes and filter vary.
    Written = ResampleImage(Case.Filter, Case.SourceWidth, Case.SourceHeight, 16, Source.data(), Case.DestWidth, 2,
                            8, Dest.data());
    EXPECT_FALSE(Written);
    EXPECT_EQ(pixels(2 * 2 * 4, 0xCD), Dest);
    EXPECT_TRUE(Log.Contains(Case.Message)) << Log.All();
  }
}

// Two 2^28 axes make the tap table too large; the build must fail, log the parameter message and
// leave Counts null.
TEST(ImageResample, TapTablesOf2To31BytesAreRefused) {
  log_capture Log;
  taps Huge;
  EXPECT_FALSE(Huge.Build(1 << 28, 1 << 28, PixelFilterCubic));
  EXPECT_EQ(nullptr, Huge.Counts);
  EXPECT_TRUE(Log.Contains(TORVEX_PARAMETER_CHECK_MESSAGE));
}

TEST(ImageResample, AllocationFailuresFreeEverything) {
  pixels const Source(6 * 6 * 4, 90);
  // Fails the first, second and then third allocation in turn; each run must refuse, leave the
  // destination untouched and pass EndAllocationCheck against the count taken at its start.
  for (int Successes = 0; Successes < 3; ++Successes) {
    log_capture Log;
    void *Start = BeginAllocationCheck();
    pixels Dest(3 * 3 * 4, 0xCD);
    bool Written;
    {
      // The guard's scope closes before the checks, so they allocate normally.
      heap_failure_guard Guard(Successes);
      Written = ResampleImage(PixelFilterCubic, 6, 6, 24, Source.data(), 3, 3, 12, Dest.data());
    }
    EXPECT_FALSE(Written) << Successes;
    EXPECT_EQ(pixels(3 * 3 * 4, 0xCD), Dest);
    EXPECT_TRUE(EndAllocationCheck(Start)) << Log.All();
  }
}

}  // namespace
