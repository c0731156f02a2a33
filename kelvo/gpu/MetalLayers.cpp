/*
 * Holds the geometry arithmetic, shader lookup and dispatch sizing of the smaller GPU kernels.
 * Initialisation stores the parameters and derives the output dimensions; construction must follow
 * it, because the shader names are mostly built from those dimensions and the parameter buffers
 * are filled from them. A later preload recomputes the dimensions and overwrites the same buffers,
 * but leaves the pipeline as it was. An encode asks grid() for a size based on the current
 * dimensions, binds images and buffers at fixed indices and dispatches. The dimension members are
 * thus the shared state that ties shader name, buffer contents and grid together.
 */
#include "kelvo/gpu/MetalLayers.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {
// Group height of 2 or 1 that divides h exactly, so the division by it in the grids leaves no rows
// over: 30 gives 2, 7 gives 1.
int32_t h2(int64_t h) { return h % 2 == 0 ? 2 : 1; }
// The same idea up to 4: 12 gives 4, 10 gives 2, 7 gives 1.
int32_t h4(int64_t h) { return h % 4 == 0 ? 4 : h2(h); }
// Clamps before the cast, since a negative count would otherwise wrap to a huge unsigned group
// count.
uint64_t u(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }
// Rounds up, so a partly filled group still counts: 33 over 32 gives 2. A non-positive argument
// gives 0, which also keeps a zero divisor away from the division.
uint64_t ceil_div(int64_t a, int64_t b) { return b <= 0 || a <= 0 ? 0 : static_cast<uint64_t>((a + b - 1) / b); }
}  // namespace

// --- shared ---

std::shared_ptr<mtl::PipelineState> CNNParamKernel::pipeline() const {
  if (ownPipeline_) return ownPipeline_;
  return pipelineState_ ? pipelineState_->mtlPipeline() : nullptr;
}

// Preloads call this before construction too, when there is no buffer yet; it then does nothing,
// and makeDimensions later copies whatever geometry is current.
void CNNParamKernel::writeDimensions() {
  if (!dimensionsBuffer_ || !dimensionsBuffer_->mtlBuffer()) return;
  auto* p = static_cast<unsigned char*>(dimensionsBuffer_->mtlBuffer()->contents());
  const size_t n = dimensionsBuffer_->mtlBuffer()->length();
  std::memcpy(p, &inputDimension_, sizeof(CNNDimension));
  // A buffer made with input_only has room for one record, so the length decides whether the
  // output record may be written behind it.
  if (n >= 2 * sizeof(CNNDimension)) std::memcpy(p + sizeof(CNNDimension), &outputDimension_, sizeof(CNNDimension));
}

// Lays out the input record first and the output record directly after it, the order
// writeDimensions keeps when it rewrites them. With input_only the array is still filled whole and
// only the copied length is shorter.
NSErrorPtr CNNParamKernel::makeDimensions(bool input_only, const char* name) {
  auto dev = device();
  if (!dev) return kelvo_error(3, "device nil");
  unsigned char dims[2 * sizeof(CNNDimension)];
  std::memcpy(dims, &inputDimension_, sizeof(CNNDimension));
  std::memcpy(dims + sizeof(CNNDimension), &outputDimension_, sizeof(CNNDimension));
  dimensionsBuffer_ = CNNBuffer::initWithBytes(dims, input_only ? sizeof(CNNDimension) : sizeof dims, *dev);
  dimensionsBuffer_->setName(name);
  return std::nullopt;
}

void CNNParamKernel::bindParameters(mtl::ComputeEncoder* encoder) const {
  if (dimensionsBuffer_) dimensionsBuffer_->attachToCommandEncoder(encoder, 0, 2);
}

// Reports an undetermined grid as zero groups instead of failing. The sizes are those of grid()
// itself: the raising to at least one group happens only while encoding, so a 0 here can still be
// dispatched as 1.
void CNNParamKernel::findBestThreadgroupsPerGrid(mtl::Size3* groups, mtl::Size3* threads) {
  if (!grid(groups, threads)) {
    *groups = {0, 0, 0};
    *threads = {1, 1, 1};
  }
}

