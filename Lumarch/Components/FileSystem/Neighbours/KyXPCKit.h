#pragma once
// The registry of the application's connections to its helper services, as far as folder access needs it: telling
// every registered connection that the folder bookmarks changed. The face-cluster client registers its connection;
// with none registered, nothing happens. Safe from any thread; calls go through the serial queue "xpckit queue".
#include <memory>
#include <mutex>
#include <vector>

// A connection that can pass the folder-access reload on to its service.
class KyXPCPathAuthReceiver {
 public:
  virtual ~KyXPCPathAuthReceiver() = default;
  virtual void updatePathAuth() = 0;
};

class KyXPCKit {
 public:
  static constexpr const char* kQueueLabel = "xpckit queue";

  KyXPCKit() = delete;

  // Registers a connection (held weakly: a connection that goes away drops out by itself).
  static void registerConnection(const std::shared_ptr<KyXPCPathAuthReceiver>& connection);
  // Sends updatePathAuth to every registered connection, synchronously on the registry's queue.
  static void updatePathAuth();
};
