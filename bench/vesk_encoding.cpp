// Vesk1 beside OpenJPEG (irreversible 9/7) and libwebp's lossy mode on real
// game textures: per image and compression ratio, the bytes written, RGB
// PSNR of what decodes back, and encoding speed in Mpix/s.
//
// Corpus: the TGA and JPG textures of Debian's openarena-081-textures, as
// the S3TC bench unpacks them (bench_s3tc_corpus target of the tools build):
//   cmake --build build/tools --target bench_s3tc_corpus bench_vesk_encoding
//   build/tools/bench_vesk_encoding build/tools/bench-data/openarena-textures [--limit N] [--runs N]
// (--limit: the first N images in name order, default 24)
//
// Like with like: every codec gets the same RGB pixels (alpha dropped; Vesk
// without VeskAlphaFlag) and the same byte budget, 3 x W x H / ratio:
// OpenJPEG's rate is that ratio, libwebp's target_size that many bytes.
// Vesk1 output is decoded by the tests' Vesk1 decoder, the peers' by their
// own decoders. One thread; each encode time is the median of --runs runs.
#include <openjpeg.h>
#include <sys/resource.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include "stb_image.h"
#pragma GCC diagnostic pop
#include "torvex_vesk.h"
#include "vesk_test_decoder.h"

