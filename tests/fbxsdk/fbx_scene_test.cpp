// Objects, names, properties, time modes and the importer's contract:
// status codes, progress, refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fbx_test_support.h"
#include "heap_failure.h"
#include "test_support.h"

namespace {
TEST(FbxScene, TimeModesAndFrameCounts) {
  struct {
    FbxTime::EMode Mode;
    double Rate;
  } Rates[] = {{FbxTime::eFrames120, 120}, {FbxTime::eFrames100, 100}, {FbxTime::eFrames60, 60},
               {FbxTime::eFrames50, 50},   {FbxTime::eFrames48, 48},   {FbxTime::eFrames30, 30},
               {FbxTime::ePAL, 25},        {FbxTime::eFrames24, 24},   {FbxTime::eFrames1000, 1000},
               {FbxTime::eFrames96, 96},   {FbxTime::eFrames72, 72},   {FbxTime::eNTSCFullFrame, 29.97002617}};
  for (auto const &R : Rates) {
    EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(R.Mode), R.Rate);
    FbxTime T;
    T.SetFrame(7, R.Mode);
    EXPECT_EQ(T.GetFrameCount(R.Mode), 7) << R.Mode;
  }
  EXPECT_EQ(FBXSDK_TIME_ONE_SECOND.Get(), 46186158000LL);
  EXPECT_EQ(FbxTime(46186158000LL * 2).GetSecondDouble(), 2.0);
  EXPECT_EQ(FbxTime(1924423250).GetFrameCount(FbxTime::eFrames24), 1);
  EXPECT_EQ(FbxTime(1924423249).GetFrameCount(FbxTime::eFrames24), 0);
  FbxTime::SetGlobalTimeMode(FbxTime::eCustom, 12.5);
  EXPECT_EQ(FbxTime::GetFrameRate(FbxTime::eDefaultMode), 12.5);
  EXPECT_EQ(FBXSDK_TIME_ONE_SECOND.GetFrameCount(), 12);
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
  EXPECT_EQ(FBXSDK_TIME_ONE_SECOND.GetFrameCount(), 30);
}

// Files store whole ticks: where a frame is not a whole number of ticks, a
// take of n frames is stored rounded or cut to a tick, a hair either side of
// frame n, and must count n frames at every length, before zero as after; a
// time two thousandths of a frame short is the frame before. The converter
// counts in the default mode, which the file's mode becomes on import.
TEST(FbxScene, WholeFramesStoredInTicksCountWholeAtEveryRate) {
  struct {
    FbxTime::EMode Mode;
    double Custom;
    long long Frames, Seconds;  // the rate files are written at, as a fraction
  } const Rates[] = {
      {FbxTime::eNTSCDropFrame, 0, 30000, 1001},
      {FbxTime::eNTSCFullFrame, 0, 30000, 1001},
      {FbxTime::eFilmFullFrame, 0, 24000, 1001},
      {FbxTime::eFrames96, 0, 96, 1},
      {FbxTime::eFrames72, 0, 72, 1},
      {FbxTime::eFrames59dot94, 0, 60000, 1001},
      {FbxTime::eFrames119dot88, 0, 120000, 1001},
      {FbxTime::eCustom, 29.97, 2997, 100},
      {FbxTime::eCustom, 30000.0 / 1001.0, 30000, 1001},
      {FbxTime::eCustom, 14.3, 143, 10},
  };
  long long const Lengths[] = {1, 7, 59, 60, 3069, 10000, 1000000};
  for (auto const &R : Rates) {
    FbxTime::SetGlobalTimeMode(R.Mode, R.Custom);
    __int128 const Unit = (__int128)R.Seconds * FbxTime::TicksPerSecond;  // n frames are n x Unit / Frames ticks
    for (long long n : Lengths) {
      long long const Cut = (long long)(n * Unit / R.Frames);
      long long const Rounded = (long long)((2 * n * Unit + R.Frames) / (2 * R.Frames));
      long long const TwoThousandthsShort = (long long)((1000 * n - 2) * Unit / (1000 * R.Frames));
      std::string const Case = std::to_string(R.Mode) + " " + std::to_string(R.Custom) + " n=" + std::to_string(n);
      for (long long Ticks : {Cut, Cut + 1, Rounded}) {
        EXPECT_EQ(FbxTime(Ticks).GetFrameCount(), n) << Case << " at " << Ticks;
        EXPECT_EQ(FbxTime(-Ticks).GetFrameCount(), -n) << Case << " at " << -Ticks;
        EXPECT_EQ(FbxTime(Ticks).GetFrameCount(R.Mode), n) << Case << " at " << Ticks;
      }
      EXPECT_EQ(FbxTime(TwoThousandthsShort).GetFrameCount(), n - 1) << Case;
      EXPECT_EQ(FbxTime(-TwoThousandthsShort).GetFrameCount(), 1 - n) << Case;
    }
  }
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames30);
}

