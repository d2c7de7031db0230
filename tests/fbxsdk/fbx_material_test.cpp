// Materials, textures and embedded media: file names resolved as the SDK
// does, layered textures, and extraction that never leaves the .fbm folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "test_support.h"

namespace {
// Existence is judged only by whether the path opens for binary reading; the handle is closed at
// once and only whether it was null is returned.
bool Exists(std::string const &Path) {
  std::FILE *File = std::fopen(Path.c_str(), "rb");
  if (File) std::fclose(File);
  return File != nullptr;
}

// Takes the path by value and turns every backslash into a forward slash, so paths are compared
// regardless of separator style; for example "a\b/c" becomes "a/b/c".
std::string Slashes(std::string Path) {
  for (char &C : Path)
    if (C == '\\') C = '/';
  return Path;
}

// The size check comes first so the subtraction cannot wrap; for example "ab" against "abc"
// returns false without comparing.
bool EndsWith(std::string const &Text, std::string const &End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

TEST(FbxMaterial, TwoMaterialsGiveTheirDiffuseTexturesBesideTheFile) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(SharedFixturePath("two_materials.fbx"))) << S.Status.GetErrorString();
  // The fixture's first mesh and the first node that uses it carry both materials.
  FbxNode *Node = S.Scene->GetSrcObject<FbxMesh>(0)->GetNode(0);
  ASSERT_EQ(Node->GetMaterialCount(), 2);
  // File names expected beside the fixture, in material order.
  const char *Expected[] = {"crate_diffuse.png", "crate_alpha.png"};
  for (int m = 0; m < 2; ++m) {
    FbxSurfaceMaterial *Material = Node->GetMaterial(m);
    FbxProperty Diffuse = Material->FindProperty(FbxSurfaceMaterial::sDiffuse);
    ASSERT_TRUE(Diffuse.IsValid());
    // Exactly one texture sits on each diffuse property, and it is a plain file texture, not a
    // layered one.
    ASSERT_EQ(Diffuse.GetSrcObjectCount<FbxTexture>(), 1);
    EXPECT_EQ(Diffuse.GetSrcObjectCount<FbxLayeredTexture>(), 0);
    FbxFileTexture *Texture = Diffuse.GetSrcObject<FbxFileTexture>(0);
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(Texture->GetTextureUse(), FbxTexture::eStandard);
    // The stored absolute name is of the machine that made the file; the
    // relative name beside the file is what exists.
    EXPECT_EQ(Slashes(Texture->GetFileName()), Slashes(SharedFixturePath(Expected[m])));
    // The resolved name must point at a file that really opens.
    EXPECT_TRUE(Exists(Texture->GetFileName()));
  }
  // The property is stored as "DiffuseColor": the default lookup matches case, while passing false
  // as the second argument matches ignoring case.
  EXPECT_FALSE(Node->GetMaterial(0)->FindProperty("diffusecolor").IsValid());
  EXPECT_TRUE(Node->GetMaterial(0)->FindProperty("diffusecolor", false).IsValid());
}

