#pragma once
// Helpers shared by the Database source files: key encodings, strict number parsing and bounded list replies.
#include <cstdint>
#include <string>
#include <string_view>

#include "Lumarch/Components/SSDB/Link.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "tools/ssdb-server/Database.h"

namespace ssdbserver::detail {

// A container name as a key prefix: 4-byte big-endian length, then the bytes, so that no name is a prefix of
// another's keys and the entries of one name sort together by their own bytes.
inline std::string encName(std::string_view name) {
  std::string out;
  out.reserve(4 + name.size());
  const auto n = static_cast<uint32_t>(name.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out.append(name);
  return out;
}

// The first key after every key that starts with `prefix` (which must hold a byte below 0xff, as encName's do).
inline std::string prefixSuccessor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// A signed 64-bit number as 8 bytes that sort bytewise in numeric order (sign bit flipped, big-endian).
inline std::string encI64(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v) ^ (uint64_t{1} << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(u >> (56 - 8 * i));
  return out;
}

inline int64_t decI64(std::string_view s) {
  uint64_t u = 0;
  for (std::size_t i = 0; i < 8 && i < s.size(); ++i) u = (u << 8) | static_cast<unsigned char>(s[i]);
  return static_cast<int64_t>(u ^ (uint64_t{1} << 63));
}

// Whole decimal numbers only: an optional sign, digits, nothing else, in range.
bool parseI64(std::string_view s, int64_t* v);
bool parseU64(std::string_view s, uint64_t* v);

inline Reply ok() { return {"ok"}; }
inline Reply ok(std::string v) { return {"ok", std::move(v)}; }
inline Reply notFound() { return {"not_found"}; }
inline Reply clientError(std::string message) { return {"client_error", std::move(message)}; }
inline Reply error(std::string message) { return {"error", std::move(message)}; }

// A list reply that refuses to grow past what a client accepts in one message.
class ListReply {
 public:
  ListReply() : reply_{"ok"} {}
  // False (and nothing added) once the reply would pass the limits.
  bool add(std::string_view value) {
    const std::size_t framing = std::to_string(value.size()).size() + 2;
    if (bytes_ + framing + value.size() > static_cast<std::size_t>(ssdb::kMaxMessageBytes) ||
        reply_.size() >= static_cast<std::size_t>(ssdb::Link::kMaxBlocksPerMessage)) {
      full_ = true;
      return false;
    }
    bytes_ += framing + value.size();
    reply_.emplace_back(value);
    return true;
  }
  bool full() const { return full_; }
  Reply take() { return full_ ? error("reply too large") : std::move(reply_); }
  // What fitted, for commands that may answer with less than was asked (popping from a queue).
  Reply takeSoFar() { return std::move(reply_); }
  std::size_t values() const { return reply_.size() - 1; }

 private:
  Reply reply_;
  std::size_t bytes_ = 4;  // the status block and the closing line feed
  bool full_ = false;
};

}  // namespace ssdbserver::detail
