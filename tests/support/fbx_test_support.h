#ifndef TORVEX_FBX_TEST_SUPPORT_H
#define TORVEX_FBX_TEST_SUPPORT_H
// Helpers for the FBX layer's tests: importing a file into a fresh scene,
// a text dump of a scene, and a writer of small binary FBX files.
#include <string>
#include <vector>

#include "fbxsdk.h"

// A manager with one scene; Import fills the scene from a file or bytes.
struct fbx_test_scene {
  fbx_test_scene();
  ~fbx_test_scene();
  fbx_test_scene(fbx_test_scene const &) = delete;
  fbx_test_scene &operator=(fbx_test_scene const &) = delete;
  bool Import(std::string const &Path);
  bool ImportBytes(std::vector<unsigned char> const &Bytes, std::string const &Name);
  FbxManager *Manager;
  FbxScene *Scene;
  FbxStatus Status;
};

// The node tree ("name [attribute kind]" indented by depth), then one line
// per animation stack with its layer count, then per curve its key count.
std::string DumpFbxScene(FbxScene *Scene);

// Writes binary FBX records (7.5 layout with 25-byte headers when Wide).
struct fbx_binary_writer {
  explicit fbx_binary_writer(unsigned Version = 7400);
  // Opens a node; its values follow, then children, then Close.
  void Open(std::string const &Name);
  void Close();
  void Int32(int Value);
  void Int64(long long Value);
  void Real64(double Value);
  void String(std::string const &Value);
  void Real64Array(std::vector<double> const &Values, bool Compress = false);
  void Int64Array(std::vector<long long> const &Values, bool Compress = false);
  void Int32Array(std::vector<int> const &Values, bool Compress = false);
  void Real32Array(std::vector<float> const &Values, bool Compress = false);
  // A compressed array of Type claiming Count elements, whose stream is
  // Stream as given (sound or not).
  void PackedArray(char Type, unsigned Count, std::vector<unsigned char> const &Stream);
  // Adds a P record to the open Properties70 node.
  void Property(std::string const &Name, std::string const &Type, std::string const &Flags,
                std::vector<double> const &Numbers);
  // The finished file (closes the top-level list).
  std::vector<unsigned char> Finish();

  unsigned Version;
  std::vector<unsigned char> Bytes;
  struct open_node {
    size_t HeaderAt;
    size_t ValuesAt;
    unsigned long long ValueCount;
    bool ValuesClosed;
  };
  std::vector<open_node> Stack;

 private:
  void CloseValues();
  void Put(unsigned long long Value, int Size);
  void Array(char Type, std::vector<unsigned char> const &Raw, unsigned Count, bool Compress);
};

// A chain of Length "LimbNode" models "Bone1" .. "BoneN", each the child of
// the one before and one unit along x from it (the first under the root),
// as a binary (7400) or an ASCII file.
std::vector<unsigned char> FbxBoneChainBytes(int Length, bool Binary);

// Writes bytes to a file under the test scratch folder and returns its path.
std::string WriteTestFile(std::string const &Name, std::vector<unsigned char> const &Bytes);
std::vector<unsigned char> ReadTestFile(std::string const &Path);

#endif
