// Texture images read from files: an image holds the pixels it claims or is
// refused, a PNG stb_image would mishandle is guarded, and a name that opens
// a device, a pipe or anything but a regular file is never read.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fbx_test_support.h"
#include "fbx_torvex_image_claims.h"
#include "fbx_torvex_stb_image.h"
#include "fbx_torvex_textures.h"
#include "fbxsdk.h"
#include "heap_failure.h"
#include "hostile_images.h"
#include "test_support.h"
#include "torvex_device_names.h"
#include "torvex_memory.h"

namespace {
typedef std::vector<unsigned char> bytes;

void PutLittle(bytes &Out, size_t At, unsigned Value, int Size) {
  for (int i = 0; i < Size; ++i) Out[At + (size_t)i] = (unsigned char)(Value >> (8 * i));
}

void PutBig(bytes &Out, size_t At, unsigned Value, int Size) {
  for (int i = 0; i < Size; ++i) Out[At + (size_t)i] = (unsigned char)(Value >> (8 * (Size - 1 - i)));
}

// An uncompressed 24-bit TGA of Width x Height (pixels grey ramps), or with
// RunLength one run packet per pixel; Keep cuts it to its first bytes.
bytes Tga(unsigned Width, unsigned Height, bool RunLength) {
  bytes File(18, 0);
  File[2] = RunLength ? 10 : 2;
  PutLittle(File, 12, Width, 2);
  PutLittle(File, 14, Height, 2);
  File[16] = 24;
  for (unsigned i = 0; i < Width * Height; ++i) {
    if (RunLength) File.push_back(0x80);  // a run of one pixel
    for (int c = 0; c < 3; ++c) File.push_back((unsigned char)(i * 7 + (unsigned)c));
  }
  return File;
}

// A 24-bit BMP with a 40-byte header, rows padded to four bytes.
bytes Bmp(unsigned Width, unsigned Height) {
  unsigned Row = (Width * 3 + 3) / 4 * 4;
  bytes File(54 + Row * Height, 0x40);
  File[0] = 'B', File[1] = 'M';
  PutLittle(File, 2, (unsigned)File.size(), 4);
  PutLittle(File, 10, 54, 4);
  PutLittle(File, 14, 40, 4);
  PutLittle(File, 18, Width, 4);
  PutLittle(File, 22, Height, 4);
  PutLittle(File, 26, 1, 2);
  PutLittle(File, 28, 24, 2);
  PutLittle(File, 30, 0, 4);
  return File;
}

// A raw 8-bit RGB PSD of Width x Height.
bytes Psd(unsigned Width, unsigned Height) {
  bytes File(26, 0);
  std::memcpy(File.data(), "8BPS", 4);
  PutBig(File, 4, 1, 2);
  PutBig(File, 12, 3, 2);
  PutBig(File, 14, Height, 4);
  PutBig(File, 18, Width, 4);
  PutBig(File, 22, 8, 2);
  PutBig(File, 24, 3, 2);
  File.resize(File.size() + 12 + 2, 0);  // three empty sections, raw data
  File.resize(File.size() + 3 * Width * Height, 0x55);
  return File;
}

struct decoded {
  torvex_uint8 *Pixels = nullptr;
  torvex_int32 Width = 0, Height = 0, Channels = 0;
  explicit decoded(bytes const &File) {
    Pixels = DecodeImageMemory(File.data(), (torvex_int32)File.size(), &Width, &Height, &Channels);
  }
  ~decoded() { FreeDecodedImage(Pixels); }
};

bytes Cut(bytes File, size_t Size) {
  File.resize(Size);
  return File;
}

// A file whose header claims more pixels than it holds is refused, however
// little it lacks: the decoder would fill the rest with zeros (an 18-byte
// TGA header claiming 16384 x 16384 became a gigabyte of zeros). The whole
// file is read.
TEST(TextureImage, ImagesShorterThanTheirPixelsAreRefused) {
  bytes Header(18, 0);
  Header[2] = 2, Header[16] = 32;
  PutLittle(Header, 12, 16384, 2);
  PutLittle(Header, 14, 16384, 2);
  bytes RunHeader = Header;
  RunHeader[2] = 10;
  struct image_case {
    const char *What;
    bytes File;
    int Width;  // 0: refused
  } Cases[] = {
      {"TGA header claiming 16384 x 16384", Header, 0},
      {"run-length TGA header claiming 16384 x 16384", RunHeader, 0},
      {"TGA header cut short, claiming 4162 x 8256 (the missing bytes read as zeros)",
       {0, 0, 2, 0, 0x93, 0, 0x1c, 0x40, 0x50, 0x40, 0x53, 0x38, 0x42, 0x10, 0x40, 0x20, 0x10}, 0},
      {"BMP header cut short", Cut(Bmp(5, 3), 20), 0},
      {"PSD without its sections", Cut(Psd(4, 2), 30), 0},
      {"TGA whole", Tga(5, 3, false), 5},
      {"TGA one byte short", Cut(Tga(5, 3, false), 18 + 45 - 1), 0},
      {"run-length TGA whole", Tga(5, 3, true), 5},
      {"run-length TGA without its packets", Cut(Tga(5, 3, true), 18 + 3), 0},
      {"BMP whole", Bmp(5, 3), 5},
      {"BMP without its last row's padding", Cut(Bmp(5, 3), 54 + 16 * 2 + 15), 5},
      {"BMP one pixel short", Cut(Bmp(5, 3), 54 + 16 * 2 + 12), 0},
      {"BMP header alone claiming 4096 x 4096", Cut(Bmp(4096, 4096), 54), 0},
      {"PSD whole", Psd(4, 2), 4},
      {"PSD one byte short", Cut(Psd(4, 2), 26 + 14 + 24 - 1), 0},
  };
  for (image_case const &Case : Cases) {
    decoded Image(Case.File);
    if (Case.Width) {
      ASSERT_NE(Image.Pixels, nullptr) << Case.What;
      EXPECT_EQ(Image.Width, Case.Width) << Case.What;
    } else {
      EXPECT_EQ(Image.Pixels, nullptr) << Case.What;
    }
  }
}

// Empty IDAT chunks carry nothing; one before the first chunk with data
// made stb_image copy to a null pointer. The image decodes as without it.
TEST(TextureImage, PngWithEmptyDataChunksDecodesAsWithout) {
  bytes Png = ReadTestFile(SharedFixturePath("crate_alpha.png"));
  ASSERT_GT(Png.size(), 33u);
  size_t At = 8;
  while (At + 8 <= Png.size() && std::memcmp(Png.data() + At + 4, "IDAT", 4) != 0)
    At += 12 + ((size_t)Png[At] << 24 | (size_t)Png[At + 1] << 16 | (size_t)Png[At + 2] << 8 | Png[At + 3]);
  ASSERT_LT(At + 8, Png.size());
  bytes Empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0, 0, 0, 0};
  PutBig(Empty, 8, (unsigned)crc32(0, Empty.data() + 4, 4), 4);
  bytes Guarded = Png;
  Guarded.insert(Guarded.begin() + (long)At, Empty.begin(), Empty.end());
  Guarded.insert(Guarded.begin() + (long)At, Empty.begin(), Empty.end());
  decoded Plain(Png), WithEmpty(Guarded);
  ASSERT_NE(Plain.Pixels, nullptr);
  ASSERT_NE(WithEmpty.Pixels, nullptr);
  ASSERT_EQ(WithEmpty.Width, Plain.Width);
  ASSERT_EQ(WithEmpty.Height, Plain.Height);
  EXPECT_EQ(std::memcmp(WithEmpty.Pixels, Plain.Pixels, (size_t)Plain.Width * (size_t)Plain.Height * 4), 0);
  // Cut inside the chunk list, the copy keeps what there is and fails as
  // the file itself fails.
  decoded Cut(bytes(Guarded.begin(), Guarded.begin() + (long)At + 20));
  EXPECT_EQ(Cut.Pixels, nullptr);
}

