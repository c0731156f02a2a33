#pragma once
// The description of one exported protocol: its methods by selector, the classes each argument may hold and
// whether a method takes a reply block (and the classes of the reply's arguments). Both ends of a connection
// build the same description; a received call is decoded against it, so an argument of a class its method does
// not list is a decoding failure. Immutable once handed to a connection; share it freely.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Coding.h"

namespace platform::ipc {

struct MethodSignature {
  std::vector<ClassSet> arguments;       // one allowed-class list per argument, in order
  bool hasReply = false;                 // the last parameter is a reply block
  std::vector<ClassSet> replyArguments;  // the reply block's arguments
};

class Interface {
 public:
  // Most arguments a method may take; an invocation naming more is refused.
  static constexpr std::size_t kMaxArguments = 16;

  Interface() = default;
  explicit Interface(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Declares a one-way method (no reply) or, with `reply`, a method whose reply block takes those arguments.
  // Requires: at most kMaxArguments arguments.
  Interface& addMethod(std::string selector, std::vector<ClassSet> arguments,
                       std::optional<std::vector<ClassSet>> reply = std::nullopt);
  // Replaces the classes of one argument of a declared method (of its reply block with `ofReply`). Ignored for
  // an unknown selector or an index out of range.
  void setClasses(std::string_view selector, std::size_t argumentIndex, ClassSet classes, bool ofReply = false);

  // The method, or null when the protocol does not declare it.
  const MethodSignature* method(std::string_view selector) const;

  // Allowed classes of plain values (BOOL and integer arguments travel as numbers).
  static ClassSet numberClasses() { return ClassSet{ArchiveClass::kNumber}; }

 private:
  std::string name_;
  std::map<std::string, MethodSignature, std::less<>> methods_;
};

}  // namespace platform::ipc
