// Image files checked against the pixels they claim, format by format, as
// stb_image recognises them: JPEG, PNG, BMP, GIF, PSD, PIC, PNM (P5, P6),
// HDR, and TGA for everything else. Each check follows the decoder's own
// reading of the file, so that it refuses the files the decoder would fill
// with invented pixels, and no file the decoder reads whole. A file the
// decoder would refuse by itself is refused here too: several formats have
// the decoder size its buffers by the header before it finds the fault (a
// GIF's screen, an HDR image's floats).
#include "fbx_torvex_image_claims.h"

#include <cstdlib>
#include <cstring>

namespace {

// Sides above this the decoder refuses by itself.
torvex_uint64 const LargestSide = 16384;

torvex_uint32 Little16(torvex_uint8 const *At) { return (torvex_uint32)At[0] | (torvex_uint32)At[1] << 8; }
torvex_uint32 Little32(torvex_uint8 const *At) { return Little16(At) | Little16(At + 2) << 16; }
torvex_uint32 Big16(torvex_uint8 const *At) { return (torvex_uint32)At[0] << 8 | At[1]; }
torvex_uint32 Big32(torvex_uint8 const *At) { return Big16(At) << 16 | Big16(At + 2); }

bool StartsWith(torvex_uint8 const *Data, torvex_uint64 Size, char const *Magic, torvex_uint64 Length) {
  return Size >= Length && std::memcmp(Data, Magic, (size_t)Length) == 0;
}

// ---- PNG ----

// Deflate's best ratio: a 258-byte match in two one-bit codes.
torvex_uint64 const DeflateBestRatio = 1032;

// Every chunk lies inside the file up to the image end, and the data
// chunks together can inflate to the rows the header claims.
bool PngHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  torvex_uint64 At = 8, Rows = 0, RowBytes = 0, Compressed = 0;
  bool Header = false;
  for (;;) {
    if (Size - At < 8) return false;  // the image end never came
    torvex_uint64 const Length = Big32(Data + At);
    bool const End = std::memcmp(Data + At + 4, "IEND", 4) == 0;
    // The image end's CRC is never read; every other chunk's is.
    if (Length + (End ? 8 : 12) > Size - At) return false;
    if (End) break;
    if (std::memcmp(Data + At + 4, "IHDR", 4) == 0 && Length >= 13 && !Header) {
      torvex_uint64 const Width = Big32(Data + At + 8), Height = Big32(Data + At + 12);
      torvex_uint32 const Depth = Data[At + 16], Color = Data[At + 17];
      static torvex_uint8 const Channels[7] = {1, 0, 3, 1, 2, 0, 4};
      if (Width > LargestSide || Height > LargestSide || Color > 6 || !Channels[Color] || Depth > 16) return false;
      Header = true;
      Rows = Height;
      RowBytes = 1 + (Width * Channels[Color] * Depth + 7) / 8;  // a filter byte and the samples
    }
    if (std::memcmp(Data + At + 4, "IDAT", 4) == 0) Compressed += Length;
    At += 12 + Length;
  }
  // Interlaced rows take more bytes than these, never fewer.
  return Header && Rows * RowBytes <= Compressed * DeflateBestRatio;
}

// ---- JPEG ----

bool IsJpegFrame(torvex_uint32 Marker) {
  return Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
}

// Where a scan's entropy-coded data ends: at the first marker that is not
// a restart (stuffed zeros and fill bytes are data); Size when it runs into
// the end of the file.
torvex_uint64 FindScanEnd(torvex_uint8 const *Data, torvex_uint64 Size, torvex_uint64 At) {
  while (At + 1 < Size) {
    void const *Found = std::memchr(Data + At, 0xFF, (size_t)(Size - At - 1));
    if (!Found) return Size;
    At = (torvex_uint64)((torvex_uint8 const *)Found - Data);
    torvex_uint32 const Next = Data[At + 1];
    if (Next != 0 && Next != 0xFF && (Next < 0xD0 || Next > 0xD7)) return At;
    At += Next == 0xFF ? 1 : 2;
  }
  return Size;
}

