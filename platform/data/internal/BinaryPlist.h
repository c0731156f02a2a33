#pragma once
// The binary property-list codec shared by PropertyList and the keyed archiver. Internal to platform/data.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/data/PropertyList.h"

namespace platform::internal {

std::optional<Value> readBinaryPlist(std::span<const std::uint8_t> bytes, const PlistLimits& limits, Error* error);
std::optional<Data> writeBinaryPlist(const Value& root, const PlistLimits& limits, Error* error);

// Text helpers: true when `s` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view s);

inline void setError(Error* error, std::int64_t code, std::string message) {
  if (error) *error = Error(kDataErrorDomain, code, std::move(message));
}

}  // namespace platform::internal
