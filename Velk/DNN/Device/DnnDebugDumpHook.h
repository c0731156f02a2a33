#pragma once
// An execute hook that logs every operator (index, title, name, description) and writes each input tensor before
// the kernel and each output tensor after it as a NumPy file in the module directory, for comparing a run with
// another implementation operator by operator. Files of the same name are replaced.
//
// A developer's tool, never on in the program: it writes every tensor of a run to disk. Tensors are written as
// the work space holds them (its layout, its strides). Any failure (an operator the formatter cannot describe, a
// tensor not bound yet, a file that cannot be written) answers false and so stops the run. Used on the thread of
// the execution it is passed to.
#include <string>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/SystemInfo.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Utils/NumPy/NumPy.h"

namespace velk::dnn::NDnnDevice {

template <class DeviceT>
// Enabled by default: constructing one means dumping. Holds nothing between kernels but the prefix.
class DnnDebugDumpHookBase : public DnnExecuteHook<DeviceT> {
 public:
  explicit DnnDebugDumpHookBase(bool isEnabled = true) : DnnExecuteHook<DeviceT>(isEnabled) {}

  // Logs the operator and dumps its inputs; false stops the run before the kernel executes.
  bool BeforeKernel(IDnnKernel& kernel, DnnWorkspace<DeviceT>& ws) override {
    NDnnOperator::DnnOpInfoFormatter formatter;
    if (!kernel.mOperator.Accept(formatter)) return false;
    const int32_t i = kernel.GetOperatorIndex();
    VELK_LOG_INFO << "Op[" << i << "]: " << formatter.mTitle;
    VELK_LOG_INFO << "{";
    VELK_LOG_INFO << "    Name: " << kernel.mOperator.name;
    if (!formatter.mDesc.empty())
      VELK_LOG_INFO << "    Desc: " << formatter.mDesc;
    else
      VELK_LOG_INFO << "    Desc: -";
    const auto& inputs = kernel.mOperator.inputs;
    for (size_t j = 0; j < inputs.size(); ++j) {
      VELK_LOG_INFO << "\n    Dump: input[" << j << "]";
      if (!Dump(ws, inputs[j], FileName(i, "Input", j))) return false;
    }
    return true;
  }

  // Dumps the outputs the kernel just wrote, then closes the operator's log block.
  bool AfterKernel(IDnnKernel& kernel, DnnWorkspace<DeviceT>& ws) override {
    const int32_t i = kernel.GetOperatorIndex();
    const auto& outputs = kernel.mOperator.outputs;
    for (size_t j = 0; j < outputs.size(); ++j) {
      VELK_LOG_INFO << "\n    Dump: output[" << j << "]";
      if (!Dump(ws, outputs[j], FileName(i, "Output", j))) return false;
    }
    VELK_LOG_INFO << "}";
    return true;
  }

  // Path of one dump file: module directory, optional prefix and "_", "Op[i]_Input[j].npy". The prefix goes into
  // the path as it is, so it is set by the program, never from outside input.
  std::string FileName(int32_t op, const char* role, size_t j) const {
    std::string name = GetModuleDir();
    if (!filePrefix.empty()) name += filePrefix + "_";
    return name + "Op[" + std::to_string(op) + "]_" + role + "[" + std::to_string(j) + "].npy";
  }

  // Empty by default (no prefix); set by the program before the run, never from outside input.
  std::string filePrefix;

 private:
  // Requires: `idx` is a tensor of the work space (the kernel's operand lists were checked at compile).
  static bool Dump(DnnWorkspace<DeviceT>& ws, int32_t idx, const std::string& path) {
    const size_t count = ws.readWriteTensorBs.size();
    VELK_ASSERT(static_cast<size_t>(idx) < count);
    const NTensor::CpuTensor& t = ws.readWriteTensorBs[idx];
    if (t.IsEmpty() || !IsUsableTensor(t)) return false;
    return unpy::SaveTensor(t.Data(), path.c_str(), t.Dim(), t.shape.mData, t.strides);
  }
};

template <class DeviceT>
class DnnDebugDumpHook : public DnnDebugDumpHookBase<DeviceT> {
 public:
  using DnnDebugDumpHookBase<DeviceT>::DnnDebugDumpHookBase;
};

}  // namespace velk::dnn::NDnnDevice
