// The label network on the engine: one MKL-DNN device with the label library's kernels and its custom operator,
// the model read from the file, its compilation (NHWC in and out, blocked NCHWcB inside) and one execution.
#include <string>
#include <string_view>

#include "Brelan/SDK/Include/BImageLabel.h"
#include "Brelan/SDK/Src/classify_image_label/LabelLog.h"
#include "Brelan/SDK/Src/classify_image_label/LabelNetwork.h"
#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevMKLDNN.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace bsdk {
namespace {

using velk::dnn::NDnnDevice::DnnCompilation;
using velk::dnn::NDnnDevice::DnnExecution;
using velk::dnn::NDnnDevice::MkldnnDevice;

static_assert(velk::kVelkAbbrevCommitHash == VelkExpectedAbbrevCommitHash,
              "The commit hash for Velk header and library does not match");

// The label library's error lines go through the engine's logger, so that the two never interleave.
void EngineErrorSink(std::string_view text) { VELK_LOG_ERROR << text; }
const bool kEngineSinkInstalled = (SetErrorLogSink(&EngineErrorSink), true);

constexpr int32_t kLayoutNHWC = velk::NTensor::TensorLayoutKindNHWC;
constexpr int32_t kLayoutNCHWcB = velk::NTensor::TensorLayoutKindNCHWcB;
constexpr int32_t kScaleChannelKey = velk::NTensor::TensorLayoutKindNCHW * 1024 + 20 +
                                     velk::dnn::NDnnOperator::kCustomTypeScaleChannel;

// Engine objects in construction order; destroyed in reverse (execution, compilation, model, device).
class VelkLabelNetwork final : public LabelNetwork {
 public:
  VelkLabelNetwork() : mDnnCompilation(&mDnnDevice) {}

  // Registers the kernels and the custom operator and initialises the device. False after an error line.
  bool Setup() {
    velk::dnn::NDnnOperator::RegisterBuiltinCustomOperators();
    mDnnDevice.RegisterMkldnnKernels();
    mDnnDevice.RegisterNCHWKernels();
    mDnnDevice.RegisterKernel(kScaleChannelKey, {&velk::dnn::NDnnOperator::CreateScaleChannelKernel,
                                                 &velk::dnn::NDnnOperator::IsScaleChannelSupported});
    if (mDnnDevice.Initialize()) return true;
    LogError("Failed to initialize DNN device");
    return false;
  }

  bool LoadAndCompile(const char* modelPath, const LabelCompileOptions& options) override {
    // A fresh engine for this model; the kernel registry stays as registered.
    if (!mDnnDevice.Initialize()) {
      LogError("Failed to initialize DNN device");
      return false;
    }
    if (!mDnnModel.LoadFromFile(modelPath, true)) {
      LogError("Failed to load model");
      return false;
    }
    // The pipeline fills the first input and reads the first two outputs: refuse a model without them here.
    if (mDnnModel.inputs.empty() || mDnnModel.outputs.size() < 2) {
      LogError("The model has " + std::to_string(mDnnModel.inputs.size()) + " inputs and " +
               std::to_string(mDnnModel.outputs.size()) + " outputs; labels need an image input and two outputs");
      LogError("Failed to load model");
      return false;
    }
    velk::dnn::NDnnDevice::DnnCompileOptions compileOptions;
    compileOptions.kernelParam = options.bandCount;
    compileOptions.planMemory = options.planMemory;
    if (!mDnnCompilation.Compile(mDnnModel, kLayoutNHWC, kLayoutNCHWcB, compileOptions)) {
      LogError("Failed to compile model on DNN device");
      return false;
    }
    velk::dnn::NDnnDevice::DnnExecutionOptions executionOptions;
    executionOptions.option1 = 1;
    executionOptions.option2 = 1;
    if (!mDnnExecution.Create(mDnnCompilation, executionOptions)) {
      LogError("Failed to create DNN execution instance");
      return false;
    }
    // The compilation keeps its own copy.
    mDnnModel.Clear();
    return true;
  }

  float* PrepareInput(int32_t height, int32_t width, int32_t channels) override {
    velk::NTensor::CpuTensor* input = mDnnExecution.InputTensor(0);
    if (!input) return nullptr;
    input->shape.SetDim(4);
    input->shape.mData[0] = 1;
    input->shape.mData[1] = height;
    input->shape.mData[2] = width;
    input->shape.mData[3] = channels;
    if (!input->Create(velk::NDevice::GetCPUDevice(), velk::NStorage::StorageDataKindFloat32,
                       velk::NStorage::StorageParams(), 64))
      return nullptr;
    return input->Data();
  }

  bool Run() override {
    auto& ws = mDnnExecution.Workspace();
    // Profiling stays off for every run: nothing is timed or printed per operator.
    ws.SetProfilerEnabled(false);
    ws.Profiler().Reset();
    ws.Profiler().BeginFrame(0);
    if (!mDnnExecution.Start(true, InertHook())) return false;
    ws.Profiler().EndFrame();
    ws.Profiler().LogResultForFrame(0);
    return true;
  }

  TensorView Output(int32_t index) const override {
    TensorView view;
    if (index < 0) return view;
    // OutputTensor only looks the tensor up; it changes nothing.
    auto& execution = const_cast<DnnExecution<MkldnnDevice>&>(mDnnExecution);
    const velk::NTensor::CpuTensor* t = execution.OutputTensor(static_cast<size_t>(index));
    if (!t || !velk::dnn::NDnnDevice::IsUsableTensor(*t)) return view;
    view.data = t->Data();
    view.rank = t->shape.mSize;
    for (int32_t i = 0; i < view.rank; ++i) view.sizes[i] = t->shape.mData[i];
    return view;
  }

 private:
  // One disabled hook for the whole process, made once.
  static velk::dnn::NDnnDevice::DnnExecuteHook<velk::dnn::NDnnDevice::CpuRefDevice>& InertHook() {
    static velk::dnn::NDnnDevice::DnnExecuteHook<velk::dnn::NDnnDevice::CpuRefDevice> hook(false);
    return hook;
  }

  MkldnnDevice mDnnDevice;
  velk::dnn::NDnnModel::DnnModel mDnnModel;
  DnnCompilation<MkldnnDevice> mDnnCompilation;
  DnnExecution<MkldnnDevice> mDnnExecution;
};

}  // namespace

std::unique_ptr<LabelNetwork> CreateLabelNetwork() {
  (void)kEngineSinkInstalled;  // installed when the library is loaded
  if (velk::GetVelkRealAbbrevCommitHash() != VelkExpectedAbbrevCommitHash) {
    velk::AssertFailed("GetVelkRealAbbrevCommitHash() == VelkExpectedAbbrevCommitHash",
                       "The commit hash for Velk header and library does not match", __FILE__, __LINE__);
  }
  auto network = std::make_unique<VelkLabelNetwork>();
  if (!network->Setup()) return nullptr;
  return network;
}

}  // namespace bsdk