TEST(TextureImage, DeviceNamesAreRecognisedInAnyFolderAndNamespace) {
  struct name_case {
    const char *Path;
    bool Device;
  } Cases[] = {
      {"AUX", true},          {"AUX .png", true},     {"aux.tar.gz", true},      {"COM1", true},
      {"\\\\.\\COM1", true},  {"//./pipe/x", true},   {"\\\\?\\C:\\a.png", true}, {"C:\\textures\\nul.png", true},
      {"textures/LPT9", true}, {"conout$", true},     {"C:NUL", true},           {"auxiliary.png", false},
      {"com10.png", false},   {"textures/a.png", false}, {"\\\\server\\share\\a.png", false}, {"", false},
  };
  for (name_case const &Case : Cases) EXPECT_EQ(PathNamesWindowsDevice(Case.Path), Case.Device) << Case.Path;
}

// A texture whose name opens a device gives "Unable to read texture image"
// and is never opened (a serial port blocks the read for good), as an
// image too short for its pixels does.
TEST(TextureImage, DeviceNamesAndShortImagesGiveTheUnreadableImageError) {
  std::string Short = TestTempPath("texture_image_short.tga");
  bytes Header(18, 0);
  Header[2] = 2, Header[16] = 32;
  PutLittle(Header, 12, 16384, 2);
  PutLittle(Header, 14, 16384, 2);
  WriteTestFile("texture_image_short.tga", Header);
  fbx_test_scene S;
  for (std::string const &Name : {std::string("AUX"), std::string("AUX .png"), std::string("COM1"),
                                  std::string("\\\\.\\COM1"), std::string("nul.dds"), Short}) {
    FbxFileTexture *Texture = FbxFileTexture::Create(S.Scene, "T");
    Texture->SetFileName(Name.c_str());
    log_capture Log;
    EXPECT_EQ(LoadTextureImage(Texture), nullptr) << Name;
    EXPECT_TRUE(Log.Contains("Unable to read texture image \"" + Name + "\"")) << Name << Log.All();
  }
}

bytes ReadTextureFixture(std::string const &Name) {
  std::ifstream In(SourcePath("tests/fixtures/textures/" + Name), std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(In), {});
}

