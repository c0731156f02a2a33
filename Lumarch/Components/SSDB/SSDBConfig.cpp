/*
 * Holds the port and token the process currently uses, makes and checks tokens, and turns
 * configuration text into a flat map of keys. The port is atomic and the token sits behind a
 * mutex, so each can be read and set from different threads, but a reader of both may see one old
 * and one new. Loading reads a bounded amount of a file and hands it to the parser, which accepts
 * or rejects it as a whole.
 */
#include "Lumarch/Components/SSDB/SSDBConfig.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sys/random.h>

namespace ssdb {

namespace {

std::atomic<int> gPort{kDefaultServerPort};
std::mutex gTokenMutex;  // guards gToken
std::string gToken;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

bool isKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!isKeyChar(c)) return false;
  }
  return true;
}

}  // namespace

int serverPort() { return gPort.load(); }
void setServerPort(int port) { gPort.store(port); }

std::string authToken() {
  std::lock_guard lock(gTokenMutex);
  return gToken;
}

void setAuthToken(std::string token) {
  std::lock_guard lock(gTokenMutex);
  gToken = std::move(token);
}

bool isValidAuthToken(std::string_view token) {
  if (token.size() < kMinAuthTokenLength || token.size() > kMaxAuthTokenLength) return false;
  for (unsigned char c : token) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// Returns 64 lowercase hex digits from 32 random bytes (0xAF becomes "af"), or an empty string if
// the random source fails, so callers must check for that.
std::string makeAuthToken() {
  unsigned char raw[32];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it already has.
  while (got < sizeof raw) {
    const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof raw);
  for (unsigned char b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// "server:" followed by an indented "port: 70" is stored as "server.port" = "70". A repeated key
// keeps its last value, and `error` may be null.
std::optional<ConfigFile> ConfigFile::parse(std::string_view text, std::string* error) {
  auto fail = [&](std::size_t lineNo, const char* what) -> std::optional<ConfigFile> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return std::nullopt;
  };
  if (text.size() > kMaxFileBytes) return fail(0, "configuration too large");

  ConfigFile config;
  std::string section;  // open section, empty at top level
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; without this case npos + 1 would wrap to 0 and the loop
    // would never end.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view body = trim(line);
    if (body.empty() || body.front() == '#') continue;
    const bool indented = line.front() == ' ' || line.front() == '\t';

    // Only the first separator splits, so "path = a:b" keeps "a:b" as its value.
    const auto sep = body.find_first_of(":=");
    if (sep == std::string_view::npos) return fail(lineNo, "expected \"key = value\" or \"key: value\"");
    const std::string_view key = trim(body.substr(0, sep));
    const std::string_view value = trim(body.substr(sep + 1));
    if (!isKey(key)) return fail(lineNo, "bad key");

    if (!indented) {
      // "name =" does not open a section; it stores an empty value.
      if (body[sep] == ':' && value.empty()) {
        section = std::string(key);  // "name:" opens a section
        continue;
      }
      section.clear();
      config.values_[std::string(key)] = std::string(value);
      continue;
    }
    if (section.empty()) return fail(lineNo, "indented line outside a section");
    config.values_[section + "." + std::string(key)] = std::string(value);
  }
  return config;
}

std::optional<ConfigFile> ConfigFile::load(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path.string();
    return std::nullopt;
  }
  std::string text;
  // The extra byte reveals an oversized file, which would otherwise be cut off unnoticed.
  text.resize(kMaxFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file shorter than the buffer sets eof and fail but not bad, so only bad means a read error.
  if (in.bad()) {
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  if (text.size() > kMaxFileBytes) {
    if (error) *error = path.string() + " is larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return std::nullopt;
  }
  return parse(text, error);
}

std::optional<std::string> ConfigFile::value(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ssdb
