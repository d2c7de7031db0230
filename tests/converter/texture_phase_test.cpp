// Texture and material phases through a headless export of the two-material
// crate: pixels, names, maps and textures of the written file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "export_test_support.h"
#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "heap_failure.h"
#include "hostile_images.h"
#include "loaded_tree.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_settings_tree.h"
#include "torvex_memory.h"
#include "torvex_texture_builder.h"
#include "torvex_texture_phase.h"
#include "vesk_test_decoder.h"

namespace {

std::vector<std::uint8_t> ImageMagickPixels(std::string const &Name) {
  std::ifstream In(SourcePath("tests/fixtures/textures/" + Name + ".rgba"), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// Raw RGB 888 for textures without alpha, Raw RGBA 8888 with it, sides kept.
void ChooseRawFormats(settings_node *Root) {
  settings_node *Textures = FindCategoryWithSetting(Root, 19);
  ASSERT_NE(Textures, nullptr);
  SelectSettingsOption(Textures, 19, 20);
  SelectSettingsOption(Textures, 36, 42);
  SetSettingsCheckbox(Textures, 12, false);
  SetSettingsCheckbox(Textures, 15, false);
}

struct crate_export {
  loaded_tree Tree;
  torvex_file_info const *Root = nullptr;
  ~crate_export() { FreeLoadedTree(&Tree); }
};

void ExportCrate(std::string const &SettingsPath, std::string const &Output, crate_export *Out) {
  export_outcome const Outcome = RunHeadlessExport(SharedFixturePath("two_materials.fbx"), TestTempPath(Output), SettingsPath);
  ASSERT_TRUE(LoadCleanExport(Outcome, &Out->Tree));
  Out->Root = (torvex_file_info const *)Out->Tree.RootObject;
}

// Entry I of a loaded reference array (the file packs it at 4 bytes).
template <class T>
T const *ReferenceAt(T *const *Array, int I) {
  T const *Item;
  std::memcpy(&Item, (char const *)Array + I * sizeof(Item), sizeof(Item));
  return Item;
}

bool EndsWith(char const *Text, char const *End) {
  size_t const A = std::strlen(Text), B = std::strlen(End);
  return A >= B && std::strcmp(Text + A - B, End) == 0;
}

torvex_texture const *FindTexture(torvex_file_info const *Root, char const *FileEnd) {
  for (int I = 0; I < Root->TextureCount; ++I) {
    torvex_texture const *Texture = ReferenceAt(Root->Textures, I);
    if (Texture->FromFileName && EndsWith(Texture->FromFileName, FileEnd)) return Texture;
  }
  return nullptr;
}

// The texture of FileEnd with one image of one level, in Encoding and of
// Width x Height; null (after a failure) otherwise.
torvex_texture_mip_level const *FindSingleLevel(torvex_file_info const *Root, char const *FileEnd,
                                               torvex_int32 Encoding, int Width, int Height) {
  torvex_texture const *Texture = FindTexture(Root, FileEnd);
  EXPECT_NE(Texture, nullptr);
  if (!Texture) return nullptr;
  EXPECT_EQ(Texture->Encoding, Encoding);
  EXPECT_EQ(Texture->Width, Width);
  EXPECT_EQ(Texture->Height, Height);
  EXPECT_EQ(Texture->ImageCount, 1);
  if (Texture->ImageCount != 1 || Texture->Images[0].MIPLevelCount != 1) return nullptr;
  return &Texture->Images[0].MIPLevels[0];
}

torvex_material const *FindMaterial(torvex_file_info const *Root, char const *Name) {
  for (int I = 0; I < Root->MaterialCount; ++I) {
    torvex_material const *Material = ReferenceAt(Root->Materials, I);
    if (Material->Name && std::strcmp(Material->Name, Name) == 0) return Material;
  }
  return nullptr;
}

TEST(TexturePhase, RawTexturesHoldTheImagePixels) {
  std::string const Settings =
      WriteExportSettingsFileWith("raw_textures.tvs", NativePlatformOptionId, NoCompressionOptionId, ChooseRawFormats);
  crate_export Export;
  ExportCrate(Settings, "crate_raw.kmf", &Export);
  torvex_file_info const *Root = Export.Root;
  ASSERT_NE(Root, nullptr);
  ASSERT_EQ(Root->TextureCount, 2);
  struct {
    char const *File;
    int Width, Height, Bpp;
  } const Cases[] = {{"crate_diffuse.png", 64, 32, 3}, {"crate_alpha.png", 30, 20, 4}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.File);
    torvex_texture_mip_level const *Found = FindSingleLevel(Root, Case.File, RawTextureEncoding, Case.Width, Case.Height);
    ASSERT_NE(Found, nullptr);
    torvex_texture_mip_level const &Level = *Found;
    int const Stride = (Case.Width * Case.Bpp + 3) / 4 * 4;
    EXPECT_EQ(Level.Stride, Stride);
    std::vector<std::uint8_t> const Expected = ImageMagickPixels(std::string(Case.File).substr(0, std::strlen(Case.File) - 4));
    std::uint8_t const *Bytes = (std::uint8_t const *)Level.PixelBytes;
    for (int Y = 0; Y < Case.Height; ++Y)
      for (int X = 0; X < Case.Width; ++X)
        for (int C = 0; C < Case.Bpp; ++C)
          ASSERT_EQ(Bytes[Y * Stride + X * Case.Bpp + C], Expected[(Y * Case.Width + X) * 4 + C]) << X << "," << Y;
  }
  // Mat0 and Mat1 and one entry per texture object.
  EXPECT_EQ(Root->MaterialCount, 4);
  struct {
    char const *Material, *Texture;
  } const Materials[] = {{"Mat0", "crate_diffuse.png"}, {"Mat1", "crate_alpha.png"}};
  for (auto const &Case : Materials) {
    SCOPED_TRACE(Case.Material);
    torvex_material const *Material = FindMaterial(Root, Case.Material);
    ASSERT_NE(Material, nullptr);
    ASSERT_EQ(Material->MapCount, 1);
    EXPECT_STREQ(Material->Maps[0].Usage, "DiffuseColor");
    torvex_material const *Map = Material->Maps[0].Map;
    ASSERT_NE(Map, nullptr);
    EXPECT_EQ(Map->Texture, FindTexture(Root, Case.Texture)) << "the map is its texture object's material";
  }
}

TEST(TexturePhase, DefaultSettingsStoreOneVeskLevelPerTexture) {
  crate_export Export;
  ExportCrate(WriteExportSettingsFile("native_plain.tvs", NativePlatformOptionId, NoCompressionOptionId), "crate_vesk.kmf",
              &Export);
  torvex_file_info const *Root = Export.Root;
  ASSERT_NE(Root, nullptr);
  struct {
    char const *File;
    int Width, Height;
  } const Cases[] = {{"crate_diffuse.png", 64, 32}, {"crate_alpha.png", 32, 16}};
  for (auto const &Case : Cases) {
    SCOPED_TRACE(Case.File);
    torvex_texture_mip_level const *Found = FindSingleLevel(Root, Case.File, VeskTextureEncoding, Case.Width, Case.Height);
    ASSERT_NE(Found, nullptr);
    torvex_texture_mip_level const &Level = *Found;
    EXPECT_EQ(Level.Stride, 0);
    std::vector<std::uint8_t> Pixels;
    std::string Error;
    EXPECT_TRUE(DecodeVeskTestImage((std::uint8_t const *)Level.PixelBytes, (std::uint32_t)Level.PixelByteCount,
                                    Case.Width, Case.Height, (std::uint32_t)FindTexture(Root, Case.File)->SubFormat & 3, &Pixels, &Error))
        << Error;
  }
}

TEST(TexturePhase, SizesLevelsAndFlips) {
  // 300 x 100 with both powers of two and maximums 1024 becomes 256 x 128;
  // 1025 x 1025 with maximum width 512 and no power of two, 512 x 1024.
  EXPECT_EQ(GetTextureTargetSide(300, true, 1024), 256);
  EXPECT_EQ(GetTextureTargetSide(100, true, 1024), 128);
  EXPECT_EQ(GetTextureTargetSide(1025, false, 512), 512);
  EXPECT_EQ(GetTextureTargetSide(1025, false, 1024), 1024);
  struct {
    int Side, PowerOfTwo;
  } const Sides[] = {{3, 4}, {6, 8}, {5, 4}, {1, 1}, {0, 1}, {2, 2}};
  for (auto const &Case : Sides) EXPECT_EQ(GetTextureTargetSide(Case.Side, true, 4096), Case.PowerOfTwo) << Case.Side;
  EXPECT_EQ(CountTextureMIPLevels(256, 64, false), 7);
  EXPECT_EQ(CountTextureMIPLevels(256, 64, true), 9);
  EXPECT_EQ(CountTextureMIPLevels(1, 1, false), 1);
  EXPECT_EQ(CountTextureMIPLevels(1, 1, true), 1);
  // A 3 x 2 image stored bottom-up, flipped both ways: pixel (x, y) of the
  // image is byte value 10 y + x in every channel.
  std::vector<std::uint8_t> BottomUp(3 * 2 * 4);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) std::memset(&BottomUp[((1 - Y) * 3 + X) * 4], 10 * Y + X, 4);
  std::uint8_t *Flipped = FlipTextureRows(&BottomUp[12], -12, 3, 2, true, true);
  ASSERT_NE(Flipped, nullptr);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) EXPECT_EQ(Flipped[(Y * 3 + X) * 4], 10 * (1 - Y) + (2 - X)) << X << "," << Y;
  TorvexDeallocate(Flipped);
}

