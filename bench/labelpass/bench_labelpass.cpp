// A labelling pass over 300 photos as the program runs it (BM_LabelPass: ImageLabelManager over a fresh
// label.sqlite; per photo a 500 px thumbnail through the image layer and the label library, one library object for
// the pass, its rows written), next to the plain way of doing the same work (BM_VipsThumbnailsAndPlainOneDnn:
// vipsthumbnail making the 500 px thumbnails of all 300 in one run, then the scene network as plain oneDNN
// primitives on each, from the thumbnail resized to the network's 224 x 224 input). BM_LabelPass's "x_plain"
// counter is its time over the plain run's, measured in the same process (goal: within 1.5x).
//
// One thread on both sides (OpenMP 1, VIPS_CONCURRENCY=1). The photos are darknet's, scaled to 2048 pixels,
// cropped and mirrored into 300 distinct JPEGs in a temporary folder, made once per run. Needs the converted model
// (build/share/halcyra/image_label81.velk), darknet's photos and vipsthumbnail (libvips-tools); without them each
// benchmark reports why.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "bench/labelmodel/PlainLabelNetwork.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/QuickLook.h"

namespace fs = std::filesystem;

namespace {

const std::string kModel = std::string(HALCYRA_SHARE_DIR) + "/image_label81.velk";
constexpr const char* kDarknet = "/usr/share/darknet/data/";
constexpr int kPhotoCount = 300;
constexpr int kPhotoSide = 2048;

struct Photos {
  platform::testing::TempDir dir;
  std::vector<fs::path> paths;
};

// The 300 photos, made at first use.
const Photos& photos() {
  static const Photos* made = [] {
    auto* p = new Photos;
    std::vector<cv::Mat> sources;
    for (const char* name : {"dog.jpg", "eagle.jpg", "giraffe.jpg", "horses.jpg", "kite.jpg", "person.jpg", "scream.jpg"}) {
      cv::Mat m = cv::imread(std::string(kDarknet) + name, cv::IMREAD_COLOR);
      if (m.empty()) continue;
      const double scale = double(kPhotoSide) / std::max(m.cols, m.rows);
      cv::resize(m, m, cv::Size(), scale, scale, cv::INTER_CUBIC);
      sources.push_back(m);
    }
    if (sources.empty()) return p;
    for (int i = 0; i < kPhotoCount; ++i) {
      const cv::Mat& src = sources[i % sources.size()];
      // A different crop (at least 80% of each side) and mirror per photo, so that no two files are alike.
      const int k = i / static_cast<int>(sources.size());
      const int w = src.cols - (k % 7) * src.cols / 40, h = src.rows - (k % 5) * src.rows / 30;
      cv::Mat photo = src(cv::Rect((src.cols - w) * (k % 3) / 2, (src.rows - h) * (k % 2), w, h)).clone();
      if (k % 2) cv::flip(photo, photo, 1);
      const fs::path path = p->dir.path() / ("photo" + std::to_string(i) + ".jpg");
      cv::imwrite(path.string(), photo, {cv::IMWRITE_JPEG_QUALITY, 90});
      p->paths.push_back(path);
    }
    return p;
  }();
  return *made;
}

bool ready(benchmark::State& state) {
  omp_set_num_threads(1);
  if (!fs::exists(kModel)) {
    state.SkipWithError(("scene model not converted: " + kModel).c_str());
    return false;
  }
  if (photos().paths.empty()) {
    state.SkipWithError("darknet's photos are not installed");
    return false;
  }
  return true;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program's pass over the photos; seconds.
double labelPass(const fs::path& db) {
  std::error_code ec;
  fs::remove(db, ec);
  ImageLabelManager::Environment env;
  env.dbPath = db;
  env.modelPath = kModel;
  env.avx2supported = [] { return true; };
  env.totalImagePaths = [] { return photos().paths; };
  env.thumbnail = [](const fs::path& p) { return platform::QuickLook::thumbnail(p, 500, 500); };
  env.makeLabeller = &KyImageLabeller::createLibraryLabeller;
  const auto start = std::chrono::steady_clock::now();
  ImageLabelManager manager(std::move(env));
  manager.start();
  manager.waitForPass();
  return seconds(std::chrono::steady_clock::now() - start);
}

// vipsthumbnail and the plain network over the photos; seconds, or a negative number when it cannot run.
double plainRun(labelbench::PlainNetwork& net, const fs::path& out) {
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  std::string command = "VIPS_CONCURRENCY=1 vipsthumbnail --size 500x500 -o '" + out.string() + "/%s.ppm'";
  for (const auto& p : photos().paths) command += " '" + p.string() + "'";  // our own file names: no quotes in them
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  for (const auto& p : photos().paths) {
    cv::Mat thumb = cv::imread((out / p.stem()).string() + ".ppm", cv::IMREAD_COLOR), small;
    if (thumb.empty()) return -1;
    cv::resize(thumb, small, cv::Size(224, 224), 0, 0, cv::INTER_AREA);
    float* in = net.Input();
    for (int i = 0; i < 224 * 224; ++i)
      for (int c = 0; c < 3; ++c) in[i * 3 + c] = small.data[i * 3 + (2 - c)] * (2.0f / 255.0f) - 1.0f;
    net.Run();
  }
  return seconds(std::chrono::steady_clock::now() - start);
}

bool buildPlain(benchmark::State& state, velk::dnn::NDnnModel::DnnModel& model, labelbench::PlainNetwork& net) {
  if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
    state.SkipWithError("vipsthumbnail is not installed (Debian: libvips-tools)");
    return false;
  }
  if (!model.LoadFromFile(kModel.c_str(), true) || !net.Build(model)) {
    state.SkipWithError("the model has no plain form");
    return false;
  }
  return true;
}

void BM_LabelPass(benchmark::State& state) {
  if (!ready(state)) return;
  platform::testing::TempDir work;
  double total = 0;
  for (auto _ : state) total += labelPass(work.path() / "label.sqlite");
  const double pass = total / static_cast<double>(state.iterations());
  state.counters["ms_per_photo"] = pass * 1000.0 / kPhotoCount;
  velk::dnn::NDnnModel::DnnModel model;
  labelbench::PlainNetwork net;
  if (!buildPlain(state, model, net)) return;
  const double plain = plainRun(net, work.path() / "thumbs");
  if (plain > 0) state.counters["x_plain"] = pass / plain;
}
BENCHMARK(BM_LabelPass)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_VipsThumbnailsAndPlainOneDnn(benchmark::State& state) {
  if (!ready(state)) return;
  velk::dnn::NDnnModel::DnnModel model;
  labelbench::PlainNetwork net;
  if (!buildPlain(state, model, net)) return;
  platform::testing::TempDir work;
  double total = 0;
  for (auto _ : state) {
    const double s = plainRun(net, work.path() / "thumbs");
    if (s < 0) return state.SkipWithError("vipsthumbnail failed");
    total += s;
  }
  state.counters["ms_per_photo"] = total * 1000.0 / static_cast<double>(state.iterations()) / kPhotoCount;
}
BENCHMARK(BM_VipsThumbnailsAndPlainOneDnn)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
