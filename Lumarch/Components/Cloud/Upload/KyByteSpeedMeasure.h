#pragma once
// Turns a growing byte total into a speed text ("1.2 MB/s"): every upload batch owns one. Samples of the bytes added
// are kept for at most 20 seconds; once a second the meter divides their sum by their time span, clamped to 10..20
// seconds, so a burst never shows as more than a tenth of itself per second.
//
// Threads: safe from any thread. Samples, total and text are confined to the meter's own serial queue
// "com.pelora.upload.measure"; the text's observers are told there. The one-second timer runs on the run loop of
// the thread that switched the meter on (the main one for batches) and only queues the calculation.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Common/KyObservable.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {
class RunLoopTimer;
}

class KyByteSpeedMeasure : public std::enable_shared_from_this<KyByteSpeedMeasure> {
 public:
  static constexpr const char* kQueueLabel = "com.pelora.upload.measure";
  static constexpr double kMaxSampleAgeSeconds = 20;
  static constexpr double kMinSpanSeconds = 10;
  static constexpr double kCalculateIntervalSeconds = 1;

  using Clock = std::function<platform::Date()>;

  // An inactive meter; `windowSize` is only the starting capacity of the sample lists. `now` (null: the wall
  // clock) dates the calculations.
  static std::shared_ptr<KyByteSpeedMeasure> create(std::uint64_t windowSize = 200, Clock now = nullptr);
  ~KyByteSpeedMeasure();
  KyByteSpeedMeasure(const KyByteSpeedMeasure&) = delete;
  KyByteSpeedMeasure& operator=(const KyByteSpeedMeasure&) = delete;

  // Feeds the byte total seen at `date`: what it grew since the largest total fed becomes one sample. Totals that
  // do not grow add nothing. Queued; returns at once.
  void updateSpeedWithDataReceivedLength(std::int64_t totalBytes, platform::Date date);
  // On: starts the one-second timer on this thread's run loop. Off: stops it at once, then empties the samples and
  // sets total and speed to 0 and the text to none (queued).
  void setActive(bool active);
  bool active() const;

  // The last calculation's bytes per second, and its text; the text is absent while the meter is off.
  double speed() const;
  std::optional<std::string> humanReadableSpeed() const { return text_.get(); }
  // Told on the meter's queue with every calculation's text (also when it did not change).
  KyObservable<std::optional<std::string>>& humanReadableSpeedObservable() { return text_; }

  // One calculation now, as the timer's tick would queue it; returns once it ran. For tests and the tick.
  void calculateSpeed();
  // Returns once everything queued before has run.
  void waitForQueuedWork() const;
  // The speed text of a byte rate, "%@/s" of the file-style byte count (cut to whole bytes, negative as 0).
  static std::string speedText(double bytesPerSecond);

 private:
  KyByteSpeedMeasure(std::uint64_t windowSize, Clock now);
  void calculateOnQueue();

  const platform::DispatchQueue queue_;
  const Clock now_;
  KyObservable<std::optional<std::string>> text_;
  std::atomic<bool> active_{false};
  // Confined to queue_:
  std::vector<std::int64_t> chunkLengths_;
  std::vector<platform::Date> times_;
  double totalTransferedLength_ = 0;
  std::atomic<double> speed_{0};  // written on queue_, read anywhere
  // The timer; touched only on the thread whose run loop holds it (the activating one).
  std::shared_ptr<platform::RunLoopTimer> timer_;
};
