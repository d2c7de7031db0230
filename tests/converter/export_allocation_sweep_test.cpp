// Memory running out at every single allocation of a small export, in turn:
// a textured crate with one animated take, small enough that each of its
// tracked and standard allocations fails once while the rest go through.
// Each such export is refused (exit code 2, the older output kept) or
// whole, and holds nothing afterwards: no tracked block (the allocation
// check) and no block LeakSanitizer finds unreachable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fbx_ascii_test_support.h"
#include "fbx_torvex_export.h"
#include "heap_failure.h"
#include "test_support.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_memory.h"
#include "torvex_side_by_side.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A cube with UVs, one material whose diffuse colour is a PNG texture beside
// the file, and a one-second take moving the cube along x.
std::string TexturedCrateText() {
  std::vector<double> const Points = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                      -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
  int const Faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<double> Corners, UVs;
  for (auto const &Face : Faces)
    for (int k = 0; k < 4; ++k) {
      Corners.push_back(k == 3 ? -1 - Face[k] : Face[k]);
      UVs.insert(UVs.end(), {(double)(k == 1 || k == 2), (double)(k >= 2)});
    }
  std::string const Objects =
      "\tGeometry: 10, \"Geometry::Crate\", \"Mesh\" {\n" + AsciiFbxArray("Vertices", Points) +
      AsciiFbxArray("PolygonVertexIndex", Corners) +
      AsciiFbxLayerElement("LayerElementUV", 0, "ByPolygonVertex", "Direct", AsciiFbxArray("UV", UVs), "map") +
      AsciiFbxLayerElement("LayerElementMaterial", 0, "AllSame", "IndexToDirect", AsciiFbxArray("Materials", {0})) +
      "\t}\n\tModel: 20, \"Model::Crate\", \"Mesh\" {\n\t}\n"
      "\tMaterial: 40, \"Material::Wood\", \"\" {\n\t\tShadingModel: \"lambert\"\n\t}\n"
      "\tTexture: 50, \"Texture::WoodColour\", \"\" {\n\t\tFileName: \"crate_diffuse.png\"\n\t}\n"
      "\tAnimationStack: 60, \"AnimStack::Take 001\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
      "\tAnimationLayer: 61, \"AnimLayer::Base\", \"\" {\n\t}\n"
      "\tAnimationCurveNode: 70, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
      "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
      "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
      "\tAnimationCurve: 71, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
      "\t\tKeyTime: *2 {\n\t\t\ta: 0,46186158000\n\t\t}\n\t\tKeyValueFloat: *2 {\n\t\t\ta: 0,2\n\t\t}\n"
      "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 8452\n\t\t}\n\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n"
      "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n";
  std::string const Connections =
      "\tC: \"OO\",20,0\n\tC: \"OO\",10,20\n\tC: \"OO\",40,20\n\tC: \"OP\",50,40, \"DiffuseColor\"\n"
      "\tC: \"OO\",61,60\n\tC: \"OO\",70,61\n\tC: \"OP\",70,20, \"Lcl Translation\"\n\tC: \"OP\",71,70, \"d|X\"\n";
  return AsciiFbxFile(Objects, Connections);
}

// The crate and its texture in a folder of their own; returns the FBX path.
std::string WriteTexturedCrate() {
  std::string const Folder = TestTempPath("crate");
  std::filesystem::create_directories(Folder);
  // The bytes alone: a copied file would keep the fixture's permissions
  // (read-only where the fixtures are), and a later run could not replace it.
  std::ifstream Texture(SharedFixturePath("crate_diffuse.png"), std::ios::binary);
  std::ofstream(Folder + "/crate_diffuse.png", std::ios::binary | std::ios::trunc) << Texture.rdbuf();
  std::string const Path = Folder + "/crate.fbx";
  std::ofstream(Path, std::ios::binary) << TexturedCrateText();
  return Path;
}

enum failing_heap { TrackedHeap, StandardHeap };

struct sweep_export {
  torvex_int32 Exit = -1;
  bool Clean = false;     // every tracked block of the export freed
  bool Kept = false;      // the older output as it was
  std::string Log, Written;
};

