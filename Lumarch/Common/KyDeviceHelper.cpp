#include "Lumarch/Common/KyDeviceHelper.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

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
  return readLine(systemPath("/etc/machine-id"));
}

void KyDeviceHelper::setSystemRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> lock(gRootMu);
  gRoot = root;
}