bool CNNParamKernel::encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer,
                                             const std::shared_ptr<CNNImage>& source,
                                             const std::shared_ptr<CNNImage>& destination) {
  auto p = pipeline();
  mtl::Size3 groups, threads;
  // Tested before an encoder is requested, so a refused encode adds nothing to the command buffer.
  // The caller learns of it from the return value, and the destination keeps its old contents.
  if (!p || !grid(&groups, &threads)) {
    kelvo_log("%s: no grid for this geometry, nothing dispatched", label());
    return false;
  }
  mtl::ComputeEncoder* enc = commandBuffer.computeCommandEncoder();
  enc->label = label();
  if (source) source->attachToCommandEncoder(enc, 0, 0);
  if (destination) destination->attachToCommandEncoder(enc, 0, 1);
  bindParameters(enc);
  enc->setComputePipelineState(p);
  // The kernels split their output over whatever grid runs; a grid dimension of 0 would leave it unwritten.
  groups = {std::max<uint64_t>(groups.x, 1), std::max<uint64_t>(groups.y, 1), std::max<uint64_t>(groups.z, 1)};
  enc->dispatchThreadgroups(groups, threads);
  enc->endEncoding();
  return true;
}

// --- EltwiseLayer ---

bool EltwiseLayer::initWithPara(const CNNConvolutionPara&, const CNNDimension& input,
                                std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  inputDimension_ = input;
  outputDimension_ = input;
  // Only the channel count changes; height, width, padding and packing stay those of the input,
  // which is why the input record alone is enough for the shader.
  outputDimension_.channel = 1;
  return true;
}

NSErrorPtr EltwiseLayer::construct() {
  char name[96];
  // Channel count and packing pick the shader, for example eltwise_exp_sigmoid_2_pack_4, so a
  // combination works only if the library has a function of that exact name.
  std::snprintf(name, sizeof name, "eltwise_exp_sigmoid_%d_pack_%d", inputDimension_.channel,
                inputDimension_.packedWidth);
  functionName_ = name;
  if (NSErrorPtr err = obtainPipeline(name)) return err;
  return makeDimensions(true, "dimension");
}

bool EltwiseLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  // The fallback of 32 matters only to a size query before construction; an encode has already
  // given up without a pipeline.
  const uint64_t e = pipelineState_ ? pipelineState_->threadExecutionWidth() : 32;
  // The image is treated as one flat run of stored elements, multiplied in 64 bits so that large
  // sizes do not overflow. With 100 rows of 25 elements and a width of 32, n is 2500: two channels
  // round up to 79 groups, other counts round down to 78.
  const int64_t n = int64_t{outputDimension_.height} * outputDimension_.width;
  *threads = {e, 1, 1};
  *groups = {inputDimension_.channel == 2 ? ceil_div(n, static_cast<int64_t>(e)) : u(n / static_cast<int64_t>(e)), 1, 1};
  return true;
}

// --- ReLU and sigmoid placeholders ---

bool ReLULayer::initWithPara(const kvo_layer_info* info, std::shared_ptr<mtl::Device> device,
                             std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  info_ = info;
  return true;
}

bool SigmoidLayer::initWithPara(const kvo_layer_info* info, std::shared_ptr<mtl::Device> device,
                                std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  info_ = info;
  return true;
}

bool SigmoidLayer::encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer, const std::shared_ptr<CNNImage>& source,
                                           const std::shared_ptr<CNNImage>&) {
  auto dev = device();
  auto lib = library();
  if (!dev || !lib) return false;
  NSErrorPtr err;
  auto p = MetalUtility::buildPipelineWithFuncName("sigmoid", *dev, *lib, &err);
  mtl::ComputeEncoder* enc = commandBuffer.computeCommandEncoder();
  if (source) source->attachToCommandEncoder(enc, 0, 0);
  if (p) enc->setComputePipelineState(p);
  // Metal allows one open encoder per command buffer, so this one must be closed, even without a
  // dispatch, before the next kernel can encode.
  enc->endEncoding();
  return true;
}

// --- ResizeLayer ---

bool ResizeLayer::initWithPara(const ResizePara& para, const CNNDimension& input,
                               std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  // The parameters have to be in place before the preload below, which reads both the scale
  // factors and the formats.
  para_ = para;
  preloadWithInputDimension(input);
  return true;
}

