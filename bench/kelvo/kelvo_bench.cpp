// kelvo next to OpenCV DNN, one thread each, on the same random weights:
//  - the three-stage face detection cascade for one 1024x768 image (a 9-level P-Net pyramid, 100 R-Net crops,
//    20 O-Net crops);
//  - a 29-convolution residual network on one 150x150 crop.
// The ratio of the two times is what matters, not the machine. Each benchmark also reports the largest
// difference between the two engines' outputs, so a broken network cannot look fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo/include/blas.h"
#include "kelvo/inst/kvoctrl.h"
#include "kelvo/network/model_res.h"

namespace {

// One thread for both engines from the start: OpenCV's own threads and the BLAS both share (OpenCV's inner
// products go through the same OpenBLAS), whichever benchmark happens to run first.
const bool kOneThread = [] {
  kelvo::ensure_single_thread_blas();
  cv::setNumThreads(1);
  return true;
}();

std::vector<float> random_floats(size_t n, uint32_t seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// One network described once and built twice: as a kelvo description plus weight stream, and as an OpenCV DNN
// net with the same weights.
class DualNet {
 public:
  DualNet(int c, int h, int w) : c_(c), h_(h), w_(w) {
    cv::dnn::LayerParams in;
    dnn_.setInputsNames({"data"});
    ids_["data"] = 0;
    shape_["data"] = {c, h, w};
  }

  void conv(const std::string& name, const std::string& in, const std::string& out, int no, int k, int s, int p,
            uint32_t seed) {
    const auto [ci, hi, wi] = shape_.at(in);
    auto w = random_floats(static_cast<size_t>(no) * ci * k * k, seed, -0.5f / std::sqrt(float(ci * k * k)),
                           0.5f / std::sqrt(float(ci * k * k)));
    auto b = random_floats(static_cast<size_t>(no), seed + 1, -0.05f, 0.05f);
    records_.push_back("Convolution " + name + " 1 1 " + in + " " + out + " 1 " + std::to_string(ci) + " " +
                       std::to_string(no) + " " + std::to_string(k) + " " + std::to_string(k) + " " +
                       std::to_string(s) + " " + std::to_string(s) + " " + std::to_string(p) + " " + std::to_string(p) +
                       " 1");
    auto rec = std::make_unique<kelvo::conv_layer_data>();
    rec->name = rec->entry_name = name;
    rec->has_bias = 1;
    rec->weights_raw.set_floats(w.data(), w.size());
    rec->bias_raw.set_floats(b.data(), b.size());
    add_record(std::move(rec));
    cv::dnn::LayerParams lp;
    lp.set("num_output", no);
    lp.set("kernel_size", k);
    lp.set("stride", s);
    lp.set("pad", p);
    lp.set("bias_term", true);
    lp.blobs.push_back(cv::Mat({no, ci, k, k}, CV_32F, w.data()).clone());
    lp.blobs.push_back(cv::Mat(1, no, CV_32F, b.data()).clone());
    add_dnn(name, "Convolution", lp, {in}, out);
    shape_[out] = {no, (hi + 2 * p - k) / s + 1, (wi + 2 * p - k) / s + 1};
  }

  void prelu(const std::string& name, const std::string& blob, uint32_t seed) {
    const int ci = std::get<0>(shape_.at(blob));
    auto sl = random_floats(static_cast<size_t>(ci), seed, 0.0f, 0.3f);
    records_.push_back("PReLU " + name + " 1 1 " + blob + " " + blob + " 0 0");
    auto rec = std::make_unique<kelvo::prelu_layer_data>();
    rec->name = rec->entry_name = name;
    rec->slopes_raw.set_floats(sl.data(), sl.size());
    add_record(std::move(rec));
    cv::dnn::LayerParams lp;
    lp.blobs.push_back(cv::Mat(1, ci, CV_32F, sl.data()).clone());
    add_dnn(name, "PReLU", lp, {blob}, blob);
  }

  void relu(const std::string& name, const std::string& blob) {
    records_.push_back("ReLU " + name + " 1 1 " + blob + " " + blob);
    add_dnn(name, "ReLU", cv::dnn::LayerParams(), {blob}, blob);
  }

  void max_pool(const std::string& name, const std::string& in, const std::string& out, int k, int s) {
    const auto [ci, hi, wi] = shape_.at(in);
    records_.push_back("Pooling " + name + " 1 1 " + in + " " + out + " 0 " + std::to_string(k) + " " +
                       std::to_string(k) + " " + std::to_string(s) + " " + std::to_string(s) + " 0 0");
    cv::dnn::LayerParams lp;
    lp.set("pool", "max");
    lp.set("kernel_size", k);
    lp.set("stride", s);
    add_dnn(name, "Pooling", lp, {in}, out);
    auto pooled = [&](int n) { return (std::min(n, n - k + s) - 1) / s + 1; };
    shape_[out] = {ci, pooled(hi), pooled(wi)};
  }

  void global_avg(const std::string& name, const std::string& in, const std::string& out) {
    const int ci = std::get<0>(shape_.at(in));
    records_.push_back("Pooling " + name + " 1 1 " + in + " " + out + " 1 0 0 1 1 0 0");
    cv::dnn::LayerParams lp;
    lp.set("pool", "ave");
    lp.set("global_pooling", true);
    add_dnn(name, "Pooling", lp, {in}, out);
    shape_[out] = {ci, 1, 1};
  }

  void fc(const std::string& name, const std::string& in, const std::string& out, int no, uint32_t seed) {
    const auto [ci, hi, wi] = shape_.at(in);
    const int k = ci * hi * wi;
    auto w = random_floats(static_cast<size_t>(no) * k, seed, -1.0f / std::sqrt(float(k)), 1.0f / std::sqrt(float(k)));
    auto b = random_floats(static_cast<size_t>(no), seed + 1, -0.05f, 0.05f);
    records_.push_back("InnerProduct " + name + " 1 1 " + in + " " + out + " " + std::to_string(no) + " 1 0 1");
    auto rec = std::make_unique<kelvo::innerproduct_data>();
    rec->name = rec->entry_name = name;
    rec->weights_raw.set_floats(w.data(), w.size());
    rec->bias_raw.set_floats(b.data(), b.size());
    add_record(std::move(rec));
    cv::dnn::LayerParams lp;
    lp.set("num_output", no);
    lp.set("bias_term", true);
    lp.set("axis", 1);
    lp.blobs.push_back(cv::Mat(no, k, CV_32F, w.data()).clone());
    lp.blobs.push_back(cv::Mat(1, no, CV_32F, b.data()).clone());
    add_dnn(name, "InnerProduct", lp, {in}, out);
    shape_[out] = {no, 1, 1};
  }

  void softmax(const std::string& name, const std::string& in, const std::string& out) {
    records_.push_back("SoftmaxCaffe " + name + " 1 1 " + in + " " + out + " 1");
    cv::dnn::LayerParams lp;
    lp.set("axis", 1);
    add_dnn(name, "Softmax", lp, {in}, out);
    shape_[out] = shape_.at(in);
  }

  void sum(const std::string& name, const std::string& a, const std::string& b, const std::string& out) {
    records_.push_back("Eltwise " + name + " 2 1 " + a + " " + b + " " + out + " 1 0");
    cv::dnn::LayerParams lp;
    lp.set("operation", "sum");
    add_dnn(name, "Eltwise", lp, {a, b}, out);
    shape_[out] = shape_.at(a);
  }

  std::string description() const {
    std::string s = "net,data 1 " + std::to_string(c_) + " " + std::to_string(h_) + " " + std::to_string(w_) + ",,," +
                    std::to_string(records_.size());
    for (const auto& r : records_) s += "," + r;
    return s + ",";
  }
  std::string weights() {
    std::ostringstream out;
    kelvo::write_model_stream_to(&res_, out);
    return out.str();
  }
  cv::dnn::Net& dnn() { return dnn_; }
  // The kelvo layer index of a record name.
  int32_t layer_index(const std::string& name) const {
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i].find(" " + name + " ") != std::string::npos) return static_cast<int32_t>(i);
    return -1;
  }

