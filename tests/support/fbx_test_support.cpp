/*
 * Gives tests an FBX SDK manager and scene to import into, a text dump of an imported scene, and a
 * byte-level writer of binary FBX. The writer keeps a stack of open nodes: Open writes a zeroed
 * record header, the value calls append typed values and count them on the top node, and a child's
 * Open or the node's Close patches the header's count, length and end offset once they are known.
 * Finish closes what is left and ends the top-level list.
 */
#include "fbx_test_support.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <zlib.h>

#include "fbx_chain_text.h"
#include "test_support.h"

fbx_test_scene::fbx_test_scene() {
  Manager = FbxManager::Create();
  Scene = FbxScene::Create(Manager, "Scene");
}

// Destroying the manager also destroys the scene created from it.
fbx_test_scene::~fbx_test_scene() { Manager->Destroy(); }

bool fbx_test_scene::Import(std::string const &Path) {
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  // Format -1 lets the importer detect binary or ASCII; Import runs only if Initialize succeeded,
  // and Status is copied before the importer is destroyed.
  bool Ok = Importer->Initialize(Path.c_str(), -1, nullptr) && Importer->Import(Scene);
  Status = Importer->GetStatus();
  Importer->Destroy();
  return Ok;
}

bool fbx_test_scene::ImportBytes(std::vector<unsigned char> const &Bytes, std::string const &Name) {
  return Import(WriteTestFile(Name, Bytes));
}

namespace {
const char *KindName(FbxNodeAttribute *Attribute) {
  if (!Attribute) return "none";
  switch (Attribute->GetAttributeType()) {
    case FbxNodeAttribute::eNull: return "null";
    case FbxNodeAttribute::eSkeleton: return "skeleton";
    case FbxNodeAttribute::eMesh: return "mesh";
    case FbxNodeAttribute::eCamera: return "camera";
    case FbxNodeAttribute::eLight: return "light";
    case FbxNodeAttribute::eShape: return "shape";
    default: return "other";
  }
}

void DumpNode(FbxNode *Node, int Depth, std::ostringstream &Out) {
  // Two spaces of indent per depth; a node without an attribute shows as "none".
  Out << std::string((size_t)Depth * 2, ' ') << Node->GetName() << " [" << KindName(Node->GetNodeAttribute()) << "]\n";
  for (int i = 0; i < Node->GetChildCount(); ++i) DumpNode(Node->GetChild(i), Depth + 1, Out);
}
}  // namespace

std::string DumpFbxScene(FbxScene *Scene) {
  std::ostringstream Out;
  DumpNode(Scene->GetRootNode(), 0, Out);
  for (int s = 0; s < Scene->GetSrcObjectCount<FbxAnimStack>(); ++s) {
    FbxAnimStack *Stack = Scene->GetSrcObject<FbxAnimStack>(s);
    Out << "stack " << Stack->GetName() << " layers " << Stack->GetMemberCount<FbxAnimLayer>() << "\n";
  }
  for (int c = 0; c < Scene->GetSrcObjectCount<FbxAnimCurve>(); ++c)
    Out << "curve " << Scene->GetSrcObject<FbxAnimCurve>(c)->KeyGetCount() << "\n";
  return Out.str();
}

fbx_binary_writer::fbx_binary_writer(unsigned pVersion) : Version(pVersion) {
  const char Magic[] = "Kaydara FBX Binary  ";
  // 20 characters plus the NUL; with 0x1A, 0x00 and the four-byte version the file header is 27
  // bytes, and later offsets count from its start.
  Bytes.assign(Magic, Magic + 21);  // includes the NUL
  Bytes.push_back(0x1A);
  Bytes.push_back(0x00);
  Put(Version, 4);
}

void fbx_binary_writer::Put(unsigned long long Value, int Size) {
  // Little-endian; bytes past the eighth are zeros, which is how the 13- and 25-byte null records
  // are written.
  for (int i = 0; i < Size; ++i) Bytes.push_back(i < 8 ? (unsigned char)(Value >> (8 * i)) : 0);
}