// A material with a layered texture of two file textures (one a bump map)
// and a texture whose video embeds "ABC" under a hostile name.
std::string MaterialFile(std::string const &EmbeddedName) {
  // Ids: 20 model, 30 material, 40 layered texture, 41 to 43 file textures, 50 video. Texture 42
  // sets TextureTypeUse, which the test reads back as eBumpNormalMap. The video's RelativeFilename
  // is the name under test, and its content reads back as "ABC" once extracted.
  std::string Objects =
      "\tModel: 20, \"Model::M\", \"Mesh\" {\n\t}\n"
      "\tMaterial: 30, \"Material::Layered\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n"
      "\tLayeredTexture: 40, \"LayeredTexture::Stack\", \"\" {\n\t}\n"
      "\tTexture: 41, \"Texture::Base\", \"\" {\n\t\tFileName: \"/nowhere/base.png\"\n"
      "\t\tRelativeFilename: \"missing/base.png\"\n\t}\n"
      "\tTexture: 42, \"Texture::Bumps\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"TextureTypeUse\", \"enum\", \"\", \"\",5\n\t\t}\n\t\tFileName: \"bumps.png\"\n\t}\n"
      "\tTexture: 43, \"Texture::Packed\", \"\" {\n\t\tFileName: \"/nowhere/packed.png\"\n\t}\n"
      "\tVideo: 50, \"Video::Packed\", \"Clip\" {\n\t\tType: \"Clip\"\n\t\tFilename: \"/nowhere/packed.png\"\n"
      "\t\tRelativeFilename: \"" + EmbeddedName + "\"\n\t\tContent: ,\n\t\t\t\"QUJD\"\n\t}\n";
  // The model hangs under the root (0) and the material under the model. "OP" links attach the
  // layered texture to DiffuseColor and texture 43 to NormalMap. 41 and 42 feed the layered
  // texture in that order, which gives the layer indices 0 and 1 read later. The video feeds
  // texture 43.
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",30,20\n\tC: \"OP\",40,30, \"DiffuseColor\"\n\tC: \"OO\",41,40\n"
      "\tC: \"OO\",42,40\n\tC: \"OP\",43,30, \"NormalMap\"\n\tC: \"OO\",50,43\n";
  return AsciiFbxFile(Objects, Connections);
}

// Turns a small file's bytes into a string so they can be compared with text such as "ABC".
std::string ReadText(std::string const &Path) {
  std::vector<unsigned char> Bytes = ReadTestFile(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

TEST(FbxMaterial, LayeredTexturesUsesAndEmbeddedMedia) {
  // Removes any file left by an earlier run, so the read at the end proves this import wrote it.
  std::remove(TestTempPath("media_plain.fbm/packed.png").c_str());
  fbx_test_scene S;
  // The import name "media_plain.fbx" decides the media folder "media_plain.fbm" in the scratch
  // folder.
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(MaterialFile("packed.png")), "media_plain.fbx"))
      << S.Status.GetErrorString();
  FbxSurfaceMaterial *Material = S.Scene->GetRootNode()->GetChild(0)->GetMaterial(0);
  ASSERT_NE(Material, nullptr);
  EXPECT_STREQ(Material->ShadingModel.Get().Buffer(), "lambert");
  FbxProperty Diffuse = Material->FindProperty(FbxSurfaceMaterial::sDiffuse);
  // The diffuse property holds the layered texture and no file texture directly.
  ASSERT_EQ(Diffuse.GetSrcObjectCount<FbxLayeredTexture>(), 1);
  FbxLayeredTexture *Layered = Diffuse.GetSrcObject<FbxLayeredTexture>(0);
  EXPECT_EQ(Diffuse.GetSrcObjectCount<FbxFileTexture>(), 0);
  ASSERT_EQ(Layered->GetSrcObjectCount<FbxTexture>(), 2);
  // Layer order follows connection order: 41 first, 42 second.
  FbxFileTexture *Base = Layered->GetSrcObject<FbxFileTexture>(0);
  FbxFileTexture *Bumps = Layered->GetSrcObject<FbxFileTexture>(1);
  // Neither name exists anywhere: the stored name stays.
  EXPECT_STREQ(Base->GetFileName(), "/nowhere/base.png");
  EXPECT_STREQ(Base->GetRelativeFileName(), "missing/base.png");
  EXPECT_EQ(Base->GetTextureUse(), FbxTexture::eStandard);
  EXPECT_EQ(Bumps->GetTextureUse(), FbxTexture::eBumpNormalMap);
  // The embedded texture points at its extracted file.
  FbxFileTexture *Packed = Material->FindProperty(FbxSurfaceMaterial::sNormalMap).GetSrcObject<FbxFileTexture>(0);
  ASSERT_NE(Packed, nullptr);
  // Only the end is compared, because the scratch folder's absolute prefix differs between
  // machines.
  EXPECT_TRUE(EndsWith(Slashes(Packed->GetFileName()), "media_plain.fbm/packed.png")) << Packed->GetFileName();
  EXPECT_EQ(ReadText(TestTempPath("media_plain.fbm/packed.png")), "ABC");
}

