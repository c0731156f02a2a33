#pragma once
// One small observer mechanism for values that pages watch (the face client's state and flags, and whatever page
// models want to publish the same way). A `KyObservable<T>` holds a value; every set tells the registered
// observers with the new value, also when it did not change, as a key-value observer would be told.
//
// Threads: the owner decides. The face client sets its observables only on the main thread, so its observers run
// there. The value itself is guarded, so reading it from another thread sees either the old or the new value.
// Observers run outside the lock, in registration order, on the setting thread; an observer may remove itself or
// another one while being told (a removed observer is not called afterwards).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

template <class T>
class KyObservable {
 public:
  using Observer = std::function<void(const T&)>;
  using Token = std::uint64_t;  // 0 is never a token

  KyObservable() = default;
  explicit KyObservable(T initial) : value_(std::move(initial)) {}
  KyObservable(const KyObservable&) = delete;
  KyObservable& operator=(const KyObservable&) = delete;

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  // Stores the value and tells every observer.
  void set(T value) {
    setSilently(std::move(value));
    notify();
  }
  // Stores the value without telling anyone (the debug state and the counts of the face client).
  void setSilently(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

  Token addObserver(Observer observer) {
    std::lock_guard lock(mu_);
    const Token t = ++nextToken_;
    auto copy = std::make_shared<std::map<Token, std::shared_ptr<Observer>>>(*observers_);
    copy->emplace(t, std::make_shared<Observer>(std::move(observer)));
    observers_ = std::move(copy);
    return t;
  }
  void removeObserver(Token token) {
    std::lock_guard lock(mu_);
    auto copy = std::make_shared<std::map<Token, std::shared_ptr<Observer>>>(*observers_);
    copy->erase(token);
    observers_ = std::move(copy);
  }

 private:
  void notify() {
    std::shared_ptr<const std::map<Token, std::shared_ptr<Observer>>> snapshot;
    T value;
    {
      std::lock_guard lock(mu_);
      snapshot = observers_;
      value = value_;
    }
    for (const auto& [token, observer] : *snapshot) {
      if (!isRegistered(token)) continue;  // removed by an earlier observer of this round
      (*observer)(value);
    }
  }
  bool isRegistered(Token token) const {
    std::lock_guard lock(mu_);
    return observers_->count(token) != 0;
  }

  mutable std::mutex mu_;  // guards the members below; never held while an observer runs
  T value_{};
  // Replaced as a whole on every change, so a round of notification walks a stable snapshot.
  std::shared_ptr<std::map<Token, std::shared_ptr<Observer>>> observers_ =
      std::make_shared<std::map<Token, std::shared_ptr<Observer>>>();
  Token nextToken_ = 0;
};
