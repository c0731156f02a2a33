#include "Lumarch/Components/FileSystem/Neighbours/KyXPCKit.h"

#include "platform/foundation/DispatchQueue.h"

namespace {

struct Registry {
  platform::DispatchQueue queue = platform::DispatchQueue::serial(KyXPCKit::kQueueLabel);
  std::mutex mu;  // guards connections
  std::vector<std::weak_ptr<KyXPCPathAuthReceiver>> connections;
};

Registry& registry() {
  static auto* shared = new Registry();
  return *shared;
}

}  // namespace

void KyXPCKit::registerConnection(const std::shared_ptr<KyXPCPathAuthReceiver>& connection) {
  if (!connection) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.connections.push_back(connection);
}

void KyXPCKit::updatePathAuth() {
  auto& r = registry();
  r.queue.sync([&r] {
    std::vector<std::shared_ptr<KyXPCPathAuthReceiver>> live;
    {
      std::lock_guard lock(r.mu);
      std::erase_if(r.connections, [](const auto& w) { return w.expired(); });
      for (const auto& w : r.connections)
        if (auto c = w.lock()) live.push_back(std::move(c));
    }
    for (const auto& c : live) c->updatePathAuth();
  });
}
