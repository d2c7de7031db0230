/*
 * Gives test programs paths under the source tree, a scratch folder of their own and external
 * fixture folders, plus log_capture, which records log messages. A log_capture installs
 * CaptureMessage with itself as user data and keeps the callback it replaced, which its destructor
 * puts back. Every capture shares one mutex, so messages may arrive from any thread while the test
 * reads them. While a message is stored, the thread's StandardHeapFailureExempt count is raised,
 * so an armed standard-heap failure cannot strike the capture's own vector or strings.
 */
#include "test_support.h"

#include <filesystem>
#include <mutex>
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "heap_failure.h"

namespace {
std::mutex CaptureMutex;

void CaptureMessage(log_message_type Type, log_origin Origin, char const *File, torvex_int32 Line,
                    char const *Message, void *UserData) {
  // One mutex serves every capture, so a message from a worker thread never races a test reading
  // Messages.
  std::lock_guard<std::mutex> Guard(CaptureMutex);
  auto *Capture = (log_capture *)UserData;
  // The capture is the test's, not the code's under test: its storage
  // never fails.
  ++StandardHeapFailureExempt;
  // Null File or Message become empty strings, because a std::string cannot be built from a null
  // pointer.
  Capture->Messages.push_back({Type, Origin, File ? File : "", (int)Line, Message ? Message : ""});
  --StandardHeapFailureExempt;
}
}  // namespace

thread_local int StandardHeapFailureExempt = 0;

std::string SourcePath(std::string const &Relative) { return std::string(TORVEX_SOURCE_DIR) + "/" + Relative; }
namespace {
std::string GetProgramName() {
#ifdef _WIN32
  char Path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string Name = std::filesystem::path(Path).stem().string();
#else
  std::string Name = program_invocation_short_name;
#endif
  // An empty program name falls back to "test", so the scratch folder never becomes
  // TORVEX_TEST_TMP itself.
  return Name.empty() ? "test" : Name;
}
}  // namespace

// Test programs run side by side and many write files of the same names, so
// each program gets its own folder under the build's scratch space.
std::string TestTempPath(std::string const &Name) {
  // The static is initialised once per program; a failure to create the folder is ignored here and
  // shows up later when a file cannot be opened.
  static std::string const Folder = [] {
    std::string F = std::string(TORVEX_TEST_TMP) + "/" + GetProgramName();
    std::error_code Ignored;
    std::filesystem::create_directories(F, Ignored);
    return F;
  }();
  return Folder + "/" + Name;
}
std::string AssimpFbxPath(std::string const &Name) {
#ifdef _WIN32
  return "Z:/usr/share/assimp/models/FBX/" + Name;
#else
  return "/usr/share/assimp/models/FBX/" + Name;
#endif
}
std::string SharedFixturePath(std::string const &Name) {
  return SourcePath("../shared/fixtures/fbx/" + Name);
}

log_capture::log_capture() { Previous = SetLogCallback({CaptureMessage, this}); }
log_capture::~log_capture() { SetLogCallback(Previous); }

bool log_capture::Contains(std::string const &Fragment) const {
  std::lock_guard<std::mutex> Guard(CaptureMutex);
  for (auto const &M : Messages)
    if (M.Text.find(Fragment) != std::string::npos) return true;
  return false;
}

int log_capture::CountOfType(log_message_type Type) const {
  std::lock_guard<std::mutex> Guard(CaptureMutex);
  int Count = 0;
  for (auto const &M : Messages) Count += M.Type == Type;
  return Count;
}

std::string log_capture::All() const {
  std::lock_guard<std::mutex> Guard(CaptureMutex);
  std::string Text;
  for (auto const &M : Messages) Text += M.Text + "\n";
  return Text;
}

void log_capture::Clear() {
  std::lock_guard<std::mutex> Guard(CaptureMutex);
  Messages.clear();
}
