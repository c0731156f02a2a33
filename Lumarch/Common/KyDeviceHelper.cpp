#include "Lumarch/Common/KyDeviceHelper.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/system/Digest.h"

namespace fs = std::filesystem;

namespace {

std::mutex gRootMu;  // guards gRoot
std::string gRoot;

fs::path systemPath(const char* absolute) {
  std::lock_guard<std::mutex> lock(gRootMu);
  if (gRoot.empty()) return absolute;
  return fs::path(gRoot) / (absolute + 1);
}

// The first line of a small system file, trimmed; nothing when unreadable or empty.
std::optional<std::string> readLine(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (line.size() > 256) line.resize(256);  // these files hold short values; never trust a huge one
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

bool startsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes)
    if (s.rfind(p, 0) == 0) return true;
  return false;
}

std::string model() { return readLine(systemPath("/sys/class/dmi/id/product_name")).value_or(std::string()); }

// Firmware fillers that name no machine.
bool isPlaceholderSerial(const std::string& s) {
  static const std::array<const char*, 8> fillers = {"To Be Filled By O.E.M.", "System Serial Number", "Default string",
                                                     "Not Specified", "None", "0", "0123456789", "Not Applicable"};
  for (const char* f : fillers)
    if (s == f) return true;
  return false;
}

}  // namespace

bool KyDeviceHelper::isIMacDevice() {
  const std::string m = model();
  return !m.empty() && startsWithAny(m, {"iMac", "MacPro", "iMacPro"});
}

bool KyDeviceHelper::isMacBookDevice() {
  const std::string m = model();
  return !m.empty() && startsWithAny(m, {"MacBookPro", "MacBookAir", "MacBook"});
}

bool KyDeviceHelper::isUsingBattery() {
  std::error_code ec;
  bool battery = false;
  for (const auto& e : fs::directory_iterator(systemPath("/sys/class/power_supply"), ec)) {
    const auto type = readLine(e.path() / "type").value_or(std::string());
    if (type == "Mains" || type == "USB") {
      if (readLine(e.path() / "online") == "1") return false;
    } else if (type == "Battery" && readLine(e.path() / "present").value_or("1") == "1") {
      battery = true;
    }
  }
  return battery;
}

std::optional<std::string> KyDeviceHelper::serialNumber() {
  if (auto serial = readLine(systemPath("/sys/class/dmi/id/product_serial")); serial && !isPlaceholderSerial(*serial))
    return serial;
  return std::nullopt;
}

namespace {

// The 16 bytes that 32 hex digits spell; nothing for other text.
std::optional<std::array<std::uint8_t, 16>> idBytes(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    out[i / 2] = static_cast<std::uint8_t>(out[i / 2] << 4 | v);
  }
  return out;
}

}  // namespace

std::string KyDeviceHelper::deviceIdForMachineId(const std::string& machineId) {
  return deviceIdForMachineId(machineId, kDeviceIdApplicationKey);
}

std::string KyDeviceHelper::deviceIdForMachineId(const std::string& machineId, const char* applicationKey) {
  auto app = idBytes(applicationKey);
  if (!app) app = idBytes(kDeviceIdApplicationKey);  // our keys are valid constants: always 16 bytes
  std::array<std::uint8_t, 32> mac;
  if (const auto key = idBytes(machineId)) {
    mac = platform::hmacSha256(key->data(), key->size(), app->data(), app->size());
  } else {
    mac = platform::hmacSha256(machineId.data(), machineId.size(), app->data(), app->size());
  }
  // The first 16 bytes, marked as a random (version 4) id so that it reads as any other machine id would.
  mac[6] = static_cast<std::uint8_t>((mac[6] & 0x0F) | 0x40);
  mac[8] = static_cast<std::uint8_t>((mac[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::size_t i = 0; i < 16; ++i) {
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 0xF];
  }
  return out;
}

std::optional<std::string> KyDeviceHelper::UDID() {
  const auto machineId = readLine(systemPath("/etc/machine-id"));
  if (!machineId) return std::nullopt;
  return deviceIdForMachineId(*machineId);
}

std::optional<std::string> KyDeviceHelper::usageReportId() {
  const auto machineId = readLine(systemPath("/etc/machine-id"));
  if (!machineId) return std::nullopt;
  return deviceIdForMachineId(*machineId, kUsageReportApplicationKey);
}

void KyDeviceHelper::setSystemRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> lock(gRootMu);
  gRoot = root;
}
