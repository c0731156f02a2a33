// The duplicate finder's scan next to `jdupes -r -q` and `rmlint` over the same tree, in the same run, with the
// page cache warm: the ratios, not the machine, are what to compare (goals: the first scan, with an empty digest
// cache, within 1x of jdupes; a second scan within 0.2x). The task hashes whole files, as jdupes does. Two trees,
// each made once in a temporary folder and removed at exit: /0 is 16 files of about 10 MB in 5 copies each plus
// 3,000 random files of 1 to 100 KB of which 600 are copies; /1 is a library of 20,000 small JPEGs of 1 to 4 KB of
// which 2,000 are copies of another (many small size groups).
//
//   ./build/bin/bench_finddups
// BM_FirstScan/N and BM_SecondScan/N show "jdupes_ms", "rmlint_ms" (one pass each, measured just before) and the
// ratios "x_jdupes" and "x_rmlint"; "cpu_ms" is the CPU time of the scan's threads and "x_jdupes_cpu" its ratio to
// jdupes' own; "busiest_ms" is the processor time of the scan's busiest thread (what no second core can share) and
// "others_ms" that of all its other threads; "dups" is the files the scan found with a twin, "jdupes_dups" those
// jdupes lists. BM_ProfileScans/N runs ten first scans and nothing else, for a profiler; BM_ProfileSecondScans/N thirty
// second scans. BM_SystemCallFloor/1 times the system calls every scan must make, alone ("x_jdupes_stat",
// "x_jdupes_read").
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
  std::int64_t dups = 0;
  void progress(const FDProgress&, const std::string&) override {}
  void complete(const FolderList&) override {}
  void finish(const std::optional<FolderList>&, bool) override { finished = true; }
  void reload(const FolderList&) override {}
  void photoDeleted(const FileList&) override {}
  void dupsCountChanged(std::int64_t n) override { dups = n; }
};

struct Tree {
  fs::path root, tree;
  FindDuplicatedTask::FileList items;

