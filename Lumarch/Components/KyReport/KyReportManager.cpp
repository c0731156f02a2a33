#include "Lumarch/Components/KyReport/KyReportManager.h"

#include <utility>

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
  event.numbers[0] = valueI;
  std::lock_guard<std::mutex> lock(mu_);
  if (events_.size() >= kMaxPendingEvents) events_.erase(events_.begin());
  events_.push_back(std::move(event));
}

std::vector<KyReportEvent> KyReportManager::pendingEvents() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::vector<KyReportEvent> KyReportManager::takeEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(events_, {});
}

void KyReportManager::clearPendingEventsForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
}
