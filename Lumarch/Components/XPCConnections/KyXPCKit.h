#pragma once
// The process-wide registry of the program's connections to its helper services: exactly one connection object
// per service name for the life of the process (`KyXPCConnectionBase::sharedConnection`), and a way to tell every
// connected service that the folder permissions changed (`KyXPCKit::updatePathAuth`).
//
// Threads: every registry access runs on the serial queue "xpckit queue"; `sharedConnection`, `allConnections`
// and `updatePathAuth` wait for it and may be called from any thread except that queue itself. A subclass's
// constructor runs on that queue and therefore must not call them. Entries are never removed.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

// The base of a connection object: subclasses name their service and override the hooks they serve.
class KyXPCConnectionBase : public std::enable_shared_from_this<KyXPCConnectionBase> {
 public:
  static constexpr const char* kConnectionQueueLabel = "connection queue";

  virtual ~KyXPCConnectionBase() = default;

  // The service name of the object's class; empty in the base.
  virtual std::string serviceName() const { return {}; }
  // The one serial queue shared by all connection objects for their service work.
  static const platform::DispatchQueue& global_queue();

  // The one connection object of `T` (a subclass with a static `kServiceName` and a plain constructor), made on
  // first use on the registry queue and registered under its name. Two threads asking at once get the same object.
  template <class T>
  static std::shared_ptr<T> sharedConnection();

  // Hooks; nothing in the base.
  virtual void resetXPCConnection() {}
  virtual void terminalXPC() {}
  virtual void restartXPC() {}
  virtual void updatePathAuth() {}

 protected:
  // Runs once on the registry queue right after the shared object was made, before it is registered (the object
  // is owned by then, so it may hand out references to itself).
  virtual void didCreate() {}

  KyXPCConnectionBase() = default;

 private:
  static std::shared_ptr<KyXPCConnectionBase> lookUpOrCreate(const std::string& name,
                                                             std::shared_ptr<KyXPCConnectionBase> (*make)());
};

class KyXPCKit {
 public:
  static constexpr const char* kQueueLabel = "xpckit queue";

  KyXPCKit() = delete;

  // The registry queue.
  static const platform::DispatchQueue& queue();
  // Stores `connection` under its service name, replacing an earlier entry. Requires: on the registry queue.
  static void regXPCConnection(const std::shared_ptr<KyXPCConnectionBase>& connection);
  // The registered object or null. Requires: on the registry queue.
  static std::shared_ptr<KyXPCConnectionBase> connectionWithName(const std::string& name);
  // The registered objects, in no particular order (waits for the registry queue).
  static std::vector<std::shared_ptr<KyXPCConnectionBase>> allConnections();
  // Sends updatePathAuth to every registered object, synchronously on the registry queue.
  static void updatePathAuth();
  // Sends terminalXPC to every registered object, synchronously on the registry queue: the program ends, and its
  // helper services end with it.
  static void terminalXPC();
};

template <class T>
std::shared_ptr<T> KyXPCConnectionBase::sharedConnection() {
  static_assert(std::is_base_of_v<KyXPCConnectionBase, T>);
  const std::string name = T::kServiceName;
  if (name.empty()) return nullptr;
  auto made = lookUpOrCreate(name, [] { return std::shared_ptr<KyXPCConnectionBase>(std::make_shared<T>()); });
  return std::dynamic_pointer_cast<T>(made);
}
