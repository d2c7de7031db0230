/*
 * Checks the curve format table and each format's encoding. Each test builds curves with
 * BuildTestCurve, reads them back with DecodeTestCurve or by looking at the stored bytes, and
 * compares against expectations derived from the local Facts table, which records each format's
 * family, fixed dimension and knot quantisation maximum. The checks cover the table and its object
 * sizes, the quaternion scale/offset table, trunc-scale anchors, worked byte examples, the knot
 * search, decoding within one quantisation step, window extraction, malformed counts and
 * ScaleOffsetSwizzle. Every built curve is held in an owned_curve so it is deallocated when its
 * scope ends. Facts must stay in format-index order, because every loop indexes it and
 * CurveFormatTable by the same index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_real32> reals;

// Gives the raw bit pattern of a real32 through memcpy, so comparisons can tell -0 from +0 and can
// pin exact roundings, which float equality cannot.
torvex_uint32 Bits(torvex_real32 Value) {
  torvex_uint32 Result;
  std::memcpy(&Result, &Value, 4);
  return Result;
}
// The inverse of Bits. CheckKnots uses it to rebuild a real32 from its upper 16 bits only.
torvex_real32 FromBits(torvex_uint32 Value) {
  torvex_real32 Result;
  std::memcpy(&Result, &Value, 4);
  return Result;
}

// Owns one built curve and deallocates it on destruction. Copying is deleted, so two holders never
// free the same curve. operator-> exposes curve fields such as CurveData.
struct owned_curve {
  explicit owned_curve(torvex_curve2 *Curve) : Curve(Curve) {}
  ~owned_curve() { TorvexDeallocate(Curve); }
  owned_curve(owned_curve const &) = delete;
  owned_curve &operator=(owned_curve const &) = delete;
  torvex_curve2 *operator->() const { return Curve; }
  torvex_curve2 *Curve;
};

// What a format stores, for the test's own expectations.
enum family {
  // Families group the formats by how they store controls. The checks switch on the family to pick
  // an expectation.
  FloatFamily,
  IdentityFamily,
  ConstantFamily,
  DaFamily,
  D3Family,
  D4nFamily,
  D9I1Family,
  D9I3Family,
  D3I1Family
};
struct format_facts {
  char const *Name;
  family Family;
  torvex_int32 Dimension;  // 0: any
  // For quantised knots this is the largest stored knot value, 65535 or 255. A knot decodes as
  // stored value times one over the scale, where the scale is KnotMax divided by the last knot.
  torvex_uint32 KnotMax;   // 0: real32 knots or none
};
// Indexed by format index, so the order must match CurveFormatTable. The first test checks this by
// comparing names.
format_facts const Facts[CurveFormatCount] = {
    {"DaKeyframes32f", FloatFamily, 0, 0},   {"DaK32fC32f", FloatFamily, 0, 0},
    {"DaIdentity", IdentityFamily, 0, 0},    {"DaConstant32f", ConstantFamily, 0, 0},
    {"D3Constant32f", ConstantFamily, 3, 0}, {"D4Constant32f", ConstantFamily, 4, 0},
    {"DaK16uC16u", DaFamily, 0, 65535},      {"DaK8uC8u", DaFamily, 0, 255},
    {"D4nK16uC15u", D4nFamily, 4, 65535},    {"D4nK8uC7u", D4nFamily, 4, 255},
    {"D3K16uC16u", D3Family, 3, 65535},      {"D3K8uC8u", D3Family, 3, 255},
    {"D9I1K16uC16u", D9I1Family, 9, 65535},  {"D9I3K16uC16u", D9I3Family, 9, 65535},
    {"D9I1K8uC8u", D9I1Family, 9, 255},      {"D9I3K8uC8u", D9I3Family, 9, 255},
    {"D3I1K32fC32f", D3I1Family, 3, 0},      {"D3I1K16uC16u", D3I1Family, 3, 65535},
    {"D3I1K8uC8u", D3I1Family, 3, 255},
};
// Identity and constant formats keep no knots. DaKeyframes32f is always built here with an empty
// knot list, so knot checks skip it as well.
bool HasKnots(torvex_int32 Index) {
  return Facts[Index].Family != IdentityFamily && Facts[Index].Family != ConstantFamily &&
         Index != DaKeyframes32fFormat;
}
// Formats of any dimension are exercised at dimension 3.
torvex_int32 TestDimension(torvex_int32 Index) { return Facts[Index].Dimension ? Facts[Index].Dimension : 3; }

// For each format this checks several things: the table name, that the first member is an inline
// CurveDataHeader_<Name> referring to the shared header type, that the two knot-search entries
// agree, and that GetCurveFormatIndex maps the type definition back to its index.
TEST(CurveFormats, TableListsTheNineteenFormatsInFileOrder) {
  for (torvex_int32 i = 0; i < CurveFormatCount; ++i) {
    curve_format_descriptor const &Format = CurveFormatTable[i];
    SCOPED_TRACE(Facts[i].Name);
    EXPECT_STREQ(Facts[i].Name, Format.Name);
    member_type Kind = Format.TypeDefinition[0].Type;  // copies: the records are packed
    char const *Name = Format.TypeDefinition[0].Name;
    torvex_data_type_definition const *Referenced = Format.TypeDefinition[0].ReferenceType;
    EXPECT_EQ(InlineMember, Kind);
    EXPECT_EQ(std::string("CurveDataHeader_") + Facts[i].Name, Name);
    EXPECT_EQ(torvex_curve_data_header_type, Referenced);
    EXPECT_EQ(Format.FindKnot, Format.FindKnotAlternate);
    EXPECT_EQ(i, GetCurveFormatIndex(Format.TypeDefinition));
  }
  // The data sizes on both pointer widths (the .def checks them at compile time too).
  torvex_int32 const Sizes[CurveFormatCount][2] = {
      {16, 12}, {28, 20}, {4, 4},   {16, 12}, {16, 16}, {20, 20}, {28, 20}, {28, 20}, {20, 16}, {20, 16},
      {40, 36}, {40, 36}, {24, 20}, {40, 36}, {24, 20}, {40, 36}, {40, 36}, {40, 36}, {40, 36}};
  // Column 0 is the 64-bit size and column 1 the 32-bit size. Each pointer adds 4 bytes on 64
  // bits. For example, DaK32fC32f has two pointers, so 28 = 20 + 2 x 4, while DaIdentity has none
  // and is 4 on both.
  for (torvex_int32 i = 0; i < CurveFormatCount; ++i) {
    EXPECT_EQ(Sizes[i][0], GetObjectSizeOnPlatform(CurveFormatTable[i].TypeDefinition, true)) << i;
    EXPECT_EQ(Sizes[i][1], GetObjectSizeOnPlatform(CurveFormatTable[i].TypeDefinition, false)) << i;
  }
}

// Entry e maps a stored fraction onto [Offset, Offset + Scale], and entries 8 to 15 are entries 0
// to 7 negated. For example, entry 0 (scale 2R, offset -R) spans [-R, R], entry 4 spans [R/4,
// 3R/4] and entry 7 spans [0, R/4]. Each expected value is the long double rounded to the nearest
// real32.
TEST(CurveFormats, QuaternionTableHoldsTheNearestReal32s) {
  long double const R = 0.70710678118654752440084436210484903928L;
  long double const Exact[8][2] = {{2 * R, -R},    {R, -R / 2},     {R / 2, -3 * R / 4}, {R / 2, -R / 4},
                                   {R / 2, R / 4}, {R / 4, -R / 4}, {R / 4, -R / 8},     {R / 4, 0}};
  for (int e = 0; e < 16; ++e) {
    long double Sign = e < 8 ? 1 : -1;
    EXPECT_EQ(Bits((torvex_real32)(Sign * Exact[e % 8][0])), Bits(QuaternionScaleOffsetTable[e].Scale)) << e;
    if (e != 15) {
      EXPECT_EQ(Bits((torvex_real32)(Sign * Exact[e % 8][1])), Bits(QuaternionScaleOffsetTable[e].Offset))
          << e;
    }
  }
  // Fixed bit patterns anchor a few entries and both multipliers independently of the long double
  // conversion; entry 15's offset is checked here as a negative zero.
  EXPECT_EQ(0x3FB504F3u, Bits(QuaternionScaleOffsetTable[0].Scale));
  EXPECT_EQ(0xBF07C3B6u, Bits(QuaternionScaleOffsetTable[2].Offset));
  EXPECT_EQ(0x80000000u, Bits(QuaternionScaleOffsetTable[15].Offset));
  EXPECT_EQ(0x38000100u, Bits(Quaternion15BitMultiplier));
  EXPECT_EQ(0x3C010204u, Bits(Quaternion7BitMultiplier));
}

// The stored trunc scale of the trunc-scale formats, by their layout.
torvex_uint16 StoredTrunc(torvex_curve2 const *Curve) {
  // The trunc scale sits at byte offset 2 of the curve data, after the header's format and degree
  // bytes, as the listings show (for example "06 01  7F 47").
  torvex_uint16 Trunc;
  std::memcpy(&Trunc, (char const *)Curve->CurveData.Object + 2, 2);
  return Trunc;
}

// With knots 0, 0.5 and 1 the last knot is 1, so the scale is 65535 or 255. Only the upper 16 bits
// of the real32 are stored: 65535 becomes 0x477F (65280), while 255 is exactly 0x437F. The knot
// 0.5 is then stored as 32640 or 128.
TEST(CurveFormats, TruncScaleAnchors) {
  torvex_int32 const TruncFormats[] = {
      DaK16uC16uFormat,   DaK8uC8uFormat,   D3K16uC16uFormat, D3K8uC8uFormat,     D9I1K16uC16uFormat,
      D9I3K16uC16uFormat, D9I1K8uC8uFormat, D9I3K8uC8uFormat, D3I1K16uC16uFormat, D3I1K8uC8uFormat};
  for (torvex_int32 Index : TruncFormats) {
    SCOPED_TRACE(Facts[Index].Name);
    torvex_int32 D = TestDimension(Index);
    bool Wide = Facts[Index].KnotMax == 65535;
    // All controls are 2, so every stored component is constant. A decoded 0 is still allowed
    // because the D9 formats decode off-diagonal entries to 0.
    owned_curve Curve(BuildTestCurve(Index, 1, D, {0.0f, 0.5f, 1.0f}, reals(3 * D, 2.0f), 3));
    ASSERT_NE(nullptr, Curve.Curve);
    EXPECT_EQ(Wide ? 0x477F : 0x437F, StoredTrunc(Curve.Curve));  // s = 65280 or 255
    decoded_curve Decoded = DecodeTestCurve(Curve.Curve);
    // q x (1 / s): 32640 or 128 for 0.5, 65280 or 255 for 1.
    EXPECT_EQ(Wide ? 32640.0f * (1.0f / 65280.0f) : 128.0f * (1.0f / 255.0f), Decoded.Knots[1]);
    EXPECT_EQ(Wide ? 65280.0f * (1.0f / 65280.0f) : 255.0f * (1.0f / 255.0f), Decoded.Knots[2]);
    // A constant component: scale 1, offset its value, stored 0, exact.
    for (torvex_real32 Value : Decoded.Controls) EXPECT_TRUE(Value == 0.0f || Value == 2.0f) << Value;
    // One knot at time 0: the infinite scale, and the knot decodes to 0.
    owned_curve Single(BuildTestCurve(Index, 0, D, {0.0f}, reals(D, 2.0f), 1));
    // KnotMax over a last knot of 0 gives +inf, whose upper 16 bits are 0x7F80.
    EXPECT_EQ(0x7F80, StoredTrunc(Single.Curve));
    EXPECT_EQ(0.0f, DecodeTestCurve(Single.Curve).Knots[0]);
    // No knots at all: no last knot is read; the scale is that of a last knot of 0.
    owned_curve None(BuildTestCurve(Index, 0, D, {}, {}, 0));
    ASSERT_NE(nullptr, None.Curve);
    EXPECT_EQ(0x7F80, StoredTrunc(None.Curve));
    EXPECT_EQ(0, GetKnotCount(None.Curve));
  }
}

// The stored bytes are three knot bytes (0, 0.5 x 255 rounded to 128, 255) followed by three bytes
// per knot. Each component spans exactly 255: component 1 runs 10 to 265, so its scale is 1 and
// offset 10, and it stores 0, 10 and 255. KnotControlCount is 3 knots plus 9 controls.
TEST(CurveFormats, D3K8uC8uStoresTheWorkedExample) {
  owned_curve Curve(
      BuildTestCurve(D3K8uC8uFormat, 1, 3, {0.0f, 0.5f, 1.0f}, {0, 10, -5, 100, 20, 0, 255, 265, 250}, 3));
  auto *Data = TestCurveData<torvex_curve_data_D3K8uC8u>(Curve.Curve);
  EXPECT_EQ(0x437F, Data->OneOverKnotScaleTrunc);
  EXPECT_EQ(reals({1, 1, 1}), reals(Data->ControlScales, Data->ControlScales + 3));
  EXPECT_EQ(reals({0, 10, -5}), reals(Data->ControlOffsets, Data->ControlOffsets + 3));
  ASSERT_EQ(12, Data->KnotControlCount);
  torvex_uint8 const *Stored = (torvex_uint8 const *)Data->KnotsControls;
  EXPECT_EQ(std::vector<torvex_uint8>({0x00, 0x80, 0xFF, 0, 0, 0, 0x64, 0x0A, 0x05, 0xFF, 0xFF, 0xFF}),
            std::vector<torvex_uint8>(Stored, Stored + 12));
}

TEST(CurveFormats, D4nStoresTheWorkedExample) {
  // With all components equal, x is dropped and its nibble is 0. y, z and w use entry 4 ([r/4,
  // 3r/4]), so (0.5 - r/4) / (r/2) x 32767 rounds to 29956, which is 0x7504. The first word is the
  // single knot.
  owned_curve Wide(BuildTestCurve(D4nK16uC15uFormat, 0, 4, {0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, 1));
  auto *Data16 = TestCurveData<torvex_curve_data_D4nK16uC15u>(Wide.Curve);
  EXPECT_EQ(0x4440, Data16->ScaleOffsetTableEntries);  // x dropped: entry 0; the others entry 4
  EXPECT_EQ(std::numeric_limits<torvex_real32>::infinity(), Data16->OneOverKnotScale);
  torvex_uint16 const *Words = (torvex_uint16 const *)Data16->KnotsControls;
  EXPECT_EQ(std::vector<torvex_uint16>({0x0000, 0x7504, 0x7504, 0x7504}),
            std::vector<torvex_uint16>(Words, Words + 4));

  // The same fraction with 7 bits: 0.914 x 127 rounds to 116, which is 0x74.
  owned_curve Narrow(BuildTestCurve(D4nK8uC7uFormat, 0, 4, {0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, 1));
  auto *Data8 = TestCurveData<torvex_curve_data_D4nK8uC7u>(Narrow.Curve);
  EXPECT_EQ(0x4440, Data8->ScaleOffsetTableEntries);
  torvex_uint8 const *Bytes = (torvex_uint8 const *)Data8->KnotsControls;
  EXPECT_EQ(std::vector<torvex_uint8>({0x00, 0x74, 0x74, 0x74}), std::vector<torvex_uint8>(Bytes, Bytes + 4));

  // (0, 0, 0, 0) is stored as (0, 0, 0, 1).
  owned_curve Zero(BuildTestCurve(D4nK16uC15uFormat, 0, 4, {0.0f}, {0, 0, 0, 0}, 1));
  EXPECT_EQ(reals({0, 0, 0, 1}), DecodeTestCurve(Zero.Curve).Controls);
}

// Each nibble of ScaleOffsetTableEntries holds one component's entry, x in the lowest nibble, and
// the dropped component's nibble is 0. Here w (at least 0.98) is dropped and x, y, z stay below
// r/4, so entry 7 is chosen for all three, giving 0x0777.
TEST(CurveFormats, D4nChoosesTheTightestTableEntry) {
  torvex_real32 const r = 0.70710678f;
  // x, y, z all in [0, r/4] at every knot (w dropped): entry 7 for them.
  owned_curve Small(BuildTestCurve(D4nK16uC15uFormat, 1, 4, {0.0f, 1.0f},
                                   {0.1f, 0.05f, 0.02f, 0.99f, 0.15f, 0.0f, 0.1f, 0.98f}, 2));
  EXPECT_EQ(0x0777, TestCurveData<torvex_curve_data_D4nK16uC15u>(Small.Curve)->ScaleOffsetTableEntries);
  // y spans [-r, r]: only entry 0 holds it.
  torvex_real32 const a = r * 0.999f, b = std::sqrt(1 - a * a);
  // y reaches plus and minus 0.999r, which only entry 0 covers. x and z are 0 and take entry 7. w
  // = sqrt(1 - a^2) is slightly above a, so w is dropped, giving 0x0707.
  owned_curve Wide(BuildTestCurve(D4nK16uC15uFormat, 1, 4, {0.0f, 1.0f}, {0, -a, 0, b, 0, a, 0, b}, 2));
  EXPECT_EQ(0x0707, TestCurveData<torvex_curve_data_D4nK16uC15u>(Wide.Curve)->ScaleOffsetTableEntries);
}

// A damaged curve whose three stored values sum above 1 still decodes to
// finite values: the dropped component is 0 rather than NaN.
TEST(CurveFormats, D4nDecodesStoredValuesSummingAboveOneToFiniteValues) {
  // Words[0] is the knot and Words[1..3] are the three stored components. With entry 0, 0x7FFF
  // decodes to r, so the squares sum to 1.5. The dropped x would then be the root of a negative
  // number, and the decoder is expected to give 0 instead.
  owned_curve Curve(BuildTestCurve(D4nK16uC15uFormat, 0, 4, {0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, 1));
  auto *Data = TestCurveData<torvex_curve_data_D4nK16uC15u>(Curve.Curve);
  Data->ScaleOffsetTableEntries = 0x0000;  // entry 0 everywhere: [-r, r]
  torvex_uint16 *Words = (torvex_uint16 *)Data->KnotsControls;
  Words[1] = 0x7FFF, Words[2] = 0x7FFF, Words[3] = 0x7FFF;  // r, r, r: 1.5 in squares
  reals Control = DecodeTestCurve(Curve.Curve).Controls;
  for (torvex_real32 Value : Control) EXPECT_TRUE(std::isfinite(Value));
  EXPECT_EQ(0.0f, Control[0]);
  EXPECT_NEAR(0.70710678f, Control[1], 1e-6f);
}

// The knot search of every format, at and around knots 0.125, 0.25, 0.5 and
// M/(M + 1) (scales 256 and 65536, so stored and probed knots are exact).
TEST(CurveFormats, FindKnotCaseTable) {
  // Expected results are the number of knots at or below the time, capped at the last index 3. For
  // example, 0.25 passes 0.125 and 0.25 and gives 2, and 0.9999 passes all four and is capped to
  // 3. The column used depends on whether the format quantises knots.
  torvex_real32 const Inf = std::numeric_limits<torvex_real32>::infinity();
  torvex_real32 const NaN = std::numeric_limits<torvex_real32>::quiet_NaN();
  struct find_case {
    torvex_real32 Time;
    torvex_int32 RealKnots, QuantisedKnots;
  } const Cases[] = {
      {0.25f, 2, 2},                     // at a knot: the interval that begins there
      {0.3f, 2, 2},    {0.0f, 0, 0},     // before the first knot
      {0.125f, 1, 1},  {0.9999f, 3, 3},  // at or after the last knot
      {1.5f, 3, 3},                      // quantised: 384 & 0xFF = 128, 98304 & 0xFFFF = 32768
      {-0.001f, 0, 3},                   // real32 as +0.001; quantised wraps to the last interval
      {NaN, 3, 0},     {Inf, 3, 0},     {-Inf, 3, 0}, {1e30f, 3, 0}, {-1e30f, 3, 0},
  };
  for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
    SCOPED_TRACE(Facts[Index].Name);
    torvex_int32 D = TestDimension(Index);
    // Knotless formats are built with 2 controls for keyframes, none for identity and one for
    // constants, and every time must find 0.
    if (!HasKnots(Index)) {
      owned_curve Curve(
          BuildTestCurve(Index, 0, D, {}, reals(Index == DaIdentityFormat ? 0 : 2 * D, 0.5f),
                         Index == DaKeyframes32fFormat ? 2 : (Index == DaIdentityFormat ? 0 : 1)));
      for (auto const &Case : Cases) EXPECT_EQ(0, FindKnot(Curve.Curve, Case.Time));
      continue;
    }
    // Last is M/(M + 1), which makes KnotMax / Last exactly 256 or 65536. Those scales survive the
    // 16-bit truncation, so stored and probed knots are exact.
    torvex_real32 Last = Facts[Index].KnotMax == 65535 ? 65535.0f / 65536.0f : 255.0f / 256.0f;
    reals Controls(4 * D, 0.0f);
    // One component per knot is 1, which is w in dimension 4, so D4n formats get a unit quaternion
    // and the D9 formats a nonzero diagonal.
    for (torvex_int32 k = 0; k < 4; ++k) Controls[k * D + (D == 4 ? 3 : 0)] = 1.0f;
    owned_curve Curve(BuildTestCurve(Index, 2, D, {0.125f, 0.25f, 0.5f, Last}, Controls, 4));
    ASSERT_EQ(4, GetKnotCount(Curve.Curve));
    for (auto const &Case : Cases) {
      SCOPED_TRACE(Case.Time);
      EXPECT_EQ(Facts[Index].KnotMax ? Case.QuantisedKnots : Case.RealKnots,
                FindKnot(Curve.Curve, Case.Time));
    }
    // A last knot of 0: every time finds knot 0.
    owned_curve Zero(BuildTestCurve(Index, 0, D, {0.0f}, reals(Controls.begin(), Controls.begin() + D), 1));
    for (auto const &Case : Cases) EXPECT_EQ(0, FindKnot(Zero.Curve, Case.Time)) << Case.Time;
  }
  // An empty curve finds -1. SearchKnots returns -1 for a count of 0, and with knots 0, 1, 2 a
  // time of -1 counts as 1, passing two knots and giving 2.
  owned_curve Empty(BuildTestCurve(DaK32fC32fFormat, 1, 3, {}, {}, 0));
  EXPECT_EQ(-1, FindKnot(Empty.Curve, 0.5f));
  torvex_real32 const Knots[3] = {0.0f, 1.0f, 2.0f};
  EXPECT_EQ(-1, SearchKnots(0, Knots, 1.0f));
  EXPECT_EQ(0, SearchKnots(-3, Knots, 1.0f));
  EXPECT_EQ(2, SearchKnots(3, Knots, -1.0f));  // a negative time behaves like its magnitude
}

// Seeded values in [Low, High).
struct value_source {
  // The top 24 bits of each draw fit a real32 mantissa exactly, so the fraction lies in [0, 1)
  // before it is scaled to [Low, High).
  explicit value_source(torvex_uint32 Seed) : Engine(Seed) {}
  torvex_real32 Next(torvex_real32 Low, torvex_real32 High) {
    return Low + (High - Low) * (torvex_real32)(Engine() >> 8) * (1.0f / 16777216.0f);
  }
  std::mt19937 Engine;
};

// Controls hold KnotCount groups of Dimension values, one group per knot.
struct test_values {
  torvex_int32 KnotCount, Dimension;
  reals Knots, Controls;
};

// Knots rising from 0 to about 2; controls in the format's own kind of value.
test_values MakeValues(torvex_int32 Index, value_source &Source) {
  // Constants get one knot, identity none and all other formats nine. Formats of any dimension use
  // 5 components. Knot steps lie in [0.01, 0.4), so the last knot is at most 3.2.
  test_values V;
  V.KnotCount = Facts[Index].Family == ConstantFamily ? 1 : (Facts[Index].Family == IdentityFamily ? 0 : 9);
  V.Dimension = Facts[Index].Dimension ? Facts[Index].Dimension : 5;
  torvex_real32 Time = 0.0f;
  for (torvex_int32 k = 0; k < V.KnotCount; ++k, Time += Source.Next(0.01f, 0.4f)) V.Knots.push_back(Time);
  torvex_real32 A[3] = {Source.Next(-5, 5), Source.Next(-5, 5), Source.Next(-5, 5)};
  torvex_real32 B[3] = {Source.Next(-5, 5), Source.Next(-5, 5), Source.Next(-5, 5)};
  for (torvex_int32 k = 0; k < V.KnotCount; ++k) {
    reals Control(V.Dimension, 0.0f);
    switch (Facts[Index].Family) {
      // A random direction is normalised to a unit quaternion.
      case D4nFamily: {
        torvex_real32 Sum = 0.0f;
        for (torvex_real32 &c : Control) c = Source.Next(-1, 1), Sum += c * c;
        for (torvex_real32 &c : Control) c /= std::sqrt(Sum);
        break;
      }
      case D9I1Family:
        // D9I1 keeps one uniform diagonal, while D9I3 keeps three independent diagonal entries.
        Control[0] = Control[4] = Control[8] = Source.Next(-3, 3);
        break;
      case D9I3Family:
        for (int e : {0, 4, 8}) Control[e] = Source.Next(-3, 3);
        break;
      case D3I1Family: {
        // Points lie on the line A + uB. The first two knots are the ends u = 0 and u = 1, so the
        // first two points span the segment that the later points fall on.
        torvex_real32 u = k == 0 ? 0.0f : (k == 1 ? 1.0f : Source.Next(0, 1));
        for (int c = 0; c < 3; ++c) Control[c] = A[c] + u * B[c];
        break;
      }
      default:
        for (torvex_real32 &c : Control) c = Source.Next(-100, 100);
    }
    V.Controls.insert(V.Controls.end(), Control.begin(), Control.end());
  }
  return V;
}

// Half a quantisation step plus a few real32 epsilons relative to the magnitude, to cover decode
// rounding. For example, a step of 1/256 at magnitude 1 gives about 0.00195 + 4.8e-7.
torvex_real32 StepTolerance(torvex_real32 Step, torvex_real32 Magnitude) {
  return 0.5f * Step + 4 * std::numeric_limits<torvex_real32>::epsilon() * (Magnitude + Step);
}

void CheckKnots(torvex_int32 Index, test_values const &V, reals const &Decoded) {
  if (!HasKnots(Index)) return;
  // real32 knots must come back bit for bit.
  if (!Facts[Index].KnotMax) {
    EXPECT_EQ(V.Knots, Decoded);
    return;
  }
  torvex_real32 Scale = (torvex_real32)Facts[Index].KnotMax / V.Knots.back();
  // Non-D4n formats store the scale truncated to its upper 16 bits, so the expected step 1 / Scale
  // is recomputed from the same truncation. D4n keeps a full real32 OneOverKnotScale.
  if (Facts[Index].Family != D4nFamily) Scale = FromBits(Bits(Scale) & 0xFFFF0000u);
  for (torvex_int32 k = 0; k < V.KnotCount; ++k)
    EXPECT_NEAR(V.Knots[k], Decoded[k], StepTolerance(1.0f / Scale, V.Knots[k])) << "knot " << k;
}

// Every stored component within half its step: (max - min) / M.
void CheckComponents(test_values const &V, reals const &Decoded, torvex_uint32 Max,
                     std::vector<int> const &Components) {
  // Each component's range is taken over all knots, starting from knot 0's value. The step is that
  // range divided by Max.
  for (int c : Components) {
    torvex_real32 Low = V.Controls[c], High = V.Controls[c];
    for (torvex_int32 k = 0; k < V.KnotCount; ++k)
      Low = std::min(Low, V.Controls[k * V.Dimension + c]),
      High = std::max(High, V.Controls[k * V.Dimension + c]);
    for (torvex_int32 k = 0; k < V.KnotCount; ++k) {
      torvex_real32 Value = V.Controls[k * V.Dimension + c];
      EXPECT_NEAR(Value, Decoded[k * V.Dimension + c], StepTolerance((High - Low) / Max, std::fabs(Value)))
          << "knot " << k << " component " << c;
    }
  }
}

void CheckQuaternions(torvex_curve2 const *Curve, test_values const &V, reals const &Decoded,
                      torvex_uint32 Max) {
  torvex_uint16 Entries;
  // The entry nibbles are read from bytes 2 and 3 of the data, after the format and degree bytes.
  std::memcpy(&Entries, (char const *)Curve->CurveData.Object + 2, 2);
  for (torvex_int32 k = 0; k < V.KnotCount; ++k) {
    torvex_real32 const *Q = &V.Controls[k * 4], *P = &Decoded[k * 4];
    int Dropped = 0;
    // The dropped component is the one of largest magnitude, and the strict comparison keeps the
    // first on ties. This matches the x-dropped result of the worked example.
    for (int c = 1; c < 4; ++c)
      if (std::fabs(Q[c]) > std::fabs(Q[Dropped])) Dropped = c;
    torvex_real32 Dot = 0.0f;
    for (int c = 0; c < 4; ++c) {
      Dot += Q[c] * P[c];
      if (c == Dropped) continue;
      // A component's step is the width of its table entry divided by 32767 or 127.
      torvex_real32 Step = std::fabs(QuaternionScaleOffsetTable[(Entries >> (4 * c)) & 15].Scale) / Max;
      EXPECT_NEAR(Q[c], P[c], StepTolerance(Step, 1.0f)) << "knot " << k << " component " << c;
    }
    // q and -q are the same rotation, so only the magnitude of the dot product with the original
    // is checked. The bound is looser for 7-bit values.
    EXPECT_GT(std::fabs(Dot), Max == 32767 ? 1 - 1e-6f : 1 - 1e-3f) << "knot " << k;
  }
}

// Decoded points lie within half a step of the segment the points span;
// the two ends (u = 0 and 1 in the values) come back up to rounding.
void CheckSegmentPoints(test_values const &V, reals const &Decoded, torvex_uint32 Max) {
  // Extent is the distance between the first two points, which is the length of the segment. Max
  // is 0 for the real32 format, so its step is 0.
  torvex_real32 Extent = std::sqrt((V.Controls[3] - V.Controls[0]) * (V.Controls[3] - V.Controls[0]) +
                                   (V.Controls[4] - V.Controls[1]) * (V.Controls[4] - V.Controls[1]) +
                                   (V.Controls[5] - V.Controls[2]) * (V.Controls[5] - V.Controls[2]));
  torvex_real32 Step = Max ? Extent / Max : 0.0f;
  for (torvex_int32 k = 0; k < V.KnotCount; ++k) {
    torvex_real32 Distance = 0.0f;
    for (int c = 0; c < 3; ++c)
      Distance += (V.Controls[k * 3 + c] - Decoded[k * 3 + c]) * (V.Controls[k * 3 + c] - Decoded[k * 3 + c]);
    // The two ends are stored exactly up to rounding. Other points may also be off by half a step
    // along the segment.
    torvex_real32 Bound = k < 2 ? 1e-5f * (Extent + 10) : 0.5f * Step + 1e-5f * (Extent + 10);
    EXPECT_LE(std::sqrt(Distance), Bound) << "knot " << k;
  }
}

TEST(CurveFormats, DecodedValuesLieWithinTheFormatsStep) {
  // DecodeTestCurve receives Identity; the identity format is expected to decode to exactly these
  // values.
  torvex_real32 const Identity[5] = {1, 2, 3, 4, 5};
  for (torvex_uint32 Seed : {1u, 2u, 3u}) {
    value_source Source(Seed);
    for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
      SCOPED_TRACE(std::string(Facts[Index].Name) + " seed " + std::to_string(Seed));
      test_values V = MakeValues(Index, Source);
      bool Keyframes = Index == DaKeyframes32fFormat;
      // Keyframes are built with degree 0 and no knot list, and all other formats with degree 3.
      owned_curve Curve(BuildTestCurve(Index, Keyframes ? 0 : 3, V.Dimension, Keyframes ? reals() : V.Knots,
                                       V.Controls, V.KnotCount));
      ASSERT_NE(nullptr, Curve.Curve);
      ASSERT_EQ(V.KnotCount, GetKnotCount(Curve.Curve));
      // The dimension is compared only when the curve has knots.
      ASSERT_EQ(V.KnotCount ? V.Dimension : 0, V.KnotCount ? GetDimension(Curve.Curve) : 0);
      decoded_curve Decoded = DecodeTestCurve(Curve.Curve, Identity);
      CheckKnots(Index, V, Decoded.Knots);
      torvex_uint32 Max = Facts[Index].KnotMax;
      switch (Facts[Index].Family) {
        case FloatFamily:
        case ConstantFamily:
          EXPECT_EQ(V.Controls, Decoded.Controls);
          break;
        case IdentityFamily: {
          reals Out(5, 0.0f), Knot(1, -1.0f);
          ExtractKnotValues(Curve.Curve, 0, 1, Knot.data(), Out.data(), Identity);
          EXPECT_EQ(0.0f, Knot[0]);
          EXPECT_EQ(reals(Identity, Identity + 5), Out);
          break;
        }
        case DaFamily:
          CheckComponents(V, Decoded.Controls, Max, {0, 1, 2, 3, 4});
          break;
        case D3Family:
          CheckComponents(V, Decoded.Controls, Max, {0, 1, 2});
          break;
        case D9I1Family:
        case D9I3Family:
          CheckComponents(V, Decoded.Controls, Max, {0, 4, 8});
          for (torvex_int32 k = 0; k < V.KnotCount; ++k)
            for (int e : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(0.0f, Decoded.Controls[k * 9 + e]);
          break;
        case D4nFamily:
          // D4n components carry 15 or 7 bits, so their maximum differs from the knot maximum.
          CheckQuaternions(Curve.Curve, V, Decoded.Controls, Max == 65535 ? 32767 : 127);
          break;
        case D3I1Family:
          CheckSegmentPoints(V, Decoded.Controls, Max);
          break;
      }
    }
  }
}

TEST(CurveFormats, D3I1OfEqualPointsStoresTheirOffsetAndUnitScales) {
  // The three points are equal, so there is no extent: the offsets are the point, each scale is
  // 1/65535 rather than 0, and the per-knot parameters after the three knot words are all 0.
  owned_curve Curve(BuildTestCurve(D3I1K16uC16uFormat, 1, 3, {0, 1, 2}, {1, 2, 3, 1, 2, 3, 1, 2, 3}, 3));
  auto *Data = TestCurveData<torvex_curve_data_D3I1K16uC16u>(Curve.Curve);
  EXPECT_EQ(reals({1, 2, 3}), reals(Data->ControlOffsets, Data->ControlOffsets + 3));
  EXPECT_EQ(reals(3, 1.0f / 65535), reals(Data->ControlScales, Data->ControlScales + 3));
  torvex_uint16 const *Stored = (torvex_uint16 const *)Data->KnotsControls;
  EXPECT_EQ(std::vector<torvex_uint16>({0, 0, 0}), std::vector<torvex_uint16>(Stored + 3, Stored + 6));
}

// A window of knots decodes as the same slice of the whole curve; the
// constants give their one control whatever the window.
TEST(CurveFormats, ExtractKnotValuesOfAWindowMatchesTheWholeCurve) {
  value_source Source(7);
  for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
    SCOPED_TRACE(Facts[Index].Name);
    // The same seeded source feeds every format in turn. Constants and identity have fewer than 2
    // knots and are skipped in the loop.
    test_values V = MakeValues(Index, Source);
    if (V.KnotCount < 2) continue;
    bool Keyframes = Index == DaKeyframes32fFormat;
    owned_curve Curve(BuildTestCurve(Index, Keyframes ? 0 : 2, V.Dimension, Keyframes ? reals() : V.Knots,
                                     V.Controls, V.KnotCount));
    decoded_curve Whole = DecodeTestCurve(Curve.Curve);
    reals Knots(3, -1.0f), Controls(3 * V.Dimension, -1.0f);
    // Knots 4 to 6 are extracted, and the outputs are compared with that slice of the whole
    // decode. Keyframes write no knots, so their -1 fill must survive.
    ExtractKnotValues(Curve.Curve, 4, 3, Knots.data(), Controls.data(), nullptr);
    EXPECT_EQ(reals(Whole.Controls.begin() + 4 * V.Dimension, Whole.Controls.begin() + 7 * V.Dimension),
              Controls);
    EXPECT_EQ(Keyframes ? reals(3, -1.0f) : reals(Whole.Knots.begin() + 4, Whole.Knots.begin() + 7), Knots);
    ExtractKnotValues(Curve.Curve, 4, 3, nullptr, nullptr, nullptr);  // both outputs skipped
  }
  owned_curve Constant(BuildTestCurve(D3Constant32fFormat, 0, 3, {}, {1, 2, 3}, 1));
  reals Knot(1, -1.0f), Control(3, 0.0f);
  // A window beyond the single control still yields knot time 0 and the curve's one control.
  ExtractKnotValues(Constant.Curve, 5, 9, Knot.data(), Control.data(), nullptr);
  EXPECT_EQ(0.0f, Knot[0]);
  EXPECT_EQ(reals({1, 2, 3}), Control);
}

TEST(CurveFormats, MalformedCountsGiveNoKnotsAndNoDimension) {
  owned_curve Keyed(BuildTestCurve(DaK32fC32fFormat, 0, 3, {}, {1, 2, 3}, 1));
  auto *Knots = TestCurveData<torvex_curve_data_DaK32fC32f>(Keyed.Curve);
  // Controls without knots must report neither a dimension nor knots, and extraction must write
  // nothing.
  Knots->KnotCount = 0;  // controls but no knots
  EXPECT_EQ(0, GetDimension(Keyed.Curve));
  EXPECT_EQ(0, GetKnotCount(Keyed.Curve));
  reals Knot(1, -1.0f), Control(3, -1.0f);
  ExtractKnotValues(Keyed.Curve, 2, 1, Knot.data(), Control.data(), nullptr);  // no window: nothing written
  EXPECT_EQ(reals(1, -1.0f), Knot);
  EXPECT_EQ(reals(3, -1.0f), Control);

  owned_curve Frames(BuildTestCurve(DaKeyframes32fFormat, 0, 2, {}, {1, 2, 3, 4}, 2));
  auto *FrameData = TestCurveData<torvex_curve_data_DaKeyframes32f>(Frames.Curve);
  // A keyframe Dimension of 0 or -1, or one that leaves a remainder of the 4 controls, gives no
  // knots.
  for (torvex_int16 Dimension : {0, -1, 3}) {  // 3 does not divide 4
    FrameData->Dimension = Dimension;
    EXPECT_EQ(0, GetKnotCount(Frames.Curve)) << Dimension;
  }

  owned_curve Quantised(BuildTestCurve(D3K16uC16uFormat, 1, 3, {0, 1}, reals(6, 1.0f), 2));
  // For D3K16uC16u the count holds one knot plus three controls per knot, so 7 is not a multiple
  // of 4. The curve then reports no knots, and the search returns -1.
  TestCurveData<torvex_curve_data_D3K16uC16u>(Quantised.Curve)->KnotControlCount = 7;
  EXPECT_EQ(0, GetKnotCount(Quantised.Curve));
  EXPECT_EQ(-1, FindKnot(Quantised.Curve, 0.5f));

  owned_curve Da(BuildTestCurve(DaK8uC8uFormat, 1, 2, {0, 1}, reals(4, 1.0f), 2));
  // ScaleOffsetCount holds two values per component, so an odd count cannot give a dimension.
  TestCurveData<torvex_curve_data_DaK8uC8u>(Da.Curve)->ScaleOffsetCount = 3;
  EXPECT_EQ(0, GetDimension(Da.Curve));
  EXPECT_EQ(0, GetKnotCount(Da.Curve));

  // A Format byte that names no format: an empty curve.
  ((torvex_curve_data_header *)Da->CurveData.Object)->Format = 200;
  EXPECT_EQ(nullptr, GetCurveFormatDescriptor(Da.Curve));
  EXPECT_EQ(0, GetKnotCount(Da.Curve));
  EXPECT_EQ(-1, FindKnot(Da.Curve, 0.5f));
  ((torvex_curve_data_header *)Da->CurveData.Object)->Format = DaK8uC8uFormat;
}

// Transforms: component permutations with sign flips (and offsets where the
// format keeps them) for each kind of value.
struct swizzle_case {
  // Output component i is the decoded component Swizzle[i], times Scales[i], plus Offsets[i].
  char const *Name;
  torvex_int32 Dimension;
  std::vector<torvex_int32> Swizzle;
  reals Scales, Offsets;
};
std::vector<swizzle_case> SwizzleCases(torvex_int32 Dimension) {
  // For quaternions, the mirror negates y and z and the permutation rotates x, y, z with sign
  // flips. Offsets stay 0.
  if (Dimension == 4)
    return {{"mirror", 4, {0, 1, 2, 3}, {1, -1, -1, 1}, {0, 0, 0, 0}},
            {"permutation", 4, {2, 0, 1, 3}, {-1, 1, -1, 1}, {0, 0, 0, 0}}};
  if (Dimension == 9) {
    swizzle_case Mirror = {"mirror", 9, {}, {}, reals(9, 0.0f)},
                 Permutation = {"permutation", 9, {}, reals(9, 1.0f), reals(9, 0.0f)};
    int const Sign[3] = {-1, 1, 1}, Order[3] = {2, 0, 1};
    // For 3x3 matrices, entry (i, j) comes from rows and columns reordered by Order. The mirror
    // scales entry (i, j) by Sign[i] x Sign[j]; for example (0, 1) becomes -1 and (0, 0) stays +1.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        Mirror.Swizzle.push_back(3 * i + j);
        Mirror.Scales.push_back((torvex_real32)(Sign[i] * Sign[j]));
        Permutation.Swizzle.push_back(3 * Order[i] + Order[j]);
      }
    return {Mirror, Permutation};
  }
  return {{"mirror", 3, {0, 1, 2}, {-1, 1, 1}, {0, 0, 0}},
          {"permutation", 3, {2, 0, 1}, {2, -1, 0.5f}, {1, -3, 0.25f}}};
}

// What the transform makes of decoded values.
reals TransformValues(reals const &Values, swizzle_case const &Case, torvex_int32 Family) {
  // Applies the case to every knot's group of D values in turn.
  reals Result(Values.size());
  torvex_int32 D = Case.Dimension;
  for (size_t k = 0; k < Values.size() / D; ++k)
    for (torvex_int32 i = 0; i < D; ++i)
      Result[k * D + i] = Values[k * D + Case.Swizzle[i]] * Case.Scales[i] + Case.Offsets[i];
  // D9I1 stores a single diagonal value, so after the transform all three diagonal entries take
  // entry 0's result.
  if (Family == D9I1Family) {  // only entry 0 counts: the diagonal stays uniform
    for (size_t k = 0; k < Values.size() / 9; ++k)
      for (int e : {4, 8}) Result[k * 9 + e] = Result[k * 9];
  }
  return Result;
}

TEST(CurveFormats, ScaleOffsetSwizzleTransformsEveryFormat) {
  for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
    if (Facts[Index].Family == IdentityFamily) continue;
    value_source Source(11);
    test_values V = MakeValues(Index, Source);
    // Random Da values have 5 components, so for the Da formats they are replaced by 3D positions
    // that the dimension-3 cases apply to.
    if (!Facts[Index].Dimension) {  // the Da formats carry positions here
      V = test_values{V.KnotCount, 3, V.Knots, {}};
      for (torvex_int32 k = 0; k < V.KnotCount * 3; ++k) V.Controls.push_back(Source.Next(-10, 10));
    }
    for (swizzle_case const &Case : SwizzleCases(V.Dimension)) {
      SCOPED_TRACE(std::string(Facts[Index].Name) + " " + Case.Name);
      bool Keyframes = Index == DaKeyframes32fFormat;
      owned_curve Curve(BuildTestCurve(Index, Keyframes ? 0 : 1, V.Dimension, Keyframes ? reals() : V.Knots,
                                       V.Controls, V.KnotCount));
      decoded_curve Before = DecodeTestCurve(Curve.Curve);
      ScaleOffsetSwizzle(Curve.Curve, 99, Case.Scales.data(), Case.Offsets.data(), Case.Swizzle.data());
      decoded_curve After = DecodeTestCurve(Curve.Curve);
      EXPECT_EQ(Before.Knots, After.Knots);
      reals Expected = TransformValues(Before.Controls, Case, Facts[Index].Family);
      for (size_t i = 0; i < Expected.size(); ++i)
        EXPECT_NEAR(Expected[i], After.Controls[i], 4e-6f * (1 + std::fabs(Expected[i]))) << i;
      if (std::string(Case.Name) != "mirror") continue;
      // Mirrors are exact and undo themselves.
      for (size_t i = 0; i < Expected.size(); ++i) EXPECT_EQ(Expected[i], After.Controls[i]) << i;
      // Applying the same mirror again must restore the decoded controls exactly.
      ScaleOffsetSwizzle(Curve.Curve, 0, Case.Scales.data(), Case.Offsets.data(), Case.Swizzle.data());
      EXPECT_EQ(Before.Controls, DecodeTestCurve(Curve.Curve).Controls);
    }
  }
}

// Scales (-1, -1, -1, 1) negate x, y and z: their entries gain bit 3, and
// the dropped component's sign flips when it is x, y or z.
TEST(CurveFormats, D4nSwizzleNegatesThroughEntriesAndTheDroppedSign) {
  torvex_real32 const Scales[4] = {-1, -1, -1, 1}, Offsets[4] = {0, 0, 0, 0};
  torvex_int32 const Swizzle[4] = {0, 1, 2, 3};
  // Knot 0 has x = 0.9 as its largest component, and knot 1 has w = 0.9, so the two knots drop
  // different components.
  owned_curve Curve(
      BuildTestCurve(D4nK16uC15uFormat, 1, 4, {0, 1}, {0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f}, 2));
  auto *Data = TestCurveData<torvex_curve_data_D4nK16uC15u>(Curve.Curve);
  torvex_uint16 Entries = Data->ScaleOffsetTableEntries;
  torvex_uint16 *Words = (torvex_uint16 *)Data->KnotsControls;
  // Words[0..1] are the two knots. Words[2..4] and Words[5..7] are each knot's three stored
  // components, and the first word of each group is expected to carry the dropped component's sign
  // in its top bit.
  std::vector<torvex_uint16> Before(Words + 2, Words + 8);
  ScaleOffsetSwizzle(Curve.Curve, 4, Scales, Offsets, Swizzle);
  // Negating x, y and z turns each of their entries e into e with bit 3 toggled, the negated entry
  // of the table, so nibbles 0 to 2 change and w's does not.
  EXPECT_EQ(Entries ^ 0x0888, Data->ScaleOffsetTableEntries);
  EXPECT_EQ(Before[0] ^ 0x8000, Words[2]);  // x dropped: its sign flips
  EXPECT_EQ(Before[3], Words[5]);           // w dropped: unchanged
  // The stored fractions are unchanged, because the negation is carried entirely by the entries
  // and the dropped sign.
  EXPECT_EQ(std::vector<torvex_uint16>({Before[1], Before[2], Before[4], Before[5]}),
            std::vector<torvex_uint16>({Words[3], Words[4], Words[6], Words[7]}));
}

}  // namespace
