#pragma once
// The file-system model's background work on shared queues (a month's place search, a record's header read, a
// folder's load) and the program's end. Such work reads files through objects that the process's end frees (the
// media probe, the key-value store, the image libraries' state), so it must be over before the end begins: each task
// enters a scope before it starts and checks cancelled() between its items (a record, a folder); end() cancels and
// waits until every task has left its scope. The program calls end() as it shuts down; a process that never does
// (a test, a bench) gets it from an exit handler registered with the first task.
//
// Threads: safe from any thread. end() returns once the tasks have finished their current item; a task that
// enters after end() has begun gets no scope and must not start.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

class KyFSBackgroundWork {
 public:
  // A task's stay: leaving (destruction) lets end() return once the last task has left. Move-only.
  class Scope {
   public:
    Scope(Scope&& other) noexcept : work_(other.work_) { other.work_ = nullptr; }
    Scope& operator=(Scope&&) = delete;
    Scope(const Scope&) = delete;
    ~Scope();

   private:
    friend class KyFSBackgroundWork;
    explicit Scope(KyFSBackgroundWork* work) : work_(work) {}
    KyFSBackgroundWork* work_;
  };

  // The program's work: every background task of the model enters it. Never destroyed.
  static KyFSBackgroundWork& program();

  KyFSBackgroundWork() = default;
  KyFSBackgroundWork(const KyFSBackgroundWork&) = delete;
  KyFSBackgroundWork& operator=(const KyFSBackgroundWork&) = delete;

  // A scope for a task starting now; nothing once end() has begun.
  std::optional<Scope> enter();
  // True once end() has begun: a running task stops before its next item.
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // The number of tasks inside a scope now.
  std::size_t activeCount() const;
  // Cancels and waits until every task has left. Later calls return at once when nothing runs. A scope held by the
  // calling thread itself is not waited for (a task that ends the program must not wait for itself).
  void end();
  // Accepts tasks again after end(). For tests, which end the program's work and go on.
  void restartForTesting() { cancelled_.store(false, std::memory_order_release); }

 private:
  void leave();

  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;  // guards active_ and the waits on leftCv_
  std::condition_variable leftCv_;
  std::size_t active_ = 0;
};
