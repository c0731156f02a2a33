#pragma once
// The error value of the platform layer and the services: a domain, a code and a readable message, with optional
// string details. Immutable once made; copy freely.
#include <cstdint>
#include <map>
#include <string>

namespace platform {

struct Error {
  std::string domain;                          // who reported it ("NSPOSIXErrorDomain"-like names are ours to pick)
  std::int64_t code = 0;                       // domain-specific; for POSIX errors the errno value
  std::string message;                         // for logs and, where a page shows it, for people
  std::map<std::string, std::string> userInfo; // extra context (a path, a limit); never a secret

  static constexpr const char* kPosixDomain = "POSIX";

  Error() = default;
  Error(std::string d, std::int64_t c, std::string m = {}) : domain(std::move(d)), code(c), message(std::move(m)) {}

  // An error from errno `err` about `what` (a path or an operation); the message holds strerror's text.
  static Error posix(int err, const std::string& what);

  // "domain code: message", for log lines.
  std::string description() const;
};

}  // namespace platform