namespace {

// Owning byte buffer, used for pixels, encoded output and decoded results alike.
typedef std::vector<unsigned char> bytes;

// One decoded texture as tightly packed RGBA with a row stride of 4 x Width, so channel C of pixel
// P sits at index 4 x P + C in every runner.
struct image {
  std::string Name;
  int Width, Height;
  bytes Rgba;  // alpha 255
};

// One codec's outcome for one image and ratio; Bytes and Psnr stay 0 when a step fails before
// setting them, and main adds them into its sums anyway.
struct result {
  double Bytes = 0, Psnr = 0, Seconds = 0;
  bool Ok = false;
};

// Monotonic time in seconds; only differences between two calls mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs Encode Runs times and returns the middle of the sorted times, so 0.12, 0.10 and 0.30 s give
// 0.12; with an even count the upper middle value is taken. Callers must pass Runs of at least 1,
// since an empty Times has no middle element.
template <typename encode>
double MedianSeconds(int Runs, encode const &Encode) {
  std::vector<double> Times;
  for (int Run = 0; Run < Runs; ++Run) {
    double const Start = Now();
    // Whatever Encode leaves behind from the last run (output buffer, written size, Ok flag) is
    // what the caller reads afterwards.
    Encode();
    Times.push_back(Now() - Start);
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

result RunVesk(image const &Image, int Ratio, int Runs) {
  result Result;
  // Sized by GetMaximumVeskSize with the same 0 and Ratio that VeskCompress gets below.
  bytes Out(GetMaximumVeskSize(Image.Width, Image.Height, 0, Ratio));
  std::uint32_t Written = 0;
  Result.Seconds = MedianSeconds(Runs, [&] {
    // A return of 0 is treated as failure below.
    Written = VeskCompress(Image.Width, Image.Height, 4 * Image.Width, Image.Rgba.data(), 0, Ratio, Out.data());
  });
  std::vector<std::uint8_t> Decoded;
  std::string Error;
  // The && means decoding is attempted only when something was written, and only the Written bytes
  // are handed to the test decoder.
  Result.Ok = Written > 0 && DecodeVeskTestImage(Out.data(), Written, Image.Width, Image.Height, 0, &Decoded, &Error);
  Result.Bytes = Written;
  if (Result.Ok) Result.Psnr = ComputeRGBAPsnr(Image.Rgba, Decoded, 3);
  return Result;
}

// OpenJPEG through memory streams.
struct memory_stream {
  // Data grows as OpenJPEG writes; Position is the one cursor shared by the read, write, skip and
  // seek callbacks, and must be reset to 0 before the same bytes are read back.
  bytes Data;
  std::size_t Position = 0;
};

// Writes at the cursor and grows Data only when the write reaches past its end, so a write after a
// seek back overwrites in place; the whole Size is always reported as written.
OPJ_SIZE_T WriteStream(void *Buffer, OPJ_SIZE_T Size, void *User) {
  memory_stream &S = *(memory_stream *)User;
  if (S.Data.size() < S.Position + Size) S.Data.resize(S.Position + Size);
  std::memcpy(S.Data.data() + S.Position, Buffer, Size);
  S.Position += Size;
  return Size;
}
// Returns (OPJ_SIZE_T)-1 at or past the end, the end-of-stream value for OpenJPEG read callbacks;
// otherwise copies min(Size, remaining), so 100 bytes left and a request of 65536 yields 100.
OPJ_SIZE_T ReadStream(void *Buffer, OPJ_SIZE_T Size, void *User) {
  memory_stream &S = *(memory_stream *)User;
  if (S.Position >= S.Data.size()) return (OPJ_SIZE_T)-1;
  OPJ_SIZE_T const Count = std::min<OPJ_SIZE_T>(Size, S.Data.size() - S.Position);
  std::memcpy(Buffer, S.Data.data() + S.Position, Count);
  S.Position += Count;
  return Count;
}
OPJ_OFF_T SkipStream(OPJ_OFF_T Count, void *User) {
  memory_stream &S = *(memory_stream *)User;
  S.Position += Count;
  return Count;
}
OPJ_BOOL SeekStream(OPJ_OFF_T To, void *User) {
  ((memory_stream *)User)->Position = (std::size_t)To;
  return OPJ_TRUE;
}

// Input streams read from S->Data and get its length here, so Data must be filled first; output
// streams write through WriteStream. No free function is given, so S stays owned by the caller and
// must outlive the stream.
opj_stream_t *MakeStream(memory_stream *S, bool Input) {
  opj_stream_t *Stream = opj_stream_create(1 << 16, Input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(Stream, S, nullptr);
  if (Input) {
    opj_stream_set_user_data_length(Stream, S->Data.size());
    opj_stream_set_read_function(Stream, ReadStream);
  } else {
    opj_stream_set_write_function(Stream, WriteStream);
  }
  opj_stream_set_skip_function(Stream, SkipStream);
  opj_stream_set_seek_function(Stream, SeekStream);
  return Stream;
}

// Copies R, G and B into three full-size 8-bit unsigned components and encodes a raw J2K
// codestream into Out, which is cleared first. Returns false if any OpenJPEG step fails; codec,
// stream and image are released either way.
bool EncodeJ2k(image const &Image, int Ratio, memory_stream *Out) {
  opj_image_cmptparm_t Components[3];
  std::memset(Components, 0, sizeof(Components));
  for (auto &C : Components) C.dx = C.dy = 1, C.w = Image.Width, C.h = Image.Height, C.prec = 8, C.sgnd = 0;
  opj_image_t *J = opj_image_create(3, Components, OPJ_CLRSPC_SRGB);
  J->x1 = Image.Width, J->y1 = Image.Height;
  for (int C = 0; C < 3; ++C)
    for (int P = 0; P < Image.Width * Image.Height; ++P) J->comps[C].data[P] = Image.Rgba[4 * P + C];
  opj_cparameters_t Parameters;
  opj_set_default_encoder_parameters(&Parameters);
  // Irreversible 9/7 wavelet with one quality layer whose rate is the compression ratio; tcp_mct
  // applies the colour transform across the three components.
  Parameters.irreversible = 1;
  Parameters.tcp_numlayers = 1;
  Parameters.tcp_rates[0] = (float)Ratio;
  Parameters.cp_disto_alloc = 1;
  Parameters.tcp_mct = 1;
  int const Smallest = std::min(Image.Width, Image.Height);
  // Resolution levels: log2 of the smaller side, clamped to 1..5, so a 64x32 texture gets 5 and a
  // 128x16 one gets 4.
  Parameters.numresolution = std::max(1, std::min(5, (int)std::log2(Smallest)));
  opj_codec_t *Codec = opj_create_compress(OPJ_CODEC_J2K);
  // Reset because MedianSeconds calls this once per run on the same stream, and RunOpenJpeg
  // decodes the last run's bytes.
  Out->Data.clear(), Out->Position = 0;
  opj_stream_t *Stream = MakeStream(Out, false);
  bool Ok = opj_setup_encoder(Codec, &Parameters, J) && opj_start_compress(Codec, J, Stream) &&
            opj_encode(Codec, Stream) && opj_end_compress(Codec, Stream);
  opj_stream_destroy(Stream);
  opj_destroy_codec(Codec);
  opj_image_destroy(J);
  return Ok;
}

result RunOpenJpeg(image const &Image, int Ratio, int Runs) {
  result Result;
  memory_stream Out;
  // Both Ok and Out reflect the last of the timed runs.
  Result.Seconds = MedianSeconds(Runs, [&] { Result.Ok = EncodeJ2k(Image, Ratio, &Out); });
  if (!Result.Ok) return Result;
  Result.Bytes = (double)Out.Data.size();
  // Rewinds so the input stream reads the codestream from its first byte.
  Out.Position = 0;
  opj_codec_t *Codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t Parameters;
  opj_set_default_decoder_parameters(&Parameters);
  opj_setup_decoder(Codec, &Parameters);
  opj_stream_t *Stream = MakeStream(&Out, true);
  opj_image_t *J = nullptr;
  Result.Ok = opj_read_header(Stream, Codec, &J) && opj_decode(Codec, Stream, J) && opj_end_decompress(Codec, Stream);
  if (Result.Ok) {
    // Alpha is filled with 255 to match the source, whose alpha LoadCorpus set to 255.
    bytes Decoded(Image.Rgba.size(), 255);
    for (int C = 0; C < 3; ++C)
      for (int P = 0; P < Image.Width * Image.Height; ++P)
        Decoded[4 * P + C] = (unsigned char)std::clamp(J->comps[C].data[P], 0, 255);
    Result.Psnr = ComputeRGBAPsnr(Image.Rgba, Decoded, 3);
  }
  opj_image_destroy(J);
  opj_stream_destroy(Stream);
  opj_destroy_codec(Codec);
  return Result;
}

result RunWebp(image const &Image, int Ratio, int Runs) {
  result Result;
  WebPMemoryWriter Writer;
  WebPMemoryWriterInit(&Writer);
  Result.Seconds = MedianSeconds(Runs, [&] {
    // Cleared and reinitialised each run so Writer holds only the last encode's bytes when
    // decoding below.
    WebPMemoryWriterClear(&Writer);
    WebPMemoryWriterInit(&Writer);
    WebPConfig Config;
    WebPConfigInit(&Config);
    // The shared budget: a 256x256 image at ratio 8 gets 3 x 65536 / 8 = 24576 bytes.
    Config.target_size = 3 * Image.Width * Image.Height / Ratio;
    Config.pass = 6;
    WebPPicture Picture;
    WebPPictureInit(&Picture);
    Picture.width = Image.Width, Picture.height = Image.Height;
    Picture.writer = WebPMemoryWrite;
    Picture.custom_ptr = &Writer;
    Result.Ok = WebPPictureImportRGBA(&Picture, Image.Rgba.data(), 4 * Image.Width) && WebPEncode(&Config, &Picture);
    WebPPictureFree(&Picture);
  });
  if (Result.Ok) {
    Result.Bytes = (double)Writer.size;
    int W = 0, H = 0;
    // The size check comes first because the PSNR reads Image.Rgba.size() bytes from the decoded
    // buffer.
    unsigned char *Decoded = WebPDecodeRGBA(Writer.mem, Writer.size, &W, &H);
    Result.Ok = Decoded && W == Image.Width && H == Image.Height;
    if (Result.Ok) Result.Psnr = ComputeRGBAPsnr(Image.Rgba, bytes(Decoded, Decoded + Image.Rgba.size()), 3);
    WebPFree(Decoded);
  }
  // Frees the last encode's memory on both the success and failure paths.
  WebPMemoryWriterClear(&Writer);
  return Result;
}

// Gathers .tga and .jpg files recursively (all-lower or all-upper extensions only) and sorts their
// paths, so Limit takes the first N in name order. Files stb_image cannot load, and images too
// small to keep, do not count toward Limit.
std::vector<image> LoadCorpus(std::string const &Folder, int Limit) {
  std::vector<std::string> Files;
  for (auto const &Entry : std::filesystem::recursive_directory_iterator(Folder)) {
    std::string const Ext = Entry.path().extension().string();
    if (Ext == ".tga" || Ext == ".jpg" || Ext == ".TGA" || Ext == ".JPG") Files.push_back(Entry.path().string());
  }
  std::sort(Files.begin(), Files.end());
  std::vector<image> Images;
  for (std::string const &File : Files) {
    if ((int)Images.size() >= Limit) break;
    int W, H, N;
    unsigned char *Pixels = stbi_load(File.c_str(), &W, &H, &N, 4);
    if (!Pixels) continue;
    // At least 16 pixels on each side; 16x16 is exactly 256 pixels, so W*H > 256 also drops it,
    // and 16x17 is the smallest shape kept.
    if (W * H > 256 && W >= 16 && H >= 16) {
      image Image{std::filesystem::path(File).filename().string(), W, H, bytes(Pixels, Pixels + (size_t)W * H * 4)};
      // Every codec then sees the same opaque pixels, whatever alpha the file had.
      for (size_t I = 3; I < Image.Rgba.size(); I += 4) Image.Rgba[I] = 255;
      Images.push_back(std::move(Image));
    }
    stbi_image_free(Pixels);
  }
  return Images;
}

// ru_maxrss is reported in kilobytes on Linux; it covers every codec, image and ratio of the run.
long PeakResidentKiB() {
  rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [--limit N] [--runs N] [--quiet]\n", argv[0]);
    return 2;
  }
  // Unknown arguments are ignored, as is an option flag with no value after it.
  int Limit = 24, Runs = 3;
  bool Quiet = false;
  for (int I = 2; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--limit") && I + 1 < argc) Limit = std::atoi(argv[++I]);
    else if (!std::strcmp(argv[I], "--runs") && I + 1 < argc) Runs = std::atoi(argv[++I]);
    else if (!std::strcmp(argv[I], "--quiet")) Quiet = true;
  }
  std::vector<image> const Images = LoadCorpus(argv[1], Limit);
  if (Images.empty()) {
    std::fprintf(stderr, "no TGA or JPG images under %s\n", argv[1]);
    return 1;
  }
  char const *const Names[3] = {"vesk1", "openjpeg", "webp"};
  // Sums are reset per ratio, so each summary line covers the whole corpus at one ratio.
  for (int Ratio : {4, 8, 16, 32}) {
    double Bytes[3] = {}, Psnr[3] = {}, Seconds[3] = {}, Pixels = 0;
    int Failures[3] = {};
    for (image const &Image : Images) {
      // Index order matches Names: 0 vesk1, 1 openjpeg, 2 webp.
      result const Results[3] = {RunVesk(Image, Ratio, Runs), RunOpenJpeg(Image, Ratio, Runs), RunWebp(Image, Ratio, Runs)};
      Pixels += (double)Image.Width * Image.Height;
      if (!Quiet) std::printf("%-28s %4dx%-4d r%-2d", Image.Name.c_str(), Image.Width, Image.Height, Ratio);
      for (int C = 0; C < 3; ++C) {
        // Lossless results (infinite PSNR) count as 99 dB in the means.
        Bytes[C] += Results[C].Bytes, Psnr[C] += std::min(Results[C].Psnr, 99.0), Seconds[C] += Results[C].Seconds;
        // A failed result still adds its Bytes and Psnr into the sums; the summary only marks the
        // codec with "(failures)".
        Failures[C] += Results[C].Ok ? 0 : 1;
        if (!Quiet)
          std::printf("  %s %7.0f B %5.2f dB %6.1f Mpix/s", Names[C], Results[C].Bytes, Results[C].Psnr,
                      (double)Image.Width * Image.Height / 1e6 / Results[C].Seconds);
      }
      if (!Quiet) std::printf("\n");
    }
    // "of budget" is bytes written over the total budget 3 x Pixels / Ratio, so 1.000 means
    // exactly on budget and 0.900 means 10% under.
    std::printf("ratio %2d, %zu images, %.1f Mpix:", Ratio, Images.size(), Pixels / 1e6);
    for (int C = 0; C < 3; ++C)
      std::printf("  %s %.3f of budget, mean %.2f dB, %.2f Mpix/s%s", Names[C],
                  Bytes[C] / (3.0 * Pixels / Ratio), Psnr[C] / Images.size(), Pixels / 1e6 / Seconds[C],
                  Failures[C] ? " (failures)" : "");
    // Speed ratios are peer time over Vesk1 time, so 2.00 means Vesk1 encoded twice as fast; PSNR
    // differences are per-image means, positive when Vesk1 scores higher.
    std::printf("\n  speed ratio vesk1/openjpeg %.2f, vesk1/webp %.2f; PSNR difference vesk1-openjpeg %+.2f dB, vesk1-webp %+.2f dB\n",
                Seconds[1] / Seconds[0], Seconds[2] / Seconds[0], (Psnr[0] - Psnr[1]) / Images.size(),
                (Psnr[0] - Psnr[2]) / Images.size());
  }
  std::printf("peak resident memory %ld KiB\n", PeakResidentKiB());
  return 0;
}
