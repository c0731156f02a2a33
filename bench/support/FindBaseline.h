#pragma once
// The benches' common baseline: find(1) over the same tree, run without a shell, its whole output read, timed.
// Header-only, for any bench executable.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

// One pass of `find ROOT ARGS...`; seconds, or -1 when it could not run or did not print exactly `expectedLines`
// lines (so a baseline that skipped part of the tree is never reported).
inline double timeFind(const std::filesystem::path& root, const std::vector<std::string>& args,
                       std::size_t expectedLines) {
  std::vector<std::string> words{"find", root.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::size_t lines = 0;
  char buffer[1 << 16];
  ssize_t n = 0;
  while (rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
  ::close(fds[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 && lines == expectedLines ? seconds : -1;
}

// The median of five passes.
inline double medianFind(const std::filesystem::path& root, const std::vector<std::string>& args,
                         std::size_t expectedLines) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(timeFind(root, args, expectedLines));
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// "find_ms" and "x_find" (the mean of `n` timed passes totalling `total` seconds over find's time).
inline void reportAgainstFind(benchmark::State& state, double findSeconds, double total, int n) {
  state.counters["find_ms"] = findSeconds * 1e3;
  if (n > 0 && findSeconds > 0) state.counters["x_find"] = (total / n) / findSeconds;
}

}  // namespace benchsupport
