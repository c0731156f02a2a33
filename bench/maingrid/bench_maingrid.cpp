// The main grid's folder selection next to `find DIR -type f -printf '%i %s %T@\n'` over the same folder, in the
// same run: the ratio, not the machine, is what to compare (goal: at most 0.5x find on the first visit). The folder
// (BENCH_MAINGRID_FILES tiny but valid JPEG files: 20,000 in bench_maingrid, 100,000 in bench_maingrid_100k,
// 500,000 in bench_maingrid_500k) and a temporary home for the settings and the key-value store are made once and
// removed at exit (an atexit handler registered before the store and the application object exist, so it runs
// after their own exit-time clean-up). The grid runs offscreen with the apply delay set to 0.
//
//   QT_QPA_PLATFORM=offscreen ./build/bin/bench_maingrid
//   QT_QPA_PLATFORM=offscreen ./build/bin/bench_maingrid_100k
//   QT_QPA_PLATFORM=offscreen ./build/bin/bench_maingrid_500k
// BM_SelectFolderFirstVisit: a new grid page each pass, so the records are made through the show-images workflow
// (the key-value store keeps the records after the first pass, as after a first launch). BM_SelectFolderCachedVisit:
// back to the folder from another one, served by the page's folder cache. Both report "find_ms" (the median of
// find's passes measured just before) and "x_find", and the memory: "rss_MiB" (resident now), "peak_rss_MiB" (the
// process's peak) and "bytes_per_record" (the peak beyond the resident size of the program with its application
// object and an empty page, measured before the folder and its items were made, over the file count: the nodes the
// sidebar hands over are counted with the records, as the program's file-system model holds them).
// After the benchmarks, the program's end as the main program does it with the folder still shown: the page goes,
// then the folder's nodes, the model's background work ends, the store's queued writes drain, and the process
// exits (its static destructors and exit handlers). "exit_ms", printed last with each step's share, is the time
// from the page's release to the last exit handler (registered first, so it runs after every other one); the
// kernel's unmapping of the process's memory after that is not in it.
// A run whose resident memory passes BENCH_MAINGRID_MAX_RSS_MiB (4096 unless set) stops with an error.
#include <benchmark/benchmark.h>

#include "bench/support/FindBaseline.h"
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
#ifndef BENCH_MAINGRID_FILES
#define BENCH_MAINGRID_FILES 20000
#endif
constexpr int kFiles = BENCH_MAINGRID_FILES;
constexpr int kIterations = kFiles >= 500000 ? 3 : 5;

// Resident bytes now, from /proc/self/statm; 0 when unreadable.
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

