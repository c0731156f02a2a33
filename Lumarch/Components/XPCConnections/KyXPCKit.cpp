#include "Lumarch/Components/XPCConnections/KyXPCKit.h"

#include <cassert>
#include <map>
#include <mutex>

#include "Lumarch/Common/KySetting.h"

namespace {

struct Registry {
  // Made before main() (see below), as the class-load hooks of the platform make them.
  platform::DispatchQueue queue = platform::DispatchQueue::serial(KyXPCKit::kQueueLabel);
  platform::DispatchQueue connectionQueue = platform::DispatchQueue::serial(KyXPCConnectionBase::kConnectionQueueLabel);
  std::map<std::string, std::shared_ptr<KyXPCConnectionBase>> connections;  // only touched on `queue`
};

Registry& registry() {
  static auto* shared = new Registry();  // never destroyed: connections live until the process ends
  return *shared;
}

[[maybe_unused]] const bool kRegistryMadeAtLoad = (registry(), true);

}  // namespace

const platform::DispatchQueue& KyXPCConnectionBase::global_queue() { return registry().connectionQueue; }

std::shared_ptr<KyXPCConnectionBase> KyXPCConnectionBase::lookUpOrCreate(const std::string& name,
                                                                         std::shared_ptr<KyXPCConnectionBase> (*make)()) {
  std::shared_ptr<KyXPCConnectionBase> result;
  registry().queue.sync([&] {
    result = KyXPCKit::connectionWithName(name);
    if (result) return;
    result = make();
    result->didCreate();
    KyXPCKit::regXPCConnection(result);
  });
  // From the first connection on, a change of the favourite folders tells every service to re-read them.
  static std::once_flag handlerOnce;
  std::call_once(handlerOnce, [] { KySetting::setUpdatePathAuthHandler([] { KyXPCKit::updatePathAuth(); }); });
  return result;
}

const platform::DispatchQueue& KyXPCKit::queue() { return registry().queue; }

void KyXPCKit::regXPCConnection(const std::shared_ptr<KyXPCConnectionBase>& connection) {
  assert(registry().queue.isCurrent());
  if (!connection || connection->serviceName().empty()) return;
  registry().connections[connection->serviceName()] = connection;
}

std::shared_ptr<KyXPCConnectionBase> KyXPCKit::connectionWithName(const std::string& name) {
  assert(registry().queue.isCurrent());
  auto& c = registry().connections;
  auto it = c.find(name);
  return it == c.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<KyXPCConnectionBase>> KyXPCKit::allConnections() {
  std::vector<std::shared_ptr<KyXPCConnectionBase>> out;
  registry().queue.sync([&] {
    for (const auto& [name, c] : registry().connections) out.push_back(c);
  });
  return out;
}

void KyXPCKit::updatePathAuth() {
  registry().queue.sync([] {
    for (const auto& [name, c] : registry().connections) c->updatePathAuth();
  });
}

void KyXPCKit::terminalXPC() {
  registry().queue.sync([] {
    for (const auto& [name, c] : registry().connections) c->terminalXPC();
  });
}