void fbx_binary_writer::Open(std::string const &Name) {
  // A child starts where its parent's values end, so the parent's value count and length are fixed
  // now.
  if (!Stack.empty()) CloseValues();
  int Field = Version >= 7500 ? 8 : 4;
  open_node Node = {Bytes.size(), 0, 0, false};
  // Placeholders for end offset, value count and value-list length (4 bytes each before 7500, 8
  // from it); the name's length takes one byte.
  Put(0, Field * 3);
  Bytes.push_back((unsigned char)Name.size());
  Bytes.insert(Bytes.end(), Name.begin(), Name.end());
  Node.ValuesAt = Bytes.size();
  Stack.push_back(Node);
}

void fbx_binary_writer::CloseValues() {
  open_node &Node = Stack.back();
  if (Node.ValuesClosed) return;
  Node.ValuesClosed = true;
  int Field = Version >= 7500 ? 8 : 4;
  // A 7400 node holding one Int32 gets length 5: the 'I' code and four bytes.
  unsigned long long Length = Bytes.size() - Node.ValuesAt;
  for (int i = 0; i < Field; ++i) {
    Bytes[Node.HeaderAt + (size_t)Field + (size_t)i] = (unsigned char)(Node.ValueCount >> (8 * i));
    Bytes[Node.HeaderAt + 2 * (size_t)Field + (size_t)i] = (unsigned char)(Length >> (8 * i));
  }
}

void fbx_binary_writer::Close() {
  CloseValues();
  open_node Node = Stack.back();
  int Field = Version >= 7500 ? 8 : 4;
  bool HasChildren = Bytes.size() > Node.ValuesAt + 0 && false;
  (void)HasChildren;
  // Always end the child list with a null record (what SDK writers do).
  Put(0, Field * 3 + 1);
  unsigned long long End = Bytes.size();
  // The end offset is absolute, taken after the null record, so a reader can skip the node and all
  // its children.
  for (int i = 0; i < Field; ++i) Bytes[Node.HeaderAt + (size_t)i] = (unsigned char)(End >> (8 * i));
  Stack.pop_back();
}

void fbx_binary_writer::Int32(int Value) {
  Bytes.push_back('I');
  Put((unsigned)Value, 4);
  // Each value call needs an open node, since it counts itself on the top of Stack.
  Stack.back().ValueCount++;
}
void fbx_binary_writer::Int64(long long Value) {
  Bytes.push_back('L');
  Put((unsigned long long)Value, 8);
  Stack.back().ValueCount++;
}
void fbx_binary_writer::Real64(double Value) {
  unsigned long long Bits;
  std::memcpy(&Bits, &Value, 8);
  Bytes.push_back('D');
  Put(Bits, 8);
  Stack.back().ValueCount++;
}
void fbx_binary_writer::String(std::string const &Value) {
  Bytes.push_back('S');
  Put(Value.size(), 4);
  Bytes.insert(Bytes.end(), Value.begin(), Value.end());
  Stack.back().ValueCount++;
}

void fbx_binary_writer::Array(char Type, std::vector<unsigned char> const &Raw, unsigned Count, bool Compress) {
  Bytes.push_back((unsigned char)Type);
  // Type code, element count, encoding (1 zlib, 0 raw), byte length, then data; the count is
  // elements, not bytes.
  Put(Count, 4);
  if (Compress) {
    uLongf Size = compressBound((uLong)Raw.size());
    std::vector<unsigned char> Packed(Size);
    compress(Packed.data(), &Size, Raw.data(), (uLong)Raw.size());
    Put(1, 4);
    Put(Size, 4);
    Bytes.insert(Bytes.end(), Packed.begin(), Packed.begin() + (long)Size);
  } else {
    Put(0, 4);
    Put(Raw.size(), 4);
    Bytes.insert(Bytes.end(), Raw.begin(), Raw.end());
  }
  Stack.back().ValueCount++;
}

void fbx_binary_writer::PackedArray(char Type, unsigned Count, std::vector<unsigned char> const &Stream) {
  Bytes.push_back((unsigned char)Type);
  Put(Count, 4);
  // Encoding 1 with Stream's own length, never checked against Count.
  Put(1, 4);
  Put(Stream.size(), 4);
  Bytes.insert(Bytes.end(), Stream.begin(), Stream.end());
  Stack.back().ValueCount++;
}

