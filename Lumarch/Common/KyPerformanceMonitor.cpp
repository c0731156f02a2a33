#include "Lumarch/Common/KyPerformanceMonitor.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/UvFileManagerAdditions.h"
#include "crashreporter/FenlowThreadCapture.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;

struct KyPerformanceMonitor::State {
  explicit State(Options o) : options(std::move(o)) {}

  const Options options;
  // Shared between the main thread (observer) and the watchdog loop; the semaphore hands over.
  std::atomic<int> timeoutCount{0};
  std::atomic<bool> reported{false};
  std::atomic<std::uint64_t> activity{0};
  std::atomic<pid_t> mainThreadId{0};
  std::atomic<std::uint64_t> steps{0};
  // Bumped by every start and stop: a loop whose generation is no longer current ends at its next step.
  std::atomic<std::uint64_t> generation{0};

  mutable std::mutex mu;  // guards observer
  std::shared_ptr<platform::RunLoopObserver> observer;

  std::string folder() const {
    if (!options.reportFolder.empty()) return options.reportFolder;
    return KySetting::logsPath().value_or(std::string());
  }

  void save(const std::string& text) const {
    const std::string dir = folder();
    if (dir.empty()) return;
    std::error_code ec;
    platform::createPrivateDirectories(dir, ec);  // the logs folder: owner-only
    static const platform::DateFormatter names("yyyy_MM_dd_HH_mm_ss", "en_US_POSIX");
    const fs::path target = UvFileManagerAdditions::uniquePathForPath(
        (fs::path(dir) / ("performance_log_" + names.string(platform::Date::now()) + ".log")).string());
    // Written under the platform's hidden, locked temporary first, so that nobody ever sees half a report under the
    // real name and one a kill leaves behind is swept.
    fs::path staging;
    const int fd = platform::openPartialFile(target, 0600, &staging);
    if (fd < 0) return;  // a report that cannot be written is lost; the watchdog goes on
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<std::size_t>(n);
    }
    if (!written || ::rename(staging.c_str(), target.c_str()) != 0) ::unlink(staging.c_str());
    ::close(fd);  // after the name is settled: the descriptor holds the temporary's lock
  }

  std::string liveReport() const {
    if (options.reportProvider) return options.reportProvider();
    const auto threads = FenlowThreadCapture::captureAllThreads();
    std::int32_t mainIndex = -1;
    const pid_t mainTid = mainThreadId.load();
    for (const auto& t : threads)
      if (t.tid == mainTid) mainIndex = t.index;
    static const platform::DateFormatter stamp("yyyy-MM-dd HH:mm:ss.SSS Z", "en_US_POSIX");
    std::string text;
    text += "Process:         " + std::string(program_invocation_short_name) + " [" + std::to_string(::getpid()) + "]\n";
    text += "Date/Time:       " + stamp.string(platform::Date::now()) + "\n";
    text += "Event:           main thread busy for " +
            std::to_string(static_cast<long>(options.stepSeconds * options.stepsBeforeReport * 1000)) + " ms\n";
    text += "Report Type:     live report (the process keeps running)\n\n";
    text += FenlowThreadCapture::formatReport(threads, mainIndex, "Blocked");
    return text;
  }
};

namespace {

bool isBusy(std::uint64_t activity) {
  return activity == platform::kRunLoopBeforeSources || activity == platform::kRunLoopAfterWaiting ||
         activity == platform::kRunLoopExit;
}

void watchdogLoop(std::shared_ptr<KyPerformanceMonitor::State> state, platform::DispatchSemaphore semaphore,
                  std::uint64_t generation) {
  while (true) {
    const bool signalled = semaphore.wait(state->options.stepSeconds);
    ++state->steps;
    if (state->generation.load() != generation) break;
    if (signalled) {
      state->timeoutCount = 0;
      state->reported = false;
      continue;
    }
    if (!isBusy(state->activity.load())) continue;
    const int count = ++state->timeoutCount;
    if (count >= state->options.stepsBeforeReport && !state->reported.exchange(true)) {
      state->save(state->liveReport());
    }
  }
  state->timeoutCount = 0;
  state->activity = 0;
}

}  // namespace

KyPerformanceMonitor& KyPerformanceMonitor::sharedInstance() {
  static KyPerformanceMonitor* shared = new KyPerformanceMonitor(Options{});
  return *shared;
}

KyPerformanceMonitor::KyPerformanceMonitor(Options options) : state_(std::make_shared<State>(std::move(options))) {}

KyPerformanceMonitor::~KyPerformanceMonitor() { stopMonitor(); }

void KyPerformanceMonitor::startMonitor() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->observer) return;
  platform::DispatchSemaphore semaphore(0);
  std::weak_ptr<State> weak = state_;
  // Runs at every activity of the main loop: store one integer, signal; nothing more.
  state_->observer = platform::RunLoopObserver::create(
      platform::kRunLoopAllActivities, true, 0, [weak, semaphore](platform::RunLoopObserver&, platform::RunLoopActivity a) {
        auto state = weak.lock();
        if (!state) return;
        if (state->mainThreadId.load(std::memory_order_relaxed) == 0) state->mainThreadId = static_cast<pid_t>(::syscall(SYS_gettid));
        state->activity.store(a, std::memory_order_relaxed);
        semaphore.signal();
      });
  platform::RunLoop::main().addObserver(state_->observer, platform::RunLoop::kCommonModes);
  const std::uint64_t generation = ++state_->generation;
  platform::DispatchQueue::global(platform::kDispatchPriorityDefault)
      .async([state = state_, semaphore, generation] { watchdogLoop(state, semaphore, generation); });
}

void KyPerformanceMonitor::stopMonitor() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (!state_->observer) return;
  platform::RunLoop::main().removeObserver(state_->observer, platform::RunLoop::kCommonModes);
  state_->observer->invalidate();
  state_->observer.reset();
  ++state_->generation;
}

void KyPerformanceMonitor::saveLogToDisk(const std::string& text) { state_->save(text); }

int KyPerformanceMonitor::timeoutCount() const { return state_->timeoutCount; }

bool KyPerformanceMonitor::reported() const { return state_->reported; }

std::shared_ptr<platform::RunLoopObserver> KyPerformanceMonitor::observer() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->observer;
}

std::uint64_t KyPerformanceMonitor::stepsForTesting() const { return state_->steps; }
