// The DDS reader.
#include "torvex_dds.h"

#include <cstdio>
#include <cstring>

#include "torvex_export_platform.h"
#include "torvex_file_io.h"
#include "torvex_log.h"
#include "torvex_memory.h"
#include "torvex_regular_files.h"
#include "torvex_s3tc.h"

namespace {

// DDSDataOffset is the 4-byte magic plus the 124-byte header, where the first block starts;
// DDSLargestSide bounds each side before any size is multiplied.
enum : torvex_uint32 {
  DDSHeaderBytes = 124,
  DDSDataOffset = 128,
  DDSHeightValid = 2,
  DDSWidthValid = 4,
  DDSLargestSide = 16384,
};

// Reads a little-endian 32-bit value byte by byte, so the result does not depend on the host's
// byte order or on alignment.
torvex_uint32 ReadU32(torvex_uint8 const *At) {
  return torvex_uint32(At[0]) | torvex_uint32(At[1]) << 8 | torvex_uint32(At[2]) << 16 | torvex_uint32(At[3]) << 24;
}

constexpr torvex_uint32 FourCC(char A, char B, char C, char D) {
  return torvex_uint32(torvex_uint8(A)) | torvex_uint32(torvex_uint8(B)) << 8 | torvex_uint32(torvex_uint8(C)) << 16 |
         torvex_uint32(torvex_uint8(D)) << 24;
}

// The decoder's arguments, as LoadDDSFromReader passes them: output pixels, compressed blocks,
// their byte count, width and height.
typedef bool dxt_decoder(void *, void const *, torvex_uint64, torvex_int32, torvex_int32);

// The block decoder and block size of a FourCC, or null for any other format.
dxt_decoder *FindDecoder(torvex_uint32 Code, torvex_uint32 *BlockBytes) {
  *BlockBytes = 16;
  // DXT1 blocks take 8 bytes; every other format found here keeps the 16 set above.
  if (Code == FourCC('D', 'X', 'T', '1')) {
    *BlockBytes = 8;
    return DecodeDXT1;
  }
  if (Code == FourCC('D', 'X', 'T', '2') || Code == FourCC('D', 'X', 'T', '3')) return DecodeDXT3;
  if (Code == FourCC('D', 'X', 'T', '4') || Code == FourCC('D', 'X', 'T', '5')) return DecodeDXT5;
  return nullptr;
}

// Returns false so that a caller can log and fail in one return statement.
bool Refuse(char const *Name, char const *Why) {
  TorvexLog(ErrorLog, DDSLogOrigin, "Unable to read DDS file \"%s\": %s", Name, Why);
  return false;
}

} // namespace

bool HasDDSExtension(char const *Name) {
  if (!Name) return false;
  size_t const Length = std::strlen(Name);
  if (Length < 4) return false;
  char const *Ext = Name + Length - 4;
  // OR-ing 0x20 folds the uppercase ASCII letters onto lowercase, so ".DDS" and ".dDs" match as
  // well; the dot is compared exactly.
  return Ext[0] == '.' && (Ext[1] | 0x20) == 'd' && (Ext[2] | 0x20) == 'd' && (Ext[3] | 0x20) == 's';
}

