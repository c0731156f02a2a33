#pragma once
// Test helper: a unique folder under `parent` (default: $TMPDIR or /tmp), removed with everything in it on
// destruction, read-only sub-folders included. Header-only, so any test executable can use it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform::testing {

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = {}) {
    std::filesystem::path base = parent;
    if (base.empty()) {
      const char* t = std::getenv("TMPDIR");
      base = (t != nullptr && t[0] == '/') ? std::filesystem::path(t) : std::filesystem::path("/tmp");
    }
    std::string tmpl = (base / "halcyra-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    namespace fs = std::filesystem;
    if (path_.empty()) return;
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so the clean-up can go through.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code pec;
      if (it->is_directory(pec) && !it->is_symlink(pec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, pec);
      }
    }
    fs::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace platform::testing
