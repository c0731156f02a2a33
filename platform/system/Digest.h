#pragma once
// MD5 digests as 32 lower-case hex digits, for keys and duplicate detection (not for security), and HMAC-SHA256 for
// identifiers derived from a machine's own. Through OpenSSL.
// Stateless; safe from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

std::string md5Hex(const void* bytes, std::size_t length);
inline std::string md5Hex(std::string_view text) { return md5Hex(text.data(), text.size()); }
inline std::string md5Hex(const Data& data) { return md5Hex(data.data(), data.size()); }

// The digest of the file's bytes, read in chunks of 16 KiB (memory use does not grow with the file). Nothing, and
// `error` when given, when the file cannot be opened, is not a regular file (a pipe is never waited on) or a read
// fails.
[[nodiscard]] std::optional<std::string> md5HexOfFile(const std::filesystem::path& path, Error* error = nullptr);

// HMAC-SHA256 of `message` under `key`.
std::array<std::uint8_t, 32> hmacSha256(const void* key, std::size_t keyLength, const void* message,
                                        std::size_t messageLength);

}  // namespace platform