  explicit Tree(int shape) {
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
    if (shape == 1) {
      std::uniform_int_distribution<std::size_t> size(1024, 4096);
      std::vector<std::string> originals;
      for (int i = 0; i < 18000; ++i) {
        originals.push_back(bytes(size(rng)));
        write(tree / ("day" + std::to_string(i % 200)) / ("IMG_" + std::to_string(i) + ".jpg"), originals.back());
      }
      for (int i = 0; i < 2000; ++i)
        write(tree / ("copies" + std::to_string(i % 20)) / ("C_" + std::to_string(i) + ".jpg"), originals[i * 9]);
    }
    for (int i = 0; shape == 0 && i < 16; ++i) {
      const std::string big = bytes(10'000'000 + static_cast<std::size_t>(i) * 4096);
      for (int c = 0; c < 5; ++c) write(tree / ("big" + std::to_string(c)) / ("IMG_" + std::to_string(i) + ".jpg"), big);
    }
    std::uniform_int_distribution<std::size_t> size(1024, 100 * 1024);
    std::vector<std::string> originals;
    for (int i = 0; shape == 0 && i < 2400; ++i) {
      originals.push_back(bytes(size(rng)));
      write(tree / ("small" + std::to_string(i % 40)) / ("P_" + std::to_string(i) + ".jpg"), originals.back());
    }
    for (int i = 0; shape == 0 && i < 600; ++i)
      write(tree / ("copies" + std::to_string(i % 20)) / ("C_" + std::to_string(i) + ".jpg"), originals[i * 4]);
    for (const auto& e : fs::recursive_directory_iterator(tree))
      if (e.is_regular_file()) items.push_back(std::make_shared<KyFSImageItem>(e.path()));
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree& tree(int shape) {
  static std::unique_ptr<Tree> trees[2];
  if (!trees[shape]) trees[shape] = std::make_unique<Tree>(shape);
  return *trees[shape];
}

// CPU time (user and system) of this process, or of its waited-for children, in milliseconds.
double cpuMs(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Processor time of each of this process's threads so far (ms, by thread id).
std::map<std::string, double> threadTimes() {
  std::map<std::string, double> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    double ns = 0;
    if (stat >> ns) out[e->d_name] = ns / 1e6;
  }
  ::closedir(dir);
  return out;
}

double timeCommand(const std::string& command, double* cpu = nullptr) {
  const double c0 = cpuMs(RUSAGE_CHILDREN);
  const auto t0 = Clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (cpu) *cpu = cpuMs(RUSAGE_CHILDREN) - c0;
  return rc == -1 ? -1 : ms;
}

bool installed(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// The lines of a command's output that are not empty (jdupes: one per file with a twin).
std::int64_t countLines(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return -1;
  std::int64_t n = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()))
    if (line[0] != '\n') ++n;
  return n;
}

// One scan over the tree with the store in `storeFolder`; milliseconds of wall time, and in "cpu_ms" the CPU time of
// all the scan's threads (the store's writes still queued at the end included).
double scan(int shape, const fs::path& storeFolder, benchmark::State& state) {
  KyDatabaseManager store(storeFolder.string());
  FindDuplicatedTask::Environment env;
  env.store = &store;
  env.isLoading = [] { return false; };
  auto task = FindDuplicatedTask::initWithFileitemsArray(tree(shape).items, env);
  auto done = std::make_shared<Done>();
  task->setDelegate(done);
  const auto threads0 = threadTimes();  // read before the clocks start
  const double c0 = cpuMs(RUSAGE_SELF);
  const auto t0 = Clock::now();
  task->resume();
  platform::RunLoop::main().runUntil([&] { return done->finished; }, 3600);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  store.waitForQueuedWrites();
  state.counters["cpu_ms"] = cpuMs(RUSAGE_SELF) - c0;
  // Threads that ended within the scan are missing here, not from cpu_ms.
  double busiest = 0, all = 0;
  for (const auto& [tid, ms] : threadTimes()) {
    const auto before = threads0.find(tid);
    const double used = ms - (before == threads0.end() ? 0.0 : before->second);
    busiest = std::max(busiest, used);
    all += used;
  }
  state.counters["busiest_ms"] = busiest;
  state.counters["others_ms"] = all - busiest;
  state.counters["dups"] = static_cast<double>(done->dups);
  return ms;
}

void baselines(int shape, benchmark::State& state, double ms) {
  const std::string dir = tree(shape).tree.string();
  if (installed("jdupes")) {
    state.counters["jdupes_dups"] = static_cast<double>(countLines("jdupes -r -q '" + dir + "' 2>/dev/null"));
    double jcpu = 0;
    const double j = timeCommand("jdupes -r -q '" + dir + "'", &jcpu);
    state.counters["jdupes_ms"] = j;
    state.counters["x_jdupes"] = ms / j;
    state.counters["x_jdupes_cpu"] = state.counters["cpu_ms"] / jcpu;
  }
  if (installed("rmlint")) {
    const fs::path out = tree(shape).root / "rmlint";
    fs::create_directories(out);
    const double r = timeCommand("cd '" + out.string() + "' && rmlint -o summary '" + dir + "'");
    state.counters["rmlint_ms"] = r;
    state.counters["x_rmlint"] = ms / r;
  }
}

void BM_FirstScan(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  tree(shape);
  timeCommand("find '" + tree(shape).tree.string() + "' -type f -exec cat -- {} + > /dev/null");  // page cache warm
  static int pass = 0;  // a fresh store for every scan, repetitions included
  for (auto _ : state) {
    const double ms = scan(shape, tree(shape).root / ("store-first-" + std::to_string(pass++)), state);
    state.SetIterationTime(ms / 1000);
    baselines(shape, state, ms);
  }
}
BENCHMARK(BM_FirstScan)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SecondScan(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const fs::path store = tree(shape).root / "store-second";
  scan(shape, store, state);  // fills the digest cache and the group marks
  for (auto _ : state) {
    const double ms = scan(shape, store, state);
    state.SetIterationTime(ms / 1000);
    baselines(shape, state, ms);
  }
}
BENCHMARK(BM_SecondScan)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// What no scan of the tree can go below: the system calls it must make for every file, in a loop of nothing else,
// next to jdupes in the same run. "stat_ms": a stat of each file through its folder's handle (all a second scan
// must ask of the disk; "x_jdupes_stat"); "read_ms": open, fstat, read whole, fstat, close (what a first scan of
// small files must do with each; "x_jdupes_read").
void BM_SystemCallFloor(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  tree(shape);
  timeCommand("find '" + tree(shape).tree.string() + "' -type f -exec cat -- {} + > /dev/null");
  std::map<std::string, int> folders;
  std::vector<std::pair<int, std::string>> files;  // (folder handle, name)
  std::size_t largest = 0;
  for (const auto& item : tree(shape).items) {
    const fs::path p(item->fullPathText());
    auto [at, added] = folders.try_emplace(p.parent_path().string(), -1);
    if (added) at->second = ::open(at->first.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    files.emplace_back(at->second, p.filename().string());
    largest = std::max(largest, static_cast<std::size_t>(item->fileSize()));
  }
  std::vector<char> bytes(largest);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::size_t ok = 0;
    for (const auto& [dir, name] : files) {
      struct stat st {};
      ok += ::fstatat(dir, name.c_str(), &st, 0) == 0;
    }
    const auto t1 = Clock::now();
    for (const auto& [dir, name] : files) {
      const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) <= bytes.size())
        ok += ::read(fd, bytes.data(), static_cast<std::size_t>(st.st_size)) == st.st_size && ::fstat(fd, &st) == 0;
      ::close(fd);
    }
    const auto t2 = Clock::now();
    const double statMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double readMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.SetIterationTime((statMs + readMs) / 1000);
    state.counters["stat_ms"] = statMs;
    state.counters["read_ms"] = readMs;
    state.counters["files_ok"] = static_cast<double>(ok);
    if (installed("jdupes")) {
      const double j = timeCommand("jdupes -r -q '" + tree(shape).tree.string() + "'");
      state.counters["jdupes_ms"] = j;
      state.counters["x_jdupes_stat"] = statMs / j;
      state.counters["x_jdupes_read"] = readMs / j;
    }
  }
  for (const auto& [path, fd] : folders)
    if (fd >= 0) ::close(fd);
}
BENCHMARK(BM_SystemCallFloor)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// First scans only, ten in a row with no anchor between them: for a profiler (perf record -g), where the scan's
// own functions should fill the samples.
void BM_ProfileScans(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  tree(shape);
  timeCommand("find '" + tree(shape).tree.string() + "' -type f -exec cat -- {} + > /dev/null");
  static int pass = 0;
  for (auto _ : state) state.SetIterationTime(scan(shape, tree(shape).root / ("store-" + std::to_string(pass++)), state) / 1000);
}
BENCHMARK(BM_ProfileScans)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Second scans only (one first scan fills the store before the clock starts), thirty in a row: for a profiler.
void BM_ProfileSecondScans(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const fs::path store = tree(shape).root / "store-profile-second";
  scan(shape, store, state);
  for (auto _ : state) state.SetIterationTime(scan(shape, store, state) / 1000);
}
BENCHMARK(BM_ProfileSecondScans)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
