#include "platform/capture/Camera.h"

#include <openssl/sha.h>

#include <cstdio>

namespace platform::capture {

std::string deviceUUIDString(const CameraSummary& summary, const std::string& port) {
  char head[32];
  std::snprintf(head, sizeof head, "%04x:%04x:", summary.usbVendor, summary.usbProduct);
  const std::string name = std::string(head) + (summary.serialNumber.empty() ? port : summary.serialNumber);
  // A name-based UUID (version 5 layout over SHA-1).
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return out;
}

Error captureError(std::int64_t code, const std::string& message) { return Error(kErrorDomain, code, message); }

}  // namespace platform::capture
