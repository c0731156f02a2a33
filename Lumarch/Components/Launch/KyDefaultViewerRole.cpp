/*
 * Takes and gives back the default image viewer role by writing a desktop entry and running
 * xdg-mime as a child process. Reads and changes of the defaults all go through runXdgMime, which
 * blocks its caller until the script has ended. takeRole saves the earlier handlers before it
 * overwrites them, and giveBackRole restores them from that record and then drops it. endQueries
 * can cut in from another thread: the mutex, the flag and the set of running processes are what it
 * shares with runXdgMime.
 */
#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/Process.h"

namespace KyDefaultViewerRole {
namespace {

std::mutex gQueriesMu;  // guards the two below
bool gQueriesEnded = false;
// Shared ownership keeps a process object valid for endQueries() while the thread that launched it
// is still waiting on it.
std::set<std::shared_ptr<platform::Process>> gRunningQueries;

// Answers the first executable xdg-mime along PATH, or an empty path when there is none.
std::filesystem::path xdgMime() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    // The last folder has no colon after it and ends at the end of the string, so `start` then
    // moves past the size and the loop stops. For "/a:/b" `start` goes 0, 3, 6, and 6 is beyond
    // the size of 5. Without this line npos + 1 would wrap to 0 and the search would begin again.
    if (colon == std::string::npos) colon = dirs.size();
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, colon - start)) / "xdg-mime";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

// Runs xdg-mime with `arguments` (no shell); answers its standard output, or nothing when it failed.
std::optional<std::string> runXdgMime(std::vector<std::string> arguments) {
  const auto tool = xdgMime();
  if (tool.empty()) {
    KyLogWarn("xdg-mime is not installed: the default viewer cannot be read or set");
    return std::nullopt;
  }
  auto process = platform::Process::create();
  process->setExecutable(tool);
  process->setArguments(std::move(arguments));
  process->setStandardOutput(platform::Process::Output::Capture);
  process->setStandardError(platform::Process::Output::Capture);
  process->setOwnProcessGroup(true);  // so endQueries() also ends what the script started
  {
    // Launched under the lock: endQueries() either sees this run or has already refused it.
    std::lock_guard lock(gQueriesMu);
    if (gQueriesEnded || !process->launch()) return std::nullopt;
    gRunningQueries.insert(process);
  }
  // The wait is done without the lock; holding it would keep endQueries() from reaching the very
  // process it has to end, and other runs from starting.
  process->waitUntilExit();
  bool ended = false;
  {
    std::lock_guard lock(gQueriesMu);
    gRunningQueries.erase(process);
    ended = gQueriesEnded;
  }
  // A run cut short by endQueries() is expected to fail, so it gives no answer but also no
  // warning.
  if (process->terminationStatus() != 0) {
    if (!ended) KyLogWarn("xdg-mime failed: %s", process->standardErrorString().c_str());
    return std::nullopt;
  }
  return process->standardOutputString();
}

// True means only that xdg-mime exited with 0. Whether the default really changed is for a later
// query to tell, as takeRole does.
bool setDefault(const std::string& desktopId, const std::string& type) {
  return runXdgMime({"default", desktopId, type}).has_value();
}

}  // namespace

const std::vector<std::string>& imageTypes() {
  static const std::vector<std::string> types = {
      "image/jpeg", "image/jp2", "image/tiff", "image/x-pict", "image/gif", "image/png",
      "image/x-quicktime", "image/x-icns", "image/bmp", "image/vnd.microsoft.icon"};
  return types;
}

std::filesystem::path applicationsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, and the folder under HOME is used instead.
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "applications";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".local/share/applications";
}

std::string execLine(const std::filesystem::path& program) {
  std::string quoted = "\"";
  // The first pass quotes for the Exec format, the second escapes the result as a string value, so
  // the order matters. The name a$b% becomes a\$b% and then a\\$b%%. The percent sign is doubled
  // so that it is not read as a field code, and %F is added last to stay a real one.
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted += "\"";
  // A backslash is itself escaped once more in a string value of the entry.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    if (c == '%') value.push_back('%');
    value.push_back(c);
  }
  return value + " %F";
}

bool writeDesktopEntry(const std::filesystem::path& program) {
  std::error_code ec;
  const auto folder = applicationsFolder();
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / kDesktopId;
  // The entry is written beside its final place and then renamed over it, so a reader finds either
  // the old entry or the new one, not a half-written one. The inner block closes the stream before
  // the rename.
  const auto temporary = folder / (std::string(kDesktopId) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=Halcyra\nGenericName=Photo Viewer\nExec=" << execLine(program)
        << "\nTerminal=false\nCategories=Graphics;Viewer;Photography;\nMimeType=";
    for (const auto& type : imageTypes()) out << type << ';';
    out << "\n";
    if (!out) return false;
  }
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

std::string defaultHandler(const std::string& type) {
  auto out = runXdgMime({"query", "default", type});
  if (!out) return {};
  // The newline after the script's answer has to go, or the comparison with kDesktopId would never
  // match.
  std::string id = *out;
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// A missing tool, a failed run and a query ended by endQueries() all give "" and so read as not
// holding the role.
bool isDefaultRoleHandler() { return defaultHandler("image/jpeg") == kDesktopId; }

bool takeRole(platform::UserDefaults& defaults, const std::filesystem::path& program) {
  if (!writeDesktopEntry(program)) KyLogWarn("cannot write the desktop entry into %s", applicationsFolder().c_str());
  // Record what was there, once: taking the role again must not record ourselves as the one before.
  if (!defaults.dictionaryForKey(kPreviousHandlersKey)) {
    platform::Value::Dictionary previous;
    for (const auto& type : imageTypes()) {
      // A type without a handler is recorded as an empty string, which giveBackRole skips; a type
      // that is already ours is left out of the record.
      const std::string handler = defaultHandler(type);
      if (handler != kDesktopId) previous[type] = platform::Value(handler);
    }
    (void)defaults.setObject(platform::Value(previous), kPreviousHandlersKey);
  }
  // This must come after the recording, which would otherwise find our own entry everywhere. A
  // type that cannot be set does not stop the others.
  for (const auto& type : imageTypes()) (void)setDefault(kDesktopId, type);
  return isDefaultRoleHandler();
}

bool giveBackRole(platform::UserDefaults& defaults) {
  const auto previous = defaults.dictionaryForKey(kPreviousHandlersKey).value_or(platform::Value::Dictionary{});
  for (const auto& type : imageTypes()) {
    auto it = previous.find(type);
    // A missing or non-string record counts as no earlier handler, and that type is left as it is.
    const std::string handler = it != previous.end() && it->second.isString() ? it->second.stringValue() : "";
    if (!handler.empty()) (void)setDefault(handler, type);
  }
  // With the record gone, the next takeRole notes the handlers in place at that time.
  defaults.removeObjectForKey(kPreviousHandlersKey);
  return !isDefaultRoleHandler();
}

void endQueries() {
  std::lock_guard lock(gQueriesMu);
  // The flag is set under the same lock that covers a launch, so a run still waiting for the lock
  // sees it and does not start. The entries stay in the set; each run erases its own after its
  // wait ends.
  gQueriesEnded = true;
  for (const auto& process : gRunningQueries) process->terminate();
}

void allowQueriesForTesting() {
  std::lock_guard lock(gQueriesMu);
  gQueriesEnded = false;
}

}  // namespace KyDefaultViewerRole
