// The whole road, headless: real FBX files through the export thread's work
// (import, take, graph, settings, parse, write) into .tvx files that are
// read back and checked against the scene they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "fbx_torvex_export.h"
#include "fbx_torvex_tool_interface.h"
#include "torvex_export_operations.h"
#include "fbx_test_support.h"
#include "heap_failure.h"
#include "loaded_tree.h"
#include "mesh_export_check.h"
#include "test_support.h"
#include "torvex_data_model.h"
#include "torvex_file_io.h"
#include "torvex_memory.h"
#include "torvex_scene_parser.h"
#include "torvex_platform_conversion.h"
#include "torvex_tool_node_graph.h"
#include "torvex_transform.h"

namespace {

struct harness_file {
  char const *Name;
  bool Shared;  // in the shared fixtures, else in assimp's models
};

// Every assimp model but the damaged transparentTest.fbx, and every
// shared fixture.
harness_file const Files[] = {
    {"animation_with_skeleton.fbx", false},
    {"box.fbx", false},
    {"boxWithCompressedCTypeArray.FBX", false},
    {"boxWithUncompressedCTypeArray.FBX", false},
    {"box_orphant_embedded_texture.fbx", false},
    {"close_to_identity_transforms.fbx", false},
    {"cubes_nonames.fbx", false},
    {"cubes_with_mirroring_and_pivot.fbx", false},
    {"cubes_with_names.fbx", false},
    {"cubes_with_outofrange_float.fbx", false},
    {"embedded_ascii/box.FBX", false},
    {"embedded_ascii/box_embedded_texture_fragmented.fbx", false},
    {"global_settings.fbx", false},
    {"huesitos.fbx", false},
    {"maxPbrMaterial_metalRough.fbx", false},
    {"maxPbrMaterial_specGloss.fbx", false},
    {"phong_cube.fbx", false},
    {"spider.fbx", false},
    {"blend_shapes.fbx", true},
    {"rig_two_takes.fbx", true},
    {"rotation_orders.fbx", true},
    {"two_materials.fbx", true},
};

std::string InputPath(harness_file const &File) {
  return File.Shared ? SharedFixturePath(File.Name) : AssimpFbxPath(File.Name);
}

std::string OutputName(harness_file const &File, char const *Suffix) {
  std::string Name = File.Name;
  for (char &c : Name)
    if (c == '/' || c == '.') c = '_';
  return Name + Suffix + ".tvx";
}

// The axes and units the art-tool record must carry for the scene.
void ExpectArtToolRecordOfScene(torvex_art_tool_info const *Art, std::string const &Path) {
  ASSERT_TRUE(Art);
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(Path));
  EXPECT_STREQ(Art->FromArtToolName, "FBX");
  EXPECT_EQ(Art->ArtToolMajorRevision, 7);
  EXPECT_EQ(Art->ArtToolMinorRevision, 7);
  EXPECT_EQ(Art->ArtToolPointerSize, 64);
  FbxGlobalSettings &Settings = Scene.Scene->GetGlobalSettings();
  EXPECT_FLOAT_EQ(Art->UnitsPerMeter, (float)(100.0 / Settings.GetSystemUnit().GetScaleFactor()));
  int Sign = 0;
  int Up = Settings.GetAxisSystem().GetUpVector(Sign);
  float Expected[3] = {0, 0, 0};
  Expected[Up - 1] = (float)Sign;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Art->UpVector[i], Expected[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Art->Origin[i], 0.0f);
}

void ExpectExporterRecord(torvex_exporter_info const *Exporter) {
  ASSERT_TRUE(Exporter);
  EXPECT_STREQ(Exporter->ExporterName, "Quillmoor Exporter (custom), SDK version 2.12.0.0");
  EXPECT_EQ(Exporter->ExporterMajorRevision, 2);
  EXPECT_EQ(Exporter->ExporterMinorRevision, 12);
  EXPECT_EQ(Exporter->ExporterCustomization, 0);
  EXPECT_EQ(Exporter->ExporterBuildNumber, 0);
}

// The FBX node names of Scene (name-space prefixes stripped) with the name
// of each node's parent; names given to more than one node map to "".
std::map<std::string, FbxNode *> UniqueSceneNodes(FbxScene *Scene) {
  std::map<std::string, FbxNode *> Nodes;
  std::map<std::string, int> Counts;
  for (int i = 0; i < Scene->GetNodeCount(); ++i) {
    FbxNode *Node = Scene->GetNode(i);
    std::string Name = Node->GetNameWithoutNameSpacePrefix().Buffer();
    ++Counts[Name];
    Nodes[Name] = Node;
  }
  for (auto const &Count : Counts)
    if (Count.second > 1) Nodes.erase(Count.first);
  return Nodes;
}