void ResizeLayer::preloadWithInputDimension(const CNNDimension& given) {
  const CNNDimension d = unpack_dimension(given);
  // The comparison uses the converted geometry because that is what inputDimension_ stores. It
  // looks at the dimensions alone, so a change of scale must clear hasDimension_ first, as
  // preloadWithPara does.
  if (hasDimension_ && d == inputDimension_) return;
  hasDimension_ = true;
  inputDimension_ = d;
  CNNDimension out;
  if (rgba()) {
    auto ow = static_cast<int32_t>(std::floor(static_cast<float>(d.contentWidth()) * para_.scaleX));
    auto oh = static_cast<int32_t>(std::floor(static_cast<float>(d.contentHeight()) * para_.scaleY));
    // Rounds up to a multiple of 4, which the grid relies on for its whole groups. A content of
    // 100 by 50 at scale 0.5 becomes 50 by 25 and then 52 by 28.
    ow = (ow + 3) / 4 * 4;
    oh = (oh + 3) / 4 * 4;
    // The input's padding is added back unscaled on both sides, after the rounding, so only the
    // content is a multiple of 4.
    out = {d.num, d.channel, oh + 2 * d.padHeight, ow + 2 * d.padWidth, d.padHeight, d.padWidth, 1};
  } else {
    const auto ow = static_cast<int32_t>(std::floor(static_cast<float>(d.width) * para_.scaleX));
    const auto oh = static_cast<int32_t>(std::floor(static_cast<float>(d.height) * para_.scaleY));
    // The width is stored in packs when it divides by 4: 128 at scale 0.5 gives 64, stored as 16
    // packs, while 100 gives 50 and stays unpacked. The height is never rounded up here.
    out = ow % 4 == 0 ? CNNDimension{d.num, d.channel, oh, ow / 4, 0, 0, 4}
                      : CNNDimension{d.num, d.channel, oh, ow, 0, 0, 1};
  }
  outputDimension_ = out;
  if (dimensionsBuffer_) {
    writeDimensions();
    // The ratio comes from the final sizes, so rounding is included: 100 pixels resized to 52 give
    // about 1.923, not 2. Multiplying by packedWidth turns packs into pixels, so that both sides
    // are in the same unit.
    const float sx = static_cast<float>(int64_t{inputDimension_.contentWidth()} * inputDimension_.packedWidth) /
                     static_cast<float>(int64_t{out.contentWidth()} * out.packedWidth);
    const float sy = static_cast<float>(inputDimension_.contentHeight()) / static_cast<float>(out.contentHeight());
    if (scaleXBuffer_) std::memcpy(scaleXBuffer_->mtlBuffer()->contents(), &sx, sizeof sx);
    if (scaleYBuffer_) std::memcpy(scaleYBuffer_->mtlBuffer()->contents(), &sy, sizeof sy);
  }
}

void ResizeLayer::preloadWithPara(const ResizePara& para, const CNNDimension& d) {
  // Without this reset, new factors with an unchanged input would hit the early return of the
  // preload and keep the old output size. Differences within FLT_EPSILON count as equal.
  if (std::fabs(para.scaleX - para_.scaleX) > FLT_EPSILON || std::fabs(para.scaleY - para_.scaleY) > FLT_EPSILON) {
    inputDimension_ = CNNDimension();
    hasDimension_ = false;
  }
  para_ = para;
  preloadWithInputDimension(d);
}

// The float shader's name fixes the channel count and both packings; resize_float_1_pack_1_4, for
// example, has an unpacked input and an output in packs of 4. A preload does not look up another
// pipeline, so later geometries have to keep the packing seen here.
NSErrorPtr ResizeLayer::constructWithLayerData(const layer_res*) {
  char name[96];
  if (rgba())
    std::snprintf(name, sizeof name, "resize_rgba888_rgba888");
  else
    std::snprintf(name, sizeof name, "resize_float_%d_pack_%d_%d", inputDimension_.channel,
                  inputDimension_.packedWidth, outputDimension_.packedWidth);
  functionName_ = name;
  if (NSErrorPtr err = obtainPipeline(name)) return err;
  if (NSErrorPtr err = makeDimensions(false, "dimensions")) return err;
  // makeDimensions has already returned an error if there was no device, so the dereferences below
  // depend on coming after it.
  auto dev = device();
  const float sx = 1.0f / para_.scaleX, sy = 1.0f / para_.scaleY;
  scaleXBuffer_ = CNNBuffer::initWithBytes(&sx, sizeof sx, *dev);
  scaleXBuffer_->setName("scaleX");
  scaleYBuffer_ = CNNBuffer::initWithBytes(&sy, sizeof sy, *dev);
  scaleYBuffer_->setName("scaleY");
  return std::nullopt;
}