// The Huffman tables of one DHT segment of Length bytes at At: each within
// the segment, of at most 256 codes whose lengths fit (the decoder writes
// its tables before it checks them), DC categories of at most 15 bits.
// Marks the tables defined; false for a table the decoder must not see.
bool ReadHuffmanTables(torvex_uint8 const *Data, torvex_uint64 At, torvex_uint64 Length, bool (&Defined)[2][4]) {
  torvex_uint64 Left = Length - 2;
  At += 2;
  while (Left > 0) {
    if (Left < 17) return false;
    torvex_uint32 const Class = Data[At] >> 4, Slot = Data[At] & 15;
    if (Class > 1 || Slot > 3) return false;
    torvex_uint64 Codes = 0, Code = 0;
    for (int Bits = 1; Bits <= 16; ++Bits) {
      Codes += Data[At + (torvex_uint64)Bits];
      Code += Data[At + (torvex_uint64)Bits];
      if (Code > ((torvex_uint64)1 << Bits)) return false;
      Code <<= 1;
    }
    if (Codes > 256 || Left - 17 < Codes) return false;
    for (torvex_uint64 Symbol = 0; Class == 0 && Symbol < Codes; ++Symbol)
      if (Data[At + 17 + Symbol] > 15) return false;
    Defined[Class][Slot] = true;
    At += 17 + Codes;
    Left -= 17 + Codes;
  }
  return true;
}

// A scan header of Length bytes at At names one to four components, each
// with Huffman tables defined before it where the scan decodes with them
// (a progressive scan uses only its DC or its AC tables, and a DC
// refinement neither).
bool ScanUsesDefinedTables(torvex_uint8 const *Data, torvex_uint64 At, torvex_uint64 Length, bool Progressive,
                           bool const (&Defined)[2][4]) {
  if (Length < 3) return false;
  torvex_uint64 const Components = Data[At + 2];
  if (Components < 1 || Components > 4 || Length != 6 + 2 * Components) return false;
  torvex_uint64 const Tail = At + 3 + 2 * Components;
  torvex_uint32 const Start = Data[Tail], High = Data[Tail + 2] >> 4;
  bool const UsesDC = !Progressive || (Start == 0 && High == 0), UsesAC = !Progressive || Start > 0;
  for (torvex_uint64 Component = 0; Component < Components; ++Component) {
    torvex_uint32 const Tables = Data[At + 4 + 2 * Component], DC = Tables >> 4, AC = Tables & 15;
    if (DC > 3 || AC > 3) return false;
    if ((UsesDC && !Defined[0][DC]) || (UsesAC && !Defined[1][AC])) return false;
  }
  return true;
}

// Every segment lies inside the file, the Huffman tables are sound and
// defined before the scans that use them, every scan ends at a marker
// before the image end, and the scans hold at least a bit for every 8 x 8
// block of the frame (no Huffman code is shorter).
bool JpegHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  torvex_uint64 At = 0, Blocks = 0, Entropy = 0;
  bool Frame = false, Scan = false, Progressive = false;
  bool Defined[2][4] = {};
  while (At < Size && Data[At] == 0xFF) ++At;
  ++At;  // the image start
  for (;;) {
    // The decoder steps over bytes between segments to the next marker.
    while (At < Size && Data[At] != 0xFF) ++At;
    while (At < Size && Data[At] == 0xFF) ++At;
    if (At >= Size) return false;  // the image end never came
    torvex_uint32 const Marker = Data[At++];
    if (Marker == 0xD9) break;
    if (Marker == 0xD8 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) continue;
    if (Size - At < 2) return false;
    torvex_uint64 const Length = Big16(Data + At);
    if (Length < 2 || Length > Size - At) return false;
    if (IsJpegFrame(Marker) && !Frame) {
      if (Length < 7) return false;
      Frame = true;
      Progressive = Marker == 0xC2;
      torvex_uint64 const Height = Big16(Data + At + 3), Width = Big16(Data + At + 5);
      Blocks = (Width + 7) / 8 * ((Height + 7) / 8);
    }
    if (Marker == 0xC4 && !ReadHuffmanTables(Data, At, Length, Defined)) return false;
    if (Marker == 0xDA && (!Frame || !ScanUsesDefinedTables(Data, At, Length, Progressive, Defined))) return false;
    At += Length;
    if (Marker == 0xDA) {
      torvex_uint64 const End = FindScanEnd(Data, Size, At);
      if (End >= Size) return false;  // the scan runs into the end of the file
      Entropy += End - At;
      Scan = true;
      At = End;
    }
  }
  return Frame && Scan && Entropy * 8 >= Blocks;
}

// ---- GIF ----

// Every screen up to this many pixels (4096 x 4096, 64 MB of RGBA) is
// taken whatever its frame draws: the decoder's cost is the screen's.
torvex_uint64 const LargestFreeGifScreen = 4096 * 4096;

// Bytes of the data sub-blocks starting at At; At moves past their end.
// False when a block or the blocks' end lies past the end of the file.
bool SkipGifSubBlocks(torvex_uint8 const *Data, torvex_uint64 Size, torvex_uint64 *At) {
  for (;;) {
    if (*At >= Size) return false;
    torvex_uint64 const Length = Data[(*At)++];
    if (Length == 0) return true;
    if (Length > Size - *At) return false;
    *At += Length;
  }
}

