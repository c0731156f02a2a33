#pragma once
// Turns a loaded CPU network into a chain of GPU convolution kernels and runs it: one kernel per convolution or
// deconvolution, a following batch normalisation and PReLU folded into the convolution, every image carrying the
// border the next kernel's padding needs. Other layer types are folded or skipped (and logged). Used from one
// thread at a time.
//
// Life cycle: initWithDevice -> constructNetworkWith (once) -> preload whenever the input geometry changes ->
// forward any number of times (the caller commits the command buffer).
#include <memory>
#include <vector>

#include "kelvo/gpu/CNNKernel.h"

namespace kelvo {

class KelvoCPU;

class KelvoMetal {
 public:
  KelvoMetal() = default;
  KelvoMetal(const KelvoMetal&) = delete;
  KelvoMetal& operator=(const KelvoMetal&) = delete;
  virtual ~KelvoMetal() = default;

  bool initWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library);
  // Builds the kernels from `net` (which must outlive this object). Null, or an error of code 100 (a
  // convolution without its parameter record), 101 (without usable weights) or the kernel's own; the kernels
  // built before an error stay.
  NSErrorPtr constructNetworkWith(KelvoCPU* net);
  // The padding each layer's input needs: entry i holds the padding of the first convolution at or after layer i.
  void getOrigLayerPadingWidth(std::vector<int32_t>* widths, std::vector<int32_t>* heights, const KelvoCPU* net) const;
  void preloadForDataDimension(const CNNDimension& d);
  void preloadForDataDimension(const CNNDimension& data, const CNNDimension& netInput);
  // Encodes the chain from `image` (of the geometry last preloaded); the last kernel's output image, or null
  // without kernels. Nothing waits for the device.
  std::shared_ptr<CNNImage> forwardWithCNNImage(const std::shared_ptr<CNNImage>& image,
                                                mtl::CommandBuffer& commandBuffer);
  // Copies an RGBA texture into the input image and runs the chain on it.
  std::shared_ptr<CNNImage> forwardWithTexture(const std::shared_ptr<mtl::Texture>& texture,
                                               mtl::CommandBuffer& commandBuffer);

  CNNDimension getNetDataDimension() const { return netInputDimention_; }
  CNNDimension getOutputDataDimension() const;
  const std::vector<std::shared_ptr<CNNKernel>>& layers() const { return layers_; }
  const std::vector<int32_t>& dataPaddingWidths() const { return dataPaddingWidths_; }
  const std::vector<int32_t>& dataPaddingHeights() const { return dataPaddingHeights_; }
  CNNBufferCache& bufferCache() { return bufferCache_; }
  CNNPipeLineManager& pipeLineManager() { return pipeLineManager_; }

 private:
  std::vector<int32_t> dataPaddingWidths_;
  std::vector<int32_t> dataPaddingHeights_;
  CNNDimension netInputDimention_;
  KelvoCPU* netCpu_ = nullptr;
  std::shared_ptr<mtl::Device> device_;
  std::shared_ptr<mtl::Library> library_;
  CNNBufferCache bufferCache_;
  CNNPipeLineManager pipeLineManager_;
  std::vector<std::shared_ptr<CNNKernel>> layers_;
  std::shared_ptr<CNNImage> inputImage_;
};

}  // namespace kelvo
