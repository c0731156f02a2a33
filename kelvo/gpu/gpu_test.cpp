// The GPU front on the compute stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>

#include "kelvo/codec/model_codec.h"
#include "kelvo/gpu/ConvolutionLayer.h"
#include "kelvo/gpu/Kelvo.h"
#include "kelvo/gpu/MetalLayers.h"
#include "kelvo/gpu/ShaderLibrary.h"
#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

using test::WeightsBuilder;

std::shared_ptr<mtl::Device> device() { return mtl::Device::createSystemDefault(); }

// The exclusion list keeps a caller from being handed the image it is still reading. Excluding the
// first image forces a second buffer; excluding the second then brings the first one back, so the
// cache stays at two.
TEST(GpuBuffers, CacheAlternatesAroundTheExcludedImage) {
  auto dev = device();
  CNNBufferCache cache;
  const CNNDimension d{1, 2, 4, 4, 0, 0, 1};
  auto first = cache.requestBufferWithDimension(d, 4, {}, *dev);
  ASSERT_TRUE(first);
  auto second = cache.requestBufferWithDimension(d, 4, {first}, *dev);
  ASSERT_TRUE(second);
  // Compares the underlying buffers, which is what decides whether two images would overwrite each
  // other.
  EXPECT_NE(second->mtlBuffer(), first->mtlBuffer()) << "the only fitting buffer was excluded";
  auto third = cache.requestBufferWithDimension(d, 4, {second}, *dev);
  EXPECT_EQ(third->mtlBuffer(), first->mtlBuffer());
  EXPECT_EQ(cache.size(), 2u);
  // A dimension with 0 channels yields no image and must not leave an entry in the cache either.
  EXPECT_FALSE(cache.requestBufferWithDimension({1, 0, 4, 4, 0, 0, 1}, 4, {}, *dev));
  EXPECT_EQ(cache.size(), 2u);
  cache.clean();
  EXPECT_EQ(cache.size(), 0u);

  // A CNNBuffer may not claim more than the buffer beneath it holds, here 9 bytes over 8, and a
  // length of 0 is refused as well.
  EXPECT_FALSE(CNNBuffer::initWithLength(9, dev->newBuffer(8)));
  EXPECT_FALSE(CNNBuffer::initWithLength(0, *dev));
  const float two[2] = {1.5f, -2.0f};
  auto b = CNNBuffer::initWithBytes(two, sizeof two, *dev);
  EXPECT_EQ(b->description(), "CNNBuffer: \n[1.5000 -2.0000 ]\n");
  // The storage mode belongs to the class, not to one image, and other tests in this program call
  // enableImageDebug, so the check runs only while private storage is in use.
  if (CNNTemporaryImage::usesPrivateStorage()) {
    EXPECT_TRUE(CNNTemporaryImage::initWithDimension(d, 4, *dev)->description().empty())
        << "private storage is not readable";
  }
}

