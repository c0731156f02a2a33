// One 1024x768 photo through the face service's analysis on one thread (detection, alignment, features and
// quality, as a detection worker does it), and its detection alone, next to the same detection cascade run by
// OpenCV DNN: the converted networks of the service's detector bundle loaded into OpenCV's own layers, driven by
// the same search (pyramid, thresholds, crops and suppression). Needs the converted models (the `models` target)
// and Debian's opencv-doc photos; each benchmark reports an error without them. The DNN cascade's row also runs the
// service's detection untimed in its iterations: "x_dnn_cpu" is the service's processor time over the DNN's.
#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"
#include "kelvo/network/net_description.h"
#include "mosswick/FaceCluster/Services/KyFaceLibsDetectionWorker.h"
#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"
#include "mosswick/FaceLibs/FaceDetect/FaceDetection.h"
#include "mosswick/FaceLibs/FaceDetect/MultitaskCnn.h"
#include "platform/system/Bundle.h"

namespace {

// Times the service's whole picture analysis, its detection alone, and an OpenCV copy of the
// detection cascade on the same photo. The photo and the OpenCV networks are built on first use in
// function statics and shared by later calls. Each benchmark first passes modelsReady, which also
// installs the worker's models. loadDnnNet turns one description and weight file into an OpenCV
// net, forward runs such a net on an image, and dnnSearch chains the three nets from pyramid to
// final boxes. The cascade benchmark checks its networks against the service before timing, and
// the face counts after it.
constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

std::filesystem::path resources() { return platform::Bundle::main().resourcePath(); }

// The photo at 1024 x 768, red-green-blue as the worker hands it to detection; empty when not installed.
const cv::Mat& photoBgr() {
  static const cv::Mat bgr = [] {
    // imread returns an empty image instead of throwing when the file cannot be read, while resize
    // throws on an empty source. The empty result is kept and is what modelsReady tests. The size
    // is fixed, so the source's aspect ratio is not preserved.
    cv::Mat source = cv::imread(kPhoto), sized;
    if (!source.empty()) cv::resize(source, sized, cv::Size(1024, 768), 0, 0, cv::INTER_LINEAR);
    return sized;
  }();
  return bgr;
}

// The same pixels with red and blue swapped, for the detection calls; the whole analysis takes the
// blue-green-red photo instead.
const cv::Mat& photoRgb() {
  static const cv::Mat rgb = [] {
    cv::Mat out;
    if (!photoBgr().empty()) cv::cvtColor(photoBgr(), out, cv::COLOR_BGR2RGB);
    return out;
  }();
  return rgb;
}

bool modelsReady(std::string* reason) {
  if (photoBgr().empty()) {
    *reason = std::string("photo not installed: ") + kPhoto + " (Debian package opencv-doc)";
    return false;
  }
  // Installation comes before the question whether the models loaded, and runs on each call. The
  // photo is tested first, so without it no model is touched.
  KyFaceLibsDetectionWorker::install(resources());
  return KyFaceDetectionWorker::modelsLoaded(reason);
}

// --- The detector bundle's networks as OpenCV DNN networks ---

struct DnnNet {
  cv::dnn::Net net;
  // The order matters: forward reads the first as scores and the second as offsets.
  std::vector<std::string> outputs;  // score layer, offsets layer
};

// Copies the values into a matrix that owns its memory, so the source may go away afterwards.
// `values` must hold at least the product of the shape: {1, 3, 12, 12} reads 432 floats.
cv::Mat blobOfFloats(const float* values, std::vector<int> shape) {
  cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
  std::memcpy(m.ptr<float>(), values, m.total() * sizeof(float));
  return m;
}

// Builds the network of description `descFile` (enciphered) and weight stream `weightFile`; empty net on failure.
DnnNet loadDnnNet(const std::filesystem::path& descFile, const std::filesystem::path& weightFile, std::string* error) {
  DnnNet out;
  std::string text;
  if (readFile(descFile.string(), text, false) != 0) {
    *error = "cannot read " + descFile.string();
    return out;
  }
  // Deciphers in place, so the text is readable only from here on.
  xtea_decipher_buffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<int32_t>(text.size()),
                       kelvo::kProjectModelKey.data());
  // Building the string from a C pointer ends it at the first zero byte; whatever the buffer holds
  // after that is not parsed.
  std::string described = text.c_str();
  if (std::string sized; described.find("%d") != std::string::npos) {
    if (!detect_face_format_template(described, 12, 12, sized)) {  // any size: the net is reshaped per input
      *error = "bad template";
      return out;
    }
    described = sized;
  }
  kelvo::net_description desc;
  kelvo::model_res weights;
  if (kelvo::parse_net_description(&desc, described.c_str()) != 0 ||
      kelvo::read_model_file(&weights, weightFile.string().c_str()) != 0) {
    *error = "cannot load " + descFile.string();
    return out;
  }
  std::map<int32_t, std::pair<int, int>> producer;  // blob id -> (layer id, output)
  // In an OpenCV net, layer 0 is the input layer, so the description's input blob is its output 0.
  producer[desc.blob_ids.at(desc.head.input.blob_name_)] = {0, 0};
  // Layers must be listed after those that feed them, because producer.at throws for a blob nobody
  // has produced yet. One blob may feed several layers, but only the first input and first output
  // of each layer are followed.
  for (const auto& layer : desc.layers) {
    cv::dnn::LayerParams lp;
    lp.name = layer->layer_name;
    const std::string& t = layer->type_name;
    auto padMode = [&](int32_t padType, int32_t ph, int32_t pw) {
      if (padType == 1) lp.set("pad_mode", "VALID");
      else if (padType == 0) lp.set("pad_mode", "SAME");
      else {
        lp.set("pad_h", ph);
        lp.set("pad_w", pw);
      }
    };
    if (t == "Convolution") {
      const auto& p = dynamic_cast<const kelvo::conv_layer_param&>(*layer->param);
      auto* w = dynamic_cast<kelvo::conv_layer_data*>(kelvo::find_layer_data(&weights, layer->layer_name));
      // This leaves the layer loop, not just the branch. If both outputs have not been reached by
      // then, the count check after the loop rejects the net.
      if (!w) break;
      lp.type = "Convolution";
      lp.set("num_output", p.no);
      lp.set("group", p.ng);
      lp.set("kernel_h", p.kh);
      lp.set("kernel_w", p.kw);
      lp.set("stride_h", p.sh);
      lp.set("stride_w", p.sw);
      lp.set("bias_term", w->has_bias == 1);
      padMode(p.pad_type, p.ph, p.pw);
      // Weights are laid out as outputs, inputs per group, kernel height, kernel width. With 32
      // outputs, 16 inputs, one group and a 3x3 kernel that is 32 * 16 * 9 = 4608 floats. The max
      // keeps a group count of 0 from dividing by zero.
      lp.blobs.push_back(blobOfFloats(w->weights, {p.no, p.ni / std::max(1, p.ng), p.kh, p.kw}));
      if (w->has_bias == 1) lp.blobs.push_back(blobOfFloats(w->bias, {1, p.no}));
    } else if (t == "PReLU") {
      auto* w = dynamic_cast<kelvo::prelu_layer_data*>(kelvo::find_layer_data(&weights, layer->layer_name));
      if (!w) break;
      lp.type = "PReLU";
      lp.blobs.push_back(blobOfFloats(w->slopes, {1, static_cast<int>(w->slopes_raw.float_count())}));
    } else if (t == "Pooling") {
      const auto& p = dynamic_cast<const kelvo::pooling_layer_param&>(*layer->param);
      lp.type = "Pooling";
      lp.set("pool", p.pool_method == 0 ? "max" : "ave");
      lp.set("kernel_h", p.kh);
      lp.set("kernel_w", p.kw);
      lp.set("stride_h", p.sh);
      lp.set("stride_w", p.sw);
      padMode(p.pad_type, p.ph, p.pw);
    } else if (t == "InnerProduct") {
      const auto& p = dynamic_cast<const kelvo::inner_product_param&>(*layer->param);
      auto* w = dynamic_cast<kelvo::innerproduct_data*>(kelvo::find_layer_data(&weights, layer->layer_name));
      if (!w) break;
      lp.type = "InnerProduct";
      lp.set("num_output", p.output_count);
      lp.set("bias_term", true);
      lp.set("axis", 1);
      // The input count is worked out from the stored weights: 256 floats for 2 outputs mean 128
      // inputs.
      const int inputs = static_cast<int>(w->weights_raw.float_count()) / p.output_count;
      lp.blobs.push_back(blobOfFloats(w->weights, {p.output_count, inputs}));
      lp.blobs.push_back(blobOfFloats(w->bias, {1, p.output_count}));
    } else if (t == "SoftmaxCaffe") {
      lp.type = "Softmax";
      lp.set("axis", 1);
      // Scores go to the front and offsets (the Dropout branch) to the back, so the pair ends up
      // in the order forward expects whichever comes first in the description.
      out.outputs.insert(out.outputs.begin(), layer->layer_name);
    } else if (t == "Dropout") {
      // Dropout changes nothing at inference, so it becomes a pass-through layer whose name serves
      // to fetch the offsets.
      lp.type = "Identity";
      out.outputs.push_back(layer->layer_name);
    } else {
      *error = "layer type " + t + " has no OpenCV form here";
      return {};
    }
    const int id = out.net.addLayer(lp.name, lp.type, lp);
    const auto [from, output] = producer.at(layer->input_blobs.at(0));
    out.net.connect(from, output, id, 0);
    // A layer that writes to its own input blob replaces the earlier producer here, so later
    // readers connect to the newest layer.
    producer[layer->output_blobs.at(0)] = {id, 0};
  }
  if (out.outputs.size() != 2) {
    *error = "unexpected layers in " + descFile.string();
    return {};
  }
  out.net.setInputsNames({desc.head.input.blob_name_});
  out.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  out.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return out;
}

