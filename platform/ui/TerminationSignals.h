#pragma once
// SIGTERM and SIGINT as events of the Qt main loop: the signal handler only writes the signal's number into a pipe
// (async-signal-safe), and a socket notifier on the main thread reads it and calls the handler there, where the
// program can run its ordinary shutdown. After the first such signal both go back to their default action, so a
// second one ends a shutdown that hangs. Install once, on the main thread, after the Q(Core)Application exists.
#include <functional>

namespace platform {

// False when the pipe or the handlers cannot be set up (the signals then keep their default action).
bool installTerminationSignalHandler(std::function<void(int signo)> onSignal);

}  // namespace platform
