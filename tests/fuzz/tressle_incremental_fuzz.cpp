// Incremental Tressle decoding of hostile streams in pieces of varying size,
// checked against the one-shot decoder: both accept a stream followed by at
// most 16 bytes, with the same bytes, or both refuse it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "torvex_tressle.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  if (Size < 4) return 0;
  torvex_uint32 OutSize = (Data[0] | Data[1] << 8 | Data[2] << 16) & 0x3FFFF;
  torvex_uint32 PieceSeed = Data[3];
  std::vector<torvex_uint8> Stream(Data + 4, Data + Size);
  std::vector<torvex_uint8> Out(OutSize), OneShot(OutSize);
  std::vector<torvex_uint8> WorkArea(TressleDecompressWorkAreaSize);
  tressle_decompression *State = BeginTressleDecompression(WorkArea.data(), Out.data(), OutSize);
  bool Fed = true;
  for (size_t At = 0; At < Stream.size() && Fed;) {
    size_t Piece = 1 + (PieceSeed * 7 + At * 13) % 40;
    if (PieceSeed & 0x80) Piece *= 97;
    if (Piece > Stream.size() - At) Piece = Stream.size() - At;
    std::vector<torvex_uint8> Copy(Stream.begin() + At, Stream.begin() + At + Piece);
    Fed = TressleDecompressIncremental(State, Copy.data(), (torvex_uint32)Piece);
    At += Piece;
  }
  bool Incremental = EndTressleDecompression(State) == 0 && Fed;
  torvex_uint32 Consumed = 0;
  // Piece by piece up to 16 bytes may follow the stream (a file's padding).
  bool Whole = TressleDecompress(OneShot.data(), OutSize, Stream.data(), (torvex_uint32)Stream.size(), &Consumed) == 0 &&
               Stream.size() - Consumed <= 16;
  if (Incremental != Whole) __builtin_trap();
  if (Incremental && Out != OneShot) __builtin_trap();
  return 0;
}
