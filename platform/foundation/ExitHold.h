#pragma once
// The end of the process and the work still running in it.
//
// When the program ends by returning from main() or calling exit() on its main thread, the exit first waits until
// no task of the worker pool is queued or running (tasks parked in one of the dispatch waits aside), at most
// kExitWaitSeconds, before any static object (ours or a library's) is destroyed. Work still in flight would otherwise
// run on in freed state: a store opening as the process ended crashed inside its library. The pool works as usual
// meanwhile, so a task may queue more, and a static object's destructor that waits for queued work finds it done.
//
// A thread of one's own that must not be cut off the same way holds an ExitHold while it works: the exit waits for
// it too, within the same bound.

namespace platform {

inline constexpr double kExitWaitSeconds = 5;

class ExitHold {
 public:
  ExitHold();
  ~ExitHold();
  ExitHold(const ExitHold&) = delete;
  ExitHold& operator=(const ExitHold&) = delete;
};

}  // namespace platform
