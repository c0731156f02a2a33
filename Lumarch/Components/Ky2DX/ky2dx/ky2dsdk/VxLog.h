#pragma once
// The render core's only logging path. Engine code reports through these free functions and never depends on the
// application's logger. By default the texts go nowhere; the program (or a test) may install a sink to see them.
// Safe from any thread; a call never changes engine or GL state.
#include <functional>
#include <string>

namespace ky2d {

enum class VxLogLevel { Verbose, Debug, Info, Warning, Error, Fatal, Trace };

void vxlog_debug(const void* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vxlog_error(const void* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vxlog_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Further levels kept for callers that want them; the engine itself does not use them.
void vxlog_verbose(const void* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vxlog_warning(const void* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vxlog_fatal(const void* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vxlog_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every formatted text. Installing an empty function silences the engine again. The sink is called on the
// logging thread and must not call back into the engine.
using VxLogSink = std::function<void(VxLogLevel, const std::string&)>;
void vxset_log_sink(VxLogSink sink);

}  // namespace ky2d
