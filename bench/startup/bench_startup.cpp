// Start-up: from starting the program to the first paint of its main window, each pass a new process in the same
// temporary home (every measured pass a start with the stores already made), offscreen.
//
//   ./build/bin/bench_startup
//
// BM_HalcyraStartToFirstPaint: build/bin/halcyra, which reports its main window's first paint on the descriptor
// named by HALCYRA_FIRST_PAINT_FD. BM_BareMainWindowStartToFirstPaint: bin/bench_startup_bare, a bare
// QApplication with an empty QMainWindow that links Qt Widgets alone, reporting the same way, shown at the size the
// program's main window opens at for a new user (its first paint fills as many pixels);
// BM_BareDefaultSizeStartToFirstPaint: the same at QMainWindow's default size (the anchor of earlier figures). The
// first also reports "bare_ms" (the median of five same-size bare starts measured just before it) and "x_bare"
// (and "x_bare_median"), the goal being within 2x, and beside them "bare_default_ms" and "x_bare_default" against
// the default-size window. One start of each program before its measured ones is not timed. After each pass the
// program gets SIGTERM and its normal shutdown is waited for outside the measured time.
//
//   BENCH_STARTUP_COMPARE=/path/to/bin/halcyra ./build/bin/bench_startup
//
// also times that program (another build of it, e.g. the one before a change, kept beside the program so it finds
// its helpers) as BM_CompareStartToFirstPaint, with the same counters, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Lumarch/UserInterface/MainWindow/KyMainWindowSize.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr const char* kFirstPaintFdVariable = "HALCYRA_FIRST_PAINT_FD";  // the program's (KyFirstPaintReport.h)

// The temporary home every pass starts in; main() removes it after the run. Never destroyed itself, so it is
// still there for that removal.
const fs::path& home() {
  static const fs::path* dir = [] {
    std::string pattern = (fs::temp_directory_path() / "bench_startup_XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    auto* d = new fs::path(made ? fs::path(made) : fs::temp_directory_path() / "bench_startup");
    for (const char* sub : {"config", "data", "cache", "runtime", "Pictures"}) fs::create_directories(*d / sub);
    ::chmod((*d / "runtime").c_str(), 0700);
    return d;
  }();
  return *dir;
}

// The locale a pass runs in: a Chinese desktop's, as the program's users have (its fonts' fallback order and the
// first frame's texts depend on it), unless BENCH_STARTUP_LANG names another.
std::string benchLocale() {
  const char* v = std::getenv("BENCH_STARTUP_LANG");
  return v && *v ? v : "zh_CN.UTF-8";
}

// The environment of a pass: ours, with the home folders, the locale and the report descriptor replaced.
std::vector<std::string> childEnvironment(int reportFd) {
  const fs::path& h = home();
  const std::vector<std::pair<std::string, std::string>> set = {
      {"HOME", h.string()},
      {"XDG_CONFIG_HOME", (h / "config").string()},
      {"XDG_DATA_HOME", (h / "data").string()},
      {"XDG_CACHE_HOME", (h / "cache").string()},
      {"XDG_RUNTIME_DIR", (h / "runtime").string()},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"LANG", benchLocale()},
      {kFirstPaintFdVariable, std::to_string(reportFd)},
  };
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(set.begin(), set.end(),
                                      [&](const auto& kv) { return entry.rfind(kv.first + "=", 0) == 0; });
    // LC_ALL and LANGUAGE would override the locale set above.
    const bool overriding = entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0;
    if (!replaced && !overriding) out.push_back(entry);
  }
  for (const auto& [key, value] : set) out.push_back(key + "=" + value);
  return out;
}

// Ends a pass's process: SIGTERM and its shutdown, SIGKILL if that takes more than ten seconds.
void endProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// One start: seconds from spawning `program` to its first-paint line, or -1 when it never came (30 s).
double timeStart(const std::string& program, std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::vector<std::string> env = childEnvironment(fds[1]);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The programs' logs would drown the results.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  double seconds = -1;
  if (rc == 0) {
    pollfd p{fds[0], POLLIN, 0};
    char line[32] = {};
    if (::poll(&p, 1, 30000) == 1 && ::read(fds[0], line, sizeof line - 1) > 0 &&
        std::strncmp(line, "first-paint", 11) == 0)
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    endProcess(pid);
  }
  ::close(fds[0]);
  return seconds;
}

// The bare window's arguments at the program's first-window size, then `extra` (a text, and how to show it).
std::vector<std::string> sameSize(std::vector<std::string> extra = {}) {
  extra.insert(extra.begin(), {std::to_string(kKyMainWindowInitialWidth), std::to_string(kKyMainWindowInitialHeight)});
  return extra;
}

