#pragma once
// Where the local key-value server listens and how a client proves to it that it belongs to this user's program.
// One place for both sides: the supervisor writes these values into the server's configuration file, and every
// client connection uses them. Also the reader of that configuration file, shared with the server itself.
// The settings are safe from any thread; ConfigFile values are immutable once parsed.
//
// Configuration file (text, UTF-8, at most ConfigFile::kMaxFileBytes):
//   work_dir = /path/of/the/work/folder         top-level keys: "key = value" or "key: value"
//   pidfile = /path/of/the/work/folder/ssdb.pid
//   server:                                     a line "name:" opens a section
//   \tip: 127.0.0.1                             indented lines belong to the open section ("server.ip")
//   \tport: 31036
//   \tauth: 64-hex-digit-token                  optional; see authToken()
// Blank lines and lines whose first visible character is '#' are skipped. A key seen twice keeps its last value, so
// text appended after the generated lines can override them. Any other line is an error.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ssdb {

inline constexpr const char* kServerHost = "127.0.0.1";
inline constexpr int kDefaultServerPort = 31036;

// Largest request that the server accepts and largest reply that it sends (framing included). A client refuses to
// send a larger request; the server closes a connection that sends one.
inline constexpr int kMaxMessageBytes = 64 * 1024 * 1024;

// The port that the supervisor writes into the configuration and probes, and that every client connects to.
// Default kDefaultServerPort. Tests and tools may point it elsewhere before they connect.
int serverPort();
void setServerPort(int port);

// The token of the running server. A client sends it with "auth" right after connecting and drops the connection
// when the server does not accept it. Empty (the default): no auth command is sent.
std::string authToken();
void setAuthToken(std::string token);

// Environment variable that the supervisor sets for the server it launches: the supervisor's process id. The server
// ends when that process ends, so no server outlives the program that started it.
inline constexpr const char* kSupervisorPidVariable = "HALCYRA_SSDB_PARENT_PID";

// Key of the "server:" section that holds the token.
inline constexpr const char* kAuthConfigKey = "auth";
// 16 to 1024 visible ASCII characters (no blanks), so that a token fits on one configuration line.
inline constexpr std::size_t kMinAuthTokenLength = 16;
inline constexpr std::size_t kMaxAuthTokenLength = 1024;
bool isValidAuthToken(std::string_view token);
// A fresh token: 32 bytes of the system's random source as 64 lower-case hex digits; empty when that source fails.
std::string makeAuthToken();

class ConfigFile {
 public:
  static constexpr std::size_t kMaxFileBytes = 1u << 20;

  // nullopt, with a message naming the line in `error` when given, for text that breaks the format above.
  static std::optional<ConfigFile> parse(std::string_view text, std::string* error = nullptr);
  // Reads and parses a file; nullopt for a missing, unreadable or oversize file too.
  static std::optional<ConfigFile> load(const std::filesystem::path& path, std::string* error = nullptr);

  // A top-level key ("work_dir") or a section key ("server.port"); nullopt when absent.
  std::optional<std::string> value(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace ssdb
