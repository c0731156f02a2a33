#pragma once
// Tests of file permissions: a path's permission bits, and the umask of a usual desktop session.

#include <sys/stat.h>

#include <filesystem>

namespace platform::testing {

// The permission bits of `p` itself (a link is not followed); 0xFFFF when it does not exist.
inline unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

// For the life of the object, the usual umask of a desktop session (022), under which plain creation gives 0755 and
// leaves new folders readable by everyone.
class UsualUmask {
 public:
  UsualUmask() : old_(::umask(022)) {}
  ~UsualUmask() { ::umask(old_); }
  UsualUmask(const UsualUmask&) = delete;
  UsualUmask& operator=(const UsualUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace platform::testing
