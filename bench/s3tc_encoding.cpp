// S3TC encoding beside stb_dxt and libsquish on real game textures: for DXT1,
// DXT3 and DXT5, RGB PSNR, alpha PSNR (DXT3 and DXT5, over the images that
// have alpha only) and encoding speed of our encoder, stb_dxt in normal and
// high-quality mode (no dithering; it writes no DXT3) and libsquish with
// range fit and cluster fit (uniform colour metric). Beside each total: the
// difference to ours, and the worst image's difference (the smallest of our
// PSNR minus the peer's over the images).
//
// Corpus: the TGA and JPG textures of Debian's openarena-081-textures,
// unpacked by the tools build's bench_s3tc_corpus target (which installs the
// package when missing); run the whole thing with
//   cmake --build build/tools --target run_bench_s3tc_encoding
// or: bench_s3tc_encoding CORPUS_DIR [--runs N] [--limit N] [--without NAME,...] [--quiet]
// (--limit N takes N images spread evenly over the sorted file list;
// --without leaves out the peers named, e.g. the slow squish-cluster).
//
// Configured with -DS3TC_BENCH_BEFORE=REVISION, the tools build also links
// that git revision's encoder (scripts/bench-s3tc-before) and times it as a
// row of its own in the same run, beside a count of the images whose blocks
// differ from today's encoder's: the check that a change meant for speed
// wrote the same bytes, and the speed it is measured against.
//
// Like with like: every encoder gets the same pixels, cropped to whole 4 x 4
// blocks (DXT1 inputs have alpha set to 255 so no encoder takes the one-bit
// alpha mode), on one thread, with its tables built by a warm-up call before
// timing. Our encoder runs through its image entry point, the peers through
// the same gather-one-block-and-call loop. Each time is the median of --runs
// runs; every output is decoded by libsquish's decoder before it is measured.
// That decoder runs on OpenMP threads, which keep spinning on other cores
// while the next encoder is timed: run with OMP_NUM_THREADS=1 (the run
// target does; the bench warns otherwise).
#include <squish.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include "stb_image.h"
#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"
#pragma GCC diagnostic pop
#include "torvex_s3tc.h"
#ifdef S3TC_BENCH_BEFORE
#include "s3tc_encoder_before.h"
#endif

