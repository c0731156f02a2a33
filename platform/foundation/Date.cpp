#include "platform/foundation/Date.h"

#include <chrono>

namespace platform {

Date Date::now() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return Date::fromTimeIntervalSince1970(static_cast<double>(us) / 1e6);
}

}  // namespace platform
