#pragma once
// Rewrites a compilation's model copy so that every operator the device supports in the preferred layout runs in
// it, with ReLayout operators wherever a tensor changes layout, and the model inputs and outputs in the caller's
// io layout; then removes ReLayouts that became redundant. Only the support question touches the device.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Model/DnnModel.h"

namespace velk::dnn::GraphTrans {

bool GTInsertReLayout(NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout, int32_t inputConvLayout,
                      const NDnnModel::IFnIsSupportOperator& device);
// One preferred layout per operator; a negative inputConvLayout switches the input-convolution rule off.
bool GTInsertReLayout(NDnnModel::DnnModel& model, int32_t ioLayout, const std::vector<int32_t>& preferredLayouts,
                      int32_t inputConvLayout, const NDnnModel::IFnIsSupportOperator& device);
bool GTRemoveRedundantReLayouts(NDnnModel::DnnModel& model);

}  // namespace velk::dnn::GraphTrans
