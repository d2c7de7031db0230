// Section compression beside the usual general-purpose codecs: ratio and
// speed of Pelko1 (one stream over the three parts), Tressle (three streams
// per section) and Tressle2 (one stream per section) next to zlib 6 and 9,
// zstd 3 and 19 and xz 6, over each corpus, all in one warm process.
//
// The first corpus is a set of .tvx-like sections the bench makes itself:
// per section a 32-bit part (positions, normals, curve knots and controls as
// floats, bone indices), a 16-bit part (triangle indices, quantised curve
// values) and an 8-bit part (names and text keys, weights, flags). The
// second holds the expanded sections of the .tvx files named on the command
// line (for instance native, uncompressed exports of the FBX fixtures).
// Run: bench_section_compression [repeats] [file.tvx ...]
#include <lzma.h>
#include <sys/resource.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "torvex_compression.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_memory.h"
#include "torvex_pelko1.h"
#include "torvex_tressle.h"

namespace {

typedef std::vector<unsigned char> bytes;

// Data.size() is a multiple of 4 for bench-made sections. Start16 and Start8 are the byte offsets
// where the 16-bit and 8-bit parts begin, so 0 <= Start16 <= Start8 <= Data.size(). Every codec
// and DecompressData split a section at these two offsets.
struct section {
  bytes Data;  // the three parts one after another
  torvex_uint32 Start16;
  torvex_uint32 Start8;
};

// Copies the float's bytes in host byte order. PutU32 and PutU16, by contrast, always write least
// significant byte first.
void PutFloat(bytes *Out, float Value) {
  unsigned char Raw[4];
  std::memcpy(Raw, &Value, 4);
  Out->insert(Out->end(), Raw, Raw + 4);
}

// Writes little-endian: 0x01020304 becomes 04 03 02 01.
void PutU32(bytes *Out, torvex_uint32 Value) {
  for (int i = 0; i < 4; ++i) Out->push_back((unsigned char)(Value >> (8 * i)));
}

// Keeps only the low 16 bits of Value, so a caller must mask or range its values first.
void PutU16(bytes *Out, torvex_uint32 Value) {
  Out->push_back((unsigned char)Value);
  Out->push_back((unsigned char)(Value >> 8));
}

// Each vertex adds 36 bytes (eight floats and one index), and each knot pair adds 8 bytes. For 200
// vertices that is 7200 + 100 * 8 = 8000, so Start16 = 8000. The 16-bit part adds 135 triangles of
// 6 bytes and 50 values of 2 bytes, giving Start8 = 8910. The 8-bit part is 25 names of varying
// length.
section MakeSection(std::mt19937 *Random, int Vertices) {
  std::uniform_real_distribution<float> Jitter(-0.01f, 0.01f);
  section Section;
  bytes &Data = Section.Data;
  // Mesh vertices: position, normal, uv, four bone indices and weights.
  for (int i = 0; i < Vertices; ++i) {
    // Height takes 97 steps from 0 to 4.8, so the second uv coordinate stays within 0 to 0.96.
    float Angle = i * 0.013f, Height = (float)(i % 97) * 0.05f;
    PutFloat(&Data, std::cos(Angle) * 1.5f + Jitter(*Random));
    PutFloat(&Data, Height);
    PutFloat(&Data, std::sin(Angle) * 1.5f + Jitter(*Random));
    PutFloat(&Data, std::cos(Angle));
    PutFloat(&Data, 0.0f);
    PutFloat(&Data, std::sin(Angle));
    PutFloat(&Data, (float)(i % 64) / 63.0f);
    PutFloat(&Data, Height / 5.0f);
    // The bone index changes only every 300 vertices and cycles through 40 values.
    PutU32(&Data, (torvex_uint32)(i / 300) % 40);
  }
  // Curve knots and controls.
  for (int i = 0; i < Vertices / 2; ++i) {
    PutFloat(&Data, i / 30.0f);
    PutFloat(&Data, std::sin(i * 0.05f) * 0.7f + Jitter(*Random) * 0.1f);
  }
  Section.Start16 = (torvex_uint32)Data.size();
  // Triangle strips of a grid, and quantised curve values.
  for (int i = 0; i + 65 < Vertices; ++i) {
    PutU16(&Data, (torvex_uint32)i & 0xFFFF);
    PutU16(&Data, (torvex_uint32)(i + 1) & 0xFFFF);
    PutU16(&Data, (torvex_uint32)(i + 64) & 0xFFFF);
  }
  // The values run from 12768 to 52768, which always fits 16 bits.
  for (int i = 0; i < Vertices / 4; ++i) PutU16(&Data, (torvex_uint32)(32768 + 20000 * std::sin(i * 0.02)));
  Section.Start8 = (torvex_uint32)Data.size();
  static char const *Names[] = {"Bip01 Spine", "Bip01 L Thigh", "Bip01 R Forearm", "Footstep", "material_crate",
                                "The Vauntry Engine", "Quillmoor Exporter (custom)", "weapon_attach"};
  for (int i = 0; i < Vertices / 8; ++i) {
    // Draws from the same generator as Jitter, so a section's bytes depend on every section made
    // before it.
    std::string Name = Names[(*Random)() % 8];
    Name += ' ';
    Name += std::to_string(i % 50);
    Data.insert(Data.end(), Name.begin(), Name.end());
    Data.push_back(0);
    Data.push_back((unsigned char)((*Random)() % 256));  // a weight
  }
  while (Data.size() % 4) Data.push_back(0);
  return Section;
}

std::vector<section> MakeCorpus() {
  // The fixed seed and fixed order make the corpus identical on every run.
  std::mt19937 Random(2026);
  std::vector<section> Corpus;
  // The 70000 and 120000 sections exceed 16 bits, so their triangle indices wrap.
  for (int Vertices : {200, 1500, 9000, 30000, 70000, 120000, 4000, 500}) Corpus.push_back(MakeSection(&Random, Vertices));
  return Corpus;
}

struct codec {
  std::string Name;
  // Compresses one section; returns the stored bytes.
  std::function<bytes(section const &)> Compress;
  // Expands one section's stored bytes into Out (its size is the section's).
  std::function<bool(section const &, bytes const &, bytes *)> Expand;
};

// Allocated once on first use and reused by every Tressle compression, so its allocation is not
// timed after the first section.
std::vector<unsigned char> &TressleWorkArea() {
  static std::vector<unsigned char> Area(TressleCompressWorkAreaSize);
  return Area;
}

// In one-stream mode the whole section is one part; otherwise the three parts are compressed
// separately. Each compressed result is appended right after the previous one, and the returned
// length advances Used. The three-stream bound sizes Out in both modes.
bytes TressleStreams(section const &Section, bool OneStream) {
  std::vector<std::pair<torvex_uint32, torvex_uint32>> Parts;
  torvex_uint32 Size = (torvex_uint32)Section.Data.size();
  if (OneStream) {
    Parts = {{0, Size}};
  } else {
    Parts = {{0, Section.Start16}, {Section.Start16, Section.Start8}, {Section.Start8, Size}};
  }
  bytes Out((size_t)TressleSectionBound(Size, 3));
  size_t Used = 0;
  for (auto const &Part : Parts) {
    Used += TressleCompress(Out.data() + Used, (torvex_uint32)(Out.size() - Used), Section.Data.data() + Part.first,
                            Part.second - Part.first, &TressleParameters, TressleWorkArea().data(), nullptr);
  }
  // Trims the buffer to the bytes actually written.
  Out.resize(Used);
  return Out;
}

codec TressleCodec(bool OneStream) {
  // The type tells DecompressData whether the stored bytes hold one stream or three.
  torvex_uint32 Type = OneStream ? Tressle2Compression : TressleCompression;
  return {OneStream ? "Tressle2" : "Tressle",
          [OneStream](section const &Section) { return TressleStreams(Section, OneStream); },
          [Type](section const &Section, bytes const &Stored, bytes *Out) {
            // Start16 and Start8 give the decoder the part boundaries needed to rebuild the
            // section's layout.
            return DecompressData(Type, false, (torvex_uint32)Stored.size(), Stored.data(), Section.Start16,
                                  Section.Start8, (torvex_uint32)Out->size(), Out->data());
          }};
}

// Output starts with three records of Pelko1RecordSize bytes each, followed by room for coded data
// no larger than the section itself.
codec Pelko1Codec() {
  return {"Pelko1",
          [](section const &Section) {
            // The work area is rounded up to whole 64-bit words, for example 13 bytes becomes (13
            // + 7) / 8 = 2 words. It is static and shared by all calls.
            static std::vector<torvex_uint64> Work((Pelko1CompressWorkAreaSize() + 7) / 8);
            torvex_uint32 Size = (torvex_uint32)Section.Data.size(), Records = 3 * Pelko1RecordSize;
            bytes Out(Records + Size);
            pelko1_stream Stream;
            BeginPelko1Stream(&Stream, Out.data(), 3, Out.data() + Records, Size, Work.data());
            torvex_uint32 Cuts[4] = {0, Section.Start16, Section.Start8, Size};
            // Feeds the parts in order: 32-bit, then 16-bit, then 8-bit, one call each, into the
            // same stream.
            for (int p = 0; p < 3; ++p) Pelko1Compress(&Stream, Cuts[p + 1] - Cuts[p], Section.Data.data() + Cuts[p]);
            torvex_uint32 Coded = EndPelko1Stream(&Stream);
            Out.resize(Coded ? Records + Coded : 0);  // a stream that outgrew the section: stored plain by the front end
            // When Coded is zero, the stored bytes are a copy of the section, so its ratio counts
            // as 1 for that section.
            return Coded ? Out : Section.Data;
          },
          [](section const &Section, bytes const &Stored, bytes *Out) {
            // Recognises a section stored plain by exact size and content and copies it instead of
            // decoding.
            if (Stored.size() == Out->size() && Stored == Section.Data) {
              *Out = Stored;
              return true;
            }
            return DecompressData(Pelko1Compression, false, (torvex_uint32)Stored.size(), Stored.data(),
                                  Section.Start16, Section.Start8, (torvex_uint32)Out->size(), Out->data());
          }};
}

codec ZlibCodec(int Level) {
  return {"zlib " + std::to_string(Level),
          [Level](section const &Section) {
            // Size starts as the capacity, and compress2 replaces it with the compressed length.
            uLongf Size = compressBound(Section.Data.size());
            bytes Out(Size);
            compress2(Out.data(), &Size, Section.Data.data(), Section.Data.size(), Level);
            Out.resize(Size);
            return Out;
          },
          [](section const &, bytes const &Stored, bytes *Out) {
            // Expansion passes only on Z_OK with exactly the section's length.
            uLongf Size = Out->size();
            return uncompress(Out->data(), &Size, Stored.data(), Stored.size()) == Z_OK && Size == Out->size();
          }};
}

codec ZstdCodec(int Level) {
  return {"zstd " + std::to_string(Level),
          [Level](section const &Section) {
            bytes Out(ZSTD_compressBound(Section.Data.size()));
            size_t Size = ZSTD_compress(Out.data(), Out.size(), Section.Data.data(), Section.Data.size(), Level);
            // An error leaves an empty output, which then fails to expand.
            Out.resize(ZSTD_isError(Size) ? 0 : Size);
            return Out;
          },
          [](section const &, bytes const &Stored, bytes *Out) {
            size_t Size = ZSTD_decompress(Out->data(), Out->size(), Stored.data(), Stored.size());
            // A decode that succeeds but yields fewer bytes than the section still fails.
            return !ZSTD_isError(Size) && Size == Out->size();
          }};
}

codec XzCodec(int Level) {
  return {"xz " + std::to_string(Level),
          [Level](section const &Section) {
            bytes Out(lzma_stream_buffer_bound(Section.Data.size()));
            size_t Size = 0;
            // LZMA_CHECK_NONE writes no integrity check. Size advances from 0 to the bytes
            // written.
            lzma_easy_buffer_encode((uint32_t)Level, LZMA_CHECK_NONE, nullptr, Section.Data.data(), Section.Data.size(),
                                    Out.data(), &Size, Out.size());
            Out.resize(Size);
            return Out;
          },
          [](section const &, bytes const &Stored, bytes *Out) {
            // UINT64_MAX lifts the decoder's memory limit. InPos and OutPos start at 0 and are
            // advanced by the call.
            uint64_t Limit = UINT64_MAX;
            size_t InPos = 0, OutPos = 0;
            return lzma_stream_buffer_decode(&Limit, 0, nullptr, Stored.data(), &InPos, Stored.size(), Out->data(),
                                             &OutPos, Out->size()) == LZMA_OK &&
                   OutPos == Out->size();
          }};
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// The non-empty expanded sections of a .tvx file.
void AddFileSections(char const *Path, std::vector<section> *Corpus) {
  FILE *File = std::fopen(Path, "rb");
  if (!File) {
    std::fprintf(stderr, "cannot open %s\n", Path);
    return;
  }
  bytes Bytes;
  unsigned char Buffer[65536];
  // Reads in 64 KiB chunks until fread returns 0.
  for (size_t Read; (Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0;) Bytes.insert(Bytes.end(), Buffer, Buffer + Read);
  std::fclose(File);
  // The reader works over Bytes in place, so Bytes must outlive it, which it does here.
  file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
  torvex_file *Loaded = Reader ? ReadPartialFileFromReader(Reader) : nullptr;
  for (torvex_int32 s = 0; Loaded && s < Loaded->SectionCount; ++s) {
    torvex_file_section const *Entry = &GetFileSectionTable(Loaded->Header)[s];
    void *Data = LoadSectionData(Reader, Entry, Loaded->ByteReversed != 0);
    // Sections whose data cannot be loaded are skipped.
    if (!Data) continue;
    auto *Begin = (unsigned char const *)Data;
    // Copies ExpandedSize bytes and keeps the file's own part offsets, so codecs split these
    // sections as the file format does.
    Corpus->push_back({bytes(Begin, Begin + Entry->ExpandedSize), Entry->Start16, Entry->Start8});
    TorvexDeallocate(Data);
  }
  // Also reached when no reader could be created.
  if (!Loaded) std::fprintf(stderr, "cannot read %s as a .tvx file\n", Path);
  if (Loaded) FreeFile(Loaded);
  if (Reader) CloseFileReader(Reader);
}

// For each codec, timing keeps the fastest compress and expand pass over all repeats. The stored
// size comes from the last pass.
void RunCorpus(std::vector<section> const &Corpus, char const *Title, int Repeats) {
  double Total = 0;
  for (auto const &Section : Corpus) Total += (double)Section.Data.size();
  std::printf("\ncorpus: %zu sections, %.2f MB (%s)\n", Corpus.size(), Total / 1e6, Title);
  std::printf("%-10s %8s %14s %14s\n", "codec", "ratio", "compress MB/s", "expand MB/s");
  std::vector<codec> Codecs = {Pelko1Codec(), TressleCodec(false), TressleCodec(true), ZlibCodec(6), ZlibCodec(9),
                               ZstdCodec(3),  ZstdCodec(19),       XzCodec(6)};
  for (auto const &Codec : Codecs) {
    // The 1e30 start lets the first repeat set both minimums.
    double Stored = 0, CompressTime = 1e30, ExpandTime = 1e30;
    bool Correct = true;
    for (int Repeat = 0; Repeat < Repeats; ++Repeat) {
      std::vector<bytes> Outputs;
      auto Start = std::chrono::steady_clock::now();
      for (auto const &Section : Corpus) Outputs.push_back(Codec.Compress(Section));
      double Time = Seconds(Start);
      if (Time < CompressTime) CompressTime = Time;
      Stored = 0;
      for (auto const &Output : Outputs) Stored += (double)Output.size();
      std::vector<bytes> Expanded;
      // Buffers are presized because each Expand fills exactly Out->size() bytes.
      for (auto const &Section : Corpus) Expanded.emplace_back(Section.Data.size());
      Start = std::chrono::steady_clock::now();
      // Expand stands first in the && so it runs for every section even after a failure, keeping
      // the timed work the same.
      for (size_t i = 0; i < Corpus.size(); ++i) Correct = Codec.Expand(Corpus[i], Outputs[i], &Expanded[i]) && Correct;
      Time = Seconds(Start);
      if (Time < ExpandTime) ExpandTime = Time;
      // The byte comparison runs outside the timing. It is skipped once Correct is already false.
      for (size_t i = 0; i < Corpus.size(); ++i) Correct = Correct && Expanded[i] == Corpus[i].Data;
    }
    // The ratio is input over stored bytes, so 8 MB stored in 2 MB prints 4.000. Speed is input MB
    // over the best time, so 10 MB in 0.05 s prints 200.0.
    std::printf("%-10s %8.3f %14.1f %14.1f%s\n", Codec.Name.c_str(), Total / Stored, Total / 1e6 / CompressTime,
                Total / 1e6 / ExpandTime, Correct ? "" : "  (ROUND TRIP FAILED)");
  }
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  // atoi gives 0 for text that is not a number, which the next line raises to 1.
  int Repeats = ArgumentCount > 1 ? std::atoi(Arguments[1]) : 3;
  if (Repeats < 1) Repeats = 1;
  RunCorpus(MakeCorpus(), "made by the bench", Repeats);
  std::vector<section> Files;
  // Files start at the second argument; the first is always read as the repeat count.
  for (int i = 2; i < ArgumentCount; ++i) AddFileSections(Arguments[i], &Files);
  // The second table appears only when at least one section was loaded.
  if (!Files.empty()) RunCorpus(Files, "sections of the .tvx files given", Repeats);
  struct rusage Usage;
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("\nwork areas: Pelko1 %.1f MB encoding, %.2f MB decoding; Tressle %.1f MB encoding\n",
              Pelko1CompressWorkAreaSize() / 1e6, Pelko1DecompressWorkAreaSize / 1e6, TressleCompressWorkAreaSize / 1e6);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1e3 gives megabytes.
  std::printf("peak resident memory of the run: %.1f MB\n", Usage.ru_maxrss / 1e3);
  return 0;
}
