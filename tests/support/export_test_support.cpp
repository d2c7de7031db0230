/*
 * Drives the converter's export headlessly and inspects its output. RunHeadlessExport runs one job
 * under a log capture and an allocation check, then reads back the written file, and
 * LoadCleanExport turns that outcome into a test verdict. The settings helpers build a default
 * settings tree, edit it and serialize it to a file the job can read. Readers of raw bytes find
 * the magic entry first and use its byte order for the section table.
 */
#include "export_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fbx_torvex_export.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_memory.h"
#include "torvex_memory_arena.h"
#include "torvex_requester.h"
#include "torvex_scene_parser.h"
#include "torvex_settings_file.h"
#include "torvex_settings_tree.h"
#include "torvex_stack_allocator.h"
#include "torvex_string_table.h"

namespace {

std::vector<torvex_uint8> ReadFileBytes(std::string const &Path) {
  std::ifstream File(Path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, which is how a missing output shows in
  // export_outcome.
  return std::vector<torvex_uint8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

bool IsBigEndianFile(std::vector<torvex_uint8> const &Bytes) {
  int Entry = GetMagicEntry(Bytes);
  // An unknown magic is read as little-endian.
  return Entry >= 0 && !KnownMagicValues[Entry].LittleEndian;
}

}  // namespace

::testing::AssertionResult LoadCleanExport(export_outcome const &Outcome, loaded_tree *Tree) {
  if (Outcome.ExitCode != 0) return ::testing::AssertionFailure() << "exit code " << Outcome.ExitCode << "\n" << Outcome.Log;
  if (!Outcome.Clean) return ::testing::AssertionFailure() << "blocks left allocated\n" << Outcome.Log;
  std::string Error;
  if (!LoadTreeFromBytes(Outcome.Bytes, Tree, &Error)) return ::testing::AssertionFailure() << Error;
  return ::testing::AssertionSuccess();
}

export_outcome RunHeadlessExport(std::string const &Input, std::string const &Output, std::string const &SettingsPath,
                                 std::string const &Take) {
  // Removing the output first keeps a file left by an earlier run from being read as this run's
  // result.
  std::remove(Output.c_str());
  export_job Job;
  Job.InputPath = Input;
  Job.OutputPath = Output;
  Job.SettingsPath = SettingsPath;
  Job.TakeName = Take;
  Job.Unattended = 1;
  Job.ShowExportDialog = 1;  // ignored when unattended: no window may open
  export_outcome Outcome;
  {
    log_capture Log;
    // The allocation check brackets only RunExportJob, so blocks allocated while the log is
    // collected are not counted.
    void *Check = BeginAllocationCheck();
    Outcome.ExitCode = RunExportJob(Job);
    Outcome.Clean = EndAllocationCheck(Check);
    for (captured_log_message const &Message : Log.Messages) Outcome.Log += Message.Text + "\n";
  }
  Outcome.Bytes = ReadFileBytes(Output);
  return Outcome;
}

void SelectSettingsOption(settings_node *Node, torvex_uint32 Id, torvex_uint32 OptionId) {
  requester_setting *Combo = Node ? FindSettingById(Node->Requester, Id) : nullptr;
  // A null Node, or a setting Id the requester lacks, leaves the tree unchanged.
  if (Combo) Combo->TypeData.ComboBox.Selected = FindChildRequesterById(Combo->TypeData.ComboBox.Options, OptionId);
}

void SetSettingsCheckbox(settings_node *Node, torvex_uint32 Id, bool On) {
  requester_setting *Checkbox = Node ? FindSettingById(Node->Requester, Id) : nullptr;
  if (Checkbox) Checkbox->TypeData.Checkbox.Value = On ? 1 : 0;
}

settings_node *FindCategoryWithSetting(settings_node *Root, torvex_uint32 Id) {
  // Only Root's direct children are searched, and children without a requester are skipped.
  for (settings_node *Child = Root->FirstChild; Child; Child = Child->NextSibling)
    if (Child->Requester && FindSettingById(Child->Requester, Id)) return Child;
  return nullptr;
}

std::string WriteExportSettingsFile(std::string const &Name, torvex_uint32 PlatformOption,
                                    torvex_uint32 CompressionOption) {
  return WriteExportSettingsFileWith(Name, PlatformOption, CompressionOption, nullptr);
}

std::string WriteExportSettingsFileWith(std::string const &Name, torvex_uint32 PlatformOption,
                                        torvex_uint32 CompressionOption, void (*Change)(settings_node *Root)) {
  memory_arena *Arena = NewMemoryArena();
  string_table *Strings = NewStringTable();
  stack_allocator Nodes, Requesters, Settings;
  StackInitialize(&Nodes, sizeof(settings_node), SettingsNodeUnitsPerBlock);
  StackInitialize(&Requesters, sizeof(requester), RequesterUnitsPerBlock);
  StackInitialize(&Settings, sizeof(requester_setting), SettingUnitsPerBlock);
  // The three stack allocators, the arena and the string table own every node of the tree. They
  // are freed only after the serialized copy has been written.
  settings_node *Root = BuildRootSettings(Strings, nullptr, nullptr, Arena, &Nodes, &Requesters, &Settings);
  settings_node *File = FindFileSettingsNode(Root);
  // Setting 212 receives the platform option and setting 70 the compression option. Change runs
  // after both, so it can override them.
  SelectSettingsOption(File, 212, PlatformOption);
  SelectSettingsOption(File, 70, CompressionOption);
  if (Change) Change(Root);
  // The size query and the serialization pass the same flag 1, so the buffer is sized for this
  // serialization.
  std::vector<torvex_uint8> Data(GetSettingsTreeDataSize(Root, 1));
  SerializeSettingsTree(Root, 1, Data.data());
  std::string Path = TestTempPath(Name);
  std::ofstream(Path, std::ios::binary).write((char const *)Data.data(), (std::streamsize)Data.size());
  StackCleanUp(&Nodes);
  StackCleanUp(&Requesters);
  StackCleanUp(&Settings);
  FreeStringTable(Strings);
  FreeMemoryArena(Arena);
  return Path;
}

int GetMagicEntry(std::vector<torvex_uint8> const &Bytes) {
  if (Bytes.size() < TorvexMagicBlockSize) return -1;
  for (int Entry = 0; Entry < 8; ++Entry) {
    torvex_file_magic_block Block;
    // Each candidate entry is tried in its own byte order, since the magic's words read
    // differently in each order.
    LoadMagicBlock(Bytes.data(), !KnownMagicValues[Entry].LittleEndian, &Block);
    bool Same = true;
    for (int i = 0; i < 4; ++i) Same = Same && Block.Magic.Words[i] == KnownMagicValues[Entry].Magic.Words[i];
    if (Same) return Entry;
  }
  return -1;
}

torvex_file_section GetFileSection(std::vector<torvex_uint8> const &Bytes, int Section) {
  torvex_file_section Entry = {};
  size_t At = TorvexSectionTableFileOffset + (size_t)TorvexFileSectionSize * (size_t)Section;
  // A Section past the end of Bytes returns the zeroed entry instead of reading beyond the data.
  if (Bytes.size() >= At + TorvexFileSectionSize) LoadFileSection(Bytes.data() + At, IsBigEndianFile(Bytes), &Entry);
  return Entry;
}

void StartPhaseTestContext(phase_context *Context, scene_parser *Parser, tool_context *Tool) {
  std::memset((void *)Context, 0, sizeof(*Context));
  if (!Parser) return;
  Context->Arena = Parser->Arena;
  Context->Strings = Parser->Strings;
  Context->Tool = Tool;
  Context->Graph = Parser->Graph;
  Context->FileSettings = FindFileSettingsNode(Parser->RootSettings);
  MakeEmptyDataTypeObject(torvex_file_info_type, &Context->Root);
}

double Distance(torvex_real32 const *A, torvex_real32 const *B, int Count) {
  double Sum = 0;
  for (int i = 0; i < Count; ++i) Sum += ((double)A[i] - B[i]) * ((double)A[i] - B[i]);
  return std::sqrt(Sum);
}

double AngleDegrees(torvex_real32 const *A, torvex_real32 const *B) {
  double Dot = 0;
  for (int i = 0; i < 4; ++i) Dot += (double)A[i] * B[i];
  // The absolute dot treats q and -q alike, and fmin keeps rounding above 1 from making acos NaN:
  // a dot of 1 gives 0 degrees, a dot of 0 gives 180.
  return 2.0 * std::acos(std::fmin(1.0, std::fabs(Dot))) * 180.0 / 3.14159265358979;
}
