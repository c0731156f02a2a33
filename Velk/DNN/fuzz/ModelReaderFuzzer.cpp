// libFuzzer entry for the model reader: every input is loaded with validation and, when it loads, compiled on the
// reference device and run when its tensors stay small. Seeds: fuzz/corpus (the engine's test model, written by
// its own writer).
#include <cstdint>
#include <cstring>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"

namespace {

class Silence : public velk::NLogging::CLogger {
 public:
  void Write(const char*, bool) override {}
  void Flush() override {}
};

size_t gLoaded = 0;  // inputs that loaded as a model (the replay checks its seeds get there)

}  // namespace

extern "C" size_t FuzzReplayAcceptedInputs() { return gLoaded; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::dnn;
  static Silence silence;
  for (int l = 0; l < NLogging::LogLevelCount; ++l) NLogging::SetLogger(l, &silence);
  NDnnOperator::RegisterBuiltinCustomOperators();
  NMemory::RefCntMem block;
  if (!block.Allocate(size, 64)) return 0;
  if (size) std::memcpy(block.Data(), data, size);
  NStream::CSequentialInputMem in;
  if (!in.Open(block)) return 0;
  NDnnModel::DnnModel model;
  if (!model.LoadFromStream(in, true)) return 0;
  ++gLoaded;
  using Device = NDnnDevice::CpuRefDevice;
  Device device;
  device.RegisterNCHWKernels();
  device.RegisterKernel(10234, {&NDnnOperator::CreateScaleChannelKernel, &NDnnOperator::IsScaleChannelSupported});
  device.Initialize();
  NDnnDevice::DnnCompilation<Device> compilation(&device);
  NDnnDevice::DnnCompileOptions options;
  options.planMemory = true;
  if (!compilation.Compile(model, 0, 0, options)) return 0;
  for (const auto& rw : compilation.mModel.readWriteOperands)
    if (rw.desc.shape.Count64() > (1 << 20)) return 0;
  NDnnDevice::DnnExecution<Device> execution;
  if (!execution.Create(compilation, {})) return 0;
  for (size_t i = 0; i < execution.mInputs.size(); ++i) {
    NTensor::CpuTensor* t = execution.InputTensor(i);
    t->shape = compilation.mModel.readWriteOperands[execution.mInputs[i]].desc.shape;
    if (t->Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, {}, 64))
      std::memset(t->Data(), 0, static_cast<size_t>(t->shape.Count64()) * 4);
  }
  NDnnDevice::DnnExecuteHook<Device> hook(false);
  (void)execution.Start(true, hook);  // any result; it must only return
  return 0;
}