// The base puts the dimensions at index 2, and the two factors follow at 3 and 4; these positions
// are part of the agreement with the shader.
void ResizeLayer::bindParameters(mtl::ComputeEncoder* encoder) const {
  CNNParamKernel::bindParameters(encoder);
  if (scaleXBuffer_) scaleXBuffer_->attachToCommandEncoder(encoder, 0, 3);
  if (scaleYBuffer_) scaleYBuffer_->attachToCommandEncoder(encoder, 0, 4);
}

bool ResizeLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  const CNNDimension& o = outputDimension_;
  const int64_t W = o.contentWidth(), H = o.contentHeight();
  // The wider shapes all hold 32 threads (32 by 1, 16 by 2, 8 by 4), the fallback 16. Content
  // sides are multiples of 4, so the divisions are exact: 52 by 28 falls to 4 by 4 and gives 13 by
  // 7 groups.
  if (rgba()) {
    uint64_t a = 4, b = 4;
    if (W % 32 == 0) {
      a = 32;
      b = 1;
    } else if (W % 16 == 0) {
      a = 16;
      b = 2;
    } else if (W % 8 == 0) {
      a = 8;
      b = 4;
    }
    *threads = {a, b, 1};
    *groups = {u(W) / a, u(H) / b, 1};
    return true;
  }
  if (o.channel != 1) return false;
  // Here W counts packs and a group is one row high. When neither width fits, the idle threads of
  // the last group are compared, doubled for 16: W = 40 leaves 24 against 16 and takes three
  // groups of 16, while W = 20 leaves 12 against 24 and takes one group of 32.
  if (o.packedWidth == 4) {
    int64_t a;
    if (W % 32 == 0)
      a = 32;
    else if (W % 16 == 0)
      a = 16;
    else
      a = (32 - W % 32) > 2 * (16 - W % 16) ? 16 : 32;
    *threads = {u(a), 1, 1};
    *groups = {ceil_div(W, a), u(H), 1};
    return true;
  }
  if (o.packedWidth == 1) {
    *threads = {2, 2, 1};
    *groups = {u(W / 2), u(H / 2), 1};
    return true;
  }
  return false;
}

// --- MakeBorderLayer ---

bool MakeBorderLayer::initWithPara(const MakeBorderPara& para, const CNNDimension& input,
                                   std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  para_ = para;
  preloadWithInputDimension(input);
  return true;
}

void MakeBorderLayer::preloadWithInputDimension(const CNNDimension& given) {
  const CNNDimension d = unpack_dimension(given);
  if (hasDimension_ && d == inputDimension_) return;
  hasDimension_ = true;
  inputDimension_ = d;
  // Starts from the input so that padding and packing carry over, then grows by the borders: 100
  // wide with 2 on the left and 2 on the right gives 104.
  outputDimension_ = d;
  outputDimension_.height += para_.top + para_.bottom;
  outputDimension_.width += para_.left + para_.right;
  writeDimensions();
}

NSErrorPtr MakeBorderLayer::constructWithLayerData(const layer_res*) {
  char name[128];
  // The border sizes are part of the shader name, in the order left, top, right, bottom. Borders
  // of 1, 2, 1, 2 on one unpacked channel ask for make_border_1_2_1_2_1_pack_1_1, so a border
  // works only if the library has a function for it.
  std::snprintf(name, sizeof name, "make_border_%d_%d_%d_%d_%d_pack_%d_%d", para_.left, para_.top, para_.right,
                para_.bottom, inputDimension_.channel, inputDimension_.packedWidth, outputDimension_.packedWidth);
  functionName_ = name;
  if (NSErrorPtr err = obtainPipeline(name)) return err;
  return makeDimensions(false, "dimensions");
}

