#include "Lumarch/Common/KyDispatch.h"

#include <cstdio>

#include "platform/foundation/MainThread.h"

namespace {

struct Shared {
  platform::DispatchQueue serial;
  DispatchMain* main = nullptr;
  DispatchGlobalContainer* global = nullptr;
};

// Made once, in this order: the serial queue, the main wrapper, the container. Never released: blocks on other
// threads may use them while the process exits.
const Shared& shared() {
  static const Shared* s = [] {
    auto* made = new Shared;
    made->serial = platform::DispatchQueue::serial("global_serial_queue");
    made->main = new DispatchMain;
    made->global = new DispatchGlobalContainer;
    return made;
  }();
  return *s;
}

// Makes the shared objects before main() runs, as the class load did on the original platform.
[[maybe_unused]] const bool kMadeAtLoad = (shared(), true);

}  // namespace

DispatchBase::~DispatchBase() = default;

platform::DispatchQueue DispatchBase::queue() const { return {}; }

void DispatchBase::async(Block block) const { queue().async(std::move(block)); }

void DispatchBase::sync(const Block& block) const { queue().sync(block); }

DispatchGlobal::DispatchGlobal() : DispatchGlobal(0) {}

DispatchGlobal::DispatchGlobal(std::int16_t priority) : priority_(priority) {}

platform::DispatchQueue DispatchGlobal::queue() const { return platform::DispatchQueue::global(priority()); }

std::int16_t DispatchGlobal::priority() const { return priority_.load(std::memory_order_relaxed); }

void DispatchGlobal::setPriority(std::int16_t priority) { priority_.store(priority, std::memory_order_relaxed); }

platform::DispatchQueue DispatchMain::queue() const { return platform::DispatchQueue::main(); }

void DispatchMain::sync(const Block& block) const {
  if (platform::isMainThread()) {
    if (block) block();
    return;
  }
  queue().sync(block);
}

DispatchGlobalContainer::DispatchGlobalContainer() {
  setDefault(std::make_unique<DispatchGlobal>(platform::kDispatchPriorityDefault));
  setHigh(std::make_unique<DispatchGlobal>(platform::kDispatchPriorityHigh));
  setLow(std::make_unique<DispatchGlobal>(platform::kDispatchPriorityLow));
  setBackground(std::make_unique<DispatchGlobal>(static_cast<std::int16_t>(platform::kDispatchPriorityBackground)));
}

void DispatchGlobalContainer::replace(std::atomic<DispatchGlobal*>& slot, std::unique_ptr<DispatchGlobal> wrapper) {
  if (!wrapper) return;
  std::lock_guard lk(ownedMu_);
  slot.store(wrapper.get());
  owned_.push_back(std::move(wrapper));
}

platform::DispatchQueue KyDispatch::serial_queue() { return shared().serial; }

DispatchMain& KyDispatch::main() { return *shared().main; }

DispatchGlobalContainer& KyDispatch::global() { return *shared().global; }