bool LoadDDSFromReader(file_reader *Reader, char const *Name, torvex_uint8 **Pixels, torvex_int32 *Width,
                       torvex_int32 *Height) {
  *Pixels = nullptr;
  *Width = *Height = 0;
  torvex_uint8 Magic[4];
  torvex_uint8 Header[DDSHeaderBytes] = {};
  if (ReadAtMost(Reader, 0, 4, Magic) != 4 || ReadAtMost(Reader, 4, DDSHeaderBytes, Header) != DDSHeaderBytes)
    return Refuse(Name, "the header is cut short");
  torvex_uint32 BlockBytes;
  dxt_decoder *Decode = FindDecoder(ReadU32(Header + 80), &BlockBytes);
  torvex_uint32 const Flags = ReadU32(Header + 4);
  // The format is checked before the size flags, so an unsupported file gets the format message
  // even when its flags are also missing.
  if (!Decode) return Refuse(Name, "only DXT1 to DXT5 are read");
  if ((Flags & (DDSHeightValid | DDSWidthValid)) != (DDSHeightValid | DDSWidthValid))
    return Refuse(Name, "the header does not give the size");
  torvex_uint32 const W = ReadU32(Header + 12), H = ReadU32(Header + 8);
  if (W == 0 || H == 0 || W > DDSLargestSide || H > DDSLargestSide)
    return Refuse(Name, "the size is 0 or above 16384");
  *Width = (torvex_int32)W, *Height = (torvex_int32)H;
  // The blocks the decoder reads, whatever the linear-size field says. The
  // file must hold them before anything is allocated: a header alone can
  // claim 16384 x 16384 pixels.
  torvex_uint64 const BlockCount = ((torvex_uint64)W + 3) / 4 * (((torvex_uint64)H + 3) / 4);
  // Partial blocks round up: a 5 x 3 DXT1 image needs 2 x 1 blocks, so Compressed is 16 bytes.
  torvex_uint64 const Compressed = BlockCount * BlockBytes;
  torvex_uint32 FileBytes = 0;
  // FileBytes is compared with DDSDataOffset before subtracting, so the unsigned subtraction
  // cannot wrap on a short file.
  if (!GetReaderSize(Reader, &FileBytes) || FileBytes < DDSDataOffset || FileBytes - DDSDataOffset < Compressed) {
    *Width = *Height = 0;
    return Refuse(Name, "the file is shorter than its blocks");
  }
  torvex_uint8 *Blocks = (torvex_uint8 *)TorvexAllocate(4, Compressed);
  torvex_uint8 *Out = nullptr;
  bool Ok = false;
  if (!Blocks) {
    Refuse(Name, "out of memory");
  } else if (ReadAtMost(Reader, DDSDataOffset, (torvex_uint32)Compressed, Blocks) != Compressed) {
    Refuse(Name, "the file is shorter than its blocks");
  } else if (!(Out = (torvex_uint8 *)TorvexAllocate(4, (torvex_uint64)W * H * 4))) {
    Refuse(Name, "out of memory");
  } else {
    Ok = Decode(Out, Blocks, Compressed, (torvex_int32)W, (torvex_int32)H);
  }
  TorvexDeallocate(Blocks);
  // Every failure after allocation ends here, which frees Out (null when never allocated) and
  // clears the size.
  if (!Ok) {
    TorvexDeallocate(Out);
    *Width = *Height = 0;
    return false;
  }
  for (torvex_uint64 At = 0; At < (torvex_uint64)W * H * 4; At += 4) {  // decoders give B, G, R, A
    torvex_uint8 const Blue = Out[At];
    Out[At] = Out[At + 2];
    Out[At + 2] = Blue;
  }
  *Pixels = Out;
  return true;
}

bool LoadDDS(char const *Path, torvex_uint8 **Pixels, torvex_int32 *Width, torvex_int32 *Height) {
  *Pixels = nullptr;
  *Width = *Height = 0;
  // A pipe or a character device never ends, and a folder is no image.
  bool Opened = false;
  torvex_uint64 Size = 0;
  std::FILE *Probe = OpenRegularFile(Path, &Size, &Opened);
  if (Probe) std::fclose(Probe);
  else if (Opened) return Refuse(Path, "it is not a regular file");
  file_reader *Reader = OpenExportFileReader(Path);
  if (!Reader) {
    TorvexLog(ErrorLog, DDSLogOrigin, "Unable to open file \"%s\"", Path);
    return false;
  }
  bool const Ok = LoadDDSFromReader(Reader, Path, Pixels, Width, Height);
  CloseFileReader(Reader);
  return Ok;
}
