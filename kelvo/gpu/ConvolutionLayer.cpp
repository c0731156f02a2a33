/*
 * Maps a convolution or deconvolution onto one compute dispatch. Preloading packs the input
 * geometry and derives the output geometry; constructing then checks the layer data, composes the
 * shader function name from parameters and packing, fetches the pipeline and uploads the buffers;
 * encoding binds these in a fixed slot order and dispatches a grid sized from the output.
 * Preloading must come first, because the name, the batch normalisation channel count and the
 * dimensions buffer all read its results. A later size change rewrites the dimensions buffer,
 * while the pipeline stays the one chosen at construction.
 */
#include "kelvo/gpu/ConvolutionLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

namespace {
constexpr int32_t kBlockTaps = 36;  // the 64 -> 64 weight block holds 4096 x 36 floats

// Width 10 with padding 1 has content 8, so it becomes 8 / 4 + 2 * 1 = 4 elements of four values
// with padding 1. Content that is not a multiple of 4 stays as it is.
CNNDimension pack_input(CNNDimension d) {
  if (d.packedWidth == 4) return d;
  if ((d.width - 2 * d.padWidth) % 4 == 0) {
    const int32_t p = (d.padWidth + 3) / 4;
    d.width = (d.width - 2 * d.padWidth) / 4 + 2 * p;
    d.padWidth = p;
    d.packedWidth = 4;
  }
  return d;
}
}  // namespace

// Gives the plain result size, one value per element and without the output border, whereas
// preloading adds both packing and border. Null parameters give a default record with no channels.
CNNDimension ConvolutionLayer::outputDimensionWithPara(const CNNConvolutionPara* p, const CNNDimension& in) {
  CNNDimension out;
  if (!p) return out;
  const int32_t hd = in.height - 2 * in.padHeight, wd = (in.width - 2 * in.padWidth) * in.packedWidth;
  out.num = in.num;
  out.channel = p->outputChannel;
  // For 112 content rows, kernel 3, padding 1, dilation 1 and stride 2 this is (112 + 2 - 2 - 1) /
  // 2 + 1 = 56. The clamp on the stride avoids a division by zero.
  out.height = (hd + 2 * p->padHeight - (p->kernelHeight - 1) * p->dilationHeight - 1) / std::max(p->strideHeight, 1) + 1;
  out.width = (wd + 2 * p->padWidth - (p->kernelWidth - 1) * p->dilationWidth - 1) / std::max(p->strideWidth, 1) + 1;
  return out;
}

bool ConvolutionLayer::initWithPara(const CNNConvolutionPara& para, const CNNDimension& input,
                                    std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  convolutionPara_ = para;
  // Reads convolutionPara_, so the parameters have to be stored first.
  preloadWithInputDimension(input);
  return true;
}

// Takes and returns content sizes in values. It runs while preloading, before construction has
// checked the ranges, hence the clamped strides.
void ConvolutionLayer::outputSize(int32_t hd, int32_t wd, int32_t* oh, int32_t* ow) const {
  const CNNConvolutionPara& p = convolutionPara_;
  *oh = (hd + 2 * p.padHeight - (p.kernelHeight - 1) * p.dilationHeight - 1) / std::max(p.strideHeight, 1) + 1;
  *ow = (wd + 2 * p.padWidth - (p.kernelWidth - 1) * p.dilationWidth - 1) / std::max(p.strideWidth, 1) + 1;
}

// Inverts the convolution formula: 56 rows with stride 2, kernel 4 and padding 1 give 55 * 2 + 4 -
// 2 = 112. Dilation plays no part.
void DeconvolutionLayer::outputSize(int32_t hd, int32_t wd, int32_t* oh, int32_t* ow) const {
  const CNNConvolutionPara& p = convolutionPara_;
  *oh = (hd - 1) * p.strideHeight + p.kernelHeight - 2 * p.padHeight;
  *ow = (wd - 1) * p.strideWidth + p.kernelWidth - 2 * p.padWidth;
}