// World matrices (row vectors) of the bones from their local transforms.
// The roots stand on the placement of the skeleton's model ("Move to
// Origin" moves the roots into it); identity when no model names it.
std::vector<std::vector<float>> BoneWorlds(torvex_file_info const *Root, torvex_skeleton const *Skeleton) {
  std::vector<float> Placement = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int m = 0; m < Root->ModelCount; ++m) {
    torvex_model const *Model;  // loaded arrays need not be pointer-aligned
    std::memcpy(&Model, (char const *)Root->Models + m * sizeof(Model), sizeof(Model));
    if (Model && Model->Skeleton == Skeleton) BuildCompositeTransform4x4(&Model->InitialPlacement, Placement.data());
  }
  std::vector<std::vector<float>> Worlds(Skeleton->BoneCount, std::vector<float>(16));
  for (int i = 0; i < Skeleton->BoneCount; ++i) {
    torvex_bone const &Bone = Skeleton->Bones[i];
    float Local[16];
    BuildCompositeTransform4x4(&Bone.Transform, Local);
    std::vector<float> const &Parent = Bone.ParentIndex < 0 ? Placement : Worlds[Bone.ParentIndex];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float Sum = 0;
        for (int k = 0; k < 4; ++k) Sum += Local[r * 4 + k] * Parent[k * 4 + c];
        Worlds[i][r * 4 + c] = Sum;
      }
  }
  return Worlds;
}

// Bone names and parents follow the FBX hierarchy, inverse world x world
// is the identity, and LOD errors never grow from parent to child.
void ExpectSkeletonsFollowTheScene(torvex_file_info const *Root, std::string const &Path) {
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(Path));
  std::map<std::string, FbxNode *> Nodes = UniqueSceneNodes(Scene.Scene);
  for (int s = 0; s < Root->SkeletonCount; ++s) {
    torvex_skeleton const *Skeleton;  // loaded arrays need not be pointer-aligned
    std::memcpy(&Skeleton, (char const *)Root->Skeletons + s * sizeof(Skeleton), sizeof(Skeleton));
    ASSERT_TRUE(Skeleton);
    std::map<std::string, int> InSkeleton;
    for (int i = 0; i < Skeleton->BoneCount; ++i) {
      torvex_bone const &Bone = Skeleton->Bones[i];
      ASSERT_GE(Bone.ParentIndex, -1) << Bone.Name;
      ASSERT_LT(Bone.ParentIndex, i) << Bone.Name << ": parents come before their children";
      EXPECT_EQ(std::string(Bone.Name).find(':'), std::string::npos) << Bone.Name;
      InSkeleton[Bone.Name] = i;
    }
    for (int i = 0; i < Skeleton->BoneCount; ++i) {
      torvex_bone const &Bone = Skeleton->Bones[i];
      auto Found = Nodes.find(Bone.Name);
      if (Found == Nodes.end()) continue;  // a name the scene gives twice
      // The nearest FBX ancestor that is a bone of this skeleton is the parent.
      int Expected = -1;
      for (FbxNode *Up = Found->second->GetParent(); Up; Up = Up->GetParent()) {
        auto Ancestor = InSkeleton.find(Up->GetNameWithoutNameSpacePrefix().Buffer());
        if (Ancestor != InSkeleton.end()) {
          Expected = Ancestor->second;
          break;
        }
      }
      EXPECT_EQ(Bone.ParentIndex, Expected) << Bone.Name;
      if (Bone.ParentIndex >= 0) {
        EXPECT_LE(Bone.LODError, Skeleton->Bones[Bone.ParentIndex].LODError) << Bone.Name;
      }
    }
    std::vector<std::vector<float>> Worlds = BoneWorlds(Root, Skeleton);
    double Extent = 0;
    for (std::vector<float> const &World : Worlds)
      Extent = std::max(Extent, (double)std::fabs(World[12]) + std::fabs(World[13]) + std::fabs(World[14]));
    for (int i = 0; i < Skeleton->BoneCount; ++i) {
      float const *Inverse = Skeleton->Bones[i].InverseWorldTransform;
      char const *Name = Skeleton->Bones[i].Name;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          double Sum = 0;
          for (int k = 0; k < 4; ++k) Sum += (double)Inverse[r * 4 + k] * Worlds[i][k * 4 + c];
          // Positions are floats: the translation row is as exact as the
          // skeleton's extent allows (its chains may pass far away).
          double const Reach = r == 3 ? 1.0 + 0.01 * Extent : 1.0;
          EXPECT_NEAR(Sum, r == c ? 1.0 : 0.0, 1e-4 * Reach) << Name << " [" << r << "][" << c << "]";
        }
    }
  }
}

