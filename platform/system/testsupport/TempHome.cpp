#include "platform/system/testsupport/TempHome.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::testing {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> getEnv(const std::string& n) {
  const char* v = std::getenv(n.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void setEnv(const std::string& n, const std::optional<std::string>& v) {
  if (v) {
    ::setenv(n.c_str(), v->c_str(), 1);
  } else {
    ::unsetenv(n.c_str());
  }
}

}  // namespace

TempHome::TempHome() {
  const fs::path h = dir_.path();
  const std::map<std::string, fs::path> vars = {{"HOME", h},
                                                {"XDG_DATA_HOME", h / ".local/share"},
                                                {"XDG_CONFIG_HOME", h / ".config"},
                                                {"XDG_CACHE_HOME", h / ".cache"},
                                                {"XDG_RUNTIME_DIR", h / "run"}};
  for (const auto& [name, value] : vars) {
    saved_[name] = getEnv(name);
    setEnv(name, value.string());
  }
  std::error_code ec;
  fs::create_directories(h / "run", ec);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) setEnv(name, value);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(getEnv(name_)) {
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace platform::testing
