#pragma once
// Usage events: what the user did, recorded as {protocol, key, three numbers, three texts}, and the reporter that
// sends them to the usage-report service. Every page, toolbar and menu calls the report operations; the shell
// drives the four lifecycle calls (launch, background, active, shutdown).
//
// Events wait in a bounded queue (kMaxPendingEvents; the oldest go first). When an event makes the queue longer
// than kBatchSize and no batch awaits its reply, the kBatchSize oldest leave as one batch: a JSON POST to
// "https://<reportHost>/kyweb/report" ("/mastertest/report" when isDebug). A failed batch goes back at the end of
// the queue. Going to the background sends everything queued. At shutdown the unsent events are saved to
// "report_event.txt"; the next launch queues them again and empties the file (so they are never queued twice).
// Without a report host (KyServiceSettings "reportHost", empty by default) the reporter is off: nothing is sent,
// no connection is made, events stay queued (and saved) until a host is configured.
//
// Safe from any thread: one mutex serialises everything the queue holds; report operations return at once, the
// sending runs on a global queue and its reply comes back on the HTTP client's thread.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KyServiceSettings;

struct KyReportEvent {
  std::int64_t protocol = 0;
  std::int64_t key = 0;                     // sent as an unsigned number
  std::array<std::int64_t, 3> numbers{};
  // The texts; a missing one (nil) leaves its key out of the report, an empty one is sent as "".
  std::array<std::optional<std::string>, 3> strings{std::string(), std::string(), std::string()};
  bool operator==(const KyReportEvent&) const = default;
};

class KyReportManager {
 public:
  static constexpr std::size_t kMaxPendingEvents = 10000;
  static constexpr std::size_t kBatchSize = 10;
  static constexpr const char* kReportPath = "/kyweb/report";
  static constexpr const char* kTestReportPath = "/mastertest/report";
  // Longest saved-events file read, in bytes.
  static constexpr std::size_t kMaxEventFileBytes = 16u << 20;

  // Posts a JSON body to `url` and calls `done` once, on any thread, with the reply's body (nothing when no reply
  // came or its status was outside 2xx).
  using Sender = std::function<void(const std::string& url, const std::string& body,
                                    std::function<void(std::optional<std::string> reply)> done)>;

  // The shared reporter, made once: the program's service settings, the HTTP client, KySetting's
  // reportTmpFilePath().
  static KyReportManager& reportManager();

  // A reporter over `settings` (must outlive it; null: the shared settings), `sender` (empty: the HTTP client on a
  // global queue) and `eventReportFile` (empty: KySetting::reportTmpFilePath() at launch).
  KyReportManager(const KyServiceSettings* settings, Sender sender, std::filesystem::path eventReportFile);
  KyReportManager() : KyReportManager(nullptr, {}, {}) {}
  // Waits for a batch still awaiting its reply.
  ~KyReportManager();
  KyReportManager(const KyReportManager&) = delete;
  KyReportManager& operator=(const KyReportManager&) = delete;

  // --- Report operations: each queues one event (values 0 and texts "" unless given). Never fail to the caller.
  void reportWithProtocol(std::int64_t protocol, std::int64_t key);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI,
                          std::optional<std::string> strValueI);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI, std::int64_t valueII);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI, std::int64_t valueII,
                          std::int64_t valueIII);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI, std::int64_t valueII,
                          std::int64_t valueIII, std::optional<std::string> strValueI);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI, std::int64_t valueII,
                          std::int64_t valueIII, std::optional<std::string> strValueI,
                          std::optional<std::string> strValueII);
  void reportWithProtocol(std::int64_t protocol, std::int64_t key, std::int64_t valueI, std::int64_t valueII,
                          std::int64_t valueIII, std::optional<std::string> strValueI,
                          std::optional<std::string> strValueII, std::optional<std::string> strValueIII);
  // Queues one made event; maybe sends a batch.
  void reportWithProtocol(KyReportEvent event);

  // --- Lifecycle, called by the shell.
  void appFinishLaunching();  // queues the saved events (and empties their file), then reports 9200/101
  void appEnterBackground();  // sends everything queued (after the batch in flight, when there is one)
  void appEnterActive();      // ends the background flushing
  void appWillShutDown();     // reports 9200/102, then saves the unsent events (returns once written)

  void setIsAppStore(std::int64_t value);  // "iSupplyID", 0 by default
  void setIsDebug(bool debug);             // the test endpoint

  // --- State, for the shell and tests.
  // The events queued (not the batch in flight), oldest first; takeEvents() also empties the queue.
  std::vector<KyReportEvent> pendingEvents() const;
  std::vector<KyReportEvent> takeEvents();
  bool isSending() const;
  bool isAppEnterBackground() const;
  // Waits until no batch awaits its reply; false after `bound`.
  bool waitUntilIdle(std::chrono::milliseconds bound) const;
  // The request body of a batch, as it is sent.
  std::string bodyFor(const std::vector<KyReportEvent>& events) const;
  // Whether the service's answer to a batch accepts it: a JSON object whose "result" is true. Anything else (no
  // JSON, another shape) keeps the batch to be sent again.
  static bool replyAccepted(const std::string& reply);
  // Test hook: empties the queue.
  void clearPendingEventsForTesting();

 private:
  void queueLocked(KyReportEvent event);
  void trimLocked();
  bool canSendLocked() const;
  // Takes the batch to send under the lock; sends it after the lock is let go.
  std::vector<KyReportEvent> takeBatchLocked(std::size_t count);
  void reportWithProtocols(std::vector<KyReportEvent> batch);
  void reportWithPostBody(const std::string& body);
  void onSendReportSuccess();
  void onSendReportFailed();
  void onReply(const std::optional<std::string>& reply);
  bool saveLocked();
  std::string commonReport() const;

  const KyServiceSettings* settings_;  // borrowed; null: the shared settings
  Sender sender_;
  // The common block's facts, read once.
  const std::optional<std::string> uuidStr_;
  const std::string osxVersionStr_;
  const std::int64_t appVersion_;

  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable idle_;
  std::vector<KyReportEvent> protocols_;
  std::optional<std::vector<KyReportEvent>> reportProtocols_;  // the batch awaiting its reply
  bool isAppEnterBackground_ = false;
  std::filesystem::path eventReportFile_;
  std::int64_t isAppStore_ = 0;
  bool isDebug_ = false;
};
