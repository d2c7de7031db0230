/*
 * Tests the curve builder. A builder is begun or initialised with a format type, degree, dimension
 * and knot count, then given knot and control arrays or a source curve. It is sized and then
 * ended, either into a newly allocated curve with EndCurve or into the caller's memory with
 * EndCurveDataInPlace. The tests decode the curves back and check the header's format and degree,
 * the identity, constant and keyframed tests, and the lookup of a format by its structure. They
 * also check the exact error messages and their order. Most tests run inside an allocation check,
 * so every failure path must free an owned builder and any curve it made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_curve_builder.h"
#include "torvex_curve_formats.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_real32> reals;

// These are the exact log texts the builder writes. The tests compare whole texts or prefixes, so
// changing a word breaks them.
char const InvalidAtInit[] = "Invalid format specified for a torvex_curve2 - creating this curve will fail";
char const InvalidAtSize[] = "Invalid format specified for a torvex_curve2 - returning size of 0";
char const InvalidAtEnd[] = "Invalid format specified for a torvex_curve2 - returning NULL";
char const UnknownType[] = "Unknown curve type - returning NULL";
char const NeedArrays[] =
    "Need either a source curve to copy, or both knot and control arrays - returning NULL";
char const NoMemory[] = "Out of memory or invalid address for curve - returning NULL";
char const NoBuilder[] = "Invalid curve_builder address - returning NULL";

// Runs a test body between an allocation check's start and end: anything
// the body leaves allocated fails the test.
struct allocation_check {
  // Declared first in a test, this check is destroyed last, after the later locals. Anything still
  // allocated at that point fails the test.
  allocation_check() : Start(BeginAllocationCheck()) {}
  ~allocation_check() { EXPECT_TRUE(EndAllocationCheck(Start)); }
  void *Start;
};

// Maps an index in CurveFormatTable to that format's type definition, which is what the builder is
// begun with.
torvex_data_type_definition const *FormatType(torvex_int32 Index) {
  return CurveFormatTable[Index].TypeDefinition;
}

// The builder's edge cases: each ends an owned builder with the given
// arrays and either gives a curve with these knots and controls or fails
// with the message.
TEST(CurveBuilder, EdgeCases) {
  reals const Three = {1, 2, 3}, Six = {1, 2, 3, 4, 5, 6}, Two = {0.0f, 1.0f};
  struct edge_case {
    char const *Name;
    torvex_int32 Format, Degree, Dimension, KnotCount;
    reals const *Knots, *Controls;
    char const *Message;  // null: the curve is built
    // The knot count expected from GetKnotCount. When it is 0, controls are not compared, which
    // keeps Controls from being dereferenced when it is null.
    torvex_int32 KnotsOut;
    // An empty list skips the knot comparison.
    reals KnotValues;
  } const Cases[] = {
      {"one control, no knots: the single knot 0",
       DaK32fC32fFormat,
       0,
       3,
       1,
       nullptr,
       &Three,
       nullptr,
       1,
       {0.0f}},
      {"keyframes of degree 0 need no knots", DaKeyframes32fFormat, 0, 3, 2, nullptr, &Six, nullptr, 2, {}},
      {"keyframes of degree 1 without knots",
       DaKeyframes32fFormat,
       1,
       3,
       2,
       nullptr,
       &Six,
       UnknownType,
       0,
       {}},
      {"knots and controls", DaK32fC32fFormat, 1, 3, 2, &Two, &Six, nullptr, 2, {0.0f, 1.0f}},
      {"no arrays and no knots: identity", DaIdentityFormat, 0, 3, 0, nullptr, nullptr, nullptr, 0, {}},
      {"knots without controls", D3K16uC16uFormat, 1, 3, 2, &Two, nullptr, NeedArrays, 0, {}},
  };
  for (edge_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    allocation_check Check;
    log_capture Log;
    // BeginCurve returns an owned builder that EndCurve consumes on success and on failure alike,
    // so nothing is freed here apart from the curve.
    curve_builder *Builder = BeginCurve(FormatType(Case.Format), Case.Degree, Case.Dimension, Case.KnotCount);
    ASSERT_NE(nullptr, Builder);
    Builder->Knots = Case.Knots ? Case.Knots->data() : nullptr;
    Builder->Controls = Case.Controls ? Case.Controls->data() : nullptr;
    torvex_curve2 *Curve = EndCurve(Builder);
    if (Case.Message) {
      EXPECT_EQ(nullptr, Curve);
      ASSERT_EQ(1u, Log.Messages.size());
      EXPECT_EQ(Case.Message, Log.Messages[0].Text);
      EXPECT_EQ(ErrorLog, Log.Messages[0].Type);
      EXPECT_EQ(CurveLogOrigin, Log.Messages[0].Origin);
      continue;
    }
    ASSERT_NE(nullptr, Curve);
    EXPECT_TRUE(Log.Messages.empty()) << Log.All();
    EXPECT_EQ(Case.KnotsOut, GetKnotCount(Curve));
    // Compares empty with empty when no knot values are expected, so only cases that list values
    // decode the knots.
    EXPECT_EQ(Case.KnotValues, Case.KnotValues.empty() ? reals() : DecodeTestCurve(Curve).Knots);
    EXPECT_EQ(Case.KnotsOut ? *Case.Controls : reals(), DecodeTestCurve(Curve).Controls);
    torvex_curve_data_header const *Header = (torvex_curve_data_header const *)Curve->CurveData.Object;
    EXPECT_EQ(Case.Format, Header->Format);
    EXPECT_EQ(Case.Degree, Header->Degree);
    EXPECT_EQ(FormatType(Case.Format), Curve->CurveData.Type);
    EXPECT_EQ((char *)(Curve + 1), (char *)Curve->CurveData.Object);  // one block, data after the head
    TorvexDeallocate(Curve);
  }
}

TEST(CurveBuilder, IdentityCurveSizeAndItsOnlyAcceptedRewrite) {
  allocation_check Check;
  torvex_curve2 *Identity = BuildTestCurve(DaIdentityFormat, 0, 4, {}, {}, 0);
  ASSERT_NE(nullptr, Identity);
  // For DaIdentity, the size reported for the curve is its head plus its data.
  EXPECT_EQ(20, GetCurveSize(Identity));  // a torvex_curve2 (16) + a DaIdentity (4)
  EXPECT_TRUE(CurveIsIdentity(Identity));
  {
    log_capture Log;
    // A dimension of 4 with no knots is refused with a message, and the curve keeps dimension 4.
    // Passing 0 for both counts is accepted without a message.
    CurveSetAllKnotValues(Identity, 0, 4, nullptr, nullptr);
    EXPECT_TRUE(Log.Contains("Curve and argument dimensions do not match"));
    EXPECT_EQ(4, GetDimension(Identity));
  }
  {
    log_capture Log;
    CurveSetAllKnotValues(Identity, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(Log.Messages.empty());
    EXPECT_EQ(0, GetDimension(Identity));  // a curve without knots counts as dimension 0
  }
  TorvexDeallocate(Identity);
}

TEST(CurveBuilder, CurveSetAllKnotValuesReencodesOnlyMatchingValues) {
  allocation_check Check;
  // An 8-bit curve whose controls span 0 to 255.
  torvex_curve2 *Curve = BuildTestCurve(D3K8uC8uFormat, 1, 3, {0, 1}, {0, 0, 0, 255, 255, 255}, 2);
  reals const Knots = {0, 2}, Controls = {0, 0, 0, 510, 510, 510};
  {
    log_capture Log;
    // A wrong knot count (3 for 2) and a wrong dimension (4 for 3) are each refused with a
    // message, and the controls decode unchanged afterwards.
    CurveSetAllKnotValues(Curve, 3, 3, Knots.data(), Controls.data());
    EXPECT_TRUE(Log.Contains("Curve and argument knot counts do not match"));
    CurveSetAllKnotValues(Curve, 2, 4, Knots.data(), Controls.data());
    EXPECT_TRUE(Log.Contains("Curve and argument dimensions do not match"));
    EXPECT_EQ(reals({0, 0, 0, 255, 255, 255}), DecodeTestCurve(Curve).Controls);
  }
  // With matching counts, the new controls of 510 come back exactly, past the old range of 255,
  // and so does the knot of 2.
  CurveSetAllKnotValues(Curve, 2, 3, Knots.data(), Controls.data());
  EXPECT_EQ(Controls, DecodeTestCurve(Curve).Controls);
  EXPECT_EQ(2.0f, DecodeTestCurve(Curve).Knots[1]);
  TorvexDeallocate(Curve);
}

TEST(CurveBuilder, KindTestsReadTheHeaderAndTheKnotCounts) {
  allocation_check Check;
  struct kind_case {
    char const *Name;
    torvex_curve2 *Curve;
    bool Identity, Constant, Keyframed;
  } const Cases[] = {
      {"DaIdentity", BuildTestCurve(DaIdentityFormat, 0, 3, {}, {}, 0), true, false, false},
      {"DaK32fC32f without knots or controls", BuildTestCurve(DaK32fC32fFormat, 0, 3, {}, {}, 0), true, false,
       false},
      {"DaK32fC32f with one knot", BuildTestCurve(DaK32fC32fFormat, 0, 3, {}, {1, 2, 3}, 1), false, true,
       false},
      {"D4Constant32f", BuildTestCurve(D4Constant32fFormat, 0, 4, {}, {0, 0, 0, 1}, 1), false, true, false},
      {"DaConstant32f", BuildTestCurve(DaConstant32fFormat, 0, 2, {}, {1, 2}, 1), false, true, false},
      {"keyframes of degree 0", BuildTestCurve(DaKeyframes32fFormat, 0, 1, {}, {1, 2}, 2), false, false,
       true},
      {"keyframes of degree 1", BuildTestCurve(DaKeyframes32fFormat, 1, 1, {0, 1}, {1, 2}, 2), false, false,
       false},
      {"knots of degree 0", BuildTestCurve(DaK32fC32fFormat, 0, 1, {0, 1}, {1, 2}, 2), false, false, false},
      {"quantised", BuildTestCurve(D3K16uC16uFormat, 0, 3, {0, 1}, reals(6, 1.0f), 2), false, false, false},
  };
  for (kind_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_NE(nullptr, Case.Curve);
    EXPECT_EQ(Case.Identity, CurveIsIdentity(Case.Curve));
    EXPECT_EQ(Case.Constant, CurveIsConstant(Case.Curve));
    EXPECT_EQ(Case.Keyframed, CurveIsKeyframed(Case.Curve));
  }
  // DaK32fC32f of degree 0 with controls and no knot count: keyframed.
  torvex_curve2 *Keyed = BuildTestCurve(DaK32fC32fFormat, 0, 3, {}, {1, 2, 3}, 1);
  // Forcing the knot count to 0 on a one-control DaK32fC32f curve, while keeping its controls,
  // makes it keyframed.
  TestCurveData<torvex_curve_data_DaK32fC32f>(Keyed)->KnotCount = 0;
  EXPECT_TRUE(CurveIsKeyframed(Keyed));
  // A zero-filled curve has no data and passes none of the three kind tests.
  torvex_curve2 Empty = {};
  EXPECT_FALSE(CurveIsIdentity(&Empty) || CurveIsConstant(&Empty) || CurveIsKeyframed(&Empty));
  EXPECT_FALSE(CurveIsIdentity(nullptr));
  TorvexDeallocate(Keyed);
  for (kind_case const &Case : Cases) TorvexDeallocate(Case.Curve);
}

// Copies into the caller's memory, with and without the curve head, from a
// source curve of every format.
TEST(CurveBuilder, InPlaceCopiesOfEveryFormatDecodeAsTheSource) {
  allocation_check Check;
  for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
    SCOPED_TRACE(CurveFormatTable[Index].Name);
    // Dimension 4 for the D4 formats, 9 for the range of D9 formats in table order, and 3 for all
    // other formats.
    torvex_int32 D = Index == D4nK16uC15uFormat || Index == D4nK8uC7uFormat || Index == D4Constant32fFormat
                         ? 4
                     : (Index >= D9I1K16uC16uFormat && Index <= D9I3K8uC8uFormat) ? 9
                                                                                  : 3;
    // The formats from DaConstant32f to D4Constant32f, in table order, hold a single control.
    bool Single = Index >= DaConstant32fFormat && Index <= D4Constant32fFormat;
    torvex_int32 K = Index == DaIdentityFormat ? 0 : (Single ? 1 : 3);
    reals Controls(K * D, 0.0f);
    // The controls are quarter steps from 0 to 2.5, since (i * 7) % 11 runs from 0 to 10; for
    // example, i = 1 gives 7 and a control of 1.75.
    for (torvex_int32 i = 0; i < K * D; ++i) Controls[i] = 0.25f * (torvex_real32)((i * 7) % 11);
    reals Knots;
    // DaKeyframes32f takes no knot array, and the identity, with K = 0, takes none either.
    if (Index != DaKeyframes32fFormat && K > 0) Knots = K == 3 ? reals({0.0f, 0.5f, 1.0f}) : reals({0.0f});
    torvex_curve2 *Source = BuildTestCurve(Index, 0, D, Knots, Controls, K);
    ASSERT_NE(nullptr, Source);
    decoded_curve Expected = DecodeTestCurve(Source);

    curve_builder Builder;
    // The identity is initialised with dimension 0 and no knots, matching how its dimension is
    // counted when it has no knots.
    InitializeCurveBuilder(&Builder, FormatType(Index), 0, K ? D : 0, K);
    Builder.SourceCurve = Source;
    EXPECT_EQ(GetCurveSize(Source), GetResultingCurveSize(&Builder));
    torvex_int32 DataSize = GetResultingCurveDataSize(&Builder);
    // The resulting size is the data size plus the 16-byte torvex_curve2 head.
    EXPECT_EQ(GetResultingCurveSize(&Builder), DataSize + 16);
    // The memory is filled with a nonzero pattern, so a decode cannot pass by reading words the
    // end left unwritten.
    std::vector<torvex_uint32> Memory((size_t)DataSize / 4, 0xCDCDCDCDu);
    torvex_curve2 Curve = {};
    // With false, only the data goes into Memory and the head is written to the given curve
    // object.
    ASSERT_EQ(&Curve, EndCurveDataInPlace(&Builder, &Curve, Memory.data(), false));
    EXPECT_EQ((void *)Memory.data(), Curve.CurveData.Object);
    EXPECT_EQ(Expected.Knots, DecodeTestCurve(&Curve).Knots);
    EXPECT_EQ(Expected.Controls, DecodeTestCurve(&Curve).Controls);

    std::vector<torvex_uint32> Whole((size_t)GetResultingCurveSize(&Builder) / 4, 0xCDCDCDCDu);
    // With true and no curve object, the head is placed at the start of Whole with the data after
    // it, and that address is returned.
    torvex_curve2 *Headed = EndCurveDataInPlace(&Builder, nullptr, Whole.data(), true);
    ASSERT_EQ((void *)Whole.data(), (void *)Headed);
    EXPECT_EQ(Expected.Controls, DecodeTestCurve(Headed).Controls);
    TorvexDeallocate(Source);
  }
}

TEST(CurveBuilder, FormatsAreFoundByStructureNotAddress) {
  std::vector<torvex_data_type_definition> Copy;
  // Copies each member definition up to and including the EndMember terminator, so the copy has
  // the same structure at another address.
  for (torvex_data_type_definition const *Member = torvex_curve_data_D3K8uC8u_type;; ++Member) {
    Copy.push_back(*Member);
    if (Member->Type == EndMember) break;
  }
  EXPECT_EQ(D3K8uC8uFormat, GetCurveFormatIndex(Copy.data()));
  std::string Renamed = "Renamed";
  // Renaming the second member is enough for the copy to match no format.
  Copy[1].Name = Renamed.c_str();
  EXPECT_EQ(-1, GetCurveFormatIndex(Copy.data()));
  EXPECT_EQ(-1, GetCurveFormatIndex(torvex_curve2_type));
  EXPECT_EQ(-1, GetCurveFormatIndex(nullptr));
}

// A type that is no curve format is reported at initialisation, at sizing
// and at the end, each with its own message, and the owned builder is freed.
TEST(CurveBuilder, UnknownFormatIsReportedAtEveryStep) {
  allocation_check Check;
  log_capture Log;
  // A type that is no curve format still yields a builder, with FormatIndex -1.
  curve_builder *Builder = BeginCurve(torvex_curve2_type, 1, 3, 2);
  ASSERT_NE(nullptr, Builder);
  EXPECT_EQ(-1, Builder->FormatIndex);
  EXPECT_EQ(0, GetResultingCurveSize(Builder));
  EXPECT_EQ(0, GetResultingCurveDataSize(Builder));
  EXPECT_EQ(nullptr, EndCurve(Builder));
  std::vector<std::string> Texts;
  for (auto const &Message : Log.Messages) Texts.push_back(Message.Text);
  // The four messages arrive in this order: one at initialisation, one at each of the two sizings,
  // and one at the end.
  EXPECT_EQ(std::vector<std::string>({InvalidAtInit, InvalidAtSize, InvalidAtSize, InvalidAtEnd}), Texts);
  for (auto const &Message : Log.Messages) EXPECT_EQ(CurveLogOrigin, Message.Origin);
}

// Every failure of the End calls frees an owned builder and leaves nothing
// allocated.
TEST(CurveBuilder, FailuresFreeTheOwnedBuilder) {
  allocation_check Check;
  reals const Controls(6, 1.0f);
  torvex_curve2 Curve;
  struct failure_case {
    char const *Name;
    char const *Message;
    torvex_curve2 *(*End)(curve_builder *Builder, torvex_curve2 *Curve);
  } const Cases[] = {
      {"null memory", NoMemory,
       [](curve_builder *B, torvex_curve2 *) { return EndCurveDataInPlace(B, nullptr, nullptr, true); }},
      {"no curve object without a head", NoMemory,
       [](curve_builder *B, torvex_curve2 *) {
         // Static, so the memory outlives the call; a lambda that captures nothing converts to the
         // function pointer in the table.
         static torvex_uint32 Memory[64];
         return EndCurveDataInPlace(B, nullptr, Memory, false);
       }},
      {"no controls for knots", NeedArrays,
       [](curve_builder *B, torvex_curve2 *C) {
         // Knots are kept and controls cleared, so the in-place end lacks an array it needs.
         B->Controls = nullptr;
         static torvex_uint32 Memory[64];
         return EndCurveDataInPlace(B, C, Memory, false);
       }},
      {"controls without knots for two knots", UnknownType,
       [](curve_builder *B, torvex_curve2 *) {
         // Two knots of degree 1 with controls but no knots give the unknown-type failure, as in
         // the keyframes edge case.
         B->Knots = nullptr;
         return EndCurve(B);
       }},
  };
  for (failure_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    log_capture Log;
    curve_builder *Builder = BeginCurve(FormatType(D3K16uC16uFormat), 1, 3, 2);
    ASSERT_NE(nullptr, Builder);
    reals const Knots = {0, 1};
    Builder->Knots = Knots.data();
    Builder->Controls = Controls.data();
    // Each case starts with a non-null type and object in the curve.
    Curve.CurveData.Type = FormatType(0), Curve.CurveData.Object = &Curve;
    EXPECT_EQ(nullptr, Case.End(Builder, &Curve));
    // Only the start of the log is compared, so later messages from the same failure do not
    // matter.
    EXPECT_EQ(Case.Message, Log.All().substr(0, std::string(Case.Message).size()));
  }
  // The given curve object is cleared even when the end fails.
  log_capture Log;
  Curve.CurveData.Type = FormatType(0), Curve.CurveData.Object = &Curve;
  // With no builder, the end still clears the given curve's type and object before failing.
  EXPECT_EQ(nullptr, EndCurveDataInPlace(nullptr, &Curve, &Curve, true));
  EXPECT_TRUE(Log.Contains(NoBuilder));
  EXPECT_EQ(nullptr, Curve.CurveData.Type);
  EXPECT_EQ(nullptr, Curve.CurveData.Object);
  EXPECT_EQ(nullptr, EndCurve(nullptr));
}

// Sizes beyond 2^31 - 1 bytes are refused when asked and at the end,
// before anything is allocated.
TEST(CurveBuilder, OversizedCurvesAreRefused) {
  allocation_check Check;
  log_capture Log;
  // 2^27 knots of dimension 4 need 2 GiB of real32 controls plus 512 MiB of knots, which is over
  // 2^31 - 1 bytes.
  curve_builder *Builder = BeginCurve(FormatType(DaK32fC32fFormat), 1, 4, 1 << 27);  // 2.5 GB of floats
  ASSERT_NE(nullptr, Builder);
  EXPECT_EQ(0, GetResultingCurveSize(Builder));
  EXPECT_TRUE(Log.Contains("Parameter check failed. (Verbose logging disabled)"));
  reals const One(1, 0.0f);
  Builder->Knots = One.data();
  Builder->Controls = One.data();
  EXPECT_EQ(nullptr, EndCurve(Builder));
  curve_builder Negative;
  // A negative knot count gives a data size of 0.
  InitializeCurveBuilder(&Negative, FormatType(D3K8uC8uFormat), 1, 3, -2);
  EXPECT_EQ(0, GetResultingCurveDataSize(&Negative));
  curve_builder Huge;
  // Counts of 0x7FFFFFFF overflow any size, so the size is 0 and the in-place end below refuses
  // with the out-of-memory message without writing.
  InitializeCurveBuilder(&Huge, FormatType(DaK16uC16uFormat), 1, 0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(0, GetResultingCurveSize(&Huge));
  std::vector<torvex_uint32> Memory(64);
  Huge.Knots = One.data();
  Huge.Controls = One.data();
  EXPECT_EQ(nullptr, EndCurveDataInPlace(&Huge, nullptr, Memory.data(), true));
  EXPECT_TRUE(Log.Contains(NoMemory));
}

TEST(CurveBuilder, BeginCurveFailsCleanlyWithoutMemory) {
  allocation_check Check;
  log_capture Log;
  // While the guard is in scope, BeginCurve must fail and return null, leaving nothing allocated.
  heap_failure_guard Guard(0);
  EXPECT_EQ(nullptr, BeginCurve(FormatType(DaK32fC32fFormat), 1, 3, 2));
}

TEST(CurveBuilder, EndCurveFailsCleanlyWithoutMemory) {
  allocation_check Check;
  log_capture Log;
  curve_builder *Builder = BeginCurve(FormatType(DaK32fC32fFormat), 1, 3, 1);
  reals const Controls = {1, 2, 3};
  Builder->Controls = Controls.data();
  {
    // The guard covers only the end, so the builder was allocated. The failing end must still free
    // it, or the allocation check fails.
    heap_failure_guard Guard(0);
    EXPECT_EQ(nullptr, EndCurve(Builder));
  }
  EXPECT_TRUE(Log.Contains(NoMemory));
}

}  // namespace