// The three nets in the order the search runs them: the pyramid scan, then the 24-pixel and
// 48-pixel crops. `ok` is set only when all three loaded; otherwise `error` holds the first
// failure.
struct DnnCascade {
  DnnNet nets[3];
  bool ok = false;
  std::string error;
};

// Runs `n` on `image` (the detection library's input planes); score and offsets blobs out.
void forward(DnnNet& n, const cv::Mat& image, cv::Mat& score, cv::Mat& offsets) {
  const std::vector<float> planes = detect_face_input_planes(image);
  // The input shape follows the image, so one net serves pyramid levels of different sizes.
  n.net.setInput(blobOfFloats(planes.data(), {1, 3, image.rows, image.cols}));
  std::vector<cv::Mat> outs;
  n.net.forward(outs, n.outputs);
  score = outs[0];
  offsets = outs[1];
}

DnnCascade& dnnCascade() {
  // Built once per process, and a failure is kept as well: later calls return the same error
  // without reading the files again.
  static DnnCascade c = [] {
    DnnCascade d;
    const auto bundle = resources() / "detector.bundle";
    for (int k = 0; k < 3 && d.error.empty(); ++k) {
      const std::string n = std::to_string(k + 1);
      d.nets[k] = loadDnnNet(bundle / ("net" + n + "_bin.kelvoproto"), bundle / ("net" + n + ".kelvomodel"), &d.error);
    }
    d.ok = d.error.empty();
    return d;
  }();
  return c;
}