bool EndsWith(std::string const &Text, std::string const &End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// Headers claiming what their data cannot hold (JPEG frames and PPM sizes
// were decoded as whole images of invented pixels; a GIF and a PNG made the
// decoder take gigabytes before it gave up; a cut HDR row made it loop for
// good) and streams that end before their pixels: every one is refused.
TEST(TextureImage, ClaimsTheDataCannotHoldAreRefused) {
  for (hostile_image const &Case : MakeHostileImages()) {
    if (EndsWith(Case.FileName, ".dds")) continue;  // the DDS reader's
    decoded Image(Case.Bytes);
    EXPECT_EQ(Image.Pixels, nullptr) << Case.What << ": decoded as " << Image.Width << " x " << Image.Height;
  }
}

// Real files of every kind the decoder reads with a stream to walk (ImageMagick
// wrote them from crate_diffuse.png and crate_alpha.png): whole, each
// decodes; cut anywhere, each is refused or still holds every pixel (a GIF
// without its trailer, a file without padding after its last row).
TEST(TextureImage, EveryCutOfARealImageIsRefusedOrHoldsAllItsPixels) {
  struct fixture_case {
    char const *Name;
    int Width, Height;
  } const Cases[] = {{"crate_progressive.jpg", 64, 32}, {"crate_interlaced.gif", 64, 32}, {"crate_alpha_rle.tga", 30, 20},
                     {"crate_rle.psd", 64, 32},         {"crate.hdr", 64, 32},            {"crate_16bit.ppm", 64, 32}};
  for (fixture_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    bytes const File = ReadTextureFixture(Case.Name);
    decoded Whole(File);
    ASSERT_NE(Whole.Pixels, nullptr);
    ASSERT_EQ(Whole.Width, Case.Width);
    ASSERT_EQ(Whole.Height, Case.Height);
    size_t const Bytes = (size_t)Case.Width * (size_t)Case.Height * 4;
    for (size_t Length = 0; Length < File.size(); ++Length) {
      decoded Part(Cut(File, Length));
      if (!Part.Pixels) continue;
      ASSERT_EQ(Part.Width, Case.Width) << Length;
      ASSERT_EQ(Part.Height, Case.Height) << Length;
      ASSERT_EQ(std::memcmp(Part.Pixels, Whole.Pixels, Bytes), 0) << "cut at " << Length;
    }
  }
}

// A 16-bit PNM's samples are most significant byte first: the fixture's
// samples are each pixel's 8-bit value times 257 moved by 1 to 120, so
// that no sample's two bytes are equal and only the right scaling gives
// the pixels back (keeping the low byte gave other colours).
TEST(TextureImage, SixteenBitPnmHoldsTheImagePixels) {
  decoded Image(ReadTextureFixture("crate_16bit.ppm"));
  ASSERT_NE(Image.Pixels, nullptr);
  ASSERT_EQ(Image.Width, 64);
  ASSERT_EQ(Image.Height, 32);
  bytes const Expected = ReadTextureFixture("crate_diffuse.rgba");
  ASSERT_EQ(Expected.size(), 64u * 32u * 4u);
  for (size_t Pixel = 0; Pixel < 64 * 32; ++Pixel) {
    for (int C = 0; C < 3; ++C) ASSERT_EQ(Image.Pixels[4 * Pixel + C], Expected[4 * Pixel + C]) << Pixel;
    ASSERT_EQ(Image.Pixels[4 * Pixel + 3], 255) << Pixel;
  }
}

// Memory the heap cannot give while a texture loads (the record, the
// file's bytes or any block of the decoder) is memory that ran out, not an
// unreadable file: the load throws std::bad_alloc and leaves nothing
// allocated, so that the export is refused instead of written with the
// texture by reference. The heap fails each allocation of the load in turn.
TEST(TextureImage, MemoryRunningOutWhileLoadingThrows) {
  std::string const Path = SharedFixturePath("crate_alpha.png");
  fbx_test_scene S;
  FbxFileTexture *Texture = FbxFileTexture::Create(S.Scene, "T");
  Texture->SetFileName(Path.c_str());
  int Thrown = 0;
  for (torvex_int64 Successes = 0;; ++Successes) {
    ASSERT_LT(Successes, 1000) << "the load never finished";
    SCOPED_TRACE(Successes);
    texture_image *Image = nullptr;
    bool Threw = false;
    log_capture Log;
    void *Check = BeginAllocationCheck();
    {
      heap_failure_guard Failing(Successes, true);
      try {
        Image = LoadTextureImage(Texture);
      } catch (std::bad_alloc const &) {
        Threw = true;
      }
    }
    if (Image) {
      EXPECT_EQ(Image->Width, 30u);
      FreeTextureImage(Image);
      EXPECT_TRUE(EndAllocationCheck(Check));
      break;
    }
    EXPECT_TRUE(EndAllocationCheck(Check)) << Log.All();
    ASSERT_TRUE(Threw) << Log.All();
    EXPECT_FALSE(Log.Contains("Unable to read texture image")) << Log.All();
    ++Thrown;
  }
  // The record, the file's bytes and the decoder's blocks.
  EXPECT_GT(Thrown, 3);
}

// A P5 or P6 file of one row: the header and Samples, two bytes each
// (most significant first) when Maximum is above 255.
bytes Pnm(char Kind, unsigned Maximum, std::vector<unsigned> const &Samples) {
  unsigned const Channels = Kind == '6' ? 3 : 1;
  std::string const Header = std::string("P") + Kind + "\n" + std::to_string(Samples.size() / Channels) + " 1\n" +
                             std::to_string(Maximum) + "\n";
  bytes File(Header.begin(), Header.end());
  for (unsigned Sample : Samples) {
    if (Maximum > 255) File.push_back((unsigned char)(Sample >> 8));
    File.push_back((unsigned char)Sample);
  }
  return File;
}

// Samples scale by the file's maximum to 0..255 by one rule, Pillow's,
// whatever the maximum and the channels: round(sample / maximum x 255),
// ties to even, a sample above the maximum counting as the maximum. (Below
// 8 bits the raw samples were kept, so a maximum of 1 came out black; at
// 16 bits grey rounded otherwise than colour.)
TEST(TextureImage, PnmSamplesScaleByTheirMaximum) {
  struct pnm_case {
    char Kind;
    unsigned Maximum;
    std::vector<unsigned> Samples;
    std::vector<int> Values;  // red, green and blue in turn; grey: one a pixel
  } const Cases[] = {
      {'5', 1, {0, 1, 2}, {0, 255, 255}},
      {'6', 1, {1, 0, 1, 0, 1, 1}, {255, 0, 255, 0, 255, 255}},
      {'5', 2, {0, 1, 2}, {0, 128, 255}},
      {'6', 2, {1, 2, 0}, {128, 255, 0}},
      {'5', 15, {0, 1, 7, 8, 14, 15, 16}, {0, 17, 119, 136, 238, 255, 255}},
      {'6', 15, {1, 8, 15, 0, 7, 14}, {17, 136, 255, 0, 119, 238}},
      {'5', 100, {0, 1, 50, 99, 100}, {0, 3, 128, 252, 255}},
      {'6', 100, {50, 1, 99}, {128, 3, 252}},
      {'5', 254, {1, 127, 253, 254, 255}, {1, 128, 254, 255, 255}},
      {'6', 254, {127, 253, 255}, {128, 254, 255}},
      {'5', 255, {0, 1, 128, 255}, {0, 1, 128, 255}},
      {'5', 256, {0, 1, 128, 255, 256, 257}, {0, 1, 128, 254, 255, 255}},
      {'6', 256, {128, 255, 257}, {128, 254, 255}},
      {'5', 300, {1, 150, 299, 300}, {1, 128, 254, 255}},
      {'6', 300, {150, 299, 1}, {128, 254, 1}},
      {'5', 1000, {0, 3, 4, 500, 999, 1000, 1200}, {0, 1, 1, 128, 255, 255, 255}},
      {'6', 1000, {500, 2, 1, 1200, 1000, 0}, {128, 1, 0, 255, 255, 0}},
      {'5', 65535, {0, 128, 255, 256, 25755, 32767, 32768, 65280, 65535}, {0, 0, 1, 1, 100, 127, 128, 254, 255}},
      {'6', 65535, {255, 128, 256, 32767, 32768, 65280}, {1, 0, 1, 127, 128, 254}},
  };
  for (pnm_case const &Case : Cases) {
    SCOPED_TRACE(std::string("P") + Case.Kind + " of maximum " + std::to_string(Case.Maximum));
    decoded Image(Pnm(Case.Kind, Case.Maximum, Case.Samples));
    ASSERT_NE(Image.Pixels, nullptr);
    EXPECT_EQ(Image.Channels, Case.Kind == '6' ? 3 : 1);
    int const Channels = Case.Kind == '6' ? 3 : 1;
    ASSERT_EQ(Image.Width * Channels, (int)Case.Values.size());
    for (int Pixel = 0; Pixel < Image.Width; ++Pixel) {
      for (int C = 0; C < 3; ++C)
        EXPECT_EQ(Image.Pixels[4 * Pixel + C], Case.Values[(size_t)(Pixel * Channels + (Channels == 3 ? C : 0))])
            << "pixel " << Pixel << " component " << C;
      EXPECT_EQ(Image.Pixels[4 * Pixel + 3], 255);
    }
  }
  // No sample can be scaled by a maximum of 0.
  EXPECT_EQ(decoded(Pnm('5', 0, {0, 0})).Pixels, nullptr);
}

// A GIF of one frame of FrameW x FrameH at (0, 0) on a screen of ScreenW x
// ScreenH, with a black and white table and the LZW data (minimum code
// size Minimum) in sub-blocks of up to 255 bytes.
bytes GifFrame(unsigned ScreenW, unsigned ScreenH, unsigned FrameW, unsigned FrameH, unsigned Minimum, bytes const &Data) {
  bytes File = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLittle(File, 6, ScreenW, 2);
  PutLittle(File, 8, ScreenH, 2);
  PutLittle(File, 24, FrameW, 2);
  PutLittle(File, 26, FrameH, 2);
  File.push_back((unsigned char)Minimum);
  for (size_t At = 0; At < Data.size(); At += 255) {
    size_t const Length = std::min<size_t>(255, Data.size() - At);
    File.push_back((unsigned char)Length);
    File.insert(File.end(), Data.begin() + (long)At, Data.begin() + (long)(At + Length));
  }
  File.push_back(0);
  File.push_back(';');
  return File;
}

// LZW codes of minimum code size 2 (clear 4, end 5) packed from the lowest
// bit up, each as wide as a decoder reads it: 3 bits after a clear code,
// a bit more once the entry the next code makes needs it, at most 12.
unsigned const GifClear = 4, GifEnd = 5, GifFirstEntry = 6, GifEntries = 8192;
bytes PackLzwCodes(std::vector<unsigned> const &Codes) {
  bytes Out;
  unsigned long long Bits = 0;
  unsigned Count = 0, Width = 3, Next = GifFirstEntry;
  bool Fresh = true;  // no entry is made by the first code after a clear code
  for (unsigned Code : Codes) {
    Bits |= (unsigned long long)Code << Count;
    for (Count += Width; Count >= 8; Count -= 8, Bits >>= 8) Out.push_back((unsigned char)Bits);
    if (Code == GifClear) {
      Width = 3, Next = GifFirstEntry, Fresh = true;
      continue;
    }
    if (!Fresh) ++Next;
    Fresh = false;
    if (Next == 1u << Width && Width < 12) ++Width;
  }
  if (Count) Out.push_back((unsigned char)Bits);
  return Out;
}

// Codes that draw Pixels pixels of index 0 and end: after each clear code,
// index 0 and then a chain of codes each one pixel longer than the one
// before (each names the entry it makes), up to the longest a 12-bit code
// names (4,091 pixels); that code again until the table is full; a clear
// code to start over. A last code shorter than the next in line is the
// entry of the length still to draw.
std::vector<unsigned> ChainCodes(unsigned long long Pixels) {
  std::vector<unsigned> Codes = {GifClear};
  unsigned Next = GifFirstEntry;
  bool Fresh = true;
  while (Pixels > 0) {
    if (Fresh) {
      Codes.push_back(0);
      --Pixels, Fresh = false;
      continue;
    }
    unsigned const Code = std::min(Next, 4095u), Length = Code - 4;  // entry E draws E - 4 pixels
    Codes.push_back(Length <= Pixels ? Code : Pixels == 1 ? 0 : (unsigned)Pixels + 4);
    Pixels -= std::min<unsigned long long>(Length, Pixels);
    if (++Next == GifEntries && Pixels > 0) {
      Codes.push_back(GifClear);
      Next = GifFirstEntry, Fresh = true;
    }
  }
  Codes.push_back(GifEnd);
  return Codes;
}

// Segments of codes of one pixel each (index 0 and 1 in turn), each after
// a clear code and as many as the table takes (8,187).
std::vector<unsigned> LiteralCodes(unsigned Segments) {
  std::vector<unsigned> Codes;
  for (unsigned Segment = 0; Segment < Segments; ++Segment) {
    Codes.push_back(GifClear);
    for (unsigned Code = 0; Code < GifEntries - GifFirstEntry + 1; ++Code) Codes.push_back(Code % 2);
  }
  Codes.push_back(GifEnd);
  return Codes;
}

// A frame of Width x Height on a screen as large whose codes are Codes.
bytes GifScreen(unsigned Width, unsigned Height, std::vector<unsigned> const &Codes) {
  return GifFrame(Width, Height, Width, Height, 2, PackLzwCodes(Codes));
}

// A GIF's cost is its screen: every screen up to 4096 x 4096 is taken
// whatever its frame draws; a larger one only when the frame's codes draw
// it whole. Codes of one pixel each, eleven segments of them (90,069 codes
// in 130 KB), once passed a screen of 16384 x 16384, counted as if each
// drew one pixel more than the one before it; codes that truly draw the
// screen (a chain growing to the longest code, then that code again) are
// an image.
// A GIF with its screen made Width x Height.
bytes OnScreen(bytes File, unsigned Width, unsigned Height) {
  PutLittle(File, 6, Width, 2);
  PutLittle(File, 8, Height, 2);
  return File;
}

TEST(TextureImage, GifScreensAreBoundByWhatTheirCodesDraw) {
  bytes const EndsAfter1000 = ReadTextureFixture("gif_ends_after_1000.gif");
  bytes const OnePixel = {0x04};  // clear (4), index 0 (then the blocks end)
  std::vector<unsigned> Clears(671, 4);
  Clears.push_back(0);
  bytes ClearsFirst;
  for (size_t At = 0; At < Clears.size(); At += 8) {  // eight 3-bit codes in three bytes
    unsigned Bits = 0;
    for (size_t I = 0; I < 8 && At + I < Clears.size(); ++I) Bits |= Clears[At + I] << (3 * I);
    for (int Byte = 0; Byte < 3; ++Byte) ClearsFirst.push_back((unsigned char)(Bits >> (8 * Byte)));
  }
  unsigned long long const Screen8192 = 8192ull * 8192, Screen16384 = 16384ull * 16384, Screen4097 = 4097ull * 4096;
  struct screen_case {
    char const *What;
    bytes File;
    bool Taken;
  } const Cases[] = {
      {"1 x 1 frame on 4096 x 4096", GifFrame(4096, 4096, 1, 1, 2, OnePixel), true},
      {"1 x 1 frame on 4097 x 4096", GifFrame(4097, 4096, 1, 1, 2, OnePixel), false},
      {"1 x 1 frame on 16384 x 16384", GifFrame(16384, 16384, 1, 1, 2, OnePixel), false},
      {"1 x 1 frame after 252 bytes of clear codes on 8192 x 8192", GifFrame(8192, 8192, 1, 1, 2, ClearsFirst), false},
      {"1 x 1 frame after 252 bytes of clear codes on 4096 x 4096", GifFrame(4096, 4096, 1, 1, 2, ClearsFirst), true},
      {"64 x 64 frame whose codes end after 1,000 pixels on 4096 x 4096", OnScreen(EndsAfter1000, 4096, 4096), true},
      {"64 x 64 frame whose codes end after 1,000 pixels on 4097 x 4096", OnScreen(EndsAfter1000, 4097, 4096), false},
      {"64 x 64 frame whose codes end after 1,000 pixels on 8192 x 8192", OnScreen(EndsAfter1000, 8192, 8192), false},
      {"three segments of one-pixel codes on 8192 x 8192", GifScreen(8192, 8192, LiteralCodes(3)), false},
      {"eleven segments of one-pixel codes on 16384 x 16384", GifScreen(16384, 16384, LiteralCodes(11)), false},
      {"one-pixel codes on 4096 x 4096", GifScreen(4096, 4096, LiteralCodes(1)), true},
      {"a chain drawing 4097 x 4096", GifScreen(4097, 4096, ChainCodes(Screen4097)), true},
      {"a chain drawing a pixel less than 4097 x 4096", GifScreen(4097, 4096, ChainCodes(Screen4097 - 1)), false},
      {"a chain drawing 8192 x 8192", GifScreen(8192, 8192, ChainCodes(Screen8192)), true},
      {"a chain drawing 16384 x 16384", GifScreen(16384, 16384, ChainCodes(Screen16384)), true},
      {"a chain drawing a pixel less than 16384 x 16384", GifScreen(16384, 16384, ChainCodes(Screen16384 - 1)), false},
  };
  for (screen_case const &Case : Cases)
    EXPECT_EQ(ImageHoldsItsPixels(Case.File.data(), Case.File.size()), Case.Taken) << Case.What << " (" << Case.File.size() << " bytes)";
}

// A screen larger than 4096 x 4096 that the frame's codes draw whole is
// decoded, every pixel drawn; the count of what the codes draw is the
// decoder's.
TEST(TextureImage, GifScreensTheirCodesDrawAreDecoded) {
  decoded Image(GifScreen(4097, 4096, ChainCodes(4097ull * 4096)));
  ASSERT_NE(Image.Pixels, nullptr);
  ASSERT_EQ(Image.Width, 4097);
  ASSERT_EQ(Image.Height, 4096);
  size_t Wrong = 0;  // pixels other than opaque black
  for (size_t Pixel = 0; Pixel < 4097u * 4096u; ++Pixel) {
    torvex_uint8 const *Colour = Image.Pixels + 4 * Pixel;
    Wrong += (Colour[0] | Colour[1] | Colour[2] | (Colour[3] ^ 255)) != 0;
  }
  EXPECT_EQ(Wrong, 0u);
}

// The GIF fixtures of a 64 x 64 frame on a 64 x 64 screen: the frame's
// palette index at (X, Y), and its four colours.
int GifFixtureIndex(int X, int Y) { return (X / 3 + Y / 2 * 3) % 4; }
unsigned char const GifFixtureColours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};

