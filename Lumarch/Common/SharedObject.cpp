#include "Lumarch/Common/SharedObject.h"

#include <map>

#include "platform/foundation/DispatchQueue.h"

namespace {

// Main thread only.
std::map<std::string, std::shared_ptr<void>>& table() {
  static auto* shared = new std::map<std::string, std::shared_ptr<void>>;
  return *shared;
}

}  // namespace

std::shared_ptr<void> SharedObject::sharedObjectNamed(const std::string& name,
                                                      const std::function<std::shared_ptr<void>()>& make) {
  std::shared_ptr<void> object;
  platform::DispatchQueue::runOnMainSync([&] {
    auto& entry = table()[name];
    if (!entry) entry = make();
    object = entry;
  });
  return object;
}

void SharedObject::releaseSharedNamed(const std::string& name) {
  platform::DispatchQueue::runOnMainSync([&] { table().erase(name); });
}

void SharedObject::releaseAllSharedObject() {
  platform::DispatchQueue::runOnMainSync([] { table().clear(); });
}
