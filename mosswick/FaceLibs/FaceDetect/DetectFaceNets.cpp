#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "kelvo/inst/kvoctrl.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>

namespace {

// Process-wide nets: created empty at load time, loaded by detect_face_init, released at exit. Written only by
// detect_face_init, which runs before any detection; detections only read them.
struct CascadeNets {
  kelvo::kelvo rnet, onet;
  std::vector<std::string> models;
  CascadeNets() {
    kelvo::new_ctrl(&rnet);
    kelvo::new_ctrl(&onet);
  }
  ~CascadeNets() {
    kelvo::delete_ctrl(&rnet);
    kelvo::delete_ctrl(&onet);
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

// A 3-dimensional float output: channels × height × width.
struct NetOutput {
  int c = 0, h = 0, w = 0;
  std::vector<float> data;
  float first(int channel) const { return data[static_cast<size_t>(channel) * h * w]; }
};

int32_t detect_face_run(kelvo::kelvo* ctrl, const cv::Mat& image, int32_t a, int32_t b, NetOutput& outA,
                        NetOutput& outB) {
  kelvo::KelvoInstance* inst = nullptr;
  int32_t r = kelvo::create_inst_into(ctrl, &inst);
  if (r != 0) {
    std::fprintf(stderr, "kelvo create_inst failed %d\n", r);
    return -1;
  }
  std::vector<float> planes = detect_face_input_planes(image);
  kelvo::kvo_blob<float> input;
  input.set_shape(1, 3, image.rows, image.cols);
  input.data_ = planes.data();
  auto destroy = [&] {
    const int32_t d = kelvo::destroy_inst(ctrl, inst);
    if (d != 0) std::fprintf(stderr, "kelvo destory_inst failed %d\n", d);
    return d;
  };
  r = kelvo::reshape_inst(ctrl, inst, &input);
  if (r != 0) {
    std::fprintf(stderr, "kelvo reshape_inst failed %d\n", r);
    destroy();
    return -1;
  }
  kelvo::shared_blob_lists out;
  r = kelvo::forward_inst(ctrl, inst, &input, {a, b}, &out);
  if (r != 0 || out.size() != 2 || out[0].empty() || out[1].empty()) {
    std::fprintf(stderr, "kelvo forward failed %d\n", r != 0 ? r : -1);
    destroy();
    return -1;
  }
  NetOutput* targets[2] = {&outA, &outB};
  for (int i = 0; i < 2; ++i) {
    const auto& blob = out[i][0];
    NetOutput& t = *targets[i];
    t.c = blob->channel();
    t.h = blob->height();
    t.w = blob->width();
    t.data.assign(blob->data.get(), blob->data.get() + static_cast<size_t>(t.c) * t.h * t.w);
  }
  return destroy() == 0 ? 0 : -1;
}

int32_t detect_face_crop(kelvo::kelvo* ctrl, int side, int32_t a, int32_t b, const cv::Mat& crop, float t,
                         float& score, float* r) {
  cv::Mat sized;
  cv::resize(crop, sized, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
  NetOutput s, o;
  const int32_t code = detect_face_run(ctrl, sized, a, b, s, o);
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

}  // namespace

std::vector<float> detect_face_input_planes(const cv::Mat& image) {
  const int rows = image.rows, cols = image.cols, ch = image.channels();
  const size_t plane = static_cast<size_t>(rows) * cols;
  std::vector<float> planes(3 * plane);
  for (int y = 0; y < rows; ++y) {
    const unsigned char* row = image.ptr<unsigned char>(y);
    for (int x = 0; x < cols; ++x) {
      const size_t at = static_cast<size_t>(y) * cols + x;
      if (ch == 3 || ch == 4) {
        const unsigned char* px = row + static_cast<size_t>(x) * ch;
        for (int p = 0; p < 3; ++p) planes[p * plane + at] = (static_cast<float>(px[2 - p]) - 127.5f) * 0.0078125f;
      } else {
        const float v = (static_cast<float>(row[static_cast<size_t>(x) * ch]) - 127.5f) * 0.0078125f;
        for (int p = 0; p < 3; ++p) planes[p * plane + at] = v;
      }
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
int32_t detect_face_release() { return 0; }

int32_t detect_face_p(const cv::Mat& image, int w, int h, cv::Mat& score, cv::Mat (&offsets)[4]) {
  const CascadeNets& n = nets();
  if (n.models.size() != 6 || w < 1 || h < 1) return -1;
  cv::Mat sized;
  cv::resize(image, sized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  std::string text;
  if (!detect_face_format_template(decipher(n.models[0]), sized.rows, sized.cols, text)) {
    std::fprintf(stderr, "kelvo init net1 failed %d\n", -1);
    return -1;
  }
  kelvo::kelvo pnet;
  kelvo::new_ctrl(&pnet);
  int32_t r = kelvo::init_ctrl_with_string(&pnet, text.c_str(), n.models[1]);
  if (r != 0) {
    std::fprintf(stderr, "kelvo init net1 failed %d\n", r);
    kelvo::delete_ctrl(&pnet);
    return -1;
  }
  NetOutput s, o;
  r = detect_face_run(&pnet, sized, 9, 10, s, o);
  kelvo::delete_ctrl(&pnet);
  if (r != 0 || s.c < 2 || o.c < 4 || s.h != o.h || s.w != o.w) {
    std::fprintf(stderr, "kelvoinst extract failed %d\n", -1);
    return -1;
  }
  const size_t plane = static_cast<size_t>(s.h) * s.w;
  cv::Mat(s.h, s.w, CV_32F, s.data.data() + plane).copyTo(score);
  for (int k = 0; k < 4; ++k) cv::Mat(o.h, o.w, CV_32F, o.data.data() + k * plane).copyTo(offsets[k]);
  return 0;
}

int32_t detect_face_r(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3) {
  float r[4] = {r0, r1, r2, r3};
  const int32_t code = detect_face_crop(&nets().rnet, 24, 12, 13, crop, t, score, r);
  r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
  return code;
}

int32_t detect_face_o(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3) {
  float r[4] = {r0, r1, r2, r3};
  const int32_t code = detect_face_crop(&nets().onet, 48, 15, 16, crop, t, score, r);
  r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
  return code;
}
