#include "platform/system/OsRelease.h"

#include <fstream>
#include <iterator>

namespace platform {

std::map<std::string, std::string> OsRelease::parse(std::string_view text) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view raw = line.substr(eq + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ')) raw.remove_suffix(1);
    std::string value;
    char quote = 0;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      quote = raw.front();
      raw.remove_prefix(1);
      if (!raw.empty() && raw.back() == quote) raw.remove_suffix(1);
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && quote != '\'' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    fields[std::string(line.substr(0, eq))] = value;
  }
  return fields;
}

std::string OsRelease::versionText(const std::map<std::string, std::string>& fields) {
  auto get = [&](const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };
  if (auto pretty = get("PRETTY_NAME"); !pretty.empty()) return pretty;
  const std::string name = get("NAME"), version = get("VERSION_ID");
  if (!name.empty()) return version.empty() ? name : name + " " + version;
  return "Linux Unknown";
}

std::string OsRelease::readVersionText(const std::filesystem::path& root) {
  for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
    std::ifstream in(root / file, std::ios::binary);
    if (!in) continue;
    std::string text;
    text.resize(64 * 1024);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return versionText(parse(text));
  }
  return versionText({});
}

const std::string& OsRelease::current() {
  static const std::string text = readVersionText("/");
  return text;
}

}  // namespace platform
