/*
 * Holds the one process-wide program_state and fills it from the command line, formats each
 * converter log line, and reduces a stored window style to the main window's two styles.
 * ReadProgramOptions walks a table of member pointers, so each matched option writes its own
 * string field.
 */
#include "fbx_torvex_program.h"

#include <cstring>

#include "torvex_log.h"

char const ConverterTitle[] = "Quillmoor";
char const ConverterVersion[] = "2.12.0.0";
char const MakerRegistryKey[] = "Software\\Quendry";
char const ProgramRegistryKey[] = "Software\\Quendry\\Quillmoor";

// Field order: both flags off, all strings empty, Overwrite and ViewResult off, ShowExportDialog
// on.
program_state ProgramState = {false, false, {}, {}, {}, {}, {}, {}, false, false, true};

namespace {
struct argument_option {
  char const *Name;
  bool MatchesInside;  // anywhere in the argument, not only the whole argument
  std::string program_state::*Value;
};

argument_option const ArgumentOptions[] = {
    {"-i", false, &program_state::InputOption},
    {"-o", false, &program_state::OutputOption},
    {"-s", false, &program_state::SettingsOption},
    {"-t", false, &program_state::TakeOption},
    {"-textkey", true, &program_state::TextKeyOption},
};

bool ArgumentMatches(std::string const &Argument, argument_option const &Option) {
  if (Option.MatchesInside) return Argument.find(Option.Name) != std::string::npos;
  return Argument == Option.Name;
}
}  // namespace

void ReadProgramOptions(char const *CommandLine, std::vector<std::string> const &Arguments,
                        program_state *State) {
  if (CommandLine && std::strstr(CommandLine, "--unattended")) State->Unattended = true;
  if (CommandLine && std::strstr(CommandLine, "--console")) State->Console = true;
  // Index + 1 < size leaves out the last argument: {"prog", "-i", "a.fbx"} sets InputOption to
  // "a.fbx", while a trailing "-o" sets nothing.
  for (size_t Index = 0; Index + 1 < Arguments.size(); ++Index) {
    for (argument_option const &Option : ArgumentOptions) {
      // Values are tested too: a value containing "-textkey" also takes the argument after it.
      if (ArgumentMatches(Arguments[Index], Option)) State->*Option.Value = Arguments[Index + 1];
    }
  }
}

torvex_int32 FormatConverterLogLine(torvex_uint32 Type, char const *SourceFile, torvex_int32 Line,
                                    char const *Message, char *Buffer, torvex_int32 BufferSize) {
  if (Type == InfoLog) return FormatString(BufferSize, Buffer, "%s\n", Message);
  return FormatString(BufferSize, Buffer, "%s(%d):   %s\n", SourceFile, Line, Message);
}

torvex_uint32 MaskWindowStyle(torvex_uint32 Stored) {
  // The bit only the maximised style has: 0x1CA0000 & ~0xCA0000 = 0x1000000.
  torvex_uint32 const MaximisedBit = MaximisedMainWindowStyle & ~MainWindowStyle;
  return (Stored & MaximisedBit) ? MaximisedMainWindowStyle : MainWindowStyle;
}