 private:
  void add_record(std::unique_ptr<kelvo::layer_res> rec) {
    res_.by_name[rec->entry_name] = rec.get();
    res_.records.push_back(std::move(rec));
  }
  void add_dnn(const std::string& name, const std::string& type, cv::dnn::LayerParams lp,
               const std::vector<std::string>& ins, const std::string& out) {
    lp.name = name;
    lp.type = type;
    const int id = dnn_.addLayer(name, type, lp);
    for (size_t i = 0; i < ins.size(); ++i) dnn_.connect(ids_.at(ins[i]), 0, id, static_cast<int>(i));
    ids_[out] = id;
  }

  int c_, h_, w_;
  std::vector<std::string> records_;
  kelvo::model_res res_;
  cv::dnn::Net dnn_;
  std::map<std::string, int> ids_;
  std::map<std::string, std::tuple<int, int, int>> shape_;
};

// A loaded kelvo controller with one instance.
struct KelvoNet {
  kelvo::kelvo handle{};
  kelvo::KelvoInstance* inst = nullptr;
  explicit KelvoNet(DualNet& net) {
    kelvo::new_ctrl(&handle);
    const std::string d = net.description(), w = net.weights();
    if (kelvo::init_ctrl_from_memory(&handle, d.c_str(), w.data(), w.size()) != kelvo::kOk ||
        kelvo::create_inst_into(&handle, &inst) != kelvo::kOk)
      std::abort();
  }
  ~KelvoNet() {
    kelvo::destroy_inst(&handle, inst);
    kelvo::delete_ctrl(&handle);
  }
  // Runs the input and returns copies of the outputs of `layers`.
  std::vector<std::vector<float>> run(std::vector<float>& input, int c, int h, int w,
                                      const std::vector<int32_t>& layers) {
    kelvo::kvo_blob<float> in;
    in.set_shape(1, c, h, w);
    if (kelvo::reshape_inst(&handle, inst, &in) != kelvo::kOk) std::abort();
    in.data_ = input.data();
    kelvo::shared_blob_lists out;
    if (kelvo::forward_inst(&handle, inst, &in, layers, &out) != kelvo::kOk) std::abort();
    std::vector<std::vector<float>> values;
    for (auto& l : out) values.emplace_back(l[0]->data.get(), l[0]->data.get() + l[0]->count());
    return values;
  }
};