void ConvolutionLayer::preloadWithInputDimension(const CNNDimension& given) {
  const CNNDimension d = pack_input(given);
  // Compares the packed form, so a packed and an unpacked description of the same input count as
  // equal if their borders agree once packed. Only the input is compared, so the parameters must
  // be final before the first call.
  if (hasDimension_ && d == inputDimension_) return;
  hasDimension_ = true;
  inputDimension_ = d;
  const int32_t hd = d.height - 2 * d.padHeight, wd = (d.width - 2 * d.padWidth) * d.packedWidth;
  int32_t oh, ow;
  outputSize(hd, wd, &oh, &ow);
  CNNDimension out;
  out.num = convolutionPara_.numGroup;
  out.channel = convolutionPara_.outputChannel;
  out.height = oh;
  out.width = ow;
  // Packing is decided on the bare content width, before the border is added. A content width of
  // 56 becomes 14 elements, and an outputPadWidth of 1 then makes 16, with the border counted in
  // packed elements of four values.
  if (ow % 4 == 0) {
    out.width = ow / 4;
    out.packedWidth = 4;
  }
  out.height += 2 * convolutionPara_.outputPadHeight;
  out.width += 2 * convolutionPara_.outputPadWidth;
  out.padHeight = convolutionPara_.outputPadHeight;
  out.padWidth = convolutionPara_.outputPadWidth;
  outputDimension_ = out;
  writeDimensions();
}

void ConvolutionLayer::writeDimensions() {
  // On the first preload there is no buffer yet; construction fills it from the same two records.
  if (!dimensionsBuffer_ || !dimensionsBuffer_->mtlBuffer()) return;
  auto* p = static_cast<unsigned char*>(dimensionsBuffer_->mtlBuffer()->contents());
  // The layout is the input record at byte 0 and the output record at byte 28, and must stay equal
  // to the one built in constructWithConvolutionData.
  std::memcpy(p, &inputDimension_, sizeof(CNNDimension));
  std::memcpy(p + sizeof(CNNDimension), &outputDimension_, sizeof(CNNDimension));
}

