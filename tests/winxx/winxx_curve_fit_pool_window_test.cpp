// The curve-fitting pool while the export's progress window is open (run
// under Wine with a display): the export thread waits for the workers
// without handling messages, and a worker's log line must neither wait for
// it nor be lost.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "torvex_curve_compression.h"
#include "torvex_curve_fit_pool.h"
#include "torvex_curve_formats.h"
#include "torvex_progress_window.h"
#include "torvex_stack_allocator.h"

namespace {

std::string LogBoxText(progress_window const *Window) {
  HWND Box = reinterpret_cast<HWND>(Window->LogBox);
  std::string Text(static_cast<size_t>(GetWindowTextLengthA(Box)) + 1, '\0');
  Text.resize(static_cast<size_t>(GetWindowTextA(Box, &Text[0], static_cast<int>(Text.size()))));
  return Text;
}

void AddJob(curve_fit_jobs *Jobs, std::vector<float> &Samples, int Dimension) {
  torvex_int32 Index;
  curve_fit_job *Job = static_cast<curve_fit_job *>(NewStackUnit(&Jobs->JobStack, &Index));
  ASSERT_NE(Job, nullptr);
  *Job = curve_fit_job{};
  Job->Samples = Samples.data();
  Job->SampleCount = static_cast<torvex_int32>(Samples.size()) / Dimension;
  Job->Dimension = Dimension;
  Job->TimeStep = 1.0f / 60;
  Job->Compress = true;
  Job->Flags = 0x30;
  Job->Parameters.Degree = 2;
  Job->Parameters.ErrorTolerance = 0.001f;
  Job->Parameters.Formats = GeneralCurveFormats;
  Job->Parameters.FormatCount = 3;
  Job->Parameters.ConstantFormat = torvex_curve_data_DaConstant32f_type;
  Job->Component = VectorCurveComponent;
  Job->ResultIndex = Index;
  Job->Next = Jobs->Pending;
  Jobs->Pending = Job;
}

// Sixteen-wide tracks are more than curve compression takes: each worker
// that picks one logs the parameter check while the window's thread waits.
TEST(CurveFitPoolWindow, WorkersThatLogWhileTheExportThreadWaitsFinishAndTheirLinesAreShown) {
  progress_window *Window = CreateProgressWindow(nullptr, 0, 0);
  ASSERT_NE(Window, nullptr);
  BeginStage(Window, "Animations");
  NextItem(Window, "Compressing bones");
  int const Refused = 8, Fitted = 24;
  std::vector<std::vector<float>> Samples(Refused + Fitted);
  curve_fit_jobs *Jobs = CreateCurveFitJobs(Window, 121, Refused + Fitted);
  ASSERT_NE(Jobs, nullptr);
  Jobs->WorkerCount = 8;
  for (int i = 0; i < Refused + Fitted; ++i) {
    int const Dimension = i < Refused ? 16 : 1;
    for (int s = 0; s < 121 * Dimension; ++s) Samples[i].push_back(std::sin(0.05f * s + i));
    AddJob(Jobs, Samples[i], Dimension);
  }
  RunCurveFitJobs(Jobs);
  for (int i = 0; i < Refused + Fitted; ++i) EXPECT_EQ(Jobs->Results[i] != nullptr, i >= Refused) << i;
  DestroyCurveFitJobs(Jobs);
  UpdateProgress(Window);
  ShowPendingProgressText(Window);
  std::string const Text = LogBoxText(Window);
  size_t Lines = 0;
  for (size_t At = Text.find("Parameter check failed"); At != std::string::npos;
       At = Text.find("Parameter check failed", At + 1))
    ++Lines;
  EXPECT_EQ(Lines, static_cast<size_t>(Refused)) << Text;
  EXPECT_NE(Text.find("Compressing bones"), std::string::npos) << Text;
  DestroyProgressWindow(Window);
}

}  // namespace