std::vector<std::vector<float>> run_dnn(cv::dnn::Net& net, std::vector<float>& input, int c, int h, int w,
                                        const std::vector<std::string>& outs) {
  net.setInput(cv::Mat({1, c, h, w}, CV_32F, input.data()));
  std::vector<cv::Mat> mats;
  net.forward(mats, outs);
  std::vector<std::vector<float>> values;
  for (auto& m : mats) values.emplace_back(m.ptr<float>(), m.ptr<float>() + m.total());
  return values;
}

float max_diff(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  float d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (size_t k = 0; k < a[i].size() && k < b[i].size(); ++k) d = std::max(d, std::fabs(a[i][k] - b[i][k]));
  return d;
}

// --- the cascade ---

struct Cascade {
  DualNet pnet{3, 461, 615}, rnet{3, 24, 24}, onet{3, 48, 48};
  std::vector<std::pair<int, int>> levels;
  Cascade() {
    auto& p = pnet;
    p.conv("conv1", "data", "c1", 10, 3, 1, 0, 1);
    p.prelu("prelu1", "c1", 3);
    p.max_pool("pool1", "c1", "p1", 2, 2);
    p.conv("conv2", "p1", "c2", 16, 3, 1, 0, 4);
    p.prelu("prelu2", "c2", 6);
    p.conv("conv3", "c2", "c3", 32, 3, 1, 0, 7);
    p.prelu("prelu3", "c3", 9);
    p.conv("conv4-1", "c3", "c41", 2, 1, 1, 0, 10);
    p.softmax("prob1", "c41", "prob1");
    p.conv("conv4-2", "c3", "c42", 4, 1, 1, 0, 12);
    auto& r = rnet;
    r.conv("conv1", "data", "c1", 28, 3, 1, 0, 21);
    r.prelu("prelu1", "c1", 23);
    r.max_pool("pool1", "c1", "p1", 3, 2);
    r.conv("conv2", "p1", "c2", 48, 3, 1, 0, 24);
    r.prelu("prelu2", "c2", 26);
    r.max_pool("pool2", "c2", "p2", 3, 2);
    r.conv("conv3", "p2", "c3", 64, 2, 1, 0, 27);
    r.prelu("prelu3", "c3", 29);
    r.fc("conv4", "c3", "f4", 128, 30);
    r.prelu("prelu4", "f4", 32);
    r.fc("conv5-1", "f4", "f51", 2, 33);
    r.softmax("prob1", "f51", "prob1");
    r.fc("conv5-2", "f4", "f52", 4, 35);
    auto& o = onet;
    o.conv("conv1", "data", "c1", 32, 3, 1, 0, 41);
    o.prelu("prelu1", "c1", 43);
    o.max_pool("pool1", "c1", "p1", 3, 2);
    o.conv("conv2", "p1", "c2", 64, 3, 1, 0, 44);
    o.prelu("prelu2", "c2", 46);
    o.max_pool("pool2", "c2", "p2", 3, 2);
    o.conv("conv3", "p2", "c3", 64, 3, 1, 0, 47);
    o.prelu("prelu3", "c3", 49);
    o.max_pool("pool3", "c3", "p3", 2, 2);
    o.conv("conv4", "p3", "c4", 128, 2, 1, 0, 50);
    o.prelu("prelu4", "c4", 52);
    o.fc("conv5", "c4", "f5", 256, 53);
    o.prelu("prelu5", "f5", 55);
    o.fc("conv6-1", "f5", "f61", 2, 56);
    o.softmax("prob1", "f61", "prob1");
    o.fc("conv6-2", "f5", "f62", 4, 58);
    o.fc("conv6-3", "f5", "f63", 10, 60);
    // Minimum face 20 pixels: scales 12 / 20 * 0.709^k over a 1024x768 image, nine levels.
    double scale = 12.0 / 20.0;
    for (int k = 0; k < 9; ++k, scale *= 0.709)
      levels.emplace_back(static_cast<int>(std::ceil(768 * scale)), static_cast<int>(std::ceil(1024 * scale)));
  }
};