bool MakeBorderLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  const CNNDimension& o = outputDimension_;
  if (o.channel != 1 || o.packedWidth != 1) return false;
  const int64_t W = o.width, H = o.height;
  if (W % 4 != 0) {
    *threads = {2, 2, 1};
    *groups = {u(W / 2), u(H / 2), 1};
    return true;
  }
  // From here the grid has one thread for every four pixels of a row, hence the extra division by
  // 4 below. For 48 by 30, a is 4 and b is 2, which gives 3 by 15 groups.
  int64_t a, b;
  if (W % 32 == 0) {
    a = 8;
    b = 1;
  } else if (W % 16 == 0) {
    a = 4;
    b = h2(H);
  } else if (W % 8 == 0) {
    a = 2;
    b = h4(H);
  } else {
    a = 1;
    b = h4(H);
  }
  *threads = {u(a), u(b), 1};
  *groups = {u(W / a / 4), u(H / b), 1};
  return true;
}

// --- AddPadingLayer ---

bool AddPadingLayer::initWithPara(const CNNAddPadingPara& para, const CNNDimension& input,
                                  std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  para_ = para;
  preloadWithInputDimension(input);
  return true;
}

void AddPadingLayer::preloadWithInputDimension(const CNNDimension& given) {
  const CNNDimension d = pack_dimension(given);
  inputDimension_ = d;
  const int32_t ph = para_.padHeight;
  // Padding is counted in stored units, so a packed image rounds it up to whole packs: a width
  // padding of 5 becomes 2 packs, 8 pixels.
  const int32_t pw = d.packedWidth == 4 ? (para_.padWidth + 3) / 4 : para_.padWidth;
  // The new padding replaces the old one instead of adding to it: a height of 30 with padding 1
  // becomes 34 for padding 3. A smaller padding than the input's shrinks the image.
  outputDimension_ = {d.num, d.channel, d.height + 2 * (ph - d.padHeight), d.width + 2 * (pw - d.padWidth), ph, pw,
                      d.packedWidth};
  writeDimensions();
}

NSErrorPtr AddPadingLayer::constructWithLayerData(const layer_res*) {
  char name[96];
  // Only the packings enter the name. The padding reaches the shader through the dimension
  // records, so one pipeline serves different paddings and a preload can change them.
  std::snprintf(name, sizeof name, "add_padding_pack_%d_%d", inputDimension_.packedWidth,
                outputDimension_.packedWidth);
  functionName_ = name;
  if (NSErrorPtr err = obtainPipeline(name)) return err;
  return makeDimensions(false, "dimensions");
}

bool AddPadingLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  const CNNDimension& o = outputDimension_;
  const int64_t W = o.contentWidth(), H = o.contentHeight();
  if (inputDimension_.channel == 3) {
    uint64_t s = 1;
    if (W % 4 == 0 && H % 4 == 0) {
      const uint64_t m = pipelineState_ ? pipelineState_->maxTotalThreadsPerThreadgroup() : 1024;
      s = m % 16 == 0 ? 4 : (m % 4 == 0 ? 2 : 1);
    }
    *threads = {s, s, 3};
    *groups = {u(W) / s / 2, u(H) / s / 2, 1};
    return true;
  }
  // Sized on the content without the padding. Each a and b below divides its side exactly: a
  // content of 24 by 10 takes groups of 8 by 2, 3 across and 5 down.
  if (inputDimension_.channel == 1 && o.channel == 1) {
    if (W % 4 != 0) {
      *threads = {2, 2, 1};
      *groups = {u(W / 2), u(H / 2), 1};
      return true;
    }
    int64_t a, b;
    if (W % 32 == 0) {
      a = 32;
      b = 1;
    } else if (W % 16 == 0) {
      a = 16;
      b = h2(H);
    } else if (W % 8 == 0) {
      a = 8;
      b = h4(H);
    } else {
      a = 4;
      b = h4(H);
    }
    *threads = {u(a), u(b), 1};
    *groups = {u(W / a), u(H / b), 1};
    return true;
  }
  return false;
}

// --- ScaleLayer and ChannelPack2PlaneLayer ---

