#include "platform/system/Appearance.h"

#include <vector>

namespace platform {

Appearance& Appearance::shared() {
  static Appearance* appearance = new Appearance();  // never destroyed: observers may fire during exit
  return *appearance;
}

bool Appearance::isDark() const {
  std::lock_guard lock(mu_);
  return dark_;
}

void Appearance::setDark(bool dark) {
  std::vector<std::pair<ObserverId, Observer>> toCall;
  {
    std::lock_guard lock(mu_);
    if (dark_ == dark) return;
    dark_ = dark;
    toCall.assign(observers_.begin(), observers_.end());
  }
  for (auto& [id, observer] : toCall) {
    {
      // Skip an observer that an earlier one removed during this round.
      std::lock_guard lock(mu_);
      if (observers_.count(id) == 0) continue;
    }
    observer(dark);
  }
}

Appearance::ObserverId Appearance::addObserver(Observer observer) {
  std::lock_guard lock(mu_);
  const ObserverId id = nextId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void Appearance::removeObserver(ObserverId id) {
  std::lock_guard lock(mu_);
  observers_.erase(id);
}

}  // namespace platform
