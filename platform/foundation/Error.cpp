#include "platform/foundation/Error.h"

#include <cstring>

namespace platform {

Error Error::posix(int err, const std::string& what) {
  char buf[256];
  // GNU strerror_r returns the text it chose, which may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  Error e(kPosixDomain, err, what.empty() ? std::string(text) : what + ": " + text);
  if (!what.empty()) e.userInfo["path"] = what;
  return e;
}

std::string Error::description() const {
  return domain + " " + std::to_string(code) + ": " + message;
}

}  // namespace platform
