/*
 * Supplies the defaults that kernels fall back on and the one working piece they share, the
 * pipeline lookup. The device, the library and the pipeline delegate must be set before
 * obtainPipeline can succeed.
 */
#include "kelvo/gpu/CNNKernel.h"

namespace kelvo {

void CNNKernel::initWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  device_ = device;
  library_ = library;
}

void CNNKernel::preloadWithInputDimension(const CNNDimension&) {
  kelvo_log("Subclass must override preloadWithInputDimension");
}

NSErrorPtr CNNKernel::constructWithLayerData(const layer_res*) {
  kelvo_log("Subclass must override constructWithLayerData");
  return kelvo_error(3, "Subclass must override constructWithLayerData");
}

bool CNNKernel::encodeWithCommandBuffer(mtl::CommandBuffer&, const std::shared_ptr<CNNImage>&,
                                        const std::shared_ptr<CNNImage>&) {
  kelvo_log("Subclass must override");
  return false;
}

bool CNNKernel::encodeWithCommandBuffer(mtl::CommandBuffer&, const std::vector<std::shared_ptr<CNNImage>>&,
                                        const std::vector<std::shared_ptr<CNNImage>>&) {
  kelvo_log("Subclass must override");
  return false;
}

// Leaves both sizes as the caller had them.
void CNNKernel::findBestThreadgroupsPerGrid(mtl::Size3*, mtl::Size3*) { kelvo_log("Subclass must override"); }

NSErrorPtr CNNKernel::obtainPipeline(const std::string& name) {
  // Locking into locals keeps the device and library alive for the whole lookup, even if their
  // owner lets go meanwhile.
  auto dev = device();
  auto lib = library();
  if (!pipeLineDelegate_ || !dev || !lib) return kelvo_error(3, "computePipelineState nil, funcName: " + name);
  NSErrorPtr err;
  // A failed lookup also replaces an earlier pipeline with null, and a null pipeline is what makes
  // an encode refuse to run.
  pipelineState_ = pipeLineDelegate_->pipelineWithFuncName(name, *dev, *lib, &err);
  if (!pipelineState_) return err ? err : NSErrorPtr(kelvo_error(3, "computePipelineState nil, funcName: " + name));
  return std::nullopt;
}

}  // namespace kelvo