TEST(FbxScene, NamesWithPrefixes) {
  fbx_test_scene S;
  FbxNode *N = FbxNode::Create(S.Scene, "rig:arm:Hand");
  EXPECT_STREQ(N->GetNameWithoutNameSpacePrefix().Buffer(), "Hand");
  EXPECT_STREQ(N->GetNameSpacePrefix().Buffer(), "rig:arm");
  EXPECT_STREQ(FbxObject::StripPrefix("Model::Cube").Buffer(), "Cube");
  EXPECT_STREQ(FbxObject::StripPrefix("Cube").Buffer(), "Cube");
  N->SetName("Other");
  EXPECT_STREQ(N->GetName(), "Other");
}

// Properties70 records of every kind read back with their SDK data types.
TEST(FbxScene, PropertyRecordsKeepTypesValuesAndFlags) {
  fbx_binary_writer W(7400);
  W.Open("Objects");
  W.Open("Model");
  W.Int64(5);
  W.String(std::string("Cube\0\1Model", 11));
  W.String("Null");
  W.Open("Properties70");
  W.Property("Flag", "bool", "A+U", {1});
  W.Property("Count", "int", "U", {6, 6, 6});
  W.Property("Weight", "Number", "AU", {0.1});
  W.Property("Tint", "ColorRGB", "A", {0.25, 0.5, 1});
  W.Property("Quad", "ColorAndAlpha", "", {1, 2, 3, 4});
  W.Property("Start", "KTime", "", {1924423250});
  W.Open("P");
  W.String("Mode");
  W.String("enum");
  W.String("");
  W.String("U");
  W.Int32(1);
  W.String("Walk~Run~Idle");
  W.Close();
  W.Open("P");
  W.String("Note");
  W.String("KString");
  W.String("");
  W.String("U");
  W.String("hello");
  W.Close();
  W.Open("P");
  W.String("Original|ApplicationName");
  W.String("KString");
  W.String("");
  W.String("");
  W.String("Tool");
  W.Close();
  W.Close();
  W.Close();
  W.Close();
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(W.Finish(), "properties.fbx")) << S.Status.GetErrorString();
  FbxNode *N = S.Scene->GetRootNode()->GetChild(0);
  ASSERT_NE(N, nullptr);
  EXPECT_STREQ(N->GetName(), "Cube");
  EXPECT_EQ(N->GetUniqueID(), 5u);
  struct {
    const char *Name;
    EFbxType Type;
    bool User;
  } Types[] = {{"Flag", eFbxBool, true},     {"Count", eFbxInt, true},   {"Weight", eFbxDouble, true},
               {"Tint", eFbxDouble3, false}, {"Quad", eFbxDouble4, false}, {"Start", eFbxTime, false},
               {"Mode", eFbxEnum, true},     {"Note", eFbxString, true}};
  for (auto const &T : Types) {
    FbxProperty P = N->FindProperty(T.Name);
    ASSERT_TRUE(P.IsValid()) << T.Name;
    EXPECT_EQ(P.GetPropertyDataType().GetType(), T.Type) << T.Name;
    EXPECT_EQ(P.GetFlag(FbxPropertyFlags::eUserDefined), T.User) << T.Name;
  }
  EXPECT_TRUE(N->FindProperty("Flag").Get<bool>());
  EXPECT_EQ(N->FindProperty("Count").Get<int>(), 6);
  EXPECT_EQ(N->FindProperty("Weight").Get<double>(), 0.1);
  EXPECT_EQ(N->FindProperty("Tint").Get<FbxDouble3>()[1], 0.5);
  EXPECT_EQ(N->FindProperty("Quad").Get<FbxDouble4>()[3], 4.0);
  EXPECT_EQ(N->FindProperty("Start").Get<FbxTime>().Get(), 1924423250LL);
  EXPECT_EQ(N->FindProperty("Mode").GetEnumCount(), 3);
  EXPECT_STREQ(N->FindProperty("Mode").GetEnumValue(2), "Idle");
  EXPECT_EQ(N->FindProperty("Mode").GetEnumValue(3), nullptr);
  EXPECT_STREQ(N->FindProperty("Note").Get<FbxString>().Buffer(), "hello");
  EXPECT_FALSE(N->FindProperty("note").IsValid());
  EXPECT_TRUE(N->FindProperty("note", false).IsValid());
  FbxProperty Child = N->FindPropertyHierarchical("Original|ApplicationName");
  EXPECT_STREQ(Child.GetName().Buffer(), "ApplicationName");
  EXPECT_STREQ(Child.Get<FbxString>().Buffer(), "Tool");
  // The walk visits every property once.
  int Count = 0;
  for (FbxProperty P = N->GetFirstProperty(); P.IsValid(); P = N->GetNextProperty(P)) ++Count;
  EXPECT_EQ(Count, 9);
  EXPECT_EQ(N->GetNodeAttribute(), nullptr);  // no attribute object was written
}