TEST(FbxMaterial, EmbeddedNamesNeverLeaveTheMediaFolder) {
  // Each stored name is reduced to its last component inside the media folder. "../../x" writes
  // "x" there, and names with no usable last component, such as ".." or "", write nothing.
  struct name_case {
    const char *Stored, *Written;  // Written "" when nothing may be written
  } const Cases[] = {
      {"../../x", "x"},
      {"..\\\\..\\\\y", "y"},
      {"/tmp/abs", "abs"},
      {"C:\\\\Windows\\\\win.ini", "win.ini"},
      {"C:drive", "drive"},
      {"..", ""},
      {"", ""},
  };
  // The counter gives each case its own FBX name and so its own .fbm folder, keeping cases apart.
  int Case = 0;
  for (name_case const &C : Cases) {
    std::string Name = "media_case" + std::to_string(Case++);
    // Clears "x" and "y" from the scratch folder, which holds the .fbm folders, so the checks
    // after the import catch a name that climbed out.
    std::remove(TestTempPath(std::string("x")).c_str());
    std::remove(TestTempPath(std::string("y")).c_str());
    fbx_test_scene S;
    // A video with no connections is enough to trigger extraction of its content.
    std::string File = AsciiFbxFile(
        "\tVideo: 50, \"Video::V\", \"Clip\" {\n\t\tRelativeFilename: \"" + std::string(C.Stored) +
            "\"\n\t\tContent: \"QUJD\"\n\t}\n",
        "");
    ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(File), Name + ".fbx")) << C.Stored;
    // An empty Written string means the case expects no file at all.
    if (*C.Written) {
      EXPECT_EQ(ReadText(TestTempPath(Name + ".fbm/" + C.Written)), "ABC") << C.Stored;
    }
    EXPECT_FALSE(Exists(TestTempPath("x")));
    EXPECT_FALSE(Exists(TestTempPath("y")));
  }
}

TEST(FbxMaterial, AssimpEmbeddedTextureIsExtractedInsideItsFolder) {
  // Copied first, so the .fbm folder goes to the scratch folder.
  std::string Path = WriteTestFile("embedded_box.fbx", ReadTestFile(AssimpFbxPath("embedded_ascii/box.FBX")));
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(Path)) << S.Status.GetErrorString();
  FbxFileTexture *Texture = S.Scene->GetSrcObject<FbxFileTexture>(0);
  ASSERT_NE(Texture, nullptr);
  // The expected path is the scratch media folder named after the copied file, holding the stored
  // texture name.
  std::string Extracted = TestTempPath("embedded_box.fbm/uv_test.png");
  EXPECT_EQ(Slashes(Texture->GetFileName()), Slashes(Extracted));
  std::vector<unsigned char> Png = ReadTestFile(Extracted);
  ASSERT_GT(Png.size(), 8u);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  EXPECT_EQ(Png[1], 'P');
  EXPECT_EQ(Png[2], 'N');
  EXPECT_EQ(Png[3], 'G');
  FbxVideo *Video = S.Scene->GetSrcObject<FbxVideo>(0);
  ASSERT_NE(Video, nullptr);
  // The extracted file holds exactly the video's decoded content, no more and no less.
  EXPECT_EQ(Png.size(), Video->Content().size());
}

