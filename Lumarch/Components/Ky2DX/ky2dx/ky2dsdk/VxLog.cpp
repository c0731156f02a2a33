/*
 * Formats printf-style messages and passes them to one process-wide sink, or drops them before
 * formatting when none is installed. The public functions differ only in level and signature; the
 * tag argument is ignored.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace ky2d {
namespace {

std::mutex sinkMutex;  // guards sinkPtr
std::shared_ptr<const VxLogSink> sinkPtr;

// Returns a shared copy, so the sink runs without the lock held and stays alive if another thread
// replaces it meanwhile.
std::shared_ptr<const VxLogSink> currentSink() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  return sinkPtr;
}

void emit(VxLogLevel level, const char* format, va_list args) {
  auto sink = currentSink();
  if (!sink || !*sink) return;
  char buffer[1024];
  va_list copy;
  // The first pass consumes the copy, leaving args unread for a second pass when the text exceeds
  // 1023 characters.
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  std::string text;
  if (n < 0) {
    text = format;
  } else if (static_cast<size_t>(n) < sizeof buffer) {
    text.assign(buffer, static_cast<size_t>(n));
  } else {
    // One extra byte holds vsnprintf's terminator and is cut off again below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  (*sink)(level, text);
}

}  // namespace

#define VX_LOG_BODY(level, fmt)  \
  va_list args;                  \
  va_start(args, fmt);           \
  emit(level, fmt, args);        \
  va_end(args)

void vxlog_debug(const void*, const char* format, ...) { VX_LOG_BODY(VxLogLevel::Debug, format); }
void vxlog_error(const void*, const char* format, ...) { VX_LOG_BODY(VxLogLevel::Error, format); }
void vxlog_info(const char* format, ...) { VX_LOG_BODY(VxLogLevel::Info, format); }
void vxlog_verbose(const void*, const char* format, ...) { VX_LOG_BODY(VxLogLevel::Verbose, format); }
void vxlog_warning(const void*, const char* format, ...) { VX_LOG_BODY(VxLogLevel::Warning, format); }
void vxlog_fatal(const void*, const char* format, ...) { VX_LOG_BODY(VxLogLevel::Fatal, format); }
void vxlog_trace(const char* format, ...) { VX_LOG_BODY(VxLogLevel::Trace, format); }

void vxset_log_sink(VxLogSink sink) {
  // An empty function is stored as null.
  auto next = sink ? std::make_shared<const VxLogSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> lock(sinkMutex);
  sinkPtr = std::move(next);
}

}  // namespace ky2d
