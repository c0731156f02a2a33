#pragma once
// Convolution kernels of the GPU front. Each uploads its weights (and the coefficients of a fused batch
// normalisation and PReLU) once, asks for a shader function whose name encodes its configuration, and encodes one
// dispatch per forward. Bindings: source 0, destination 1, weights 2, bias 3, then mean 4 and inverse standard
// deviation 5 when fused, then slopes, then the 56-byte input/output dimensions record.
#include "kelvo/gpu/CNNKernel.h"

namespace kelvo {

class layer_param;

// Made and driven by the network builder (KelvoMetal) on its thread; it owns its buffers.
class ConvolutionLayer : public CNNKernel {
 public:
  // The unpacked output size for `para` (null: {1, 0, 0, 0, 0, 0, 1}).
  static CNNDimension outputDimensionWithPara(const CNNConvolutionPara* para, const CNNDimension& input);

  // Keeps the parameters and derives the geometry for `input`; always true. No buffer exists until construction.
  bool initWithPara(const CNNConvolutionPara& para, const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                    std::shared_ptr<mtl::Library> library);
  // Packs the input geometry and derives the output (packed by four columns when the width allows); a repeat of the
  // same geometry does nothing. Rewrites the dimensions record when it exists.
  void preloadWithInputDimension(const CNNDimension& d) override;
  // Null on success, else the pipeline lookup's error (or a refused configuration); no buffer is built then.
  // Grouped convolutions, parameters the kernels cannot hold and weights shorter than the kernel, bias or fused
  // coefficients are refused (error 101) before anything is uploaded; without a device, error 3.
  // Every record is borrowed for the call only; the batch normalisation and PReLU ones may be null (not fused).
  NSErrorPtr constructWithConvolutionData(const layer_res* conv, const layer_param* batchNormPara,
                                          const layer_res* batchNormData, const layer_param* preluPara,
                                          const layer_res* preluData);
  // Binds the images and buffers as the file comment lists; false without a pipeline.
  bool encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                               const std::shared_ptr<CNNImage>& destination) override;
  using CNNKernel::encodeWithCommandBuffer;
  void findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) override;
  void printInfo() {}

  // Changing the parameters after construction does not rebuild the weights or the pipeline.
  const CNNConvolutionPara& convolutionPara() const { return convolutionPara_; }
  void setConvolutionPara(const CNNConvolutionPara& p) { convolutionPara_ = p; }
  // The buffers are null until construction; mean, variance and PReLU stay null when not fused.
  const std::shared_ptr<CNNBuffer>& weightsBuffer() const { return weightsBuffer_; }
  const std::shared_ptr<CNNBuffer>& biasBuffer() const { return biasBuffer_; }
  const std::shared_ptr<CNNBuffer>& meanBuffer() const { return meanBuffer_; }
  const std::shared_ptr<CNNBuffer>& varianceBuffer() const { return varianceBuffer_; }
  const std::shared_ptr<CNNBuffer>& preluBuffer() const { return preluBuffer_; }
  const std::shared_ptr<CNNBuffer>& dimensionsBuffer() const { return dimensionsBuffer_; }
  // The shader function chosen at construction; empty before.
  const std::string& functionName() const { return functionName_; }

 protected:
  virtual bool isDeconvolution() const { return false; }
  // Output rows and columns (values) of the unpacked output for input content Hd x Wd.
  virtual void outputSize(int32_t hd, int32_t wd, int32_t* oh, int32_t* ow) const;
  // Copies the input and output dimensions into the dimensions buffer, when there is one.
  void writeDimensions();

  std::shared_ptr<CNNBuffer> weightsBuffer_, biasBuffer_, meanBuffer_, varianceBuffer_, preluBuffer_,
      dimensionsBuffer_;
  CNNConvolutionPara convolutionPara_;
  std::string functionName_;
  bool hasDimension_ = false;
};

// The transposed convolution: the same weights and bindings, its own output size and dispatch geometry.
class DeconvolutionLayer : public ConvolutionLayer {
 public:
  void findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) override;

 protected:
  bool isDeconvolution() const override { return true; }
  void outputSize(int32_t hd, int32_t wd, int32_t* oh, int32_t* ow) const override;
};

// A convolution with a list of platform convolution objects that nothing fills; building it builds nothing.
class ConvolutionLayerMPS : public ConvolutionLayer {
 public:
  NSErrorPtr constructWithWeights(const float* weights, const float* bias, const float* preluSlopes);
  std::vector<std::shared_ptr<void>> mpsConvolutions;
};

}  // namespace kelvo
