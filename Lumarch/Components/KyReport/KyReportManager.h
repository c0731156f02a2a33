#pragma once
// Usage events: what the user did, recorded as {protocol, key, three numbers, three strings} and queued for the
// usage reporter. For now the queue only collects the events in memory; sending them, and saving the unsent ones
// at shutdown, belong to the usage reporter and are not here yet. Safe from any thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct KyReportEvent {
  std::int64_t protocol = 0;
  std::int64_t key = 0;
  std::array<std::int64_t, 3> values{};
  std::array<std::string, 3> strings{};
};

class KyReportManager {
 public:
  // The shared reporter, made once.
  static KyReportManager& reportManager();

  // Queues one event with that protocol and key, its numbers zero and its strings empty. Never fails to the caller.
  void reportWithProtocol(std::int64_t protocol, std::int64_t key);
  // The same with one integer value.
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI);

  // The events queued so far, oldest first.
  std::vector<KyReportEvent> pendingEvents() const;
  // Test hook: empties the queue.
  void clearPendingEventsForTesting();

 private:
  mutable std::mutex mu_;  // guards events_
  std::vector<KyReportEvent> events_;
};