// A typed property remembers where it found its record; the record list
// can still change under it (a failed import restores an older list, a copy
// takes another object's list, a property is added after a miss), and a
// stale place must never be read as the property.
TEST(FbxScene, TypedPropertiesFindTheirRecordAfterTheListChanges) {
  FbxManager *Manager = FbxManager::Create();
  FbxNode *Node = FbxNode::Create(Manager, "Node");
  auto Record = [](const char *Name, double X) {
    fbx_property_data Data;
    Data.Name = Name;
    Data.TypeName = "Lcl Translation";
    Data.Type = eFbxDouble3;
    Data.NumberCount = 3;
    Data.Numbers[0] = X;
    return Data;
  };
  struct step {
    const char *What;
    std::vector<const char *> Names;  // the list after the step; X is 1 + the index
    double Expected;                   // Lcl Translation's X as read afterwards
  };
  const step Steps[] = {
      {"missing: the default", {"Visibility", "Lcl Rotation"}, 0.0},
      {"added after a miss", {"Visibility", "Lcl Rotation", "Lcl Translation"}, 3.0},
      {"moved to the front", {"Lcl Translation", "Visibility"}, 1.0},
      {"its old place now holds another name", {"Visibility", "Lcl Rotation", "Lcl Scaling"}, 0.0},
      {"the first of two of the name wins", {"Visibility", "Lcl Translation", "Lcl Translation"}, 2.0},
      {"a near name of the same length is not it", {"Visibility", "Lcl Translatiom", "Lcl Translation"}, 3.0},
      {"list emptied", {}, 0.0},
  };
  for (step const &Step : Steps) {
    std::vector<fbx_property_data> List;
    for (const char *Name : Step.Names) List.push_back(Record(Name, 1.0 + (double)List.size()));
    Node->PropertyData() = List;
    EXPECT_EQ(Node->LclTranslation.Get()[0], Step.Expected) << Step.What;
    EXPECT_EQ(Node->LclTranslation.Get()[0], Step.Expected) << Step.What << " (read again)";
    EXPECT_EQ(Node->LclTranslation.IsValid(), Step.Expected != 0.0) << Step.What;
  }
  Manager->Destroy();
}

fbx_binary_writer TwoModels(long long ParentOfA, long long ParentOfB) {
  fbx_binary_writer W(7400);
  W.Open("Objects");
  for (long long Id : {1LL, 2LL}) {
    W.Open("Model");
    W.Int64(Id);
    W.String(std::string(Id == 1 ? "A" : "B") + std::string("\0\1Model", 7));
    W.String("Null");
    W.Close();
  }
  W.Close();
  W.Open("Connections");
  W.Open("C");
  W.String("OO");
  W.Int64(1);
  W.Int64(ParentOfA);
  W.Close();
  W.Open("C");
  W.String("OO");
  W.Int64(2);
  W.Int64(ParentOfB);
  W.Close();
  W.Open("C");  // names objects that do not exist: ignored
  W.String("OO");
  W.Int64(99);
  W.Int64(1);
  W.Close();
  W.Close();
  return W;
}

TEST(FbxScene, ConnectionsBuildTheHierarchy) {
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(TwoModels(0, 1).Finish(), "tree.fbx")) << S.Status.GetErrorString();
  FbxNode *A = S.Scene->GetRootNode()->GetChild(0);
  ASSERT_NE(A, nullptr);
  EXPECT_STREQ(A->GetChild(0)->GetName(), "B");
  EXPECT_EQ(A->GetChild(0)->GetParent(), A);
}

