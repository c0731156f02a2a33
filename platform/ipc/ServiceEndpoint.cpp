#include "platform/ipc/ServiceEndpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ipc/Wire.h"

namespace platform::ipc {
namespace {

bool setError(Error* error, IpcErrorCode code, std::string message) {
  if (error) *error = Error(kIpcErrorDomain, code, std::move(message));
  return false;
}

// Makes `dir` (mode 0700) or checks the existing one: a real folder of this user, closed to group and others.
bool ensurePrivateDirectory(const std::filesystem::path& dir, Error* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return setError(error, kErrorSocket, "cannot make " + dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return setError(error, kErrorSocket, "cannot inspect " + dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return setError(error, kErrorSocket, dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return setError(error, kErrorSocket, dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return setError(error, kErrorSocket, "cannot close " + dir.string() + " to others");
  return true;
}

}  // namespace

bool isValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> serviceSocketDirectory(Error* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir;
  if (runtime && *runtime == '/') {
    // The runtime folder itself belongs to the session; only our subfolder is ours to make and check.
    dir = std::filesystem::path(runtime) / "halcyra";
  } else {
    dir = std::filesystem::path("/tmp") / ("halcyra-" + std::to_string(::getuid()));
  }
  if (!ensurePrivateDirectory(dir, error)) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> serviceSocketPath(std::string_view serviceName, Error* error) {
  if (!isValidServiceName(serviceName)) {
    setError(error, kErrorSocket, "invalid service name");
    return std::nullopt;
  }
  auto dir = serviceSocketDirectory(error);
  if (!dir) return std::nullopt;
  auto path = *dir / std::string(serviceName);
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    setError(error, kErrorSocket, "socket path too long: " + path.string());
    return std::nullopt;
  }
  return path;
}

std::filesystem::path currentExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::filesystem::path defaultServiceExecutable(std::string_view serviceName) {
  const auto dot = serviceName.rfind('.');
  const std::string exe(dot == std::string_view::npos ? serviceName : serviceName.substr(dot + 1));
  return (currentExecutable().parent_path().parent_path() / "libexec" / "halcyra" / exe).lexically_normal();
}

std::optional<PeerCredentials> peerCredentials(int socketFd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return std::nullopt;
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool isPeerAllowed(int socketFd, const std::vector<std::filesystem::path>& allowedExecutables, std::string* reason) {
  auto refuse = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  const auto cred = peerCredentials(socketFd);
  if (!cred) return refuse("no peer credentials");
  if (cred->uid != ::getuid()) return refuse("peer runs as user " + std::to_string(cred->uid));
  if (allowedExecutables.empty()) return true;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(cred->pid) + "/exe", ec);
  if (ec) return refuse("peer executable unreadable");
  // The kernel appends " (deleted)" to an executable replaced since it started: it matches no allowed path.
  for (const auto& allowed : allowedExecutables) {
    const auto canonical = std::filesystem::weakly_canonical(allowed, ec);
    if (!ec && canonical == exe) return true;
  }
  return refuse("peer executable " + exe.string() + " is not allowed");
}

}  // namespace platform::ipc
