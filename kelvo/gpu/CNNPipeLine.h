#pragma once
// Compute pipelines of the GPU front: one per shader function name, built from the library the caller supplies
// and shared between layers of equal configuration through the manager's cache.
#include <map>
#include <memory>
#include <string>

#include "kelvo/gpu/CNNTypes.h"

namespace kelvo {

// An immutable wrapper of one built pipeline state; share it freely.
class CNNPipeLine {
 public:
  // The pipeline state of `name`, or null: a missing function logs "Error: func not found: %s" and leaves
  // `error` unset; a build failure logs and sets it.
  static std::shared_ptr<mtl::PipelineState> buildPipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                                      const mtl::Library& library, NSErrorPtr* error);
  // Null when no pipeline was built, or when `error` is given and holds an error afterwards.
  static std::shared_ptr<CNNPipeLine> initWithPipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                                    const mtl::Library& library, NSErrorPtr* error);

  explicit CNNPipeLine(std::shared_ptr<mtl::PipelineState> p) : mtlPipeline_(std::move(p)) {}
  const std::shared_ptr<mtl::PipelineState>& mtlPipeline() const { return mtlPipeline_; }
  // Requires: a non-null pipeline state (the factories never make one without).
  uint64_t maxTotalThreadsPerThreadgroup() const { return mtlPipeline_->maxTotalThreadsPerThreadgroup(); }
  uint64_t threadExecutionWidth() const { return mtlPipeline_->threadExecutionWidth(); }

 private:
  std::shared_ptr<mtl::PipelineState> mtlPipeline_;
};

// Where kernels get their pipelines; null with `error` set when the function cannot be built.
class CNNPipeLineDelegate {
 public:
  virtual ~CNNPipeLineDelegate() = default;
  virtual std::shared_ptr<CNNPipeLine> pipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                            const mtl::Library& library, NSErrorPtr* error) = 0;
};

// Owns the built pipelines; kernels share them. Used from the thread of the network that owns it.
// Builds each pipeline once and then serves it by name (the device and library of later calls are not compared).
class CNNPipeLineManager : public CNNPipeLineDelegate {
 public:
  // A failure is not cached: the next call for the same name tries again.
  std::shared_ptr<CNNPipeLine> pipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                    const mtl::Library& library, NSErrorPtr* error) override;
  size_t size() const { return pipeLineCache_.size(); }

 private:
  std::map<std::string, std::shared_ptr<CNNPipeLine>> pipeLineCache_;
};

class MetalUtility {
 public:
  // Builds a pipeline state from the named function, not cached.
  static std::shared_ptr<mtl::PipelineState> buildPipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                                      const mtl::Library& library, NSErrorPtr* error);
};

}  // namespace kelvo
