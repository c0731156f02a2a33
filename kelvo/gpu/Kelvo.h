#pragma once
// The engine facade for image-processing clients: owns a CPU network and, on request, a GPU network built from it.
// Abstract: a client subclass names its CPU network class and its GPU network class. Used from one thread at a
// time.
#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

#include "kelvo/gpu/KelvoCPU.h"
#include "kelvo/gpu/KelvoMetal.h"

namespace kelvo {

// Owns the CPU network and the GPU network built from it (the GPU network borrows the CPU one; both go together).
// A false initWithProto leaves no CPU network, and every forward then fails through `error`.
class Kelvo {
 public:
  Kelvo() = default;
  Kelvo(const Kelvo&) = delete;
  Kelvo& operator=(const Kelvo&) = delete;
  virtual ~Kelvo() = default;

  // There is no GPU here: the front runs on the compute stand-in only when a caller asks for it.
  static bool isGPUDeviceAvailable() { return false; }
  // "<resources>/<className>.bundle/<className>.metallib" when that bundle folder exists, else empty.
  static std::string gpuLibraryPath(const std::string& className, const std::filesystem::path& resources);
  static void enableImageDebug();

  // Makes the CPU network with kelvoCPUClass() and loads it; false when it does not load.
  bool initWithProto(const std::string& proto, const std::string& model);
  NSErrorPtr loadGPU() { return std::nullopt; }
  // Builds the GPU network once: null when built (now or before) or when there is no CPU network; code 1002
  // without a library; the builder's error otherwise (a later call may try again).
  NSErrorPtr loadGPUWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library);
  void preloadForDataDimension(const CNNDimension& data, const CNNDimension& netInput);
  // Runs the CPU network; `error` (when given) receives the failure.
  cv::Mat forwardWithCvMat(const cv::Mat* input, NSErrorPtr* error);
  std::shared_ptr<CNNImage> forwardWithCNNImage(const std::shared_ptr<CNNImage>& image,
                                                mtl::CommandBuffer& commandBuffer, NSErrorPtr* error);

  bool hasLoadNetMetal() const { return hasLoadNetMetal_; }
  KelvoCPU* netCpu() const { return netCpu_.get(); }
  KelvoMetal* netMetal() const { return netMetal_.get(); }

 protected:
  virtual std::unique_ptr<KelvoCPU> kelvoCPUClass() = 0;
  virtual std::unique_ptr<KelvoMetal> kelvoMetalClass() = 0;

 private:
  bool hasLoadNetMetal_ = false;
  std::unique_ptr<KelvoCPU> netCpu_;
  std::unique_ptr<KelvoMetal> netMetal_;
};

}  // namespace kelvo
