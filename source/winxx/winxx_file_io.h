#ifndef WINXX_FILE_IO_H
#define WINXX_FILE_IO_H
// The Windows side of file input and output: file readers and writers on
// Windows handles, writing a file beside its target and replacing the
// target only when complete, and the small Windows services around them.
// Declared without windows.h; implemented in winxx_file_io.cpp (Windows
// build only). Windows failures are logged through ReportWin32Error.
#include <string>

#include "torvex_file_io.h"
#include "torvex_types.h"

#ifdef _WIN32
#define TORVEX_WINAPI __stdcall
#else
#define TORVEX_WINAPI
#endif

// A reader of the named file (CreateFileA: read access, shared reading,
// existing files only), or null without a message when it cannot be opened;
// null too when the record cannot be allocated (the handle is then closed).
// GetSize fails for files of 2 GB or more (a parameter check).
file_reader *CreateFileReader(char const *FileName);

// A writer on a handle the caller opened for writing; the writer owns the
// handle from then on and its Close flushes and closes it. Small writes
// are gathered in a 1024-byte buffer. Any failed WriteFile or
// SetFilePointer (also during the flush of a Seek or Close) is logged and
// sets the writer's sticky Failed flag. Null when the record cannot be
// allocated (the handle is then closed).
file_writer *CreateFileWriterOnHandle(void *Handle);

// A writer for Path that writes to a new, uniquely named file in the same
// folder, so the file at Path is untouched until the whole file is there.
// Null when that file cannot be made (the Windows error is logged for
// "GetTempFileName", with the folder, or for "CreateFile"; then the path in
// an error message) or the record cannot be
// allocated. Its Close abandons the work: it deletes the new file.
file_writer *CreateReplacingFileWriter(char const *Path);
// Ends a writer of CreateReplacingFileWriter: flushes and closes it and,
// when no write, flush or seek has failed and Keep is true, moves the new
// file over Path. Otherwise, or when the move fails, the new file is
// deleted and Path keeps what it had. A write the full disk refused is told
// in one error line (FileWritingLogOrigin) in place of the system's: "The
// disk is full: <Path> needs at least <n> bytes, and <m> bytes are free
// there. Free some space on that disk or choose an output folder on another
// disk." Frees the writer in every case and returns whether Path now holds
// the new file.
bool FinishReplacingFileWriter(file_writer *Writer, bool Keep);

// File names between the system's wide text and the program's char text,
// which is text of the ANSI code page (UTF-8 in the converter, through its
// manifest). Names are converted exactly or not at all: a best-fit
// look-alike (full-width letters, dots or backslashes for ASCII ones) would
// name another file.
//
// Wide (may be null) into *Ansi. False, *Ansi empty, when Wide is null or
// holds a character the ANSI code page cannot hold (with UTF-8: an unpaired
// surrogate).
bool WideToExactAnsi(wchar_t const *Wide, std::string *Ansi);
// Wide for messages only: characters the ANSI code page cannot hold become
// its default character (U+FFFD with UTF-8), never a look-alike. Empty for
// null.
std::string WideToShownAnsi(wchar_t const *Wide);
// Text of CodePage (0: the ANSI code page, 65001: UTF-8) as wide text. False,
// *Wide empty, when Text is not valid text of that code page.
bool MultiByteToWide(torvex_uint32 CodePage, std::string const &Text, std::wstring *Wide);

// The temporary folder (GetTempPathA) with forward slashes, in a static
// buffer filled on first use.
char const *GetTempDirectory();

// The size of the named file, or 0 with "Unable to get file size for %s"
// (FileReadingLogOrigin) when it cannot be found and "File %s is too long
// (> 4 gigs)" when it does not fit in 32 bits.
torvex_uint32 GetFileSizeByName(char const *FileName);

// The system's text for a Windows error code, on one line (its line break
// removed); "unknown windows error" when the system has none.
std::string GetWin32ErrorText(unsigned long Error);
// Whether Error says the disk is full.
bool IsDiskFullError(unsigned long Error);

// Logs the calling thread's last Windows error, if any, as "%s failed with
// error \"%s\" at %s(%d)" (FunctionName, the system's text, SourceFile,
// Line): a warning when IsError is 0, an error when it is 1, origin
// PlatformLogOrigin.
void ReportWin32Error(torvex_uint32 IsError, char const *SourceFile, torvex_int32 Line,
                      char const *FunctionName);

// Thread procedure of a message box: Record is a MSGBOXPARAMSA (owner,
// text, caption and style are used). Returns the pressed button, or 3
// without showing anything for a null Record.
unsigned long TORVEX_WINAPI ShowMessageBox(void *Record);

#endif
