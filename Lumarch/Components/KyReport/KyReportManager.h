#pragma once
// The usage reporter that the pages call when the user acts: one event {protocol, key, three numbers, three
// strings} per action. This is the reporter's front door only: events are queued in memory, and whoever sends
// usage reports takes them with takeEvents(). Safe from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct KyReportEvent {
  std::int64_t protocol = 0;
  std::int64_t key = 0;
  std::int64_t numbers[3] = {0, 0, 0};
  std::string strings[3];
};

class KyReportManager {
 public:
  static KyReportManager& reportManager();

  KyReportManager() = default;
  KyReportManager(const KyReportManager&) = delete;
  KyReportManager& operator=(const KyReportManager&) = delete;

  // Queues one event with that protocol and key and no numbers or strings.
  void reportWithProtocol(std::int64_t protocol, std::int64_t key);
  // The queued events, oldest first; the queue is emptied.
  std::vector<KyReportEvent> takeEvents();

 private:
  std::mutex mu_;  // guards events_
  std::vector<KyReportEvent> events_;
};
