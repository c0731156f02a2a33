#pragma once
// The one clock of layer animations: seconds on a monotonic clock (its zero is arbitrary; only differences mean
// anything). Layers, the painting view and whoever schedules slides against animations read it, so they agree.
//
// Tests drive it: after drive(t), now() returns t until the next drive() or release(), and every observer is told
// at once, so the painting views bring their layers to that time (stop callbacks included) before drive() returns.
// now() may be called from any thread; drive(), release() and the observers belong to the main thread.
#include <functional>

namespace platform {

class MediaClock {
 public:
  using Observer = std::function<void(double now)>;

  static double now();

  // Tests: fixes the clock at `seconds` and runs the observers. Calls need not grow, but the layers' stop callbacks
  // only fire going forwards.
  static void drive(double seconds);
  // Back to the real clock (observers are not told).
  static void release();
  static bool isDriven();

  // Told after every drive(); returns an id for removeObserver. An observer may remove itself while being told.
  static int addObserver(Observer observer);
  static void removeObserver(int id);
};

}  // namespace platform
