#include "hostile_images.h"

#include <zlib.h>

#include <cstring>

namespace {
typedef std::vector<unsigned char> bytes;

void Append(bytes &Out, std::string const &Text) { Out.insert(Out.end(), Text.begin(), Text.end()); }
void AppendBig(bytes &Out, unsigned Value, int Size) {
  for (int i = Size - 1; i >= 0; --i) Out.push_back((unsigned char)(Value >> (8 * i)));
}
void AppendLittle(bytes &Out, unsigned Value, int Size) {
  for (int i = 0; i < Size; ++i) Out.push_back((unsigned char)(Value >> (8 * i)));
}

// A PNG chunk with its CRC; Length stands in for the data's own length when given.
void AppendPngChunk(bytes &Out, char const *Type, bytes const &Data, long long Length = -1) {
  AppendBig(Out, (unsigned)(Length < 0 ? (long long)Data.size() : Length), 4);
  size_t const Start = Out.size();
  Append(Out, Type);
  Out.insert(Out.end(), Data.begin(), Data.end());
  AppendBig(Out, (unsigned)crc32(0, Out.data() + Start, (uInt)(Out.size() - Start)), 4);
}

bytes PngHeader(unsigned Width, unsigned Height) {
  bytes Out;
  Append(Out, "\x89PNG\r\n\x1A\n");
  bytes Header;
  AppendBig(Header, Width, 4);
  AppendBig(Header, Height, 4);
  Header.insert(Header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  AppendPngChunk(Out, "IHDR", Header);
  return Out;
}

bytes Deflate(bytes const &Raw) {
  uLongf Length = compressBound((uLong)Raw.size());
  bytes Out(Length);
  compress2(Out.data(), &Length, Raw.data(), (uLong)Raw.size(), 9);
  Out.resize(Length);
  return Out;
}

// SOI, a baseline frame of Width x Height and three components, then Rest.
bytes JpegFrame(unsigned Width, unsigned Height) {
  bytes Out = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8};
  AppendBig(Out, Height, 2);
  AppendBig(Out, Width, 2);
  Out.push_back(3);
  for (unsigned char Id = 1; Id <= 3; ++Id) Out.insert(Out.end(), {Id, 0x11, 0});
  return Out;
}

// GIF with a two-colour table, a screen of ScreenW x ScreenH and one frame
// of FrameW x FrameH whose LZW data (minimum code size 2) is Data.
bytes Gif(unsigned ScreenW, unsigned ScreenH, unsigned FrameW, unsigned FrameH, bytes const &Data) {
  bytes Out;
  Append(Out, "GIF89a");
  AppendLittle(Out, ScreenW, 2);
  AppendLittle(Out, ScreenH, 2);
  Out.insert(Out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  Out.push_back(0x2C);
  AppendLittle(Out, 0, 4);
  AppendLittle(Out, FrameW, 2);
  AppendLittle(Out, FrameH, 2);
  Out.push_back(0);
  Out.push_back(2);
  Out.push_back((unsigned char)Data.size());
  Out.insert(Out.end(), Data.begin(), Data.end());
  Out.push_back(0);
  Out.push_back(';');
  return Out;
}

// The same with Data cut into sub-blocks of 255 bytes.
bytes GifBlocks(unsigned ScreenW, unsigned ScreenH, unsigned FrameW, unsigned FrameH, bytes const &Data) {
  bytes Out = Gif(ScreenW, ScreenH, FrameW, FrameH, {});
  Out.resize(Out.size() - 3);  // the empty block, the blocks' end and the trailer
  for (size_t At = 0; At < Data.size(); At += 255) {
    size_t const Length = Data.size() - At < 255 ? Data.size() - At : 255;
    Out.push_back((unsigned char)Length);
    Out.insert(Out.end(), Data.begin() + (long)At, Data.begin() + (long)(At + Length));
  }
  Out.push_back(0);
  Out.push_back(';');
  return Out;
}

// 3-bit LZW codes packed from the lowest bit up.
bytes PackThreeBitCodes(std::vector<unsigned> const &Codes) {
  bytes Out;
  unsigned Bits = 0, Count = 0;
  for (unsigned Code : Codes) {
    Bits |= Code << Count;
    Count += 3;
    while (Count >= 8) {
      Out.push_back((unsigned char)Bits);
      Bits >>= 8;
      Count -= 8;
    }
  }
  if (Count) Out.push_back((unsigned char)Bits);
  return Out;
}

// An 8 x 8 Radiance file whose run-length rows stop after Rows rows.
bytes HdrRows(unsigned Height, unsigned Rows) {
  bytes Out;
  Append(Out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(Height) + " +X 8\n");
  for (unsigned Row = 0; Row < Rows; ++Row) {
    Out.insert(Out.end(), {2, 2, 0, 8});
    for (int Component = 0; Component < 4; ++Component) Out.insert(Out.end(), {128 + 8, 100});
  }
  Out.insert(Out.end(), {2, 2, 0, 8, 128 + 4, 100});  // a row that stops inside its first component
  return Out;
}

bytes TgaRunLength(unsigned Width, unsigned Height, unsigned Packets) {
  bytes Out(18, 0);
  Out[2] = 10, Out[16] = 24;
  Out[12] = (unsigned char)Width, Out[13] = (unsigned char)(Width >> 8);
  Out[14] = (unsigned char)Height, Out[15] = (unsigned char)(Height >> 8);
  for (unsigned i = 0; i < Packets; ++i) Out.insert(Out.end(), {0x80, 1, 2, 3});  // one pixel each
  return Out;
}

bytes PsdRunLength(unsigned Width, unsigned Height, unsigned Packets) {
  bytes Out;
  Append(Out, "8BPS");
  AppendBig(Out, 1, 2);
  Out.resize(Out.size() + 6, 0);
  AppendBig(Out, 3, 2);
  AppendBig(Out, Height, 4);
  AppendBig(Out, Width, 4);
  AppendBig(Out, 8, 2);
  AppendBig(Out, 3, 2);
  Out.resize(Out.size() + 12, 0);  // three empty sections
  AppendBig(Out, 1, 2);           // run-length
  Out.resize(Out.size() + 2 * 3 * Height, 0);
  for (unsigned i = 0; i < Packets; ++i) Out.insert(Out.end(), {0x00, 7});  // one byte each
  return Out;
}

} // namespace

std::vector<hostile_image> MakeHostileImages() {
  std::vector<hostile_image> Images;
  bytes Jpeg = JpegFrame(16384, 16384);
  Jpeg.insert(Jpeg.end(), {0xFF, 0xD9});
  Images.push_back({"23-byte JPEG: start, frame of 16384 x 16384, end", "claim.jpg", Jpeg});
  bytes Scan = JpegFrame(16384, 16384);
  Scan.insert(Scan.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
  Images.push_back({"JPEG of 16384 x 16384 with a scan of two bytes", "short_scan.jpg", Scan});
  bytes Open = JpegFrame(64, 64);
  Open.insert(Open.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 0x12, 0x34, 0x56});
  Images.push_back({"JPEG whose scan runs into the end of the file", "open_scan.jpg", Open});
  bytes Codes = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x3F, 0x00};  // a DC table of 300 codes in 319 bytes
  Codes.resize(Codes.size() + 14, 0);
  Codes.insert(Codes.end(), {45, 255});
  Codes.resize(Codes.size() + 300, 0);
  bytes CodesFrame = JpegFrame(8, 8);
  Codes.insert(Codes.end(), CodesFrame.begin() + 2, CodesFrame.end());
  Codes.insert(Codes.end(), {0xFF, 0xD9});
  Images.push_back({"JPEG whose Huffman table has 300 codes", "codes.jpg", Codes});
  bytes Undefined = JpegFrame(8, 8);
  Undefined.insert(Undefined.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
  Images.push_back({"JPEG whose scan uses Huffman tables never defined", "undefined_tables.jpg", Undefined});
  bytes Wide;
  Append(Wide, "P6\n99999999999 1\n255\n");
  Wide.resize(Wide.size() + 64, 0x7F);
  Images.push_back({"PPM whose width overflows an int", "wide.ppm", Wide});
  bytes Ppm;
  Append(Ppm, "P6\n16384 16384\n255\n");
  Ppm.resize(35, 0x7F);
  Images.push_back({"35-byte PPM claiming 16384 x 16384", "claim.ppm", Ppm});
  bytes Pgm;
  Append(Pgm, "P5 4 4 65535\n");
  Pgm.resize(Pgm.size() + 31, 0x7F);
  Images.push_back({"16-bit PGM one byte short", "short.pgm", Pgm});
  bytes Claim = Gif(16384, 16384, 16384, 16384, {});
  Claim.resize(29);  // ends after the frame's descriptor
  Images.push_back({"29-byte GIF: screen and frame of 16384 x 16384, no data", "claim.gif", Claim});
  // Clear (4), then index 0 and the end code (5) in 3-bit codes.
  Images.push_back({"GIF of 16384 x 16384 drawing one pixel", "one_pixel.gif", Gif(16384, 16384, 16384, 16384, {0x44, 0x01})});
  Images.push_back({"GIF screen of 16384 x 16384 around a 1 x 1 frame", "screen.gif", Gif(16384, 16384, 1, 1, {0x44, 0x01})});
  // 4,097 bytes of clear codes (4) before the one pixel (index 0) and the
  // end code (5): a clear code draws nothing.
  std::vector<unsigned> Clears(4097 * 8 / 3, 4);
  Clears.push_back(0);
  Clears.push_back(5);
  Images.push_back({"GIF screen of 16384 x 16384 around a 1 x 1 frame after 4,097 bytes of clear codes", "clears.gif",
                    GifBlocks(16384, 16384, 1, 1, PackThreeBitCodes(Clears))});
  // One-pixel codes (index 0, index 1) with a clear code (4) before each
  // pair, and the end code (5): no pair can draw more than three pixels,
  // however many codes there are.
  for (unsigned Side : {8192u, 16384u}) {
    std::vector<unsigned> Pairs;
    for (unsigned Pair = 0; Pair < Side; ++Pair) Pairs.insert(Pairs.end(), {4, 0, 1});
    Pairs.push_back(5);
    std::string const Name = std::to_string(Side);
    Images.push_back({"GIF screen of " + Name + " x " + Name + " around a 2 x " + Name +
                          " frame of one-pixel codes, a clear code before each pair",
                      "pairs_" + Name + ".gif", GifBlocks(Side, Side, 2, Side, PackThreeBitCodes(Pairs))});
  }
  bytes Png = PngHeader(16384, 16384);
  AppendPngChunk(Png, "IDAT", bytes(60, 0x55), 620 << 20);
  Png.resize(113, 0);
  Images.push_back({"113-byte PNG whose data chunk claims 620 MB", "chunk_claim.png", Png});
  bytes Ratio = PngHeader(16384, 16384);
  AppendPngChunk(Ratio, "IDAT", Deflate(bytes(1 << 16, 0)));
  AppendPngChunk(Ratio, "IEND", {});
  Images.push_back({"PNG of 16384 x 16384 with data for 64 KB of rows", "ratio.png", Ratio});
  bytes Bomb = PngHeader(1, 1);
  AppendPngChunk(Bomb, "IDAT", Deflate(bytes(64 << 20, 0)));
  AppendPngChunk(Bomb, "IEND", {});
  Images.push_back({"PNG of 1 x 1 whose data inflates to 64 MB", "bomb.png", Bomb});
  Images.push_back({"run-length TGA of 64 x 64 whose packets stop after 200 pixels", "short_runs.tga",
                    TgaRunLength(64, 64, 200)});
  Images.push_back({"run-length PSD of 64 x 64 whose first channel stops after 200 pixels", "short_runs.psd",
                    PsdRunLength(64, 64, 200)});
  Images.push_back({"run-length HDR of 8 x 8 cut inside its fourth row", "cut_rows.hdr", HdrRows(8, 3)});
  bytes Flat;
  Append(Flat, "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 4\n");
  Flat.resize(Flat.size() + 64, 0x80);
  Images.push_back({"flat HDR of 4 x 16384 with 16 pixels", "flat.hdr", Flat});
  bytes Pic(88, 0);
  std::memcpy(Pic.data(), "\x53\x80\xF6\x34", 4);
  Append(Pic, "PICT");
  AppendBig(Pic, 16384, 2);
  AppendBig(Pic, 16384, 2);
  Pic.resize(104, 0);
  Pic.insert(Pic.end(), {0, 8, 0, 0});  // one raw packet of no channels: nothing is read
  Pic.resize(Pic.size() + 4, 0);
  Images.push_back({"PIC of 16384 x 16384 whose packets read nothing", "empty.pic", Pic});
  bytes Dds(128, 0);
  std::memcpy(Dds.data(), "DDS ", 4);
  Dds[4] = 124;
  Dds[8] = 2 | 4, Dds[9] = 0x10;  // height, width, pixel format
  Dds[13] = 0x20;                 // height 8192
  Dds[17] = 0x40;                 // width 16384
  std::memcpy(Dds.data() + 84, "DXT3", 4);
  Dds.resize(157, 0x55);
  Images.push_back({"157-byte DDS claiming 16384 x 8192 DXT3", "claim.dds", Dds});
  return Images;
}
