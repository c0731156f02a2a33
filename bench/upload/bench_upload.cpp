// The album upload's two costs, each next to a plain tool doing the same work in the same iteration (so that load
// weighs on both alike):
//  - BM_UploadSixtyJpegs: 60 generated JPEGs of about 5 MB each uploaded by KyImageUploadOperation on a queue of
//    three (as the upload manager runs them) to a loopback HTTPS fake (HttpsTestServer) that checks every request's
//    control field and MD5, next to `curl --parallel --parallel-max 3` posting the same forms (same control texts,
//    same files, same content type, no 100-continue) to a fake of its own. Counter "x_curl": our time over curl's.
//  - BM_Reencode40MP: the data providers' JPEG re-encoding (falling factor from 1.0 until shorter than 16 MB) of a
//    generated 40 MP photo, next to `cjpeg -quality 100` on the same pixels (a PPM). Counters: "tries" (factors
//    encoded), "x_cjpeg_per_try" (our time per try over cjpeg's one encode), "x_cjpeg_total".
// Needs curl and cjpeg (libjpeg-turbo-progs); without them the benchmark says so and stops.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "Lumarch/Components/Cloud/Upload/Operation/KyImageUploadOperation.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/net/HttpClient.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/Digest.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

constexpr int kFileCount = 60;
constexpr std::size_t kTargetFileBytes = 5u * 1000 * 1000;
constexpr int kPhotoWidth = 7744;  // 40 MP, 3:2
constexpr int kPhotoHeight = 5163;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A messaging account whose token is fresh.
class BenchLogin : public KyImageUploadLogin {
 public:
  bool isLogin() override { return true; }
  bool tokenExpired() override { return false; }
  std::optional<Account> account() override { return Account{true, "BENCHOPENID", "BENCHTOKEN", ""}; }
  void refreshAccessToken(std::function<void(bool)> done) override { done(true); }
  void logoutAccount() override {}
  void saveAlbumID(const std::string&, const std::string&) override {}
};

// Times each operation from its begin to its answer, as a file task would hear them.
class Timing : public KyImageUploadOperationDelegate {
 public:
  void uploadOperationBegin(KyImageUploadOperation&) override { mark(+1); }
  void uploadProgessUpdated(KyImageUploadOperation&) override { progress++; }
  void uploadOperationDone(KyImageUploadOperation&, const std::optional<std::string>&) override { mark(-1); }
  void uploadOperationFailed(KyImageUploadOperation&, const platform::Error&) override { mark(-1); }
  void mark(int delta) {
    std::lock_guard<std::mutex> lock(mu);
    running += delta;
    maxRunning = std::max(maxRunning, running);
  }
  std::mutex mu;
  int running = 0, maxRunning = 0;
  std::atomic<int> progress{0};
};

// A bitmap of noise with a smooth gradient under it; `noise` is the spread of the noise.
platform::Bitmap photo(int width, int height, int noise, unsigned seed) {
  platform::Bitmap b;
  b.width = width;
  b.height = height;
  b.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> spread(-noise, noise);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.pixel(x, y);
      const int base[3] = {x * 255 / width, y * 255 / height, (x + y) * 127 / (width + height) + 64};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + spread(random), 0, 255));
      p[3] = 255;
    }
  }
  return b;
}

// The service fake's check: the control field parses, names the file part's MD5 and length.
struct Checker {
  std::atomic<int> good{0}, bad{0};
  TestReply operator()(const TestRequest& request) {
    TestReply reply;
    const auto control = request.parts.find("control");
    const auto file = request.parts.find("file");
    rapidjson::Document doc;
    bool ok = control != request.parts.end() && file != request.parts.end();
    if (ok) {
      doc.Parse(control->second.content.c_str());
      ok = doc.IsObject() && doc.HasMember("checksum") && doc["checksum"].IsString() && doc.HasMember("file_len") &&
           doc["file_len"].IsUint64() && doc["file_len"].GetUint64() == file->second.content.size() &&
           platform::md5Hex(file->second.content) == doc["checksum"].GetString();
    }
    (ok ? good : bad)++;
    reply.body = ok ? R"({"ret":0,"data":{"sAlbumID":"BENCHALBUM"}})" : R"({"ret":-4,"msg":"checksum mismatch"})";
    return reply;
  }
};

