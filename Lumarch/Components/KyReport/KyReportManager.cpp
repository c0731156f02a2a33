#include "Lumarch/Components/KyReport/KyReportManager.h"

namespace {
// Bounds the in-memory queue until events are sent: the oldest go first.
constexpr std::size_t kMaxPendingEvents = 10000;
}  // namespace

KyReportManager& KyReportManager::reportManager() {
  static KyReportManager* manager = new KyReportManager;  // lives for the process
  return *manager;
}

void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key) {
  reportWithProtocol(protocol, key, 0);
}

void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI) {
  KyReportEvent event;
  event.protocol = protocol;
  event.key = key;
  event.values[0] = valueI;
  std::lock_guard<std::mutex> lock(mu_);
  if (events_.size() >= kMaxPendingEvents) events_.erase(events_.begin());
  events_.push_back(std::move(event));
}

std::vector<KyReportEvent> KyReportManager::pendingEvents() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

void KyReportManager::clearPendingEventsForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
}
