/*
 * Two independent helpers for the camera back ends: one turns a camera's identity into a stable
 * UUID string, the other turns an image's EXIF shot time into a Date.
 */
#include "platform/capture/Camera.h"

#include <openssl/sha.h>

#include <cstdio>
#include <ctime>

#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"

namespace platform::capture {

std::string deviceUUIDString(const CameraSummary& summary, const std::string& port) {
  char head[32];
  std::snprintf(head, sizeof head, "%04x:%04x:", summary.usbVendor, summary.usbProduct);
  // A phone with a serial hashes text such as "05ac:12a8:ABC". Changing this text in any way gives
  // known devices new identifiers.
  const std::string name = std::string(head) + (summary.serialNumber.empty() ? port : summary.serialNumber);
  // A name-based UUID (version 5 layout over SHA-1).
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  // The high four bits become the version, 5, so 0x3c turns into 0x5c; the next line sets the top
  // two bits to the variant, 10.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  char out[37];
  // Uses the first 16 of the 20 digest bytes: 32 hex digits, four hyphens and the final null fill
  // out exactly.
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return out;
}

std::optional<Date> imageShotDate(const std::string& path) {
  const auto properties = imagePropertiesAtPath(path);
  if (!properties) return std::nullopt;
  const auto exif = properties->find(imageprop::kExifDictionary);
  if (exif == properties->end()) return std::nullopt;
  const auto* fields = exif->second.asDictionary();
  if (!fields) return std::nullopt;
  const auto original = fields->find(imageprop::kExifDateTimeOriginal);
  if (original == fields->end()) return std::nullopt;
  const auto* text = original->second.asString();
  std::tm tm{};
  char tail = 0;
  // The trailing %c makes text after the seconds count as a seventh conversion, so only exactly
  // six are accepted.
  if (!text || std::sscanf(text->c_str(), "%d:%d:%d %d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                           &tm.tm_min, &tm.tm_sec, &tail) != 6)
    return std::nullopt;
  // Cameras with no clock set write zeros ("0000:00:00 00:00:00"): no date.
  if (tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  // tm counts years from 1900 and months from 0: 2019:03 becomes 119 and 2. An isdst of -1 lets
  // mktime decide whether summer time applied.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return Date::fromTimeIntervalSince1970(static_cast<double>(t));
}

}  // namespace platform::capture
