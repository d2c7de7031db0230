#ifndef WINXX_FBX_TORVEX_ENTRY_H
#define WINXX_FBX_TORVEX_ENTRY_H
// The program entry's pieces (Windows build only): the command line, the
// console and the log callback. WinMain (fbxtotorvex.cpp) runs them in
// order, then creates the main window and runs its message loop.
#include <windows.h>

#include <string>

#include "torvex_log.h"
#include "torvex_types.h"

// Wide converted with the ANSI code page; empty when the conversion fails
// (or Wide is null).
std::string WideToAnsiString(wchar_t const *Wide);

// Reads the options of the wide command line CommandLine into ProgramState
// (ReadProgramOptions over the system's splitting of it). False when the
// line cannot be split.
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
