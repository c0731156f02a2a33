/*
 * Joins a CPU network with an optional GPU one built from it and passes each forward to the one
 * the caller picks. initWithProto must succeed before loadGPUWithDevice has anything to build
 * from, and preloading and image forwards do nothing until that build has succeeded.
 */
#include "kelvo/gpu/Kelvo.h"

namespace kelvo {

// Tests the bundle folder through the overload that reports failure by error code instead of
// throwing, so an unreadable path gives an empty result.
std::string Kelvo::gpuLibraryPath(const std::string& className, const std::filesystem::path& resources) {
  const std::filesystem::path bundle = resources / (className + ".bundle");
  std::error_code ec;
  if (className.empty() || !std::filesystem::is_directory(bundle, ec)) return {};
  return (bundle / (className + ".metallib")).string();
}

void Kelvo::enableImageDebug() { CNNTemporaryImage::enableImageDebug(); }

bool Kelvo::initWithProto(const std::string& proto, const std::string& model) {
  netCpu_ = kelvoCPUClass();
  if (!netCpu_ || !netCpu_->initWithProto(proto, model)) {
    netCpu_.reset();
    return false;
  }
  // With the flag down, the next loadGPUWithDevice builds again, from the network just loaded.
  hasLoadNetMetal_ = false;
  return true;
}

NSErrorPtr Kelvo::loadGPUWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  if (hasLoadNetMetal_ || !netCpu_) return std::nullopt;
  if (!library) return platform::Error(kKelvoErrorDomain, 1002, "no shader library");
  // Built in a local and stored only once construction succeeds, so a failure leaves the flag down
  // and a later call starts with a fresh object.
  std::unique_ptr<KelvoMetal> metal = kelvoMetalClass();
  if (!metal || !metal->initWithDevice(std::move(device), std::move(library)))
    return platform::Error(kKelvoErrorDomain, 1002, "no device");
  if (NSErrorPtr err = metal->constructNetworkWith(netCpu_.get())) return err;
  netMetal_ = std::move(metal);
  hasLoadNetMetal_ = true;
  return std::nullopt;
}

void Kelvo::preloadForDataDimension(const CNNDimension& data, const CNNDimension& netInput) {
  if (netMetal_) netMetal_->preloadForDataDimension(data, netInput);
}

cv::Mat Kelvo::forwardWithCvMat(const cv::Mat* input, NSErrorPtr* error) {
  cv::Mat out;
  // The result is stored on success too, which clears an old error in the caller's variable.
  NSErrorPtr err = netCpu_ ? netCpu_->forwordWithInputMat(input, &out) : NSErrorPtr(kelvo_error(3, "no network"));
  if (error) *error = err;
  return out;
}

std::shared_ptr<CNNImage> Kelvo::forwardWithCNNImage(const std::shared_ptr<CNNImage>& image,
                                                     mtl::CommandBuffer& commandBuffer, NSErrorPtr*) {
  return netMetal_ ? netMetal_->forwardWithCNNImage(image, commandBuffer) : nullptr;
}

}  // namespace kelvo