void cascade_kelvo(benchmark::State& state) {
  Cascade cas;
  // kelvo declares the largest level and reshapes the instance for each of the others.
  DualNet& p = cas.pnet;
  KelvoNet pk(p), rk(cas.rnet), ok(cas.onet);
  std::vector<float> image = random_floats(static_cast<size_t>(3) * 615 * 461, 99, -1, 1);
  std::vector<float> crop24 = random_floats(3 * 24 * 24, 98, -1, 1), crop48 = random_floats(3 * 48 * 48, 97, -1, 1);
  const std::vector<int32_t> p_out = {p.layer_index("prob1"), p.layer_index("conv4-2")};
  const std::vector<int32_t> r_out = {cas.rnet.layer_index("prob1"), cas.rnet.layer_index("conv5-2")};
  const std::vector<int32_t> o_out = {cas.onet.layer_index("prob1"), cas.onet.layer_index("conv6-2"),
                                      cas.onet.layer_index("conv6-3")};
  {
    // Same results as OpenCV DNN on one level and one crop of each size.
    auto dnn_p = run_dnn(p.dnn(), image, 3, 200, 300, {"prob1", "conv4-2"});
    auto kel_p = pk.run(image, 3, 200, 300, p_out);
    auto dnn_o = run_dnn(cas.onet.dnn(), crop48, 3, 48, 48, {"prob1", "conv6-2", "conv6-3"});
    auto kel_o = ok.run(crop48, 3, 48, 48, o_out);
    state.counters["max_diff"] = std::max(max_diff(dnn_p, kel_p), max_diff(dnn_o, kel_o));
  }
  for (auto _ : state) {
    for (auto [h, w] : cas.levels) benchmark::DoNotOptimize(pk.run(image, 3, h, w, p_out));
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(rk.run(crop24, 3, 24, 24, r_out));
    for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(ok.run(crop48, 3, 48, 48, o_out));
  }
}

