#ifndef TORVEX_PELKO_FUZZ_INPUT_H
#define TORVEX_PELKO_FUZZ_INPUT_H
// The input of the Pelko decoder fuzz targets: bytes 0-5 give the three part
// lengths (u16 each, little-endian, up to 4095), byte 6 bit 0 the byte-order
// flag; the stream follows. Input and output get blocks of exactly their sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_quiet_log.h"

struct pelko_fuzz_input {
  torvex_uint32 Ends[3];
  bool ByteReversed;
  std::vector<torvex_uint8> Stream;
  std::vector<torvex_uint8> Out;
};

inline bool ReadPelkoFuzzInput(uint8_t const *Data, size_t Size, pelko_fuzz_input *Input) {
  SilenceLogOnce();
  if (Size < 7) return false;
  torvex_uint32 End = 0;
  for (int p = 0; p < 3; ++p) Input->Ends[p] = End += (Data[2 * p] | Data[2 * p + 1] << 8) & 0xFFF;
  Input->ByteReversed = (Data[6] & 1) != 0;
  Input->Stream.assign(Data + 7, Data + Size);
  Input->Out.resize(End);
  return true;
}

#endif
