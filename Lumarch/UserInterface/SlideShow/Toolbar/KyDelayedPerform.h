#pragma once
// Delayed steps of the slide-show pages (the toolbar's auto-hide, the captions' fade-outs): an action run once on
// the main run loop after a delay, cancellable by its token. The pages take the scheduler as a parameter so that
// tests drive time themselves (KyManualDelayedPerform) instead of waiting for it. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class KyDelayedPerform {
 public:
  using Token = std::uint64_t;  // 0 is never a token
  using Action = std::function<void()>;

  virtual ~KyDelayedPerform() = default;
  // Runs `action` once, `delaySeconds` from now (at once on the next turn of the loop for 0 or less).
  virtual Token perform(double delaySeconds, Action action) = 0;
  // Forgets a pending action; nothing for a token that ran or was cancelled.
  virtual void cancel(Token token) = 0;

  // The main run loop's scheduler (timers of the main thread).
  static std::shared_ptr<KyDelayedPerform> mainRunLoop();
};

// A scheduler whose time moves only when told: advance() runs, in time order (ties in the order scheduled), every
// action that falls due, including those the actions schedule within the advanced span.
class KyManualDelayedPerform : public KyDelayedPerform {
 public:
  Token perform(double delaySeconds, Action action) override;
  void cancel(Token token) override;

  void advance(double seconds);
  double now() const { return now_; }
  std::size_t pendingCount() const { return pending_.size(); }
  // When the next action is due; a negative value when none is pending.
  double nextDue() const;

 private:
  struct Pending {
    double due;
    Action action;
  };
  double now_ = 0.0;
  Token next_ = 1;
  std::map<Token, Pending> pending_;
};
