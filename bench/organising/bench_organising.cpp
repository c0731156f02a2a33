// The screenshot collector over a library of 25,000 generated images (2,500 PNGs, 450 of them screenshots by
// size): the first scan (every PNG examined, verdicts stored) next to `exiv2 -Pv -K Xmp.exif.UserComment` over the
// same PNGs, and the warm rescan (verdicts known) next to `find DIR -name '*.png' -printf '%i\n'`. Goals: the first
// scan ahead of exiv2 (counter "x_exiv2" at most 1), the rescan ahead of find ("x_find" at most 1).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/Organising/KyRecognizeScreenShot.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"

namespace {

namespace fs = std::filesystem;

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
void writePng(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n", ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  chunk(png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

struct Library {
  fs::path root;
  std::vector<std::shared_ptr<KyFSImageItem>> images;
  Library() {
    char tmpl[] = "/tmp/bench-organising-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    fs::create_directories(root / "pics");
    for (int i = 0; i < 25000; ++i) {
      const bool png = i % 10 == 0;
      const fs::path p = root / "pics" / (std::to_string(i) + (png ? ".png" : ".jpg"));
      if (png) {
        const bool shot = (i / 10) % 5 == 0 && (i / 10) < 2250;  // 450 screenshots
        writePng(p, shot ? 1125 : 800, shot ? 2436 : 600);
      } else {
        std::ofstream(p) << "jpeg";
      }
      // A library's files were written long before it is scanned: a file written a moment ago is waited on
      // until it has settled, which would put sleeps, not reading, into the figures.
      fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
      images.push_back(std::make_shared<KyFSImageItem>(p));
    }
  }
  ~Library() {
    KyDatabaseManager::sharedDB().closeForTesting();
    fs::remove_all(root);
  }
};

Library& library() {
  static Library l;
  return l;
}

double runSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether `program` is on PATH: without it the anchor's shell line would fail at once and time nothing.
bool haveProgram(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double scanSeconds(KyScreenShotDataManager& collector) {
  const auto start = std::chrono::steady_clock::now();
  collector.scan();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CollectorFirstScan(benchmark::State& state) {
  if (!haveProgram("exiv2")) return state.SkipWithError("exiv2 not installed: no anchor");
  auto& lib = library();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& node : lib.images)
      KyDatabaseManager::sharedDB().removeObjectForKey(KyRecognizeScreenShot::verdictKey(node->iNodeNumber()));
    KyScreenShotDataManager collector;
    collector.prepareWork([](const auto& n) { return KyRecognizeScreenShot::recognizeScreenShotwWith(n); },
                          [&] { return lib.images; });
    state.ResumeTiming();
    ours += scanSeconds(collector);
    state.PauseTiming();
    state.counters["screenshots"] = static_cast<double>(collector.screenShotItemCount());
    // exiv2 exits non-zero for the files without the tag, so its status says nothing; it was checked above.
    theirs += runSeconds("exiv2 -Pv -K Xmp.exif.UserComment " + (lib.root / "pics").string() + "/*.png >/dev/null 2>&1 || true");
    state.ResumeTiming();
  }
  if (!(theirs > 0)) return state.SkipWithError("the exiv2 anchor did not run");
  state.counters["x_exiv2"] = ours / theirs;
}
BENCHMARK(BM_CollectorFirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollectorWarmRescan(benchmark::State& state) {
  auto& lib = library();
  KyScreenShotDataManager collector;
  collector.prepareWork([](const auto& n) { return KyRecognizeScreenShot::recognizeScreenShotwWith(n); },
                        [&] { return lib.images; });
  collector.scan();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += scanSeconds(collector);
    state.PauseTiming();
    const double find =
        runSeconds("find " + (lib.root / "pics").string() + " -name '*.png' -printf '%i\\n' >/dev/null");
    if (find < 0) return state.SkipWithError("the find anchor failed");
    theirs += find;
    state.ResumeTiming();
  }
  state.counters["x_find"] = ours / theirs;
}
BENCHMARK(BM_CollectorWarmRescan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
