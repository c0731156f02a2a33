#include "kelvo/network/kelvo_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kelvo/inst/kvoctrl.h"
#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

using test::LoadedNet;
using test::WeightsBuilder;

float* output_data(LoadedNet& n, int32_t layer, size_t which = 0) {
  std::vector<kvo_blob<float>*> outs;
  if (inst_layer_outputs(&n.handle, n.inst, layer, &outs) != kOk || outs.size() <= which) return nullptr;
  return outs[which]->data_;
}

TEST(Runtime, ChainReusesBuffersOnceTheirReadersHaveRun) {
  // Tanh is not an in-place type: every output is planned on its own.
  LoadedNet n;
  ASSERT_EQ(n.load(test::describe(1, 2, 3, 3, {"Tanh a 1 1 data x", "Tanh b 1 1 x y", "Tanh c 1 1 y z"}),
                   WeightsBuilder().bytes()),
            kOk);
  float* input_buffer = inst_input_blob(&n.handle, n.inst)->data_;
  EXPECT_EQ(output_data(n, 1), input_buffer) << "b reuses the input's buffer, refunded after a";
  EXPECT_EQ(output_data(n, 2), output_data(n, 0)) << "c reuses a's buffer, refunded after b";
  EXPECT_NE(output_data(n, 1), output_data(n, 0));
}

TEST(Runtime, BlobReadByThreeLayersKeepsItsBufferUntilTheLast) {
  LoadedNet n;
  ASSERT_EQ(n.load(test::describe(1, 1, 2, 2,
                                  {"Tanh a 1 1 data x", "Tanh b 1 1 x y", "Tanh c 1 1 x z", "Eltwise d 3 1 x y z w 1 0",
                                   "Tanh e 1 1 w v"}),
                   WeightsBuilder().bytes()),
            kOk);
  float* x = output_data(n, 0);
  for (int layer : {1, 2, 3}) EXPECT_NE(output_data(n, layer), x) << "layer " << layer;
  std::vector<float> got;
  ASSERT_EQ(n.run({0.1f, 0.2f, -0.3f, 0.4f}, 1, 1, 2, 2, &got), kOk);
  for (int i = 0; i < 4; ++i) {
    const float in[] = {0.1f, 0.2f, -0.3f, 0.4f};
    const float t = std::tanh(in[i]);
    const float s = t + std::tanh(t) + std::tanh(t);
    EXPECT_NEAR(got[static_cast<size_t>(i)], std::tanh(s), 1e-6f);
  }
}

TEST(Runtime, InPlaceTypeTakesTheBufferOnlyFromTheLastReader) {
  // ReLU after the first layer reads x; its output r takes x's buffer only when nothing reads x afterwards.
  {
    LoadedNet n;
    ASSERT_EQ(n.load(test::describe(1, 1, 2, 2, {"Tanh a 1 1 data x", "ReLU r 1 1 x y", "Tanh b 1 1 y z"}),
                     WeightsBuilder().bytes()),
              kOk);
    EXPECT_EQ(output_data(n, 1), output_data(n, 0));
  }
  {
    LoadedNet n;
    ASSERT_EQ(n.load(test::describe(1, 1, 2, 2,
                                    {"Tanh a 1 1 data x", "ReLU r 1 1 x y", "Tanh t 1 1 y u",
                                     "Eltwise e 2 1 x u w 1 0"}),
                     WeightsBuilder().bytes()),
              kOk);
    EXPECT_NE(output_data(n, 1), output_data(n, 0)) << "x is still read by the last layer";
    std::vector<float> got;
    const std::vector<float> in = {-0.5f, 0.25f, -1.0f, 2.0f};
    ASSERT_EQ(n.run(in, 1, 1, 2, 2, &got), kOk);
    for (size_t i = 0; i < 4; ++i) {
      const float x = std::tanh(in[i]);
      EXPECT_NEAR(got[i], x + std::tanh(std::max(x, 0.0f)), 1e-6f) << i;
    }
  }
  {
    // As the first layer a ReLU gets a buffer of its own.
    LoadedNet n;
    ASSERT_EQ(n.load(test::describe(1, 1, 2, 2, {"ReLU r 1 1 data y", "Tanh b 1 1 y z"}), WeightsBuilder().bytes()),
              kOk);
    EXPECT_NE(output_data(n, 0), inst_input_blob(&n.handle, n.inst)->data_);
  }
}

