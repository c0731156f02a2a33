#pragma once
// The face service's program entry, shared by the installed executable and the test build of it: logging set-up,
// the listener with its delegate, then the main run loop until SIGTERM (or SIGINT) ends the process cleanly. As a
// platform service ends with its program, the service also ends when no connection is open: a start that no
// connection reaches within kFaceServiceIdleExitSeconds, kFaceServiceAloneExitSeconds after the last connection
// was closed by a program that still runs, and at once when the last connection's program has ended (killed or
// crashed; a new start of the program then starts a service of its own).
#include <filesystem>
#include <string>
#include <vector>

inline constexpr double kFaceServiceIdleExitSeconds = 30;
// Long enough for the program to replace a connection it closed on purpose.
inline constexpr double kFaceServiceAloneExitSeconds = 2;

struct ServiceMainOptions {
  std::string serviceName;                              // the name the program connects to
  std::vector<std::filesystem::path> allowedPeers;      // the programs that may connect
  double aloneExitSeconds = kFaceServiceAloneExitSeconds;  // tests lengthen both
  double idleExitSeconds = kFaceServiceIdleExitSeconds;
};

// Runs the service and ends the process: with status 1 when it cannot listen, else with 0 after SIGTERM (or once
// idle), its log written out.
[[noreturn]] void KyRunFaceService(const ServiceMainOptions& options);

// The folder of the face models and other resources: <prefix>/share/halcyra, by the bundle's rule (the installed
// service lives in <prefix>/libexec/halcyra, one folder deeper than the program in <prefix>/bin).
std::filesystem::path KyFaceServiceResourceFolder(const std::filesystem::path& executable);
