#ifndef TORVEX_VESK_TEST_DECODER_H
#define TORVEX_VESK_TEST_DECODER_H
// A Vesk1 decoder for tests, written from the stream format: it reads every
// plane record to exactly its end and rebuilds approximate RGBA pixels (the
// inverse transform is taken in double precision).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Decodes Size bytes of a Vesk1 image of Width x Height with the encoder's
// Flags into RGBA8888 pixels (4 x Width bytes a row). Returns false with a
// reason in Error when the stream is not read exactly to its end (unused
// bytes or bits not zero, a read past a part, a damaged model).
bool DecodeVeskTestImage(std::uint8_t const *Data, std::uint32_t Size, int Width, int Height, std::uint32_t Flags,
                         std::vector<std::uint8_t> *Pixels, std::string *Error);

// Decodes one detail band coded alone into a range part and a raw part
// (both read exactly to their ends): its quantiser, its values as coded
// (divided by the quantiser) and every (literal-count, run) symbol pair.
bool DecodeVeskTestDetailBand(std::uint8_t const *RangePart, std::uint32_t RangeBytes, std::uint8_t const *RawPart,
                              std::uint32_t RawBytes, std::uint32_t Width, std::uint32_t Height,
                              std::uint32_t *Quantizer, std::vector<std::int32_t> *Values,
                              std::vector<std::pair<std::uint32_t, std::uint32_t>> *Symbols, std::string *Error);

// Peak signal-to-noise ratio in dB over the first Channels bytes of every
// RGBA pixel (infinity for equal images).
double ComputeRGBAPsnr(std::vector<std::uint8_t> const &A, std::vector<std::uint8_t> const &B, int Channels);

#endif
