#include "platform/system/Bundle.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/system/internal/KeyTable.h"

// The built-in versions when no Info.txt gives them: the short version is "major.minor", the build the patch number,
// so that "short.build" reads as the full project version.
#ifndef PLATFORM_SYSTEM_SHORT_VERSION
#define PLATFORM_SYSTEM_SHORT_VERSION "0.0"
#endif
#ifndef PLATFORM_SYSTEM_BUILD
#define PLATFORM_SYSTEM_BUILD "0"
#endif

namespace platform {
namespace fs = std::filesystem;

namespace {

fs::path runningExecutable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// "zh_CN.UTF-8@latin" -> "zh_CN"; "C" and "POSIX" name no language.
std::string languageOf(std::string s) {
  const auto cut = s.find_first_of(".@");
  if (cut != std::string::npos) s.resize(cut);
  if (s == "C" || s == "POSIX") return {};
  return s;
}

bool isPlainComponent(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

}  // namespace

fs::path Bundle::resourcePathForExecutable(const fs::path& executable) {
  if (executable.empty()) return {};
  fs::path prefix = executable.parent_path().parent_path();
  // Helper services live one level deeper, in libexec/halcyra.
  if (prefix.filename() == "libexec") prefix = prefix.parent_path();
  return (prefix / "share" / "halcyra").lexically_normal();
}

Bundle& Bundle::main() {
  static Bundle* bundle = [] {
    const fs::path exe = runningExecutable();
    return new Bundle(exe, resourcePathForExecutable(exe));  // never destroyed: texts may be looked up while the process exits
  }();
  return *bundle;
}

Bundle::Bundle(fs::path executablePath, fs::path resourcePath)
    : executablePath_(std::move(executablePath)), resourcePath_(std::move(resourcePath)) {}

Bundle::~Bundle() = default;

void Bundle::loadInfoLocked() const {
  if (info_) return;
  auto t = resourcePath_.empty() ? std::nullopt : internal::readKeyTable(resourcePath_ / "Info.txt");
  info_ = std::make_unique<internal::KeyTable>(t ? std::move(*t) : internal::KeyTable{});
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
  std::lock_guard lock(mu_);
  if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
  loadInfoLocked();
  if (auto it = info_->entries.find(key); it != info_->entries.end()) return it->second;
  if (key == kIdentifierKey) return std::string(kDefaultIdentifier);
  if (key == kShortVersionKey) return std::string(PLATFORM_SYSTEM_SHORT_VERSION);
  if (key == kVersionKey) return std::string(PLATFORM_SYSTEM_BUILD);
  return std::nullopt;
}

void Bundle::setInfoValue(const std::string& key, std::string value) {
  std::lock_guard lock(mu_);
  overrides_[key] = std::move(value);
}

std::string Bundle::identifier() const { return infoValue(kIdentifierKey).value_or(kDefaultIdentifier); }
void Bundle::setIdentifier(std::string identifier) { setInfoValue(kIdentifierKey, std::move(identifier)); }
std::string Bundle::shortVersion() const { return infoValue(kShortVersionKey).value_or(std::string()); }
std::string Bundle::buildVersion() const { return infoValue(kVersionKey).value_or(std::string()); }

fs::path Bundle::bundlePath() const {
  if (executablePath_.empty()) return {};
  return executablePath_.parent_path().parent_path();
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& extension) const {
  if (resourcePath_.empty() || name.empty()) return std::nullopt;
  const fs::path rel = fs::path(extension.empty() ? name : name + "." + extension).lexically_normal();
  if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") return std::nullopt;
  const fs::path p = resourcePath_ / rel;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return p;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> out;
  auto add = [&out](const std::string& lang) {
    if (lang.empty() || !isPlainComponent(lang)) return;
    for (const auto& l : out) {
      if (l == lang) return;
    }
    out.push_back(lang);
  };
  auto addWithBase = [&add](const std::string& lang) {
    add(lang);
    const auto us = lang.find('_');
    if (us != std::string::npos) add(lang.substr(0, us));
  };
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::string s(list);
    std::size_t pos = 0;
    while (pos <= s.size()) {
      std::size_t end = s.find(':', pos);
      if (end == std::string::npos) end = s.size();
      addWithBase(languageOf(s.substr(pos, end - pos)));
      pos = end + 1;
    }
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
      addWithBase(languageOf(v));
      break;
    }
  }
  add("Base");
  return out;
}

const internal::KeyTable* Bundle::tableLocked(const std::string& language, const std::string& table) const {
  auto key = std::make_pair(language, table);
  auto it = tables_.find(key);
  if (it == tables_.end()) {
    std::unique_ptr<internal::KeyTable> loaded;
    if (!resourcePath_.empty()) {
      if (auto t = internal::readKeyTable(resourcePath_ / "strings" / language / (table + ".txt"))) {
        loaded = std::make_unique<internal::KeyTable>(std::move(*t));
      }
    }
    it = tables_.emplace(std::move(key), std::move(loaded)).first;
  }
  return it->second.get();
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
  const std::string name = table.empty() ? std::string(kDefaultTable) : table;
  if (isPlainComponent(name)) {
    const auto languages = preferredLocalizations();
    std::lock_guard lock(mu_);
    for (const auto& lang : languages) {
      const internal::KeyTable* t = tableLocked(lang, name);
      if (t == nullptr) continue;
      if (auto it = t->entries.find(key); it != t->entries.end()) return it->second;
    }
  }
  return value.empty() ? key : value;
}

}  // namespace platform
