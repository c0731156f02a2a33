#pragma once
// The work the user started and waits for (a backup, an album upload, a movie export), counted so that the program,
// asked to end by closing its main window, finishes that work first and ends after it. Each task holds a token while
// it runs. Safe from any thread; the idle handler runs on the main queue, never inside the call that ended a task.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class KyUserTaskTracker {
 public:
  using Token = std::shared_ptr<void>;

  static KyUserTaskTracker& shared();
  KyUserTaskTracker() = default;
  KyUserTaskTracker(const KyUserTaskTracker&) = delete;
  KyUserTaskTracker& operator=(const KyUserTaskTracker&) = delete;

  // A task runs until the token (and every copy of it) is gone.
  [[nodiscard]] Token begin();
  std::size_t runningCount() const;
  // Runs on the main queue each time the last running task ends (once per such end, even if a task began again
  // since: the handler looks at runningCount() itself). Empty: nothing runs.
  void setIdleHandler(std::function<void()> handler);

 private:
  void end();

  mutable std::mutex mu_;  // guards the members below
  std::size_t running_ = 0;
  std::function<void()> idle_;
};
