/*
 * Tests the control functions at two levels. Small networks check the loading rules, the clean-up
 * after a failed instance and the lifetime of plain forward output. CascadeNet then generates
 * larger networks, writing description records and weights while keeping the same weights to
 * compute the expected outputs with plain loops. The EncipheredCascade fixture sends such a
 * network through files, enciphering the description, loads it, reshapes an instance, and compares
 * the engine's head outputs with those loops. Weights and inputs come from fixed seeds, so runs
 * repeat.
 */
#include "kelvo/inst/kvoctrl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

using test::ConvSpec;
using test::LoadedNet;
using test::WeightsBuilder;

// A single ReLU from blob data to blob o on a 1x1x2x2 input, so four values go in and four come
// out.
const std::string kRelu = test::describe(1, 1, 2, 2, {"ReLU r 1 1 data o"});

// Takes one handle through its whole life in order: not loaded, two failed loads, a good load, an
// ignored second load, instances, deletion. Later steps depend on the state left by earlier ones.
TEST(KvoCtrl, LoadingRules) {
  kelvo h;
  new_ctrl(&h);
  ASSERT_NE(h.ctrl, nullptr);
  // A marker that is never dereferenced; finding it unchanged shows that a refused call does not
  // write to *inst.
  KelvoInstance* inst = reinterpret_cast<KelvoInstance*>(0x1);
  EXPECT_EQ(create_inst_into(&h, &inst), kFail) << "not loaded";
  EXPECT_EQ(inst, reinterpret_cast<KelvoInstance*>(0x1));
  EXPECT_EQ(destroy_inst(&h, nullptr), kFail);

  // A failed load leaves the controller empty; the retry starts afresh.
  EXPECT_EQ(init_ctrl_with_string(&h, kRelu.c_str(), "/nonexistent/weights"), kCannotOpenWeights);
  EXPECT_FALSE(h.ctrl->loaded_);
  EXPECT_TRUE(h.ctrl->net_description_.layers.empty());
  // The unknown layer type makes the parser fail, so the null weight pointer is never read. The
  // empty blob_names afterwards shows that the partly filled description was cleared.
  EXPECT_EQ(init_ctrl_from_memory(&h, "n,data 1 1 2 2,,,1,Bogus r 1 1 data o,", nullptr, 0), kInvalidDescription);
  EXPECT_TRUE(h.ctrl->net_description_.blob_names.empty());
  // These weights belong to a layer the description does not have; the load succeeds all the same,
  // and the ReLU needs none.
  std::istringstream weights(WeightsBuilder().prelu("unused", {1.0f}).bytes());
  ASSERT_EQ(init_ctrl(&h, kRelu.c_str(), weights), kOk);
  EXPECT_EQ(h.ctrl->net_description_.layers.size(), 1u);
  // A second load changes nothing.
  EXPECT_EQ(init_ctrl_from_memory(&h, "garbage", nullptr, 0), kOk);
  EXPECT_EQ(ctrl_layer_count(ctrl_of(&h)), 1u);
  EXPECT_EQ(ctrl_net_param(ctrl_of(&h)).input.blob_name_, "data");
  EXPECT_NE(ctrl_layer_info(ctrl_of(&h), 0), nullptr);
  EXPECT_EQ(ctrl_layer_info(ctrl_of(&h), 1), nullptr);
  EXPECT_EQ(ctrl_layer_info(ctrl_of(&h), -1), nullptr);

  EXPECT_EQ(create_inst_into(&h, nullptr), kFail);
  EXPECT_EQ(create_inst(&h, &inst, 4), kUnsupportedMode);
  EXPECT_EQ(h.ctrl->instance_count_, 0);
  ASSERT_EQ(create_inst_into(&h, &inst), kOk);
  EXPECT_EQ(h.ctrl->instance_count_, 1);
  EXPECT_EQ(destroy_inst(&h, nullptr), kOk);
  EXPECT_EQ(h.ctrl->instance_count_, 0) << "a null instance still lowers the count";
  EXPECT_EQ(destroy_inst_checked(&h, inst), kOk);
  delete_ctrl(&h);
  EXPECT_EQ(h.ctrl, nullptr);
  // The handle is already cleared, so this covers deletion without a controller.
  delete_ctrl_handle(&h);
}