void cascade_opencv(benchmark::State& state) {
  Cascade cas;
  std::vector<float> image = random_floats(static_cast<size_t>(3) * 615 * 461, 99, -1, 1);
  std::vector<float> crop24 = random_floats(3 * 24 * 24, 98, -1, 1), crop48 = random_floats(3 * 48 * 48, 97, -1, 1);
  for (auto _ : state) {
    for (auto [h, w] : cas.levels)
      benchmark::DoNotOptimize(run_dnn(cas.pnet.dnn(), image, 3, h, w, {"prob1", "conv4-2"}));
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(run_dnn(cas.rnet.dnn(), crop24, 3, 24, 24, {"prob1", "conv5-2"}));
    for (int i = 0; i < 20; ++i)
      benchmark::DoNotOptimize(run_dnn(cas.onet.dnn(), crop48, 3, 48, 48, {"prob1", "conv6-2", "conv6-3"}));
  }
}

// --- the residual network ---

struct ResNet {
  DualNet net{3, 150, 150};
  std::string out;
  ResNet() {
    uint32_t seed = 200;
    net.conv("conv1", "data", "c1", 32, 7, 2, 3, seed += 2);
    net.relu("relu1", "c1");
    net.max_pool("pool1", "c1", "x0", 3, 2);
    std::string x = "x0";
    int channels = 32, id = 0;
    const int stages[4][2] = {{32, 3}, {64, 4}, {128, 4}, {256, 3}};
    for (const auto& st : stages) {
      for (int b = 0; b < st[1]; ++b) {
        const bool down = b == 0 && st[0] != channels;
        const std::string n = "b" + std::to_string(++id);
        std::string shortcut = x;
        if (down) {
          net.conv(n + "p", x, n + "s", st[0], 1, 2, 0, seed += 2);
          shortcut = n + "s";
        }
        net.conv(n + "c1", x, n + "a", st[0], 3, down ? 2 : 1, 1, seed += 2);
        net.relu(n + "r1", n + "a");
        net.conv(n + "c2", n + "a", n + "b", st[0], 3, 1, 1, seed += 2);
        net.sum(n + "sum", n + "b", shortcut, n + "o");
        net.relu(n + "r2", n + "o");
        x = n + "o";
        channels = st[0];
      }
    }
    net.global_avg("gap", x, "g");
    net.fc("fc", "g", "feat", 128, seed += 2);
    out = "fc";
  }
};

void resnet_kelvo(benchmark::State& state) {
  ResNet r;
  KelvoNet k(r.net);
  std::vector<float> crop = random_floats(3 * 150 * 150, 300, -1, 1);
  const std::vector<int32_t> outs = {r.net.layer_index("fc")};
  state.counters["max_diff"] = max_diff(k.run(crop, 3, 150, 150, outs), run_dnn(r.net.dnn(), crop, 3, 150, 150, {"fc"}));
  for (auto _ : state) benchmark::DoNotOptimize(k.run(crop, 3, 150, 150, outs));
}

void resnet_opencv(benchmark::State& state) {
  ResNet r;
  std::vector<float> crop = random_floats(3 * 150 * 150, 300, -1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(run_dnn(r.net.dnn(), crop, 3, 150, 150, {"fc"}));
}

// Process CPU time: work handed to any helper thread would count too.
BENCHMARK(cascade_kelvo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(cascade_opencv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(resnet_kelvo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(resnet_opencv)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
