// The text-key reader over arbitrary file contents: one key per line after
// the header that is not blank, texts without tabs or line ends, nothing read outside the
// file, nothing left allocated.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_quiet_log.h"
#include "fbx_torvex_text_keys.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_string_table.h"

namespace {
// Key lines as a line-by-line reader sees them: every line after the
// header (a last line without its line feed still counts) that holds
// something besides blanks and tabs once one carriage return before its
// line end is dropped.
size_t CountKeyLines(uint8_t const *Data, size_t Size) {
  size_t Keys = 0, Start = 0;
  for (bool Header = true; Start < Size; Header = false) {
    size_t End = Start;
    while (End < Size && Data[End] != '\n') ++End;
    size_t Last = End > Start && Data[End - 1] == '\r' ? End - 1 : End;
    bool Blank = true;
    for (size_t i = Start; i < Last; ++i) Blank &= Data[i] == ' ' || Data[i] == '\t';
    Keys += !Header && !Blank;
    Start = End + 1;
  }
  return Keys;
}

void CheckText(char const *Text) {
  if (!Text || std::strchr(Text, '\t') || std::strchr(Text, '\n')) std::abort();
}

void CheckKeys(torvex_animation const &Animation, size_t Expected) {
  torvex_data_type_definition const *Type = Animation.ExtendedData.Type;
  if (!Type || Type[0].Type != ReferenceToArrayMember || Type[1].Type != EndMember) std::abort();
  unsigned char const *Object = (unsigned char const *)Animation.ExtendedData.Object;
  torvex_int32 Count;
  torvex_text_key const *Keys;
  std::memcpy(&Count, Object, 4);
  std::memcpy(&Keys, Object + 4, sizeof(Keys));
  if ((size_t)Count != Expected) std::abort();
  for (torvex_int32 i = 0; i < Count; ++i) {
    CheckText(Keys[i].Type);
    CheckText(Keys[i].Data);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *Data, size_t Size) {
  SilenceLogOnce();
  static std::string const Path = "/tmp/text_keys_fuzz_" + std::to_string(getpid()) + ".txt";
  FILE *File = std::fopen(Path.c_str(), "wb");
  if (!File) return 0;
  bool Written = std::fwrite(Data, 1, Size, File) == Size;
  if (std::fclose(File) != 0 || !Written) return 0;

  void *Check = BeginAllocationCheck();
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  torvex_animation Animation{};
  AddTextKeys(&Animation, Arena, Strings, Path.c_str());
  CheckKeys(Animation, CountKeyLines(Data, Size));
  FreeMemoryArena(Arena);
  FreeStringTable(Strings);
  if (!EndAllocationCheck(Check)) std::abort();
  std::remove(Path.c_str());
  return 0;
}