// Loading does not match weights against layers, so a convolution without weights loads and fails
// only when an instance is initialised. The failure must leave the caller's pointer null and the
// count at 0.
TEST(KvoCtrl, InstanceInitFailureLeavesNothingBehind) {
  kelvo h;
  new_ctrl(&h);
  const std::string desc = test::describe(1, 1, 2, 2, {"Convolution c 1 1 data o 1 1 1 1 1 1 1 0 0 0"});
  ASSERT_EQ(init_ctrl_from_memory(&h, desc.c_str(), "\0\0\0\0", 4), kOk);  // no weights at all
  KelvoInstance* inst = nullptr;
  EXPECT_EQ(create_inst_into(&h, &inst), kMissingWeights);
  EXPECT_EQ(inst, nullptr);
  EXPECT_EQ(h.ctrl->instance_count_, 0);
  delete_ctrl(&h);
}

// The first run gives 1, 0, 2, 0 and the second 0, 3, 0, 4. Since out1 holds the instance's data
// pointer and not a copy, its element 1 reads 3 after the second run.
TEST(KvoCtrl, PlainForwardIsAViewOverwrittenByTheNextRun) {
  LoadedNet n;
  ASSERT_EQ(n.load(kRelu, WeightsBuilder().bytes()), kOk);
  std::vector<float> a = {1, -1, 2, -2}, b = {-3, 3, -4, 4};
  kvo_blob<float> in, out1, out2;
  in.set_shape(1, 1, 2, 2);
  in.data_ = a.data();
  ASSERT_EQ(forward_inst_plain(&n.handle, n.inst, &in, &out1), kOk);
  EXPECT_EQ(out1.data_[0], 1.0f);
  in.data_ = b.data();
  ASSERT_EQ(forward_inst_plain2(&n.handle, n.inst, &in, &out2), kOk);
  EXPECT_EQ(out1.data_, out2.data_);
  EXPECT_EQ(out1.data_[1], 3.0f);
  EXPECT_EQ(forward_inst_plain(&n.handle, nullptr, &in, &out1), kFail);
  EXPECT_EQ(run_inst_extra_pass(&n.handle, n.inst), kOk);
  EXPECT_EQ(forward_inst_all(&n.handle, n.inst)->data_, out1.data_);
}

// --- P/R/O-Net-shaped networks, enciphered by the engine and run as the face service runs them ---

struct Op {
  enum Kind { kConv, kPrelu, kPool, kFc, kSoftmax } kind;
  // no is the output channel or unit count of kConv and kFc, k the kernel side and s the stride of
  // kConv and kPool. kPrelu and kSoftmax use none of them and keep the shape.
  int no = 0, k = 0, s = 1;
};

struct Shape {
  int c, h, w;
};

// Builds the description records and weights of a trunk with heads, and computes it with plain loops.
class CascadeNet {
 public:
  // Emits the trunk first and then the heads, one after another. This order fixes the layer
  // indices, and reference() must walk the parameters in the same order.
  CascadeNet(int c, int h, int w, std::vector<Op> trunk, std::vector<std::vector<Op>> heads)
      : input_{c, h, w}, trunk_(std::move(trunk)), heads_(std::move(heads)) {
    // Goes up by one for each random array, so arrays differ from one another but building the
    // same network again gives the same weights.
    uint32_t seed = 500;
    Shape s = input_;
    std::string blob = "data";
    emit(trunk_, &s, &blob, &seed);
    const Shape trunk_shape = s;
    const std::string trunk_blob = blob;
    for (size_t h = 0; h < heads_.size(); ++h) {
      // Each head starts from its own copy of the trunk's final shape and blob name, so heads
      // branch off the trunk and do not chain.
      Shape hs = trunk_shape;
      std::string hb = trunk_blob;
      emit(heads_[h], &hs, &hb, &seed);
      // The index of the head's last record, which is the layer to request. For pnet() the trunk
      // takes records 0 to 6, the first head 7 and 8, the second 9, so the list is 8, 9.
      head_layers_.push_back(static_cast<int32_t>(records_.size()) - 1);
    }
  }

  std::string description() const { return test::describe(1, input_.c, input_.h, input_.w, records_); }
  std::string weights() { return builder_.bytes(); }
  const std::vector<int32_t>& head_layers() const { return head_layers_; }

