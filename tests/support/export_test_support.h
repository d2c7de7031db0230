#ifndef TORVEX_EXPORT_TEST_SUPPORT_H
#define TORVEX_EXPORT_TEST_SUPPORT_H
// Running the converter's export headless and looking at what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaded_tree.h"
#include "torvex_file_format.h"
#include "torvex_types.h"

struct phase_context;
struct scene_parser;
struct tool_context;

// "File platform" and "File compression" options the tests choose.
enum : torvex_uint32 {
  NativePlatformOptionId = 214,
  BigEndian32PlatformOptionId = 216,
  NoCompressionOptionId = 72,
  Pelko1CompressionOptionId = 133,
  Tressle2CompressionOptionId = 300,
};

struct export_outcome {
  torvex_int32 ExitCode = -1;
  std::vector<torvex_uint8> Bytes;  // the output file; empty when none was written
  std::string Log;                  // every message of the run, one per line
  bool Clean = false;               // no block allocated during the run stayed live
};

// Runs one unattended export of Input to Output (removed first) with the
// settings file and take when given, inside an allocation check.
export_outcome RunHeadlessExport(std::string const &Input, std::string const &Output,
                                 std::string const &SettingsPath = "", std::string const &Take = "");

// Succeeds when the export ran clean (exit code 0, no block left allocated)
// and what it wrote loads into Tree; says which failed otherwise.
::testing::AssertionResult LoadCleanExport(export_outcome const &Outcome, loaded_tree *Tree);

// Writes a settings file (in the test folder, named Name) with the default
// settings but "File platform" and "File compression" set to the options
// given; returns its path.
std::string WriteExportSettingsFile(std::string const &Name, torvex_uint32 PlatformOption,
                                    torvex_uint32 CompressionOption);

// As WriteExportSettingsFile, with Change given the whole settings tree to
// edit before it is written.
struct settings_node;
std::string WriteExportSettingsFileWith(std::string const &Name, torvex_uint32 PlatformOption,
                                        torvex_uint32 CompressionOption, void (*Change)(settings_node *Root));
// The first category node under Root whose requester holds setting Id
// (null when none does), and two edits of a category's own settings.
settings_node *FindCategoryWithSetting(settings_node *Root, torvex_uint32 Id);
void SelectSettingsOption(settings_node *Node, torvex_uint32 Id, torvex_uint32 OptionId);
void SetSettingsCheckbox(settings_node *Node, torvex_uint32 Id, bool On);

// A phase context over a started parse, as the export operation sets one up
// before its phases: the parse's arena, strings, graph and file settings,
// an empty root, and nothing else (Context is cleared first; a null Parser
// leaves it cleared).
void StartPhaseTestContext(phase_context *Context, scene_parser *Parser, tool_context *Tool);

// The index in KnownMagicValues of the file's magic, or -1.
int GetMagicEntry(std::vector<torvex_uint8> const &Bytes);
// The whole section table entry of Section, read in the file's byte order.
torvex_file_section GetFileSection(std::vector<torvex_uint8> const &Bytes, int Section);

// How far a decoded track is from the scene: the distance between two
// vectors of Count values, and the angle in degrees between two unit
// quaternions (q and -q are one orientation).
double Distance(torvex_real32 const *A, torvex_real32 const *B, int Count);
double AngleDegrees(torvex_real32 const *A, torvex_real32 const *B);

#endif
