#ifndef WINXX_FBX_TORVEX_ENTRY_H
#define WINXX_FBX_TORVEX_ENTRY_H
// The program entry's pieces (Windows build only): the command line, the
// console and the log callback. WinMain (fbxtotorvex.cpp) runs them in
// order, then creates the main window and runs its message loop.
#include <windows.h>

#include <string>

#include "torvex_log.h"
#include "torvex_types.h"

// The program runs with UTF-8 as its ANSI code page (the activeCodePage
// setting of its manifest), so every name reaches the file system through
// the ANSI calls exactly. Where the system ignores that setting, a name the
// ANSI code page cannot hold is refused (WideToExactAnsi of winxx_file_io.h):
// it is never replaced by a best-fit look-alike, which would name another
// file.

// Wide converted exactly with the ANSI code page (WideToExactAnsi); empty
// when that fails or Wide is null.
std::string WideToAnsiString(wchar_t const *Wide);

// Reads the options of the wide command line CommandLine into ProgramState
// (ReadProgramOptions over the system's splitting of it). An argument that
// cannot be converted exactly reads as empty and the first such argument is
// kept, as shown text, in ProgramState.RefusedName. False when the line
// cannot be split.
bool ReadCommandLine(wchar_t const *CommandLine);

// Unattended or with "--console": when standard output is no file and no
// pipe (missing, invalid, a character device, or of unknown type with
// ERROR_INVALID_HANDLE), attaches to the parent's console or else makes a
// new one, and reopens standard output and standard error on it ("CONOUT$",
// "wb"). Standard output sent to a file or a pipe is left alone.
void AttachConsoleWhenNeeded();

// The program's log receiver: the line of FormatConverterLogLine (1024
// bytes at most) to the debugger output and to standard output (flushed).
// Allocates nothing.
void DebugLogCallback(log_message_type Type, log_origin Origin, char const *SourceFile, torvex_int32 Line,
                      char const *Message, void *UserData);

#endif
