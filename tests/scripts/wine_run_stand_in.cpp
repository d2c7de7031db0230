// A stand-in for a Windows test program, run by wine_run_test.sh through
// scripts/wine-run. It counts its runs in the file "runs" of the current
// folder and then acts as its argument says:
//   silent-once  exits with 3 at once the first time, printing nothing (as a
//                program Wine failed to start); prints and exits 0 later
//   silent       always exits with 3 at once, printing nothing
//   loader-once  the first time, writes to standard error only what Wine's
//                loader writes when it cannot start a program, and exits
//                with 3; prints and exits 0 later
//   teb-once     the first time, writes to standard error only the line Wine
//                writes, without its thread prefix, when it cannot map a new
//                process's shared data, and exits with 1; prints and exits 0
//                later
//   fail         prints a failure and exits with 1 (a test that ran and failed)
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  int Runs = 0;
  if (FILE *Count = std::fopen("runs", "r")) {
    if (std::fscanf(Count, "%d", &Runs) != 1) Runs = 0;
    std::fclose(Count);
  }
  ++Runs;
  if (FILE *Count = std::fopen("runs", "w")) {
    std::fprintf(Count, "%d\n", Runs);
    std::fclose(Count);
  }
  char const *Mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(Mode, "silent") == 0 || (std::strcmp(Mode, "silent-once") == 0 && Runs == 1)) return 3;
  if (std::strcmp(Mode, "loader-once") == 0 && Runs == 1) {
    std::fprintf(stderr, "wine: could not load kernel32.dll, status c0000135\n");
    return 3;
  }
  if (std::strcmp(Mode, "teb-once") == 0 && Runs == 1) {
    std::fprintf(stderr, "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n");
    return 1;
  }
  if (std::strcmp(Mode, "fail") == 0) {
    std::printf("a check failed\n");
    return 1;
  }
  std::printf("ran, run %d\n", Runs);
  return 0;
}
