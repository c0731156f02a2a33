#pragma once
// Keeps the machine from idle sleep while face analysis has work queued ("FaceDetection"). The desktop's way is a
// logind inhibitor lock taken over D-Bus; none is plugged in yet, so the built-in inhibitor holds nothing and only
// records whether it is held. A D-Bus inhibitor plugs in through setShared().
// Safe from any thread.
#include <atomic>
#include <memory>

class KyIdleSleepInhibitor {
 public:
  virtual ~KyIdleSleepInhibitor() = default;
  // Takes (true) or lets go of (false) the inhibition; repeated calls with the same value do nothing.
  virtual void setHeld(bool held) { held_ = held; }
  bool isHeld() const { return held_.load(); }

  static std::shared_ptr<KyIdleSleepInhibitor> shared();
  static void setShared(std::shared_ptr<KyIdleSleepInhibitor> inhibitor);

 private:
  std::atomic<bool> held_{false};
};
