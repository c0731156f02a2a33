#pragma once
// One short, uniform way to reach the queues the application works on:
//   KyDispatch::main().async(...)              back to the main thread
//   KyDispatch::global().Default().async(...)  background work on the default-priority global queue
//   KyDispatch::serial_queue()                 the shared serial queue "global_serial_queue"
// The three shared objects are made once, before main() runs (and, failing that, on first use, thread-safely),
// and live until the process ends. The face service carries the same classes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

// Abstract queue wrapper: submits blocks to the queue that queue() returns. A bare DispatchBase has no queue:
// what is submitted to it is dropped (with a warning on standard error).
class DispatchBase {
 public:
  using Block = std::function<void()>;

  DispatchBase() = default;
  DispatchBase(const DispatchBase&) = delete;
  DispatchBase& operator=(const DispatchBase&) = delete;
  virtual ~DispatchBase();

  // The queue to submit to; null for the base class.
  virtual platform::DispatchQueue queue() const;
  // Submits `block` asynchronously to queue() and returns at once.
  void async(Block block) const;
  // Submits `block` to queue() and returns after it has run.
  virtual void sync(const Block& block) const;
};

// The global concurrent queue of one priority, looked up at every submission, so a priority change takes effect
// at the next one. Priorities: 2 high, 0 default, -2 low, -32768 background; any other value has no queue.
class DispatchGlobal : public DispatchBase {
 public:
  DispatchGlobal();  // priority 0
  explicit DispatchGlobal(std::int16_t priority);

  platform::DispatchQueue queue() const override;
  std::int16_t priority() const;
  void setPriority(std::int16_t priority);

 private:
  std::atomic<std::int16_t> priority_;  // changed without a lock by design; atomic so readers never tear it
};

// The main queue. sync() on the main thread runs the block at once (a main-thread caller gets the ordering of a
// plain call); elsewhere it waits until the main thread has run it. async() always queues, also on the main
// thread, so the block runs on a later turn of the main run loop.
class DispatchMain : public DispatchBase {
 public:
  platform::DispatchQueue queue() const override;
  void sync(const Block& block) const override;
};

// The four global-queue wrappers. Made in the order default (0), high (2), low (-2), background (-32768).
// The setters replace a held wrapper; the replaced one stays alive (callers may still hold a reference to it).
// Nothing replaces them at present. A null replacement is ignored.
class DispatchGlobalContainer {
 public:
  DispatchGlobalContainer();
  DispatchGlobalContainer(const DispatchGlobalContainer&) = delete;
  DispatchGlobalContainer& operator=(const DispatchGlobalContainer&) = delete;

  DispatchGlobal& Default() const { return *default_.load(); }
  DispatchGlobal& high() const { return *high_.load(); }
  DispatchGlobal& low() const { return *low_.load(); }
  DispatchGlobal& background() const { return *background_.load(); }
  void setDefault(std::unique_ptr<DispatchGlobal> wrapper) { replace(default_, std::move(wrapper)); }
  void setHigh(std::unique_ptr<DispatchGlobal> wrapper) { replace(high_, std::move(wrapper)); }
  void setLow(std::unique_ptr<DispatchGlobal> wrapper) { replace(low_, std::move(wrapper)); }
  void setBackground(std::unique_ptr<DispatchGlobal> wrapper) { replace(background_, std::move(wrapper)); }

 private:
  void replace(std::atomic<DispatchGlobal*>& slot, std::unique_ptr<DispatchGlobal> wrapper);

  std::mutex ownedMu_;                                  // guards owned_
  std::vector<std::unique_ptr<DispatchGlobal>> owned_;  // every wrapper ever held; never released
  std::atomic<DispatchGlobal*> default_{nullptr};
  std::atomic<DispatchGlobal*> high_{nullptr};
  std::atomic<DispatchGlobal*> low_{nullptr};
  std::atomic<DispatchGlobal*> background_{nullptr};
};

// The entry point: class operations over three process-wide objects.
class KyDispatch {
 public:
  KyDispatch() = delete;

  // The shared serial queue, labelled "global_serial_queue"; the same queue on every call.
  static platform::DispatchQueue serial_queue();
  static DispatchMain& main();
  static DispatchGlobalContainer& global();
};
