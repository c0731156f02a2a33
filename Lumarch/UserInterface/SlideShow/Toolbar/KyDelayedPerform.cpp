/*
 * Runs delayed actions in two ways: one scheduler starts a single-shot QTimer per action, the
 * other keeps the actions in a map and runs them when advance() moves its own clock. Both issue
 * tokens counting up from 1 and drop an entry before its action runs. An action can therefore
 * schedule more work or cancel its own token without disturbing the bookkeeping.
 */
#include "Lumarch/UserInterface/SlideShow/Toolbar/KyDelayedPerform.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

class MainRunLoopPerform : public KyDelayedPerform {
 public:
  Token perform(double delaySeconds, Action action) override {
    const Token token = next_++;
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The closure that owns the action belongs to the timer's connection, so the timer is released
    // with deleteLater(), which keeps it alive until the action has returned.
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, timer, action = std::move(action)] {
      timers_.erase(token);
      timer->deleteLater();
      action();
    });
    timers_[token] = timer;
    // NaN and infinity count as no delay. The cap of 2.0e9 ms, about 23 days, keeps the cast
    // within int.
    const double ms = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds * 1000.0) : 0.0;
    timer->start(static_cast<int>(std::min(ms, 2.0e9)));
    return token;
  }
  void cancel(Token token) override {
    auto it = timers_.find(token);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
  }

 private:
  QObject owner_;
  Token next_ = 1;
  std::map<Token, QTimer*> timers_;
};

}  // namespace

std::shared_ptr<KyDelayedPerform> KyDelayedPerform::mainRunLoop() {
  static std::shared_ptr<KyDelayedPerform> shared = std::make_shared<MainRunLoopPerform>();
  return shared;
}

KyDelayedPerform::Token KyManualDelayedPerform::perform(double delaySeconds, Action action) {
  const Token token = next_++;
  const double delay = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds) : 0.0;
  pending_[token] = Pending{now_ + delay, std::move(action)};
  return token;
}

void KyManualDelayedPerform::cancel(Token token) { pending_.erase(token); }

double KyManualDelayedPerform::nextDue() const {
  double due = -1.0;
  for (const auto& [token, p] : pending_) {
    if (due < 0.0 || p.due < due) due = p.due;
  }
  return due;
}

void KyManualDelayedPerform::advance(double seconds) {
  const double end = now_ + std::max(0.0, seconds);
  for (;;) {
    // The earliest due action (ties: the earliest scheduled, the smallest token).
    auto best = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.due <= end + 1e-9 && (best == pending_.end() || it->second.due < best->second.due)) best = it;
    }
    if (best == pending_.end()) break;
    // The clock stops at each due time, so follow-ups count from there: in advance(3) from 0, an
    // action due at 1 that schedules another 2 later gets it run at 3 in the same call.
    now_ = std::max(now_, best->second.due);
    Action action = std::move(best->second.action);
    pending_.erase(best);
    action();
  }
  now_ = end;
}
