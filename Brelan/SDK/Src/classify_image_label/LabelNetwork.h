#pragma once
// What the label pipeline needs of the neural-network engine: load and compile one model, expose its first input
// as a dense float buffer, run it, and show its outputs. The engine-backed implementation is made by
// CreateLabelNetwork (defined where the library is assembled with the engine; tests link a fake). One object serves
// one thread at a time; distinct objects are independent.
#include <array>
#include <cstdint>
#include <memory>

namespace bsdk {

// Settings handed to the compilation.
struct LabelCompileOptions {
  int32_t bandCount = 1;    // stored by the compilation; nothing there depends on it
  bool planMemory = true;   // let intermediate tensors share memory by lifetime
};

// A read-only view of a float tensor in N, H, W, C order, valid until the next run or until the network goes.
struct TensorView {
  const float* data = nullptr;  // dense, row-major; null when there is no such tensor
  int32_t rank = 0;
  std::array<int32_t, 8> sizes{};
};

class LabelNetwork {
 public:
  virtual ~LabelNetwork() = default;

  // Reads, validates and compiles the model at `modelPath` and creates its execution. On failure logs the step that
  // failed ("Failed to initialize DNN device", "Failed to load model", "Failed to compile model on DNN device",
  // "Failed to create DNN execution instance") and returns false; the object is then only fit to be destroyed.
  virtual bool LoadAndCompile(const char* modelPath, const LabelCompileOptions& options) = 0;

  // Gives the model's first input the shape (1, height, width, channels) with dense float storage (reused when it
  // fits) and returns it for writing, or null when the model has no input or the storage cannot be made.
  virtual float* PrepareInput(int32_t height, int32_t width, int32_t channels) = 0;

  // Runs the network on the prepared input. False when the run fails (the engine has logged why).
  virtual bool Run() = 0;

  // Output `index` (model order) after a successful run; an empty view when there is no such output.
  virtual TensorView Output(int32_t index) const = 0;
};

// The engine-backed network: a fresh device with the label library's kernels and custom operators registered.
// Null when the engine cannot be set up. Safe to call from several threads at once.
std::unique_ptr<LabelNetwork> CreateLabelNetwork();

}  // namespace bsdk
