#pragma once
// Named notifications, delivered synchronously on the posting thread to the observers registered for the name
// and object. Safe from any thread.
//
// Observers are called in the order they were added. An observer added while a notification is being delivered
// is not called for it; one removed meanwhile (by itself or by another observer) is not called for it either if
// it has not been called yet. An observer given a queue is called on that queue, and post() waits for it (at once
// when that queue is the current one). Once removeObserver() has returned on a thread, that thread never calls
// the observer again; a delivery already running on another thread may still finish.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

class OperationQueue;

struct Notification {
  std::string name;
  // The sender's identity (compared by address), and optionally a reference that keeps it alive.
  const void* object = nullptr;
  std::shared_ptr<void> objectRef;
  std::map<std::string, std::any> userInfo;

  // The user-info value under `key` if it holds a T, else null.
  template <class T>
  const T* value(const std::string& key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // objectRef as a T. The caller must know the sender's type.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::static_pointer_cast<T>(objectRef);
  }
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;
  using UserInfo = std::map<std::string, std::any>;

  // Identifies a block observer for removal. A default-made token identifies nothing.
  struct Token {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Token a, Token b) { return a.id == b.id; }
  };

  NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;
  ~NotificationCenter();

  static NotificationCenter& defaultCenter();  // never destroyed

  // A block observer of `name` (empty: every name) from `object` (null: any sender).
  Token addObserver(const std::string& name, const void* object, Callback block);
  Token addObserver(const std::string& name, const void* object, const DispatchQueue& queue, Callback block);
  // `queue` must outlive the observer's registration.
  Token addObserver(const std::string& name, const void* object, OperationQueue* queue, Callback block);
  // A target observer: `owner` (any address the caller controls, usually `this`) identifies it for removal.
  void addTargetObserver(const void* owner, const std::string& name, const void* object, Callback callback);

  void removeObserver(Token token);
  // Removes every registration of `owner` (block observers are not owned).
  void removeObserver(const void* owner);
  // Removes `owner`'s registrations for `name` (empty: any) and `object` (null: any).
  void removeObserver(const void* owner, const std::string& name, const void* object);

  void post(const Notification& notification);
  void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});
  // Posts with a sender reference; the identity is objectRef.get().
  void post(const std::string& name, std::shared_ptr<void> objectRef, UserInfo userInfo = {});

 private:
  struct Observer;
  struct Registry;
  Token add(std::shared_ptr<Observer> observer);
  std::unique_ptr<Registry> r_;
};

}  // namespace platform
