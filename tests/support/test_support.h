#ifndef TORVEX_TEST_SUPPORT_H
#define TORVEX_TEST_SUPPORT_H
// Helpers shared by the test programs of both builds.
#include <string>
#include <vector>

#include "torvex_log.h"

// The project's source folder and a scratch folder inside the build.
std::string SourcePath(std::string const &Relative);
std::string TestTempPath(std::string const &Name);
// Debian's assimp test models, present once scripts/setup has run.
std::string AssimpFbxPath(std::string const &Name);
// The shared DCC-made fixtures beside the work tree (../shared/fixtures/fbx).
std::string SharedFixturePath(std::string const &Name);

struct captured_log_message {
  log_message_type Type;
  log_origin Origin;
  std::string File;
  int Line;
  std::string Text;
};

// Installs a receiver that records every message for the test's lifetime and
// puts the previous receiver back when destroyed. It allocates with the C++
// heap only, never through the tracked allocator.
struct log_capture {
  log_capture();
  ~log_capture();
  log_capture(log_capture const &) = delete;
  log_capture &operator=(log_capture const &) = delete;
  bool Contains(std::string const &Fragment) const;
  int CountOfType(log_message_type Type) const;
  std::string All() const;
  void Clear();

  std::vector<captured_log_message> Messages;
  log_callback Previous;
};

#endif