// --- The search, as the detection library runs it, with the DNN networks ---

using FBox = cv::Rect_<float>;

// Sorts indices rather than values so that each box keeps its score. The sort is stable: boxes of
// equal score stay in their incoming order, which decides which one survives suppression.
template <typename Box>
void sortByScore(std::vector<Box>& boxes, std::vector<float>& scores) {
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return scores[a] > scores[b]; });
  std::vector<Box> b2;
  std::vector<float> s2;
  for (auto i : order) {
    b2.push_back(boxes[i]);
    s2.push_back(scores[i]);
  }
  boxes = std::move(b2);
  scores = std::move(s2);
}

// Greedy suppression: the best remaining box is kept and removes the later ones it overlaps. A
// removed box removes nothing itself, so if A covers B and B covers C but A does not cover C, both
// A and C stay. Boxes and scores come back in step, best first.
template <typename Box, typename Suppress>
void suppress(std::vector<Box>& boxes, std::vector<float>& scores, Suppress overlapping) {
  sortByScore(boxes, scores);
  std::vector<char> gone(boxes.size(), 0);
  std::vector<Box> keptBoxes;
  std::vector<float> keptScores;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (gone[i]) continue;
    keptBoxes.push_back(boxes[i]);
    keptScores.push_back(scores[i]);
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      if (!gone[j] && overlapping(boxes[i], boxes[j])) gone[j] = 1;
  }
  boxes = std::move(keptBoxes);
  scores = std::move(keptScores);
}

