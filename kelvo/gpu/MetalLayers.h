#pragma once
// The other kernels of the GPU front: element-wise probability, ReLU and sigmoid placeholders, resizing, borders,
// re-padding, 8-bit scaling, channel unpacking and colour conversion. Each names its shader function, binds its
// parameter buffers from index 2 on (colour conversion: 4 and 5), derives its output geometry and sizes its grid.
// A grid the layer does not determine is never dispatched: the encode then returns false.
//
// Life cycle of each: initWithPara / initWithInputDimension fixes the parameters and the geometry; construct /
// constructWithLayerData obtains the pipeline and makes the parameter buffers (an error, and the kernel stays
// unusable, when the device or library is gone or the shader is missing); preloadWithInputDimension takes a new
// input geometry and rewrites the dimension buffers in place (a no-op for the same geometry); then any number of
// encodes. Like every kernel, one thread at a time.
#include "kelvo/gpu/CNNKernel.h"

namespace kelvo {

struct kvo_layer_info;

// Base of the kernels below: the shared encode and the dimensions record. The encode binds source 0 and
// destination 1, the parameter buffers, and dispatches at least one group on each axis.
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
  // Binds the parameter buffers; the base binds only the dimensions record, at index 2.
  virtual void bindParameters(mtl::ComputeEncoder* encoder) const;
  void writeDimensions();
  // Makes the dimensions buffer from the current geometry (the input record alone when `input_only`); an error
  // without a device.
  NSErrorPtr makeDimensions(bool input_only, const char* name);
  // ownPipeline_ when set, else the cached pipeline's state; null before construction.
  std::shared_ptr<mtl::PipelineState> pipeline() const;

  std::shared_ptr<CNNBuffer> dimensionsBuffer_;
  std::shared_ptr<mtl::PipelineState> ownPipeline_;  // kernels that build their pipeline without the cache
  std::string functionName_;
  bool hasDimension_ = false;
};

// Per pixel, the probability of the exp-sigmoid head over the input's channels, into one output channel. Only the
// input's dimensions are bound (the output shares its height and width).
class EltwiseLayer : public CNNParamKernel {
 public:
  bool initWithPara(const CNNConvolutionPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  // Obtains the pipeline named after the channel count and packing and the input dimensions buffer.
  NSErrorPtr construct();

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "EltwiseLayer"; }
};

// Placeholders: the network keeps a slot for these types but the GPU front computes neither.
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
  // Borrowed from the controller's description; it must outlive the kernel.
  const kvo_layer_info* info_ = nullptr;
};

class SigmoidLayer : public CNNKernel {
 public:
  bool initWithPara(const kvo_layer_info* info, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  void buildParamBuffer(const void*) {}
  // Binds the source and dispatches nothing; builds its pipeline anew on each call (the result is not used). False
  // only without a device or library.
  bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                               const std::shared_ptr<CNNImage>& destination) override;
  using CNNKernel::encodeWithCommandBuffer;

 private:
  const kvo_layer_info* info_ = nullptr;
};

// Resizes by the parameter's scale factors: RGBA bytes to RGBA bytes (the output's content rounded up to a
// multiple of 4 on each side, the input's padding kept), or one float channel, packed by 4 when the output width
// allows. preloadWithPara with other factors forgets the cached geometry first.
class ResizeLayer : public CNNParamKernel {
 public:
  bool initWithPara(const ResizePara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;
  void preloadWithInputDimension(const CNNDimension& d) override;
  void preloadWithPara(const ResizePara& para, const CNNDimension& d);
  const ResizePara& para() const { return para_; }
  // Input over output size, as bound for the shader; null before construction.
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

// Adds the parameter's borders round the image; the grid exists only for one unpacked channel.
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

// Re-pads a packed image to the parameter's padding (the width padding counted in packs of 4 when packed). Each
// preload recomputes the output, even for the same geometry.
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

// Samples 8-bit RGBA (nearest pixel, alpha dropped) into three float planes of the given size; builds its own
// pipeline, not through the cache. The grid exists only for a 3-channel output.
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

// Turns 3-channel interleaved floats into planes of the same geometry; own pipeline, grid only for 3 channels.
class ChannelPack2PlaneLayer : public CNNParamKernel {
 public:
  bool initWithInputDimension(const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                              std::shared_ptr<mtl::Library> library);
  NSErrorPtr constructWithLayerData(const layer_res* data) override;

 protected:
  bool grid(mtl::Size3* groups, mtl::Size3* threads) const override;
  const char* label() const override { return "ChannelPack2PlaneLayer"; }
};

// Type 1: one RGBA source into three Y, Cr, Cb destinations; type 2: three sources into one RGBA destination. The
// images go to indices 0..3 in that order, the dimensions to 4 and the parameters to 5. Another type fails at
// construction. The encode returns false, dispatching nothing, with too few images or no packed-by-4 side.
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
