#include "torvex_regular_files.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The C library asks the system what the handle is: a pipe or a character
// device is no regular file.
std::FILE *OpenRegularFile(char const *Path, torvex_uint64 *Size, bool *Opened) {
  *Size = 0;
  if (Opened) *Opened = false;
  std::FILE *File = Path ? std::fopen(Path, "rb") : nullptr;
  if (!File) return nullptr;
  if (Opened) *Opened = true;
  struct _stat64 Info;
  if (_fstat64(_fileno(File), &Info) != 0 || (Info.st_mode & _S_IFMT) != _S_IFREG || Info.st_size < 0) {
    std::fclose(File);
    return nullptr;
  }
  *Size = (torvex_uint64)Info.st_size;
  return File;
}
#else
// Opened without waiting: opening a pipe for reading would wait for a
// writer.
std::FILE *OpenRegularFile(char const *Path, torvex_uint64 *Size, bool *Opened) {
  *Size = 0;
  if (Opened) *Opened = false;
  int const Handle = Path ? open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (Handle < 0) return nullptr;
  if (Opened) *Opened = true;
  struct stat Info;
  bool const Regular = fstat(Handle, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size >= 0 &&
                       fcntl(Handle, F_SETFL, fcntl(Handle, F_GETFL) & ~O_NONBLOCK) == 0;
  std::FILE *File = Regular ? fdopen(Handle, "rb") : nullptr;
  if (!File) {
    close(Handle);
    return nullptr;
  }
  *Size = (torvex_uint64)Info.st_size;
  return File;
}
#endif
