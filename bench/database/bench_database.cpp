// Reduced image records through KyDatabaseManager next to raw RocksDB puts and gets of the same archive bytes.
// The reads also report instructions per item, which a loaded machine does not blur the way it blurs time.
// Runs in a temporary home (HOME and XDG folders are pointed at it before the store opens), never in the user's.
// HALCYRA_BENCH_ARCHIVES=FILE writes the records' archives to FILE (each as its length, 4 bytes big-endian, then its
// bytes), so that two builds' archives can be compared byte for byte.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyRocksDB.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "bench/support/InstructionCounter.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

namespace fs = std::filesystem;
constexpr int kKeys = 10000;

struct Setup {
  fs::path home;
  std::vector<std::shared_ptr<KyImageItemModel>> records;
  std::vector<std::string> keys;
  std::vector<platform::Data> archives;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "bench-database-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      ::setenv(var, home.c_str(), 1);
    KyFileSystemRegisterClasses();
    platform::Value::Dictionary gps{{"Latitude", 31.2304}, {"LatitudeRef", "N"}, {"Longitude", 121.4737},
                                    {"LongitudeRef", "E"}, {"Altitude", 4.5}};
    platform::Value::Dictionary exif{{"DateTimeOriginal", "2023:05:01 10:11:12"},
                                     {"ExposureTime", 0.008},
                                     {"FNumber", 1.8},
                                     {"ISOSpeedRatings", platform::Value::Array{100}},
                                     {"LensModel", "Phone back camera 4.2mm f/1.8"}};
    for (int i = 0; i < kKeys; ++i) {
      auto r = std::make_shared<KyImageItemModel>();
      r->setFilePath("/home/user/Pictures/2023/05/IMG_" + std::to_string(1000 + i) + ".JPG");
      r->setFileName("IMG_" + std::to_string(1000 + i) + ".JPG");
      r->setINodeNumber(5000000 + i);
      r->setSize(3500000 + i);
      r->setWidth(4032);
      r->setHeight(3024);
      r->setCreatedDateTime(platform::Date::fromTimeIntervalSince1970(1682935872 + i));
      r->setNodeType(KyImageItemModel::kNodeTypeImage);
      r->setImageHeader(platform::Value(platform::Value::Dictionary{
          {"PixelWidth", 4032}, {"PixelHeight", 3024}, {"Orientation", 6}, {"ColorModel", "RGB"},
          {"DPIWidth", 72}, {"DPIHeight", 72}, {"Depth", 8}, {"{GPS}", gps}, {"{Exif}", exif}}));
      records.push_back(r);
      keys.push_back(std::to_string(5000000 + i));
      archives.push_back(*KyRocksDB::archivedDataForStore(platform::Value(r)));
    }
    if (const char* path = std::getenv("HALCYRA_BENCH_ARCHIVES")) writeArchives(path);
    KyDatabaseManager::sharedDB();  // opens in the temporary home
  }

  void writeArchives(const char* path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& a : archives) {
      const auto n = static_cast<std::uint32_t>(a.size());
      const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                              static_cast<char>(n)};
      out.write(length, 4);
      out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
    }
  }
};

Setup& setup() {
  static Setup* s = [] {
    auto* made = new Setup;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(setup().home, ec);
    });
    return made;
  }();
  return *s;
}

// The reads' records, stored once. Storing them again per run would add entries to the store's memory table with
// every run, so whichever read ran later would search a larger table and the two reads would not be compared fairly.
void storeRecordsForReads() {
  static const bool stored = [] {
    auto& s = setup();
    for (int k = 0; k < kKeys; ++k) KyDatabaseManager::sharedDB().syncSetObject(s.records[k], s.keys[k]);
    return true;
  }();
  (void)stored;
}

void BM_ManagerArchiveAndPut(benchmark::State& state) {
  auto& s = setup();
  auto& db = KyDatabaseManager::sharedDB();
  std::size_t i = 0;
  for (auto _ : state) {
    db.setObject(s.records[i % kKeys], s.keys[i % kKeys]);
    ++i;
  }
  db.waitForQueuedWrites();  // counted: the writes are part of the work
  state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_ManagerArchiveAndPut)->UseRealTime();

void BM_RawPut(benchmark::State& state) {
  auto& s = setup();
  const auto db = KyDatabaseManager::sharedDB().db();
  std::size_t i = 0;
  for (auto _ : state) {
    db->setNSData(s.archives[i % kKeys], s.keys[i % kKeys]);
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_RawPut)->UseRealTime();

void BM_ManagerGetAndUnarchive(benchmark::State& state) {
  auto& s = setup();
  auto& db = KyDatabaseManager::sharedDB();
  storeRecordsForReads();
  std::int64_t n = 0;
  bench::InstructionCounter::measure(state, [&] {
    std::size_t i = 0;
    for (auto _ : state) {
      auto r = db.objectForKey(s.keys[i % kKeys]).object<KyImageItemModel>();
      benchmark::DoNotOptimize(r);
      if (!r) state.SkipWithError("record missing");
      ++i;
    }
    return n = static_cast<std::int64_t>(i);
  });
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_ManagerGetAndUnarchive)->UseRealTime();

void BM_RawGet(benchmark::State& state) {
  auto& s = setup();
  const auto db = KyDatabaseManager::sharedDB().db();
  storeRecordsForReads();
  std::int64_t n = 0;
  bench::InstructionCounter::measure(state, [&] {
    std::size_t i = 0;
    for (auto _ : state) {
      auto bytes = db->dataForKey(s.keys[i % kKeys]);
      benchmark::DoNotOptimize(bytes);
      ++i;
    }
    return n = static_cast<std::int64_t>(i);
  });
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_RawGet)->UseRealTime();

void BM_ArchiveOnly(benchmark::State& state) {
  auto& s = setup();
  std::size_t i = 0;
  for (auto _ : state) {
    auto bytes = KyRocksDB::archivedDataForStore(platform::Value(s.records[i % kKeys]));
    benchmark::DoNotOptimize(bytes);
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(i));
}
BENCHMARK(BM_ArchiveOnly)->UseRealTime();

// The decode alone, on bytes already in memory: what the get+unarchive pair adds to a raw get.
void BM_UnarchiveOnly(benchmark::State& state) {
  auto& s = setup();
  std::int64_t n = 0;
  bench::InstructionCounter::measure(state, [&] {
    std::size_t i = 0;
    for (auto _ : state) {
      auto r = platform::KeyedUnarchiver::unarchiveObject(s.archives[i % kKeys]).object<KyImageItemModel>();
      benchmark::DoNotOptimize(r);
      if (!r) state.SkipWithError("record unreadable");
      ++i;
    }
    return n = static_cast<std::int64_t>(i);
  });
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_UnarchiveOnly)->UseRealTime();

}  // namespace
