#pragma once
#include <memory>

#include "platform/data/Value.h"
#include "platform/foundation/Error.h"

namespace platform {

class KeyedUnarchiver;

// A value left unread inside its archive (KeyedUnarchiver::decodeDeferred): it is read, securely and with the
// classes named when it was taken, the first time it is asked for. For large plain values that are often not
// looked at, where keeping the archive's bytes costs less than building the value. Copies share the bytes and the
// one read; safe to use from any thread.
class DeferredValue {
 public:
  DeferredValue() = default;
  // True when the archive held a value (it may still turn out damaged when read).
  bool isStored() const { return state_ != nullptr; }
  // The value, read on the first call; null when nothing is stored, or when the stored value is damaged or holds a
  // class that is not allowed (then `error`, if given, says why).
  std::shared_ptr<const Value> value(Error* error = nullptr) const;

 private:
  friend class KeyedUnarchiver;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
