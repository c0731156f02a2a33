#include "platform/ipc/Interface.h"

#include <cassert>

namespace platform::ipc {

Interface& Interface::addMethod(std::string selector, std::vector<ClassSet> arguments,
                                std::optional<std::vector<ClassSet>> reply) {
  assert(arguments.size() <= kMaxArguments);
  MethodSignature signature;
  signature.arguments = std::move(arguments);
  if (reply) {
    assert(reply->size() <= kMaxArguments);
    signature.hasReply = true;
    signature.replyArguments = std::move(*reply);
  }
  methods_.insert_or_assign(std::move(selector), std::move(signature));
  return *this;
}

void Interface::setClasses(std::string_view selector, std::size_t argumentIndex, ClassSet classes, bool ofReply) {
  auto it = methods_.find(selector);
  if (it == methods_.end()) return;
  auto& list = ofReply ? it->second.replyArguments : it->second.arguments;
  if (argumentIndex < list.size()) list[argumentIndex] = std::move(classes);
}

const MethodSignature* Interface::method(std::string_view selector) const {
  auto it = methods_.find(selector);
  return it == methods_.end() ? nullptr : &it->second;
}

}  // namespace platform::ipc
