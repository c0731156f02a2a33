#pragma once
// A scripted stand-in for the engine-backed label network, for tests of the label pipeline. Each test sets
// FakeNetworkScript() before creating objects; every network created afterwards copies the script and records what
// it was given. Not thread-safe to change while networks run.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Brelan/SDK/Src/classify_image_label/LabelNetwork.h"

namespace bsdk::testing {

struct FakeScript {
  bool createFails = false;
  bool loadFails = false;
  bool inputFails = false;
  bool runFails = false;
  std::vector<float> features = std::vector<float>(128, 0.0f);
  std::vector<float> scores = std::vector<float>(81, 0.0f);
  std::array<int32_t, 4> featureSizes{1, 1, 1, 128};
  std::array<int32_t, 4> scoreSizes{1, 1, 1, 81};
};

class FakeLabelNetwork : public LabelNetwork {
 public:
  explicit FakeLabelNetwork(FakeScript script) : script_(std::move(script)) {}

  bool LoadAndCompile(const char* modelPath, const LabelCompileOptions& options) override;
  float* PrepareInput(int32_t height, int32_t width, int32_t channels) override;
  bool Run() override;
  TensorView Output(int32_t index) const override;

  // What the pipeline did with this network.
  std::string loadedPath;
  LabelCompileOptions options;
  std::array<int32_t, 3> inputShape{};  // height, width, channels
  std::vector<float> input;
  int32_t runs = 0;

 private:
  FakeScript script_;
};

// The script copied by networks created from now on; reset it in each test's set-up.
FakeScript& Script();
// The network created last (owned by its label object), or null.
FakeLabelNetwork* LastNetwork();

}  // namespace bsdk::testing