TEST(GpuBuffers, PipelinesAreBuiltOnceByName) {
  auto dev = device();
  auto lib1 = make_kelvo_shader_library(), lib2 = make_kelvo_shader_library();
  CNNPipeLineManager m;
  NSErrorPtr err;
  auto a = m.pipelineWithFuncName("convolution_3_8_3_3_1_1_1_1_1_1_pack_1_1", *dev, *lib1, &err);
  ASSERT_TRUE(a);
  // Asking with a different library still returns the first pipeline: the manager goes by the name
  // alone.
  EXPECT_EQ(m.pipelineWithFuncName("convolution_3_8_3_3_1_1_1_1_1_1_pack_1_1", *dev, *lib2, &err), a);
  // A name that no resolver or fixed entry answers gives a null pipeline and fills the error with
  // domain, code and the requested name.
  EXPECT_FALSE(m.pipelineWithFuncName("no_such_function", *dev, *lib1, &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->domain, kKelvoErrorDomain);
  EXPECT_EQ(err->code, 3);
  EXPECT_EQ(err->userInfo["msg"], "computePipelineState nil, funcName: no_such_function");
}

// Layers get the pipeline manager as a raw pointer, so the fixture must outlive the layers it
// makes. The tests declare it first, which destroys it last.
struct ConvFixture {
  std::shared_ptr<mtl::Device> dev = device();
  std::shared_ptr<mtl::Library> lib = make_kelvo_shader_library();
  CNNPipeLineManager manager;
  std::shared_ptr<ConvolutionLayer> make(const CNNConvolutionPara& p, const CNNDimension& in) {
    auto layer = std::make_shared<ConvolutionLayer>();
    layer->initWithPara(p, in, dev, lib);
    layer->setPipeLineDelegate(&manager);
    return layer;
  }
};

TEST(GpuConvolution, GeometryNamesAndBuffers) {
  ConvFixture f;
  CNNConvolutionPara p{1, 3, 8, 3, 3, 2, 2, 1, 1, 1, 1, 0, 1};
  auto layer = f.make(p, {1, 3, 224, 224, 0, 0, 1});
  // The fields run num, channel, height, width, padHeight, padWidth, packedWidth. Width is counted
  // in units of packedWidth values, so 224 values become 56 units of 4.
  EXPECT_EQ(layer->inputDimension(), (CNNDimension{1, 3, 224, 56, 0, 0, 4}));
  // Kernel 3, stride 2 and padding 1 turn 224 into (224 + 2 - 3) / 2 + 1 = 112. In width that is
  // 28 units of 4, plus one border unit on each side, which makes 30.
  EXPECT_EQ(layer->outputDimension(), (CNNDimension{1, 8, 112, 30, 0, 1, 4}));
  // Here the last parameter is 0 and the width of 30 is not a multiple of 4; the layer keeps one
  // value per unit.
  auto unpacked = f.make(CNNConvolutionPara{1, 3, 8, 3, 3, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 3, 30, 30, 0, 0, 1});
  EXPECT_EQ(unpacked->inputDimension().packedWidth, 1);
  const CNNDimension before = layer->outputDimension();
  // Preloading the size the layer already has must leave its geometry alone.
  layer->preloadWithInputDimension({1, 3, 224, 224, 0, 0, 1});
  EXPECT_EQ(layer->outputDimension(), before);

  WeightsBuilder w;
  w.conv("c", test::random_floats(8 * 3 * 9, 1), nullptr);
  // The construct calls return an error pointer, so a null result means success.
  ASSERT_FALSE(layer->constructWithConvolutionData(w.res().records[0].get(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(layer->functionName(), "convolution_3_8_3_3_2_2_1_1_1_1_pack_4_4");
  ASSERT_TRUE(layer->preluBuffer());
  // The kernel expects its dimension records right after the PReLU slot, so a small buffer fills
  // that slot even without PReLU.
  EXPECT_EQ(layer->preluBuffer()->mtlBuffer()->length(), sizeof(float)) << "no PReLU: one zero";
  EXPECT_FALSE(layer->biasBuffer());
  // Two dimension records, input then output, of seven 4-byte fields each: 2 * 28 = 56 bytes.
  EXPECT_EQ(layer->dimensionsBuffer()->mtlBuffer()->length(), 56u);

  // A stored factor of 0: the mean comes out 0 and the inverse deviation 1 / sqrt(1e-5).
  WeightsBuilder bn;
  bn.batchnorm_ex("bn", std::vector<float>(16, 3.0f), std::vector<float>(16, 5.0f), 0.0f);
  bn.prelu("p", {0.25f});
  prelu_layer_param shared;
  shared.slope_shared = true;
  auto fused = f.make(CNNConvolutionPara{1, 16, 32, 3, 3, 1, 1, 1, 1, 1, 1, 0, 0}, {1, 16, 8, 9, 0, 0, 1});
  WeightsBuilder cw;
  cw.conv("c", test::random_floats(32 * 16 * 9, 2), nullptr);
  // Appended after the 16-channel record and the PReLU, so it is record 2 and the PReLU is record
  // 1. The layer has 32 output channels and therefore needs this one, not record 0.
  bn.batchnorm_ex("bn32", std::vector<float>(32, 3.0f), std::vector<float>(32, 5.0f), 0.0f);
  ASSERT_FALSE(fused->constructWithConvolutionData(cw.res().records[0].get(), nullptr, bn.res().records[2].get(),
                                                   &shared, bn.res().records[1].get()));
  EXPECT_EQ(fused->functionName(), "convolution_16_32_3_3_1_1_1_1_1_1_bn_prelu_pack_1_1");
  const auto* mean = static_cast<const float*>(fused->meanBuffer()->mtlBuffer()->contents());
  const auto* inv = static_cast<const float*>(fused->varianceBuffer()->mtlBuffer()->contents());
  const auto* slopes = static_cast<const float*>(fused->preluBuffer()->mtlBuffer()->contents());
  // Index 31 is the last output channel, so this also shows that the buffer is filled to its end.
  EXPECT_EQ(mean[31], 0.0f);
  EXPECT_FLOAT_EQ(inv[0], 1.0f / std::sqrt(1e-5f));
  EXPECT_EQ(slopes[31], 0.25f) << "a shared slope is repeated per channel";

  // The 64 -> 64 block holds at most 36 taps.
  auto big = f.make(CNNConvolutionPara{1, 64, 64, 7, 7, 1, 1, 3, 3, 1, 1, 0, 0}, {1, 64, 16, 16, 0, 0, 1});
  WeightsBuilder bw;
  bw.conv("c", std::vector<float>(64 * 64 * 49, 0.0f), nullptr);
  const NSErrorPtr err = big->constructWithConvolutionData(bw.res().records[0].get(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 101);
  EXPECT_FALSE(big->weightsBuffer());
  auto block = f.make(CNNConvolutionPara{1, 64, 64, 3, 3, 1, 1, 1, 1, 1, 1, 0, 0}, {1, 64, 16, 16, 0, 0, 1});
  WeightsBuilder kw;
  kw.conv("c", std::vector<float>(64 * 64 * 9, 1.0f), nullptr);
  ASSERT_FALSE(block->constructWithConvolutionData(kw.res().records[0].get(), nullptr, nullptr, nullptr, nullptr));
  // The block has a fixed size: 64 * 64 * 36 floats of 4 bytes are 589824 bytes, although a 3x3
  // kernel fills only 9 of the 36 taps.
  EXPECT_EQ(block->weightsBuffer()->mtlBuffer()->length(), 589824u);
}

// Pins the thread and group counts a layer picks for its channels, kernel and size. The kernels
// divide their output by the total thread count, so another grid would change the split of the
// work but not the values. Rows two and three differ only in input width, 11 against 10, and that
// alone changes the groups from 8 to 4 in y.
TEST(GpuConvolution, DispatchSizes) {
  ConvFixture f;
  struct Row {
    CNNConvolutionPara p;
    CNNDimension in;
    mtl::Size3 threads, groups;
  } rows[] = {
      {{1, 128, 2, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 128, 9, 9, 0, 0, 1}, {2, 2, 2}, {2, 2, 1}},
      {{1, 3, 8, 3, 3, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 3, 10, 11, 0, 0, 1}, {1, 1, 8}, {2, 8, 1}},
      {{1, 3, 8, 3, 3, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 3, 10, 10, 0, 0, 1}, {1, 1, 8}, {2, 4, 1}},
      {{1, 4, 6, 3, 3, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 4, 9, 11, 0, 0, 1}, {1, 1, 6}, {4, 3, 1}},
      {{1, 4, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 4, 6, 8, 0, 0, 1}, {1, 1, 2}, {2, 3, 1}},
      {{1, 4, 6, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 4, 6, 8, 0, 0, 1}, {1, 1, 6}, {2, 3, 1}},
      // A grid dimension that would be 0 runs one group.
      {{1, 4, 6, 3, 3, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 4, 3, 3, 0, 0, 1}, {1, 1, 6}, {1, 1, 1}},
  };
  for (const auto& r : rows) {
    auto layer = f.make(r.p, r.in);
    mtl::Size3 g, t;
    // The group count comes back through the first pointer and the threads per group through the
    // second, the reverse of the order in Row.
    layer->findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(t, r.threads);
    EXPECT_EQ(g, r.groups);
  }
}

// A client network wrapper: float matrices of `channels` interleaved values to planar blobs and back.
class MatKelvoCPU : public KelvoCPU {
 public:
  void convertInputMat(const cv::Mat* m, kvo_blob<float>* blob) override {
    const int c = m->channels();
    // Value k of pixel (y, x) goes to plane k. With 3 channels of 10 rows and 12 columns, value 1
    // of pixel (1, 2) lands at (1 * 10 + 1) * 12 + 2 = 134. Rows are fetched through ptr, so
    // padding between matrix rows does no harm; the matrix must hold floats.
    blob->set_shape(1, c, m->rows, m->cols);
    for (int y = 0; y < m->rows; ++y)
      for (int x = 0; x < m->cols; ++x)
        for (int k = 0; k < c; ++k)
          blob->data_[(static_cast<size_t>(k) * m->rows + y) * m->cols + x] = m->ptr<float>(y)[x * c + k];
  }
  void convertOutputBlob(const kvo_blob<float>* blob, cv::Mat* out) override {
    *out = cv::Mat(1, blob->count(), CV_32F);
    // The new matrix is a single row and hence contiguous, so one copy is enough. The shape is
    // lost on the way: the tests find channel c, row y, column x at (c * height + y) * width + x.
    std::memcpy(out->data, blob->data_, static_cast<size_t>(blob->count()) * sizeof(float));
  }
};

// Kelvo gets its two networks from these factory hooks: the CPU one with the matrix conversions
// above, the GPU one unchanged.
class TestKelvo : public Kelvo {
 protected:
  std::unique_ptr<KelvoCPU> kelvoCPUClass() override { return std::make_unique<MatKelvoCPU>(); }
  std::unique_ptr<KelvoMetal> kelvoMetalClass() override { return std::make_unique<KelvoMetal>(); }
};

// Gives each test a scratch directory and removes it afterwards. The process id in its name keeps
// test processes that run at the same time apart.
class GpuFront : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelvo_gpu_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes an enciphered description and a weight file; returns their paths.
  std::pair<std::string, std::string> files(const std::string& desc, WeightsBuilder& w) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before encodeFile reads it. The file names are fixed, so a second call in the same test
    // overwrites the first pair.
    std::ofstream(dir_ / "plain.txt") << desc;
    const ModelKey key = KelvoCPU::descriptionKey();
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that
    // returns void.
    EXPECT_EQ(encodeFile((dir_ / "plain.txt").string(), (dir_ / "net.enc").string(), key.data()), 0);
    std::ofstream(dir_ / "net.bin", std::ios::binary) << w.bytes();
    return {(dir_ / "net.enc").string(), (dir_ / "net.bin").string()};
  }
  std::filesystem::path dir_;
};

// Runs one network on both paths and compares the outputs value by value. The first convolution
// pads by 1 and keeps 10x12; the second has no padding and shrinks that to 8x10.
TEST_F(GpuFront, ConvBatchNormPReLUConvMatchesTheCpuPath) {
  const int C = 3, H = 10, W = 12;
  auto w1 = test::random_floats(8 * C * 9, 40), b1 = test::random_floats(8, 41);
  auto w2 = test::random_floats(4 * 8 * 9, 42), b2 = test::random_floats(4, 43);
  auto mean = test::random_floats(8, 44), var = test::random_floats(8, 45, 0.5f, 2.0f);
  auto slopes = test::random_floats(8, 46, 0.0f, 0.5f);
  WeightsBuilder w;
  // The records are chained in the order in which the description names their layers.
  w.conv("c1", w1, &b1).batchnorm_ex("bn", mean, var, 1.5f).prelu("pr", slopes).conv("c2", w2, &b2);
  const auto [proto, model] = files(test::describe(1, C, H, W,
                                                   {"Convolution c1 1 1 data a 1 3 8 3 3 1 1 1 1 1",
                                                    "BatchNorm bn 1 1 a a 1 0 0.00001", "PReLU pr 1 1 a a 0 0",
                                                    "Convolution c2 1 1 a o 1 8 4 3 3 1 1 0 0 1"}),
                                    w);
  TestKelvo k;
  ASSERT_TRUE(k.initWithProto(proto, model));
  // False here, yet the GPU path below still runs, because the test hands in the device and the
  // library itself.
  EXPECT_FALSE(Kelvo::isGPUDeviceAvailable());

  cv::Mat input(H, W, CV_32FC3);
  auto values = test::random_floats(static_cast<size_t>(H * W * C), 47);
  std::memcpy(input.data, values.data(), values.size() * sizeof(float));
  NSErrorPtr err;
  cv::Mat cpu = k.forwardWithCvMat(&input, &err);
  ASSERT_FALSE(err);
  ASSERT_EQ(cpu.cols, 4 * 8 * 10);

  auto dev = device();
  auto lib = make_kelvo_shader_library();
  // Null means no error, so ASSERT_FALSE checks for success.
  ASSERT_FALSE(k.loadGPUWithDevice(dev, lib));
  ASSERT_TRUE(k.hasLoadNetMetal());
  KelvoMetal* metal = k.netMetal();
  ASSERT_EQ(metal->layers().size(), 2u) << "the batch normalisation and PReLU fold into the first convolution";
  EXPECT_EQ(std::dynamic_pointer_cast<ConvolutionLayer>(metal->layers()[0])->functionName(),
            "convolution_3_8_3_3_1_1_1_1_1_1_bn_prelu_pack_4_4");
  // A null library is an error for a network that is not loaded yet, as FacadeFailures shows; here
  // the call returns before that matters.
  EXPECT_FALSE(k.loadGPUWithDevice(dev, nullptr)) << "already built: nothing happens";

  k.preloadForDataDimension({1, C, H, W, 0, 0, 1}, {1, C, H, W, 0, 0, 1});
  const CNNDimension in_dim = metal->getNetDataDimension();
  // The input image carries a border of one row, matching the padding of 1 in the first
  // convolution.
  EXPECT_EQ(in_dim.padHeight, 1);
  // Lay the planar input into the bordered input image.
  std::vector<float> planar(static_cast<size_t>(C * H * W));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) planar[(static_cast<size_t>(c) * H + y) * W + x] = values[(static_cast<size_t>(y) * W + x) * C + c];
  auto image = CNNImage::initWithDimension(in_dim, 4, *dev);
  ASSERT_TRUE(image);
  auto* px = static_cast<float*>(image->mtlBuffer()->contents());
  // padWidth counts units, so it is multiplied by packedWidth to get the first content column in
  // values. The test fills only the content: the convolution kernel takes positions outside it as
  // 0 without reading the border.
  const int row = in_dim.rowValues(), x0 = in_dim.padWidth * in_dim.packedWidth;
  for (int c = 0; c < C; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        px[(static_cast<size_t>(c) * in_dim.height + y + in_dim.padHeight) * row + x0 + x] = planar[(static_cast<size_t>(c) * H + y) * W + x];
  // Must come before the forward call, which creates the output image; the contents of an image in
  // private storage could not be read back below.
  Kelvo::enableImageDebug();
  auto cb = mtl::CommandQueue().commandBuffer();
  auto out = k.forwardWithCNNImage(image, *cb, nullptr);
  ASSERT_TRUE(out);
  cb->commit();
  // There is no wait after commit: the buffer is already completed when commit returns, so the
  // output can be read at once.
  ASSERT_EQ(cb->status(), mtl::CommandBuffer::Status::Completed);
  const CNNDimension od = out->dimension();
  EXPECT_EQ(od.channel, 4);
  EXPECT_EQ(od.contentHeight(), 8);
  EXPECT_EQ(od.contentWidth() * od.packedWidth, 10);
  const auto* gpu = static_cast<const float*>(out->mtlBuffer()->contents());
  // The GPU side has to skip the border and use the padded row length, while the CPU side is a
  // flat row of 4 planes of 8x10 values.
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_NEAR(gpu[(static_cast<size_t>(c) * od.height + y + od.padHeight) * od.rowValues() + od.padWidth * od.packedWidth + x],
                    cpu.at<float>(0, (c * 8 + y) * 10 + x), 2e-4f)
            << c << "," << y << "," << x;
}

// Runs the GPU network of `k` on a planar input and returns the output's content, planar.
std::vector<float> gpu_forward(TestKelvo& k, const std::vector<float>& planar, int C, int H, int W,
                               CNNDimension* out_dim) {
  KelvoMetal* metal = k.netMetal();
  // Takes the device from the first layer, so the GPU network must already be loaded.
  auto dev = metal->layers().front()->device();
  k.preloadForDataDimension({1, C, H, W, 0, 0, 1}, {1, C, H, W, 0, 0, 1});
  const CNNDimension d = metal->getNetDataDimension();
  auto image = CNNImage::initWithDimension(d, 4, *dev);
  auto* px = static_cast<float*>(image->mtlBuffer()->contents());
  for (int c = 0; c < C; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        px[(static_cast<size_t>(c) * d.height + y + d.padHeight) * d.rowValues() + d.padWidth * d.packedWidth + x] =
            planar[(static_cast<size_t>(c) * H + y) * W + x];
  // Needed before the forward call so that the output's memory can be read afterwards.
  Kelvo::enableImageDebug();
  auto cb = mtl::CommandQueue().commandBuffer();
  auto out = k.forwardWithCNNImage(image, *cb, nullptr);
  cb->commit();
  EXPECT_EQ(cb->status(), mtl::CommandBuffer::Status::Completed);
  const CNNDimension od = out->dimension();
  *out_dim = od;
  const int oh = od.contentHeight(), ow = od.contentWidth() * od.packedWidth;
  const auto* v = static_cast<const float*>(out->mtlBuffer()->contents());
  // Collects the content without its border in channel, row, column order, the same order as the
  // flat CPU output, so callers can compare index by index.
  std::vector<float> planar_out;
  for (int c = 0; c < od.channel; ++c)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        planar_out.push_back(v[(static_cast<size_t>(c) * od.height + y + od.padHeight) * od.rowValues() +
                               od.padWidth * od.packedWidth + x]);
  return planar_out;
}

// Kernel 4, stride 2 and padding 1 double the size: (4 - 1) * 2 - 2 + 4 = 8 rows and (5 - 1) * 2 -
// 2 + 4 = 10 columns, so 3 channels make 240 values. With C = 2 the weights number 2 * 3 * 16 =
// 96.
TEST_F(GpuFront, DeconvolutionMatchesTheCpuPath) {
  const int C = 2, H = 4, W = 5;
  auto w = test::random_floats(C * 3 * 16, 60), b = test::random_floats(3, 61);
  WeightsBuilder wb;
  wb.conv("d", w, &b);
  const auto [proto, model] = files(test::describe(1, C, H, W, {"Deconvolution d 1 1 data o 1 2 3 4 4 2 2 1 1 1"}), wb);
  TestKelvo k;
  ASSERT_TRUE(k.initWithProto(proto, model));
  cv::Mat input(H, W, CV_32FC2);
  auto values = test::random_floats(static_cast<size_t>(H * W * C), 62);
  std::memcpy(input.data, values.data(), values.size() * sizeof(float));
  NSErrorPtr err;
  cv::Mat cpu = k.forwardWithCvMat(&input, &err);
  ASSERT_FALSE(err);
  ASSERT_FALSE(k.loadGPUWithDevice(device(), make_kelvo_shader_library()));
  ASSERT_EQ(k.netMetal()->layers().size(), 1u);
  std::vector<float> planar(values.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) planar[(static_cast<size_t>(c) * H + y) * W + x] = values[(static_cast<size_t>(y) * W + x) * C + c];
  CNNDimension od;
  const auto gpu = gpu_forward(k, planar, C, H, W, &od);
  EXPECT_EQ(od.contentHeight(), 8);
  // Checked before the loop, which indexes the CPU result by the GPU result's size.
  ASSERT_EQ(gpu.size(), static_cast<size_t>(cpu.cols));
  for (size_t i = 0; i < gpu.size(); ++i) ASSERT_NEAR(gpu[i], cpu.at<float>(0, static_cast<int>(i)), 1e-4f) << i;
}

TEST_F(GpuFront, TextureInputIsCopiedIntoTheInputImage) {
  WeightsBuilder w;
  w.conv("c", {0.5f, 0.5f, 0.5f, 0.5f}, nullptr);
  const auto [proto, model] = files(test::describe(1, 4, 2, 3, {"Convolution c 1 1 data o 1 4 1 1 1 1 1 0 0 1"}), w);
  TestKelvo k;
  ASSERT_TRUE(k.initWithProto(proto, model));
  ASSERT_FALSE(k.loadGPUWithDevice(device(), make_kelvo_shader_library()));
  // The texture is 3 wide and 2 high with 4 bytes per pixel, so a row takes 12 bytes and the whole
  // 24. That matches the 4 channels, height 2 and width 3 of the description.
  auto tex = std::make_shared<mtl::Texture>(3, 2);
  std::vector<unsigned char> px(24);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 5);
  ASSERT_TRUE(tex->replaceRegion(0, 0, 3, 2, px.data(), 12));
  auto cb = mtl::CommandQueue().commandBuffer();
  // No preload comes first: the texture has the size the description declares. The test checks
  // that the run completes and what dimension comes out, not the values.
  auto out = k.netMetal()->forwardWithTexture(tex, *cb);
  ASSERT_TRUE(out);
  cb->commit();
  EXPECT_EQ(cb->status(), mtl::CommandBuffer::Status::Completed);
  EXPECT_EQ(out->dimension(), k.netMetal()->getOutputDataDimension());
}

// Checks which layers of a description become GPU kernels. ReLU and pooling add none, so each case
// ends with two convolutions, and the ReLU leaves no mark in the first function's name.
TEST_F(GpuFront, BuilderWalksFoldsAndSkips) {
  struct Case {
    const char* name;
    std::vector<std::string> layers;
    size_t kernels;
    const char* first_function;
  } cases[] = {
      {"conv conv", {"Convolution c1 1 1 data a 1 2 2 3 3 1 1 1 1 1", "Convolution c2 1 1 a o 1 2 2 3 3 1 1 1 1 1"}, 2,
       "convolution_2_2_3_3_1_1_1_1_1_1_pack_1_1"},
      {"conv relu conv",
       {"Convolution c1 1 1 data a 1 2 2 3 3 1 1 1 1 1", "ReLU r 1 1 a a", "Convolution c2 1 1 a o 1 2 2 3 3 1 1 1 1 1"},
       2, "convolution_2_2_3_3_1_1_1_1_1_1_pack_1_1"},
      {"pooling in between",
       {"Convolution c1 1 1 data a 1 2 2 3 3 1 1 1 1 1", "Pooling p 1 1 a b 0 2 2 2 2 0 0",
        "Convolution c2 1 1 b o 1 2 2 1 1 1 1 0 0 1"},
       2, "convolution_2_2_3_3_1_1_1_1_1_1_pack_1_1"},
  };
  for (const auto& c : cases) {
    WeightsBuilder w;
    // 36 weights are 2 * 2 channels times a 3x3 kernel. The 1x1 convolution of the pooling case
    // needs only 4 of them and still loads.
    w.conv("c1", test::random_floats(36, 1), nullptr).conv("c2", test::random_floats(36, 2), nullptr);
    const auto [proto, model] = files(test::describe(1, 2, 6, 6, c.layers), w);
    TestKelvo k;
    ASSERT_TRUE(k.initWithProto(proto, model)) << c.name;
    ASSERT_FALSE(k.loadGPUWithDevice(device(), make_kelvo_shader_library())) << c.name;
    ASSERT_EQ(k.netMetal()->layers().size(), c.kernels) << c.name;
    EXPECT_EQ(std::dynamic_pointer_cast<ConvolutionLayer>(k.netMetal()->layers()[0])->functionName(), c.first_function)
        << c.name;
    // The list has one entry more than there are kernels, so 3 for the two convolutions.
    EXPECT_EQ(k.netMetal()->dataPaddingHeights().size(), c.kernels + 1);
  }
}

TEST_F(GpuFront, FacadeFailures) {
  TestKelvo missing;
  EXPECT_FALSE(missing.initWithProto((dir_ / "none.enc").string(), (dir_ / "none.bin").string()));
  WeightsBuilder w;
  // A 1x1 kernel with weight 1 and no bias passes its input through, which is why 2.0 comes back
  // as 2.0 at the end.
  w.conv("c", {1.0f}, nullptr);
  const auto [proto, model] = files(test::describe(1, 1, 2, 2, {"Convolution c 1 1 data o 1 1 1 1 1 1 1 0 0 0"}), w);
  {
    // A key the files were not enciphered with gives text the parser refuses.
    const ModelKey keep = KelvoCPU::descriptionKey();
    // The key is static and shared by the whole process. It has to be put back before `k` opens
    // the same files; the check in between is an EXPECT, so a failure does not skip that.
    KelvoCPU::setDescriptionKey({1, 2, 3, 4});
    TestKelvo wrong_key;
    EXPECT_FALSE(wrong_key.initWithProto(proto, model));
    KelvoCPU::setDescriptionKey(keep);
  }
  TestKelvo k;
  ASSERT_TRUE(k.initWithProto(proto, model));
  // Loading without a library fails with code 1002 and leaves the GPU side unloaded, but the CPU
  // path of the same object keeps working below.
  const NSErrorPtr err = k.loadGPUWithDevice(device(), nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 1002);
  EXPECT_FALSE(k.hasLoadNetMetal());
  cv::Mat wrong(3, 3, CV_32FC1, cv::Scalar(1.0f));
  NSErrorPtr ferr;
  k.forwardWithCvMat(&wrong, &ferr);
  ASSERT_TRUE(ferr) << "a 3x3 input is larger than the declared 2x2";
  // The outer code is the facade's own; the reason from the CPU network travels as text in
  // userInfo.
  EXPECT_EQ(ferr->code, 3);
  EXPECT_EQ(ferr->userInfo["code"], std::to_string(kReshapeBeyondPlan));
  cv::Mat right(2, 2, CV_32FC1, cv::Scalar(2.0f));
  // Shows that the refused input did no lasting damage, and that a null error pointer is accepted.
  cv::Mat out = k.forwardWithCvMat(&right, nullptr);
  EXPECT_EQ(out.at<float>(0, 0), 2.0f);
  // The path is empty until the bundle directory exists. Only the directory is created here, so
  // the library file itself need not be present for a path to come back.
  EXPECT_EQ(Kelvo::gpuLibraryPath("TestKelvo", dir_), "");
  std::filesystem::create_directories(dir_ / "TestKelvo.bundle");
  EXPECT_EQ(Kelvo::gpuLibraryPath("TestKelvo", dir_), (dir_ / "TestKelvo.bundle" / "TestKelvo.metallib").string());
}

// As in ConvFixture, the layers hold a raw pointer to the manager and must not outlive the
// fixture.
struct LayerFixture {
  std::shared_ptr<mtl::Device> dev = device();
  std::shared_ptr<mtl::Library> lib = make_kelvo_shader_library();
  CNNPipeLineManager manager;
};

TEST(GpuLayers, GeometryGridsAndNames) {
  LayerFixture f;
  mtl::Size3 g, t;
  {
    ResizeLayer r;
    r.initWithPara({0.5f, 0.5f, 1, 1}, {1, 4, 100, 200, 0, 0, 1}, f.dev, f.lib);
    r.setPipeLineDelegate(&f.manager);
    // Half of 100 rows is 50, but with the last two parameters at 1 it comes out as 52, the next
    // multiple of 4. The second layer below passes 0 for both and keeps 50.
    EXPECT_EQ(r.outputDimension(), (CNNDimension{1, 4, 52, 100, 0, 0, 1}));
    ASSERT_FALSE(r.constructWithLayerData(nullptr));
    r.findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(t, (mtl::Size3{4, 4, 1}));
    // x runs along the width: 25 groups of 4 threads cover 100 columns and 13 groups of 4 cover 52
    // rows, with nothing left over.
    EXPECT_EQ(g, (mtl::Size3{25, 13, 1}));
    EXPECT_EQ(*static_cast<float*>(r.scaleXBuffer()->mtlBuffer()->contents()), 2.0f);
    // Goes to a quarter and back to a half, so a scale left over from the quarter size would show
    // up in the next checks.
    r.preloadWithPara({0.25f, 0.25f, 1, 1}, {1, 4, 100, 200, 0, 0, 1});
    r.preloadWithPara({0.5f, 0.5f, 1, 1}, {1, 4, 100, 200, 0, 0, 1});
    EXPECT_EQ(*static_cast<float*>(r.scaleXBuffer()->mtlBuffer()->contents()), 2.0f);
    // The step is the true ratio of input to output rows after rounding, 100 / 52, not the 2.0
    // that the factor of 0.5 suggests.
    EXPECT_FLOAT_EQ(*static_cast<float*>(r.scaleYBuffer()->mtlBuffer()->contents()), 100.0f / 52.0f);
  }
  {
    ResizeLayer r;
    r.initWithPara({0.5f, 0.5f, 0, 0}, {1, 1, 100, 50, 0, 0, 4}, f.dev, f.lib);
    r.setPipeLineDelegate(&f.manager);
    EXPECT_EQ(r.outputDimension(), (CNNDimension{1, 1, 50, 25, 0, 0, 4}));
    ASSERT_FALSE(r.constructWithLayerData(nullptr));
    EXPECT_EQ(r.functionName(), "resize_float_1_pack_1_4");
    r.findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(t, (mtl::Size3{32, 1, 1}));
    // One group for each of the 50 output rows, whose 25 units are fewer than the 32 threads of a
    // group.
    EXPECT_EQ(g, (mtl::Size3{1, 50, 1}));
  }
  {
    MakeBorderLayer m;
    m.initWithPara({1, 2, 3, 4}, {1, 1, 4, 6, 0, 0, 1}, f.dev, f.lib);
    m.setPipeLineDelegate(&f.manager);
    // The parameters are left, top, right and bottom: 4 + 2 + 4 = 10 rows and 6 + 1 + 3 = 10
    // columns.
    EXPECT_EQ(m.outputDimension(), (CNNDimension{1, 1, 10, 10, 0, 0, 1}));
    ASSERT_FALSE(m.constructWithLayerData(nullptr));
    EXPECT_EQ(m.functionName(), "make_border_1_2_3_4_1_pack_1_1");
    m.findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(t, (mtl::Size3{2, 2, 1}));
    EXPECT_EQ(g, (mtl::Size3{5, 5, 1}));
  }
  {
    AddPadingLayer a;
    a.initWithPara({1, 2}, {1, 1, 10, 10, 0, 0, 1}, f.dev, f.lib);
    // Padding goes on both sides, so 10 rows become 10 + 2 * 1 = 12 and 10 columns become 10 + 2 *
    // 2 = 14.
    EXPECT_EQ(a.outputDimension(), (CNNDimension{1, 1, 12, 14, 1, 2, 1}));
    a.preloadWithInputDimension({1, 1, 10, 12, 0, 0, 1});
    EXPECT_EQ(a.inputDimension(), (CNNDimension{1, 1, 10, 3, 0, 0, 4}));
    // A width of 12 packs into 3 units of 4, and the padding of 2 values takes a whole unit on
    // each side, which makes 5 units.
    EXPECT_EQ(a.outputDimension(), (CNNDimension{1, 1, 12, 5, 1, 1, 4}));
  }
  {
    EltwiseLayer e;
    e.initWithPara({}, {1, 2, 3, 5, 0, 0, 1}, f.dev, f.lib);
    e.setPipeLineDelegate(&f.manager);
    ASSERT_FALSE(e.construct());
    e.findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(g.x, 1u);
    EltwiseLayer one;
    one.initWithPara({}, {1, 1, 3, 5, 0, 0, 1}, f.dev, f.lib);
    one.setPipeLineDelegate(&f.manager);
    ASSERT_FALSE(one.construct());
    one.findBestThreadgroupsPerGrid(&g, &t);
    // For one channel the table gives 0 groups; the layer itself still runs one when it is
    // encoded, as the next test relies on.
    EXPECT_EQ(g.x, 0u);
  }
  {
    ColorConvertLayer c;
    c.initWithPara({2, 1, 1, 1}, {1, 1, 8, 16, 0, 0, 1}, f.dev, f.lib);
    c.setPipeLineDelegate(&f.manager);
    EXPECT_EQ(c.inputDimension(), (CNNDimension{1, 1, 8, 4, 0, 0, 4}));
    // The planes come in packed by 4, while the four-channel output stays at one value per unit.
    EXPECT_EQ(c.outputDimension(), (CNNDimension{1, 4, 8, 16, 0, 0, 1}));
    ASSERT_FALSE(c.constructWithLayerData(nullptr));
    EXPECT_EQ(c.functionName(), "color_convert_ycrcb_rgba_pack_1");
    c.findBestThreadgroupsPerGrid(&g, &t);
    EXPECT_EQ(g, (mtl::Size3{1, 1, 1}));
    ColorConvertLayer bad;
    // Types other than 1 and 2 must be stopped here, when the layer is constructed, because they
    // have no kernel name to look up.
    bad.initWithPara({3, 1, 1, 1}, {1, 1, 8, 16, 0, 0, 1}, f.dev, f.lib);
    const NSErrorPtr err = bad.constructWithLayerData(nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->userInfo.at("msg"), "unsuport color convert");
  }
}

TEST(GpuLayers, KernelsComputeWhatTheirNamesSay) {
  LayerFixture f;
  CNNTemporaryImage::enableImageDebug();
  // Border: the 2x2 input lands at (top 1, left 1) of a 4x5 output, zeros elsewhere.
  MakeBorderLayer m;
  m.initWithPara({1, 1, 2, 1}, {1, 1, 2, 2, 0, 0, 1}, f.dev, f.lib);
  m.setPipeLineDelegate(&f.manager);
  ASSERT_FALSE(m.constructWithLayerData(nullptr));
  const float in[4] = {1, 2, 3, 4};
  auto src = CNNImage::initWithBytes(in, m.inputDimension(), 4, *f.dev);
  auto dst = CNNImage::initWithDimension(m.outputDimension(), 4, *f.dev);
  // Bytes of 0x7F read as floats of about 3.4e38, so a value the kernel fails to write cannot pass
  // for a zero.
  std::memset(dst->mtlBuffer()->contents(), 0x7F, dst->mtlBuffer()->length());  // stale contents must go
  auto cb = mtl::CommandQueue().commandBuffer();
  ASSERT_TRUE(m.encodeWithCommandBuffer(*cb, src, dst));
  cb->commit();
  const auto* o = static_cast<const float*>(dst->mtlBuffer()->contents());
  // Rows of five values: the input's first row starts at 1 * 5 + 1 = 6 and its second at 11.
  const float want[20] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(o[i], want[i]) << i;

  // Two-channel probability: the softmax of the second channel.
  EltwiseLayer e;
  e.initWithPara({}, {1, 2, 1, 3, 0, 0, 1}, f.dev, f.lib);
  e.setPipeLineDelegate(&f.manager);
  ASSERT_FALSE(e.construct());
  // Two planes of three values. Second minus first channel is 0, -1 and 3, so the expected
  // probabilities are 0.5, about 0.269 and about 0.953.
  const float two[6] = {0, 1, 2, 0, 0, 5};
  auto esrc = CNNImage::initWithBytes(two, e.inputDimension(), 4, *f.dev);
  auto edst = CNNImage::initWithDimension(e.outputDimension(), 4, *f.dev);
  auto cb2 = mtl::CommandQueue().commandBuffer();
  ASSERT_TRUE(e.encodeWithCommandBuffer(*cb2, esrc, edst));  // zero groups by the table; one runs
  cb2->commit();
  const auto* p = static_cast<const float*>(edst->mtlBuffer()->contents());
  EXPECT_FLOAT_EQ(p[0], 0.5f);
  EXPECT_NEAR(p[1], 1.0f / (1.0f + std::exp(1.0f)), 1e-6f);
  EXPECT_NEAR(p[2], 1.0f / (1.0f + std::exp(-3.0f)), 1e-6f);

  // A grid the layer does not determine is not dispatched.
  MakeBorderLayer three;
  three.initWithPara({1, 1, 1, 1}, {1, 3, 2, 2, 0, 0, 1}, f.dev, f.lib);
  three.setPipeLineDelegate(&f.manager);
  ASSERT_FALSE(three.constructWithLayerData(nullptr));
  auto cb3 = mtl::CommandQueue().commandBuffer();
  // Construction succeeds for three channels; it is only the encoding that refuses, and it reports
  // this by returning false.
  EXPECT_FALSE(three.encodeWithCommandBuffer(*cb3, src, dst));
}

}  // namespace
}  // namespace kelvo
