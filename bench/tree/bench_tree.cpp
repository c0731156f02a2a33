// The sidebar's folder tree for a home of 2,000 folders in 10 levels (200 branches, each 10 folders deep, one small
// image in every folder), built and expanded fully, next to `find TREE -type d` over the same tree in the same run:
// the ratio, not the machine, is what to compare (goal: within 3x of find).
//
//   ./build/bin/bench_tree
// BM_SidebarRowsExpanded: a fresh file-system manager loads the favourite folder to its finish notification, the
// tree manager builds its roots and every folder row is expanded (children, title and count asked as the outline
// view asks them). BM_NodeModelExpanded: the tree controller's folder nodes over the same tree, expanded fully.
// Both report "find_ms" (the median of find's passes measured just before) and "x_find".
#include <benchmark/benchmark.h>

#include "bench/support/FindBaseline.h"
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "Lumarch/Components/Tree/KyTreeManager.h"
#include "Lumarch/Components/Tree/KyTreeNode.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBranches = 200;
constexpr int kLevels = 10;
constexpr int kFolders = kBranches * kLevels;

struct Environment {
  fs::path home, tree;
  std::unique_ptr<platform::UserDefaults> defaults;
  std::unique_ptr<HGBookmark> bookmarks;
  std::unique_ptr<KySetting> settings;

  Environment() {
    std::string tmpl = (fs::temp_directory_path() / "bench-tree-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    fs::create_directories(home / "Pictures");
    tree = home / "Tree";
    for (int b = 0; b < kBranches; ++b) {
      fs::path folder = tree / ("branch" + std::to_string(b));
      for (int level = 0; level < kLevels; ++level) {
        if (level > 0) folder /= "level" + std::to_string(level);
        fs::create_directories(folder);
        std::ofstream(folder / "IMG.jpg", std::ios::binary) << "\xFF\xD8\xFF\xD9";
      }
    }
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB();
    KyMigrationManager::setFileTagMigrated(true);
    defaults = std::make_unique<platform::UserDefaults>("bench-tree");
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
  return benchsupport::timeFind(env().tree, {"-type", "d"},
                                static_cast<std::size_t>(kFolders + 1));
}

double medianFind() {
  return benchsupport::medianFind(env().tree, {"-type", "d"},
                                static_cast<std::size_t>(kFolders + 1));
}

// Every folder row below the common folders, asked as the outline view asks them; the number of rows.
int expandRows(const KyTreeNodeAdapter::Ptr& row) {
  int n = 1;
  (void)row->title();
  (void)row->memoryInfo();
  if (const auto children = row->children())
    for (const auto& c : *children) n += expandRows(c);
  return n;
}

double runSidebar() {
  KyFSManager::Environment e;
  e.settings = env().settings.get();
  e.libraryFinder = KyPhotosLibraryManager::create(env().home / "Pictures");
  KySetting* settings = env().settings.get();
  e.monitor = KyFSFSEventPathMonitor::create([settings] { return settings->favorPaths(); });
  KyFileOperationSessionConfiguration config;
  config.setQueue(platform::DispatchQueue::serial("bench-tree-session"));
  config.setDelegateQueue(platform::DispatchQueue::main());
  e.session = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  e.startMonitor = false;
  std::atomic<bool> finished{false};
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_FileSystemFinishLoadingNotification, nullptr, [&](const platform::Notification&) { finished = true; });
  const auto start = Clock::now();
  auto manager = KyFSManager::create(e);
  KyTreeServices::install(manager, settings);
  manager->preloadFileSystem();
  const bool ok = platform::RunLoop::main().runUntil([&] { return finished.load(); }, 600);
  auto treeManager = KyTreeManager::create();
  treeManager->start();
  int rows = 0;
  if (const auto commons = treeManager->commonCategory()->children())
    for (const auto& c : *commons) rows += expandRows(c);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  std::atomic<bool> drained{false};
  manager->filesLoadQueue().barrierAsync([&] { drained = true; });
  platform::RunLoop::main().runUntil([&] { return drained.load() && !manager->isLoading(); }, 600);
  treeManager.reset();
  KyTreeServices::install(nullptr, nullptr);
  return ok && rows == kFolders + 1 ? seconds : -1;
}

int expandNodes(const KyTreeBaseNode::Ptr& node) {
  int n = 1;
  (void)node->title();
  if (auto* child = dynamic_cast<KyTreeChildNode*>(node.get())) (void)child->images();
  if (const auto children = node->childrens())
    for (const auto& c : *children) n += expandNodes(c);
  return n;
}

double runNodes() {
  KyTreeServices::install(nullptr, env().settings.get());
  KyTreeDirectoryNode::setImageSink([](const std::shared_ptr<KyTreeFileNode>&) {});
  const auto start = Clock::now();
  auto root = std::make_shared<KyTreeDirectoryNode>(env().tree.string(), nullptr);
  const int nodes = expandNodes(root);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  KyTreeServices::install(nullptr, nullptr);
  return nodes == kFolders + 1 ? seconds : -1;
}

void report(benchmark::State& state, const std::function<double()>& pass) {
  (void)pass();  // warms the caches as find's passes do
  const double findSeconds = medianFind();
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    const double seconds = pass();
    if (seconds < 0) {
      state.SkipWithError("not every folder became a row");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++n;
  }
  state.counters["folders"] = kFolders;
  benchsupport::reportAgainstFind(state, findSeconds, total, n);
}

void BM_FindDirectories(benchmark::State& state) {
  env();
  for (auto _ : state) {
    const double seconds = runFind();
    if (seconds < 0) {
      state.SkipWithError("find did not list every folder");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FindDirectories)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SidebarRowsExpanded(benchmark::State& state) {
  env();
  report(state, runSidebar);
}
BENCHMARK(BM_SidebarRowsExpanded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NodeModelExpanded(benchmark::State& state) {
  env();
  report(state, runNodes);
}
BENCHMARK(BM_NodeModelExpanded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