  // The outputs of every head for `in` of size h x w.
  std::vector<std::vector<float>> reference(const std::vector<float>& in, int h, int w) const {
    Shape s{input_.c, h, w};
    std::vector<float> x = in;
    // Cursor into params_, shared by the trunk and all heads. It is not reset between heads,
    // because their parameters lie one after another.
    size_t p = 0;
    run(trunk_, &s, &x, &p);
    std::vector<std::vector<float>> outs;
    for (const auto& head : heads_) {
      Shape hs = s;
      std::vector<float> hx = x;
      run(head, &hs, &hx, &p);
      outs.push_back(hx);
    }
    return outs;
  }

 private:
  // One entry is stored per record, left empty for pooling and softmax, so that an index into
  // params_ is also the layer index.
  struct Params {
    std::vector<float> w, b;
  };

  // Appends one record and one Params entry per op. *s and *blob enter as the op's input shape and
  // name and are moved on to its output, so the next op connects to it. Convolutions are unpadded:
  // 64 with k 3 and s 1 becomes 62.
  void emit(const std::vector<Op>& ops, Shape* s, std::string* blob, uint32_t* seed) {
    for (const Op& op : ops) {
      const std::string name = "l" + std::to_string(records_.size());
      std::string out = "b" + std::to_string(records_.size());
      char rec[160];
      Params p;
      switch (op.kind) {
        case Op::kConv:
          std::snprintf(rec, sizeof rec, "Convolution %s 1 1 %s %s 1 %d %d %d %d %d %d 0 0 1", name.c_str(), blob->c_str(),
                        out.c_str(), s->c, op.no, op.k, op.k, op.s, op.s);
          // One k x k kernel per pair of output and input channel: the first convolution of pnet()
          // takes 10 * 3 * 3 * 3 = 270 weights.
          p.w = test::random_floats(static_cast<size_t>(op.no) * s->c * op.k * op.k, (*seed)++, -0.3f, 0.3f);
          p.b = test::random_floats(static_cast<size_t>(op.no), (*seed)++, -0.1f, 0.1f);
          builder_.conv(name, p.w, &p.b);
          *s = {op.no, (s->h - op.k) / op.s + 1, (s->w - op.k) / op.s + 1};
          break;
        case Op::kPrelu:
          out = *blob;  // in place, as the face networks write it
          std::snprintf(rec, sizeof rec, "PReLU %s 1 1 %s %s 0 0", name.c_str(), blob->c_str(), out.c_str());
          p.w = test::random_floats(static_cast<size_t>(s->c), (*seed)++, 0.0f, 0.3f);
          builder_.prelu(name, p.w);
          break;
        case Op::kPool:
          std::snprintf(rec, sizeof rec, "Pooling %s 1 1 %s %s 0 %d %d %d %d 0 0", name.c_str(), blob->c_str(), out.c_str(),
                        op.k, op.k, op.s, op.s);
          *s = {s->c, pooled(s->h, op), pooled(s->w, op)};
          break;
        case Op::kFc:
          std::snprintf(rec, sizeof rec, "InnerProduct %s 1 1 %s %s %d 1 0 1", name.c_str(), blob->c_str(), out.c_str(),
                        op.no);
          // Fully connected layers see the whole c x h x w volume flattened, so the weight count
          // depends on the shape reached so far and such a network is tied to its input size.
          p.w = test::random_floats(static_cast<size_t>(op.no) * s->c * s->h * s->w, (*seed)++, -0.1f, 0.1f);
          p.b = test::random_floats(static_cast<size_t>(op.no), (*seed)++, -0.1f, 0.1f);
          builder_.inner_product(name, p.w, p.b);
          *s = {op.no, 1, 1};
          break;
        case Op::kSoftmax:
          std::snprintf(rec, sizeof rec, "SoftmaxCaffe %s 1 1 %s %s 1", name.c_str(), blob->c_str(), out.c_str());
          break;
      }
      records_.push_back(rec);
      params_.push_back(p);
      *blob = out;
    }
  }