NSErrorPtr ConvolutionLayer::constructWithConvolutionData(const layer_res* conv, const layer_param*,
                                                          const layer_res* batchNormData, const layer_param* preluPara,
                                                          const layer_res* preluData) {
  // A null pointer or a record of another type casts to null and is then treated as absent, not as
  // an error.
  auto* cdata = dynamic_cast<const conv_layer_data*>(conv);
  auto* bn = dynamic_cast<const batchnormex_layer_data*>(batchNormData);
  auto* prelu = dynamic_cast<const prelu_layer_data*>(preluData);
  const CNNConvolutionPara& p = convolutionPara_;
  auto dev = device();
  if (!dev) return kelvo_error(3, "device nil");
  // Configurations whose weights the kernels cannot hold are refused before anything is uploaded.
  if (p.numGroup != 1) return kelvo_error(101, "grouped convolution is not built for the GPU");
  if (p.inputChannel < 1 || p.outputChannel < 1 || p.kernelHeight < 1 || p.kernelWidth < 1 || p.strideHeight < 1 ||
      p.strideWidth < 1 || p.dilationHeight < 1 || p.dilationWidth < 1)
    return kelvo_error(101, "convolution parameters out of range");
  // Widened to 64 bits so that large kernel sizes cannot overflow the products compared below.
  const int64_t taps = int64_t{p.kernelHeight} * p.kernelWidth;
  const bool block = p.inputChannel == 64 && p.outputChannel == 64;
  if (block && taps > kBlockTaps) return kelvo_error(101, "64 to 64 weight block holds at most 36 taps");
  const int64_t nweights = int64_t{p.inputChannel} * p.outputChannel * taps;
  if (cdata && cdata->weights && cdata->weights_count() < nweights)
    return kelvo_error(101, "conv_layer_data weights shorter than the kernel");
  if (cdata && cdata->bias && cdata->bias_count() < p.outputChannel)
    return kelvo_error(101, "conv_layer_data bias shorter than the output channels");
  // Set by preloading from the output channel count; the normalisation arrays are read up to this
  // index, so they are measured against it first.
  const int32_t C = outputDimension_.channel;
  if (bn && bn->factor && ((bn->mean && bn->mean_raw.float_count() < C) ||
                           (bn->variance && bn->variance_raw.float_count() < C)))
    return kelvo_error(101, "batch normalisation data shorter than the output channels");
  auto* pp = dynamic_cast<const prelu_layer_param*>(preluPara);
  const bool shared_slope = pp && pp->slope_shared;
  // A shared slope needs one value, otherwise one per output channel is read.
  if (prelu && (!prelu->slopes || prelu->slopes_raw.float_count() < (shared_slope ? 1 : p.outputChannel)))
    return kelvo_error(101, "prelu slopes shorter than the output channels");

  char name[256];
  // The name must match a function in the library character for character, so the order of the
  // fields is part of the contract. A 3 x 3 layer from 64 to 64 channels with stride, padding and
  // dilation 1, normalisation, prelu and packing on both sides asks for
  // convolution_64_64_3_3_1_1_1_1_1_1_bn_prelu_pack_4_4.
  std::snprintf(name, sizeof name, "%s_%d_%d_%d_%d_%d_%d_%d_%d_%d_%d_%s%spack_%d_%d",
                isDeconvolution() ? "deconvolution" : "convolution", p.inputChannel, p.outputChannel,
                p.kernelHeight, p.kernelWidth, p.strideHeight, p.strideWidth, p.padHeight, p.padWidth,
                p.dilationHeight, p.dilationWidth, bn ? "bn_" : "", prelu ? "prelu_" : "", inputDimension_.packedWidth,
                outputDimension_.packedWidth);
  functionName_ = name;
  // Comes before the uploads, so a failed lookup returns without having created any buffer.
  if (NSErrorPtr err = obtainPipeline(functionName_)) return err;

  if (cdata && cdata->weights) {
    if (block) {
      // The block has a fixed size whatever the kernel: a 3 x 3 kernel fills the first 4096 * 9 =
      // 36864 floats and the other 27 taps stay zero. The earlier limit of 36 taps keeps the copy
      // inside the vector.
      std::vector<float> w(size_t{4096} * kBlockTaps, 0.0f);
      std::memcpy(w.data(), cdata->weights, static_cast<size_t>(4096 * taps) * sizeof(float));
      weightsBuffer_ = CNNBuffer::initWithBytes(w.data(), w.size() * sizeof(float), *dev);
    } else {
      weightsBuffer_ =
          CNNBuffer::initWithBytes(cdata->weights, static_cast<size_t>(nweights) * sizeof(float), *dev);
    }
    weightsBuffer_->setName("weightsBuffer");
  }
  if (cdata && cdata->bias) {
    biasBuffer_ = CNNBuffer::initWithBytes(cdata->bias, static_cast<size_t>(p.outputChannel) * sizeof(float), *dev);
    biasBuffer_->setName("biasBuffer");
  }
  if (bn && bn->factor) {
    // The stored statistics are scaled by the inverse of the factor: factor 2 turns a mean of 3
    // into 1.5. A factor of 0 gives scale 0 instead of a division by zero.
    const float sf = bn->factor[0] == 0.0f ? 0.0f : 1.0f / bn->factor[0];
    if (bn->mean) {
      std::vector<float> m(static_cast<size_t>(C));
      for (int32_t c = 0; c < C; ++c) m[static_cast<size_t>(c)] = bn->mean[c] * sf;
      meanBuffer_ = CNNBuffer::initWithBytes(m.data(), m.size() * sizeof(float), *dev);
      meanBuffer_->setName("meanBuffer");
    }
    if (bn->variance) {
      std::vector<float> v(static_cast<size_t>(C));
      // Despite its name the buffer holds the inverse standard deviation: variance 8 with factor 2
      // gives 1 / sqrt(4 + 1e-5), about 0.5. The small constant keeps a zero variance finite.
      for (int32_t c = 0; c < C; ++c) v[static_cast<size_t>(c)] = 1.0f / std::sqrt(bn->variance[c] * sf + 1e-5f);
      varianceBuffer_ = CNNBuffer::initWithBytes(v.data(), v.size() * sizeof(float), *dev);
      varianceBuffer_->setName("varianceBuffer");
    }
  }
  // Without prelu a single zero is still uploaded, so the slope slot is filled and the dimensions
  // keep their place after it.
  std::vector<float> slopes(1, 0.0f);
  if (prelu) {
    // A shared slope is repeated for each output channel, so the buffer has the same form in both
    // cases.
    slopes.assign(static_cast<size_t>(p.outputChannel), prelu->slopes[0]);
    if (!shared_slope) std::copy(prelu->slopes, prelu->slopes + p.outputChannel, slopes.begin());
  }
  preluBuffer_ = CNNBuffer::initWithBytes(slopes.data(), slopes.size() * sizeof(float), *dev);
  preluBuffer_->setName("preluBuffer");
  unsigned char dims[2 * sizeof(CNNDimension)];
  std::memcpy(dims, &inputDimension_, sizeof(CNNDimension));
  std::memcpy(dims + sizeof(CNNDimension), &outputDimension_, sizeof(CNNDimension));
  dimensionsBuffer_ = CNNBuffer::initWithBytes(dims, sizeof dims, *dev);
  dimensionsBuffer_->setName("dimensions");
  return std::nullopt;
}