// The pixels the decoder draws from one frame's LZW data, counted as it
// decodes them (only the string length of each code is kept: a root code
// draws one pixel, a table entry one more than the code it was made from),
// stopping once Wanted are drawn or the data ends; and where the decoder
// then stands in the data.
struct lzw_count {
  torvex_uint64 Pixels = 0;  // the last code's whole string, also past Wanted
  bool Refused = false;     // the decoder refuses the codes by itself
  bool Cut = false;         // the data runs past the end of the file
  bool Ended = false;       // the end code or the data's end came first
  // Once Wanted are drawn: the end of the last byte read, the length byte
  // of its sub-block (0: none was read) and the bytes left in it, the bits
  // of that byte not yet taken, the size of the next code and the end code.
  torvex_uint64 End = 0, BlockAt = 0, BlockLeft = 0;
  torvex_int32 ValidBits = 0, CodeSize = 0, EndCode = 0;
};

lzw_count CountLzwPixels(torvex_uint8 const *Data, torvex_uint64 Size, torvex_uint64 At, torvex_uint32 MinimumCodeSize,
                         torvex_uint64 Wanted) {
  lzw_count Count;
  static thread_local torvex_uint16 Lengths[8192 + 1];
  torvex_int32 const Clear = 1 << MinimumCodeSize;
  for (torvex_int32 Code = 0; Code < Clear; ++Code) Lengths[Code] = 1;
  torvex_int32 CodeSize = (torvex_int32)MinimumCodeSize + 1, Mask = (1 << CodeSize) - 1, Available = Clear + 2,
               Old = -1;
  bool First = true;
  torvex_uint32 Bits = 0;
  torvex_int32 ValidBits = 0;
  torvex_uint64 BlockLeft = 0, BlockAt = 0;
  while (Count.Pixels < Wanted) {
    if (ValidBits < CodeSize) {
      if (BlockLeft == 0) {
        if (At >= Size) {
          Count.Cut = true;
          return Count;
        }
        BlockAt = At;
        BlockLeft = Data[At++];
        if (BlockLeft == 0) {  // the data ends
          Count.Ended = true;
          return Count;
        }
        if (BlockLeft > Size - At) {
          Count.Cut = true;
          return Count;
        }
      }
      --BlockLeft;
      Bits |= (torvex_uint32)Data[At++] << ValidBits;
      ValidBits += 8;
      continue;
    }
    torvex_int32 const Code = (torvex_int32)(Bits & (torvex_uint32)Mask);
    Bits >>= CodeSize;
    ValidBits -= CodeSize;
    if (Code == Clear) {
      CodeSize = (torvex_int32)MinimumCodeSize + 1, Mask = (1 << CodeSize) - 1, Available = Clear + 2, Old = -1;
      First = false;
    } else if (Code == Clear + 1) {
      Count.Ended = true;
      return Count;
    } else if (Code <= Available) {
      if (First) {
        Count.Refused = true;
        return Count;
      }
      if (Old >= 0) {
        if (Available >= 8192) {
          Count.Refused = true;
          return Count;
        }
        Lengths[Available++] = (torvex_uint16)(Lengths[Old] + 1 > 8192 ? 8192 : Lengths[Old] + 1);
      } else if (Code == Available) {
        Count.Refused = true;
        return Count;
      }
      Count.Pixels += Lengths[Code];
      if ((Available & Mask) == 0 && Available <= 0x0FFF) {
        ++CodeSize;
        Mask = (1 << CodeSize) - 1;
      }
      Old = Code;
    } else {
      Count.Refused = true;
      return Count;
    }
  }
  Count.End = At, Count.BlockAt = BlockAt, Count.BlockLeft = BlockLeft;
  Count.ValidBits = ValidBits, Count.CodeSize = CodeSize, Count.EndCode = Clear + 1;
  return Count;
}

// The first frame of a GIF (the one the decoder reads) and what its codes
// draw; Found is false when a block before it lies outside the file or the
// decoder would refuse what comes before it.
struct gif_frame {
  bool Found = false;
  torvex_uint64 ScreenWidth = 0, ScreenHeight = 0, Width = 0, Height = 0;
  bool Inside = false;  // inside the screen, with a colour table
  torvex_uint64 DataAt = 0;  // its LZW data (after the minimum code size)
  lzw_count Count;
};