// A frame's codes may end before its last pixel, with the end code or with
// the end of its data: the pixels drawn are the frame's, the others are
// left undrawn, transparent black (the fixtures' background is entry 0). A
// frame that ends early draws no more than its codes, so it is bound by
// its screen as any other (above).
TEST(TextureImage, GifFramesEndingBeforeTheirLastPixelAreDecoded) {
  struct early_case {
    char const *Name;
    int Drawn;
  } const Cases[] = {
      {"gif_ends_after_1000.gif", 1000},
      {"gif_ends_after_4042.gif", 4042},
      {"gif_no_end_code_after_2500.gif", 2500},
  };
  for (early_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    decoded Image(ReadTextureFixture(Case.Name));
    ASSERT_NE(Image.Pixels, nullptr);
    ASSERT_EQ(Image.Width, 64);
    ASSERT_EQ(Image.Height, 64);
    int Wrong = 0;
    for (int Pixel = 0; Pixel < 64 * 64; ++Pixel) {
      unsigned char Expected[4] = {0, 0, 0, 0};
      if (Pixel < Case.Drawn) {
        std::memcpy(Expected, GifFixtureColours[GifFixtureIndex(Pixel % 64, Pixel / 64)], 3);
        Expected[3] = 255;
      }
      Wrong += std::memcmp(Image.Pixels + 4 * Pixel, Expected, 4) != 0;
    }
    EXPECT_EQ(Wrong, 0);
  }
  // Clear (4), index 0 and the end code (5) in 3-bit codes: one pixel of
  // sixteen.
  decoded One(GifFrame(4, 4, 4, 4, 2, {0x44, 0x01}));
  ASSERT_NE(One.Pixels, nullptr);
  unsigned char const Black[4] = {0, 0, 0, 255}, None[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(One.Pixels, Black, 4), 0);
  for (int Pixel = 1; Pixel < 16; ++Pixel) EXPECT_EQ(std::memcmp(One.Pixels + 4 * Pixel, None, 4), 0) << Pixel;
}

