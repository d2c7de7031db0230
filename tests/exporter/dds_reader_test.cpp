// DDS reader: files ImageMagick wrote from the shared PNGs, and damaged or
// unsupported headers built in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "heap_failure.h"
#include "hostile_images.h"
#include "test_support.h"
#include "torvex_dds.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"

namespace {

// Reads the whole fixture as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadFixture(std::string const &Name) {
  std::ifstream In(SourcePath("tests/fixtures/dds/" + Name), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), {});
}

struct loaded {
  bool Ok;
  std::vector<std::uint8_t> Pixels;
  int Width, Height;
};

// On success copies W * H * 4 RGBA bytes; on failure the pixel pointer must still be null, and
// TorvexDeallocate is called on both paths.
loaded LoadBytes(std::vector<std::uint8_t> const &Bytes) {
  file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
  torvex_uint8 *Pixels = nullptr;
  torvex_int32 W = -1, H = -1;
  // W and H start at -1 so that sizes left unwritten are visible.
  loaded Result{LoadDDSFromReader(Reader, "test.dds", &Pixels, &W, &H), {}, W, H};
  CloseFileReader(Reader);
  if (Result.Ok) Result.Pixels.assign(Pixels, Pixels + (size_t)W * H * 4);
  else EXPECT_EQ(Pixels, nullptr);
  TorvexDeallocate(Pixels);
  return Result;
}

// Writes Value little-endian, lowest byte first.
void PutU32(std::vector<std::uint8_t> *Bytes, size_t At, std::uint32_t Value) {
  for (int I = 0; I < 4; ++I) (*Bytes)[At + I] = (std::uint8_t)(Value >> (8 * I));
}

// A DXT1/DXT5 file header built by hand, followed by BlockBytes of zeros.
std::vector<std::uint8_t> MakeDDS(char const *FourCC, std::uint32_t Flags, std::uint32_t W, std::uint32_t H,
                                  size_t BlockBytes) {
  // A 4-byte magic plus the 124-byte header make 128 bytes; the size field sits at offset 4, flags
  // at 8, height at 12, width at 16, and the FourCC at 84.
  std::vector<std::uint8_t> Bytes(128 + BlockBytes, 0);
  std::memcpy(Bytes.data(), "DDS ", 4);
  PutU32(&Bytes, 4, 124);
  PutU32(&Bytes, 8, Flags);
  PutU32(&Bytes, 12, H);
  PutU32(&Bytes, 16, W);
  std::memcpy(Bytes.data() + 84, FourCC, 4);
  return Bytes;
}

TEST(DDSReader, DecodesWhatImageMagickDecodes) {
  struct {
    char const *Name;
    int Width, Height;
  } const Cases[] = {{"crate_diffuse_dxt1", 64, 32}, {"crate_diffuse_dxt5", 64, 32},
                     {"crate_alpha_dxt1", 30, 20},   {"crate_alpha_dxt5", 30, 20}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    loaded const Image = LoadBytes(ReadFixture(std::string(Case.Name) + ".dds"));
    ASSERT_TRUE(Image.Ok);
    ASSERT_EQ(Image.Width, Case.Width);
    ASSERT_EQ(Image.Height, Case.Height);
    std::vector<std::uint8_t> const Expected = ReadFixture(std::string(Case.Name) + ".rgba");
    ASSERT_EQ(Image.Pixels.size(), Expected.size());
    int Worst = 0;
    // Largest difference of any channel of any pixel against ImageMagick's RGBA.
    for (size_t I = 0; I < Expected.size(); ++I) Worst = std::max(Worst, std::abs(Image.Pixels[I] - Expected[I]));
    EXPECT_LE(Worst, 4) << "beyond the palette rounding of the two decoders";
  }
}

