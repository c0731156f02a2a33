/*
 * Turns the layers of a loaded CPU network into a chain of GPU convolution kernels and encodes
 * that chain into a caller's command buffer. initWithDevice comes first, since it supplies the
 * device and library and empties the kernel list that constructNetworkWith appends to.
 * Construction plans the borders, folds a following batch normalisation and PReLU into their
 * convolution, and passes each kernel's output geometry on as the next one's input. Preloading
 * repeats that geometry walk for a new input size without touching weights, and a forward then
 * allocates images from the resulting output dimensions.
 */
#include "kelvo/gpu/KelvoMetal.h"

#include "kelvo/gpu/ConvolutionLayer.h"
#include "kelvo/gpu/KelvoCPU.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

namespace {

// Swaps the border of a geometry while keeping its content: height 34 with border 1 holds 32 rows,
// so border 2 gives 32 + 4 = 36. Width works the same way in stored columns, which hold four
// values each when packed.
CNNDimension reborder(CNNDimension d, int32_t ph, int32_t pw) {
  d.height = d.height + 2 * ph - 2 * d.padHeight;
  d.width = d.width + 2 * pw - 2 * d.padWidth;
  d.padHeight = ph;
  d.padWidth = pw;
  return d;
}

}  // namespace

bool KelvoMetal::initWithDevice(std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  device_ = std::move(device);
  library_ = std::move(library);
  layers_.clear();
  return device_ != nullptr;
}

void KelvoMetal::getOrigLayerPadingWidth(std::vector<int32_t>* widths, std::vector<int32_t>* heights,
                                         const KelvoCPU* net) const {
  widths->clear();
  heights->clear();
  const int32_t n = net->getNetParam().layer_count;
  if (n <= 0) return;
  // One entry more than there are layers, so that the last layer can look up the entry after
  // itself and find 0.
  widths->assign(static_cast<size_t>(n) + 1, 0);
  heights->assign(static_cast<size_t>(n) + 1, 0);
  int32_t ph = 0, pw = 0;
  // Walks backwards so that each entry holds the padding of the nearest convolution at or after
  // it. With a convolution of ph 1, two other layers, then a convolution of ph 2, the heights are
  // {1, 2, 2, 2, 0}. An output is thus given the border its next reader needs.
  for (int32_t i = n - 1; i >= 0; --i) {
    const kvo_layer_info* info = net->getLayerInfo(i);
    if (info && (info->type == 1 || info->type == 22)) {
      if (auto* p = dynamic_cast<const conv_layer_param*>(net->getLayerParam(i))) {
        ph = p->ph;
        pw = p->pw;
      }
    }
    (*widths)[static_cast<size_t>(i)] = pw;
    (*heights)[static_cast<size_t>(i)] = ph;
  }
}

