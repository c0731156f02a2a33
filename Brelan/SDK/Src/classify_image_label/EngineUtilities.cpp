// The exported helpers that need the engine: the module folder and the .npy image loaders.
#include <cstdio>
#include <string>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"
#include "Brelan/SDK/Src/classify_image_label/NumpyImage.h"
#include "Brelan/SDK/Src/classify_image_label/NumpyTensor.h"
#include "Velk/DNN/Base/SystemInfo.h"
#include "Velk/DNN/Utils/NumPy/NumPy.h"

namespace bsdk {

bool LoadImageFromNumpy(U8Tensor& tensor, const char* path, velk::NDevice::Device<velk::EDeviceKindCPU>&,
                        const velk::NStorage::StorageParams& options) {
  // The device argument is ignored, and storage options with a non-zero word0 are refused before
  // the file is opened.
  if (options.word0 != 0 || path == nullptr) return false;
  unpy::NpyArray array;
  if (!unpy::LoadTensor(array, path)) return false;
  // Samples are later copied as they lie, so an array still marked as Fortran order is refused
  // here.
  if (array.dataKind != velk::NStorage::StorageDataKindUInt8 || array.fortranOrder) return false;
  const size_t rank = array.shape.size();
  if (rank < 1 || rank > static_cast<size_t>(velk::MaxTensorDim)) return false;
  tensor.shape.SetDim(static_cast<int32_t>(rank));
  for (size_t i = 0; i < rank; ++i) {
    if (array.shape[i] < 1) return false;
    tensor.shape.mData[i] = array.shape[i];
  }
  if (!velk::NTensor::DenseStrides(tensor.shape, tensor.strides)) return false;
  // Samples are one byte each, so the element count is also the byte count: shape (1, 2, 3, 3)
  // needs 18. A longer buffer passes, and storage.size keeps its full length.
  const uint64_t count = static_cast<uint64_t>(tensor.shape.Count64());
  if (array.data.Size() < count) return false;
  tensor.storage.mem = array.data;
  tensor.storage.offset = 0;
  tensor.storage.size = array.data.Size();
  tensor.dataKind = velk::NStorage::StorageDataKindUInt8;
  tensor.storageParams = options;
  return true;
}

namespace {

// `order` is recorded on the image without moving any samples, so the file must already hold its
// channels in the order the caller names.
bool LoadImage(SimpleImage<unsigned char>& image, const char* path, int32_t order) {
  U8Tensor tensor;
  bool ok = LoadImageFromNumpy(tensor, path, velk::NDevice::GetCPUDevice(), velk::NStorage::StorageParams());
  if (ok) {
    NpyImageArray array;
    // The array borrows the tensor's bytes, so the tensor has to live until ImageFromNpyArray has
    // copied them. fortranOrder stays false because the loader accepts C order alone.
    array.data = tensor.Data();
    array.byteCount = tensor.storage.size;
    for (int32_t i = 0; i < tensor.shape.mSize; ++i) array.shape.push_back(tensor.shape.mData[i]);
    // Fewer than four dimensions is not an image batch: refused like a damaged file.
    ok = ImageFromNpyArray(array, order, image);
  }
  if (!ok) {
    std::fputs("LoadFromNumpy() failed.\n", stdout);
    std::fflush(stdout);
  }
  return ok;
}

}  // namespace
}  // namespace bsdk

// No separator is put between folder and name; a null name gives the folder alone.
std::string MakePath(const char* name) { return velk::GetModuleDir() + (name ? name : ""); }

bool LoadRgbDataFromNumpy(SimpleImage<unsigned char>& image, const char* path) {
  return bsdk::LoadImage(image, path, 0);
}

bool LoadBgrDataFromNumpy(SimpleImage<unsigned char>& image, const char* path) {
  return bsdk::LoadImage(image, path, 1);
}