TEST(FbxScene, ImportRefusesAParentCycle) {
  fbx_test_scene S;
  EXPECT_FALSE(S.ImportBytes(TwoModels(2, 1).Finish(), "cycle.fbx"));
  EXPECT_EQ(S.Status.GetCode(), FbxStatus::eInvalidFile);
  EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 0);
  EXPECT_EQ(S.Scene->GetNodeCount(), 1);
}

// Chains deeper than any stack or former bound: every node's global is
// its depth along x, and the walks below a node see the whole chain.
TEST(FbxScene, DeepChainsImportAndEvaluateWhole) {
  for (bool Binary : {true, false}) {
    for (int Length : {5000, 20000}) {
      fbx_test_scene S;
      ASSERT_TRUE(S.ImportBytes(FbxBoneChainBytes(Length, Binary), "chain.fbx")) << S.Status.GetErrorString();
      ASSERT_EQ(S.Scene->GetNodeCount(), Length + 1);
      FbxNode *Root = S.Scene->GetRootNode();
      EXPECT_EQ(Root->GetChildCount(true), Length) << Binary;
      std::string Last = "Bone" + std::to_string(Length);
      FbxNode *Tip = Root->FindChild(Last.c_str());
      ASSERT_NE(Tip, nullptr) << Binary << " " << Length;
      EXPECT_EQ(Tip->EvaluateGlobalTransform().GetT()[0], (double)Length) << Binary;
      EXPECT_EQ(Tip->EvaluateLocalTransform().GetT()[0], 1.0) << Binary;
      EXPECT_EQ(Tip->GetChildCount(true), 0);
    }
  }
}

// A parent cycle far from the root, behind a long chain, is still found.
TEST(FbxScene, ImportRefusesACycleAtTheEndOfALongChain) {
  std::vector<unsigned char> Bytes = FbxBoneChainBytes(3000, false);
  std::string Text(Bytes.begin(), Bytes.end());
  // Bone1 hangs under Bone3000: every node has a parent and none reaches the root.
  std::string const ToRoot = "C: \"OO\",1,0\n";
  size_t At = Text.find(ToRoot);
  ASSERT_NE(At, std::string::npos);
  Text.replace(At, ToRoot.size(), "C: \"OO\",1,3000\n");
  fbx_test_scene S;
  EXPECT_FALSE(S.ImportBytes(std::vector<unsigned char>(Text.begin(), Text.end()), "long_cycle.fbx"));
  EXPECT_EQ(S.Status.GetCode(), FbxStatus::eInvalidFile);
  EXPECT_NE(std::string(S.Status.GetErrorString()).find("cycle"), std::string::npos);
}

// Memory running out anywhere in an import (a container throws
// std::bad_alloc) refuses it with the memory status and leaves the scene as
// it was: every object made so far is destroyed once, and none is left
// naming one destroyed (a connection made on one side only was read after
// its object was freed). The allocation that fails is each of the import's
// in turn (or a spread sample of them).
TEST(FbxScene, ImportWhoseMemoryRunsOutLeavesTheSceneAsItWas) {
  std::string const Path = SharedFixturePath("rig_two_takes.fbx");
  torvex_uint64 Whole = 0;
  {
    fbx_test_scene S;
    FbxImporter *Importer = FbxImporter::Create(S.Manager, "FbxImporter");
    ASSERT_TRUE(Importer->Initialize(Path.c_str(), -1, nullptr));
    torvex_uint64 const Before = GetStandardHeapAllocationCount();
    ASSERT_TRUE(Importer->Import(S.Scene));
    Whole = GetStandardHeapAllocationCount() - Before;
    Importer->Destroy();
  }
  ASSERT_GT(Whole, 1000u);
  int Refused = 0;
  torvex_uint64 const Step = (Whole + 199) / 200;
  for (torvex_uint64 N = 0; N < Whole; N += Step) {
    SCOPED_TRACE(N);
    fbx_test_scene S;
    int const Objects = S.Scene->GetSrcObjectCount(), Nodes = S.Scene->GetNodeCount();
    FbxImporter *Importer = FbxImporter::Create(S.Manager, "FbxImporter");
    ASSERT_TRUE(Importer->Initialize(Path.c_str(), -1, nullptr));
    FailStandardHeapAfter((torvex_int64)N);
    bool const Imported = Importer->Import(S.Scene);
    FailStandardHeapAfter(-1);
    FbxStatus const Status = Importer->GetStatus();
    Importer->Destroy();
    if (Imported) continue;
    ++Refused;
    EXPECT_EQ(Status.GetCode(), FbxStatus::eInsufficientMemory) << Status.GetErrorString();
    EXPECT_STREQ(Status.GetErrorString(), "Memory ran out while importing the file.");
    EXPECT_EQ(S.Scene->GetSrcObjectCount(), Objects);
    EXPECT_EQ(S.Scene->GetNodeCount(), Nodes);
    EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 0);
  }
  EXPECT_GT(Refused, 0);
}

