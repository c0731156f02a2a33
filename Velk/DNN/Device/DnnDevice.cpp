#include "Velk/DNN/Device/DnnDevice.h"

#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnDevice {

using NDnnOperand::DnnReadOnlyOperand;
using NDnnOperand::DnnReadWriteOperand;
using NDnnOperator::DnnOperator;

int32_t GetKernelKey(const DnnOperator& op) {
  // Wrapping arithmetic: an absurd type id must not overflow into undefined behaviour, it only misses the registry.
  const uint32_t key = static_cast<uint32_t>(op.wsLayoutsHash) * 1024u + static_cast<uint32_t>(NDnnOperator::GetKindKey(op));
  return static_cast<int32_t>(key);
}

const DnnCompileOptions& DnnCompileOptions::Default() {
  static const DnnCompileOptions options;
  return options;
}

bool IsUsableTensor(const NTensor::CpuTensor& t) {
  const int32_t r = t.shape.Dim();
  if (r < 1 || r > MaxTensorDim || !t.Data()) return false;
  for (int32_t k = 0; k < r; ++k)
    if (t.shape.mData[k] < 1) return false;
  if (!t.IsFullyPacked()) return false;
  return t.storage.size / 4 >= static_cast<uint64_t>(t.shape.Count64());
}

void LogKernelExecuteError(const IDnnKernel& kernel, const char* text) {
  if (!text) return;
  VELK_LOG_ERROR << "Op[" << kernel.GetOperatorIndex() << "] Kernel execute error: " << text;
}

DnnDeviceBase::DnnDeviceBase(NDevice::Device<EDeviceKindCPU>* device) : mpCPUDevice(device) {}

bool DnnDeviceBase::IsSupportOperator(const DnnOperator& op, const std::vector<DnnReadWriteOperand>& rw) const {
  const auto it = mKernelRegistry.find(GetKernelKey(op));
  if (it == mKernelRegistry.end() || !it->second.isSupported) return false;
  return it->second.isSupported(op, rw);
}

std::unique_ptr<IDnnKernel> DnnDeviceBase::CreateKernel(const DnnOperator& op) const {
  const auto it = mKernelRegistry.find(GetKernelKey(op));
  if (it == mKernelRegistry.end() || !it->second.create) return nullptr;
  return it->second.create();
}

bool DnnDeviceBase::Initialize() {
  if (mInitialized) return true;
  if (mKernelRegistry.empty()) {
    VELK_LOG_ERROR << "No kernel is registered for this DNN device";
    return false;
  }
  RegisterKernels();
  mInitialized = true;
  return true;
}

namespace detail {

bool RequireMemory(DnnMemoryRequirements* reqs, int32_t i, const NStorage::MemoryRequirement& req) {
  if (!reqs) return req.size == 0;
  if (i < 0 || static_cast<size_t>(i) >= reqs->requirements.size()) return false;
  if (reqs->requirements[i].size != 0) {
    VELK_LOG_WARNING << "readWriteOperand[" << i
                     << "] requires memory more than once, only the last requirement will be kept";
  }
  reqs->requirements[i] = req;
  return true;
}

bool ShareMemory(DnnMemoryRequirements* reqs, int32_t o, int32_t n) {
  if (!reqs || o < 0 || n < 0) return false;
  const int32_t count = static_cast<int32_t>(reqs->owners.size());
  if (o >= count || n >= count) return false;
  // Following the chain at most `count` steps also stops a cycle.
  for (int32_t steps = 0; reqs->owners[n] != n; ++steps) {
    n = reqs->owners[n];
    if (n < 0 || n >= count || steps > count) return false;
  }
  reqs->owners[o] = n;
  return true;
}

bool RequireOutputMemory(DnnMemoryRequirements* reqs, const DnnOperator& op, const DnnCompileContext& context,
                         uint64_t elementSize, uint64_t alignment) {
  if (op.outputs.empty()) return true;
  if (!context.pReadWriteOperands) return false;
  const auto& rw = *context.pReadWriteOperands;
  for (size_t j = 0; j < op.outputs.size(); ++j) {
    const int32_t r = op.outputs[j];
    if (r < 0 || static_cast<size_t>(r) >= rw.size()) return false;
    const auto& list = op.wsLayouts.outLayoutKinds;
    if (list.size() > 1 && j >= list.size()) return false;
    const int32_t layout = NDnnOperator::GetPerIndexValue(static_cast<int32_t>(j), list);
    NTensor::TensorShape sizes;
    if (!NTensor::TensorParamsInLayout(sizes, rw[r].desc.shape, layout, rw[r].desc.layoutKind, rw[r].desc.blockSize))
      return false;
    if (sizes.mSize <= 0 || sizes.mSize > MaxTensorDim) return false;
    int64_t count = 1;
    for (int32_t k = 0; k < sizes.mSize; ++k) {
      count *= sizes.mData[k];
      if (count <= 0 || count > std::numeric_limits<int32_t>::max()) return false;
    }
    if (!RequireMemory(reqs, r, {static_cast<uint64_t>(count) * elementSize, alignment})) return false;
  }
  return true;
}

bool BindOperandTensor(const DnnReadOnlyOperand& w, int32_t roIndex, int32_t operatorIndex, NTensor::CpuTensor& t) {
  if (NDnnOperand::IsEmptyShape(w.desc)) return false;
  t.Release();
  if (!w.data.Data() || w.desc.dataKind != NStorage::StorageDataKindFloat32) return false;
  const int32_t rank = w.desc.shape.mSize;
  if (rank < 1 || rank > MaxTensorDim) return false;
  NTensor::TensorShape shape;
  shape.SetDim(rank);
  for (int32_t k = 0; k < rank; ++k) {
    if (w.desc.shape.mData[k] < 1) return false;
    shape.mData[k] = w.desc.shape.mData[k];
  }
  int32_t strides[MaxTensorDim];
  if (!NTensor::DenseStrides(shape, strides)) return false;
  // The bytes come from the model file: they must be exactly what the shape describes.
  const uint64_t need = static_cast<uint64_t>(shape.Count64()) * 4;
  if (w.data.size != need) {
    VELK_LOG_ERROR << "Weight operand " << roIndex << " (\"" << w.name << "\") of operator " << operatorIndex
                   << " holds " << w.data.size << " bytes, its shape needs " << need;
    return false;
  }
  t.shape = shape;
  for (int32_t k = 0; k < rank; ++k) t.strides[k] = strides[k];
  t.storage = w.data;
  t.dataKind = NStorage::StorageDataKindFloat32;
  return true;
}

bool BindWeightTensor(const std::vector<DnnReadOnlyOperand>* readOnly, const DnnOperator& op, int32_t operatorIndex,
                      NTensor::CpuTensor& t, size_t wIdx) {
  if (wIdx >= op.weights.size()) return false;
  VELK_ASSERT(readOnly);
  const int32_t idx = op.weights[wIdx];
  if (idx < 0 || static_cast<size_t>(idx) >= readOnly->size()) return false;
  return BindOperandTensor((*readOnly)[idx], idx, operatorIndex, t);
}

}  // namespace detail
}  // namespace velk::dnn::NDnnDevice
