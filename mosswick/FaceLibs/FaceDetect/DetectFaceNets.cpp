#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "kelvo/inst/kvoctrl.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// A proposal net built for one input size with its instance: a smaller level reshapes it, as the planned buffers
// hold any input no larger on either side.
struct ProposalNet {
  kelvo::kelvo ctrl;
  kelvo::KelvoInstance* inst = nullptr;
  int rows = 0, cols = 0;
  ProposalNet() { kelvo::new_ctrl(&ctrl); }
  ProposalNet(const ProposalNet&) = delete;
  ProposalNet& operator=(const ProposalNet&) = delete;
  ~ProposalNet() {
    if (inst) kelvo::destroy_inst(&ctrl, inst);
    kelvo::delete_ctrl(&ctrl);
  }
};

// Process-wide nets: created empty at load time, loaded by detect_face_init, released at exit. The controllers are
// written only by detect_face_init, which runs before any detection; detections only read them. Instances are
// kept between runs (a new one per crop or level cost more than the crop's forward): a detection takes one from the
// idle lists, or makes one, and gives it back; the lists and instance creation are guarded by `mutex`.
struct CascadeNets {
  kelvo::kelvo rnet, onet;
  std::vector<std::string> models;
  std::mutex mutex;
  std::vector<kelvo::KelvoInstance*> idleR, idleO;
  std::vector<std::unique_ptr<ProposalNet>> idleP;
  CascadeNets() {
    kelvo::new_ctrl(&rnet);
    kelvo::new_ctrl(&onet);
  }
  ~CascadeNets() {
    dropIdle();
    kelvo::delete_ctrl(&rnet);
    kelvo::delete_ctrl(&onet);
  }
  void dropIdle() {
    std::lock_guard<std::mutex> lock(mutex);
    for (kelvo::KelvoInstance* i : idleR) kelvo::destroy_inst(&rnet, i);
    for (kelvo::KelvoInstance* i : idleO) kelvo::destroy_inst(&onet, i);
    idleR.clear();
    idleO.clear();
    idleP.clear();
  }
};

CascadeNets& nets() {
  static CascadeNets n;
  return n;
}

std::string decipher(const std::string& bytes) {
  std::string text = bytes;
  xtea_decipher_buffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<int32_t>(text.size()),
                       kelvo::kProjectModelKey.data());
  return std::string(text.c_str());  // the reader's zero padding ends the text
}

// A 3-dimensional float output, channels × height × width: the blob as the network handed it over (its own copy,
// kept rather than copied again).
struct NetOutput {
  int c = 0, h = 0, w = 0;
  kelvo::shared_ptr<kelvo::SharedBlob<float>> blob;
  const float* data() const { return blob->data.get(); }
  float first(int channel) const { return data()[static_cast<size_t>(channel) * h * w]; }
};

// Runs `inst` of `ctrl` on `image`, reshaped to its size; outputs of layers `a` and `b`.
int32_t detect_face_run(kelvo::kelvo* ctrl, kelvo::KelvoInstance* inst, const cv::Mat& image, int32_t a, int32_t b,
                        NetOutput& outA, NetOutput& outB) {
  std::vector<float> planes = detect_face_input_planes(image);
  kelvo::kvo_blob<float> input;
  input.set_shape(1, 3, image.rows, image.cols);
  input.data_ = planes.data();
  int32_t r = kelvo::reshape_inst(ctrl, inst, &input);
  if (r != 0) {
    std::fprintf(stderr, "kelvo reshape_inst failed %d\n", r);
    return -1;
  }
  kelvo::shared_blob_lists out;
  r = kelvo::forward_inst(ctrl, inst, &input, {a, b}, &out);
  if (r != 0 || out.size() != 2 || out[0].empty() || out[1].empty()) {
    std::fprintf(stderr, "kelvo forward failed %d\n", r != 0 ? r : -1);
    return -1;
  }
  NetOutput* targets[2] = {&outA, &outB};
  for (int i = 0; i < 2; ++i) {
    const auto& blob = out[i][0];
    NetOutput& t = *targets[i];
    t.c = blob->channel();
    t.h = blob->height();
    t.w = blob->width();
    t.blob = blob;
  }
  return 0;
}

