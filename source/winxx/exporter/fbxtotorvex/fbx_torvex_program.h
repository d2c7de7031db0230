#ifndef FBX_TORVEX_PROGRAM_H
#define FBX_TORVEX_PROGRAM_H
// The converter program's own state: its names, the command-line options
// and the three checkbox options of the main window. One record for the whole process, read by the program entry,
// the main window and the export start; portable so both builds test the
// command-line rules.
#include <string>
#include <vector>

#include "torvex_types.h"
#include "torvex_window_layout.h"  // screen_rectangle, FitRectangleIntoWorkArea

// The program title (also the main window's title and the last step of the
// registry key) and the version printed at start-up.
extern char const ConverterTitle[];    // "Quillmoor"
extern char const ConverterVersion[];  // "2.12.0.0"
// The registry keys below HKEY_CURRENT_USER that hold the main window's
// values: the maker's key and the program's key inside it.
extern char const MakerRegistryKey[];    // "Software\\Quendry"
extern char const ProgramRegistryKey[];  // "Software\\Quendry\\Quillmoor"

// Exit codes the program entry decides (the export decides 0, 1 and 2).
enum : torvex_int32 {
  ConverterExitBadCommandLine = 10,  // the command line could not be split
  ConverterExitNoWindow = 11,        // the main window could not be made
};

struct program_state {
  bool Unattended;              // "--unattended": no window shown, export at once, end when done
  bool Console;                 // "--console": log to a console when stdout is no file or pipe
  std::string InputOption;      // -i: the FBX file
  std::string OutputOption;     // -o: the file to write
  std::string SettingsOption;   // -s: the settings file
  std::string TakeOption;       // -t: the take to export
  std::string TextKeyOption;    // -textkey: the text-key file
  std::string RefusedName;      // the first argument the ANSI code page cannot hold exactly (as shown text), else empty
  bool Overwrite;               // "Overwrite": no question before replacing an output
  bool ViewResult;              // "View result": open the output when written
  bool ShowExportDialog;        // "Show export dialog": the settings and progress windows
};
extern program_state ProgramState;

// Reads the options of one command line into State. CommandLine is the
// whole line: "--unattended" and "--console" count when they occur anywhere
// in it. Arguments are the line split into arguments (program name first,
// as the system splits it); every argument is tested against every option,
// values included, in order: an argument equal to "-i", "-o", "-s" or "-t",
// or one containing "-textkey" anywhere, takes the next argument as its
// value, unless it is the last argument. A later match replaces an earlier
// one. Options not given keep their value. Null CommandLine reads as empty.
void ReadProgramOptions(char const *CommandLine, std::vector<std::string> const &Arguments,
                        program_state *State);

// The converter's log line for one message, in Buffer (BufferSize bytes,
// cut to fit): "%s\n" (the message) for information, "%s(%d):   %s\n"
// (source file, line, three blanks, message) for every other type.
// Allocates nothing, so it may run while the allocator's lock is held.
// Returns the characters written without the NUL.
torvex_int32 FormatConverterLogLine(torvex_uint32 Type, char const *SourceFile, torvex_int32 Line,
                                    char const *Message, char *Buffer, torvex_int32 BufferSize);

// The window style stored in the registry, reduced to the two styles the
// main window uses: overlapped with caption, system menu and minimise box
// (0xCA0000), and the same maximised (0x1CA0000) when Stored has the
// maximised bit. Any other bit of Stored is dropped, so a damaged value can
// never make a child or invisible window.
torvex_uint32 MaskWindowStyle(torvex_uint32 Stored);
enum : torvex_uint32 {
  MainWindowStyle = 0xCA0000,
  MaximisedMainWindowStyle = 0x1CA0000,
};

#endif