namespace {
// Shared by the two layers below, which check their channel count first because this always
// returns true. The widest group that divides the row wins: 640 by 480 gives 20 by 480 groups of
// 32 by 1, and 720 by 1280 gives 45 by 640 groups of 16 by 2.
bool scale_grid(const CNNDimension& d, mtl::Size3* groups, mtl::Size3* threads) {
  const int64_t W = d.contentWidth(), H = d.contentHeight();
  int64_t a, b;
  if (W % 32 == 0) {
    a = 32;
    b = 1;
  } else if (W % 16 == 0) {
    a = 16;
    b = h2(H);
  } else if (W % 8 != 0) {
    a = 4;
    b = 4;
  } else {
    a = 8;
    b = h4(H);
  }
  *threads = {u(a), u(b), 1};
  *groups = {u(W / a), u(H / b), 1};
  return true;
}
}  // namespace

bool ScaleLayer::initWithInputDimension(const CNNDimension& input, const CNNDimension& output,
                                        std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  // The caller gives both sizes; no scale parameter exists here, and construction derives the
  // factors from the two.
  inputDimension_ = input;
  outputDimension_ = output;
  return true;
}

NSErrorPtr ScaleLayer::constructWithLayerData(const layer_res*) {
  auto dev = device();
  // The library is looked up here as well because this path builds the pipeline directly instead
  // of going through obtainPipeline.
  auto lib = library();
  if (!dev || !lib) return kelvo_error(3, "device nil");
  functionName_ = "scale_4_3";
  NSErrorPtr err;
  ownPipeline_ = MetalUtility::buildPipelineWithFuncName(functionName_, *dev, *lib, &err);
  if (!ownPipeline_) return err;
  if (NSErrorPtr e = makeDimensions(false, "dimensions")) return e;
  // Input pixels per output pixel: 1280 sampled down to 320 gives 4. The scale is therefore above
  // 1 when shrinking.
  const float sx = static_cast<float>(inputDimension_.width) / static_cast<float>(outputDimension_.width);
  const float sy = static_cast<float>(inputDimension_.height) / static_cast<float>(outputDimension_.height);
  scaleXBuffer_ = CNNBuffer::initWithBytes(&sx, sizeof sx, *dev);
  scaleXBuffer_->setName("scaleX");
  scaleYBuffer_ = CNNBuffer::initWithBytes(&sy, sizeof sy, *dev);
  scaleYBuffer_->setName("scaleY");
  return std::nullopt;
}

void ScaleLayer::bindParameters(mtl::ComputeEncoder* encoder) const {
  CNNParamKernel::bindParameters(encoder);
  if (scaleXBuffer_) scaleXBuffer_->attachToCommandEncoder(encoder, 0, 3);
  if (scaleYBuffer_) scaleYBuffer_->attachToCommandEncoder(encoder, 0, 4);
}

bool ScaleLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  // The output is tested, not the input, because the source is RGBA and the three planes are on
  // the destination side.
  if (outputDimension_.channel != 3) return false;
  return scale_grid(outputDimension_, groups, threads);
}

bool ChannelPack2PlaneLayer::initWithInputDimension(const CNNDimension& input, std::shared_ptr<mtl::Device> device,
                                                    std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  inputDimension_ = input;
  // The geometry is the same on both sides; only the order of the floats in memory differs.
  outputDimension_ = input;
  return true;
}

NSErrorPtr ChannelPack2PlaneLayer::constructWithLayerData(const layer_res*) {
  auto dev = device();
  auto lib = library();
  if (!dev || !lib) return kelvo_error(3, "device nil");
  functionName_ = "channel_pack_plane";
  NSErrorPtr err;
  ownPipeline_ = MetalUtility::buildPipelineWithFuncName(functionName_, *dev, *lib, &err);
  if (!ownPipeline_) return err;
  return makeDimensions(false, "dimensions");
}

bool ChannelPack2PlaneLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  if (inputDimension_.channel != 3) return false;
  return scale_grid(inputDimension_, groups, threads);
}

// --- ColorConvertLayer ---

bool ColorConvertLayer::initWithPara(const ColorConvertPara& para, const CNNDimension& input,
                                     std::shared_ptr<mtl::Device> device, std::shared_ptr<mtl::Library> library) {
  initWithDevice(std::move(device), std::move(library));
  para_ = para;
  preloadWithInputDimension(input);
  return true;
}