TEST(Runtime, ResidualBlockMatchesLoops) {
  auto w1 = test::random_floats(4 * 4 * 9, 11), w2 = test::random_floats(4 * 4 * 9, 12);
  auto b1 = test::random_floats(4, 13), b2 = test::random_floats(4, 14);
  LoadedNet n;
  ASSERT_EQ(n.load(test::describe(1, 4, 6, 6,
                                  {"Convolution c1 1 1 data a 1 4 4 3 3 1 1 1 1 1", "ReLU r1 1 1 a a",
                                   "Convolution c2 1 1 a b 1 4 4 3 3 1 1 1 1 1", "Eltwise sum 2 1 data b out 1 0",
                                   "ReLU r2 1 1 out out"}),
                   WeightsBuilder().conv("c1", w1, &b1).conv("c2", w2, &b2).bytes()),
            kOk);
  auto in = test::random_floats(4 * 36, 15);
  std::vector<float> got;
  ASSERT_EQ(n.run(in, 1, 4, 6, 6, &got), kOk);
  int32_t oh, ow;
  auto a = test::ref_conv(in, 1, 4, 6, 6, w1, &b1, {4, 3, 3, 1, 1, 1, 1}, &oh, &ow);
  for (float& v : a) v = std::max(v, 0.0f);
  auto b = test::ref_conv(a, 1, 4, 6, 6, w2, &b2, {4, 3, 3, 1, 1, 1, 1}, &oh, &ow);
  ASSERT_EQ(got.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(got[i], std::max(in[i] + b[i], 0.0f), 1e-4f) << i;
}

std::string five_layers() {
  return test::describe(1, 1, 2, 2,
                        {"Tanh l0 1 1 data a", "Tanh l1 1 1 a b", "Split l2 1 2 b c d", "Tanh l3 1 1 c e",
                         "Tanh l4 1 1 d f"});
}

TEST(Runtime, ExtractionRunsUpToTheLastRequestedLayer) {
  LoadedNet n;
  ASSERT_EQ(n.load(five_layers(), WeightsBuilder().bytes()), kOk);
  std::vector<float> in = {0.5f, -0.5f, 1.0f, 2.0f};
  kvo_blob<float> input;
  input.set_shape(1, 1, 2, 2);
  input.data_ = in.data();

  shared_blob_lists out;
  ASSERT_EQ(forward_inst(&n.handle, n.inst, &input, {2}, &out), kOk);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 2u) << "one copy per output of the layer";
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[0][1]->data[i], std::tanh(std::tanh(in[static_cast<size_t>(i)])));
  EXPECT_EQ(out[0][0]->data.use_count(), 1);

  struct Case {
    std::vector<int32_t> indices;
    std::vector<size_t> sizes;
  } cases[] = {
      {{7}, {0}},           // not a layer: all run, the list stays empty
      {{4, 0, 4}, {1, 1, 0}},  // the later copy of a duplicate stays empty
      {{}, {}},
  };
  for (const auto& c : cases) {
    shared_blob_lists lists;
    ASSERT_EQ(forward_inst(&n.handle, n.inst, &input, c.indices, &lists), kOk);
    ASSERT_EQ(lists.size(), c.sizes.size());
    for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(lists[i].size(), c.sizes[i]);
  }
  shared_blob_lists not_empty(1);
  EXPECT_EQ(forward_inst(&n.handle, n.inst, &input, {1}, &not_empty), kFail);
}

