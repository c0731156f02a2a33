#pragma once
// The operating system's name and version from os-release (/etc/os-release, else /usr/lib/os-release), as the
// programs tell it to web services ("sOsVersion", the User-Agent). Safe from any thread.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform {

class OsRelease {
 public:
  // The KEY=value pairs of an os-release text (quotes and backslash escapes removed; comments skipped).
  static std::map<std::string, std::string> parse(std::string_view text);
  // The version text of parsed pairs: PRETTY_NAME, else NAME and VERSION_ID, else "Linux Unknown".
  static std::string versionText(const std::map<std::string, std::string>& fields);
  // The version text of this machine, read once.
  static const std::string& current();
  // The same from the files below `root` (tests).
  static std::string readVersionText(const std::filesystem::path& root);
};

}  // namespace platform