// Everything made once: a temporary home, the 60 files, the control texts curl posts, the 40 MP photo and its PPM.
struct Fixture {
  platform::testing::TempHome home;
  std::vector<fs::path> files;
  std::vector<fs::path> controls;
  std::size_t totalBytes = 0;
  std::string missing;  // the tools not installed

  Fixture() {
    if (!haveTool("curl")) missing += "curl ";
    if (!haveTool("cjpeg")) missing += "cjpeg (libjpeg-turbo-progs) ";
    KyDatabaseManager::sharedDB().reopenForTesting();
    KyImageUploadLogin::setCurrentForTesting(std::make_shared<BenchLogin>());
    // Size the pictures so that their JPEG at 0.9 has about 5 MB.
    const platform::Bitmap probe = photo(1000, 1000, 40, 1);
    const double bytesPerPixel = static_cast<double>(platform::ImageEncoder::jpeg(probe, 0.9)->size()) / 1e6;
    const int side = static_cast<int>(std::sqrt(kTargetFileBytes / bytesPerPixel / 1.5));
    for (int i = 0; i < kFileCount; ++i) {
      const auto jpeg = platform::ImageEncoder::jpeg(photo(side * 3 / 2, side, 40, 100 + i), 0.9);
      const fs::path path = home.home() / ("IMG_" + std::to_string(1000 + i) + ".jpg");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
      files.push_back(path);
      totalBytes += jpeg->size();
    }
  }

  // Points the upload at `server`.
  void useServer(const HttpsTestServer& server) {
    std::ofstream(home.home() / "services.conf") << "uploadHost\t" << server.host() << "\n"
                                                 << "trustAnchorsFile\t" << server.caFile() << "\n"
                                                 << "loginWkAppID\t101234567\n";
    KyServiceSettings::setFilesForTesting(home.home() / "services.conf", home.home() / "user.conf");
  }

  std::shared_ptr<KyImageUploadOperation> operation(const fs::path& path) {
    auto op = KyImageUploadOperation::create(path, "Bench album", "", "", "", "", "", std::string("BENCHALBUM"));
    op->setDataProvider(KyImageUploadDataProvider::dataProviderWithFilePath(path));
    op->setMainUploadOperation();
    return op;
  }

  // The curl configuration posting every file with the control text our operation sends for it.
  fs::path curlConfig(const HttpsTestServer& server) {
    if (controls.empty()) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path control = home.home() / ("control_" + std::to_string(i) + ".json");
        std::ofstream(control) << operation(files[i])->parameters(true);
        controls.push_back(control);
      }
    }
    // curl trusts what our client trusts: the system's store and the fake's certificate.
    const fs::path bundle = home.home() / "trust.pem";
    std::ofstream(bundle) << platform::net::HttpClient::trustBundle(server.caFile());
    const fs::path config = home.home() / "curl.conf";
    std::ofstream out(config);
    out << "parallel\nparallel-max = 3\nsilent\nshow-error\nfail\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) out << "next\n";
      out << "url = \"" << KyImageUploadOperation::uploadURL() << "\"\n"
          << "cacert = \"" << bundle.string() << "\"\n"
          << "output = \"/dev/null\"\n"
          << "header = \"Expect:\"\n"
          << "form = \"control=<" << controls[i].string() << "\"\n"
          << "form = \"file=@" << files[i].string() << ";type=image/jpg\"\n";
    }
    return config;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  // The fixture lives to the end (the database and the uploads' threads use its home), and its 300 MB of photos
  // would be left behind: remove its folder at exit.
  static const bool removeAtExit = [] {
    static const fs::path folder = f->home.home();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)removeAtExit;
  return *f;
}

