/*
 * Passes each error text to the installed sink, or writes it to standard error when there is none.
 * The atomic sink pointer lets threads log while another replaces it.
 */
#include "Brelan/SDK/Src/classify_image_label/LabelLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace bsdk {
namespace {

std::atomic<ErrorLogSink> gSink{nullptr};

void WriteToStderr(std::string_view text) {
  static std::mutex mutex;  // guards standard error, so lines from threads stay whole
  std::string line = "[ERROR  ] ";
  line.append(text);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void LogError(std::string_view text) {
  // Loaded once, so the null test and the call use the same sink.
  ErrorLogSink sink = gSink.load(std::memory_order_acquire);
  if (sink != nullptr) {
    sink(text);
  } else {
    WriteToStderr(text);
  }
}

void SetErrorLogSink(ErrorLogSink sink) { gSink.store(sink, std::memory_order_release); }

}  // namespace bsdk