TEST(FbxScene, ImportRefusesPasswordProtectedFiles) {
  fbx_binary_writer W(7400);
  W.Open("FBXHeaderExtension");
  W.Open("EncryptionType");
  W.Int32(1);
  W.Close();
  W.Close();
  W.Open("Objects");
  W.Open("Model");
  W.String("garbage");  // what follows the header cannot be read
  std::vector<unsigned char> Bytes = W.Finish();
  Bytes.resize(Bytes.size() - 20);
  fbx_test_scene S;
  EXPECT_FALSE(S.ImportBytes(Bytes, "password.fbx"));
  EXPECT_EQ(S.Status.GetCode(), FbxStatus::ePasswordError);
}

TEST(FbxScene, InitializeReportsVersionsAndRefusals) {
  FbxManager *Manager = FbxManager::Create();
  FbxImporter *Importer = FbxImporter::Create(Manager, "FbxImporter");
  EXPECT_FALSE(Importer->Initialize(TestTempPath("no such file.fbx").c_str()));
  EXPECT_EQ(Importer->GetStatus().GetCode(), FbxStatus::eFailure);
  // Either separator names the same file.
  std::string Path = AssimpFbxPath("huesitos.fbx");
  for (char &C : Path)
    if (C == '/') C = '\\';
  ASSERT_TRUE(Importer->Initialize(Path.c_str(), -1, nullptr)) << Importer->GetStatus().GetErrorString();
  int Major, Minor, Revision;
  Importer->GetFileVersion(Major, Minor, Revision);
  EXPECT_EQ(Major * 100 + Minor * 10 + Revision, 740);
  EXPECT_TRUE(Importer->IsFBX());
  fbx_binary_writer Old(6100);
  Old.Open("N");
  EXPECT_FALSE(Importer->Initialize(WriteTestFile("old.fbx", Old.Finish()).c_str()));
  EXPECT_EQ(Importer->GetStatus().GetCode(), FbxStatus::eInvalidFileVersion);
  EXPECT_FALSE(Importer->Initialize(WriteTestFile("old.fbx", {';', ' ', 'F', 'B', 'X', ' ', '6', '.', '1', '.', '0', '\n'}).c_str()));
  EXPECT_EQ(Importer->GetStatus().GetCode(), FbxStatus::eInvalidFileVersion);
  int M2, m2, r2;
  FbxManager::GetFileFormatVersion(M2, m2, r2);
  EXPECT_EQ(M2 * 100 + m2 * 10 + r2, 770);
  Manager->Destroy();
}

struct progress_record {
  std::vector<float> Calls;
  float CancelAt = 1000.0f;
};

bool RecordProgress(void *Args, float Percentage, const char *) {
  auto *Record = (progress_record *)Args;
  Record->Calls.push_back(Percentage);
  return Percentage < Record->CancelAt;
}

TEST(FbxScene, ProgressIsReportedAndCanCancel) {
  for (float CancelAt : {1000.0f, 50.0f}) {
    fbx_test_scene S;
    FbxImporter *Importer = FbxImporter::Create(S.Manager, "FbxImporter");
    progress_record Record;
    Record.CancelAt = CancelAt;
    Importer->SetProgressCallback(RecordProgress, &Record);
    ASSERT_TRUE(Importer->Initialize(AssimpFbxPath("embedded_ascii/box_embedded_texture_fragmented.fbx").c_str()));
    bool Ok = Importer->Import(S.Scene);
    ASSERT_GE(Record.Calls.size(), 3u);
    for (size_t i = 1; i < Record.Calls.size(); ++i) EXPECT_GE(Record.Calls[i], Record.Calls[i - 1]);
    if (CancelAt > 100.0f) {
      EXPECT_TRUE(Ok);
      EXPECT_EQ(Record.Calls.back(), 100.0f);
    } else {
      EXPECT_FALSE(Ok);
      EXPECT_EQ(Importer->GetStatus().GetCode(), FbxStatus::eFailure);
      EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 0);
    }
    Importer->Destroy();
  }
}