// An idle instance of `ctrl` from `idle`, or a new one; null (and a line on standard error) on failure.
kelvo::KelvoInstance* takeInstance(kelvo::kelvo* ctrl, std::vector<kelvo::KelvoInstance*>& idle) {
  CascadeNets& n = nets();
  std::lock_guard<std::mutex> lock(n.mutex);
  if (!idle.empty()) {
    kelvo::KelvoInstance* inst = idle.back();
    idle.pop_back();
    return inst;
  }
  kelvo::KelvoInstance* inst = nullptr;
  const int32_t r = kelvo::create_inst_into(ctrl, &inst);
  if (r != 0) {
    std::fprintf(stderr, "kelvo create_inst failed %d\n", r);
    return nullptr;
  }
  return inst;
}

// Gives `inst` back after a run; an instance whose run failed is destroyed instead.
void giveInstance(kelvo::kelvo* ctrl, std::vector<kelvo::KelvoInstance*>& idle, kelvo::KelvoInstance* inst, bool ok) {
  CascadeNets& n = nets();
  std::lock_guard<std::mutex> lock(n.mutex);
  if (ok) {
    idle.push_back(inst);
    return;
  }
  const int32_t d = kelvo::destroy_inst(ctrl, inst);
  if (d != 0) std::fprintf(stderr, "kelvo destory_inst failed %d\n", d);
}

int32_t detect_face_crop(kelvo::kelvo* ctrl, std::vector<kelvo::KelvoInstance*>& idle, int side, int32_t a, int32_t b,
                         const cv::Mat& crop, float t, float& score, float* r) {
  cv::Mat sized;
  cv::resize(crop, sized, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
  NetOutput s, o;
  kelvo::KelvoInstance* inst = takeInstance(ctrl, idle);
  const int32_t code = inst ? detect_face_run(ctrl, inst, sized, a, b, s, o) : -1;
  if (inst) giveInstance(ctrl, idle, inst, code == 0);
  if (code != 0) {
    std::fprintf(stderr, "kelvoinst extract failed %d\n", code);
    return -1;
  }
  // A net whose outputs are smaller than the contract (2 score channels, 4 offsets) yields no face.
  if (s.c < 2 || o.c < 4 || s.h * s.w < 1 || o.h * o.w < 1) {
    std::fprintf(stderr, "kelvoinst extract failed %d\n", -1);
    return -1;
  }
  score = s.first(1);
  if (!(score < t))
    for (int k = 0; k < 4; ++k) r[k] = o.first(k);
  return 0;
}

// An idle proposal net that holds `rows` × `cols`, or a new one built for that size (or for the largest idle one's,
// when larger, which it then replaces); null on failure. Reads the proposal description and weights only to build.
std::unique_ptr<ProposalNet> takeProposalNet(int rows, int cols) {
  CascadeNets& n = nets();
  std::lock_guard<std::mutex> lock(n.mutex);
  for (auto it = n.idleP.begin(); it != n.idleP.end(); ++it)
    if ((*it)->rows >= rows && (*it)->cols >= cols) {
      std::unique_ptr<ProposalNet> p = std::move(*it);
      n.idleP.erase(it);
      return p;
    }
  // None holds this level: build one for it, large enough for the idle ones too, which it replaces.
  int buildRows = rows, buildCols = cols;
  for (const auto& p : n.idleP) {
    buildRows = std::max(buildRows, p->rows);
    buildCols = std::max(buildCols, p->cols);
  }
  std::string text;
  if (!detect_face_format_template(decipher(n.models[0]), buildRows, buildCols, text)) {
    std::fprintf(stderr, "kelvo init net1 failed %d\n", -1);
    return nullptr;
  }
  auto p = std::make_unique<ProposalNet>();
  int32_t r = kelvo::init_ctrl_with_string(&p->ctrl, text.c_str(), n.models[1]);
  if (r != 0) {
    std::fprintf(stderr, "kelvo init net1 failed %d\n", r);
    return nullptr;
  }
  r = kelvo::create_inst_into(&p->ctrl, &p->inst);
  if (r != 0) {
    std::fprintf(stderr, "kelvo create_inst failed %d\n", r);
    return nullptr;
  }
  p->rows = buildRows;
  p->cols = buildCols;
  n.idleP.clear();
  return p;
}

// Levels above this many pixels (searches for faces much smaller than the detection service's) are not kept: their
// buffers would stay allocated between photos.
constexpr int64_t kMaxKeptProposalPixels = 1 << 20;

void giveProposalNet(std::unique_ptr<ProposalNet> p) {
  if (int64_t{p->rows} * p->cols > kMaxKeptProposalPixels) return;
  CascadeNets& n = nets();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.idleP.push_back(std::move(p));
}

}  // namespace