  // Rounds up, so a last window that only partly fits still counts: n 22 with k 3 and s 2 gives
  // (21 - 1) / 2 + 1 = 11, where rounding down would give 10. The min matters when the stride
  // exceeds the kernel.
  static int pooled(int n, const Op& op) { return (std::min(n, n - op.k + op.s) - 1) / op.s + 1; }

  // The plain-loop counterpart of emit(): it replaces *x by the op's output and *s by its shape.
  // Both must derive the same shapes, or the weight counts no longer fit.
  void run(const std::vector<Op>& ops, Shape* s, std::vector<float>* x, size_t* p) const {
    for (const Op& op : ops) {
      // Advances for ops without weights too, which keeps the cursor in step with the records.
      const Params& prm = params_[(*p)++];
      int32_t oh, ow;
      switch (op.kind) {
        case Op::kConv:
          *x = test::ref_conv(*x, 1, s->c, s->h, s->w, prm.w, &prm.b, ConvSpec{op.no, op.k, op.k, op.s, op.s}, &oh, &ow);
          *s = {op.no, oh, ow};
          break;
        case Op::kPrelu:
          *x = test::ref_prelu(*x, s->c, s->h * s->w, prm.w);
          break;
        case Op::kPool:
          oh = pooled(s->h, op);
          ow = pooled(s->w, op);
          *x = test::ref_pool(*x, 1, s->c, s->h, s->w, true, op.k, op.s, 0, oh, ow);
          *s = {s->c, oh, ow};
          break;
        case Op::kFc:
          *x = test::ref_fc(*x, 1, s->c * s->h * s->w, prm.w, prm.b, op.no);
          *s = {op.no, 1, 1};
          break;
        case Op::kSoftmax: {
          const int plane = s->h * s->w;
          // Softmax over the channels at each position; channel c of position q lies at c * plane
          // + q.
          for (int q = 0; q < plane; ++q) {
            // Subtracting the largest value keeps the exponents at or below 0, so exp cannot
            // overflow and the quotients stay the same.
            double m = -1e30, sum = 0;
            for (int c = 0; c < s->c; ++c) m = std::max(m, static_cast<double>((*x)[static_cast<size_t>(c * plane + q)]));
            for (int c = 0; c < s->c; ++c) sum += std::exp((*x)[static_cast<size_t>(c * plane + q)] - m);
            // A separate pass, since values are overwritten here and both the maximum and the sum
            // need the original ones.
            for (int c = 0; c < s->c; ++c) {
              float& v = (*x)[static_cast<size_t>(c * plane + q)];
              v = static_cast<float>(std::exp(v - m) / sum);
            }
          }
          break;
        }
      }
    }
  }

  Shape input_;
  std::vector<Op> trunk_;
  std::vector<std::vector<Op>> heads_;
  std::vector<std::string> records_;
  std::vector<Params> params_;
  std::vector<int32_t> head_layers_;
  WeightsBuilder builder_;
};

// Has no fully connected layer, so it also runs at sizes other than the declared 64x64.
CascadeNet pnet() {
  return CascadeNet(3, 64, 64,
                    {{Op::kConv, 10, 3}, {Op::kPrelu}, {Op::kPool, 0, 2, 2}, {Op::kConv, 16, 3}, {Op::kPrelu},
                     {Op::kConv, 32, 3}, {Op::kPrelu}},
                    {{{Op::kConv, 2, 1}, {Op::kSoftmax}}, {{Op::kConv, 4, 1}}});
}

// The sides go 24, 22, 11, 9, 4, 3, so the first fully connected layer takes 64 * 3 * 3 = 576
// values.
CascadeNet rnet() {
  return CascadeNet(3, 24, 24,
                    {{Op::kConv, 28, 3}, {Op::kPrelu}, {Op::kPool, 0, 3, 2}, {Op::kConv, 48, 3}, {Op::kPrelu},
                     {Op::kPool, 0, 3, 2}, {Op::kConv, 64, 2}, {Op::kPrelu}, {Op::kFc, 128}, {Op::kPrelu}},
                    {{{Op::kFc, 2}, {Op::kSoftmax}}, {{Op::kFc, 4}}});
}

