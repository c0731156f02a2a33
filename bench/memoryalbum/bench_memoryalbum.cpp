// The memory-album pipeline over a library of 20,000 generated JPEGs with shot dates and GPS positions (200 distinct
// 64 x 48 pictures over 20 days, each copied 100 times: about 80 MB on disk, removed at the end): the first run (no EXIF summary stored: every file read, summaries
// stored, places named, albums made and saved) next to
// `find DIR -name '*.jpg' -print0 | xargs -0 exiv2 -Pkv -K Exif.Photo.DateTimeOriginal -K Exif.GPSInfo.GPSLatitude
// -K Exif.GPSInfo.GPSLongitude` over the same files, and a warm run (summaries known, no file read). The geocoder is
// a stand-in answering at once, so the network is not measured. Goal: the first run ahead of exiv2 (counter
// "x_exiv2" at most 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumOperation.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/Calendar.h"

namespace {

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;

constexpr int kPictures = 200;
constexpr int kCopies = 100;

struct Library {
  fs::path root;
  KyAlbumOperation::Files files;
  Library() {
    char tmpl[] = "/tmp/bench-memoryalbum-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    KyFileSystemRegisterClasses();
    KyExifInfoModel::registerClass();
    KyPlacemark::registerClass();
    KyDatabaseManager::sharedDB().reopenForTesting();
    KyModifiedLittleThingCache::sharedCache().reloadForTesting();
    fs::create_directories(root / "pics");
    for (int i = 0; i < kPictures; ++i) {
      const fs::path first = root / "pics" / (std::to_string(i) + "_0.jpg");
      if (!fx::writeJpeg(first, {.width = 64, .height = 48})) return;
      fx::ExifSpec exif;
      char date[32];
      std::snprintf(date, sizeof date, "2026:05:%02d %02d:00:00", 1 + i / 10, 8 + i % 10);
      exif.dateTimeOriginal = date;
      exif.latitude = 30 + (i % 10) * 0.01;
      exif.latitudeRef = "N";
      exif.longitude = 120;
      exif.longitudeRef = "E";
      fx::writeExif(first, exif);
      for (int c = 1; c < kCopies; ++c) {
        std::error_code ec;
        fs::copy_file(first, root / "pics" / (std::to_string(i) + "_" + std::to_string(c) + ".jpg"), ec);
        if (ec) {
          // A full disk: no library, and nothing left behind.
          std::fprintf(stderr, "bench_memoryalbum: %s\n", ec.message().c_str());
          fs::remove_all(root / "pics", ec);
          return;
        }
      }
    }
    for (const auto& e : fs::directory_iterator(root / "pics"))
      files.push_back(std::make_shared<KyFSImageItem>(e.path()));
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

// What the albums say, one line each in a fixed order, to compare runs and builds (HALCYRA_BENCH_ALBUMS=FILE).
void writeAlbums(const KyAlbumOperation::Albums& albums) {
  const char* path = std::getenv("HALCYRA_BENCH_ALBUMS");
  if (!path) return;
  std::vector<std::string> lines;
  for (const auto& a : albums)
    lines.push_back(a->title() + " | " + a->subTitle() + " | " + a->place() + " | " +
                    std::to_string(a->imageModels().size()));
  std::sort(lines.begin(), lines.end());
  if (FILE* f = std::fopen(path, "w")) {
    for (const auto& l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
}

// One pipeline run; returns its seconds and the number of albums made.
double pipelineSeconds(const KyAlbumOperation::Files& files, std::size_t* albums) {
  static KyDummyLocationPlacemarkCache cache;
  KyAlbumPipelineEnvironment env;
  env.placemarkCache = &cache;
  env.geocode = [](const std::shared_ptr<KyLocation>& l, auto answer) {
    auto p = std::make_shared<KyPlacemark>();
    p->countryCode = "156";
    p->city = "城" + std::to_string(static_cast<int>((l->latitude() - 30) * 100 + 0.5)) + "市";
    p->location = l;
    answer(p, std::nullopt);
  };
  env.queryFaces = [](const KyAlbumPipelineEnvironment::Items&) { return KyAlbumPipelineEnvironment::FaceInfo{}; };
  env.random = [] { return 7u; };  // the same title patterns in every run, so runs can be compared
  platform::OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  const auto start = std::chrono::steady_clock::now();
  queue.addOperations(KyAlbumOperation::makeChain(files, env.resolved(),
                                                  [albums](KyAlbumOperation::Albums a) {
                                                    *albums = a.size();
                                                    writeAlbums(a);
                                                  }),
                      true);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PipelineFirstRun(benchmark::State& state) {
  // Without exiv2 the anchor's shell line would fail at once and time nothing.
  if (std::system("command -v exiv2 >/dev/null 2>&1") != 0)
    return state.SkipWithError("exiv2 not installed: no anchor");
  auto& lib = library();
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  double ours = 0, theirs = 0;
  std::size_t albums = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& f : lib.files) dao->removeObjectForKey(KyExifInfoModel::databaseKeyByINode(f->iNodeNumber()));
    state.ResumeTiming();
    ours += pipelineSeconds(lib.files, &albums);
    state.PauseTiming();
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    theirs += runSeconds("find " + (lib.root / "pics").string() +
                         " -name '*.jpg' -print0 | xargs -0 exiv2 -Pkv -K Exif.Photo.DateTimeOriginal"
                         " -K Exif.GPSInfo.GPSLatitude -K Exif.GPSInfo.GPSLongitude >/dev/null 2>&1 || true");
    state.ResumeTiming();
  }
  state.counters["albums"] = static_cast<double>(albums);
  if (!(theirs > 0)) return state.SkipWithError("the exiv2 anchor did not run");
  state.counters["x_exiv2"] = ours / theirs;
}
BENCHMARK(BM_PipelineFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PipelineWarmRun(benchmark::State& state) {
  auto& lib = library();
  std::size_t albums = 0;
  pipelineSeconds(lib.files, &albums);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  for (auto _ : state) pipelineSeconds(lib.files, &albums);
  state.counters["albums"] = static_cast<double>(albums);
}
BENCHMARK(BM_PipelineWarmRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