NSErrorPtr KelvoMetal::constructNetworkWith(KelvoCPU* net) {
  if (!net) return kelvo_error(100, "network nil");
  netCpu_ = net;
  const kvo_net_param param = net->getNetParam();
  const int32_t n = param.layer_count;
  std::vector<int32_t> plan_w, plan_h;
  getOrigLayerPadingWidth(&plan_w, &plan_h, net);
  const int32_t h0 = plan_h.empty() ? 0 : plan_h[0], w0 = plan_w.empty() ? 0 : plan_w[0];
  const int32_t H = param.input.height(), W = param.input.width();
  // Four values share a column when the width divides evenly: 224 becomes 56 columns, while 226
  // stays 226 columns with a packed width of 1. The border is added afterwards, in columns.
  const bool packed = W % 4 == 0;
  netInputDimention_ = {param.input.num(), param.input.channel(), H + 2 * h0, (packed ? W / 4 : W) + 2 * w0, h0, w0,
                        packed ? 4 : 1};
  // These lists are indexed by kernel, not by network layer: entry 0 is the border of the network
  // input and entry k + 1 that of kernel k's output, which is also kernel k + 1's input.
  dataPaddingWidths_.assign(1, w0);
  dataPaddingHeights_.assign(1, h0);
  CNNDimension D = netInputDimention_;
  int32_t i = 0;
  while (i < n && net->getLayerInfo(i)) {
    const int32_t type = net->getLayerInfo(i)->type;
    // A skipped layer leaves D alone, so the next convolution takes the previous kernel's output
    // geometry.
    if (type != 1 && type != 22) {
      kelvo_log("constructNetworkWith: unsurport layer type");
      ++i;
      continue;
    }
    auto* cp = dynamic_cast<const conv_layer_param*>(net->getLayerParam(i));
    if (!cp)
      return kelvo_error(100, type == 22 ? "ldeconvolution conv_layer_param nil" : "lconvolution conv_layer_param nil");
    const size_t next_plan = static_cast<size_t>(i) + 1;
    CNNConvolutionPara para{cp->ng, cp->ni, cp->no, cp->kh, cp->kw, cp->sh, cp->sw, cp->ph, cp->pw, cp->dilation_h,
                            cp->dilation_w, next_plan < plan_h.size() ? plan_h[next_plan] : 0,
                            next_plan < plan_w.size() ? plan_w[next_plan] : 0};
    const CNNDimension in = reborder(D, cp->ph, cp->pw);
    std::shared_ptr<ConvolutionLayer> layer =
        type == 22 ? std::make_shared<DeconvolutionLayer>() : std::make_shared<ConvolutionLayer>();
    layer->initWithPara(para, in, device_, library_);
    // Has to precede constructWithConvolutionData, which looks up the pipeline.
    layer->setPipeLineDelegate(&pipeLineManager_);
    layers_.push_back(layer);
    D = layer->outputDimension();
    dataPaddingWidths_.push_back(para.outputPadWidth);
    dataPaddingHeights_.push_back(para.outputPadHeight);
    const layer_res* data = net->getLayerData(i);
    if (!data) return kelvo_error(101, "layer data nil");
    if (!dynamic_cast<const conv_layer_data*>(data)) return kelvo_error(101, "conv_layer_data data nil");
    // A deconvolution is built without fused partners, so only one layer is consumed.
    if (type == 22) {
      if (NSErrorPtr err = layer->constructWithConvolutionData(data, nullptr, nullptr, nullptr, nullptr)) return err;
      ++i;
      continue;
    }
    const layer_param* bn_param = dynamic_cast<const batch_normex_layer_param*>(net->getLayerParam(i + 1));
    const layer_res* bn_data = dynamic_cast<const batchnormex_layer_data*>(net->getLayerData(i + 1));
    // The candidate is the layer that may hold the PReLU, and next is where the walk resumes.
    // Convolution 0, normalisation 1 and PReLU 2 give candidate 2 and next 3; without the
    // normalisation they are 1 and 2.
    int32_t candidate = i + 1, next = i + 2;
    if (bn_data) {
      candidate = i + 2;
      next = i + 3;
    }
    const layer_param* prelu_param = dynamic_cast<const prelu_layer_param*>(net->getLayerParam(candidate));
    const layer_res* prelu_data = dynamic_cast<const prelu_layer_data*>(net->getLayerData(candidate));
    // Two convolutions in a row make the second one the candidate; next drops from 2 to 1 so that
    // it gets its own kernel.
    if (dynamic_cast<const conv_layer_data*>(net->getLayerData(candidate))) {
      --next;  // the candidate is a convolution of its own
      prelu_param = nullptr;
      prelu_data = nullptr;
    }
    if (NSErrorPtr err = layer->constructWithConvolutionData(data, bn_param, bn_data, prelu_param, prelu_data))
      return err;
    i = next;
  }
  return std::nullopt;
}

void KelvoMetal::preloadForDataDimension(const CNNDimension& d) { preloadForDataDimension(d, d); }