// What every exported file shows, whatever its platform and compression.
void ExpectTreeOfScene(loaded_tree const &Tree, std::string const &Path) {
  torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
  ASSERT_TRUE(Root);
  ExpectArtToolRecordOfScene(Root->ArtToolInfo, Path);
  ExpectExporterRecord(Root->ExporterInfo);
  ASSERT_TRUE(Root->FromFileName);
  ExpectSkeletonsFollowTheScene(Root, Path);
  float const Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, Zero[3] = {0, 0, 0};
  ExpectMeshesOfScene(Root, Path, Identity, Zero);
}

// The file read back through the platform conversion as a native,
// uncompressed file.
std::vector<torvex_uint8> ConvertToNative(std::vector<torvex_uint8> const &Bytes) {
  file_reader *Reader = CreateMemoryReader((torvex_int32)Bytes.size(), Bytes.data());
  file_writer *Writer = CreateMemoryWriter(4096);
  torvex_file_magic_block Native = {};
  Native.Magic = KnownMagicValues[NativeMagicValueIndex].Magic;
  torvex_uint32 const Uncompressed[TorvexStandardSectionCount] = {};
  bool Converted = Reader && Writer &&
                   PlatformConvertReaderToWriter(Reader, Writer, &Native, false, TorvexFileAlignment,
                                                 TorvexStandardSectionCount, Uncompressed);
  void *Buffer = nullptr;
  torvex_uint32 Size = 0;
  if (Converted) StealMemoryWriterBuffer(Writer, &Buffer, &Size);
  std::vector<torvex_uint8> Out((torvex_uint8 *)Buffer, (torvex_uint8 *)Buffer + (Buffer ? Size : 0));
  if (Buffer) TorvexDeallocate(Buffer);
  if (Writer) CloseFileWriter(Writer);
  if (Reader) CloseFileReader(Reader);
  return Out;
}

std::string LoadedTreeText(std::vector<torvex_uint8> const &Bytes, std::string const &Path) {
  loaded_tree Tree;
  std::string Error;
  if (!LoadTreeFromBytes(Bytes, &Tree, &Error)) {
    ADD_FAILURE() << Error;
    return "";
  }
  ExpectTreeOfScene(Tree, Path);
  std::string Text = PrintDataTree(Tree.RootType, Tree.RootObject);
  FreeLoadedTree(&Tree);
  return Text;
}

TEST(ExportHarness, EveryFileExportsWithDefaultSettingsAndAsNativeToTheSameTree) {
  std::string Settings = WriteExportSettingsFile("native_uncompressed.tvs", NativePlatformOptionId, NoCompressionOptionId);
  for (harness_file const &File : Files) {
    SCOPED_TRACE(File.Name);
    // Defaults: 32-bit little-endian, Tressle2 but for section 5.
    export_outcome Default = RunHeadlessExport(InputPath(File), TestTempPath(OutputName(File, "")));
    ASSERT_EQ(Default.ExitCode, 0) << Default.Log;
    EXPECT_TRUE(Default.Clean) << Default.Log;
    ASSERT_EQ(GetMagicEntry(Default.Bytes), 4);
    for (int Section = 0; Section < (int)TorvexStandardSectionCount; ++Section) {
      torvex_file_section Entry = GetFileSection(Default.Bytes, Section);
      EXPECT_EQ(Entry.CompressionType, Section == 5 ? NoCompression : Tressle2Compression) << Section;
      if (Section == 5) {
        EXPECT_EQ(Entry.Alignment, 4u);
      }
    }
    std::vector<torvex_uint8> Converted = ConvertToNative(Default.Bytes);
    ASSERT_FALSE(Converted.empty());

    export_outcome Native = RunHeadlessExport(InputPath(File), TestTempPath(OutputName(File, "_native")), Settings);
    ASSERT_EQ(Native.ExitCode, 0) << Native.Log;
    EXPECT_TRUE(Native.Clean) << Native.Log;
    ASSERT_EQ(GetMagicEntry(Native.Bytes), 6);
    for (int Section = 0; Section < (int)TorvexStandardSectionCount; ++Section)
      EXPECT_EQ(GetFileSection(Native.Bytes, Section).CompressionType, NoCompression) << Section;
    EXPECT_EQ(LoadedTreeText(Converted, InputPath(File)), LoadedTreeText(Native.Bytes, InputPath(File)));
  }
}

