#pragma once
// Reading a NumPy .npy file of 8-bit samples into an engine tensor; the exported image loaders build on it.
#include <cstdint>

#include "Velk/DNN/Tensor/Tensor.h"

namespace bsdk {

using U8Tensor = velk::NTensor::TypedTensor<uint8_t, velk::NStorage::CpuStorage, velk::MaxTensorDim>;

// Fills `tensor` from the .npy file at `path`: an array of 8-bit unsigned samples with 1 to 8 dimensions, each at
// least 1, in C order (the reader turns Fortran order into C order), sharing the file's decoded bytes without a
// copy. False (the reader logs why) for a missing or damaged file, another element type or shape, or storage
// options other than host memory; `tensor` is then unspecified.
bool LoadImageFromNumpy(U8Tensor& tensor, const char* path, velk::NDevice::Device<velk::EDeviceKindCPU>& device,
                        const velk::NStorage::StorageParams& options);

}  // namespace bsdk
