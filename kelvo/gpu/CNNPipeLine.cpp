/*
 * Turns shader function names into compute pipelines. A request to the manager is answered from
 * its map when the name is known; otherwise it goes through the CNNPipeLine factory to the device,
 * and only a success is stored. MetalUtility offers the same build without wrapper or cache.
 */
#include "kelvo/gpu/CNNPipeLine.h"

namespace kelvo {

std::shared_ptr<mtl::PipelineState> CNNPipeLine::buildPipelineWithFuncName(const std::string& name,
                                                                          mtl::Device& device,
                                                                          const mtl::Library& library,
                                                                          NSErrorPtr* error) {
  auto fn = library.newFunction(name);
  if (!fn) {
    kelvo_log("Error: func not found: %s", name.c_str());
    return nullptr;
  }
  NSErrorPtr err;
  auto p = device.newComputePipelineState(fn, &err);
  if (!p) {
    kelvo_log("setupShaderInMetalPipeline error: %s", err ? err->message.c_str() : "");
    // The device's error may itself be empty, so callers must test the returned pointer, not the
    // error, to detect failure.
    if (error) *error = err;
  }
  return p;
}

std::shared_ptr<CNNPipeLine> CNNPipeLine::initWithPipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                                        const mtl::Library& library,
                                                                        NSErrorPtr* error) {
  auto p = buildPipelineWithFuncName(name, device, library, error);
  // An error left in the caller's variable from an earlier call also yields null here, even when
  // the build succeeded, so pass in an empty one.
  if (!p || (error && *error)) return nullptr;
  return std::make_shared<CNNPipeLine>(std::move(p));
}

std::shared_ptr<CNNPipeLine> CNNPipeLineManager::pipelineWithFuncName(const std::string& name, mtl::Device& device,
                                                                      const mtl::Library& library,
                                                                      NSErrorPtr* error) {
  auto it = pipeLineCache_.find(name);
  if (it != pipeLineCache_.end()) return it->second;
  // A fresh local meets that condition. Its text goes no further than the log: the caller gets the
  // general error with the function name, which also covers a missing function, where the builder
  // sets none.
  NSErrorPtr err;
  auto p = CNNPipeLine::initWithPipelineWithFuncName(name, device, library, &err);
  if (!p) {
    if (error) *error = kelvo_error(3, "computePipelineState nil, funcName: " + name);
    return nullptr;
  }
  pipeLineCache_[name] = p;
  return p;
}

std::shared_ptr<mtl::PipelineState> MetalUtility::buildPipelineWithFuncName(const std::string& name,
                                                                           mtl::Device& device,
                                                                           const mtl::Library& library,
                                                                           NSErrorPtr* error) {
  NSErrorPtr err;
  auto p = device.newComputePipelineState(library.newFunction(name), &err);
  if (!p) {
    kelvo_log("setupShaderInMetalPipeline error: %s", err ? err->message.c_str() : "");
    // Here a failure always fills a given error, with the named default when the device supplies
    // none.
    if (error) *error = err ? err : NSErrorPtr(kelvo_error(3, "computePipelineState nil, funcName: " + name));
  }
  return p;
}

}  // namespace kelvo