// The sides go 48, 46, 23, 21, 10, 8, 4, 3, so the first fully connected layer takes 128 * 3 * 3 =
// 1152 values.
CascadeNet onet() {
  return CascadeNet(3, 48, 48,
                    {{Op::kConv, 32, 3}, {Op::kPrelu}, {Op::kPool, 0, 3, 2}, {Op::kConv, 64, 3}, {Op::kPrelu},
                     {Op::kPool, 0, 3, 2}, {Op::kConv, 64, 3}, {Op::kPrelu}, {Op::kPool, 0, 2, 2},
                     {Op::kConv, 128, 2}, {Op::kPrelu}, {Op::kFc, 256}, {Op::kPrelu}},
                    {{{Op::kFc, 2}, {Op::kSoftmax}}, {{Op::kFc, 4}}, {{Op::kFc, 10}}});
}

class EncipheredCascade : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("kelvo_cascade_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the description enciphered and the weights plain, then loads them the way the face service does:
  // whole-file read, in-memory decipher, init_ctrl_with_string.
  void load(CascadeNet& net, const std::string& name, kelvo* h) {
    const auto plain = dir_ / (name + ".txt"), enc = dir_ / (name + ".enc"), wts = dir_ / (name + ".bin");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // encodeFile reads it.
    std::ofstream(plain) << net.description();
    ASSERT_EQ(encodeFile(plain.string(), enc.string(), kProjectModelKey.data()), 0);
    std::ofstream(wts, std::ios::binary) << net.weights();
    std::string text;
    ASSERT_EQ(readFile(enc.string(), text, false), 0);
    xtea_decipher_buffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<int32_t>(text.size()),
                         kProjectModelKey.data());
    // Added after deciphering, so the terminator is not counted in the length that is deciphered.
    text.push_back('\0');
    new_ctrl(h);
    ASSERT_EQ(init_ctrl_with_string(h, text.c_str(), wts.string()), kOk);
  }

  void run_and_compare(CascadeNet& net, const std::string& name, int h, int w) {
    kelvo handle;
    load(net, name, &handle);
    KelvoInstance* inst = nullptr;
    // An ASSERT failing inside load() only leaves load(). The controller is then missing or not
    // loaded, create_inst_into answers kFail, and this line ends the comparison.
    ASSERT_EQ(create_inst_into(&handle, &inst), kOk);
    kvo_blob<float> shape;
    shape.set_shape(1, 3, h, w);
    ASSERT_EQ(reshape_inst(&handle, inst, &shape), kOk);
    auto in = test::random_floats(static_cast<size_t>(3 * h * w), 77, -1, 1);
    // Copies the dimensions; the data pointer is set separately, and `in` must outlive the forward
    // call.
    kvo_blob<float> input = shape;
    input.data_ = in.data();
    shared_blob_lists out;
    ASSERT_EQ(forward_inst(&handle, inst, &input, net.head_layers(), &out), kOk);
    const auto want = net.reference(in, h, w);
    ASSERT_EQ(out.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(out[k].size(), 1u);
      ASSERT_EQ(static_cast<size_t>(out[k][0]->count()), want[k].size()) << name << " head " << k;
      // The tolerance is absolute, as the engine and the loops need not add their floats in the
      // same order.
      for (size_t i = 0; i < want[k].size(); ++i)
        ASSERT_NEAR(out[k][0]->data[static_cast<std::ptrdiff_t>(i)], want[k][i], 2e-4f) << name << " head " << k << " at " << i;
    }
    EXPECT_EQ(destroy_inst(&handle, inst), kOk);
    delete_ctrl(&handle);
  }

  std::filesystem::path dir_;
};

// Runs below the declared 64x64. The sides go 37, 35, 18, 16, 14 and 29, 27, 14, 12, 10, so the
// heads give 2 * 14 * 10 = 280 and 4 * 14 * 10 = 560 values.
TEST_F(EncipheredCascade, PNetAtAReshapedScaleMatchesLoops) {
  CascadeNet net = pnet();
  run_and_compare(net, "pnet", 37, 29);
}

TEST_F(EncipheredCascade, RNetMatchesLoops) {
  CascadeNet net = rnet();
  run_and_compare(net, "rnet", 24, 24);
}

TEST_F(EncipheredCascade, ONetMatchesLoops) {
  CascadeNet net = onet();
  run_and_compare(net, "onet", 48, 48);
}

}  // namespace
}  // namespace kelvo
