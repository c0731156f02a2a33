#include "platform/system/Log.h"

#include <pthread.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <vector>

#include "platform/system/internal/LogSink.h"

namespace platform {

namespace internal {

spdlog::level::level_enum levelForFlag(std::uint64_t flag) {
  switch (flag) {
    case kLogFlagError:
      return spdlog::level::err;
    case kLogFlagWarning:
      return spdlog::level::warn;
    case kLogFlagInfo:
      return spdlog::level::info;
    case kLogFlagDebug:
      return spdlog::level::debug;
    default:
      return spdlog::level::trace;
  }
}

std::uint64_t flagForLevel(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return kLogFlagError;
    case spdlog::level::warn:
      return kLogFlagWarning;
    case spdlog::level::info:
      return kLogFlagInfo;
    case spdlog::level::debug:
      return kLogFlagDebug;
    default:
      return kLogFlagVerbose;
  }
}

void FormatterAdapter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  LogMessage m;
  m.flag = flagForLevel(msg.level);
  m.text = std::string_view(msg.payload.data(), msg.payload.size());
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(msg.time.time_since_epoch()).count();
  m.timestamp = Date::fromTimeIntervalSince1970(static_cast<double>(us) / 1e6);
  m.file = msg.source.filename;
  m.function = msg.source.funcname;
  m.line = msg.source.line;
  m.threadId = msg.thread_id;
  std::string line = formatter_->format(m);
  const std::size_t start = dest.size();
  dest.append(line.data(), line.data() + line.size());
  msg.color_range_start = start;
  msg.color_range_end = dest.size();
  if (line.empty() || line.back() != '\n') dest.push_back('\n');
}

}  // namespace internal

namespace {

std::atomic<std::uint64_t> gLevelMask{kLogFlagsAll};

// Messages waiting for the logging thread. The queue's slots are made and written up front (some 400 bytes each)
// by the first log call of the process, during start-up, so they are kept few: the program logs a few lines a
// second, and a burst beyond the queue makes the loggers wait for the thread, never drops lines.
constexpr std::size_t kQueueMessages = 128;

// Tells Log::flush() how far the logging thread has come: it sees a numbered marker after everything logged
// before it, because one thread serves the queue in order.
class FenceSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    const std::uint64_t n = std::strtoull(std::string(msg.payload.data(), msg.payload.size()).c_str(), nullptr, 10);
    {
      std::lock_guard lock(mu_);
      reached_ = std::max(reached_, n);
    }
    cv_.notify_all();
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  bool waitFor(std::uint64_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return reached_ >= n; });
  }

 private:
  std::mutex mu_;  // guards reached_
  std::condition_variable cv_;
  std::uint64_t reached_ = 0;
};

}  // namespace

struct Log::Impl {
  // Declared first so that it is destroyed last: its destructor drains the queue and joins the thread.
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> loggersSink;
  std::shared_ptr<spdlog::async_logger> dispatcher;
  std::shared_ptr<FenceSink> fenceSink;
  std::shared_ptr<spdlog::async_logger> fence;
  std::atomic<std::uint64_t> nextFence{0};
  std::mutex mu;  // guards loggers
  std::vector<std::shared_ptr<Logger>> loggers;  // keeps installed loggers alive
};

Log& Log::shared() {
  static Log* log = [] {
    auto* l = new Log();  // never destroyed: statics of other files may log while the process exits
    std::atexit([] { Log::shared().flush(std::chrono::seconds(2)); });
    return l;
  }();
  return *log;
}

Log::Log() : impl_(std::make_unique<Impl>()) {
  impl_->pool = std::make_shared<spdlog::details::thread_pool>(kQueueMessages, 1, [] {
    pthread_setname_np(pthread_self(), "log");
  });
  impl_->loggersSink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  impl_->dispatcher = std::make_shared<spdlog::async_logger>("log", impl_->loggersSink, impl_->pool,
                                                             spdlog::async_overflow_policy::block);
  impl_->dispatcher->set_level(spdlog::level::trace);  // the mask filters, not spdlog
  impl_->dispatcher->flush_on(spdlog::level::off);
  impl_->fenceSink = std::make_shared<FenceSink>();
  impl_->fence = std::make_shared<spdlog::async_logger>("log-fence", impl_->fenceSink, impl_->pool,
                                                        spdlog::async_overflow_policy::block);
  impl_->fence->set_level(spdlog::level::trace);
}

Log::~Log() {
  flush(std::chrono::seconds(5));
  removeAllLoggers();
}

std::uint64_t Log::levelMask() { return gLevelMask.load(std::memory_order_relaxed); }
void Log::setLevelMask(std::uint64_t mask) { gLevelMask.store(mask, std::memory_order_relaxed); }

void Log::addLogger(std::shared_ptr<Logger> logger) {
  if (!logger) return;
  std::lock_guard lock(impl_->mu);
  if (std::find(impl_->loggers.begin(), impl_->loggers.end(), logger) != impl_->loggers.end()) return;
  impl_->loggersSink->add_sink(logger->sink_->sink);
  impl_->loggers.push_back(std::move(logger));
}

void Log::removeLogger(const std::shared_ptr<Logger>& logger) {
  if (!logger) return;
  std::lock_guard lock(impl_->mu);
  auto it = std::find(impl_->loggers.begin(), impl_->loggers.end(), logger);
  if (it == impl_->loggers.end()) return;
  impl_->loggersSink->remove_sink(logger->sink_->sink);
  impl_->loggers.erase(it);
}

void Log::removeAllLoggers() {
  std::lock_guard lock(impl_->mu);
  impl_->loggersSink->set_sinks({});
  impl_->loggers.clear();
}

void Log::log(std::uint64_t flag, std::string_view text, const char* file, const char* function, int line) {
  if (!isEnabled(flag)) return;
  try {
    impl_->dispatcher->log(spdlog::source_loc{file, line, function}, internal::levelForFlag(flag),
                           spdlog::string_view_t(text.data(), text.size()));
  } catch (...) {
    // Logging never fails toward its caller; spdlog reports its own trouble on stderr.
  }
}

bool Log::flush(std::chrono::milliseconds timeout) {
  try {
    impl_->dispatcher->flush();
    const std::uint64_t ticket = ++impl_->nextFence;
    impl_->fence->log(spdlog::level::info, std::to_string(ticket));
    return impl_->fenceSink->waitFor(ticket, timeout);
  } catch (...) {
    return false;
  }
}

Logger::Logger(std::shared_ptr<internal::LogSinkHandle> sink, std::shared_ptr<const LogFormatter> defaultFormatter)
    : sink_(std::move(sink)), defaultFormatter_(std::move(defaultFormatter)) {
  setFormatter(nullptr);
}

Logger::~Logger() = default;

void Logger::setFormatter(std::shared_ptr<const LogFormatter> formatter) {
  if (!formatter) formatter = defaultFormatter_;
  std::lock_guard lock(mu_);
  formatter_ = formatter;
  sink_->sink->set_formatter(std::make_unique<internal::FormatterAdapter>(std::move(formatter)));
}

std::shared_ptr<const LogFormatter> Logger::formatter() const {
  std::lock_guard lock(mu_);
  return formatter_;
}

}  // namespace platform
