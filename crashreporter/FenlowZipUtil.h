#pragma once
// gzip of request payloads and inflation of reply payloads (zlib). Inflation stops at a fixed ceiling so a hostile
// reply cannot make the process allocate without bound. Safe from any thread.
#include <cstdint>
#include <optional>
#include <vector>

namespace fenlow {
using Bytes = std::vector<std::uint8_t>;
}

// A payload codec. Implementations hold no state per call, so one instance serves every thread.
class FenlowZip {
 public:
  virtual ~FenlowZip() = default;
  // An empty input comes back as it is; any failure answers nothing.
  virtual std::optional<fenlow::Bytes> zip(const fenlow::Bytes& data) = 0;
  // Inflates gzip or zlib data; nothing when it is corrupt, truncated or larger than the implementation's ceiling.
  virtual std::optional<fenlow::Bytes> unzip(const fenlow::Bytes& data) = 0;
};

class GZipFenlowZipUtil : public FenlowZip {
 public:
  // Ceiling of an inflated reply; a larger one is refused, not cut.
  static constexpr size_t kMaxInflatedBytes = 64u << 20;
  std::optional<fenlow::Bytes> zip(const fenlow::Bytes& data) override;
  std::optional<fenlow::Bytes> unzip(const fenlow::Bytes& data) override;
};

class FenlowZipUtil {
 public:
  static constexpr int kTypeGZip = 2;
  // The shared gzip compressor for type 2; anything else logs and gives null.
  // Not owned by the caller; lives for the whole process.
  static FenlowZip* getFenlowZipUtil(int type);
};