// Whether any section of the file is stored as Type.
bool HasSectionOfType(std::vector<torvex_uint8> const &Bytes, torvex_uint32 Type) {
  for (int Section = 0; Section < (int)TorvexStandardSectionCount; ++Section) {
    if (GetFileSection(Bytes, Section).CompressionType == Type) return true;
  }
  return false;
}

TEST(ExportHarness, SharedFixturesWithPelko1LoadToTheTreeOfTheirUncompressedExport) {
  std::string Plain = WriteExportSettingsFile("native_uncompressed.tvs", NativePlatformOptionId, NoCompressionOptionId);
  std::string Native = WriteExportSettingsFile("native_pelko1.tvs", NativePlatformOptionId, Pelko1CompressionOptionId);
  std::string BigEndian =
      WriteExportSettingsFile("big_endian_pelko1.tvs", BigEndian32PlatformOptionId, Pelko1CompressionOptionId);
  for (harness_file const &File : Files) {
    if (!File.Shared) continue;
    SCOPED_TRACE(File.Name);
    export_outcome Uncompressed = RunHeadlessExport(InputPath(File), TestTempPath(OutputName(File, "_plain")), Plain);
    ASSERT_EQ(Uncompressed.ExitCode, 0) << Uncompressed.Log;
    std::string Expected = LoadedTreeText(Uncompressed.Bytes, InputPath(File));

    export_outcome Pelko = RunHeadlessExport(InputPath(File), TestTempPath(OutputName(File, "_pelko1")), Native);
    ASSERT_EQ(Pelko.ExitCode, 0) << Pelko.Log;
    EXPECT_TRUE(Pelko.Clean) << Pelko.Log;
    ASSERT_EQ(GetMagicEntry(Pelko.Bytes), 6);
    EXPECT_TRUE(HasSectionOfType(Pelko.Bytes, Pelko1Compression));
    EXPECT_LT(Pelko.Bytes.size(), Uncompressed.Bytes.size());
    EXPECT_EQ(LoadedTreeText(Pelko.Bytes, InputPath(File)), Expected);

    export_outcome Big = RunHeadlessExport(InputPath(File), TestTempPath(OutputName(File, "_pelko1_be")), BigEndian);
    ASSERT_EQ(Big.ExitCode, 0) << Big.Log;
    EXPECT_TRUE(Big.Clean) << Big.Log;
    ASSERT_EQ(GetMagicEntry(Big.Bytes), 5);
    EXPECT_TRUE(HasSectionOfType(Big.Bytes, Pelko1Compression));
    std::vector<torvex_uint8> Converted = ConvertToNative(Big.Bytes);
    ASSERT_FALSE(Converted.empty());
    EXPECT_EQ(LoadedTreeText(Converted, InputPath(File)), Expected);
  }
}

// A bone chain deeper than any stack: every bone exported, each a unit step
// from its parent, the last one standing at the chain's length.
TEST(ExportHarness, DeepBoneChainExportsEveryBoneInPlace) {
  int const Length = 5000;
  std::string const Input = WriteTestFile("bone_chain.fbx", FbxBoneChainBytes(Length, true));
  std::string Settings = WriteExportSettingsFile("chain_native.tvs", NativePlatformOptionId, NoCompressionOptionId);
  export_outcome Outcome = RunHeadlessExport(Input, TestTempPath("bone_chain.tvx"), Settings);
  loaded_tree Tree;
  ASSERT_TRUE(LoadCleanExport(Outcome, &Tree));
  ExpectTreeOfScene(Tree, Input);
  torvex_file_info const *Root = (torvex_file_info const *)Tree.RootObject;
  torvex_skeleton const *Longest = nullptr;
  for (int s = 0; s < Root->SkeletonCount; ++s) {
    torvex_skeleton const *Skeleton;
    std::memcpy(&Skeleton, (char const *)Root->Skeletons + s * sizeof(Skeleton), sizeof(Skeleton));
    if (!Longest || Skeleton->BoneCount > Longest->BoneCount) Longest = Skeleton;
  }
  ASSERT_TRUE(Longest);
  ASSERT_EQ(Longest->BoneCount, Length);
  torvex_bone const &Last = Longest->Bones[Length - 1];
  EXPECT_STREQ(Last.Name, "Bone5000");
  EXPECT_EQ(Last.Transform.Position[0], 1.0f);
  EXPECT_EQ(Last.InverseWorldTransform[12], -(float)Length);
  FreeLoadedTree(&Tree);
}