std::vector<float> detect_face_input_planes(const cv::Mat& image) {
  // Every 8-bit sample's value, computed once with the per-sample formula.
  static const std::array<float, 256> kValue = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = (static_cast<float>(v) - 127.5f) * 0.0078125f;
    return t;
  }();
  const int rows = image.rows, cols = image.cols, ch = image.channels();
  const size_t plane = static_cast<size_t>(rows) * cols;
  std::vector<float> planes(3 * plane);
  float* const r = planes.data();
  float* const g = r + plane;
  float* const b = g + plane;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* row = image.ptr<unsigned char>(y);
    const size_t at = static_cast<size_t>(y) * cols;
    if (ch == 3 || ch == 4) {
      for (int x = 0; x < cols; ++x) {
        const unsigned char* px = row + static_cast<size_t>(x) * ch;
        r[at + x] = kValue[px[2]];
        g[at + x] = kValue[px[1]];
        b[at + x] = kValue[px[0]];
      }
    } else {
      for (int x = 0; x < cols; ++x) r[at + x] = g[at + x] = b[at + x] = kValue[row[static_cast<size_t>(x) * ch]];
    }
  }
  return planes;
}

bool detect_face_format_template(const std::string& templ, int height, int width, std::string& out) {
  out.clear();
  int used = 0;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%') {
      out += templ[i];
      continue;
    }
    if (i + 1 < templ.size() && templ[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 1 < templ.size() && templ[i + 1] == 'd' && used < 2) {
      out += std::to_string(used == 0 ? height : width);
      ++used;
      ++i;
    } else {
      return false;
    }
  }
  return used == 2;
}

int32_t detect_face_init(const std::vector<std::string>& models) {
  CascadeNets& n = nets();
  n.dropIdle();  // built from the models before
  n.models = models;
  if (models.size() != 6) return -1;
  if (models[2].empty()) {
    std::fprintf(stderr, "kelvo invalid rnet_proto\n");
    return -1;
  }
  int32_t r = kelvo::init_ctrl_with_string(&n.rnet, decipher(models[2]).c_str(), models[3]);
  if (r != 0) {
    std::fprintf(stderr, "kelvo init net2 failed %d\n", r);
    return -1;
  }
  if (models[4].empty()) {
    std::fprintf(stderr, "kelvo invalid onet_proto\n");
    return -1;
  }
  r = kelvo::init_ctrl_with_string(&n.onet, decipher(models[4]).c_str(), models[5]);
  if (r != 0) {
    std::fprintf(stderr, "kelvo init net3 failed %d\n", r);
    return -1;
  }
  return 0;
}

int32_t detect_face_init(const char*) { return 0; }
int32_t detect_face_init(const unsigned char*) { return 0; }
int32_t detect_face_release() {
  nets().dropIdle();
  return 0;
}

int32_t detect_face_p(const cv::Mat& image, int w, int h, cv::Mat& score, cv::Mat (&offsets)[4]) {
  const CascadeNets& n = nets();
  if (n.models.size() != 6 || w < 1 || h < 1) return -1;
  cv::Mat sized;
  cv::resize(image, sized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  std::unique_ptr<ProposalNet> pnet = takeProposalNet(sized.rows, sized.cols);
  if (!pnet) return -1;
  NetOutput s, o;
  const int32_t r = detect_face_run(&pnet->ctrl, pnet->inst, sized, 9, 10, s, o);
  if (r == 0) giveProposalNet(std::move(pnet));
  if (r != 0 || s.c < 2 || o.c < 4 || s.h != o.h || s.w != o.w) {
    std::fprintf(stderr, "kelvoinst extract failed %d\n", -1);
    return -1;
  }
  const size_t plane = static_cast<size_t>(s.h) * s.w;
  cv::Mat(s.h, s.w, CV_32F, const_cast<float*>(s.data()) + plane).copyTo(score);
  for (int k = 0; k < 4; ++k) cv::Mat(o.h, o.w, CV_32F, const_cast<float*>(o.data()) + k * plane).copyTo(offsets[k]);
  return 0;
}

int32_t detect_face_r(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3) {
  float r[4] = {r0, r1, r2, r3};
  const int32_t code = detect_face_crop(&nets().rnet, nets().idleR, 24, 12, 13, crop, t, score, r);
  r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
  return code;
}

int32_t detect_face_o(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3) {
  float r[4] = {r0, r1, r2, r3};
  const int32_t code = detect_face_crop(&nets().onet, nets().idleO, 48, 15, 16, crop, t, score, r);
  r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
  return code;
}