gif_frame FindGifFrame(torvex_uint8 const *Data, torvex_uint64 Size) {
  gif_frame Frame;
  if (Size < 13) return Frame;
  Frame.ScreenWidth = Little16(Data + 6), Frame.ScreenHeight = Little16(Data + 8);
  torvex_uint32 const Flags = Data[10];
  torvex_uint64 At = 13;
  if (Flags & 0x80) At += 3 * (2u << (Flags & 7));
  for (;;) {
    if (At >= Size) return Frame;
    torvex_uint32 const Tag = Data[At++];
    if (Tag == 0x21) {  // an extension: a label and sub-blocks
      if (At >= Size) return Frame;
      if (Data[At++] == 0xF9) {
        if (At >= Size) return Frame;
        torvex_uint64 const Length = Data[At++];
        if (Length > Size - At) return Frame;
        At += Length;
        // The decoder reads the blocks after a graphic control of the
        // usual length only.
        if (Length != 4) continue;
      }
      if (!SkipGifSubBlocks(Data, Size, &At)) return Frame;
    } else if (Tag == 0x2C) {
      if (Size - At < 9) return Frame;
      torvex_uint64 const Left = Little16(Data + At), Top = Little16(Data + At + 2);
      Frame.Width = Little16(Data + At + 4), Frame.Height = Little16(Data + At + 6);
      torvex_uint32 const FrameFlags = Data[At + 8];
      At += 9;
      if (FrameFlags & 0x80) At += 3 * (2u << (FrameFlags & 7));
      Frame.Inside = Left + Frame.Width <= Frame.ScreenWidth && Top + Frame.Height <= Frame.ScreenHeight &&
                     ((Flags | FrameFlags) & 0x80);
      if (!Frame.Inside || At >= Size) return Frame;
      torvex_uint32 const MinimumCodeSize = Data[At++];
      if (MinimumCodeSize > 12) return Frame;
      Frame.Found = true;
      Frame.DataAt = At;
      Frame.Count = CountLzwPixels(Data, Size, At, MinimumCodeSize, Frame.Width * Frame.Height);
      return Frame;
    } else {
      return Frame;  // the decoder refuses anything else (the trailer ends an image without frames)
    }
  }
}

// The decoder reads the first frame: every block before it lies inside
// the file, and the frame's codes lie inside it up to the frame's last
// pixel or the end of its data (the decoder leaves the pixels after that
// undrawn). A screen above LargestFreeGifScreen must be drawn whole by the
// frame's codes: the decoder sizes its buffers by the screen, so codes
// that draw a few pixels must not claim a large one.
bool GifHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  gif_frame const Frame = FindGifFrame(Data, Size);
  if (!Frame.Found || Frame.Count.Refused || Frame.Count.Cut) return false;
  torvex_uint64 const Screen = Frame.ScreenWidth * Frame.ScreenHeight, FramePixels = Frame.Width * Frame.Height;
  // A code's string stops at the frame's last pixel.
  torvex_uint64 const Drawn = Frame.Count.Pixels < FramePixels ? Frame.Count.Pixels : FramePixels;
  return Screen <= LargestFreeGifScreen || Screen <= Drawn;
}

// ---- PNM ----

// The decoder's header reading: a byte read past the end reads as 0.
struct pnm_reader {
  torvex_uint8 const *Data;
  torvex_uint64 Size, At;
  bool AtEnd() const { return At >= Size; }
  char Next() { return At < Size ? (char)Data[At++] : 0; }
};

bool IsPnmSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\v' || C == '\f' || C == '\r'; }

void SkipPnmSpace(pnm_reader *Reader, char *C) {
  for (;;) {
    while (!Reader->AtEnd() && IsPnmSpace(*C)) *C = Reader->Next();
    if (Reader->AtEnd() || *C != '#') return;
    while (!Reader->AtEnd() && *C != '\n' && *C != '\r') *C = Reader->Next();
  }
}

// A header number as the decoder reads it; -1 for one too large for the
// decoder's int (it would overflow).
torvex_int64 ReadPnmInteger(pnm_reader *Reader, char *C) {
  torvex_int64 Value = 0;
  while (!Reader->AtEnd() && *C >= '0' && *C <= '9') {
    if (Value >= 0) Value = Value * 10 + (*C - '0');
    if (Value > 0x7FFFFFFF) Value = -1;
    *C = Reader->Next();
  }
  return Value;
}

} // namespace

