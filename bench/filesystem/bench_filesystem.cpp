// The file-system manager's launch loading next to `find TREE -type f -printf '%i %s %T@\n'` over the same tree,
// in the same run: the ratio, not the machine, is what to compare (goal: the manager within 2x of find while
// producing full records). The tree (500 folders of 100 tiny but valid JPEG files) is generated once into a
// temporary home, which also holds the settings and the key-value store; it is removed at exit.
//
//   ./build/bin/bench_filesystem
// reports per benchmark the wall time of one pass; BM_ManagerLaunchLoad also shows "find_ms" (the median of find's
// passes measured just before it) and "x_find" (the manager's time over find's).
#include <benchmark/benchmark.h>

#include "bench/support/FindBaseline.h"
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

// The smallest well-formed JPEG stream a reader accepts as one: SOI, a JFIF APP0 segment, a 1x1 frame header and
// EOI. Enough for the media tests, which go by name, and for anything that peeks at the header.
const std::string& tinyJpeg() {
  static const std::string bytes = [] {
    const unsigned char b[] = {0xFF, 0xD8,                                                        // SOI
                               0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,    // APP0
                               0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,                        //
                               0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01,      // SOF0 1x1
                               0x01, 0x11, 0x00,                                                //
                               0xFF, 0xD9};                                                     // EOI
    return std::string(reinterpret_cast<const char*>(b), sizeof(b));
  }();
  return bytes;
}

struct Environment {
  fs::path home;
  fs::path tree;
  std::unique_ptr<platform::UserDefaults> defaults;
  std::unique_ptr<HGBookmark> bookmarks;
  std::unique_ptr<KySetting> settings;

  Environment() {
    std::string tmpl = (fs::temp_directory_path() / "bench-filesystem-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    fs::create_directories(home / "Pictures");
    tree = home / "Tree";
    // 10 top folders of 49 subfolders each, plus the top folders themselves: 500 folders, every one holding files.
    int made = 0;
    for (int top = 0; top < 10 && made < kFolders; ++top) {
      const fs::path topFolder = tree / ("year" + std::to_string(2010 + top));
      std::vector<fs::path> folders{topFolder};
      for (int sub = 0; sub < kFolders / 10 - 1; ++sub) folders.push_back(topFolder / ("month" + std::to_string(sub)));
      for (const auto& folder : folders) {
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
          std::ofstream out(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary);
          out << tinyJpeg();
        }
        ++made;
      }
    }
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB();  // opens in the temporary home
    // The steady state of every launch after the first: grades are read from the tag store.
    KyMigrationManager::setFileTagMigrated(true);
    defaults = std::make_unique<platform::UserDefaults>("bench-filesystem");
    bookmarks = std::make_unique<HGBookmark>(*defaults);
    settings = std::make_unique<KySetting>(*defaults, *bookmarks);
    settings->setFavorPaths({tree.string()});
  }
  ~Environment() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

Environment& env() {
  static Environment e;
  return e;
}

double runFind() {
  return benchsupport::timeFind(env().tree, {"-type", "f", "-printf", "%i %s %T@\n"},
                                static_cast<std::size_t>(kFolders * kFilesPerFolder));
}

double medianFind() {
  return benchsupport::medianFind(env().tree, {"-type", "f", "-printf", "%i %s %T@\n"},
                                static_cast<std::size_t>(kFolders * kFilesPerFolder));
}

// One launch: a fresh manager over the tree, from preloadFileSystem to the finish notification; seconds, or -1
// when the lists are not complete.
double runLaunch() {
  KyFSManager::Environment e;
  e.settings = env().settings.get();
  e.libraryFinder = KyPhotosLibraryManager::create(env().home / "Pictures");
  KySetting* settings = env().settings.get();
  e.monitor = KyFSFSEventPathMonitor::create([settings] { return settings->favorPaths(); });
  KyFileOperationSessionConfiguration config;
  config.setQueue(platform::DispatchQueue::serial("bench-session"));
  config.setDelegateQueue(platform::DispatchQueue::main());
  e.session = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  e.startMonitor = false;

  std::atomic<bool> finished{false};
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_FileSystemFinishLoadingNotification, nullptr, [&](const platform::Notification&) { finished = true; });
  const auto start = Clock::now();
  auto manager = KyFSManager::create(e);
  manager->preloadFileSystem();
  const bool ok = platform::RunLoop::main().runUntil([&] { return finished.load(); }, 600);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  const auto images = manager->totalImages();
  const bool complete = ok && images && images->size() == static_cast<std::size_t>(kFolders * kFilesPerFolder);
  // Let the queued work end before the manager goes.
  std::atomic<bool> drained{false};
  manager->filesLoadQueue().barrierAsync([&] { drained = true; });
  platform::RunLoop::main().runUntil([&] { return drained.load() && !manager->isLoading(); }, 600);
  return complete ? seconds : -1;
}

void BM_FindBaseline(benchmark::State& state) {
  env();
  for (auto _ : state) {
    const double seconds = runFind();
    if (seconds < 0) {
      state.SkipWithError("find did not list every file");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
}
BENCHMARK(BM_FindBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ManagerLaunchLoad(benchmark::State& state) {
  env();
  (void)runLaunch();  // warms the caches and the store as find's passes do
  const double findSeconds = medianFind();
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    const double seconds = runLaunch();
    if (seconds < 0) {
      state.SkipWithError("the launch did not list every image");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++n;
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
  benchsupport::reportAgainstFind(state, findSeconds, total, n);
}
BENCHMARK(BM_ManagerLaunchLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