const std::string& tinyJpeg() {
  static const std::string bytes = [] {
    const unsigned char b[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01,
                               0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B,
                               0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
    return std::string(reinterpret_cast<const char*>(b), sizeof(b));
  }();
  return bytes;
}

// The temporary home, removed at exit. The environment itself is never destroyed (the application object and the
// pages' libraries stay until the process ends), so its folder goes here.
std::string& temporaryHome() {
  static auto* path = new std::string;
  return *path;
}

// Removed by a process of its own that outlives this one: while the program's threads still watch and index the
// folder, removing 100,000 files from here took minutes after the figures were out. It runs in a session of its
// own, so that the end of the shell's job that ran the bench (which signals the job's whole group) leaves it be.
void removeTemporaryHome() {
  if (temporaryHome().empty()) return;
  const std::string path = temporaryHome();
  char rm[] = "rm";
  char flags[] = "-rf";
  char* argv[] = {rm, flags, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const int rc = ::posix_spawnp(&pid, "rm", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
}

// The resident limit of a run in bytes (BENCH_MAINGRID_MAX_RSS_MiB, 4096 unless set).
double residentLimitBytes() {
  static const double limit = [] {
    const char* text = std::getenv("BENCH_MAINGRID_MAX_RSS_MiB");
    const double mib = text ? std::atof(text) : 0;
    return (mib > 0 ? mib : 4096.0) * 1024.0 * 1024.0;
  }();
  return limit;
}

struct Environment {
  double bareResidentBytes = 0;  // the program with its application object and a page, before the folder
  fs::path home, folder, other;
  KyImagesController::FileItems items, otherItems;
  QApplication* app = nullptr;
  QWidget* host = nullptr;

  Environment() {
    std::string tmpl = (fs::temp_directory_path() / "bench-maingrid-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    temporaryHome() = home.string();
    std::atexit(removeTemporaryHome);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB();
    KyMigrationManager::setFileTagMigrated(true);
    static int argc = 1;
    static char name[] = "bench_maingrid";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    platform::QtRunLoopDriver::install();
    host = new QWidget;
    host->resize(1000, 700);
    host->show();
    { auto empty = KyImagesController::create(host, nullptr); }  // the page's own libraries and tables
    bareResidentBytes = residentBytes();

    folder = home / "Photos";
    other = home / "Other";
    fs::create_directories(folder);
    fs::create_directories(other);
    for (int i = 0; i < kFiles; ++i) std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary) << tinyJpeg();
    std::ofstream(other / "one.jpg", std::ios::binary) << tinyJpeg();
    // The folder's file items, as the sidebar hands them over.
    for (const auto& e : fs::directory_iterator(folder)) items.push_back(std::make_shared<KyFSImageItem>(e.path()));
    otherItems.push_back(std::make_shared<KyFSImageItem>(other / "one.jpg"));
  }
};

Environment& env() {
  static Environment* e = new Environment;  // the application object stays until exit
  return *e;
}

double runFind() {
  return benchsupport::timeFind(env().folder, {"-type", "f", "-printf", "%i %s %T@\n"},
                                static_cast<std::size_t>(kFiles));
}

double medianFind() {
  return benchsupport::medianFind(env().folder, {"-type", "f", "-printf", "%i %s %T@\n"},
                                static_cast<std::size_t>(kFiles));
}

void select(KyImagesController& page, const fs::path& folder, const KyImagesController::FileItems& items) {
  KyImagesController::UserInfo info;
  info["type"] = 101;
  info["path"] = folder.string();
  info["node_title"] = folder.filename().string();
  info["image_models"] = items;
  page.updateImages(info, false);
}

bool overResidentLimit() { return residentBytes() > residentLimitBytes(); }

// Selects the folder and waits until its records are grouped and the grid laid out; seconds, -1 when incomplete
// (or when the resident limit was passed).
double selectAndWait(KyImagesController& page) {
  const auto start = Clock::now();
  select(page, env().folder, env().items);
  bool overLimit = false;
  const bool ok = platform::RunLoop::main().runUntil(
      [&] {
        if (overResidentLimit()) overLimit = true;
        if (overLimit) return true;
        auto* m = page.imageManager();
        return m && m->getLoadedCurrentPath() == env().folder.string() && m->imageSectionCount() > 0 &&
               page.collectionView()->numberOfSections() == m->imageSectionCount() &&
               page.collectionView()->collectionViewLayout() &&
               page.collectionView()->collectionViewLayout()->contentSize().height > 0;
      },
      600);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t records = 0;
  if (auto* m = page.imageManager()) records = m->getAllModels().size();
  return ok && !overLimit && records == static_cast<std::size_t>(kFiles) ? seconds : -1;
}

// The page shown when the benchmarks end: the program's end releases it (see main()).
std::shared_ptr<KyImagesController>& shownPage() {
  static auto* page = new std::shared_ptr<KyImagesController>;
  return *page;
}

std::shared_ptr<KyImagesController> newPage() {
  auto page = KyImagesController::create(env().host, nullptr);
  page->view()->setGeometry(env().host->rect());
  page->view()->show();
  page->setApplyDelayMs(0);
  return page;
}

void report(benchmark::State& state, double findSeconds, double total, int n) {
  state.counters["files"] = kFiles;
  benchsupport::reportAgainstFind(state, findSeconds, total, n);
  state.counters["rss_MiB"] = residentBytes() / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = peakResidentBytes() / (1024.0 * 1024.0);
  state.counters["bytes_per_record"] = (peakResidentBytes() - env().bareResidentBytes) / kFiles;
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
}
BENCHMARK(BM_FindBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2 * kIterations);

void BM_SelectFolderFirstVisit(benchmark::State& state) {
  env();
  { auto warm = newPage(); (void)selectAndWait(*warm); }  // stores the records once, as a first launch would
  const double findSeconds = medianFind();
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    auto page = newPage();
    const double seconds = selectAndWait(*page);
    if (seconds < 0) {
      state.SkipWithError(overResidentLimit() ? "past the resident limit" : "the grid did not show every image");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++n;
  }
  report(state, findSeconds, total, n);
}
BENCHMARK(BM_SelectFolderFirstVisit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_SelectFolderCachedVisit(benchmark::State& state) {
  env();
  auto page = newPage();
  if (selectAndWait(*page) < 0) {
    state.SkipWithError(overResidentLimit() ? "past the resident limit" : "the first visit did not complete");
    return;
  }
  const double findSeconds = medianFind();
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    select(*page, env().other, env().otherItems);  // away
    platform::RunLoop::main().runUntil([&] { return page->imageManager()->getAllModels().size() == 1; }, 60);
    const double seconds = selectAndWait(*page);  // and back: from the folder cache
    if (seconds < 0) {
      state.SkipWithError(overResidentLimit() ? "past the resident limit" : "the cached visit did not show every image");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++n;
  }
  report(state, findSeconds, total, n);
  shownPage() = std::move(page);  // still shown as the program ends
}
BENCHMARK(BM_SelectFolderCachedVisit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The end's steps: started, page released, nodes released, background work ended, writes drained.
std::vector<Clock::time_point>& exitSteps() {
  static auto* steps = new std::vector<Clock::time_point>;
  return *steps;
}

// The last exit handler: prints the end's duration and its steps (write(2): stdio may be gone by now).
void reportExit() {
  const auto& steps = exitSteps();
  if (steps.empty()) return;
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  const auto now = Clock::now();
  double step[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 1; i < steps.size() && i < 5; ++i) step[i - 1] = ms(steps[i - 1], steps[i]);
  step[4] = ms(steps.back(), now);
  char line[256];
  const int n = std::snprintf(line, sizeof line,
                              "exit_ms %.1f (files %d; page %.1f, nodes %.1f, background work %.1f, "
                              "queued writes %.1f, process exit %.1f)\n",
                              ms(steps.front(), now), kFiles, step[0], step[1], step[2], step[3], step[4]);
  if (n > 0) (void)!::write(STDOUT_FILENO, line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(reportExit);  // first registered, last run
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  // The program's end with the folder shown: the window's pages, then the sidebar's tree, then the model's
  // background work and the store's queued writes; the process's own exit follows.
  auto& steps = exitSteps();
  steps.reserve(5);
  steps.push_back(Clock::now());
  shownPage().reset();
  steps.push_back(Clock::now());
  env().items.clear();
  env().items.shrink_to_fit();
  steps.push_back(Clock::now());
  KyFSBackgroundWork::program().end();
  steps.push_back(Clock::now());
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  steps.push_back(Clock::now());
  return 0;
}
