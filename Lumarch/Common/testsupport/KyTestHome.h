#pragma once
// Test helpers of this library: temporary folders, a temporary home with its XDG folders, one environment
// variable set for a scope, and a wait with a bound. Header-only so that the library's sources stay test-free.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace kytest {

inline std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

inline void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

// A unique folder under the system temporary folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir() {
    const char* t = std::getenv("TMPDIR");
    const std::filesystem::path base = (t != nullptr && t[0] == '/') ? t : "/tmp";
    std::string tmpl = (base / "lumarch-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Tests may leave folders without write permission; give them back so the clean-up goes through.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code pec;
      if (it->is_directory(pec) && !it->is_symlink(pec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, pec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points HOME and the XDG folders at a fresh temporary home for the life of the object, then restores them.
// The environment is process-wide: use it only while no other thread reads it.
class TempHome {
 public:
  TempHome() {
    const std::filesystem::path h = dir_.path();
    const std::map<std::string, std::filesystem::path> vars = {{"HOME", h},
                                                               {"XDG_DATA_HOME", h / ".local/share"},
                                                               {"XDG_CONFIG_HOME", h / ".config"},
                                                               {"XDG_CACHE_HOME", h / ".cache"},
                                                               {"XDG_RUNTIME_DIR", h / "run"}};
    for (const auto& [name, value] : vars) {
      saved_[name] = getEnv(name);
      setEnv(name, value.string());
    }
    std::error_code ec;
    std::filesystem::create_directories(h / "run", ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    for (const auto& [name, value] : saved_) setEnv(name, value);
  }
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path dataHome() const { return home() / ".local/share"; }
  std::filesystem::path configHome() const { return home() / ".config"; }
  std::filesystem::path cacheHome() const { return home() / ".cache"; }

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(getEnv(name_)) {
    setEnv(name_, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { setEnv(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls `condition` until it holds or `maxSeconds` pass; returns its last value.
inline bool waitFor(const std::function<bool()>& condition, double maxSeconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kytest