TEST(Runtime, InputAndReshapeCodes) {
  LoadedNet n;
  ASSERT_EQ(n.load(test::describe(1, 2, 6, 6, {"Convolution c 1 1 data o 1 2 1 3 3 1 1 0 0 1"}),
                   WeightsBuilder().conv("c", std::vector<float>(18, 1.0f), nullptr).bytes()),
            kOk);
  std::vector<float> in(2 * 6 * 6, 1.0f);
  kvo_blob<float> input, output;
  input.set_shape(1, 2, 6, 6);
  EXPECT_EQ(forward_inst_plain(&n.handle, n.inst, &input, &output), kNullArgument) << "null data";
  input.data_ = in.data();
  input.set_shape(1, 2, 5, 5);
  EXPECT_EQ(forward_inst_plain(&n.handle, n.inst, &input, &output), kInputMismatch) << "another size";
  input.set_shape(1, 3, 6, 6);
  EXPECT_EQ(forward_inst_plain(&n.handle, n.inst, &input, &output), kInputMismatch) << "another channel count";
  EXPECT_EQ(reshape_inst_dims(&n.handle, n.inst, 1, 3, 6, 6), kInputMismatch);
  EXPECT_EQ(reshape_inst_dims(&n.handle, n.inst, 2, 2, 6, 6), kInputMismatch);
  EXPECT_EQ(reshape_inst_dims(&n.handle, n.inst, 1, 2, 7, 6), kReshapeBeyondPlan) << "larger than planned";
  // Nothing was applied: the declared size still runs.
  input.set_shape(1, 2, 6, 6);
  ASSERT_EQ(forward_inst_plain(&n.handle, n.inst, &input, &output), kOk);
  EXPECT_EQ(output.height(), 4);
  EXPECT_FLOAT_EQ(output.data_[0], 18.0f);
  ASSERT_EQ(reshape_inst_dims(&n.handle, n.inst, 1, 2, 4, 5), kOk);
  input.set_shape(1, 2, 4, 5);
  ASSERT_EQ(forward_inst_plain(&n.handle, n.inst, &input, &output), kOk);
  EXPECT_EQ(output.height(), 2);
  EXPECT_EQ(output.width(), 3);

  std::vector<kvo_blob<float>*> outs;
  EXPECT_EQ(inst_layer_outputs(&n.handle, n.inst, 1, &outs), kFail);
  EXPECT_EQ(inst_layer_param(nullptr, n.inst, 1), nullptr);
  EXPECT_NE(inst_layer_data(nullptr, n.inst, 0), nullptr);
}

TEST(Runtime, StructuralFaultsFailInitWithACode) {
  struct Case {
    const char* name;
    std::vector<std::string> layers;
    int32_t code;
  } cases[] = {
      {"type without a layer class", {"Tanh a 1 1 data x", "Tanh b 1 1 x y"}, kOk},
      {"reads a blob nobody wrote", {"Tanh a 1 1 data x", "Tanh b 1 1 nowhere y"}, kMemoryPlanFailed},
      {"writes the network input", {"Tanh a 1 1 data x", "Tanh b 1 1 x data"}, kMemoryPlanFailed},
      {"wrong input count", {"Tanh a 2 1 data data x"}, kWrongInputCount},
      {"no output", {"Tanh a 1 0 data"}, kWrongInputCount},
      {"groups that do not divide the outputs", {"Convolution c 1 1 data o 2 1 3 1 1 1 1 0 0 0"},
       kLayerConditionFailed},
      {"zero stride", {"Convolution c 1 1 data o 1 2 4 1 1 0 1 0 0 0"}, kLayerConditionFailed},
      {"kernel larger than the input", {"Convolution c 1 1 data o 1 2 4 9 9 1 1 0 0 0"}, kLayerConditionFailed},
      {"unsupported pad type", {"Convolution c 1 1 data o 1 2 4 1 1 1 1 0 0 0 2"}, kLayerConditionFailed},
      {"zero groups", {"Convolution c 1 1 data o 0 2 4 1 1 1 1 0 0 0"}, kZeroGroups},
      {"missing weights", {"Convolution nowts 1 1 data o 1 2 4 1 1 1 1 0 0 0"}, kMissingWeights},
      {"eltwise operation 0", {"Eltwise e 2 1 data data o 0 0"}, kLayerConditionFailed},
      {"repeated permute axis", {"Permute p 1 1 data o 2 1 1"}, kLayerConditionFailed},
      {"reshape that cannot divide", {"Reshape r 1 1 data o 0 -1 2 -1 5"}, kLayerConditionFailed},
      {"two inferred reshape axes", {"Reshape r 1 1 data o 0 -1 2 -1 -1"}, kLayerConditionFailed},
      {"scale axes past the blob", {"Scale s 1 1 data o 3 2 0"}, kBadScaleAxes},
      {"prelu without slopes", {"PReLU p 1 1 data o 0 0"}, kMissingWeights},
      {"too few prelu slopes", {"PReLU pc 1 1 data o 0 0"}, kLayerConditionFailed},
      {"input channels that groups do not cover", {"Convolution c 1 1 data o 1 1 4 1 1 1 1 0 0 0"},
       kLayerConditionFailed},
      {"softmax axis past the blob", {"SoftmaxCaffe s 1 1 data o 4"}, kLayerConditionFailed},
      {"negative pad", {"Pad p 1 1 data o 0 0 -1 0 0 0"}, kLayerConditionFailed},
  };
  const std::string weights =
      WeightsBuilder().conv("c", std::vector<float>(8, 1.0f), nullptr).prelu("pc", {0.5f}).bytes();
  for (const auto& c : cases) {
    LoadedNet n;
    EXPECT_EQ(n.load(test::describe(1, 2, 4, 4, c.layers), weights), c.code) << c.name;
  }
  // Type 6 is in no table: a description cannot name it, so build one directly.
  net_description desc;
  ASSERT_EQ(parse_net_description(&desc, test::describe(1, 1, 2, 2, {"Tanh a 1 1 data x"}).c_str()), kOk);
  desc.layers[0]->type = 6;
  model_res res;
  kelvo_base net(1);
  EXPECT_EQ(net.init(&desc, &res), kNoLayerClass);
  kelvo_base mode2(2);
  EXPECT_EQ(mode2.init(&desc, &res), kUnsupportedMode);
}