bool ReadPnmHeader(torvex_uint8 const *Data, torvex_uint64 Size, pnm_header *Header) {
  if (!StartsWith(Data, Size, "P5", 2) && !StartsWith(Data, Size, "P6", 2)) return false;
  pnm_reader Reader = {Data, Size, 2};
  char C = Reader.Next();
  SkipPnmSpace(&Reader, &C);
  torvex_int64 const Width = ReadPnmInteger(&Reader, &C);
  SkipPnmSpace(&Reader, &C);
  torvex_int64 const Height = ReadPnmInteger(&Reader, &C);
  SkipPnmSpace(&Reader, &C);
  torvex_int64 const Maximum = ReadPnmInteger(&Reader, &C);
  if (Width <= 0 || Height <= 0 || (torvex_uint64)Width > LargestSide || (torvex_uint64)Height > LargestSide ||
      Maximum < 1 || Maximum > 65535 || Reader.At > Size)
    return false;
  Header->Width = (torvex_uint64)Width;
  Header->Height = (torvex_uint64)Height;
  Header->Channels = Data[1] == '6' ? 3 : 1;
  Header->Maximum = (torvex_uint64)Maximum;
  Header->SamplesAt = Reader.At;
  return true;
}

namespace {

// The samples after the header are all there.
bool PnmHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  pnm_header Header;
  if (!ReadPnmHeader(Data, Size, &Header)) return false;
  torvex_uint64 const Samples = Header.Width * Header.Height * Header.Channels * (Header.Maximum > 255 ? 2 : 1);
  return Size - Header.SamplesAt >= Samples;
}

// ---- HDR ----

// One header line as the decoder reads it (at most 1023 characters kept);
// empty at the end of the file.
torvex_uint64 ReadHdrLine(torvex_uint8 const *Data, torvex_uint64 Size, torvex_uint64 At, char (&Line)[1024]) {
  torvex_uint64 Length = 0;
  while (At < Size && Data[At] != '\n') {
    if (Length < sizeof(Line) - 1) Line[Length++] = (char)Data[At];
    ++At;
  }
  Line[Length] = 0;
  return At < Size ? At + 1 : Size;
}

// Flat pixels of four bytes each are all there; run-length rows are walked
// as the decoder reads them (it loops for good on a row that ends early).
bool HdrHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  char Line[1024];
  torvex_uint64 At = ReadHdrLine(Data, Size, 0, Line);
  bool Format = false;
  for (;;) {
    At = ReadHdrLine(Data, Size, At, Line);
    if (!Line[0]) break;
    if (std::strcmp(Line, "FORMAT=32-bit_rle_rgbe") == 0) Format = true;
  }
  At = ReadHdrLine(Data, Size, At, Line);
  if (!Format || std::strncmp(Line, "-Y ", 3) != 0) return false;
  char *Token = Line + 3;
  long const Height = std::strtol(Token, &Token, 10);
  while (*Token == ' ') ++Token;
  if (std::strncmp(Token, "+X ", 3) != 0) return false;
  long const Width = std::strtol(Token + 3, nullptr, 10);
  if (Width <= 0 || Height <= 0 || (torvex_uint64)Width > LargestSide || (torvex_uint64)Height > LargestSide) return false;
  torvex_uint64 const FlatBytes = 4 * (torvex_uint64)Width * (torvex_uint64)Height;
  if (Width < 8) return Size - At >= FlatBytes;
  for (long Row = 0; Row < Height; ++Row) {
    // A row without the run-length mark makes the decoder read the whole
    // image flat from here.
    bool const Marked = Size - At >= 3 && Data[At] == 2 && Data[At + 1] == 2 && !(Data[At + 2] & 0x80);
    if (!Marked) return Size - At >= FlatBytes;
    if (Size - At < 4) return false;
    if ((long)(Data[At + 2] << 8 | Data[At + 3]) != Width) return false;
    At += 4;
    for (int Component = 0; Component < 4; ++Component) {
      for (long Done = 0; Done < Width;) {
        if (At >= Size) return false;
        torvex_uint32 Count = Data[At++];
        bool const Run = Count > 128;
        if (Run) Count -= 128;
        if (Count > (torvex_uint64)(Width - Done)) return false;
        torvex_uint64 const Bytes = Run ? 1 : Count;
        if (Size - At < Bytes) return false;
        At += Bytes;
        Done += Count;
      }
    }
  }
  return true;
}

// ---- PIC ----

torvex_uint64 CountChannels(torvex_uint32 Channels) {
  torvex_uint64 Count = 0;
  for (torvex_uint32 Mask = 0x80; Mask >= 0x10; Mask >>= 1) Count += (Channels & Mask) ? 1 : 0;
  return Count;
}