void BM_UploadSixtyJpegs(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.missing.empty()) {
    state.SkipWithError(("not installed: " + f.missing).c_str());
    return;
  }
  double ours = 0, curl = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<KyImageUploadOperation>> ops;
    double oursNow = 0;
    {
      // Our side: the operations on a queue of three, as the upload manager runs them; replies end on the main
      // queue, which this thread turns.
      Checker checker;
      HttpsTestServer server(f.home.home(), "ours");
      server.setHandler([&checker](const TestRequest& r) { return checker(r); });
      f.useServer(server);
      auto timing = std::make_shared<Timing>();
      for (const auto& path : f.files) {
        ops.push_back(f.operation(path));
        ops.back()->setDelegate(timing);
      }
      platform::OperationQueue queue("bench-upload");
      queue.setMaxConcurrentOperationCount(3);
      const auto start = Clock::now();
      for (const auto& op : ops) queue.addOperation(op);
      const bool finished = platform::RunLoop::main().runUntil(
          [&] { return std::all_of(ops.begin(), ops.end(), [](const auto& op) { return op->isFinished(); }); }, 600);
      oursNow = seconds(Clock::now() - start);
      state.counters["max_parallel"] = timing->maxRunning;
      state.counters["progress_calls"] = timing->progress.load();
      if (!finished || checker.good != kFileCount) {
        state.SkipWithError("the operations did not all succeed");
        return;
      }
    }
    {
      // curl's side: the same forms to a fake of its own.
      Checker checker;
      HttpsTestServer server(f.home.home(), "curl");
      server.setHandler([&checker](const TestRequest& r) { return checker(r); });
      f.useServer(server);
      const fs::path config = f.curlConfig(server);
      const auto start = Clock::now();
      const int rc = std::system(("curl -s -K '" + config.string() + "'").c_str());
      curl += seconds(Clock::now() - start);
      if (rc != 0 || checker.good != kFileCount) {
        state.SkipWithError("curl's posts did not all succeed");
        return;
      }
    }
    ours += oursNow;
    state.SetIterationTime(oursNow);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = kFileCount;
  state.counters["MB"] = static_cast<double>(f.totalBytes) / 1e6;
  state.counters["ours_s"] = ours / n;
  state.counters["curl_s"] = curl / n;
  state.counters["ours_MBps"] = static_cast<double>(f.totalBytes) / 1e6 / (ours / n);
  state.counters["x_curl"] = ours / curl;
}
BENCHMARK(BM_UploadSixtyJpegs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Reencode40MP(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.missing.empty()) {
    state.SkipWithError(("not installed: " + f.missing).c_str());
    return;
  }
  static const platform::Bitmap* pixels = new platform::Bitmap(photo(kPhotoWidth, kPhotoHeight, 6, 7));
  // The same pixels as a binary PPM for cjpeg.
  const fs::path ppm = f.home.home() / "photo.ppm";
  if (!fs::exists(ppm)) {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kPhotoWidth << " " << kPhotoHeight << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(kPhotoWidth) * 3);
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x)
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<char>(pixels->pixel(x, y)[c]);
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  const fs::path out = f.home.home() / "cjpeg.jpg";
  double ours = 0, cjpeg = 0;
  std::size_t tries = 0, bytes = 0, cjpegBytes = 0;
  for (auto _ : state) {
    std::vector<double> tried;
    auto start = Clock::now();
    const auto encoded = KyImageUploadDataProvider::jpegReencoding(*pixels, KyImageUploadDataProvider::kMaxReencodedBytes,
                                                                   &tried);
    const double oursNow = seconds(Clock::now() - start);
    if (!encoded) {
      state.SkipWithError("the re-encoding failed");
      return;
    }
    start = Clock::now();
    const int rc = std::system(("cjpeg -quality 100 -outfile '" + out.string() + "' '" + ppm.string() + "'").c_str());
    cjpeg += seconds(Clock::now() - start);
    if (rc != 0) {
      state.SkipWithError("cjpeg failed");
      return;
    }
    ours += oursNow;
    tries = tried.size();
    bytes = encoded->size();
    cjpegBytes = fs::file_size(out);
    state.SetIterationTime(oursNow);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tries"] = static_cast<double>(tries);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["cjpeg_q100_MB"] = static_cast<double>(cjpegBytes) / 1e6;
  state.counters["ours_s"] = ours / n;
  state.counters["cjpeg_s"] = cjpeg / n;
  state.counters["x_cjpeg_per_try"] = ours / static_cast<double>(tries) / cjpeg;
  state.counters["x_cjpeg_total"] = ours / cjpeg;
}
BENCHMARK(BM_Reencode40MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

