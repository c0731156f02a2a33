#pragma once
// Test helper: a fresh temporary folder used as HOME with its XDG folders, restored and removed afterwards.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/testsupport/TempDir.h"

namespace platform::testing {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at a new temporary home and
// puts the old values back on destruction. Environment changes are process-wide: tests using it must not run in
// parallel threads with code that reads the environment.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path dataHome() const { return home() / ".local/share"; }
  std::filesystem::path configHome() const { return home() / ".config"; }
  std::filesystem::path cacheHome() const { return home() / ".cache"; }

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sets one environment variable for the life of the object (unset when `value` is nothing).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

}  // namespace platform::testing