std::vector<cv::Rect> dnnSearch(DnnCascade& c, const cv::Mat& image, const multitaskcnn_param& param) {
  const MtcnnPyramid pyr = multitaskcnn_pyramid(image.cols, image.rows, param);
  std::vector<cv::Rect> candidates;
  // The test reads k before decrementing it, so three levels are visited as 2, 1, 0 and an empty
  // pyramid runs nothing, without the unsigned index wrapping inside the loop.
  for (std::size_t k = pyr.scales.size(); k-- > 0;) {
    const cv::Size level = pyr.sizes[k];
    cv::Mat sized, score, offsets;
    cv::resize(image, sized, level, 0, 0, cv::INTER_LINEAR);
    forward(c.nets[0], sized, score, offsets);
    const int rows = score.size[2], cols = score.size[3];
    auto at = [&](const cv::Mat& m, int ch, int r, int col) { return m.ptr<float>(0, ch)[r * cols + col]; };
    std::vector<FBox> boxes;
    std::vector<float> scores;
    const float W = static_cast<float>(level.width), H = static_cast<float>(level.height);
    for (int r = 0; r < rows; ++r)
      for (int col = 0; col < cols; ++col) {
        const float s = at(score, 1, r, col);
        // Written as a negation so that a NaN score is dropped too.
        if (!(s >= param.thresholds[0])) continue;
        // Each score cell stands for a 12-pixel window at a step of 2, and the offsets are added
        // in level pixels. Column 10, row 4 with offsets 0.5, -0.25, 1, 2 gives x 20.5, y 7.75,
        // width 13, height 14.
        FBox b(2.0f * col + at(offsets, 0, r, col), 2.0f * r + at(offsets, 1, r, col), 12.0f + at(offsets, 2, r, col),
               12.0f + at(offsets, 3, r, col));
        b.x = std::max(b.x, 0.0f);
        b.y = std::max(b.y, 0.0f);
        // The box is moved back inside, not cut: at level width 100, x 92 with width 13 becomes x
        // 87. A box larger than the level ends with a negative corner and is dropped below.
        if (b.x + b.width > W) b.x = W - b.width;
        if (b.y + b.height > H) b.y = H - b.height;
        if (b.x >= 0 && b.y >= 0) {
          boxes.push_back(b);
          scores.push_back(s);
        }
      }
    const float n = param.nms_thresholds[0];
    // Intersection over union, tested without a division. Two 12x12 boxes shifted by 2 share 120
    // of 168, so at a limit of 0.5 (120 > 84) the weaker goes. Only boxes of this level meet here;
    // duplicates across levels wait for the next stage.
    suppress(boxes, scores, [n](const FBox& a, const FBox& b) {
      const float inter = (a & b).area();
      return inter > (a.area() + b.area() - inter) * n;
    });
    // Takes level coordinates back to the image: at scale 4, x 20.5 becomes 82. The casts drop the
    // fraction.
    const float s = pyr.scales[k];
    for (const FBox& b : boxes)
      candidates.emplace_back(static_cast<int>(b.x * s), static_cast<int>(b.y * s), static_cast<int>(b.width * s),
                              static_cast<int>(b.height * s));
  }
  const cv::Rect whole(0, 0, image.cols, image.rows);
  std::vector<float> scores;
  for (int stage = 1; stage <= 2; ++stage) {
    std::vector<cv::Rect> boxes;
    scores.clear();
    const int side = stage == 1 ? 24 : 48;
    for (const cv::Rect& box : candidates) {
      const cv::Rect q = square_box(box, image.cols, image.rows);
      // Taking a crop that reaches outside the image throws in OpenCV, so empty or overhanging
      // squares are skipped first.
      if (q.width <= 0 || q.height <= 0 || (q & whole) != q) continue;
      cv::Mat sized, score, offsets;
      cv::resize(image(q), sized, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
      forward(c.nets[stage], sized, score, offsets);
      const float sc = score.ptr<float>()[1];
      if (!(sc >= param.thresholds[stage])) continue;
      const float* r = offsets.ptr<float>();
      // Here the offsets are fractions of the square, not pixels as in the first stage. A square
      // at x 100, 60 wide, with 0.125 and -0.25 gives x 107 (107.5 cut) and width 45.
      cv::Rect b(static_cast<int>(q.x + r[0] * q.width), static_cast<int>(q.y + r[1] * q.height),
                 static_cast<int>(q.width + r[2] * q.width), static_cast<int>(q.height + r[3] * q.height));
      b.x = std::max(b.x, 0);
      b.y = std::max(b.y, 0);
      if (b.x + b.width > image.cols) b.x = image.cols - b.width;
      if (b.y + b.height > image.rows) b.y = image.rows - b.height;
      if (b.x >= 0 && b.y >= 0) {
        boxes.push_back(b);
        scores.push_back(sc);
      }
    }
    const float n = param.nms_thresholds[stage];
    suppress(boxes, scores, [n, stage](const cv::Rect& a, const cv::Rect& b) {
      const float inter = static_cast<float>((a & b).area());
      const float uni = static_cast<float>(a.area() + b.area()) - inter;
      if (stage == 1) return inter > uni * n;
      // The last stage also compares with the smaller box, which catches a box inside another:
      // 20x20 within 60x60 has a union ratio of only 0.11 but is wholly covered.
      return inter > uni * 0.2f || inter > static_cast<float>(std::min(a.area(), b.area())) * n;
    });
    candidates = std::move(boxes);
  }
  std::vector<cv::Rect> faces;
  // The scores are those of the last stage, still in step with the candidates after suppression.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (scores[i] >= param.final_threshold) faces.push_back(candidates[i]);
  return faces;
}

multitaskcnn_param searchParam() {
  // As the worker asks for it: minimum face 40, the detection defaults for the rest.
  const FaceDetectionParam d;
  multitaskcnn_param p = multitaskcnn_default_param();
  p.min_face = 40;
  p.max_face = d.max_face;
  p.factor = d.factor;
  // Detection has one score threshold and one overlap limit; the search takes one per stage, so
  // each is repeated three times.
  for (int i = 0; i < 3; ++i) {
    p.thresholds[i] = d.threshold;
    p.nms_thresholds[i] = d.nms_threshold;
  }
  p.final_threshold = d.final_threshold;
  return p;
}

// --- Benchmarks ---

// Processor time of the whole process (every thread), in seconds.
double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ServiceAnalysis(benchmark::State& state) {
  std::string reason;
  if (!modelsReady(&reason)) return state.SkipWithError(reason.c_str());
  KyFaceLibsDetectionWorker worker;
  std::size_t faces = 0;
  for (auto _ : state) {
    // A fresh record per iteration, so the face count is that of the last run alone.
    KyImageFaceInfo info;
    if (!worker.analysePicture(photoBgr(), info)) return state.SkipWithError("analysis failed");
    faces = info.faceRects().size();
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_ServiceAnalysis)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ServiceDetection(benchmark::State& state) {
  std::string reason;
  if (!modelsReady(&reason)) return state.SkipWithError(reason.c_str());
  FaceDetectionParam param;
  // The same minimum as in searchParam, so that both detection rows search the same face sizes.
  param.min_face = 40;
  std::vector<FaceRect> faces;
  for (auto _ : state)
    if (facedetection(photoRgb(), faces, param) < 0) return state.SkipWithError("detection failed");
  state.counters["faces"] = static_cast<double>(faces.size());
}
BENCHMARK(BM_ServiceDetection)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenCvDnnCascade(benchmark::State& state) {
  std::string reason;
  if (!modelsReady(&reason)) return state.SkipWithError(reason.c_str());
  DnnCascade& c = dnnCascade();
  if (!c.ok) return state.SkipWithError(c.error.c_str());
  // Keeps OpenCV's own work on one thread. The setting holds for the whole process, not just this
  // benchmark.
  cv::setNumThreads(1);
  // The same networks: on the face the service finds, the output net's score and offsets agree with the service's
  // run of it, and the search finds as many faces.
  FaceDetectionParam detection;
  detection.min_face = 40;
  std::vector<FaceRect> found;
  // Covers both a negative failure code and an empty result, since found[0] is read next.
  if (facedetection(photoRgb(), found, detection) < 1) return state.SkipWithError("no face in the photo");
  const cv::Mat crop = photoRgb()(cv::Rect(found[0].x, found[0].y, found[0].w, found[0].h)).clone();
  float ours = 0, r[4] = {};
  detect_face_o(crop, 0.0f, ours, r[0], r[1], r[2], r[3]);
  cv::Mat sized, score, offsets;
  cv::resize(crop, sized, cv::Size(48, 48), 0, 0, cv::INTER_LINEAR);
  forward(c.nets[2], sized, score, offsets);
  float largest = std::fabs(score.ptr<float>()[1] - ours);
  for (int k = 0; k < 4; ++k) largest = std::max(largest, std::fabs(offsets.ptr<float>()[k] - r[k]));
  // The largest gap among the score and four offsets must stay under 0.001; otherwise the timing
  // would compare different networks.
  if (!(largest < 1e-3f)) return state.SkipWithError("the DNN networks differ from the service's");
  const multitaskcnn_param param = searchParam();
  std::vector<cv::Rect> faces;
  // The service's detection runs in the same iterations, untimed, so that load weighs on both sides of
  // "x_dnn_cpu" (the service's processor time over the DNN cascade's) alike.
  double dnnCpu = 0, serviceCpu = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds();
    faces = dnnSearch(c, photoRgb(), param);
    dnnCpu += processCpuSeconds() - before;
    state.PauseTiming();
    const double serviceStart = processCpuSeconds();
    if (facedetection(photoRgb(), found, detection) < 0) return state.SkipWithError("detection failed");
    serviceCpu += processCpuSeconds() - serviceStart;
    state.ResumeTiming();
  }
  if (faces.size() != found.size()) return state.SkipWithError("the DNN search finds another number of faces");
  state.counters["faces"] = static_cast<double>(faces.size());
  state.counters["score"] = static_cast<double>(ours);
  // Below 1 the service used less processor time: 3 s against 6 s gives 0.5.
  if (dnnCpu > 0) state.counters["x_dnn_cpu"] = serviceCpu / dnnCpu;
}
BENCHMARK(BM_OpenCvDnnCascade)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
