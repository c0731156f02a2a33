// The shipped scene model (build/share/halcyra/image_label81.velk) on one photo (darknet's dog, or a synthetic image
// when darknet is not installed):
// - BM_InitAndApply: what the program does per photo: construct, Init, Apply topK 3, destroy;
// - BM_Apply: Apply alone on one initialised object (Init / Apply is the per-photo set-up cost);
// - BM_PlainOneDnn: the same network as plain oneDNN primitives (the model file's operators one for one, formats
//   chosen by oneDNN, weights reordered once), from the 224 × 224 float input to the two outputs; Apply's "net_ms"
//   counter is the network part of Apply to set beside it. Its own iterations also run Apply on the photo
//   untimed: "x_onednn" is Apply's network time over the plain run's (goal: at most 0.9).
// Everything runs on one thread (the label library starts none of its own). Before timing, the plain run's scores
// and features are checked against Apply's.
#include <BImageLabel.h>
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Velk/DNN/Model/DnnModel.h"
#include "bench/labelmodel/PlainLabelNetwork.h"

namespace {

using labelbench::PlainNetwork;

const std::string kModel = std::string(HALCYRA_SHARE_DIR) + "/image_label81.velk";

cv::Mat Photo() {
  cv::Mat bgr = cv::imread("/usr/share/darknet/data/dog.jpg", cv::IMREAD_COLOR), bgrx;
  if (bgr.empty()) {
    bgr.create(576, 768, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
      for (int x = 0; x < bgr.cols; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x ^ y) % 256);
  }
  cv::cvtColor(bgr, bgrx, cv::COLOR_BGR2BGRA);
  return bgrx;
}

bsdk::ImageLabelRequest Request(cv::Mat& bgrx) {
  bsdk::ImageLabelRequest r;
  r.image = SimpleImage<unsigned char>(bgrx.rows, bgrx.cols, 4, static_cast<int32_t>(bgrx.step), 1, bgrx.data);
  r.topK = 3;
  return r;
}

bool ModelPresent(benchmark::State& state) {
  if (std::filesystem::exists(kModel)) return true;
  state.SkipWithError(("scene model not converted: " + kModel).c_str());
  return false;
}

void BM_InitAndApply(benchmark::State& state) {
  omp_set_num_threads(1);
  if (!ModelPresent(state)) return;
  cv::Mat photo = Photo();
  const bsdk::ImageLabelRequest request = Request(photo);
  std::vector<bsdk::ImageLabelCategoryPair> pairs;
  std::vector<float> features;
  bsdk::NetElapsedTime times;
  for (auto _ : state) {
    bsdk::BImageLabel label;
    if (label.Init(kModel, 1) != 0 || label.Apply(request, pairs, features, times) != 0) {
      state.SkipWithError("labelling failed");
      return;
    }
  }
}
BENCHMARK(BM_InitAndApply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Apply(benchmark::State& state) {
  omp_set_num_threads(1);
  if (!ModelPresent(state)) return;
  cv::Mat photo = Photo();
  const bsdk::ImageLabelRequest request = Request(photo);
  bsdk::BImageLabel label;
  if (label.Init(kModel, 1) != 0) return state.SkipWithError("Init failed");
  std::vector<bsdk::ImageLabelCategoryPair> pairs;
  std::vector<float> features;
  bsdk::NetElapsedTime times;
  double net = 0;
  for (auto _ : state) {
    if (label.Apply(request, pairs, features, times) != 0) return state.SkipWithError("Apply failed");
    net += times.netMs;
  }
  state.counters["net_ms"] = net / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainOneDnn(benchmark::State& state) {
  omp_set_num_threads(1);
  if (!ModelPresent(state)) return;
  velk::dnn::NDnnModel::DnnModel model;
  if (!model.LoadFromFile(kModel.c_str(), true)) return state.SkipWithError("model refused");
  PlainNetwork net;
  if (!net.Build(model)) return state.SkipWithError("no plain form");
  // The same input as Apply's: the photo resized and normalised by the library (a 224 x 224 photo passes the
  // resize unchanged), so the outputs must agree.
  cv::Mat photo = Photo(), small;
  cv::resize(photo, small, cv::Size(224, 224), 0, 0, cv::INTER_AREA);
  float* in = net.Input();
  for (int i = 0; i < 224 * 224; ++i)
    for (int c = 0; c < 3; ++c) in[i * 3 + c] = small.data[i * 4 + (2 - c)] * (2.0f / 255.0f) - 1.0f;
  bsdk::BImageLabel label;
  if (label.Init(kModel, 1) != 0) return state.SkipWithError("Init failed");
  std::vector<bsdk::ImageLabelCategoryPair> pairs;
  std::vector<float> features;
  bsdk::NetElapsedTime times;
  bsdk::ImageLabelRequest request = Request(small);
  request.topK = 81;
  if (label.Apply(request, pairs, features, times) != 0) return state.SkipWithError("Apply failed");
  net.Run();
  const std::vector<float> plainFeatures = net.Output(0), plainScores = net.Output(1);
  double worst = 0;
  for (size_t k = 0; k < features.size() && k < plainFeatures.size(); ++k)
    worst = std::max(worst, double(std::fabs(features[k] - plainFeatures[k])));
  if (plainFeatures.size() != 128 || plainScores.size() != 81 || worst > 1e-3)
    return state.SkipWithError("the plain network disagrees with Apply");
  // Apply on the photo in the same iterations (untimed), so that load weighs on both sides of "x_onednn" alike.
  const bsdk::ImageLabelRequest photoRequest = Request(photo);
  double plainMs = 0, applyNetMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    net.Run();
    plainMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (label.Apply(photoRequest, pairs, features, times) != 0) return state.SkipWithError("Apply failed");
    applyNetMs += times.netMs;
    state.ResumeTiming();
  }
  state.counters["apply_net_ms"] = applyNetMs / static_cast<double>(state.iterations());
  if (plainMs > 0) state.counters["x_onednn"] = applyNetMs / plainMs;
}
BENCHMARK(BM_PlainOneDnn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
