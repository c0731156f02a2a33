// The duplicate finder's scan next to `jdupes -r -q` and `rmlint` over the same tree, in the same run, with the
// page cache warm: the ratios, not the machine, are what to compare (goals: the first scan, with an empty digest
// cache, within 1x of jdupes; a second scan within 0.2x). The task hashes whole files, as jdupes does. The tree is
// 16 files of about 10 MB in 5 copies each plus 3,000 random files of 1 to 100 KB of which 600 are copies, made
// once in a temporary folder and removed at exit.
//
//   ./build/bin/bench_finddups
// BM_FirstScan and BM_SecondScan show "jdupes_ms", "rmlint_ms" (one pass each, measured just before) and the
// ratios "x_jdupes" and "x_rmlint".
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Done : public FindDuplicatedTaskDelegate {
 public:
  bool finished = false;
  void progress(const FDProgress&, const std::string&) override {}
  void complete(const FolderList&) override {}
  void finish(const std::optional<FolderList>&, bool) override { finished = true; }
  void reload(const FolderList&) override {}
  void photoDeleted(const FileList&) override {}
  void dupsCountChanged(std::int64_t) override {}
};

struct Tree {
  fs::path root, tree;
  FindDuplicatedTask::FileList items;

  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "bench-finddups-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    tree = root / "tree";
    std::mt19937_64 rng(42);
    auto bytes = [&](std::size_t n) {
      std::string s(n, '\0');
      for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = rng();
        std::memcpy(s.data() + i, &v, 8);
      }
      return s;
    };
    auto write = [](const fs::path& p, const std::string& s) {
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << s;
    };
    for (int i = 0; i < 16; ++i) {
      const std::string big = bytes(10'000'000 + static_cast<std::size_t>(i) * 4096);
      for (int c = 0; c < 5; ++c) write(tree / ("big" + std::to_string(c)) / ("IMG_" + std::to_string(i) + ".jpg"), big);
    }
    std::uniform_int_distribution<std::size_t> size(1024, 100 * 1024);
    std::vector<std::string> originals;
    for (int i = 0; i < 2400; ++i) {
      originals.push_back(bytes(size(rng)));
      write(tree / ("small" + std::to_string(i % 40)) / ("P_" + std::to_string(i) + ".jpg"), originals.back());
    }
    for (int i = 0; i < 600; ++i)
      write(tree / ("copies" + std::to_string(i % 20)) / ("C_" + std::to_string(i) + ".jpg"), originals[i * 4]);
    for (const auto& e : fs::recursive_directory_iterator(tree))
      if (e.is_regular_file()) items.push_back(std::make_shared<KyFSImageItem>(e.path()));
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

double timeCommand(const std::string& command) {
  const auto t0 = Clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return rc == -1 ? -1 : ms;
}

bool installed(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// One scan over the tree with the store in `storeFolder`; milliseconds.
double scan(const fs::path& storeFolder) {
  KyDatabaseManager store(storeFolder.string());
  FindDuplicatedTask::Environment env;
  env.store = &store;
  env.isLoading = [] { return false; };
  auto task = FindDuplicatedTask::initWithFileitemsArray(tree().items, env);
  auto done = std::make_shared<Done>();
  task->setDelegate(done);
  const auto t0 = Clock::now();
  task->resume();
  platform::RunLoop::main().runUntil([&] { return done->finished; }, 3600);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  store.waitForQueuedWrites();
  return ms;
}

void baselines(benchmark::State& state, double ms) {
  const std::string dir = tree().tree.string();
  if (installed("jdupes")) {
    const double j = timeCommand("jdupes -r -q '" + dir + "'");
    state.counters["jdupes_ms"] = j;
    state.counters["x_jdupes"] = ms / j;
  }
  if (installed("rmlint")) {
    const fs::path out = tree().root / "rmlint";
    fs::create_directories(out);
    const double r = timeCommand("cd '" + out.string() + "' && rmlint -o summary '" + dir + "'");
    state.counters["rmlint_ms"] = r;
    state.counters["x_rmlint"] = ms / r;
  }
}

void BM_FirstScan(benchmark::State& state) {
  tree();
  timeCommand("cat -- $(find '" + tree().tree.string() + "' -type f) > /dev/null");  // page cache warm
  int pass = 0;
  for (auto _ : state) {
    const double ms = scan(tree().root / ("store-first-" + std::to_string(pass++)));
    state.SetIterationTime(ms / 1000);
    baselines(state, ms);
  }
}
BENCHMARK(BM_FirstScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SecondScan(benchmark::State& state) {
  const fs::path store = tree().root / "store-second";
  scan(store);  // fills the digest cache and the group marks
  for (auto _ : state) {
    const double ms = scan(store);
    state.SetIterationTime(ms / 1000);
    baselines(state, ms);
  }
}
BENCHMARK(BM_SecondScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
