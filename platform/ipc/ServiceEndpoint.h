#pragma once
// Where services listen and how their peers are checked. A service named "com.example.tool" listens on the Unix
// stream socket "$XDG_RUNTIME_DIR/halcyra/com.example.tool" (folder 0700, socket 0600). Without XDG_RUNTIME_DIR
// the folder is "/tmp/halcyra-<uid>", made 0700; in both cases an existing folder is used only when it is a real
// folder (not a link) owned by this user and closed to others. Stateless functions; safe from any thread.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::ipc {

// Letters, digits, '.', '-' and '_', 1 to 64 characters, not starting with '.'.
bool isValidServiceName(std::string_view name);

// The private socket folder, made when missing; nothing (and `error`) when it cannot be made or is unsafe.
std::optional<std::filesystem::path> serviceSocketDirectory(Error* error = nullptr);
// The socket path of a service; nothing for an invalid name or a path too long for a socket address.
std::optional<std::filesystem::path> serviceSocketPath(std::string_view serviceName, Error* error = nullptr);

// The executable that serves a service by default: "libexec/halcyra/<last dot component of the name>" found from
// the calling program's own folder (bin/ or tests/ of a build tree or an installed tree), as an installed tree
// keeps helpers beside the program.
std::filesystem::path defaultServiceExecutable(std::string_view serviceName);

// The executable of this process (/proc/self/exe).
std::filesystem::path currentExecutable();

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
// The credentials the kernel recorded for the other end of a connected Unix socket.
std::optional<PeerCredentials> peerCredentials(int socketFd);

// True when the peer on `socketFd` runs as this user and, when `allowedExecutables` is not empty, its executable
// (/proc/<pid>/exe) is one of them (compared after resolving links; an executable replaced on disk since it
// started matches nothing). `reason` says why not.
bool isPeerAllowed(int socketFd, const std::vector<std::filesystem::path>& allowedExecutables,
                   std::string* reason = nullptr);

}  // namespace platform::ipc
