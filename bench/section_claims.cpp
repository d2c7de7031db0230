// Memory that follows the data when a .tvx section is loaded: small files
// whose Pelko0, Pelko1, Tressle or Tressle2 section claims 1 GiB expanded (a
// stream that ends short, and damaged streams; a Tressle stream must store
// about 100 KB to pass such a claim) beside files whose sections really expand,
// each loaded in a fresh process (cold, same reader path: ReadPartialFile-
// FromReader, then every section) so the peak resident memory of each is
// its own. Reports per file its size, the claimed size, whether it loaded,
// the time and the peak memory, and the peak over that of the smallest
// valid file.
// Run: bench_section_claims (it runs itself with --load FILE for each file)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container_bytes.h"
#include "torvex_compression.h"
#include "torvex_file_io.h"
#include "torvex_file_reading.h"
#include "torvex_log.h"
#include "torvex_memory.h"

namespace {

typedef std::vector<torvex_uint8> bytes;

bytes Compress(torvex_uint32 Type, std::vector<bytes> const &Parts) {
  torvex_uint32 Expanded = 0;
  for (auto const &Part : Parts) Expanded += (torvex_uint32)Part.size();
  file_writer *Writer = CreateMemoryWriter(1024);
  file_compressor *Compressor = BeginFileCompression(Expanded, (torvex_uint32)Parts.size(), Type, false, Writer);
  for (auto const &Part : Parts) CompressData(Compressor, (torvex_uint32)Part.size(), Part.data());
  torvex_uint32 Size = 0;
  EndFileCompression(Compressor, &Size);
  void *Buffer = nullptr;
  torvex_uint32 Written = 0;
  StealMemoryWriterBuffer(Writer, &Buffer, &Written);
  bytes Result((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + Written);
  TorvexDeallocate(Buffer);
  CloseFileWriter(Writer);
  return Result;
}

bytes CompressPelko1(std::vector<bytes> const &Parts) { return Compress(Pelko1Compression, Parts); }

bytes OneSectionFile(torvex_uint32 Type, bytes const &Stored, torvex_uint32 Start16, torvex_uint32 Start8,
                     torvex_uint32 ExpandedSize) {
  container_description Description;
  container_section Section;
  Section.CompressionType = Type;
  Section.Data = Stored;
  Section.ExpandedSize = ExpandedSize;
  Section.Start16 = Start16;
  Section.Start8 = Start8;
  Description.Sections = {Section};
  return ComposeContainerBytes(Description);
}

// Section data of Size bytes: a 32-bit part of small numbers, a 16-bit part
// of rising indices and an 8-bit part of text.
bytes SectionBytes(torvex_uint32 Start16, torvex_uint32 Start8, torvex_uint32 Size) {
  std::mt19937 Random(77);
  bytes Data(Size);
  for (torvex_uint32 i = 0; i < Size; ++i)
    Data[i] = i < Start16 ? (torvex_uint8)(i % 4 == 3 ? 0x3F : Random() % 8)
              : i < Start8 ? (torvex_uint8)(i / 6)
                           : (torvex_uint8)("bone mesh curve "[i % 16]);
  return Data;
}

bytes PelkoParts(torvex_uint32 Size, torvex_uint32 *Start16, torvex_uint32 *Start8) {
  *Start16 = Size / 2 & ~3u;
  *Start8 = (*Start16 + Size / 4) & ~1u;
  return SectionBytes(*Start16, *Start8, Size);
}

struct load_result {
  bool Loaded;
  double Seconds;
  double ResidentMB, AddressSpaceMB;
};

// A peak of this process image in MB, counted from its exec: Field
// "VmHWM" is resident memory; "VmPeak" is address space, which counts a
// block asked for even where it was never touched (a heap that commits what
// it hands out, as Windows' does, charges that much).
double PeakMegabytes(char const *Field) {
  FILE *Status = std::fopen("/proc/self/status", "r");
  char Line[256];
  double Kilobytes = 0;
  size_t Length = std::strlen(Field);
  while (Status && std::fgets(Line, sizeof Line, Status))
    if (std::strncmp(Line, Field, Length) == 0 && Line[Length] == ':') Kilobytes = std::atof(Line + Length + 1);
  if (Status) std::fclose(Status);
  return Kilobytes / 1e3;
}

// Loads every section of the .tvx file at Path and prints whether all
// loaded and the peak memory.
int LoadFile(char const *Path) {
  FILE *In = std::fopen(Path, "rb");
  if (!In) return 2;
  bytes File;
  torvex_uint8 Buffer[65536];
  for (size_t Read; (Read = std::fread(Buffer, 1, sizeof Buffer, In)) > 0;) File.insert(File.end(), Buffer, Buffer + Read);
  std::fclose(In);
  file_reader *Reader = CreateMemoryReader((torvex_int32)File.size(), File.data());
  torvex_file *Loaded = ReadPartialFileFromReader(Reader);
  bool OK = Loaded != nullptr;
  for (torvex_int32 s = 0; Loaded && s < Loaded->SectionCount; ++s) OK = ReadFileSection(Reader, Loaded, s) && OK;
  FreeFile(Loaded);
  CloseFileReader(Reader);
  std::printf("%d %f %f\n", OK ? 1 : 0, PeakMegabytes("VmHWM"), PeakMegabytes("VmPeak"));
  return 0;
}

// Loads File in a fresh process of this program; its time and peak memory.
load_result LoadInFreshProcess(char const *Self, bytes const &File) {
  char Path[] = "/tmp/section_claims_XXXXXX";
  int Descriptor = mkstemp(Path);
  if (Descriptor < 0 || write(Descriptor, File.data(), File.size()) != (ssize_t)File.size()) return {false, 0, 0, 0};
  close(Descriptor);
  std::string Command = std::string(Self) + " --load " + Path;
  auto Start = std::chrono::steady_clock::now();
  FILE *Child = popen(Command.c_str(), "r");
  int Loaded = 0;
  double Resident = 0, AddressSpace = 0;
  if (!Child || std::fscanf(Child, "%d %lf %lf", &Loaded, &Resident, &AddressSpace) != 3) Loaded = 0;
  if (Child) pclose(Child);
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  unlink(Path);
  return {Loaded == 1, Seconds, Resident, AddressSpace};
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  SetLogCallback(log_callback{nullptr, nullptr});  // refusals log; the table says it
  if (ArgumentCount == 3 && std::string(Arguments[1]) == "--load") return LoadFile(Arguments[2]);
  torvex_uint32 const GiB = MaximumExpandedSectionSize;
  torvex_uint32 Start16, Start8;
  bytes Small = PelkoParts(2048, &Start16, &Start8);
  bytes SmallStream = CompressPelko1({bytes(Small.begin(), Small.begin() + Start16),
                                      bytes(Small.begin() + Start16, Small.begin() + Start8),
                                      bytes(Small.begin() + Start8, Small.end())});
  std::mt19937 Random(3);
  bytes Damaged = SmallStream;
  for (size_t i = 36; i < Damaged.size(); ++i) Damaged[i] = (torvex_uint8)Random();
  // A Pelko0 stream: three roomy part headers, then bits that decode to
  // whatever they decode to until they run out.
  bytes Pelko0(600);
  torvex_uint32 const Header[3] = {256 | (65535u << 9), 256 | (4096u << 9), 0x41414141};
  for (int w = 0; w < 9; ++w)
    for (int b = 0; b < 4; ++b) Pelko0[4 * w + b] = (torvex_uint8)(Header[w % 3] >> (8 * b));
  for (size_t i = 36; i < Pelko0.size(); ++i) Pelko0[i] = (torvex_uint8)Random();
  torvex_uint32 LargeStart16, LargeStart8;
  torvex_uint32 const LargeSize = 64u << 20;
  bytes Large = PelkoParts(LargeSize, &LargeStart16, &LargeStart8);
  for (torvex_uint32 i = 0; i < LargeStart16; ++i) Large[i] = (torvex_uint8)(i % 4 == 3 ? 0x3F : (i >> 12) % 8);
  bytes LargeStream = CompressPelko1({bytes(Large.begin(), Large.begin() + LargeStart16),
                                      bytes(Large.begin() + LargeStart16, Large.begin() + LargeStart8),
                                      bytes(Large.begin() + LargeStart8, Large.end())});
  // 100,000 bytes no codec makes smaller: Tressle stores them, and its
  // stream then passes a claim of 1 GiB (about 10,900 times its size).
  bytes Noise(100000);
  for (torvex_uint8 &Byte : Noise) Byte = (torvex_uint8)Random();
  torvex_uint32 const Noise16 = 40000, Noise8 = 52000;
  bytes Tressle = Compress(TressleCompression, {bytes(Noise.begin(), Noise.begin() + Noise16),
                                                bytes(Noise.begin() + Noise16, Noise.begin() + Noise8),
                                                bytes(Noise.begin() + Noise8, Noise.end())});
  bytes Tressle2 = Compress(Tressle2Compression, {Noise});
  bytes DamagedTressle2 = Tressle2;
  for (size_t i = 2; i < DamagedTressle2.size(); ++i) DamagedTressle2[i] = (torvex_uint8)Random();
  bytes LargeTressle2 = Compress(Tressle2Compression, {Large});
  struct bench_case {
    char const *Name;
    bytes File;
    torvex_uint32 Claimed;
  } const Cases[] = {
      {"Pelko1, valid 2 KB section", OneSectionFile(Pelko1Compression, SmallStream, Start16, Start8, 2048), 2048},
      {"Pelko1, the same stream claiming 1 GiB", OneSectionFile(Pelko1Compression, SmallStream, Start16, Start8, GiB),
       GiB},
      {"Pelko1, damaged stream claiming 1 GiB", OneSectionFile(Pelko1Compression, Damaged, Start16, Start8, GiB),
       GiB},
      {"Pelko0, damaged stream claiming 1 GiB", OneSectionFile(Pelko0Compression, Pelko0, 0, 0, GiB), GiB},
      {"Pelko1, valid 64 MB section", OneSectionFile(Pelko1Compression, LargeStream, LargeStart16, LargeStart8,
                                                     LargeSize),
       LargeSize},
      {"Tressle, valid 100 KB section", OneSectionFile(TressleCompression, Tressle, Noise16, Noise8, 100000), 100000},
      {"Tressle, the same stream claiming 1 GiB", OneSectionFile(TressleCompression, Tressle, Noise16, Noise8, GiB),
       GiB},
      {"Tressle2, valid 100 KB section", OneSectionFile(Tressle2Compression, Tressle2, Noise16, Noise8, 100000),
       100000},
      {"Tressle2, the same stream claiming 1 GiB", OneSectionFile(Tressle2Compression, Tressle2, Noise16, Noise8, GiB),
       GiB},
      {"Tressle2, damaged stream claiming 1 GiB",
       OneSectionFile(Tressle2Compression, DamagedTressle2, Noise16, Noise8, GiB), GiB},
      {"Tressle2, valid 64 MB section", OneSectionFile(Tressle2Compression, LargeTressle2, LargeStart16, LargeStart8,
                                                       LargeSize),
       LargeSize},
  };
  std::printf("%-40s %6s %8s %6s %8s %12s %16s %10s\n", "file", "bytes", "claimed", "loaded", "seconds",
              "resident MB", "address space MB", "/ first");
  double FirstPeak = 0;
  for (bench_case const &Case : Cases) {
    load_result Result = LoadInFreshProcess(Arguments[0], Case.File);
    if (FirstPeak == 0) FirstPeak = Result.AddressSpaceMB;
    std::printf("%-40s %6zu %6.0fMB %6s %8.3f %12.1f %16.1f %10.2f\n", Case.Name, Case.File.size(),
                Case.Claimed / 1048576.0, Result.Loaded ? "yes" : "no", Result.Seconds, Result.ResidentMB,
                Result.AddressSpaceMB, Result.AddressSpaceMB / FirstPeak);
  }
  return 0;
}
