// Golden listings: one small curve in every format, written through the
// data-tree writer (64-bit pointers) and converted to 32-bit pointers, read
// back byte for byte. The expected bytes are worked out by hand from the
// format descriptions; "P" stands for a pointer slot (4 or 8 bytes as
// stored), and each array is listed after the data in member order.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "curve_test_support.h"
#include "sectioned_file.h"
#include "torvex_data_tree_writer.h"
#include "torvex_file_builder.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"
#include "torvex_platform_conversion.h"
#include "writer_bytes.h"

namespace {

typedef std::vector<torvex_uint8> bytes;
typedef std::vector<torvex_real32> reals;

enum : torvex_int32 { Entry32Little = 4 };

struct listing {
  char const *Name;
  torvex_int32 Format, Degree, Dimension, KnotCount;
  reals Knots, Controls;
  char const *Data;                 // hex bytes with P for pointer slots
  std::vector<char const *> Arrays;  // hex bytes of each pointed-to array
};

// Scales and offsets below: 3F800000 1.0, 40000000 2.0, 40400000 3.0,
// 40800000 4.0, 40E00000 7.0, 41200000 10.0, C0A00000 -5.0; 38800080 is
// the real32 of 4/65535 and 3C808081 of 4/255 (a D3I1 scale of 4 over M).
std::vector<listing> const Listings = {
    {"DaKeyframes32f: Dimension 2, two keys", DaKeyframes32fFormat, 0, 2, 2, {}, {1, 2, 3, 4},
     "00 00  02 00  04 00 00 00 P",
     {"00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40"}},
    {"DaK32fC32f: knots 0 and 1, controls 2 and -2", DaK32fC32fFormat, 1, 1, 2, {0, 1}, {2, -2},
     "01 01  00 00  02 00 00 00 P  02 00 00 00 P",
     {"00 00 00 00 00 00 80 3F", "00 00 00 40 00 00 00 C0"}},
    {"DaIdentity of dimension 3", DaIdentityFormat, 0, 3, 0, {}, {}, "02 00  03 00", {}},
    {"DaConstant32f (0.5, -1)", DaConstant32fFormat, 0, 2, 1, {}, {0.5f, -1}, "03 00  00 00  02 00 00 00 P",
     {"00 00 00 3F 00 00 80 BF"}},
    {"D3Constant32f (1, 2, 3)", D3Constant32fFormat, 0, 3, 1, {}, {1, 2, 3},
     "04 00  00 00  00 00 80 3F 00 00 00 40 00 00 40 40", {}},
    {"D4Constant32f (0, 0, 0, 1)", D4Constant32fFormat, 0, 4, 1, {}, {0, 0, 0, 1},
     "05 00  00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F", {}},
    // Knot scale 65535 -> trunc 0x477F (65280); component 0 spans 65535
    // (scale 1, offset 1), component 1 is constant 7 (scale 1, offset 7).
    {"DaK16uC16u", DaK16uC16uFormat, 1, 2, 2, {0, 1}, {1, 7, 65536, 7},
     "06 01  7F 47  04 00 00 00 P  06 00 00 00 P",
     {"00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 E0 40", "00 00 00 FF  00 00 00 00  FF FF 00 00"}},
    {"DaK8uC8u", DaK8uC8uFormat, 1, 2, 2, {0, 1}, {1, 7, 256, 7},
     "07 01  7F 43  04 00 00 00 P  06 00 00 00 P",
     {"00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 E0 40", "00 FF  00 00  FF 00"}},
    // One knot at 0: OneOverKnotScale +inf. (0.5, 0.5, 0.5, 0.5) drops x;
    // y, z, w use entry 4 ([r/4, 3r/4]): (0.5 - r/4) / (r/2) x 32767 = 29956.
    {"D4nK16uC15u", D4nK16uC15uFormat, 0, 4, 1, {0}, {0.5f, 0.5f, 0.5f, 0.5f},
     "08 00  40 44  00 00 80 7F  04 00 00 00 P", {"00 00  04 75 04 75 04 75"}},
    {"D4nK8uC7u", D4nK8uC7uFormat, 0, 4, 1, {0}, {0.5f, 0.5f, 0.5f, 0.5f},
     "09 00  40 44  00 00 80 7F  04 00 00 00 P", {"00  74 74 74"}},
    {"D3K16uC16u", D3K16uC16uFormat, 1, 3, 2, {0, 1}, {0, 3, 0, 65535, 3, 131070},
     "0A 01  7F 47  00 00 80 3F 00 00 80 3F 00 00 00 40  00 00 00 00 00 00 40 40 00 00 00 00  08 00 00 00 P",
     {"00 00 00 FF  00 00 00 00 00 00  FF FF 00 00 FF FF"}},
    {"D3K8uC8u: knots 0, 0.5, 1", D3K8uC8uFormat, 2, 3, 3, {0, 0.5f, 1}, {0, 10, -5, 100, 20, 0, 255, 265, 250},
     "0B 02  7F 43  00 00 80 3F 00 00 80 3F 00 00 80 3F  00 00 00 00 00 00 20 41 00 00 A0 C0  0C 00 00 00 P",
     {"00 80 FF  00 00 00  64 0A 05  FF FF FF"}},
    {"D9I1K16uC16u: I to 65536 I", D9I1K16uC16uFormat, 1, 9, 2, {0, 1},
     {1, 0, 0, 0, 1, 0, 0, 0, 1, 65536, 0, 0, 0, 65536, 0, 0, 0, 65536},
     "0C 01  7F 47  00 00 80 3F  00 00 80 3F  04 00 00 00 P", {"00 00 00 FF  00 00 FF FF"}},
    {"D9I3K16uC16u: diagonal (1, 2, 3) to (65536, 2, 131073)", D9I3K16uC16uFormat, 1, 9, 2, {0, 1},
     {1, 0, 0, 0, 2, 0, 0, 0, 3, 65536, 0, 0, 0, 2, 0, 0, 0, 131073},
     "0D 01  7F 47  00 00 80 3F 00 00 80 3F 00 00 00 40  00 00 80 3F 00 00 00 40 00 00 40 40  08 00 00 00 P",
     {"00 00 00 FF  00 00 00 00 00 00  FF FF 00 00 FF FF"}},
    {"D9I1K8uC8u: I to 256 I", D9I1K8uC8uFormat, 1, 9, 2, {0, 1},
     {1, 0, 0, 0, 1, 0, 0, 0, 1, 256, 0, 0, 0, 256, 0, 0, 0, 256},
     "0E 01  7F 43  00 00 80 3F  00 00 80 3F  04 00 00 00 P", {"00 FF  00 FF"}},
    {"D9I3K8uC8u: diagonal (1, 2, 3) to (256, 2, 513)", D9I3K8uC8uFormat, 1, 9, 2, {0, 1},
     {1, 0, 0, 0, 2, 0, 0, 0, 3, 256, 0, 0, 0, 2, 0, 0, 0, 513},
     "0F 01  7F 43  00 00 80 3F 00 00 80 3F 00 00 00 40  00 00 80 3F 00 00 00 40 00 00 40 40  08 00 00 00 P",
     {"00 FF  00 00 00  FF 00 FF"}},
    // Points (1, 2, 3) and (5, 2, 3): axis (1, 0, 0), scales (4, 0, 0),
    // offsets (1, 2, 3), u = 0 and 1.
    {"D3I1K32fC32f", D3I1K32fC32fFormat, 1, 3, 2, {0, 1}, {1, 2, 3, 5, 2, 3},
     "10 01  00 00  00 00 80 40 00 00 00 00 00 00 00 00  00 00 80 3F 00 00 00 40 00 00 40 40  04 00 00 00 P",
     {"00 00 00 00 00 00 80 3F  00 00 00 00 00 00 80 3F"}},
    {"D3I1K16uC16u", D3I1K16uC16uFormat, 1, 3, 2, {0, 1}, {1, 2, 3, 5, 2, 3},
     "11 01  7F 47  80 00 80 38 00 00 00 00 00 00 00 00  00 00 80 3F 00 00 00 40 00 00 40 40  04 00 00 00 P",
     {"00 00 00 FF  00 00 FF FF"}},
    {"D3I1K8uC8u", D3I1K8uC8uFormat, 1, 3, 2, {0, 1}, {1, 2, 3, 5, 2, 3},
     "12 01  7F 43  81 80 80 3C 00 00 00 00 00 00 00 00  00 00 80 3F 00 00 00 40 00 00 40 40  04 00 00 00 P",
     {"00 FF  00 FF"}},
};

bytes Hex(std::string const &Text) {
  bytes Result;
  std::istringstream In(Text);
  std::string Token;
  while (In >> Token) Result.push_back((torvex_uint8)std::stoul(Token, nullptr, 16));
  return Result;
}

// The tree under the curve head, written natively (64-bit pointers).
bytes WriteCurve(torvex_curve2 *Curve) {
  torvex_file_magic_block Magic = {KnownMagicValues[NativeMagicValueIndex].Magic, 0, 0, {0, 0}};
  file_builder *Builder = BeginFile(&Magic);
  file_data_tree_writer *Writer = BeginFileDataTreeWriting(Curve, 6, 0);
  Writer->RootType = torvex_curve2_type;
  EXPECT_TRUE(WriteDataTreeToFileBuilder(Writer, Builder));
  EndFileDataTreeWriting(Writer);
  file_writer *Output = CreateMemoryWriter(4096);
  EXPECT_TRUE(EndFileToWriter(Builder, Output));
  return TakeMemoryWriterBytes(Output);
}

bytes ConvertTo32Bit(bytes const &Native) {
  torvex_file_magic_block Magic = {KnownMagicValues[Entry32Little].Magic, 0, 0, {0, 0}};
  file_reader *Reader = CreateMemoryReader((torvex_int32)Native.size(), Native.data());
  file_writer *Writer = CreateMemoryWriter(4096);
  EXPECT_TRUE(PlatformConvertReaderToWriter(Reader, Writer, &Magic, false, TorvexFileAlignment,
                                            TorvexStandardSectionCount, nullptr));
  CloseFileReader(Reader);
  return TakeMemoryWriterBytes(Writer);
}

// Compares the curve data and its arrays in File (PointerSize 8 or 4) with
// the listing; pointer slots must lead to the listed arrays in order.
void CheckListing(sectioned_file const &File, torvex_uint32 PointerSize, listing const &Expected) {
  ASSERT_NE(nullptr, File.File);
  torvex_section_reference Root = File.File->Header->RootObject;
  torvex_section_reference Data = File.FixupAt(Root.Section, Root.Offset + PointerSize);  // the variant's object
  ASSERT_NE(~0u, Data.Section);
  std::istringstream In(Expected.Data);
  std::string Token;
  torvex_uint32 Offset = 0;
  size_t ArrayIndex = 0;
  while (In >> Token) {
    if (Token != "P") {
      EXPECT_EQ(std::stoul(Token, nullptr, 16), File.Data(Data)[Offset]) << "data byte " << Offset;
      ++Offset;
      continue;
    }
    torvex_section_reference Array = File.FixupAt(Data.Section, Data.Offset + Offset);
    ASSERT_LT(ArrayIndex, Expected.Arrays.size());
    ASSERT_NE(~0u, Array.Section) << "no array at data byte " << Offset;
    bytes ExpectedArray = Hex(Expected.Arrays[ArrayIndex++]);
    EXPECT_EQ(ExpectedArray, bytes(File.Data(Array), File.Data(Array) + ExpectedArray.size()));
    Offset += PointerSize;
  }
  EXPECT_EQ((torvex_uint32)GetObjectSizeOnPlatform(CurveFormatTable[Expected.Format].TypeDefinition, PointerSize == 8),
            Offset);
  EXPECT_EQ(Expected.Arrays.size(), ArrayIndex);
}

TEST(CurveFormatListing, EveryFormatIsWrittenAsListedAtBothPointerSizes) {
  ASSERT_EQ((size_t)CurveFormatCount, Listings.size());
  for (torvex_int32 Index = 0; Index < CurveFormatCount; ++Index) {
    listing const &Expected = Listings[Index];
    SCOPED_TRACE(Expected.Name);
    ASSERT_EQ(Index, Expected.Format);
    torvex_curve2 *Curve = BuildTestCurve(Expected.Format, Expected.Degree, Expected.Dimension, Expected.Knots,
                                          Expected.Controls, Expected.KnotCount);
    ASSERT_NE(nullptr, Curve);
    bytes Native = WriteCurve(Curve);
    TorvexDeallocate(Curve);
    {
      SCOPED_TRACE("64-bit");
      CheckListing(sectioned_file(Native), 8, Expected);
    }
    SCOPED_TRACE("32-bit");
    CheckListing(sectioned_file(ConvertTo32Bit(Native)), 4, Expected);
  }
}

}  // namespace
