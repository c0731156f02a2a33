#pragma once
// Keeps the login token fresh while the program is used: each time the program becomes active, a logged-in
// account's token is renewed, at most once in 600 s (counted from the last renewal's answer, whichever way it
// went; until a renewal has answered, every activation asks). Main thread only.
#include <functional>
#include <optional>

#include "platform/foundation/Date.h"

class KyLoginRefresh {
 public:
  static constexpr double kMinimumInterval = 600;

  static KyLoginRefresh& shared();
  // Called when the program becomes active.
  void refreshLoginStateIfNeeded();

  // Test hooks: the clock (null: the wall clock) and forgetting the last renewal.
  void setClockForTesting(std::function<platform::Date()> clock) { clock_ = std::move(clock); }
  void resetForTesting() { lastRefresh_.reset(); }

 private:
  platform::Date now() const { return clock_ ? clock_() : platform::Date::now(); }
  std::function<platform::Date()> clock_;
  std::optional<platform::Date> lastRefresh_;
};