TEST(ExportHarness, MissingInputFailsWithExitCodeTwo) {
  export_outcome Outcome = RunHeadlessExport(TestTempPath("no_such_input.fbx"), TestTempPath("no_such_output.tvx"));
  EXPECT_EQ(Outcome.ExitCode, 2);
  EXPECT_TRUE(Outcome.Bytes.empty());
  EXPECT_NE(Outcome.Log.find("Unable to load FBX Document"), std::string::npos) << Outcome.Log;
}

TEST(ExportHarness, DamagedFbxFailsWithExitCodeTwoAndWritesNothing) {
  std::string Output = TestTempPath("transparentTest.tvx");
  std::remove(Output.c_str());
  export_outcome Outcome = RunHeadlessExport(AssimpFbxPath("transparentTest.fbx"), Output);
  EXPECT_EQ(Outcome.ExitCode, 2);
  EXPECT_TRUE(Outcome.Bytes.empty());
  EXPECT_NE(Outcome.Log.find("Unable to import FBX Document"), std::string::npos) << Outcome.Log;
  EXPECT_TRUE(Outcome.Clean) << Outcome.Log;
}

TEST(ExportHarness, FailedWriteFailsWithExitCodeTwo) {
  std::string Output = TestTempPath("no_such_folder/box.tvx");
  export_outcome Outcome = RunHeadlessExport(AssimpFbxPath("box.fbx"), Output);
  EXPECT_EQ(Outcome.ExitCode, 2);
  EXPECT_TRUE(Outcome.Bytes.empty());
  EXPECT_NE(Outcome.Log.find("Unable to write " + Output), std::string::npos) << Outcome.Log;
  EXPECT_TRUE(Outcome.Clean) << Outcome.Log;
}

TEST(ExportHarness, DamagedSettingsFileFailsWithExitCodeTwoAndWritesNothing) {
  std::string Settings = WriteExportSettingsFile("damaged.tvs", NativePlatformOptionId, NoCompressionOptionId);
  {
    std::fstream File(Settings, std::ios::in | std::ios::out | std::ios::binary);
    File.seekp(0);
    File.put('\0');
  }
  export_outcome Outcome = RunHeadlessExport(AssimpFbxPath("box.fbx"), TestTempPath("box_damaged.tvx"), Settings);
  EXPECT_EQ(Outcome.ExitCode, 2);
  EXPECT_TRUE(Outcome.Bytes.empty());
  EXPECT_NE(Outcome.Log.find("Corrupted settings data encountered"), std::string::npos) << Outcome.Log;
  EXPECT_NE(Outcome.Log.find("Unable to read settings file"), std::string::npos) << Outcome.Log;
  EXPECT_TRUE(Outcome.Clean) << Outcome.Log;
}

TEST(ExportHarness, WriteThroughMemoryIntoMissingFolderCreatesNothing) {
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(AssimpFbxPath("box.fbx")));
  tool_context *Context = CreateToolContext(Scene.Scene, AssimpFbxPath("box.fbx").c_str(), "", nullptr);
  ASSERT_TRUE(Context);
  export_options Options = {};
  Options.AutoClose = 1;
  Options.WriteThroughMemory = 1;
  std::string Output = TestTempPath("no_such_folder/box_memory.tvx");
  log_capture Log;
  EXPECT_FALSE(ExportFile(Context, nullptr, Output.c_str(), &Options));
  EXPECT_TRUE(Log.Contains("Unable to open " + Output + " for atomic writing\n")) << Log.All();
  EXPECT_FALSE(std::ifstream(Output).good());
  FreeToolContext(Context);
}

// The threads of the process now (kept helper threads included).
int CountProcessThreads() {
  int Count = 0;
  if (DIR *Tasks = opendir("/proc/self/task")) {
    while (dirent *Entry = readdir(Tasks)) Count += Entry->d_name[0] != '.';
    closedir(Tasks);
  }
  return Count;
}

// Where each phase of an export began, counted in standard allocations
// (GetStandardHeapAllocationCount) from the start of the export, with the
// phase's heading: the sweep of the standard heap spreads its failures over
// every one of them and over the import before them.
struct phase_start {
  std::string Heading;
  torvex_uint64 Allocations;
};
std::vector<phase_start> PhaseStarts;
torvex_uint64 ExportStartAllocations = 0;
void NotePhaseStart(char const *Heading) {
  ++StandardHeapFailureExempt;
  PhaseStarts.push_back({Heading, GetStandardHeapAllocationCount() - ExportStartAllocations});
  --StandardHeapFailureExempt;
}

