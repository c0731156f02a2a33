#pragma once
// Test helper: a fresh folder under the temporary folder, removed with its contents on destruction. Header-only.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace platform::testing {

class TempFolder {
 public:
  TempFolder() {
    const char* t = std::getenv("TMPDIR");
    const std::filesystem::path base = (t != nullptr && t[0] == '/') ? t : "/tmp";
    std::string tmpl = (base / "sqlite-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform::testing