// A texture without a name is named in messages by its file name, and by
// "(unnamed)" when it has neither: "Texture  stored by reference only" named
// nothing.
TEST(TexturePhase, UnnamedTexturesAreNamedByTheirFiles) {
  std::string const Objects =
      "\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
      "\t}\n\tModel: 20, \"Model::Tri\", \"Mesh\" {\n\t}\n"
      "\tMaterial: 30, \"Material::Lit\", \"\" {\n\t}\n"
      "\tTexture: 40, \"Texture::\", \"\" {\n\t\tFileName: \"no_such_texture.png\"\n\t}\n"
      "\tTexture: 41, \"Texture::\", \"\" {\n\t}\n";
  std::string const Connections = "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n"
                                  "\tC: \"OP\",40,30, \"DiffuseColor\"\n\tC: \"OP\",41,30, \"Bump\"\n";
  std::string const Input = WriteTestFile("unnamed_textures.fbx", AsciiFbxBytes(AsciiFbxFile(Objects, Connections)));
  export_outcome const Outcome = RunHeadlessExport(Input, TestTempPath("unnamed_textures.tvx"));
  EXPECT_EQ(Outcome.ExitCode, 0) << Outcome.Log;
  EXPECT_EQ(Outcome.Log.find("Texture  "), std::string::npos) << Outcome.Log;
  EXPECT_NE(Outcome.Log.find("no_such_texture.png stored by reference only"), std::string::npos) << Outcome.Log;
  EXPECT_NE(Outcome.Log.find("Texture (unnamed) stored by reference only"), std::string::npos) << Outcome.Log;
}

