#pragma once
// The base of every kernel of the GPU front: a layer that names a shader function, derives its output geometry from
// its input geometry and encodes one dispatch per forward. Operations a subclass does not provide log
// "Subclass must override ..." and fail. Used from one thread at a time.
#include <memory>
#include <vector>

#include "kelvo/gpu/CNNBuffer.h"
#include "kelvo/gpu/CNNPipeLine.h"

namespace kelvo {

class layer_res;

class CNNKernel {
 public:
  virtual ~CNNKernel() = default;

  // Keeps the device and library (not owned: the network that made the kernel holds them).
  void initWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library);
  // Sets the input geometry and derives the output geometry; call before constructing and again on a size change.
  virtual void preloadWithInputDimension(const CNNDimension& d);
  // Uploads the layer's weights and finds its pipeline; null on success, else the error (the kernel is then unusable).
  // The layer data is borrowed for the call only.
  virtual NSErrorPtr constructWithLayerData(const layer_res* data);
  // Encodes one dispatch from source to destination into the command buffer; false (nothing encoded) when the
  // kernel has no pipeline. The images must live until the buffer has run.
  virtual bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                                       const std::shared_ptr<CNNImage>& destination);
  virtual bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer,
                                       const std::vector<std::shared_ptr<CNNImage>>& sources,
                                       const std::vector<std::shared_ptr<CNNImage>>& destinations);
  // The dispatch geometry for the current output dimension, written into both; the base only logs.
  virtual void findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads);

  const CNNDimension& inputDimension() const { return inputDimension_; }
  const CNNDimension& outputDimension() const { return outputDimension_; }
  const std::shared_ptr<CNNPipeLine>& pipelineState() const { return pipelineState_; }
  // Null once the network that holds the device is gone.
  std::shared_ptr<mtl::Device> device() const { return device_.lock(); }
  std::shared_ptr<mtl::Library> library() const { return library_.lock(); }
  // The pipeline cache; it must outlive the kernel (the network owns both).
  CNNPipeLineDelegate* pipeLineDelegate() const { return pipeLineDelegate_; }
  void setPipeLineDelegate(CNNPipeLineDelegate* d) { pipeLineDelegate_ = d; }

 protected:
  // The pipeline for `name` through the delegate; the delegate's error when there is none.
  NSErrorPtr obtainPipeline(const std::string& name);

  CNNDimension inputDimension_;
  CNNDimension outputDimension_;
  // Null until a pipeline was found.
  std::shared_ptr<CNNPipeLine> pipelineState_;
  std::weak_ptr<mtl::Device> device_;
  std::weak_ptr<mtl::Library> library_;
  CNNPipeLineDelegate* pipeLineDelegate_ = nullptr;
};

}  // namespace kelvo
