// Clustering 20,000 faces in batches of 1000 (as the service's passes do, with representatives of the persons found
// so far) next to the plain baseline of computing their full similarity table with OpenBLAS sgemm.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "mosswick/FaceLibs/NZFaceCluster.h"

namespace {

constexpr int kFaces = 20000;
constexpr int kPersons = 400;

const std::vector<NzFaceVector>& faces() {
  static const std::vector<NzFaceVector> all = [] {
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<NzFaceVector> centres(kPersons, NzFaceVector(256));
    for (auto& c : centres)
      for (float& v : c) v = normal(rng);
    std::vector<NzFaceVector> out;
    std::uniform_int_distribution<int> person(0, kPersons - 1);
    for (int f = 0; f < kFaces; ++f) {
      const auto& c = centres[person(rng)];
      NzFaceVector face(257);
      for (int d = 0; d < 256; ++d) face[d] = c[d] + 0.3f * normal(rng);
      face[256] = 0.9f;
      out.push_back(std::move(face));
    }
    return out;
  }();
  return all;
}

// The baseline: the full table of the 20,000 faces' dot products with sgemm; returns the seconds it took.
double fullSimilaritySgemm() {
  const auto& all = faces();
  std::vector<float> matrix(static_cast<std::size_t>(kFaces) * 256);
  for (int f = 0; f < kFaces; ++f)
    for (int d = 0; d < 256; ++d) matrix[static_cast<std::size_t>(f) * 256 + d] = all[f][d];
  std::vector<float> sim(static_cast<std::size_t>(kFaces) * kFaces);
  const auto start = std::chrono::steady_clock::now();
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, kFaces, kFaces, 256, 1.0f, matrix.data(), 256, matrix.data(),
              256, 0.0f, sim.data(), kFaces);
  benchmark::DoNotOptimize(sim.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports "x_sgemm": the run's time over the sgemm baseline's, measured right after it (the goal: 3 or less).
void BM_ClusterInBatches(benchmark::State& state) {
  const auto& all = faces();
  std::vector<std::string> names(all.size(), "f");
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  double clustering = 0, baseline = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    NzFaceClusterClusterInBatches(all, "/tmp/bench_facecluster", names);
    clustering += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    baseline += fullSimilaritySgemm();
    state.ResumeTiming();
  }
  (void)quiet;
  std::remove("/tmp/bench_facecluster.label");
  if (baseline > 0) state.counters["x_sgemm"] = clustering / baseline;
}
BENCHMARK(BM_ClusterInBatches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FullSimilaritySgemm(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) seconds += fullSimilaritySgemm();
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_FullSimilaritySgemm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