// One unattended export of Input over an older output, during which
// allocation Successes + 1 of Heap fails (none when Successes is negative).
sweep_export ExportFailingOnce(std::string const &Input, std::string const &Output, failing_heap Heap,
                               torvex_int64 Successes) {
  std::string const Old = "the output of an earlier export";
  { std::ofstream(Output, std::ios::binary) << Old; }
  export_job Job;
  Job.InputPath = Input;
  Job.OutputPath = Output;
  Job.Unattended = 1;
  sweep_export Result;
  {
    log_capture Capture;
    void *Check = BeginAllocationCheck();
    if (Heap == StandardHeap) {
      FailStandardHeapAfter(Successes);
      Result.Exit = RunExportJob(Job);
      FailStandardHeapAfter(-1);
    } else {
      heap_failure_guard Failure(Successes, true);
      Result.Exit = RunExportJob(Job);
    }
    Result.Clean = EndAllocationCheck(Check);
    Result.Log = Capture.All();
  }
  std::ifstream In(Output, std::ios::binary);
  Result.Written.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  Result.Kept = Result.Written == Old;
  return Result;
}

// Whether LeakSanitizer finds blocks nothing reaches (it reports them);
// false where it does not run.
bool LeakSanitizerFindsLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// One curve-fitting worker and no threads side by side: the allocations
// of an export come in the same order every time, so counting them once
// names each of them.
struct single_order_exports {
  single_order_exports() {
    SetCurveFitWorkerCountOverride(1);
    SetSideBySideThreadOverride(1);
  }
  ~single_order_exports() {
    SetCurveFitWorkerCountOverride(-1);
    SetSideBySideThreadOverride(-1);
  }
};

// Every allocation of the tracked allocator, and every one of the standard
// heap (a container of the import, of the take's choice, of a phase or of
// the packaging throws), fails once in turn. Each export is refused with
// exit code 2 and the older output kept, or is whole; either way the
// tracked allocator and LeakSanitizer find nothing of it left.
TEST(ExportAllocationSweep, EveryAllocationOfATexturedAnimatedExportFailingRefusesItHoldingNothing) {
  single_order_exports Order;
  std::string const Input = WriteTexturedCrate();
  std::string const Output = TestTempPath("crate.tvx");
  struct heap_case {
    char const *Name;
    failing_heap Heap;
  } const Cases[] = {{"tracked allocator", TrackedHeap}, {"standard heap", StandardHeap}};
  for (heap_case const &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A whole export first counts the allocations there are to fail.
    torvex_uint64 const FirstTracked = NextAllocationNumber();
    torvex_uint64 const FirstStandard = GetStandardHeapAllocationCount();
    sweep_export const Whole = ExportFailingOnce(Input, Output, Case.Heap, -1);
    ASSERT_EQ(Whole.Exit, 0) << Whole.Log;
    ASSERT_TRUE(Whole.Clean) << Whole.Log;
    ASSERT_EQ(Whole.Log.find("Unable to read texture image"), std::string::npos) << "the texture is read\n"
                                                                                 << Whole.Log;
    torvex_int64 const Count = Case.Heap == TrackedHeap
                                   ? (torvex_int64)(NextAllocationNumber() - FirstTracked) - 2
                                   : (torvex_int64)(GetStandardHeapAllocationCount() - FirstStandard);
    ASSERT_GT(Count, 100);
    ASSERT_FALSE(LeakSanitizerFindsLeaks());
    int Refused = 0;
    for (torvex_int64 N = 0; N <= Count; ++N) {
      SCOPED_TRACE(N);
      sweep_export const Failed = ExportFailingOnce(Input, Output, Case.Heap, N);
      EXPECT_TRUE(Failed.Clean) << "tracked blocks of the export held after it\n" << Failed.Log;
      if (Failed.Exit == 0) {
        EXPECT_TRUE(Failed.Written == Whole.Written) << "a file other than the whole one reported as written\n"
                                                     << Failed.Log;
        continue;
      }
      ++Refused;
      EXPECT_EQ(Failed.Exit, 2) << Failed.Log;
      EXPECT_TRUE(Failed.Kept) << Failed.Log;
    }
    // A block nothing reaches stays so: one look after the sweep finds what
    // any of its exports left, and the report names where it was made.
    EXPECT_FALSE(LeakSanitizerFindsLeaks()) << "exports of the sweep left blocks nothing reaches (reported above)";
    EXPECT_GT(Refused, 0);
    std::printf("%s: %d of %lld exports refused, the others whole\n", Case.Name, Refused, (long long)Count + 1);
  }
}

}  // namespace