void KelvoMetal::preloadForDataDimension(const CNNDimension&, const CNNDimension& given) {
  CNNDimension g = given;
  // Brings an unpacked width into the packed form used at construction, rounding the border up to
  // whole columns. Width 226 with border 1 has 224 values of content, giving 56 columns plus 2, so
  // 58.
  if (g.packedWidth != 4 && (g.width - 2 * g.padWidth) % 4 == 0) {
    const int32_t old_pad = g.padWidth;
    g.padWidth = (g.padWidth + 3) / 4;
    g.width = (g.width - 2 * old_pad) / 4 + 2 * g.padWidth;
    g.packedWidth = 4;
  }
  g = reborder(g, dataPaddingHeights_.empty() ? 0 : dataPaddingHeights_[0],
               dataPaddingWidths_.empty() ? 0 : dataPaddingWidths_[0]);
  // Compared after normalising, so the same size given packed or unpacked counts as unchanged and
  // the images and kernel geometry are kept.
  if (g == netInputDimention_) return;
  bufferCache_.clean();
  netInputDimention_ = g;
  CNNDimension D = g;
  for (size_t k = 0; k < layers_.size(); ++k) {
    // The same border entries as at construction, so only the content size differs between the two
    // walks.
    D = reborder(D, k < dataPaddingHeights_.size() ? dataPaddingHeights_[k] : 0,
                 k < dataPaddingWidths_.size() ? dataPaddingWidths_[k] : 0);
    layers_[k]->preloadWithInputDimension(D);
    D = layers_[k]->outputDimension();
  }
}

// Only encodes; committing the command buffer is left to the caller. Each kernel's output image
// becomes the next one's source, and the last is returned.
std::shared_ptr<CNNImage> KelvoMetal::forwardWithCNNImage(const std::shared_ptr<CNNImage>& image,
                                                          mtl::CommandBuffer& commandBuffer) {
  if (layers_.empty() || !device_) return nullptr;
  std::shared_ptr<CNNImage> current = image;
  for (auto& kernel : layers_) {
    std::shared_ptr<CNNImage> out =
        bufferCache_.requestBufferWithDimension(kernel->outputDimension(), 4, {current}, *device_);
    if (!out) return nullptr;
    kernel->encodeWithCommandBuffer(commandBuffer, current, out);  // the dispatch is checked by the commit
    current = out;
  }
  return current;
}

std::shared_ptr<CNNImage> KelvoMetal::forwardWithTexture(const std::shared_ptr<mtl::Texture>& texture,
                                                         mtl::CommandBuffer& commandBuffer) {
  if (!texture || !device_) return nullptr;
  const uint32_t w = texture->width(), h = texture->height();
  const CNNDimension dim{1, 4, static_cast<int32_t>(h), static_cast<int32_t>(w), 0, 0, 1};
  if (!inputImage_ || inputImage_->dimension().byteSize(1) != dim.byteSize(1))
    inputImage_ = CNNImage::initWithDimension(dim, 1, *device_);
  if (!inputImage_) return nullptr;
  // The copy is encoded ahead of the kernels in the same command buffer, so they read the filled
  // image. Rows are tightly packed at four bytes a pixel: 640 x 480 gives 2560 bytes a row and
  // 1228800 in all.
  mtl::BlitEncoder* blit = commandBuffer.blitCommandEncoder();
  blit->copyFromTexture(texture, 0, 0, {0, 0, 0}, {w, h, 1}, inputImage_->mtlBuffer(), 0, size_t{w} * 4,
                        size_t{w} * h * 4);
  // An encoder must be ended before the kernels can open theirs on this command buffer.
  blit->endEncoding();
  return forwardWithCNNImage(inputImage_, commandBuffer);
}

CNNDimension KelvoMetal::getOutputDataDimension() const {
  return layers_.empty() ? CNNDimension() : layers_.back()->outputDimension();
}

}  // namespace kelvo
