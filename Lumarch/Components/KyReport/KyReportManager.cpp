#include "Lumarch/Components/KyReport/KyReportManager.h"

KyReportManager& KyReportManager::reportManager() {
  static KyReportManager* manager = new KyReportManager;  // never destroyed: reports may come during shutdown
  return *manager;
}

void KyReportManager::reportWithProtocol(std::int64_t protocol, std::int64_t key) {
  KyReportEvent event;
  event.protocol = protocol;
  event.key = key;
  std::lock_guard<std::mutex> lock(mu_);
  // A bound on what waits for the sender, so a reporter that is never drained cannot grow without end.
  constexpr std::size_t kMaxQueued = 10000;
  if (events_.size() >= kMaxQueued) events_.erase(events_.begin());
  events_.push_back(std::move(event));
}

std::vector<KyReportEvent> KyReportManager::takeEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<KyReportEvent> out;
  out.swap(events_);
  return out;
}