// Every row costs each packet at least its cheapest coding: raw values,
// runs of up to 255 pixels, or one run of up to 65535 (or runs of 128)
// for mixed packets; a file whose packets read nothing invents every pixel.
bool PicHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  if (Size < 104) return false;
  torvex_uint64 const Width = Big16(Data + 92), Height = Big16(Data + 94);
  if (Width > LargestSide || Height > LargestSide) return false;
  torvex_uint64 At = 104, RowBytes = 0;
  for (int Packet = 0;; ++Packet) {
    if (Packet == 10) return false;
    if (Size - At < 4) return false;
    bool const Chained = Data[At] != 0;
    torvex_uint32 const Type = Data[At + 2];
    torvex_uint64 const Values = CountChannels(Data[At + 3]);
    if (Data[At + 1] != 8 || Type > 2) return false;
    At += 4;
    if (Type == 0) RowBytes += Width * Values;
    else if (Type == 1) RowBytes += (Width + 254) / 255 * (1 + Values);
    else RowBytes += (Width + 127) / 128 * (1 + Values) < 3 + Values ? (Width + 127) / 128 * (1 + Values) : 3 + Values;
    if (!Chained) break;
  }
  if (Width && Height && RowBytes == 0) return false;
  return Size - At >= Height * RowBytes;
}

// ---- BMP ----

// Where a BMP's pixels lie, and its palette.
struct bmp_layout {
  torvex_uint32 Header = 0, Bits = 0;
  torvex_int64 Width = 0, Height = 0;  // Height without its sign
  torvex_uint64 Start = 0;             // the first row
  torvex_uint64 Row = 0, Last = 0;     // bytes of a padded row, and of the last row's pixels
  // Entries the pixels of 1, 4 or 8 bits may use: an OS/2 file's 3-byte
  // entries between its 12-byte header and its pixels (at most one for
  // each value of a pixel); another file's 4-byte entries there, as the
  // decoder counts them.
  torvex_uint64 PaletteEntries = 0;
};

// The sides as the decoder reads them: an OS/2 header's as unsigned 16-bit
// numbers (its format has no rows stored top-down, so 0x8000 and above are
// heights beyond any texture), a longer header's as signed 32-bit numbers
// whose negative height marks rows stored top-down.
bool ReadBmpLayout(torvex_uint8 const *Data, torvex_uint64 Size, bmp_layout *Layout) {
  if (Size < 30) return false;  // a header cut short
  torvex_uint32 const Header = Little32(Data + 14);
  torvex_int64 Width, Height;
  torvex_uint32 Bits;
  if (Header == 12) {
    Width = Little16(Data + 18), Height = Little16(Data + 20);
    Bits = Little16(Data + 24);
  } else {
    Width = (torvex_int32)Little32(Data + 18), Height = (torvex_int32)Little32(Data + 22);
    Bits = Little16(Data + 28);
  }
  if (Width <= 0 || Height == 0) return false;
  if (Height < 0) Height = -Height;
  if ((torvex_uint64)Width > LargestSide || (torvex_uint64)Height > LargestSide) return false;
  Layout->Header = Header, Layout->Bits = Bits, Layout->Width = Width, Layout->Height = Height;
  Layout->Row = ((torvex_uint64)Width * Bits + 31) / 32 * 4, Layout->Last = ((torvex_uint64)Width * Bits + 7) / 8;
  torvex_uint64 const HeaderEnd = 14 + (torvex_uint64)Header, Offset = Little32(Data + 10);
  Layout->Start = Offset > HeaderEnd ? Offset : HeaderEnd;
  torvex_uint64 const Room = Offset > HeaderEnd ? Offset - HeaderEnd : 0;
  if (Header == 12) {
    torvex_uint64 const Values = Bits <= 8 ? (torvex_uint64)1 << Bits : 0;
    Layout->PaletteEntries = Room / 3 < Values ? Room / 3 : Values;
  } else {
    Layout->PaletteEntries = Room / 4;
  }
  return true;
}

// Whether every pixel of 1, 4 or 8 bits names an entry of the palette
// (the decoder reads any other from memory the file never set).
bool BmpPixelsUseTheirPalette(torvex_uint8 const *Data, bmp_layout const &Layout) {
  if (Layout.PaletteEntries >= ((torvex_uint64)1 << Layout.Bits)) return true;
  for (torvex_int64 Y = 0; Y < Layout.Height; ++Y) {
    torvex_uint8 const *Line = Data + Layout.Start + (torvex_uint64)Y * Layout.Row;
    for (torvex_int64 X = 0; X < Layout.Width; ++X) {
      torvex_uint32 Index;
      if (Layout.Bits == 1) Index = Line[X >> 3] >> (7 - (X & 7)) & 1;
      else if (Layout.Bits == 4) Index = (X & 1) ? Line[X >> 1] & 15 : Line[X >> 1] >> 4;
      else Index = Line[X];
      if (Index >= Layout.PaletteEntries) return false;
    }
  }
  return true;
}

