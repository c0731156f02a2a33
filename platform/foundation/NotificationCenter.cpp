/*
 * Keeps observers in lists by name and delivers each posted notification to those that match its
 * name and sender. Registration and removal change the lists under one mutex; a post copies the
 * matching observers under it, lets it go, and then calls them one by one. Callbacks may therefore
 * add, remove or post themselves without deadlock. A removed flag in each observer carries a
 * removal to the posts that already hold a copy.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/OperationQueue.h"

namespace platform {

// Held by shared_ptr, so a post that has copied it can still read it after its list let go. The
// addObserver overloads set at most one of queue and opQueue; with neither, the callback runs on
// the posting thread.
struct NotificationCenter::Observer {
  std::uint64_t id = 0;
  std::string name;              // empty: every name
  const void* object = nullptr;  // null: any sender
  const void* owner = nullptr;   // target observers
  Callback callback;
  DispatchQueue queue;                // deliver on this queue, when set
  OperationQueue* opQueue = nullptr;  // or on this operation queue
  // Set under the registry's lock but read by deliveries without it, hence atomic.
  std::atomic<bool> removed{false};
};

struct NotificationCenter::Registry {
  std::mutex mu;  // guards the members below
  // Starts at 1 because a token with id 0 identifies nothing.
  std::uint64_t nextId = 1;
  // Observers by name; observers of every name under "". Each list is in the order added (ids ascend).
  std::unordered_map<std::string, std::vector<std::shared_ptr<Observer>>> byName;
};

NotificationCenter::NotificationCenter() : r_(std::make_unique<Registry>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Allocated once and never deleted, so code that runs during static destruction can still use
  // it.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::Token NotificationCenter::add(std::shared_ptr<Observer> observer) {
  std::lock_guard lk(r_->mu);
  observer->id = r_->nextId++;
  // The id is copied out before the observer is moved into its list. Numbering and appending under
  // one lock keep each list ascending.
  const Token token{observer->id};
  r_->byName[observer->name].push_back(std::move(observer));
  return token;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object, Callback block) {
  auto o = std::make_shared<Observer>();
  o->name = name;
  o->object = object;
  o->callback = std::move(block);
  return add(std::move(o));
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          const DispatchQueue& queue, Callback block) {
  auto o = std::make_shared<Observer>();
  o->name = name;
  o->object = object;
  o->queue = queue;
  o->callback = std::move(block);
  return add(std::move(o));
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          OperationQueue* queue, Callback block) {
  auto o = std::make_shared<Observer>();
  o->name = name;
  o->object = object;
  o->opQueue = queue;
  o->callback = std::move(block);
  return add(std::move(o));
}

void NotificationCenter::addTargetObserver(const void* owner, const std::string& name, const void* object,
                                           Callback callback) {
  auto o = std::make_shared<Observer>();
  o->name = name;
  o->object = object;
  o->owner = owner;
  o->callback = std::move(callback);
  add(std::move(o));
}

void NotificationCenter::removeObserver(Token token) {
  if (!token) return;
  std::lock_guard lk(r_->mu);
  // A token carries only an id, not the name, so the lists are searched in turn; ids are unique,
  // and the first hit ends the search.
  for (auto& [name, list] : r_->byName) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o->id == token.id; });
    if (it != list.end()) {
      (*it)->removed = true;
      list.erase(it);
      return;
    }
  }
}

void NotificationCenter::removeObserver(const void* owner) { removeObserver(owner, std::string(), nullptr); }

void NotificationCenter::removeObserver(const void* owner, const std::string& name, const void* object) {
  // Block observers have a null owner, so without this return a null owner would match them all.
  if (!owner) return;
  std::lock_guard lk(r_->mu);
  for (auto& [key, list] : r_->byName) {
    // An empty name means every list here, not just the catch-all one.
    if (!name.empty() && key != name) continue;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& o) {
                                // A given object must equal the registered one: a registration for
                                // any sender stays when a particular sender is named.
                                const bool match = o->owner == owner && (!object || o->object == object);
                                if (match) o->removed = true;
                                return match;
                              }),
               list.end());
  }
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
  Notification n;
  n.name = name;
  n.object = object;
  n.userInfo = std::move(userInfo);
  post(n);
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> objectRef, UserInfo userInfo) {
  Notification n;
  n.name = name;
  // The address is taken before objectRef is moved from, which leaves it null.
  n.object = objectRef.get();
  n.objectRef = std::move(objectRef);
  n.userInfo = std::move(userInfo);
  post(n);
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lk(r_->mu);
    auto collect = [&](const std::string& key) {
      auto it = r_->byName.find(key);
      if (it == r_->byName.end()) return;
      for (const auto& o : it->second)
        if (!o->object || o->object == notification.object) targets.push_back(o);
    };
    collect(notification.name);
    // With an empty name the first collect() has already read the catch-all list; a second pass
    // would deliver twice.
    if (!notification.name.empty()) collect(std::string());
  }
  // Registration order across the named and the catch-all lists.
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a->id < b->id; });

  for (const auto& o : targets) {
    if (o->removed.load()) continue;
    // Capturing by reference is enough, since each path below waits for the delivery to end before
    // the loop goes on.
    auto deliver = [&] {
      if (o->removed.load()) return;  // removed while waiting for its queue
      // An exception stops here, so the remaining observers are still called and post() does not
      // throw it to the sender.
      try {
        o->callback(notification);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "notifications: observer of '%s' threw: %s\n", notification.name.c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "notifications: observer of '%s' threw\n", notification.name.c_str());
      }
    };
    if (o->queue) {
      // Waiting on a queue from inside it would deadlock. The main thread gets a test of its own
      // because it may be outside any main-queue block and would then wait for work only it can
      // run.
      if (o->queue.isCurrent() || (o->queue.isMain() && isMainThread()))
        deliver();
      else
        o->queue.sync(deliver);
    } else if (o->opQueue) {
      // The same rule as for dispatch queues: already on the target queue or the main thread, call
      // directly instead of waiting for oneself.
      if (OperationQueue::currentQueue() == o->opQueue ||
          (o->opQueue == &OperationQueue::mainQueue() && isMainThread()))
        deliver();
      else
        o->opQueue->addOperations({BlockOperation::create(deliver)}, true);
    } else {
      deliver();
    }
  }
}

}  // namespace platform
