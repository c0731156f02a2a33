#include "Lumarch/Components/Cloud/Upload/KyByteSpeedMeasure.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/foundation/RunLoop.h"
#include "platform/system/ByteCountFormatter.h"

std::shared_ptr<KyByteSpeedMeasure> KyByteSpeedMeasure::create(std::uint64_t windowSize, Clock now) {
  return std::shared_ptr<KyByteSpeedMeasure>(new KyByteSpeedMeasure(windowSize, std::move(now)));
}

KyByteSpeedMeasure::KyByteSpeedMeasure(std::uint64_t windowSize, Clock now)
    : queue_(platform::DispatchQueue::serial(kQueueLabel)),
      now_(now ? std::move(now) : Clock([] { return platform::Date::now(); })) {
  // Only a starting size: samples leave by age, never by count.
  const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, 4096));
  chunkLengths_.reserve(capacity);
  times_.reserve(capacity);
}

KyByteSpeedMeasure::~KyByteSpeedMeasure() {
  // The timer holds the meter weakly; a meter released while on must not leave a ticking timer behind.
  if (timer_) timer_->invalidate();
}

void KyByteSpeedMeasure::updateSpeedWithDataReceivedLength(std::int64_t totalBytes, platform::Date date) {
  std::weak_ptr<KyByteSpeedMeasure> weak = weak_from_this();
  queue_.async([weak, totalBytes, date] {
    auto self = weak.lock();
    if (!self) return;
    const double added = static_cast<double>(totalBytes) - self->totalTransferedLength_;
    if (added <= 0) return;  // a file restarted from 0: nothing new was sent
    self->totalTransferedLength_ += added;
    self->chunkLengths_.push_back(static_cast<std::int64_t>(added));
    self->times_.push_back(date);
  });
}

bool KyByteSpeedMeasure::active() const { return active_.load(); }

double KyByteSpeedMeasure::speed() const { return speed_.load(); }

void KyByteSpeedMeasure::setActive(bool active) {
  if (active) {
    active_.store(true);
    if (!timer_) {
      std::weak_ptr<KyByteSpeedMeasure> weak = weak_from_this();
      timer_ = platform::RunLoopTimer::create(kCalculateIntervalSeconds, true, [weak](platform::RunLoopTimer&) {
        auto self = weak.lock();
        if (!self) return;
        self->queue_.async([weak] {
          if (auto s = weak.lock()) s->calculateOnQueue();
        });
      });
      platform::RunLoop::current().addTimer(timer_, platform::RunLoop::kCommonModes);
    }
    return;
  }
  active_.store(false);
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  std::weak_ptr<KyByteSpeedMeasure> weak = weak_from_this();
  queue_.async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->chunkLengths_.clear();
    self->times_.clear();
    self->totalTransferedLength_ = 0;
    self->speed_.store(0);
    self->text_.set(std::nullopt);
  });
}

void KyByteSpeedMeasure::calculateSpeed() {
  queue_.sync([this] { calculateOnQueue(); });
}

void KyByteSpeedMeasure::waitForQueuedWork() const {
  queue_.sync([] {});
}

void KyByteSpeedMeasure::calculateOnQueue() {
  const platform::Date now = now_();
  // Newest to oldest; samples are appended in feeding order, so dates need not be monotonic: test each one.
  for (std::size_t i = times_.size(); i-- > 0;) {
    if (std::fabs(now.timeIntervalSince(times_[i])) > kMaxSampleAgeSeconds) {
      times_.erase(times_.begin() + static_cast<std::ptrdiff_t>(i));
      chunkLengths_.erase(chunkLengths_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  double span = 0;
  if (!times_.empty()) {
    const auto [lo, hi] = std::minmax_element(times_.begin(), times_.end());
    span = hi->timeIntervalSince(*lo);
  }
  span = std::clamp(span, kMinSpanSeconds, kMaxSampleAgeSeconds);
  const double bytes = std::accumulate(chunkLengths_.begin(), chunkLengths_.end(), 0.0);
  const double speed = bytes / span;
  speed_.store(speed);
  text_.set(active_.load() ? std::optional<std::string>(speedText(speed)) : std::nullopt);
}

std::string KyByteSpeedMeasure::speedText(double bytesPerSecond) {
  const double whole = std::isfinite(bytesPerSecond) ? std::max(0.0, std::floor(bytesPerSecond)) : 0.0;
  return platform::formatByteCount(static_cast<std::int64_t>(std::min(whole, 9.0e18))) + "/s";
}