TEST(DDSReader, RefusesWhatItDoesNotRead) {
  log_capture Log;
  EXPECT_FALSE(LoadBytes(ReadFixture("crate_diffuse_none.dds")).Ok);  // uncompressed
  // The flag set every accepted case uses; keeping only 2 is the no-width-flag case.
  std::uint32_t const Valid = 2 | 4 | 0x1000;
  struct {
    char const *Name;
    std::vector<std::uint8_t> Bytes;
    bool Ok;
  } const Cases[] = {
      {"64 x 64 DXT1 without the linear-size flag reads its 2048 bytes", MakeDDS("DXT1", Valid, 64, 64, 2048), true},
      {"one byte short", MakeDDS("DXT1", Valid, 64, 64, 2047), false},
      {"2 x 2 DXT5 reads a whole block", MakeDDS("DXT5", Valid, 2, 2, 16), true},
      {"1 x 1 DXT1 without its block", MakeDDS("DXT1", Valid, 1, 1, 0), false},
      {"DXT6", MakeDDS("DXT6", Valid, 8, 8, 32), false},
      {"no width flag", MakeDDS("DXT1", 2, 8, 8, 32), false},
      {"width 0", MakeDDS("DXT1", Valid, 0, 8, 32), false},
      {"65536 x 65536", MakeDDS("DXT1", Valid, 65536, 65536, 64), false},
      {"header cut short", std::vector<std::uint8_t>(100, 0), false},
  };
  for (auto const &Case : Cases) EXPECT_EQ(LoadBytes(Case.Bytes).Ok, Case.Ok) << Case.Name;
  // A linear size that says less than the blocks changes nothing.
  std::vector<std::uint8_t> Short = MakeDDS("DXT5", Valid | 0x80000, 8, 8, 64);
  // Linear size 4 at offset 20, against the 64 bytes that four 16-byte DXT5 blocks of an 8 x 8
  // image need.
  PutU32(&Short, 20, 4);
  EXPECT_TRUE(LoadBytes(Short).Ok);
  // Every truncation of a real file fails cleanly.
  std::vector<std::uint8_t> const Whole = ReadFixture("crate_alpha_dxt5.dds");
  // Every proper prefix, from 0 bytes up to one short of the whole file, must fail.
  for (size_t Length = 0; Length < Whole.size(); ++Length)
    ASSERT_FALSE(LoadBytes(std::vector<std::uint8_t>(Whole.begin(), Whole.begin() + Length)).Ok) << Length;
}

// A DDS header claiming 16384 x 8192 DXT3 in 157 bytes is refused before
// anything is allocated (the blocks and pixels took 1.1 GB before the read
// found the file short).
TEST(DDSReader, ClaimsLongerThanTheFileAreRefusedBeforeAnyAllocation) {
  for (hostile_image const &Case : MakeHostileImages()) {
    // Only hostile cases whose names end in lower-case .dds are loaded here.
    if (Case.FileName.size() < 4 || Case.FileName.compare(Case.FileName.size() - 4, 4, ".dds") != 0) continue;
    file_reader *Reader = CreateMemoryReader((torvex_int32)Case.Bytes.size(), Case.Bytes.data());
    ASSERT_NE(Reader, nullptr);
    log_capture Log;
    torvex_uint8 *Pixels = nullptr;
    torvex_int32 Width = -1, Height = -1;
    bool Loaded;
    {
      // The load runs under heap_failure_guard(0) and must report the short file, not running out
      // of memory.
      heap_failure_guard NoAllocation(0);
      Loaded = LoadDDSFromReader(Reader, "claim.dds", &Pixels, &Width, &Height);
    }
    CloseFileReader(Reader);
    EXPECT_FALSE(Loaded) << Case.What;
    EXPECT_EQ(Pixels, nullptr);
    EXPECT_TRUE(Log.Contains("the file is shorter than its blocks")) << Case.What << Log.All();
    EXPECT_FALSE(Log.Contains("out of memory")) << Case.What << Log.All();
  }
}

TEST(DDSReader, MissingFileIsNamed) {
  log_capture Log;
  torvex_uint8 *Pixels = nullptr;
  torvex_int32 W, H;
  // A temporary path that is never created, so opening it fails.
  EXPECT_FALSE(LoadDDS(TestTempPath("no such texture.dds").c_str(), &Pixels, &W, &H));
  EXPECT_EQ(Pixels, nullptr);
  EXPECT_TRUE(Log.Contains("Unable to open file \"")) << Log.All();
}

TEST(DDSReader, ExtensionIsTheNameEnding) {
  struct {
    char const *Name;
    bool Dds;
  } const Cases[] = {{"wall.dds", true}, {"C:\\Art\\WALL.DDS", true}, {"wall.Dds", true},
                     {"wall.dds.png", false}, {"dds", false}, {".dds", true}, {"walldds", false}};
  for (auto const &Case : Cases) EXPECT_EQ(HasDDSExtension(Case.Name), Case.Dds) << Case.Name;
}

} // namespace
