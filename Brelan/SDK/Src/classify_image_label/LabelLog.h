#pragma once
// Error lines of the label library: "[ERROR  ] <text>" on standard error, one whole line per call, the same form as
// the engine's logger. Once the library is assembled with the engine, its lines go through the engine's logger
// (SetErrorLogSink) so that the two never interleave. Safe from any thread.
#include <string_view>

namespace bsdk {

void LogError(std::string_view text);

// Receives the text of each error line (without tag or newline). Null restores the built-in writer. Set it before
// other threads log; the sink must be safe to call from any thread.
using ErrorLogSink = void (*)(std::string_view text);
void SetErrorLogSink(ErrorLogSink sink);

}  // namespace bsdk