// The rows from the pixel data's offset (every row but the last padded to
// four bytes, the last at least its pixels), and pixels of 1, 4 or 8 bits
// that name entries of their palette; the decoder reads no run-length BMP.
bool BmpHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  bmp_layout Layout;
  if (!ReadBmpLayout(Data, Size, &Layout)) return false;
  if (Size < Layout.Start || Size - Layout.Start < Layout.Row * (torvex_uint64)(Layout.Height - 1) + Layout.Last)
    return false;
  if (Layout.Bits != 1 && Layout.Bits != 4 && Layout.Bits != 8) return true;
  // The decoder takes at most 256 entries.
  if (Layout.PaletteEntries == 0 || Layout.PaletteEntries > 256) return false;
  return BmpPixelsUseTheirPalette(Data, Layout);
}

// ---- PSD ----

// Raw channels are all there; run-length channels (the decoder reads the
// first four) are walked as the decoder reads them.
bool PsdHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  if (Size < 26) return false;  // a header cut short
  torvex_uint64 const Channels = Big16(Data + 12), Height = Big32(Data + 14), Width = Big32(Data + 18);
  torvex_uint32 const Depth = Big16(Data + 22);
  if (Channels > 16 || Height > LargestSide || Width > LargestSide || (Depth != 8 && Depth != 16)) return false;
  if (Channels == 0) return false;  // every pixel would be made up
  // Colour mode data, image resources and layer data, each a length and
  // its bytes, then the compression.
  torvex_uint64 At = 26;
  for (int Section = 0; Section < 3; ++Section) {
    if (Size - At < 4) return false;
    torvex_uint64 const Length = Big32(Data + At);
    if (Length > Size - At - 4) return false;
    At += 4 + Length;
  }
  if (Size - At < 2) return false;
  torvex_uint32 const Compression = Big16(Data + At);
  At += 2;
  if (Compression > 1) return false;
  torvex_uint64 const Pixels = Width * Height;
  if (Compression == 0) return Size - At >= Channels * Pixels * (Depth / 8);
  if (Size - At < 2 * Channels * Height) return false;  // the row byte counts
  At += 2 * Channels * Height;
  for (torvex_uint64 Channel = 0; Channel < Channels && Channel < 4; ++Channel) {
    for (torvex_uint64 Done = 0; Done < Pixels;) {
      if (At >= Size) return false;
      torvex_uint32 const Code = Data[At++];
      if (Code == 128) continue;
      torvex_uint64 const Count = Code < 128 ? Code + 1 : 257 - Code, Bytes = Code < 128 ? Count : 1;
      if (Count > Pixels - Done) return false;
      if (Size - At < Bytes) return false;
      At += Bytes;
      Done += Count;
    }
  }
  return true;
}

// ---- TGA ----

// The format without a magic number, which the decoder tries last: pixels
// stored whole, or run-length packets walked as the decoder reads them
// (after the identification, and for colour-mapped images the skipped
// entries and the map).
bool TgaHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  // A header cut short reads as zeros to the decoder: no image is that short.
  if (Size < 18) return false;
  torvex_uint32 const Mapped = Data[1], Type = Data[2], Bits = Data[16];
  bool const RunLength = Type >= 9 && Type <= 11;
  if (Mapped > 1 || (!RunLength && (Type < 1 || Type > 3))) return false;
  torvex_uint64 const Pixels = (torvex_uint64)Little16(Data + 12) * Little16(Data + 14);
  torvex_uint64 const PixelBytes = Mapped ? (Bits == 8 ? 1 : 2) : (Bits + 7u) / 8u;
  torvex_uint64 Start = 18 + (torvex_uint64)Data[0];
  if (Mapped) Start += Little16(Data + 3) + (torvex_uint64)Little16(Data + 5) * ((Data[7] + 7u) / 8u);
  if (Start > Size) return false;
  torvex_uint64 At = Start;
  if (!RunLength) return Size - At >= Pixels * PixelBytes;
  for (torvex_uint64 Done = 0; Done < Pixels;) {
    if (At >= Size) return false;
    torvex_uint32 const Packet = Data[At++];
    torvex_uint64 Count = 1 + (Packet & 127);
    if (Count > Pixels - Done) Count = Pixels - Done;
    torvex_uint64 const Bytes = (Packet & 128) ? PixelBytes : Count * PixelBytes;
    if (Size - At < Bytes) return false;
    At += Bytes;
    Done += Count;
  }
  return true;
}