// A mesh whose material has one texture, named Image, reading File.
std::vector<unsigned char> SceneWithTexture(std::string const &File) {
  std::string const Objects =
      "\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
      "\t}\n\tModel: 20, \"Model::Tri\", \"Mesh\" {\n\t}\n"
      "\tMaterial: 30, \"Material::Lit\", \"\" {\n\t}\n"
      "\tTexture: 40, \"Texture::Image\", \"\" {\n\t\tFileName: \"" + File + "\"\n\t}\n";
  std::string const Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n\tC: \"OP\",40,30, \"DiffuseColor\"\n";
  return AsciiFbxBytes(AsciiFbxFile(Objects, Connections));
}

// Every hostile image, and a texture file that never ends, through a whole
// export: the texture is unreadable, kept by reference, and the export goes
// on to write its file.
TEST(TexturePhase, HostileImagesAreKeptByReferenceAndTheExportGoesOn) {
  std::vector<std::string> Files;
  for (hostile_image const &Image : MakeHostileImages()) Files.push_back(WriteTestFile("hostile_" + Image.FileName, Image.Bytes));
#ifdef _WIN32
  Files.push_back("Z:/dev/zero");
#else
  Files.push_back("/dev/zero");
#endif
  for (std::string const &File : Files) {
    SCOPED_TRACE(File);
    std::string const Input = WriteTestFile("hostile_texture_scene.fbx", SceneWithTexture(File));
    export_outcome const Outcome = RunHeadlessExport(Input, TestTempPath("hostile_texture_scene.tvx"));
    EXPECT_EQ(Outcome.ExitCode, 0) << Outcome.Log;
    EXPECT_FALSE(Outcome.Bytes.empty());
    EXPECT_TRUE(Outcome.Clean);
    EXPECT_NE(Outcome.Log.find("Unable to read texture image"), std::string::npos) << Outcome.Log;
    EXPECT_NE(Outcome.Log.find("Texture Image stored by reference only"), std::string::npos) << Outcome.Log;
  }
}

// Memory the heap cannot give to the image decoder refuses the export as
// anywhere else: "Memory ran out during the export: nothing is written",
// exit code 2, no file; not a texture stored by reference in a file
// reported as written. The heap fails once, at each allocation of the
// export in turn until the decoder's first three have failed (the
// allocator names the file that asked).
TEST(TexturePhase, MemoryRunningOutInTheImageDecoderRefusesTheExport) {
  std::string const Input = WriteTestFile("decoder_memory_scene.fbx", SceneWithTexture(SharedFixturePath("crate_alpha.png")));
  int Seen = 0;
  for (torvex_int64 Successes = 0; Seen < 3; ++Successes) {
    ASSERT_LT(Successes, 1000) << "the decoder's blocks never came from the heap";
    export_outcome Outcome;
    {
      heap_failure_guard Failing(Successes, true);
      Outcome = RunHeadlessExport(Input, TestTempPath("decoder_memory_scene.tvx"));
    }
    if (Outcome.Log.find("fbx_torvex_stb_image.cpp") == std::string::npos) continue;
    ++Seen;
    SCOPED_TRACE(Successes);
    EXPECT_EQ(Outcome.ExitCode, 2) << Outcome.Log;
    EXPECT_TRUE(Outcome.Bytes.empty());
    EXPECT_TRUE(Outcome.Clean) << Outcome.Log;
    EXPECT_NE(Outcome.Log.find("Memory ran out during the export: nothing is written"), std::string::npos) << Outcome.Log;
    EXPECT_EQ(Outcome.Log.find("stored by reference only"), std::string::npos) << Outcome.Log;
  }
}

} // namespace