TEST(Runtime, FourInstancesOnFourThreadsEqualASerialRun) {
  auto w1 = test::random_floats(8 * 3 * 9, 21), w2 = test::random_floats(8 * 8 * 9, 22);
  auto s1 = test::random_floats(8, 23, 0, 0.3f);
  const std::string desc = test::describe(
      1, 3, 24, 24,
      {"Convolution c1 1 1 data a 1 3 8 3 3 1 1 1 1 1", "PReLU p1 1 1 a a 0 0", "Pooling pool 1 1 a b 0 2 2 2 2 0 0",
       "Convolution c2 1 1 b c 1 8 8 3 3 1 1 0 0 1"});
  const std::string weights = WeightsBuilder().conv("c1", w1, nullptr).prelu("p1", s1).conv("c2", w2, nullptr).bytes();
  kelvo handle;
  new_ctrl(&handle);
  ASSERT_EQ(init_ctrl_from_memory(&handle, desc.c_str(), weights.data(), weights.size()), kOk);
  const int kThreads = 4;
  std::vector<KelvoInstance*> inst(kThreads);
  for (auto& i : inst) ASSERT_EQ(create_inst_into(&handle, &i), kOk);
  EXPECT_EQ(handle.ctrl->instance_count_, kThreads);
  // Each thread runs its own sizes; the serial run on instance 0 is the reference.
  std::vector<std::vector<float>> inputs, serial(kThreads), parallel(kThreads);
  const int sizes[kThreads] = {24, 20, 16, 22};
  for (int t = 0; t < kThreads; ++t) inputs.push_back(test::random_floats(3 * 24 * 24, 30 + t));
  auto run = [&](KelvoInstance* instance, int t, std::vector<float>* out) {
    for (int rep = 0; rep < 20; ++rep) {
      if (reshape_inst_dims(&handle, instance, 1, 3, sizes[t], sizes[t]) != kOk) return;
      kvo_blob<float> in, res;
      in.set_shape(1, 3, sizes[t], sizes[t]);
      in.data_ = inputs[static_cast<size_t>(t)].data();
      if (forward_inst_plain(&handle, instance, &in, &res) != kOk) return;
      out->assign(res.data_, res.data_ + res.count());
    }
  };
  for (int t = 0; t < kThreads; ++t) run(inst[0], t, &serial[static_cast<size_t>(t)]);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(run, inst[static_cast<size_t>(t)], t, &parallel[static_cast<size_t>(t)]);
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_FALSE(serial[static_cast<size_t>(t)].empty());
    EXPECT_EQ(parallel[static_cast<size_t>(t)], serial[static_cast<size_t>(t)]) << "thread " << t;
  }
  for (auto* i : inst) EXPECT_EQ(destroy_inst(&handle, i), kOk);
  EXPECT_EQ(handle.ctrl->instance_count_, 0);
  delete_ctrl(&handle);
}

}  // namespace
}  // namespace kelvo