bool IsJpeg(torvex_uint8 const *Data, torvex_uint64 Size) {
  // The decoder takes fill bytes before the image start.
  torvex_uint64 At = 0;
  while (At < Size && Data[At] == 0xFF) ++At;
  return At > 0 && At < Size && Data[At] == 0xD8;
}

bool IsPic(torvex_uint8 const *Data, torvex_uint64 Size) {
  return StartsWith(Data, Size, "\x53\x80\xF6\x34", 4) && Size >= 92 && std::memcmp(Data + 88, "PICT", 4) == 0;
}

} // namespace

bool ImageHoldsItsPixels(torvex_uint8 const *Data, torvex_uint64 Size) {
  // The decoder's order of formats; only the last, TGA, has no magic
  // number, and no TGA starts as any of the others.
  if (IsJpeg(Data, Size)) return JpegHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "\x89PNG\r\n\x1A\n", 8)) return PngHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "BM", 2)) return BmpHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "GIF8", 4)) return GifHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "8BPS", 4)) return PsdHoldsItsPixels(Data, Size);
  if (IsPic(Data, Size)) return PicHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "P5", 2) || StartsWith(Data, Size, "P6", 2)) return PnmHoldsItsPixels(Data, Size);
  if (StartsWith(Data, Size, "#?RADIANCE\n", 11) || StartsWith(Data, Size, "#?RGBE\n", 7))
    return HdrHoldsItsPixels(Data, Size);
  return TgaHoldsItsPixels(Data, Size);
}

bool EndGifAtItsFrame(torvex_uint8 const *Data, torvex_uint64 Size, std::vector<torvex_uint8> &Out) {
  if (!StartsWith(Data, Size, "GIF8", 4) || !GifHoldsItsPixels(Data, Size)) return false;
  gif_frame const Frame = FindGifFrame(Data, Size);
  lzw_count const &Count = Frame.Count;
  // Data that ends before the frame's last pixel ends the decoder's walk
  // there as well.
  if (Count.Ended) return false;
  if (Frame.Width * Frame.Height == 0) {
    Out.assign(Data, Data + Frame.DataAt);  // no code can draw: no data
  } else {
    Out.assign(Data, Data + Count.End);
    // The sub-block ends with its last byte read.
    Out[Count.BlockAt] = (torvex_uint8)(Out[Count.BlockAt] - Count.BlockLeft);
    // Bits left in that byte that make a whole code are read as one: they
    // become the end code.
    if (Count.ValidBits >= Count.CodeSize) {
      torvex_int32 const Taken = 8 - Count.ValidBits;
      torvex_uint8 &Last = Out[Count.End - 1];
      Last = (torvex_uint8)((Last & ((1u << Taken) - 1)) | ((torvex_uint32)Count.EndCode << Taken));
    }
  }
  Out.push_back(0);  // the end of the frame's sub-blocks
  return true;
}

bool WidenOs2BmpHeader(torvex_uint8 const *Data, torvex_uint64 Size, std::vector<torvex_uint8> &Out) {
  bmp_layout Layout;
  if (!StartsWith(Data, Size, "BM", 2) || !ReadBmpLayout(Data, Size, &Layout) || Layout.Header != 12 ||
      (Layout.Bits != 1 && Layout.Bits != 4 && Layout.Bits != 8) || !BmpHoldsItsPixels(Data, Size))
    return false;
  torvex_uint64 const Entries = Layout.PaletteEntries, Start = 54 + 4 * Entries;
  Out.assign(Start, 0);
  auto Put = [&Out](torvex_uint64 At, torvex_uint32 Value, int Bytes) {
    for (int Byte = 0; Byte < Bytes; ++Byte) Out[At + (torvex_uint64)Byte] = (torvex_uint8)(Value >> (8 * Byte));
  };
  Out[0] = 'B', Out[1] = 'M';
  Put(2, (torvex_uint32)(Start + Size - Layout.Start), 4);
  Put(10, (torvex_uint32)Start, 4);
  Put(14, 40, 4);
  // The sides as read above, the planes and the bits as they stand; no
  // compression; the palette's entries.
  Put(18, (torvex_uint32)Layout.Width, 4);
  Put(22, (torvex_uint32)Layout.Height, 4);
  Put(26, Little16(Data + 22), 2);
  Put(28, Layout.Bits, 2);
  Put(46, (torvex_uint32)Entries, 4);
  for (torvex_uint64 Entry = 0; Entry < Entries; ++Entry)
    std::memcpy(Out.data() + 54 + 4 * Entry, Data + 26 + 3 * Entry, 3);
  Out.insert(Out.end(), Data + Layout.Start, Data + Size);
  return true;
}
