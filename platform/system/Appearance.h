#pragma once
// Whether the desktop shows light or dark. The UI layer (Qt) feeds it from the desktop's colour scheme with
// setDark(); services and the theme manager read it and observe changes. Safe from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

class Appearance {
 public:
  using Observer = std::function<void(bool dark)>;
  using ObserverId = std::uint64_t;

  // The process's appearance, light until the UI layer says otherwise.
  static Appearance& shared();

  Appearance() = default;
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

  bool isDark() const;

  // Records the appearance. When it changes, every observer registered at that moment is called once, on the
  // calling thread, after the new value is readable and with no lock held (an observer may add or remove
  // observers, itself included). Setting the current value again calls nobody.
  void setDark(bool dark);

  // Registers `observer` for later changes; the id removes it. Ids are never reused.
  ObserverId addObserver(Observer observer);
  // After this returns the observer is not called again, except by a notification already running on another
  // thread.
  void removeObserver(ObserverId id);

 private:
  mutable std::mutex mu_;  // guards the members below
  bool dark_ = false;
  ObserverId nextId_ = 1;
  std::map<ObserverId, Observer> observers_;
};

}  // namespace platform
