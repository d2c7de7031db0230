// Matrix-product throughput: the scalar kernels against the SSE2 kernels the
// slots install, over a chain of affine products as track sampling and
// skinning build them (each bone's matrix times its parent's).
#include <benchmark/benchmark.h>

#include <vector>

#include "torvex_math_affine_kernels.h"
#include "torvex_transform.h"

namespace {

// A chain of Count bones, each a small turn and offset from its parent.
std::vector<torvex_real32> MakeLocalMatrices(int Count) {
  std::vector<torvex_real32> Matrices(16 * (size_t)Count);
  for (int Bone = 0; Bone < Count; ++Bone) {
    torvex_transform T;
    MakeIdentityTransform(&T);
    T.Flags = HasPosition | HasOrientation | HasScaleShear;
    T.Position[0] = 0.1f * (Bone % 7);
    T.Orientation[1] = 0.05f;
    T.Orientation[3] = 0.99875f;
    T.ScaleShear[0][0] = 1.001f;
    BuildCompositeTransform4x4(&T, &Matrices[16 * (size_t)Bone]);
  }
  return Matrices;
}

void RunChain(benchmark::State &State, matrix_product_function *Kernel) {
  int const Count = (int)State.range(0);
  std::vector<torvex_real32> const Local = MakeLocalMatrices(Count);
  std::vector<torvex_real32> World(16 * (size_t)Count);
  for (auto _ : State) {
    for (int Bone = 0; Bone < Count; ++Bone) {
      torvex_real32 const *Parent = (Bone == 0) ? &Local[0] : &World[16 * (size_t)(Bone - 1)];
      Kernel(&World[16 * (size_t)Bone], &Local[16 * (size_t)Bone], Parent);
    }
    benchmark::DoNotOptimize(World.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * Count);
}

void AffineScalar(benchmark::State &State) { RunChain(State, MultiplyAffine4x4Scalar); }
void AffineSimd(benchmark::State &State) { RunChain(State, MultiplyAffine4x4Simd); }
void FullScalar(benchmark::State &State) { RunChain(State, Multiply4x4Scalar); }
void FullSimd(benchmark::State &State) { RunChain(State, Multiply4x4Simd); }
BENCHMARK(AffineScalar)->Arg(64)->Arg(4096);
BENCHMARK(AffineSimd)->Arg(64)->Arg(4096);
BENCHMARK(FullScalar)->Arg(64)->Arg(4096);
BENCHMARK(FullSimd)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
