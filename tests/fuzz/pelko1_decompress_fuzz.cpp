// Pelko1 decoding of hostile streams (input layout: pelko_fuzz_input.h).
#include "pelko_fuzz_input.h"
#include "torvex_pelko1.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  pelko_fuzz_input Input;
  if (!ReadPelkoFuzzInput(Data, Size, &Input)) return 0;
  // Ends holds cumulative part ends, so Ends[2] equals Out's size. For example, lengths 3, 5 and 2
  // give ends 3, 8 and 10, and a 10-byte output.
  Pelko1Decompress(Input.ByteReversed, (torvex_uint32)Input.Stream.size(), Input.Stream.data(), Input.Ends[0],
                      Input.Ends[1], Input.Ends[2], Input.Out.data());
  return 0;
}