TEST(FbxMaterial, FragmentedContentJoinsItsParts) {
  std::string Path =
      WriteTestFile("fragmented.fbx", ReadTestFile(AssimpFbxPath("embedded_ascii/box_embedded_texture_fragmented.fbx")));
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(Path)) << S.Status.GetErrorString();
  std::vector<unsigned char> Png = ReadTestFile(TestTempPath("fragmented.fbm/paper.png"));
  // 699052 + 591656 base64 characters, the last two of them padding.
  EXPECT_EQ(Png.size(), (699052u + 591656u) / 4 * 3 - 2);
  ASSERT_GT(Png.size(), 8u);
  EXPECT_EQ(Png[1], 'P');
  // A texture connected to two properties is one object in both.
  FbxSurfaceMaterial *Material = S.Scene->GetSrcObject<FbxSurfaceMaterial>(0);
  ASSERT_NE(Material, nullptr);
  EXPECT_EQ(Material->FindProperty("DiffuseColor").GetSrcObject<FbxTexture>(0),
            Material->FindProperty("TransparentColor").GetSrcObject<FbxTexture>(0));
}

TEST(FbxMaterial, CreatedMaterialJoinsItsNode) {
  fbx_test_scene S;
  // A material created directly in a fresh scene, with no file involved.
  FbxSurfaceMaterial *Material = FbxSurfaceMaterial::Create(S.Scene, "Material");
  ASSERT_NE(Material, nullptr);
  FbxNode *Node = FbxNode::Create(S.Scene, "N");
  // The first material added gets index 0.
  EXPECT_EQ(Node->AddMaterial(Material), 0);
  EXPECT_EQ(Node->GetMaterialCount(), 1);
  EXPECT_EQ(Node->GetMaterial(0), Material);
  // An index past the last material gives nullptr rather than failing.
  EXPECT_EQ(Node->GetMaterial(1), nullptr);
  // A created material starts with an empty shading model.
  EXPECT_STREQ(Material->ShadingModel.Get().Buffer(), "");
}