// How the heap fails in ExportWithFailingHeap after its first Successes
// allocations.
enum failing_heap {
  TrackedHeapFailsFromThereOn,  // every tracked allocation (AllocateMemory) fails
  TrackedHeapFailsOnce,         // the one tracked allocation right after them fails
  StandardHeapFailsOnce,        // the one standard allocation (operator new) right after them, counted from the
                                // start of the export (the import, the phases, the packaging), throws
};

// One unattended export of a small rig (a skinned mesh, its skeleton, two
// takes) during which the heap fails as Failing says. Returns the exit
// code; the log, whether every tracked block was freed (nothing of the
// export held) and whether the old output was left as it was go to the out
// values.
torvex_int32 ExportWithFailingHeap(torvex_int64 Successes, failing_heap Failing, std::string const &Output,
                                   std::string *Log, bool *Clean, bool *OldOutputKept, std::string *Written = nullptr) {
  std::string const Old = "the output of an earlier export";
  { std::ofstream(Output, std::ios::binary) << Old; }
  export_job Job;
  Job.InputPath = SharedFixturePath("rig_two_takes.fbx");
  Job.OutputPath = Output;
  Job.Unattended = 1;
  torvex_int32 Exit;
  {
    log_capture Capture;
    void *Check = BeginAllocationCheck();
    if (Failing == StandardHeapFailsOnce) {
      PhaseStarts.clear();
      ScenePhaseHook = NotePhaseStart;
      ExportStartAllocations = GetStandardHeapAllocationCount();
      FailStandardHeapAfter(Successes);
      Exit = RunExportJob(Job);
      FailStandardHeapAfter(-1);
      PhaseStarts.push_back({"", GetStandardHeapAllocationCount() - ExportStartAllocations});
      ScenePhaseHook = nullptr;
    } else {
      heap_failure_guard Failure(Successes, Failing == TrackedHeapFailsOnce);
      Exit = RunExportJob(Job);
    }
    *Clean = EndAllocationCheck(Check);
    *Log = Capture.All();
  }
  std::ifstream In(Output, std::ios::binary);
  std::string Now((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  *OldOutputKept = Now == Old;
  if (Written) *Written = Now;
  return Exit;
}

struct sweep_tally {
  int Refused = 0, Runs = 0;
};

// One export whose heap fails at allocation N as Failing says: either
// refused (exit code 2, the old output kept, "Export Aborted" once the
// phases began) or whole (the file a whole export writes); either way every
// tracked block of it freed and no thread of it left running (Threads were
// running before).
void ExportRefusedOrWhole(torvex_int64 N, failing_heap Failing, std::string const &Output, std::string const &Whole,
                          int Threads, sweep_tally *Tally) {
  SCOPED_TRACE(N);
  std::string Log, Written;
  bool Clean = false, Kept = false;
  torvex_int32 const Exit = ExportWithFailingHeap(N, Failing, Output, &Log, &Clean, &Kept, &Written);
  EXPECT_TRUE(Clean) << "blocks of the export held after it\n" << Log;
  EXPECT_LE(CountProcessThreads(), Threads) << "threads left running";
  ++Tally->Runs;
  if (Exit == 0) {
    EXPECT_TRUE(Written == Whole) << "a file other than the whole one reported as written\n" << Log;
    return;
  }
  ++Tally->Refused;
  EXPECT_EQ(Exit, 2) << Log;
  EXPECT_TRUE(Kept) << Log;
  if (Log.find("Meshes\n") != std::string::npos) {
    EXPECT_NE(Log.find("Export Aborted"), std::string::npos) << Log;
  }
  // A standard allocation that fails throws: the only way it refuses an
  // export is by memory running out, and the log says so.
  if (Failing == StandardHeapFailsOnce) {
    EXPECT_TRUE(Log.find("emory ran out") != std::string::npos || Log.find("ran out of memory") != std::string::npos)
        << Log;
  }
}

// Memory running out in an export's phases ends it as a refused one: exit
// code 2, the old output kept, every block freed and no thread left
// running. Wherever it runs out, an export never reports success with a
// file other than the one it writes with memory enough. The heap fails at
// every allocation of the export in turn (or at a spread sample of them
// when there are many), once, or from there on.
TEST(ExportHarness, AFailedAllocationAnywhereRefusesTheExportCleanly) {
  std::string const Output = TestTempPath("rig_failing_heap.tvx");
  std::string Log;
  bool Clean = false, Kept = false;
  // A first export starts the threads kept for the process and counts the
  // allocations of a whole export.
  torvex_uint64 const First = NextAllocationNumber();
  std::string Whole;
  ASSERT_EQ(ExportWithFailingHeap(-1, TrackedHeapFailsFromThereOn, Output, &Log, &Clean, &Kept, &Whole), 0) << Log;
  torvex_int64 const Total = (torvex_int64)(NextAllocationNumber() - First) - 2;
  ASSERT_GT(Total, 100);
  int const Threads = CountProcessThreads();
  sweep_tally Tally;
  for (bool Once : {true, false}) {
    SCOPED_TRACE(Once ? "one allocation fails" : "every allocation after it fails");
    // Every allocation once; from there on, a third of them (that is the
    // milder case: later steps mostly fail at their first allocation).
    torvex_int64 const Step = (Total + 999) / 1000 * (Once ? 1 : 3);
    for (torvex_int64 N = 0; N < Total + Step; N += Step)
      ExportRefusedOrWhole(N, Once ? TrackedHeapFailsOnce : TrackedHeapFailsFromThereOn, Output, Whole, Threads, &Tally);
  }
  std::printf("%d of %d exports refused, the others whole (a whole export makes %lld allocations)\n", Tally.Refused,
              Tally.Runs, (long long)Total);
}

// The standard heap running out anywhere in an export (a container of the
// FBX import, of a phase or of the packaging throws std::bad_alloc) refuses
// the export the same way, with "Memory ran out" in the log, and the
// tracked allocator holds nothing of it afterwards: the window's process
// runs many exports, and a refused one must neither end it nor keep what
// it built. The allocation that fails is each allocation in turn of the
// import and of each phase (or a spread sample of them when there are
// many); the last span runs from the animation phase to the file written.
TEST(ExportHarness, AFailedStandardAllocationAnywhereRefusesTheExportHoldingNothing) {
  std::string const Output = TestTempPath("rig_failing_standard_heap.tvx");
  std::string Log, Whole;
  bool Clean = false, Kept = false;
  ASSERT_EQ(ExportWithFailingHeap(-1, StandardHeapFailsOnce, Output, &Log, &Clean, &Kept, &Whole), 0) << Log;
  std::vector<phase_start> const Spans = PhaseStarts;
  for (auto &S : Spans) std::printf("SPAN %s %llu\n", S.Heading.c_str(), (unsigned long long)S.Allocations);
  ASSERT_GT(Spans.back().Allocations, 1000u);
  int const Threads = CountProcessThreads();
  sweep_tally Tally;
  torvex_uint64 Begin = 0;
  std::string Part = "the import";
  for (phase_start const &Span : Spans) {
    SCOPED_TRACE("in " + Part);
    torvex_uint64 const Step = (Span.Allocations - Begin + 79) / 80;
    for (torvex_uint64 N = Begin; N < Span.Allocations; N += Step ? Step : 1) {
      ExportRefusedOrWhole((torvex_int64)N, StandardHeapFailsOnce, Output, Whole, Threads, &Tally);
    }
    Begin = Span.Allocations;
    Part = Span.Heading == "Animations" ? "the animation phase, the writing and the packaging" : Span.Heading;
  }
  std::printf("%d of %d exports refused, the others whole (a whole export makes %llu standard allocations)\n",
              Tally.Refused, Tally.Runs, (unsigned long long)Spans.back().Allocations);
}

// Once the tree is in the file builder the packaging needs memory of its
// own, and a scene of many items holds most of it in the parse: its
// settings tree (a copy of its category's settings per item), graph and
// records. Releasing the parse's work gives back all but the parser
// record, which EndSceneParse then frees; a second release changes nothing.
TEST(ExportHarness, ReleasingTheParseWorkHoldsNothingButTheParser) {
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(AssimpFbxPath("cubes_with_names.fbx")));
  tool_context *Context = CreateToolContext(Scene.Scene, "cubes_with_names.fbx", "", nullptr);
  ASSERT_TRUE(Context);
  void *Start = BeginAllocationCheck();
  scene_parser *Parser = BeginSceneParse(Context);
  ASSERT_TRUE(Parser);
  EXPECT_GT(GetTrackedBytesSince(Start), 100000u) << "the settings tree of every cube";
  ReleaseSceneParseWork(Parser);
  EXPECT_EQ(GetTrackedBytesSince(Start), sizeof(scene_parser));
  EXPECT_EQ(Parser->RootSettings, nullptr);
  EXPECT_EQ(Parser->Graph, nullptr);
  ReleaseSceneParseWork(Parser);
  EXPECT_EQ(GetTrackedBytesSince(Start), sizeof(scene_parser));
  EndSceneParse(Parser);
  EXPECT_TRUE(EndAllocationCheck(Start));
  FreeToolContext(Context);
}

// The converter's export releases the FBX scene before packaging, as
// nothing reads it afterwards: the scene and every object of it go, the
// context forgets it, the manager keeps working (a second scene imports
// into it) and a second release changes nothing.
TEST(ExportHarness, ReleasingTheToolSceneDestroysItAndKeepsTheManager) {
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(AssimpFbxPath("cubes_with_names.fbx")));
  tool_context *Context = CreateToolContext(Scene.Scene, "cubes_with_names.fbx", "", nullptr);
  ASSERT_TRUE(Context);
  ReleaseToolScene(Context);
  EXPECT_EQ(Context->Scene, nullptr);
  ReleaseToolScene(Context);
  FreeToolContext(Context);
  Scene.Scene = FbxScene::Create(Scene.Manager, "Again");
  ASSERT_TRUE(Scene.Import(AssimpFbxPath("cubes_with_names.fbx")));
  EXPECT_GT(Scene.Scene->GetNodeCount(), 1);
}