// GIFs ImageMagick wrote, a frame on a larger screen: a 32 x 19 sprite at
// (400, 200) on 800 x 472 (blue, with a red rectangle from (8, 4) to
// (23, 14)), a 16 x 16 frame at (1024, 512) on 2048 x 2048 (green, with a
// light grey square from (4, 4) to (11, 11)). Pixels outside the frame are
// never drawn: transparent black.
TEST(TextureImage, GifFramesOnLargerScreensAreDecoded) {
  struct gif_case {
    char const *Name;
    int Width, Height, Left, Top, FrameWidth, FrameHeight;
    int Inner[4];  // left, top, right, bottom of the inner rectangle
    unsigned char Outer[3], InnerColour[3];
  } const Cases[] = {
      {"sprite_on_canvas.gif", 800, 472, 400, 200, 32, 19, {8, 4, 23, 14}, {48, 128, 192}, {224, 64, 32}},
      {"frame16_on_2048.gif", 2048, 2048, 1024, 512, 16, 16, {4, 4, 11, 11}, {32, 160, 64}, {240, 240, 240}},
  };
  for (gif_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    decoded Image(ReadTextureFixture(Case.Name));
    ASSERT_NE(Image.Pixels, nullptr);
    ASSERT_EQ(Image.Width, Case.Width);
    ASSERT_EQ(Image.Height, Case.Height);
    int Wrong = 0;
    for (int Y = 0; Y < Case.Height; ++Y) {
      for (int X = 0; X < Case.Width; ++X) {
        int const FX = X - Case.Left, FY = Y - Case.Top;
        bool const InFrame = FX >= 0 && FY >= 0 && FX < Case.FrameWidth && FY < Case.FrameHeight;
        bool const InInner = InFrame && FX >= Case.Inner[0] && FY >= Case.Inner[1] && FX <= Case.Inner[2] && FY <= Case.Inner[3];
        unsigned char const *Colour = InInner ? Case.InnerColour : Case.Outer;
        unsigned char const Expected[4] = {InFrame ? Colour[0] : (unsigned char)0, InFrame ? Colour[1] : (unsigned char)0,
                                           InFrame ? Colour[2] : (unsigned char)0, InFrame ? (unsigned char)255 : (unsigned char)0};
        Wrong += std::memcmp(Image.Pixels + 4 * ((size_t)Y * (size_t)Case.Width + (size_t)X), Expected, 4) != 0;
      }
    }
    EXPECT_EQ(Wrong, 0);
  }
}

