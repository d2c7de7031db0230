// The text-key reader over arbitrary file contents: one key per line after
// the header, texts without tabs or line ends, nothing read outside the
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
// Lines as a line-by-line reader sees them: a last line without its line
// feed still counts, an empty file has none.
size_t CountLines(uint8_t const *Data, size_t Size) {
  size_t Lines = 0;
  for (size_t i = 0; i < Size; ++i) Lines += Data[i] == '\n';
  return Lines + (Size > 0 && Data[Size - 1] != '\n' ? 1 : 0);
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
  size_t Lines = CountLines(Data, Size);
  CheckKeys(Animation, Lines > 0 ? Lines - 1 : 0);
  FreeMemoryArena(Arena);
  FreeStringTable(Strings);
  if (!EndAllocationCheck(Check)) std::abort();
  std::remove(Path.c_str());
  return 0;
}
