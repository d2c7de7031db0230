// Hostile scenes through the whole export, headless: each either exports
// (exit 0) or is refused with exit code 2 and its message, leaving the old
// output as it was. Memory and time of the same cases at full size are
// measured outside the tests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_test_support.h"
#include "fbx_torvex_export.h"
#include "test_support.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"

namespace {
typedef std::vector<unsigned char> bytes;

// Junk behind a zlib header, or a short sound stream followed by junk.
bytes JunkStream(size_t Size) {
  bytes Junk(Size);
  for (size_t i = 0; i < Size; ++i) Junk[i] = (unsigned char)(i * 151 + 7);
  Junk[0] = 0x78, Junk[1] = 0x9C;
  return Junk;
}

bytes ShortStreamThenJunk(size_t Size) {
  bytes Ramp(4000);
  for (size_t i = 0; i < Ramp.size(); ++i) Ramp[i] = (unsigned char)(i % 7);
  bytes Stream(compressBound((uLong)Ramp.size()));
  uLongf Length = (uLongf)Stream.size();
  compress2(Stream.data(), &Length, Ramp.data(), (uLong)Ramp.size(), 9);
  Stream.resize(Length);
  bytes Junk = JunkStream(Size);
  Stream.insert(Stream.end(), Junk.begin() + 2, Junk.end());
  return Stream;
}

enum hostile_array { HostileNone, HostilePolygons, HostileKeyTimes, HostileShapeIndices };

// A triangle mesh on a model, a curve and a blend shape on it; the array
// named by Which claims 1100 times the bytes of Stream, its stream.
bytes SceneWithHostileArray(hostile_array Which, bytes const &Stream) {
  unsigned const Claim = (unsigned)(Stream.size() * 1100 / 4);
  fbx_binary_writer W(7400);
  W.Open("Objects");
  W.Open("Geometry");
  W.Int64(10);
  W.String(std::string("Tri\0\1Geometry", 13));
  W.String("Mesh");
  W.Open("Vertices");
  W.Real64Array({0, 0, 0, 1, 0, 0, 0, 1, 0}, true);
  W.Close();
  W.Open("PolygonVertexIndex");
  if (Which == HostilePolygons) W.PackedArray('i', Claim, Stream);
  else W.Int32Array({0, 1, -3}, true);
  W.Close();
  W.Close();
  W.Open("Model");
  W.Int64(20);
  W.String(std::string("Tri\0\1Model", 10));
  W.String("Mesh");
  W.Close();
  W.Open("AnimationCurve");
  W.Int64(30);
  W.String(std::string("\0\1AnimCurve", 11));
  W.String("");
  W.Open("KeyTime");
  if (Which == HostileKeyTimes) W.PackedArray('l', Claim / 2, Stream);
  else W.Int64Array({0, 46186158000LL}, true);
  W.Close();
  W.Open("KeyValueFloat");
  W.Real32Array({0.0f, 1.0f}, true);
  W.Close();
  W.Close();
  W.Open("Deformer");
  W.Int64(40);
  W.String(std::string("Blend\0\1Deformer", 15));
  W.String("BlendShape");
  W.Close();
  W.Open("Deformer");
  W.Int64(41);
  W.String(std::string("Up\0\1SubDeformer", 15));
  W.String("BlendShapeChannel");
  W.Close();
  W.Open("Geometry");
  W.Int64(42);
  W.String(std::string("Up\0\1Geometry", 12));
  W.String("Shape");
  W.Open("Indexes");
  if (Which == HostileShapeIndices) W.PackedArray('i', Claim, Stream);
  else W.Int32Array({2}, true);
  W.Close();
  W.Open("Vertices");
  W.Real64Array({0, 0, 1}, true);
  W.Close();
  W.Close();
  W.Close();
  W.Open("Connections");
  long long const Links[][2] = {{20, 0}, {10, 20}, {40, 10}, {41, 40}, {42, 41}};
  for (auto const &Link : Links) {
    W.Open("C");
    W.String("OO");
    W.Int64(Link[0]);
    W.Int64(Link[1]);
    W.Close();
  }
  W.Close();
  return W.Finish();
}

// A mesh whose material has a texture named Texture.
bytes SceneWithTexture(std::string const &Texture) {
  std::string Objects =
      "\tGeometry: 10, \"Geometry::Tri\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
      AsciiFbxArray("PolygonVertexIndex", {0, 1, -3}) +
      "\t}\n\tModel: 20, \"Model::Tri\", \"Mesh\" {\n\t}\n"
      "\tMaterial: 30, \"Material::Lit\", \"\" {\n\t}\n"
      "\tTexture: 40, \"Texture::Image\", \"\" {\n\t\tFileName: \"" + Texture + "\"\n\t}\n";
  std::string Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n\tC: \"OP\",40,30, \"DiffuseColor\"\n";
  return AsciiFbxBytes(AsciiFbxFile(Objects, Connections));
}

struct run {
  torvex_int32 ExitCode;
  bytes Output;
  std::string Log;
};

// One unattended export over an output that holds "old output" first.
run Export(std::string const &Input, std::string const &Output) {
  bytes const Old = {'o', 'l', 'd'};
  WriteTestFile(Output.substr(Output.find_last_of('/') + 1), Old);
  export_job Job;
  Job.InputPath = Input;
  Job.OutputPath = Output;
  Job.Unattended = 1;
  run Result;
  log_capture Log;
  Result.ExitCode = RunExportJob(Job);
  Result.Output = ReadTestFile(Output);
  Result.Log = Log.All();
  return Result;
}

TEST(HostileScene, ArraysClaimingMoreThanTheirStreamsAreRefusedAndTheOldOutputStays) {
  struct hostile_case {
    char const *Name;
    hostile_array Which;
    bytes Stream;
  } Cases[] = {
      {"polygons_junk", HostilePolygons, JunkStream(64 << 10)},
      {"polygons_short_then_junk", HostilePolygons, ShortStreamThenJunk(64 << 10)},
      {"key_times_junk", HostileKeyTimes, JunkStream(64 << 10)},
      {"key_times_short_then_junk", HostileKeyTimes, ShortStreamThenJunk(64 << 10)},
      {"shape_indices_junk", HostileShapeIndices, JunkStream(64 << 10)},
  };
  for (hostile_case const &Case : Cases) {
    std::string Input = WriteTestFile(std::string("hostile_") + Case.Name + ".fbx",
                                      SceneWithHostileArray(Case.Which, Case.Stream));
    run Result = Export(Input, TestTempPath(std::string("hostile_") + Case.Name + ".tvx"));
    EXPECT_EQ(Result.ExitCode, 2) << Case.Name;
    EXPECT_EQ(Result.Output, (bytes{'o', 'l', 'd'})) << Case.Name;
    EXPECT_NE(Result.Log.find("compressed array does not inflate to its declared size"), std::string::npos)
        << Case.Name << Result.Log;
  }
  // The same scene with sound arrays exports.
  std::string Sound = WriteTestFile("hostile_sound.fbx", SceneWithHostileArray(HostileNone, {}));
  run Result = Export(Sound, TestTempPath("hostile_sound.tvx"));
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_GT(Result.Output.size(), 3u);
}

// Texture files that are devices are never opened (a serial port hangs the
// read), and images too short for their pixels are not read: each gives
// "Unable to read texture image" and the export goes on.
TEST(HostileScene, DeviceAndShortTexturesAreUnreadableImagesAndTheExportGoesOn) {
  bytes Header(18, 0);
  Header[2] = 2, Header[12] = 0x00, Header[13] = 0x40, Header[14] = 0x00, Header[15] = 0x40, Header[16] = 32;
  WriteTestFile("hostile_header_only.tga", Header);
  struct texture_case {
    char const *Name, *Texture;
  } Cases[] = {
      {"aux", "AUX"},
      {"aux_png", "AUX .png"},
      {"com1", "COM1"},
      {"com1_namespace", "\\\\.\\COM1"},
      {"header_only_tga", "hostile_header_only.tga"},
  };
  for (texture_case const &Case : Cases) {
    std::string Input = WriteTestFile(std::string("hostile_texture_") + Case.Name + ".fbx", SceneWithTexture(Case.Texture));
    run Result = Export(Input, TestTempPath(std::string("hostile_texture_") + Case.Name + ".tvx"));
    EXPECT_EQ(Result.ExitCode, 0) << Case.Name << Result.Log;
    EXPECT_NE(Result.Log.find("Unable to read texture image"), std::string::npos) << Case.Name << Result.Log;
    EXPECT_NE(Result.Log.find("stored by reference only"), std::string::npos) << Case.Name << Result.Log;
  }
}
}  // namespace