// The decoder reads a frame's codes up to the end of its data whatever
// they draw; it stops at the code that draws the frame's last pixel, so
// that what follows costs nothing (4 KB of codes past a frame's pixels
// took minutes) and cannot refuse a whole frame: here a code the decoder
// refuses follows the last pixel, in the same byte or in the next.
TEST(TextureImage, GifCodesPastTheFramesLastPixelAreNotRead) {
  struct gif_case {
    char const *What;
    bytes File;
    int Width;
  } const Cases[] = {
      // 4-bit codes: clear (8), index 0, index 1, then 15 (undefined).
      {"a code in the last pixel's byte", GifFrame(2, 1, 2, 1, 3, {0x08, 0xF1}), 2},
      // 3-bit codes: clear (4), index 0, then 7 (undefined) across bytes.
      {"a code in the next byte", GifFrame(1, 1, 1, 1, 2, {0xC4, 0x01}), 1},
  };
  for (gif_case const &Case : Cases) {
    decoded Image(Case.File);
    ASSERT_NE(Image.Pixels, nullptr) << Case.What;
    ASSERT_EQ(Image.Width, Case.Width) << Case.What;
    unsigned char const Black[4] = {0, 0, 0, 255}, White[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(Image.Pixels, Black, 4), 0) << Case.What;
    if (Case.Width == 2) {
      EXPECT_EQ(std::memcmp(Image.Pixels + 4, White, 4), 0) << Case.What;
    }
  }
}