void ColorConvertLayer::preloadWithInputDimension(const CNNDimension& given) {
  // Type 1 keeps an unpacked input and a packed output, type 2 the reverse. The grid is later
  // sized on the packed side, so the two conversions must not be swapped.
  if (para_.type == 1) {
    const CNNDimension d = unpack_dimension(given);
    if (hasDimension_ && d == inputDimension_) return;
    inputDimension_ = d;
    CNNDimension out = d;
    out.channel = 1;
    outputDimension_ = pack_dimension(out);
  } else if (para_.type == 2) {
    const CNNDimension d = pack_dimension(given);
    if (hasDimension_ && d == inputDimension_) return;
    inputDimension_ = d;
    // Packs are turned back into pixels for the RGBA side, padding included: 25 packs of 4 become
    // a width of 100.
    outputDimension_ = {d.num, 4, d.height, d.width * d.packedWidth, d.padHeight, d.padWidth * d.packedWidth, 1};
  } else {
    kelvo_log("unsuport color convert");
    // Leaves the geometry untouched and hasDimension_ unset. Initialisation still returns true, so
    // the error for such a type first comes from construction.
    return;
  }
  hasDimension_ = true;
  writeDimensions();
}

NSErrorPtr ColorConvertLayer::constructWithLayerData(const layer_res*) {
  // This has to come before the name is built, because the choice below would treat every type
  // other than 1 as type 2.
  if (para_.type != 1 && para_.type != 2) return kelvo_error(3, "unsuport color convert");
  char name[96];
  std::snprintf(name, sizeof name, "%s_pack_%d",
                para_.type == 1 ? "color_convert_rgba_ycrcb" : "color_convert_ycrcb_rgba", outputDimension_.packedWidth);
  functionName_ = name;
  if (NSErrorPtr err = obtainPipeline(name)) return err;
  if (NSErrorPtr err = makeDimensions(false, "dimensions")) return err;
  // Copies the parameter struct byte for byte, so its field order and sizes must match what the
  // shader declares.
  paraBuffer_ = CNNBuffer::initWithBytes(&para_, sizeof para_, *device());
  paraBuffer_->setName("para");
  return std::nullopt;
}

// Picks the packed side and covers its content as a flat run in groups of 32 threads, rounded up.
// A content of 25 packs by 50 rows is 1250 elements and takes 40 groups.
bool ColorConvertLayer::grid(mtl::Size3* groups, mtl::Size3* threads) const {
  const CNNDimension* d = nullptr;
  if (para_.type == 1 && outputDimension_.packedWidth == 4) d = &outputDimension_;
  if (para_.type == 2 && inputDimension_.packedWidth == 4) d = &inputDimension_;
  if (!d) return false;
  *threads = {32, 1, 1};
  *groups = {ceil_div(int64_t{d->contentWidth()} * d->contentHeight(), 32), 1, 1};
  return true;
}

bool ColorConvertLayer::encodeWithCommandBuffer(mtl::CommandBuffer& commandBuffer,
                                                const std::vector<std::shared_ptr<CNNImage>>& sources,
                                                const std::vector<std::shared_ptr<CNNImage>>& destinations) {
  auto p = pipeline();
  mtl::Size3 groups, threads;
  // These counts are minimums: further images are ignored, but those within the count must not be
  // null.
  const size_t need_src = para_.type == 2 ? 3 : 1, need_dst = para_.type == 2 ? 1 : 3;
  if (!p || !grid(&groups, &threads) || sources.size() < need_src || destinations.size() < need_dst) return false;
  mtl::ComputeEncoder* enc = commandBuffer.computeCommandEncoder();
  enc->label = label();
  size_t index = 0;
  for (size_t i = 0; i < need_src; ++i) sources[i]->attachToCommandEncoder(enc, 0, index++);
  for (size_t i = 0; i < need_dst; ++i) destinations[i]->attachToCommandEncoder(enc, 0, index++);
  // Bound by hand instead of through bindParameters, which would put the dimensions at index 2,
  // where an image is already bound.
  if (dimensionsBuffer_) dimensionsBuffer_->attachToCommandEncoder(enc, 0, 4);
  if (paraBuffer_) paraBuffer_->attachToCommandEncoder(enc, 0, 5);
  enc->setComputePipelineState(p);
  // Only x can be 0, for an empty content; grid() sets the other two axes to 1.
  groups.x = std::max<uint64_t>(groups.x, 1);
  enc->dispatchThreadgroups(groups, threads);
  enc->endEncoding();
  return true;
}

}  // namespace kelvo
