#pragma once
// MD5 digests as 32 lower-case hex digits, for keys and duplicate detection (not for security), and HMAC-SHA256 for
// identifiers derived from a machine's own. Through OpenSSL.
// Stateless; safe from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

// OpenSSL set up for this process without its clean-up at exit. Worker threads (the thumbnail caches' writers, the
// crash reporter's senders) may still be hashing while the process exits, and the clean-up would free what they are
// using under them. Only the process's first OpenSSL call decides, so main() makes this call first and every digest
// here and the disk caches make it before theirs (tests have no main of ours). Safe from any thread; cheap after
// the first call.
void prepareOpenSSL();

std::string md5Hex(const void* bytes, std::size_t length);
inline std::string md5Hex(std::string_view text) { return md5Hex(text.data(), text.size()); }
inline std::string md5Hex(const Data& data) { return md5Hex(data.data(), data.size()); }

// An MD5 digest fed piece by piece, for bytes that arrive in runs (a file as it is read): the same digest as
// md5Hex of all the pieces joined. One thread at a time.
class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  // A copy carries on from the bytes fed so far: runs that begin alike are fed their common start once.
  Md5Digest(const Md5Digest& other);
  Md5Digest& operator=(const Md5Digest&) = delete;

  void update(const void* bytes, std::size_t length);
  // One piece for each of several digests: the same digests as each one's update() with its piece, in that order,
  // in less time when two pieces or more are long (their whole 64-byte blocks are digested side by side, in the
  // processor's vector lanes or as chains interleaved in its registers). Best with the digests distinct and the
  // pieces of like lengths: a digest named again is fed its next piece after the first, the blocks that one piece
  // has beyond the others go on in fewer lanes, and a digest with a partial block buffered from an update() of a
  // length off the block first completes it alone.
  struct Feed {
    Md5Digest* digest;
    const void* bytes;
    std::size_t length;
  };
  static void updateTogether(const Feed* feeds, std::size_t count);
  // 32 lower-case hex digits of everything fed. Starts a new digest after.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the file's bytes, read in chunks of 16 KiB (memory use does not grow with the file). Nothing, and
// `error` when given, when the file cannot be opened, is not a regular file (a pipe is never waited on) or a read
// fails.
[[nodiscard]] std::optional<std::string> md5HexOfFile(const std::filesystem::path& path, Error* error = nullptr);

// HMAC-SHA256 of `message` under `key`.
std::array<std::uint8_t, 32> hmacSha256(const void* key, std::size_t keyLength, const void* message,
                                        std::size_t messageLength);

}  // namespace platform
