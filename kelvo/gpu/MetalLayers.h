#pragma once
// The other kernels of the GPU front: element-wise probability, ReLU and sigmoid placeholders, resizing, borders,
// re-padding, 8-bit scaling, channel unpacking and colour conversion. Each names its shader function, binds its
// parameter buffers from index 2 on (colour conversion: 4 and 5), derives its output geometry and sizes its grid.
// A grid the layer does not determine is never dispatched: the encode then returns false.
#include "kelvo/gpu/CNNKernel.h"

namespace kelvo {

struct kvo_layer_info;

// Base of the kernels below: the shared encode and the dimensions record.
class CNNParamKernel : public CNNKernel {
 public:
  bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                               const std::shared_ptr<CNNImage>& destination) override;
  using CNNKernel::encodeWithCommandBuffer;
  void findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) override;
  const std::shared_ptr<CNNBuffer>& dimensionsBuffer() const { return dimensionsBuffer_; }
  const std::string& functionName() const { return functionName_; }

 protected:
  // The grid, or false when the layer does not determine one for its geometry.
  virtual bool grid(mtl::Size3* groups, mtl::Size3* threads) const = 0;
  virtual const char* label() const = 0;
  virtual void bindParameters(mtl::ComputeEncoder* encoder) const;
  void writeDimensions();
  NSErrorPtr makeDimensions(bool input_only, const char* name);
  std::shared_ptr<mtl::PipelineState> pipeline() const;

  std::shared_ptr<CNNBuffer> dimensionsBuffer_;
  std::shared_ptr<mtl::PipelineState> ownPipeline_;  // kernels that build their pipeline without the cache
  std::string functionName_;
  bool hasDimension_ = false;
};

class EltwiseLayer : public CNNParamKernel {
 public:
  bool initWithPara(const CNNConvolutionPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr construct();

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "EltwiseLayer"; }
};

class ReLULayer : public CNNKernel {
 public:
  bool initWithPara(const kvo_layer_info* info, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  void buildParamBuffer(const void*) {}
  // Encodes nothing: the layer is a placeholder and the destination is not touched.
  bool encodeWithCommandBuffer(mtl::CommandBuffer&, const std::shared_ptr<CNNImage>&,
                               const std::shared_ptr<CNNImage>&) override {
    return true;
  }
  using CNNKernel::encodeWithCommandBuffer;

 private:
  const kvo_layer_info* info_ = nullptr;
};

class SigmoidLayer : public CNNKernel {
 public:
  bool initWithPara(const kvo_layer_info* info, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  void buildParamBuffer(const void*) {}
  // Binds the source and dispatches nothing.
  bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                               const std::shared_ptr<CNNImage>& destination) override;
  using CNNKernel::encodeWithCommandBuffer;

 private:
  const kvo_layer_info* info_ = nullptr;
};

class ResizeLayer : public CNNParamKernel {
 public:
  bool initWithPara(const ResizePara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  void preloadWithInputDimension(const CNNDimension& d) override;
  void preloadWithPara(const ResizePara& para, const CNNDimension& d);
  const ResizePara& para() const { return para_; }
  const std::shared_ptr<CNNBuffer>& scaleXBuffer() const { return scaleXBuffer_; }
  const std::shared_ptr<CNNBuffer>& scaleYBuffer() const { return scaleYBuffer_; }

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "ResizeLayer"; }
  void bindParameters(mtl::ComputeEncoder* encoder) const override;

 private:
  bool rgba() const { return para_.inputFormat == 1 && para_.outputFormat == 1; }
  ResizePara para_;
  std::shared_ptr<CNNBuffer> scaleXBuffer_, scaleYBuffer_;
};

class MakeBorderLayer : public CNNParamKernel {
 public:
  bool initWithPara(const MakeBorderPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  void preloadWithInputDimension(const CNNDimension& d) override;

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "MakeBorder"; }

 private:
  MakeBorderPara para_;
};

class AddPadingLayer : public CNNParamKernel {
 public:
  bool initWithPara(const CNNAddPadingPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  void preloadWithInputDimension(const CNNDimension& d) override;

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "AddPadingEncoder"; }

 private:
  CNNAddPadingPara para_;
};

class ScaleLayer : public CNNParamKernel {
 public:
  bool initWithInputDimension(const CNNDimension& input, const CNNDimension& output,
                              std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  const std::shared_ptr<CNNBuffer>& scaleXBuffer() const { return scaleXBuffer_; }
  const std::shared_ptr<CNNBuffer>& scaleYBuffer() const { return scaleYBuffer_; }

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "ScaleLayer"; }
  void bindParameters(mtl::ComputeEncoder* encoder) const override;

 private:
  std::shared_ptr<CNNBuffer> scaleXBuffer_, scaleYBuffer_;
};

class ChannelPack2PlaneLayer : public CNNParamKernel {
 public:
  bool initWithInputDimension(const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                              std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "ChannelPack2PlaneLayer"; }
};

class ColorConvertLayer : public CNNParamKernel {
 public:
  bool initWithPara(const ColorConvertPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  void preloadWithInputDimension(const CNNDimension& d) override;
  bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer,
                               const std::vector<std::shared_ptr<CNNImage>>& sources,
                               const std::vector<std::shared_ptr<CNNImage>>& destinations) override;
  using CNNParamKernel::encodeWithCommandBuffer;

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "ColorConvert"; }

 private:
  ColorConvertPara para_;
  std::shared_ptr<CNNBuffer> paraBuffer_;
};

}  // namespace kelvo