void fbx_binary_writer::Real64Array(std::vector<double> const &Values, bool Compress) {
  std::vector<unsigned char> Raw(Values.size() * 8);
  // Copies the in-memory bytes, which match the file's little-endian layout on a little-endian
  // host.
  std::memcpy(Raw.data(), Values.data(), Raw.size());
  Array('d', Raw, (unsigned)Values.size(), Compress);
}
void fbx_binary_writer::Int64Array(std::vector<long long> const &Values, bool Compress) {
  std::vector<unsigned char> Raw(Values.size() * 8);
  std::memcpy(Raw.data(), Values.data(), Raw.size());
  Array('l', Raw, (unsigned)Values.size(), Compress);
}
void fbx_binary_writer::Int32Array(std::vector<int> const &Values, bool Compress) {
  std::vector<unsigned char> Raw(Values.size() * 4);
  std::memcpy(Raw.data(), Values.data(), Raw.size());
  Array('i', Raw, (unsigned)Values.size(), Compress);
}
void fbx_binary_writer::Real32Array(std::vector<float> const &Values, bool Compress) {
  std::vector<unsigned char> Raw(Values.size() * 4);
  std::memcpy(Raw.data(), Values.data(), Raw.size());
  Array('f', Raw, (unsigned)Values.size(), Compress);
}

void fbx_binary_writer::Property(std::string const &Name, std::string const &Type, std::string const &Flags,
                                 std::vector<double> const &Numbers) {
  Open("P");
  String(Name);
  String(Type);
  String("");
  String(Flags);
  for (double N : Numbers) {
    // Int32 for int, enum and bool, Int64 for KTime, doubles otherwise: {1, 0, 0} of "Lcl
    // Translation" gives three D values after the four strings.
    if (Type == "int" || Type == "enum" || Type == "bool") Int32((int)N);
    else if (Type == "KTime") Int64((long long)N);
    else Real64(N);
  }
  Close();
}

std::vector<unsigned char> fbx_binary_writer::Finish() {
  while (!Stack.empty()) Close();
  int Field = Version >= 7500 ? 8 : 4;
  // The top level has no header; this null record ends its list once every node is closed.
  Put(0, Field * 3 + 1);
  return Bytes;
}

std::string WriteTestFile(std::string const &Name, std::vector<unsigned char> const &Bytes) {
  std::string Path = TestTempPath(Name);
  std::FILE *File = std::fopen(Path.c_str(), "wb");
  // If the file cannot be opened nothing is written but the path is still returned, so importing
  // it fails.
  if (File) {
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
    std::fclose(File);
  }
  return Path;
}

std::vector<unsigned char> ReadTestFile(std::string const &Path) {
  std::vector<unsigned char> Bytes;
  std::FILE *File = std::fopen(Path.c_str(), "rb");
  if (!File) return Bytes;
  unsigned char Chunk[65536];
  size_t Read;
  while ((Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0) Bytes.insert(Bytes.end(), Chunk, Chunk + Read);
  std::fclose(File);
  return Bytes;
}

std::vector<unsigned char> FbxBoneChainBytes(int Length, bool Binary) {
  if (!Binary) {
    std::string Text = FbxBoneChainText(Length);
    return std::vector<unsigned char>(Text.begin(), Text.end());
  }
  fbx_binary_writer W(7400);
  W.Open("Objects");
  for (int i = 1; i <= Length; ++i) {
    W.Open("Model");
    W.Int64(i);
    // Binary names are "Name\0\1Class" instead of ASCII "Class::Name"; the length 7 keeps the
    // embedded NUL the literal would otherwise stop at.
    W.String("Bone" + std::to_string(i) + std::string("\0\1Model", 7));
    W.String("LimbNode");
    W.Open("Properties70");
    W.Property("Lcl Translation", "Lcl Translation", "A", {1, 0, 0});
    W.Close();
    W.Close();
  }
  W.Close();
  W.Open("Connections");
  for (int i = 1; i <= Length; ++i) {
    W.Open("C");
    W.String("OO");
    W.Int64(i);
    // Child i connects to parent i-1; id 0 is the scene root, so Bone1 hangs under it.
    W.Int64(i - 1);
    W.Close();
  }
  W.Close();
  return W.Finish();
}