// A BMP of Width x Height with pixels of Bits bits (1, 4 or 8) whose index
// at (X, Y), rows top-down, is (X + 2Y) mod Used, and Entries palette
// entries of which entry I is (blue, green, red) = (I, 40 + 3I, 200 - I):
// with Os2 the 12-byte header and 3-byte entries, else the 40-byte header
// and 4-byte entries. Rows are stored bottom-up.
bytes PalettedBmp(bool Os2, unsigned Width, unsigned Height, unsigned Bits, unsigned Entries, unsigned Used) {
  unsigned const Header = Os2 ? 12 : 40, EntryBytes = Os2 ? 3 : 4, Row = (Width * Bits + 31) / 32 * 4;
  unsigned const Offset = 14 + Header + EntryBytes * Entries;
  bytes File(Offset + Row * Height, 0);
  File[0] = 'B', File[1] = 'M';
  PutLittle(File, 2, (unsigned)File.size(), 4);
  PutLittle(File, 10, Offset, 4);
  PutLittle(File, 14, Header, 4);
  PutLittle(File, 18, Width, Os2 ? 2 : 4);
  PutLittle(File, Os2 ? 20 : 22, Height, Os2 ? 2 : 4);
  PutLittle(File, Os2 ? 22 : 26, 1, 2);
  PutLittle(File, Os2 ? 24 : 28, Bits, 2);
  for (unsigned Entry = 0; Entry < Entries; ++Entry) {
    unsigned char *At = File.data() + 14 + Header + EntryBytes * Entry;
    At[0] = (unsigned char)Entry, At[1] = (unsigned char)(40 + 3 * Entry), At[2] = (unsigned char)(200 - Entry);
  }
  for (unsigned Y = 0; Y < Height; ++Y) {
    unsigned char *Line = File.data() + Offset + Row * (Height - 1 - Y);
    for (unsigned X = 0; X < Width; ++X) {
      unsigned const Index = (X + 2 * Y) % Used;
      if (Bits == 8) Line[X] = (unsigned char)Index;
      else if (Bits == 4) Line[X / 2] |= (unsigned char)(X % 2 ? Index : Index << 4);
      else Line[X / 8] |= (unsigned char)(Index << (7 - X % 8));
    }
  }
  return File;
}

// An OS/2 BMP (12-byte header) keeps its palette in 3-byte entries; the
// decoder counted them as if the header were 24 bytes long, so it read a
// few entries too few (or none, and the pixels from inside the palette)
// and took the rest from memory the file never set. Its pixels are the
// palette's entries, as in a BMP with the longer header.
TEST(TextureImage, Os2BmpsWithAPaletteHoldTheirPixels) {
  for (unsigned Bits : {1u, 4u, 8u}) {
    for (bool Os2 : {true, false}) {
      SCOPED_TRACE(std::to_string(Bits) + (Os2 ? " bits, OS/2 header" : " bits, 40-byte header"));
      unsigned const Entries = 1u << Bits, Width = 13, Height = 5;
      decoded Image(PalettedBmp(Os2, Width, Height, Bits, Entries, Entries));
      ASSERT_NE(Image.Pixels, nullptr);
      ASSERT_EQ(Image.Width, (int)Width);
      ASSERT_EQ(Image.Height, (int)Height);
      for (unsigned Y = 0; Y < Height; ++Y) {
        for (unsigned X = 0; X < Width; ++X) {
          unsigned const Index = (X + 2 * Y) % Entries;
          unsigned char const *Pixel = Image.Pixels + 4 * (Y * Width + X);
          EXPECT_EQ(Pixel[0], 200 - Index) << X << ", " << Y;
          EXPECT_EQ(Pixel[1], 40 + 3 * Index) << X << ", " << Y;
          EXPECT_EQ(Pixel[2], Index) << X << ", " << Y;
          EXPECT_EQ(Pixel[3], 255) << X << ", " << Y;
        }
      }
    }
  }
}

// The same BMP with its rows stored the other way: the height's sign turned
// and the rows in the other order.
bytes WithRowsTurned(bytes File) {
  auto Little = [&File](size_t At) {
    return (unsigned)File[At] | (unsigned)File[At + 1] << 8 | (unsigned)File[At + 2] << 16 | (unsigned)File[At + 3] << 24;
  };
  unsigned const Offset = Little(10), Width = Little(18), Bits = File[28] | File[29] << 8;
  int const Height = (int)Little(22), Rows = Height < 0 ? -Height : Height;
  size_t const Row = (Width * Bits + 31) / 32 * 4;
  PutLittle(File, 22, (unsigned)-Height, 4);
  for (int Y = 0; Y < Rows / 2; ++Y)
    std::swap_ranges(File.begin() + (long)(Offset + Row * (size_t)Y), File.begin() + (long)(Offset + Row * (size_t)(Y + 1)),
                     File.begin() + (long)(Offset + Row * (size_t)(Rows - 1 - Y)));
  return File;
}

// A negative height marks rows stored top-down, in every header the
// decoder reads and at every depth (the decoder's size query hands the
// sign on, and such files were refused): each fixture, 7 x 5 pixels whose
// rows differ, holds the pixels of the same image stored bottom-up.
TEST(TextureImage, TopDownBmpsHoldTheirPixels) {
  for (int Header : {40, 108, 124}) {
    for (int Bits : {1, 4, 8, 16, 24, 32}) {
      std::string const Name = "top_down_" + std::to_string(Header) + "_" + std::to_string(Bits) + ".bmp";
      SCOPED_TRACE(Name);
      bytes const File = ReadTextureFixture(Name);
      ASSERT_GT(File.size(), 54u);
      decoded TopDown(File), BottomUp(WithRowsTurned(File));
      ASSERT_NE(BottomUp.Pixels, nullptr);
      ASSERT_NE(TopDown.Pixels, nullptr);
      ASSERT_EQ(TopDown.Width, 7);
      ASSERT_EQ(TopDown.Height, 5);
      EXPECT_EQ(TopDown.Channels, BottomUp.Channels);
      EXPECT_EQ(std::memcmp(TopDown.Pixels, BottomUp.Pixels, 7 * 5 * 4), 0);
      EXPECT_NE(std::memcmp(TopDown.Pixels, TopDown.Pixels + 7 * 4, 7 * 4), 0);
    }
  }
}