// The names in a folder as UTF-8 (the file system's wide names on Windows).
std::vector<std::string> FolderNames(std::string const &Folder) {
  std::vector<std::string> Names;
  // The error_code overload means a missing folder yields no names instead of throwing.
  std::error_code Error;
  for (auto const &Entry : std::filesystem::directory_iterator(std::filesystem::u8path(Folder), Error)) {
    std::string Name = Entry.path().filename().u8string();
    Names.push_back(Name);
  }
  // Sorting makes the comparison independent of the order the file system lists entries.
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST(FbxMaterial, EmbeddedDeviceNamesAreRefusedRepeatsWarnedAndUtf8NamesKept) {
  // The name is kept as raw UTF-8 bytes so the test can check it survives extraction unchanged.
  std::string const Utf8Name = "\xe3\x83\xa2\xe3\x83\x87\xe3\x83\xab caf\xc3\xa9.png";  // "モデル café.png"
  struct video {
    char const *Name, *Base64;
  } const Videos[] = {
      {"NUL", "QUJD"},     {"con.png", "QUJD"}, {"COM1.jpg", "QUJD"},   {"lpt9 .bmp", "QUJD"},
      {"conout$", "QUJD"}, {"a.png", "QUJD"},   {"sub/a.png", "REVG"}, {Utf8Name.c_str(), "R0hJ"},
  };
  std::string Objects;
  // Ids start at 50 and rise by one, so each video has a distinct id and name.
  int Id = 50;
  for (video const &V : Videos) {
    Objects += "\tVideo: " + std::to_string(Id) + ", \"Video::V" + std::to_string(Id) +
               "\", \"Clip\" {\n\t\tRelativeFilename: \"" + V.Name + "\"\n\t\tContent: \"" + V.Base64 + "\"\n\t}\n";
    ++Id;
  }
  // Empties the media folder first so the listing shows only this import's files.
  std::filesystem::remove_all(std::filesystem::u8path(TestTempPath("media_devices.fbm")));
  // The log capture must exist before the import to catch its warnings.
  log_capture Log;
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(AsciiFbxBytes(AsciiFbxFile(Objects, "")), "media_devices.fbx"));
  // Only real files, the repeated name once (the later media's bytes), and
  // the UTF-8 name exactly as stored.
  std::vector<std::string> Expected = {"a.png", Utf8Name};
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(FolderNames(TestTempPath("media_devices.fbm")), Expected);
  // "a.png" holds the later video's bytes, which read back as "DEF".
  EXPECT_EQ(ReadText(TestTempPath("media_devices.fbm/a.png")), "DEF");
  // One warning per refused device name, quoting the name as stored.
  for (char const *Device : {"NUL", "con.png", "COM1.jpg", "lpt9 .bmp", "conout$"})
    EXPECT_TRUE(Log.Contains(std::string("has no usable file name (\"") + Device + "\")")) << Device << Log.All();
  EXPECT_TRUE(Log.Contains("has the file name \"a.png\" of earlier media")) << Log.All();
}
// A relative texture name is found beside the FBX file and never in the
// working folder (a name found only there is kept as the FBX folder's
// path); a name that opens a device is never tried and stays as stored.
TEST(FbxMaterial, TextureNamesResolveBesideTheFileNeverInTheWorkingFolderNorAtDevices) {
  // The FBX file and beside.png share one folder, which differs from the working folder.
  std::filesystem::create_directories(std::filesystem::u8path(TestTempPath("resolve_beside")));
  WriteTestFile("resolve_beside/beside.png", {'P'});
  // A random name keeps this stray file from matching anything already present. fopen with a
  // relative name creates it in the process's working folder.
  std::string const WorkingOnly = "resolve_working_only_" + std::to_string((long long)std::rand()) + ".png";
  std::FILE *Stray = std::fopen(WorkingOnly.c_str(), "wb");
  ASSERT_NE(Stray, nullptr);
  std::fclose(Stray);
  struct name_case {
    const char *Stored;
    std::string Resolved;
  } const Cases[] = {
      {"beside.png", TestTempPath("resolve_beside/beside.png")},
      {WorkingOnly.c_str(), TestTempPath("resolve_beside/" + WorkingOnly)},
      {"AUX", "AUX"},
      {"AUX .png", "AUX .png"},
      {"COM1", "COM1"},
      {"textures/nul.png", "textures/nul.png"},
  };
  // The model hangs under the root and the material under the model; each texture below gets its
  // own link to DiffuseColor.
  std::string Objects, Connections = "\tC: \"OO\",20,0\n\tC: \"OO\",30,20\n";
  Objects = "\tModel: 20, \"Model::M\", \"Mesh\" {\n\t}\n\tMaterial: 30, \"Material::M\", \"\" {\n\t}\n";
  // Texture ids start at 40 in case order, and the connection order is the order the final loop
  // reads them back in.
  int Id = 40;
  for (name_case const &Case : Cases) {
    Objects += "\tTexture: " + std::to_string(Id) + ", \"Texture::T" + std::to_string(Id) + "\", \"\" {\n\t\tFileName: \"" +
               Case.Stored + "\"\n\t}\n";
    Connections += "\tC: \"OP\"," + std::to_string(Id) + ",30, \"DiffuseColor\"\n";
    ++Id;
  }
  fbx_test_scene S;
  // The result is held so the stray file is removed before ASSERT_TRUE can return early on
  // failure.
  bool Imported = S.Import(WriteTestFile("resolve_beside/scene.fbx", AsciiFbxBytes(AsciiFbxFile(Objects, Connections))));
  std::remove(WorkingOnly.c_str());
  ASSERT_TRUE(Imported) << S.Status.GetErrorString();
  FbxProperty Diffuse = S.Scene->GetSrcObject<FbxSurfaceMaterial>(0)->FindProperty(FbxSurfaceMaterial::sDiffuse);
  // One file texture must arrive per case, none dropped or merged.
  ASSERT_EQ(Diffuse.GetSrcObjectCount<FbxFileTexture>(), (int)(sizeof(Cases) / sizeof(Cases[0])));
  for (int i = 0; i < Diffuse.GetSrcObjectCount<FbxFileTexture>(); ++i)
    EXPECT_EQ(Slashes(Diffuse.GetSrcObject<FbxFileTexture>(i)->GetFileName()), Slashes(Cases[i].Resolved))
        << Cases[i].Stored;
}
}  // namespace