// The bare window at the program's first-window size, and without arguments at QMainWindow's default size.
const std::vector<std::string>& sameSizeBareArguments() {
  static const std::vector<std::string> args = sameSize();
  return args;
}

// The same-size window showing one Chinese label, as the program's first window shows its toolbar's and sidebar's
// texts: what a first window with text pays for fontconfig and the CJK face beyond the empty one.
const std::vector<std::string>& labelBareArguments() {
  static const std::vector<std::string> args = sameSize({"文件夹"});
  return args;
}

// The same-size window showing that text in each weight the program's first window draws (regular, bold,
// extra-light): every face of the first frame, without the rest of it.
const std::vector<std::string>& weightsBareArguments() {
  static const std::vector<std::string> args = sameSize({"文件夹 2026年12月", "weights"});
  return args;
}

double medianBareStart(const std::vector<std::string>& args) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(timeStart(HALCYRA_BARE_PROGRAM, args));
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void runStarts(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const double seconds = timeStart(program, args);
    if (seconds < 0) {
      state.SkipWithError("the program did not report its first paint");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_BareMainWindowStartToFirstPaint(benchmark::State& state) {
  runStarts(state, HALCYRA_BARE_PROGRAM, sameSizeBareArguments());
}
BENCHMARK(BM_BareMainWindowStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareDefaultSizeStartToFirstPaint(benchmark::State& state) { runStarts(state, HALCYRA_BARE_PROGRAM, {}); }
BENCHMARK(BM_BareDefaultSizeStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareChineseLabelStartToFirstPaint(benchmark::State& state) {
  runStarts(state, HALCYRA_BARE_PROGRAM, labelBareArguments());
}
BENCHMARK(BM_BareChineseLabelStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareFirstFrameFacesStartToFirstPaint(benchmark::State& state) {
  runStarts(state, HALCYRA_BARE_PROGRAM, weightsBareArguments());
}
BENCHMARK(BM_BareFirstFrameFacesStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Starts `program` once per iteration, with the same-size bare window's median start measured just before as
// "bare_ms" and the ratio to it as "x_bare" (the mean start) and "x_bare_median" (the median start, less moved by a
// busy machine); each other anchor's median start as "bare_<name>_ms" and the mean start's ratio to it as
// "x_bare_<name>": the default-size window ("default"), the same-size window with one Chinese label ("label") and
// the window with the first frame's faces ("faces"). One start before the measured ones is not timed: the home's
// first start makes the stores and the image cache, which a user's every later start finds made, and whichever
// program ran first would pay it.
void runStartsAgainstBare(benchmark::State& state, const std::string& program) {
  if (timeStart(program, {}) < 0) {
    state.SkipWithError("the program did not report its first paint");
    return;
  }
  const double bare = medianBareStart(sameSizeBareArguments());
  const std::pair<const char*, double> anchors[] = {{"default", medianBareStart({})},
                                                    {"label", medianBareStart(labelBareArguments())},
                                                    {"faces", medianBareStart(weightsBareArguments())}};
  std::vector<double> starts;
  for (auto _ : state) {
    const double seconds = timeStart(program, {});
    if (seconds < 0) {
      state.SkipWithError("the program did not report its first paint");
      return;
    }
    state.SetIterationTime(seconds);
    starts.push_back(seconds);
  }
  if (bare > 0 && !starts.empty()) {
    double total = 0;
    for (double s : starts) total += s;
    const double mean = total / static_cast<double>(starts.size());
    std::sort(starts.begin(), starts.end());
    state.counters["bare_ms"] = bare * 1000;
    state.counters["x_bare"] = mean / bare;
    state.counters["x_bare_median"] = starts[starts.size() / 2] / bare;
    for (const auto& [name, anchor] : anchors)
      if (anchor > 0) {
        state.counters[std::string("bare_") + name + "_ms"] = anchor * 1000;
        state.counters[std::string("x_bare_") + name] = mean / anchor;
      }
  }
}

void BM_HalcyraStartToFirstPaint(benchmark::State& state) { runStartsAgainstBare(state, HALCYRA_PROGRAM); }
BENCHMARK(BM_HalcyraStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CompareStartToFirstPaint(benchmark::State& state) {
  const char* other = std::getenv("BENCH_STARTUP_COMPARE");
  if (other == nullptr || *other == '\0') {
    state.SkipWithError("BENCH_STARTUP_COMPARE names no program");
    return;
  }
  runStartsAgainstBare(state, other);
}
BENCHMARK(BM_CompareStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