// Another thread stops a running import through the cancel flag: the
// progress callback alone is seen only between the import's steps, which
// for a large mesh can be seconds apart. The flag is set at known points
// here (before the import, and as the scene's build begins while the
// callback itself keeps saying go on), in binary and ASCII files; raised
// before the file is read, it stops the reading.
struct flag_at_build {
  torvex_uint8 *Flag;
};

bool RaiseFlagAtBuild(void *Args, float Percentage, const char *) {
  if (Percentage >= 70.0f) __atomic_store_n(((flag_at_build *)Args)->Flag, 1, __ATOMIC_RELEASE);
  return true;
}

TEST(FbxScene, CancelFlagStopsTheImportInTheParseAndInTheBuild) {
  struct flag_case {
    char const *Name;
    bool Binary;
    bool BeforeImport;  // else as the build begins
  } const Cases[] = {
      {"binary, before", true, true},
      {"ASCII, before", false, true},
      {"binary, build", true, false},
      {"ASCII, build", false, false},
  };
  for (flag_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fbx_test_scene S;
    FbxImporter *Importer = FbxImporter::Create(S.Manager, "FbxImporter");
    torvex_uint8 Cancelled = Case.BeforeImport ? 1 : 0;
    flag_at_build Raise = {&Cancelled};
    Importer->SetCancelFlag(&Cancelled);
    if (!Case.BeforeImport) Importer->SetProgressCallback(RaiseFlagAtBuild, &Raise);
    std::string const Path = WriteTestFile(Case.Binary ? "flag_chain.fbx" : "flag_chain_ascii.fbx",
                                           FbxBoneChainBytes(300, Case.Binary));
    if (Case.BeforeImport) {
      // Raised while the file is read, the flag stops Initialize too.
      EXPECT_FALSE(Importer->Initialize(Path.c_str()));
      EXPECT_STREQ(Importer->GetStatus().GetErrorString(), "Import cancelled.");
      Importer->SetCancelFlag(nullptr);
    }
    ASSERT_TRUE(Importer->Initialize(Path.c_str()));
    Importer->SetCancelFlag(&Cancelled);
    EXPECT_FALSE(Importer->Import(S.Scene));
    EXPECT_EQ(Importer->GetStatus().GetCode(), FbxStatus::eFailure);
    EXPECT_STREQ(Importer->GetStatus().GetErrorString(), "Import cancelled.");
    EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 0);
    // The same importer without the flag raised reads the whole chain.
    Cancelled = 0;
    Importer->SetProgressCallback(nullptr);
    EXPECT_TRUE(Importer->Import(S.Scene));
    EXPECT_EQ(S.Scene->GetRootNode()->GetChildCount(), 1);
    Importer->Destroy();
  }
}

TEST(FbxScene, DestroyingObjectsUndoesTheirConnections) {
  fbx_test_scene S;
  ASSERT_TRUE(S.Import(AssimpFbxPath("huesitos.fbx")));
  FbxNode *Armature = S.Scene->GetRootNode()->GetChild(0);
  FbxNode *Bone = Armature->GetChild(0), *Child = Bone->GetChild(0);
  Bone->Destroy();
  EXPECT_EQ(Armature->GetChildCount(), 0);
  EXPECT_EQ(Child->GetParent(), nullptr);
  Child->EvaluateGlobalTransform();
  FbxAnimStack *Stack = S.Scene->GetCurrentAnimationStack();
  ASSERT_NE(Stack, nullptr);
  Stack->Destroy();
  EXPECT_EQ(S.Scene->GetCurrentAnimationStack(), nullptr);
  // An object made in the manager and tied into the scene goes with the manager.
  FbxObject *Extra = FbxObject::Create(S.Manager, "Extra");
  S.Scene->GetRootNode()->ConnectSrcObject(Extra);
  S.Scene->Destroy();
  EXPECT_EQ(Extra->GetDstObjectCount(), 0);
}
// A mesh whose arrays are large enough to be read on several threads, with
// an Edges array nothing reads, and a few animation curves (the last one's
// keys going backwards when asked). StreamAt gives where each named
// array's stream starts.
struct stream_file {
  std::vector<unsigned char> Bytes;
  std::map<std::string, size_t> StreamAt;
  std::vector<double> Points, Normals;
};