TEST(ExportHarness, TakeNamedOnTheCommandLineIsProcessed) {
  export_outcome Outcome =
      RunHeadlessExport(SharedFixturePath("rig_two_takes.fbx"), TestTempPath("rig_wave.tvx"), "", "Rig|Wave");
  ASSERT_EQ(Outcome.ExitCode, 0) << Outcome.Log;
  EXPECT_NE(Outcome.Log.find("Processing FBX Take Rig|Wave"), std::string::npos) << Outcome.Log;
  // The take the graph builds for that name: its second stack, 30 frames.
  fbx_test_scene Scene;
  ASSERT_TRUE(Scene.Import(SharedFixturePath("rig_two_takes.fbx")));
  tool_context *Context = CreateToolContext(Scene.Scene, "rig_two_takes.fbx", "Rig|Wave", nullptr);
  ASSERT_TRUE(Context);
  tool_node_graph *Graph = BuildFbxNodeGraph(Context);
  ASSERT_TRUE(Graph);
  ASSERT_EQ(Graph->TakeCount, 1u);
  EXPECT_EQ(Graph->Takes->FrameCount, 30);
  DestroyToolNodeGraph(Graph);
  FreeToolContext(Context);
}

}  // namespace

// Where the C libraries' sin and cos differ (MinGW-w64's near a quarter turn
// in all but a dozen bits), the rotations of these files once came out
// different in the native and the Windows build: perf_rig's skin in 1.5 MB of
// vertices, these in a few bones and corners. What each file holds, apart
// from where the input lay, must be the same bits in every build: both builds
// check one digest of the exported tree's text. A deliberate change of the
// output renews the digests; the two builds must then print the same ones.
TEST(ExportHarness, EveryBuildWritesTheSameBits) {
  struct {
    harness_file File;
    torvex_uint64 Digest;
  } const Cases[] = {
      {{"huesitos.fbx", false}, 0x3027faa18f5fbecaull},
      {{"maxPbrMaterial_metalRough.fbx", false}, 0x8ec1fad2eda27e50ull},
      {{"box_orphant_embedded_texture.fbx", false}, 0x965cff3bfcd48f2cull},
      {{"rig_two_takes.fbx", true}, 0x03bee9c0f2b1d86cull},
  };
  std::string Settings = WriteExportSettingsFile("native_uncompressed.tvs", NativePlatformOptionId, NoCompressionOptionId);
  for (auto const &C : Cases) {
    SCOPED_TRACE(C.File.Name);
    std::string const Input = InputPath(C.File);
    export_outcome Outcome = RunHeadlessExport(Input, TestTempPath(OutputName(C.File, "_bits")), Settings);
    ASSERT_EQ(Outcome.ExitCode, 0) << Outcome.Log;
    loaded_tree Tree;
    std::string Error;
    ASSERT_TRUE(LoadTreeFromBytes(Outcome.Bytes, &Tree, &Error)) << Error;
    std::string Text = PrintDataTree(Tree.RootType, Tree.RootObject);
    FreeLoadedTree(&Tree);
    for (size_t At = Text.find(Input); At != std::string::npos; At = Text.find(Input, At))
      Text.replace(At, Input.size(), "INPUT");
    torvex_uint64 Digest = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : Text) Digest = (Digest ^ c) * 1099511628211ull;
    EXPECT_EQ(Digest, C.Digest) << "0x" << std::hex << Digest;
  }
}