bool ConvolutionLayer::encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer,
                                               const std::shared_ptr<CNNImage>& source,
                                               const std::shared_ptr<CNNImage>& destination) {
  // Tested before an encoder is requested, so a refusal leaves the command buffer untouched.
  if (!pipelineState_) return false;
  mtl::ComputeEncoder* enc = commandBuffer.computeCommandEncoder();
  enc->label = "convEncoder";
  if (source) source->attachToCommandEncoder(enc, 0, 0);
  if (destination) destination->attachToCommandEncoder(enc, 0, 1);
  if (weightsBuffer_) weightsBuffer_->attachToCommandEncoder(enc, 0, 2);
  if (biasBuffer_) biasBuffer_->attachToCommandEncoder(enc, 0, 3);
  // Slots after the bias depend on normalisation: without it the slopes take 4 and the dimensions
  // 5; with both statistics present those take 4 and 5, the slopes 6 and the dimensions 7.
  size_t next = 4;
  if (meanBuffer_ && varianceBuffer_) {
    meanBuffer_->attachToCommandEncoder(enc, 0, 4);
    varianceBuffer_->attachToCommandEncoder(enc, 0, 5);
    next = 6;
  }
  if (preluBuffer_) preluBuffer_->attachToCommandEncoder(enc, 0, next++);
  if (dimensionsBuffer_) dimensionsBuffer_->attachToCommandEncoder(enc, 0, next);
  enc->setComputePipelineState(pipelineState_->mtlPipeline());
  mtl::Size3 groups, threads;
  findBestThreadgroupsPerGrid(&groups, &threads);
  enc->dispatchThreadgroups(groups, threads);
  enc->endEncoding();
  return true;
}

namespace {
// A grid dimension of 0 would leave the output unwritten; every dimension dispatches at least one group.
uint64_t at_least_one(int64_t v) { return v < 1 ? 1 : static_cast<uint64_t>(v); }
}  // namespace

void ConvolutionLayer::findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) {
  const CNNDimension& o = outputDimension_;
  // Content size without the border, with W in elements, so a packed row of 56 values counts as
  // 14.
  const int64_t W = o.width - 2 * o.padWidth, H = o.height - 2 * o.padHeight;
  const int32_t IC = convolutionPara_.inputChannel, OC = convolutionPara_.outputChannel;
  const auto oc = static_cast<uint64_t>(std::max(OC, 1));
  // In the three unpacked grids each thread answers for four values. For the general case, a 56 x
  // 56 output gets 28 x 28 groups of one thread per channel, a quarter of the values.
  if (o.packedWidth == 1) {
    if (IC == 128 && OC == 2) {
      *threads = {2, 2, 2};
      *groups = {at_least_one(W / 4), at_least_one(H / 4), 1};
    } else if (IC == 3 && OC == 8) {
      *threads = {1, 1, 8};
      *groups = {at_least_one(W / 4), at_least_one(H), 1};
    } else {
      *threads = {1, 1, oc};
      *groups = {at_least_one(W / 2), at_least_one(H / 2), 1};
    }
    return;
  }
  // Packed grids mostly halve the rows: 14 x 56 elements with 64 channels get 14 x 28 groups of 64
  // threads, two elements per thread. The dilated 96 and 64 channel layers run one thread per
  // element. Grid and shader function must agree, so change them together.
  if (IC == 128 && OC == 2) {
    *threads = {1, 1, 2};
    *groups = {at_least_one(W), at_least_one(H / 2), 1};
  } else if (((IC == 96 && OC == 96) || (IC == 64 && OC == 64)) && convolutionPara_.padWidth == 4 &&
             convolutionPara_.dilationWidth == 4) {
    *threads = {1, 1, oc};
    *groups = {at_least_one(W), at_least_one(H), 1};
  } else if (OC == 1) {
    *threads = {1, 1, 2};
    *groups = {at_least_one(W), at_least_one(H / 2), 1};
  } else {
    *threads = {1, 1, oc};
    *groups = {at_least_one(W), at_least_one(H / 2), 1};
  }
}

// Packed grids use a depth of 8 threads whatever the output channel count. For 48 to 1, W / 2 by H
// / 4 groups of 8 come to one thread per element.
void DeconvolutionLayer::findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) {
  const CNNDimension& o = outputDimension_;
  const int64_t W = o.width - 2 * o.padWidth, H = o.height - 2 * o.padHeight;
  const bool c48_1 = convolutionPara_.inputChannel == 48 && convolutionPara_.outputChannel == 1;
  if (o.packedWidth == 1) {
    // Only 48 -> 1 has a defined unpacked grid; other unpacked outputs get the same one-thread-per-pixel grid.
    *threads = {1, 1, 1};
    *groups = {at_least_one(W), at_least_one(H), 1};
  } else if (c48_1) {
    *threads = {1, 1, 8};
    *groups = {at_least_one(W / 2), at_least_one(H / 4), 1};
  } else {
    *threads = {1, 1, 8};
    *groups = {at_least_one(W), at_least_one(H / 2), 1};
  }
}

NSErrorPtr ConvolutionLayerMPS::constructWithWeights(const float*, const float*, const float*) {
  return std::nullopt;
}

}  // namespace kelvo