stream_file WriteStreamFile(bool BackwardKeys, int StrayCorner = -1) {
  stream_file F;
  const int Points = 40000, Triangles = 40000;
  std::vector<int> Corners, Edges;
  for (int i = 0; i < Points * 3; ++i) F.Points.push_back(std::sin(i * 0.37) * 50.0);
  for (int t = 0; t < Triangles; ++t) {
    int A = t % Points, B = (t * 7 + 1) % Points, C = (t * 13 + 2) % Points;
    Corners.insert(Corners.end(), {3 * t == StrayCorner ? Points + 5 : A, B, ~C});
    Edges.push_back(t * 3);
    for (int k = 0; k < 9; ++k) F.Normals.push_back(std::cos(t * 0.01 + k));
  }
  fbx_binary_writer W(7400);
  auto Array = [&](std::string const &Name, auto Write) {
    W.Open(Name);
    F.StreamAt[Name] = W.Bytes.size() + 13;  // after the type, count, encoding and length
    Write();
    W.Close();
  };
  W.Open("Objects");
  W.Open("Geometry");
  W.Int64(10);
  W.String(std::string("Plane\0\1Geometry", 15));
  W.String("Mesh");
  Array("Vertices", [&] { W.Real64Array(F.Points, true); });
  Array("PolygonVertexIndex", [&] { W.Int32Array(Corners, true); });
  Array("Edges", [&] { W.Int32Array(Edges, true); });
  W.Open("LayerElementNormal");
  W.Int32(0);
  W.Open("MappingInformationType");
  W.String("ByPolygonVertex");
  W.Close();
  W.Open("ReferenceInformationType");
  W.String("Direct");
  W.Close();
  Array("Normals", [&] { W.Real64Array(F.Normals, true); });
  W.Close();
  W.Close();
  for (int c = 0; c < 3; ++c) {
    W.Open("AnimationCurve");
    W.Int64(20 + c);
    W.String(std::string("\0\1AnimCurve", 11));
    W.String("");
    bool Backward = BackwardKeys && c == 2;
    std::string Times = "KeyTime" + std::to_string(c);
    W.Open("KeyTime");
    F.StreamAt[Times] = W.Bytes.size() + 13;
    W.Int64Array({0, Backward ? 46186158000LL * 2 : 46186158000LL, 46186158000LL * (Backward ? 1 : 2)}, true);
    W.Close();
    W.Open("KeyValueFloat");
    W.Real32Array({0.0f, 1.0f, 2.0f}, true);
    W.Close();
    W.Close();
  }
  W.Close();
  F.Bytes = W.Finish();
  return F;
}