namespace {

typedef std::vector<unsigned char> bytes;

struct image {
  std::string Name;
  int Width, Height;  // whole blocks only
  bytes Rgba;         // as loaded, cropped
  bytes Opaque;       // the same with alpha 255
};

enum block_format { DXT1, DXT3, DXT5 };

struct encoder {
  char const *Name;
  std::function<void(block_format, image const &, unsigned char *)> Encode;
  bool WritesDXT3 = true;
};

// Calls Fit(block of 16 RGBA pixels, output) for every block, row by row.
template <typename fit>
void EncodeBlockByBlock(bytes const &Pixels, int Width, int Height, int BlockSize, unsigned char *Out,
                        fit const &Fit) {
  unsigned char Block[64];
  for (int by = 0; by < Height / 4; ++by)
    for (int bx = 0; bx < Width / 4; ++bx) {
      for (int y = 0; y < 4; ++y) std::memcpy(Block + 16 * y, &Pixels[((size_t)(4 * by + y) * Width + 4 * bx) * 4], 16);
      Fit(Block, Out);
      Out += BlockSize;
    }
}

bytes const &InputOf(block_format Format, image const &Image) { return Format == DXT1 ? Image.Opaque : Image.Rgba; }

int SquishFormat(block_format Format) {
  return Format == DXT1 ? squish::kDxt1 : Format == DXT3 ? squish::kDxt3 : squish::kDxt5;
}

typedef torvex_int32 image_encoder(void *, void const *, torvex_int32, torvex_int32, torvex_int32);

encoder Torvex(char const *Name, image_encoder *ColorOnly, image_encoder *ExplicitAlpha,
               image_encoder *InterpolatedAlpha) {
  return {Name, [=](block_format Format, image const &Image, unsigned char *Out) {
            if (Format == DXT1)
              ColorOnly(Out, Image.Opaque.data(), Image.Width * 4, Image.Width, Image.Height);
            else if (Format == DXT3)
              ExplicitAlpha(Out, Image.Rgba.data(), Image.Width * 4, Image.Width, Image.Height);
            else
              InterpolatedAlpha(Out, Image.Rgba.data(), Image.Width * 4, Image.Width, Image.Height);
          }};
}

encoder Stb(char const *Name, int Mode) {
  return {Name, [Mode](block_format Format, image const &Image, unsigned char *Out) {
            EncodeBlockByBlock(InputOf(Format, Image), Image.Width, Image.Height, Format == DXT1 ? 8 : 16, Out,
                               [&](unsigned char const *Block, unsigned char *Dest) {
                                 stb_compress_dxt_block(Dest, Block, Format == DXT5, Mode);
                               });
          },
          false};
}

encoder Squish(char const *Name, int Fit) {
  return {Name, [Fit](block_format Format, image const &Image, unsigned char *Out) {
            int const Flags = Fit | SquishFormat(Format);
            EncodeBlockByBlock(InputOf(Format, Image), Image.Width, Image.Height, Format == DXT1 ? 8 : 16, Out,
                               [&](unsigned char const *Block, unsigned char *Dest) {
                                 squish::Compress(Block, Dest, Flags);
                               });
          }};
}

// Squared errors summed over the pixels' RGB and alpha bytes.
struct error_sums {
  double Rgb = 0, Alpha = 0, RgbCount = 0, AlphaCount = 0;
  void Add(error_sums const &Other) {
    Rgb += Other.Rgb;
    Alpha += Other.Alpha;
    RgbCount += Other.RgbCount;
    AlphaCount += Other.AlphaCount;
  }
};

error_sums MeasureDecoded(block_format Format, image const &Image, bytes const &Blocks) {
  bytes Decoded(Image.Rgba.size());
  squish::DecompressImage(Decoded.data(), Image.Width, Image.Height, Blocks.data(), SquishFormat(Format));
  error_sums Sums;
  for (size_t p = 0; p < Decoded.size(); p += 4) {
    for (int c = 0; c < 3; ++c) {
      double const d = (double)Decoded[p + c] - (double)Image.Rgba[p + c];
      Sums.Rgb += d * d;
    }
    double const a = (double)Decoded[p + 3] - (double)Image.Rgba[p + 3];
    Sums.Alpha += a * a;
  }
  Sums.RgbCount = 3.0 * (double)(Decoded.size() / 4);
  Sums.AlphaCount = (double)(Decoded.size() / 4);
  return Sums;
}

double Psnr(double SquaredError, double Count) {
  if (SquaredError == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * Count / SquaredError);
}

double MedianSeconds(int Runs, std::function<void()> const &Work) {
  std::vector<double> Times;
  for (int r = 0; r < Runs; ++r) {
    auto const Start = std::chrono::steady_clock::now();
    Work();
    Times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

bool HasAlpha(image const &Image) {
  for (size_t p = 3; p < Image.Rgba.size(); p += 4)
    if (Image.Rgba[p] != 255) return true;
  return false;
}

bool LoadImage(std::filesystem::path const &Path, std::string const &Name, image *Image) {
  int Width, Height, Channels;
  unsigned char *Pixels = stbi_load(Path.string().c_str(), &Width, &Height, &Channels, 4);
  if (!Pixels) return false;
  Image->Name = Name;
  Image->Width = Width & ~3;
  Image->Height = Height & ~3;
  if (Image->Width == 0 || Image->Height == 0) {
    stbi_image_free(Pixels);
    return false;
  }
  Image->Rgba.resize((size_t)Image->Width * Image->Height * 4);
  for (int y = 0; y < Image->Height; ++y)
    std::memcpy(&Image->Rgba[(size_t)y * Image->Width * 4], Pixels + (size_t)y * Width * 4, (size_t)Image->Width * 4);
  stbi_image_free(Pixels);
  Image->Opaque = Image->Rgba;
  for (size_t p = 3; p < Image->Opaque.size(); p += 4) Image->Opaque[p] = 255;
  return true;
}

std::vector<image> LoadCorpus(std::string const &Folder, int Limit) {
  std::vector<std::filesystem::path> Paths;
  for (auto const &Entry : std::filesystem::recursive_directory_iterator(Folder)) {
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (Entry.is_regular_file() && (Extension == ".tga" || Extension == ".jpg")) Paths.push_back(Entry.path());
  }
  std::sort(Paths.begin(), Paths.end());
  if (Limit > 0 && (size_t)Limit < Paths.size()) {
    // An even spread over the sorted corpus, so every folder has its share.
    std::vector<std::filesystem::path> Sample;
    for (int i = 0; i < Limit; ++i) Sample.push_back(Paths[(size_t)i * Paths.size() / (size_t)Limit]);
    Paths.swap(Sample);
  }
  std::vector<image> Images;
  for (auto const &Path : Paths) {
    image Image;
    if (LoadImage(Path, std::filesystem::relative(Path, Folder).string(), &Image))
      Images.push_back(std::move(Image));
    else
      std::fprintf(stderr, "skipped %s (%s)\n", Path.string().c_str(), stbi_failure_reason());
  }
  return Images;
}

struct totals {
  error_sums Errors;  // alpha over the images with alpha only
  double Seconds = 0;
  // The smallest of our PSNR minus this encoder's over the images (alpha:
  // over the images with alpha), and the image it was found on.
  double WorstRgb = INFINITY, WorstAlpha = INFINITY;
  std::string WorstRgbImage, WorstAlphaImage;
  size_t ImagesWithOtherBytes = 0;  // than ours
};

bool IsNamedIn(std::string const &List, char const *Name) {
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(',', Start);
    if (End == std::string::npos) End = List.size();
    if (List.compare(Start, End - Start, Name) == 0) return true;
    Start = End + 1;
  }
  return false;
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  if (ArgumentCount < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [--runs N] [--limit N] [--without NAME,...] [--quiet]\n",
                 Arguments[0]);
    return 2;
  }
  int Runs = 3, Limit = 0;
  bool Quiet = false;
  std::string Without;
  for (int i = 2; i < ArgumentCount; ++i) {
    if (!std::strcmp(Arguments[i], "--runs") && i + 1 < ArgumentCount) Runs = std::max(1, std::atoi(Arguments[++i]));
    else if (!std::strcmp(Arguments[i], "--limit") && i + 1 < ArgumentCount) Limit = std::atoi(Arguments[++i]);
    else if (!std::strcmp(Arguments[i], "--without") && i + 1 < ArgumentCount) Without = Arguments[++i];
    else if (!std::strcmp(Arguments[i], "--quiet")) Quiet = true;
  }
  char const *OpenMpThreads = std::getenv("OMP_NUM_THREADS");
  if (!OpenMpThreads || std::strcmp(OpenMpThreads, "1") != 0)
    std::fprintf(stderr, "warning: OMP_NUM_THREADS is not 1: libsquish's decoder threads will load other cores "
                         "while encoders are timed\n");
  std::vector<image> Images = LoadCorpus(Arguments[1], Limit);
  if (Images.empty()) {
    std::fprintf(stderr, "no TGA or JPG textures under %s\n", Arguments[1]);
    return 1;
  }
  double Pixels = 0;
  for (auto const &Image : Images) Pixels += (double)Image.Width * Image.Height;
  std::printf("corpus: %zu images, %.1f Mpix (cropped to whole blocks); median of %d runs, one thread\n",
              Images.size(), Pixels / 1e6, Runs);

  std::vector<encoder> Encoders = {Torvex("torvex", EncodeS3TCColorOnly, EncodeS3TCExplicitAlpha,
                                          EncodeS3TCInterpolatedAlpha)};
#ifdef S3TC_BENCH_BEFORE
  Encoders.push_back(Torvex("torvex-" S3TC_BENCH_BEFORE, s3tc_before::EncodeS3TCColorOnly,
                            s3tc_before::EncodeS3TCExplicitAlpha, s3tc_before::EncodeS3TCInterpolatedAlpha));
#endif
  for (encoder const &Peer : {Stb("stb", STB_DXT_NORMAL), Stb("stb-hq", STB_DXT_HIGHQUAL),
                              Squish("squish-range", squish::kColourRangeFit),
                              Squish("squish-cluster", squish::kColourClusterFit)})
    if (!IsNamedIn(Without, Peer.Name)) Encoders.push_back(Peer);
  // Warm-up: anything an encoder builds on first use is built before timing.
  for (auto const &Encoder : Encoders) {
    bytes Out(16 * (Images[0].Width / 4) * (Images[0].Height / 4));
    Encoder.Encode(DXT1, Images[0], Out.data());
    Encoder.Encode(DXT5, Images[0], Out.data());
  }

  size_t AlphaImages = 0;
  for (auto const &Image : Images) AlphaImages += HasAlpha(Image) ? 1 : 0;
  std::printf("%zu of them have alpha\n", AlphaImages);
  for (block_format Format : {DXT1, DXT3, DXT5}) {
    char const *FormatName = Format == DXT1 ? "DXT1" : Format == DXT3 ? "DXT3" : "DXT5";
    std::vector<totals> Totals(Encoders.size());
    if (!Quiet) {
      std::printf("\n%s per image: %s PSNR dB / Mpix/s\n%-44s", FormatName, Format == DXT1 ? "RGB" : "RGB (alpha)",
                  "image");
      for (auto const &Encoder : Encoders) std::printf(" %24s", Encoder.Name);
      std::printf("\n");
    }
    for (auto const &Image : Images) {
      double const ImagePixels = (double)Image.Width * Image.Height;
      bool const Alpha = Format != DXT1 && HasAlpha(Image);
      bytes Out(ImagePixels / 16 * (Format == DXT1 ? 8 : 16));
      if (!Quiet) std::printf("%-44.44s", Image.Name.c_str());
      double OurRgb = 0, OurAlpha = 0;
      bytes Ours;
      for (size_t e = 0; e < Encoders.size(); ++e) {
        if (Format == DXT3 && !Encoders[e].WritesDXT3) {
          if (!Quiet) std::printf(" %24s", "-");
          continue;
        }
        double const Seconds = MedianSeconds(Runs, [&] { Encoders[e].Encode(Format, Image, Out.data()); });
        error_sums Errors = MeasureDecoded(Format, Image, Out);
        if (e == 0)
          Ours = Out;
        else if (Out != Ours)
          ++Totals[e].ImagesWithOtherBytes;
        if (!Alpha) Errors.Alpha = Errors.AlphaCount = 0;
        Totals[e].Errors.Add(Errors);
        Totals[e].Seconds += Seconds;
        double const Rgb = Psnr(Errors.Rgb, Errors.RgbCount), AlphaPsnr = std::min(99.9, Psnr(Errors.Alpha, Errors.AlphaCount));
        if (e == 0) {
          OurRgb = std::min(99.9, Rgb);
          OurAlpha = AlphaPsnr;
        }
        if (OurRgb - std::min(99.9, Rgb) < Totals[e].WorstRgb) {
          Totals[e].WorstRgb = OurRgb - std::min(99.9, Rgb);
          Totals[e].WorstRgbImage = Image.Name;
        }
        if (Alpha && OurAlpha - AlphaPsnr < Totals[e].WorstAlpha) {
          Totals[e].WorstAlpha = OurAlpha - AlphaPsnr;
          Totals[e].WorstAlphaImage = Image.Name;
        }
        if (Quiet) continue;
        char Cell[64];
        if (!Alpha)
          std::snprintf(Cell, sizeof Cell, "%6.2f / %6.1f", Rgb, ImagePixels / 1e6 / Seconds);
        else
          std::snprintf(Cell, sizeof Cell, "%5.2f (%5.1f) / %5.1f", Rgb, AlphaPsnr, ImagePixels / 1e6 / Seconds);
        std::printf(" %24s", Cell);
      }
      if (!Quiet) std::printf("\n");
    }
    std::printf("\n%s total over %zu images, alpha over the %zu with alpha (differences: ours minus theirs)\n",
                FormatName, Images.size(), AlphaImages);
    std::printf("%-16s %9s %9s %9s %9s %10s %10s %12s %11s\n", "encoder", "RGB PSNR", "alpha", "dB RGB", "dB alpha",
                "worst RGB", "worst alp.", "Mpix/s", "speed vs us");
    double const OurPsnr = Psnr(Totals[0].Errors.Rgb, Totals[0].Errors.RgbCount);
    double const OurAlphaPsnr = Psnr(Totals[0].Errors.Alpha, Totals[0].Errors.AlphaCount);
    double const OurSpeed = Pixels / 1e6 / Totals[0].Seconds;
    for (size_t e = 0; e < Encoders.size(); ++e) {
      if (Format == DXT3 && !Encoders[e].WritesDXT3) continue;
      double const Rgb = Psnr(Totals[e].Errors.Rgb, Totals[e].Errors.RgbCount);
      double const Alpha = Psnr(Totals[e].Errors.Alpha, Totals[e].Errors.AlphaCount);
      double const Speed = Pixels / 1e6 / Totals[e].Seconds;
      char AlphaText[16] = "-", AlphaDiff[16] = "-", WorstAlpha[16] = "-";
      if (Format != DXT1 && AlphaImages) {
        std::snprintf(AlphaText, sizeof AlphaText, "%.2f", Alpha);
        std::snprintf(AlphaDiff, sizeof AlphaDiff, "%+.2f", OurAlphaPsnr - Alpha);
        std::snprintf(WorstAlpha, sizeof WorstAlpha, "%+.2f", Totals[e].WorstAlpha);
      }
      std::printf("%-16s %9.2f %9s %+9.2f %9s %+10.2f %10s %12.2f %10.2fx\n", Encoders[e].Name, Rgb, AlphaText,
                  OurPsnr - Rgb, AlphaDiff, Totals[e].WorstRgb, WorstAlpha, Speed, Speed / OurSpeed);
    }
    for (size_t e = 1; e < Encoders.size(); ++e) {
      if (Format == DXT3 && !Encoders[e].WritesDXT3) continue;
      std::printf("  worst image against %s: RGB %s", Encoders[e].Name, Totals[e].WorstRgbImage.c_str());
      if (Format != DXT1 && AlphaImages) std::printf(", alpha %s", Totals[e].WorstAlphaImage.c_str());
      std::printf("; blocks other than ours on %zu of %zu images\n", Totals[e].ImagesWithOtherBytes, Images.size());
    }
  }
  struct rusage Usage = {};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("\npeak resident memory of the process: %ld KiB (the corpus and one output; no encoder allocates per "
              "block)\n",
              (long)Usage.ru_maxrss);
  return 0;
}
