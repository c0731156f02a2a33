#pragma once
// Runs a function in a forked child and waits for it with a bound, for tests of code that ends processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace fenlow::testing {

struct ChildResult {
  bool finished = false;  // false: killed after the bound
  bool signaled = false;
  int signal = 0;
  int exitCode = -1;
};

// `body` runs in the child; its return value is the child's exit code. Never returns in the child.
inline ChildResult runInChild(const std::function<int()>& body, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(body());  // an exception leaving `body` ends the child through std::terminate, as it should
  }
  ChildResult r;
  if (pid < 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.finished = true;
  r.signaled = WIFSIGNALED(status);
  r.signal = r.signaled ? WTERMSIG(status) : 0;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace fenlow::testing

#include <string>
#include <vector>

namespace fenlow::testing {

// Runs a program with arguments (and extra environment entries "NAME=value"), waiting with a bound.
inline ChildResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                              std::chrono::seconds bound = std::chrono::seconds(120)) {
  return runInChild(
      [&] {
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
      },
      bound);
}

}  // namespace fenlow::testing

// AddressSanitizer keeps fatal signals for itself, so tests of our own crash handler cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
#define FENLOW_SKIP_WHEN_SANITIZED() GTEST_SKIP() << "AddressSanitizer owns the fatal signals in this build"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENLOW_SKIP_WHEN_SANITIZED() GTEST_SKIP() << "AddressSanitizer owns the fatal signals in this build"
#endif
#endif
#ifndef FENLOW_SKIP_WHEN_SANITIZED
#define FENLOW_SKIP_WHEN_SANITIZED() (void)0
#endif
