#pragma once
// The envelope around every request and reply body: a 4-byte big-endian length (the whole body, these 4 bytes
// included) followed by the bare envelope fields, whose buffer holds an attribute map (layout version 2): one Kvt
// map at tag 0 from attribute name to a map from record type name to the record's bytes (a struct at tag 0).
//
//   tag 1 int16 version (2, required)      tag 6 string function (required)
//   tag 2 int8 packet type (0)             tag 7 bytes buffer: the attribute map (required)
//   tag 3 int32 message type (0)           tag 8 int32 timeout (0)
//   tag 4 int32 request id (required)      tag 9 map context, tag 10 map status (both empty)
//   tag 5 string servant (required)
// Decoding throws KvtDecodeException for codec faults and std::runtime_error for envelope faults.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "crashreporter/kvt/KvtStream.h"

namespace statrelay {

struct QmxRequestPacket {
  std::int16_t version = 2;
  std::int8_t packetType = 0;
  std::int32_t messageType = 0;
  std::int32_t requestId = 0;
  std::string servantName;
  std::string funcName;
  std::vector<std::uint8_t> buffer;
  std::int32_t timeout = 0;
  std::map<std::string, std::string> context;
  std::map<std::string, std::string> status;

  void writeTo(KvtOutputStream& os) const;
  void readFrom(KvtInputStream& is);
};

inline constexpr const char* kStatusResultCode = "STATUS_RESULT_CODE";
inline constexpr const char* kStatusResultDesc = "STATUS_RESULT_DESC";

class UniAttribute {
 public:
  using Inner = std::map<std::string, std::vector<std::uint8_t>>;

  template <KvtStruct T>
  void put(const std::string& name, const std::string& typeName, const T& value) {
    KvtOutputStream os;
    os.write(value, 0);
    data_[name][typeName] = os.bytes();
  }
  // Reads the record stored under the attribute and type name. An inner map whose first type name contains "?"
  // stands for any type. Throws std::runtime_error when the attribute or the type is missing.
  template <KvtStruct T>
  void get(const std::string& name, const std::string& typeName, T& out) const {
    const std::vector<std::uint8_t>& bytes = lookup(name, typeName);
    KvtInputStream is(bytes);
    is.read(out, 0, true);
  }

  std::vector<std::uint8_t> encode() const;
  void decode(const std::vector<std::uint8_t>& bytes);
  const std::map<std::string, Inner>& data() const { return data_; }

 private:
  const std::vector<std::uint8_t>& lookup(const std::string& name, const std::string& typeName) const;
  std::map<std::string, Inner> data_;
};

// Writes the length-prefixed body. Throws std::runtime_error for an empty servant or function name.
std::vector<std::uint8_t> encodeQmxBody(const QmxRequestPacket& packet);
// Reads a body; the length prefix is skipped, not compared. Throws on any fault.
QmxRequestPacket decodeQmxBody(const std::uint8_t* p, std::size_t n);

}  // namespace statrelay
