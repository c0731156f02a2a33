#include "Velk/DNN/Operators/DnnCustomOperator.h"

#include <map>
#include <mutex>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {
namespace {

struct Registry {
  std::mutex mutex;  // guards factories
  std::map<int32_t, CustomOperatorFactory> factories;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // lives until process exit; models may load during shutdown
  return *registry;
}

}  // namespace

void RegisterCustomOperator(int32_t typeId, CustomOperatorFactory factory) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.factories[typeId] = factory;
}

void RegisterBuiltinCustomOperators() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterCustomOperator(kCustomTypeScaleChannel, &CreateScaleChannelOperator); });
}

CustomOperatorFactory FindCustomOperatorFactory(int32_t typeId) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.factories.find(typeId);
  return it == r.factories.end() ? nullptr : it->second;
}

std::shared_ptr<IDnnCustomOperator> CreateCustomOperator(int32_t typeId) {
  const CustomOperatorFactory factory = FindCustomOperatorFactory(typeId);
  if (!factory) {
    VELK_LOG_ERROR << "Failed to create custom operator typeId: " << typeId;
    return nullptr;
  }
  // The factory runs outside the lock: it may be slow, and it may register further operators.
  return std::shared_ptr<IDnnCustomOperator>(factory());
}

bool IsImageLayout(int32_t k) {
  return k >= 0 && k < NTensor::TensorLayoutKindCount && NTensor::TensorLayoutInfo::AxisH[k] >= 0 &&
         NTensor::TensorLayoutInfo::AxisW[k] >= 0;
}

}  // namespace velk::dnn::NDnnOperator
