#include "Brelan/SDK/testing/FakeLabelNetwork.h"

#include <atomic>
#include <memory>

namespace bsdk {
namespace testing {
namespace {
std::atomic<FakeLabelNetwork*> gLast{nullptr};
}  // namespace

FakeScript& Script() {
  static FakeScript script;
  return script;
}

FakeLabelNetwork* LastNetwork() { return gLast.load(); }

bool FakeLabelNetwork::LoadAndCompile(const char* modelPath, const LabelCompileOptions& opts) {
  loadedPath = modelPath;
  options = opts;
  return !script_.loadFails;
}

float* FakeLabelNetwork::PrepareInput(int32_t height, int32_t width, int32_t channels) {
  if (script_.inputFails) return nullptr;
  inputShape = {height, width, channels};
  input.assign(static_cast<size_t>(height) * width * channels, -99.0f);
  return input.data();
}

bool FakeLabelNetwork::Run() {
  ++runs;
  return !script_.runFails;
}

TensorView FakeLabelNetwork::Output(int32_t index) const {
  TensorView view;
  if (index != 0 && index != 1) return view;
  const std::vector<float>& values = index == 0 ? script_.features : script_.scores;
  const std::array<int32_t, 4>& sizes = index == 0 ? script_.featureSizes : script_.scoreSizes;
  view.data = values.data();
  view.rank = 4;
  for (int i = 0; i < 4; ++i) view.sizes[i] = sizes[i];
  return view;
}

}  // namespace testing

std::unique_ptr<LabelNetwork> CreateLabelNetwork() {
  if (testing::Script().createFails) return nullptr;
  auto network = std::make_unique<testing::FakeLabelNetwork>(testing::Script());
  testing::gLast.store(network.get());
  return network;
}

}  // namespace bsdk
