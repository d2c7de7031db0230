/*
 * Reads the command line and sets up the console and log output for the Windows build.
 * ReadCommandLine splits the wide line and converts each argument exactly to the ANSI code page,
 * remembering the first argument that fails. It passes every argument, together with the whole
 * line as UTF-8, to ReadProgramOptions. AttachConsoleWhenNeeded and DebugLogCallback send log
 * lines to a console, the debugger and standard output.
 */
#include "winxx_fbx_torvex_entry.h"

#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "fbx_torvex_program.h"
#include "winxx_file_io.h"

namespace {
// The whole line for the "--unattended" and "--console" tests, which look
// for ASCII text only: nothing in the line may make it unreadable.
std::string WideToUtf8(wchar_t const *Wide) {
  // The first call only asks for the size; with a length of -1 that size includes the terminator.
  int const Size = WideCharToMultiByte(CP_UTF8, 0, Wide, -1, nullptr, 0, nullptr, nullptr);
  if (Size <= 0) return std::string();
  std::vector<char> Text(Size);
  if (WideCharToMultiByte(CP_UTF8, 0, Wide, -1, Text.data(), Size, nullptr, nullptr) <= 0) return std::string();
  // The string is built up to the terminator, so the terminator is dropped.
  return std::string(Text.data());
}
}  // namespace

std::string WideToAnsiString(wchar_t const *Wide) {
  std::string Ansi;
  WideToExactAnsi(Wide, &Ansi);
  return Ansi;
}

bool ReadCommandLine(wchar_t const *CommandLine) {
  int Count = 0;
  wchar_t **Split = CommandLineToArgvW(CommandLine, &Count);
  if (!Split) return false;
  std::vector<std::string> Arguments;
  for (int Index = 0; Index < Count; ++Index) {
    std::string Argument;
    // A failed argument still takes its place in Arguments as an empty string, so later arguments
    // keep their positions.
    if (!WideToExactAnsi(Split[Index], &Argument) && ProgramState.RefusedName.empty())
      ProgramState.RefusedName = WideToShownAnsi(Split[Index]);
    Arguments.push_back(Argument);
  }
  LocalFree(Split);
  ReadProgramOptions(WideToUtf8(CommandLine).c_str(), Arguments, &ProgramState);
  return true;
}

void AttachConsoleWhenNeeded() {
  HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
  bool NeedConsole = !Output || Output == INVALID_HANDLE_VALUE;
  if (!NeedConsole) {
    DWORD const Type = GetFileType(Output);
    // A handle whose type query fails with ERROR_INVALID_HANDLE also counts as no usable output.
    NeedConsole = Type == FILE_TYPE_CHAR || (Type == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE);
  }
  if (!NeedConsole) return;
  // When there is no parent console to join, a new one is made.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
  std::freopen("CONOUT$", "wb", stdout);
  std::freopen("CONOUT$", "wb", stderr);
}

void DebugLogCallback(log_message_type Type, log_origin, char const *SourceFile, torvex_int32 Line,
                      char const *Message, void *) {
  char Buffer[1024];
  // Only Length bytes go to standard output, out of a 1024-byte buffer.
  torvex_int32 const Length = FormatConverterLogLine(Type, SourceFile, Line, Message, Buffer, sizeof(Buffer));
  OutputDebugStringA(Buffer);
  std::fwrite(Buffer, 1, (size_t)Length, stdout);
  std::fflush(stdout);
}