// Streams are read straight into the scene, on several threads, and each
// is checked as it is read: a damaged stream is refused at its own byte
// whether a reader needs it at once, later or never, and when several
// things are wrong the first damaged stream in the file is what is named.
TEST(FbxScene, ImportChecksEveryStreamWhereverItIsRead) {
  stream_file Good = WriteStreamFile(false);
  {
    fbx_test_scene S;
    ASSERT_TRUE(S.ImportBytes(Good.Bytes, "streams.fbx")) << S.Status.GetErrorString();
    FbxMesh *Mesh = FbxCast<FbxMesh>(S.Scene->GetSrcObject(1));
    for (int i = 0; Mesh == nullptr && i < S.Scene->GetSrcObjectCount(); ++i) Mesh = FbxCast<FbxMesh>(S.Scene->GetSrcObject(i));
    ASSERT_NE(Mesh, nullptr);
    ASSERT_EQ(Mesh->GetControlPointsCount(), 40000);
    for (int i = 0; i < 40000; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(Mesh->GetControlPointAt(i)[k], Good.Points[3 * i + k]) << i;
    ASSERT_EQ(Mesh->GetPolygonCount(), 40000);
    FbxGeometryElementNormal *Normals = Mesh->GetElementNormal(0);
    ASSERT_NE(Normals, nullptr);
    ASSERT_EQ(Normals->GetDirectArray().GetCount(), 120000);
    for (int i = 0; i < 120000; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(Normals->GetDirectArray().GetAt(i)[k], Good.Normals[3 * i + k]) << i;
  }
  {
    // A corner naming no control point is dropped with its normal: the
    // normals, read beside, are there before they are filtered.
    stream_file Stray = WriteStreamFile(false, 3000);
    fbx_test_scene S;
    ASSERT_TRUE(S.ImportBytes(Stray.Bytes, "streams.fbx")) << S.Status.GetErrorString();
    FbxMesh *Mesh = nullptr;
    for (int i = 0; Mesh == nullptr && i < S.Scene->GetSrcObjectCount(); ++i) Mesh = FbxCast<FbxMesh>(S.Scene->GetSrcObject(i));
    ASSERT_NE(Mesh, nullptr);
    FbxGeometryElementNormal *Normals = Mesh->GetElementNormal(0);
    ASSERT_EQ(Normals->GetDirectArray().GetCount(), 119999);
    for (int i = 0; i < 119999; ++i)
      ASSERT_EQ(Normals->GetDirectArray().GetAt(i)[0], Stray.Normals[3 * (i < 3000 ? i : i + 1)]) << i;
  }
  struct damage_case {
    std::vector<std::string> Damaged;
    bool BackwardKeys;
    std::string Named;
  } Cases[] = {
      {{"Vertices"}, false, "Vertices"},                 // read beside the others
      {{"PolygonVertexIndex"}, false, "PolygonVertexIndex"},  // read at once
      {{"Edges"}, false, "Edges"},                       // never read
      {{"Normals"}, false, "Normals"},
      {{"KeyTime1"}, false, "KeyTime1"},                 // a curve read apart
      {{"Normals", "Edges", "KeyTime0"}, true, "Edges"},
      {{"KeyTime2"}, true, "KeyTime2"},
  };
  for (damage_case const &Case : Cases) {
    stream_file F = WriteStreamFile(Case.BackwardKeys);
    for (std::string const &Name : Case.Damaged) F.Bytes[F.StreamAt.at(Name) + 5] ^= 0x5A;
    fbx_test_scene S;
    EXPECT_FALSE(S.ImportBytes(F.Bytes, "streams.fbx")) << Case.Named;
    EXPECT_EQ(S.Status.GetCode(), FbxStatus::eInvalidFile) << Case.Named;
    std::string Expected = "compressed array does not inflate to its declared size (at byte " +
                           std::to_string(F.StreamAt.at(Case.Named)) + ").";
    EXPECT_NE(std::string(S.Status.GetErrorString()).find(Expected), std::string::npos)
        << Case.Named << ": " << S.Status.GetErrorString();
    EXPECT_EQ(S.Scene->GetSrcObjectCount<FbxMesh>(), 0) << Case.Named;
  }
  // Without damaged streams the backward keys are what is refused.
  stream_file Backward = WriteStreamFile(true);
  fbx_test_scene S;
  EXPECT_FALSE(S.ImportBytes(Backward.Bytes, "streams.fbx"));
  EXPECT_NE(std::string(S.Status.GetErrorString()).find("key times go backwards"), std::string::npos)
      << S.Status.GetErrorString();
}
// Files of several megabytes are read in pieces side by side: every byte
// lands where it belongs (each control point of a plain 6 MB array is
// read back exactly, and a model after it is found).
TEST(FbxScene, LargeFilesAreReadWhole) {
  std::vector<double> Points;
  for (int i = 0; i < 250000 * 3; ++i) Points.push_back(i * 0.5 + 0.25);
  fbx_binary_writer W(7400);
  W.Open("Objects");
  W.Open("Geometry");
  W.Int64(10);
  W.String(std::string("Big\0\1Geometry", 13));
  W.String("Mesh");
  W.Open("Vertices");
  W.Real64Array(Points);
  W.Close();
  W.Close();
  W.Open("Model");
  W.Int64(11);
  W.String(std::string("After\0\1Model", 12));
  W.String("Null");
  W.Close();
  W.Close();
  std::vector<unsigned char> Bytes = W.Finish();
  ASSERT_GT(Bytes.size(), 5u << 20);
  fbx_test_scene S;
  ASSERT_TRUE(S.ImportBytes(Bytes, "large.fbx")) << S.Status.GetErrorString();
  FbxMesh *Mesh = nullptr;
  for (int i = 0; Mesh == nullptr && i < S.Scene->GetSrcObjectCount(); ++i) Mesh = FbxCast<FbxMesh>(S.Scene->GetSrcObject(i));
  ASSERT_NE(Mesh, nullptr);
  ASSERT_EQ(Mesh->GetControlPointsCount(), 250000);
  for (int i = 0; i < 250000; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Mesh->GetControlPointAt(i)[k], Points[3 * i + k]) << i;
  EXPECT_NE(S.Scene->GetRootNode()->FindChild("After"), nullptr);
}
}  // namespace