// An OS/2 BMP of W x Height pixels, 24 bits or 8 with a full palette, with
// Rows rows of pixels.
bytes Os2Bmp(unsigned Height, unsigned Bits, unsigned Rows) {
  unsigned const Width = 5, Entries = Bits == 8 ? 256 : 0, Row = (Width * Bits + 31) / 32 * 4;
  unsigned const Offset = 26 + 3 * Entries;
  bytes File(Offset + Row * Rows, 0x21);
  File[0] = 'B', File[1] = 'M';
  PutLittle(File, 2, (unsigned)File.size(), 4);
  PutLittle(File, 10, Offset, 4);
  PutLittle(File, 14, 12, 4);
  PutLittle(File, 18, Width, 2);
  PutLittle(File, 20, Height, 2);
  PutLittle(File, 22, 1, 2);
  PutLittle(File, 24, Bits, 2);
  return File;
}

// An OS/2 header's sides are unsigned 16-bit numbers to the decoder (its
// format stores no rows top-down): a height of 0x8000 and above is beyond
// any texture however many rows follow, for the check before the decoder
// and for the rewrite of the header alike (the check took 0xFFFF as one
// row stored top-down).
TEST(TextureImage, Os2BmpHeightsAreReadUnsigned) {
  struct height_case {
    unsigned Height, Bits, Rows;
    bool Taken;
  } const Cases[] = {
      {0x8000, 24, 1, false}, {0xC000, 24, 0x4000, false}, {0xFFFF, 24, 1, false}, {0x4000, 24, 0x4000, true},
      {0x8000, 8, 1, false},  {0xC000, 8, 0x4000, false},  {0xFFFF, 8, 1, false},  {0x4000, 8, 0x4000, true},
  };
  for (height_case const &Case : Cases) {
    SCOPED_TRACE("height " + std::to_string(Case.Height) + ", " + std::to_string(Case.Bits) + " bits, " +
                 std::to_string(Case.Rows) + " rows");
    bytes const File = Os2Bmp(Case.Height, Case.Bits, Case.Rows);
    EXPECT_EQ(ImageHoldsItsPixels(File.data(), File.size()), Case.Taken);
    std::vector<torvex_uint8> Widened;
    EXPECT_EQ(WidenOs2BmpHeader(File.data(), File.size(), Widened), Case.Taken && Case.Bits == 8);
    decoded Image(File);
    EXPECT_EQ(Image.Pixels != nullptr, Case.Taken);
    if (Image.Pixels) {
      EXPECT_EQ(Image.Height, (int)Case.Height);
    }
  }
}

// A pixel naming an entry past its palette has no colour in the file (the
// decoder took one from memory the file never set): such a BMP is refused,
// as one without room for a palette; a short palette its pixels keep to is
// read.
TEST(TextureImage, BmpPixelsOutsideTheirPaletteAreRefused) {
  struct palette_case {
    char const *What;
    bytes File;
    bool Decoded;
  } const Cases[] = {
      {"OS/2, 8 bits, 4 entries, pixels 0 to 3", PalettedBmp(true, 7, 3, 8, 4, 4), true},
      {"OS/2, 8 bits, 4 entries, pixels 0 to 4", PalettedBmp(true, 7, 3, 8, 4, 5), false},
      {"OS/2, 4 bits, no entries", PalettedBmp(true, 7, 3, 4, 0, 1), false},
      {"40-byte header, 8 bits, 4 entries, pixels 0 to 3", PalettedBmp(false, 7, 3, 8, 4, 4), true},
      {"40-byte header, 8 bits, 4 entries, pixels 0 to 4", PalettedBmp(false, 7, 3, 8, 4, 5), false},
      {"40-byte header, 1 bit, 1 entry, pixels 0 and 1", PalettedBmp(false, 9, 2, 1, 1, 2), false},
  };
  for (palette_case const &Case : Cases) {
    decoded Image(Case.File);
    EXPECT_EQ(Image.Pixels != nullptr, Case.Decoded) << Case.What;
  }
}

// A texture file that is not a regular file is never read: a character
// device never ends (Z:\dev\zero under Wine was read until 2 GB), a pipe
// blocks or never ends, a folder is no image. Image files and DDS files
// alike give "Unable to read texture image" at once.
TEST(TextureImage, FilesThatAreNotRegularAreNeverRead) {
  std::string const Folder = TestTempPath("texture_folder.png"), DdsFolder = TestTempPath("texture_folder.dds");
  std::filesystem::create_directories(Folder);
  std::filesystem::create_directories(DdsFolder);
  std::vector<std::string> Names = {Folder, DdsFolder};
#ifdef _WIN32
  Names.push_back("Z:\\dev\\zero");
  Names.push_back("Z:\\dev\\zero.dds");  // not a device on Linux: no such file, refused as well
#else
  Names.push_back("/dev/zero");
  std::string const Pipe = TestTempPath("texture_pipe.png"), DdsPipe = TestTempPath("texture_pipe.dds");
  for (std::string const &Name : {Pipe, DdsPipe}) {
    std::remove(Name.c_str());
    ASSERT_EQ(mkfifo(Name.c_str(), 0600), 0) << Name;
    Names.push_back(Name);
  }
#endif
  fbx_test_scene S;
  for (std::string const &Name : Names) {
    FbxFileTexture *Texture = FbxFileTexture::Create(S.Scene, "T");
    Texture->SetFileName(Name.c_str());
    log_capture Log;
    EXPECT_EQ(LoadTextureImage(Texture), nullptr) << Name;
    EXPECT_TRUE(Log.Contains("Unable to read texture image \"" + Name + "\"")) << Name << Log.All();
  }
}

// A regular file larger than the largest texture can occupy is not read
// (a sparse file: nothing is written to the disk).
TEST(TextureImage, FilesLargerThanTheLargestTextureAreNotRead) {
  std::string const Path = TestTempPath("texture_huge.tga");
  {
    std::ofstream Out(Path, std::ios::binary);
  }
  std::filesystem::resize_file(Path, LargestTextureFileBytes + 1);
  torvex_int32 Width, Height, Channels;
  EXPECT_EQ(DecodeImageFile(Path.c_str(), &Width, &Height, &Channels), nullptr);
  std::filesystem::remove(Path);
}
}  // namespace
