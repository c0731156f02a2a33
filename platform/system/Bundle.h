#pragma once
// The program's bundle: who it is (identifier, versions), where its executable and resources lie, and its
// localised texts. The main bundle is found from the running executable: build and installed trees alike keep
// resources in <prefix>/share/halcyra, the program being <prefix>/bin/<name> (or a test in <prefix>/tests) and a
// helper service <prefix>/libexec/halcyra/<name>. Safe from any thread; tables are read on first use and kept.
//
// Resources:
//   <resources>/Info.txt                     information keys (key table, see internal/KeyTable.h)
//   <resources>/strings/<language>/<T>.txt   text table T for one language ("zh_CN", "zh", "en", ... or "Base")
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace internal {
struct KeyTable;
}

class Bundle {
 public:
  static constexpr const char* kIdentifierKey = "CFBundleIdentifier";
  static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
  static constexpr const char* kVersionKey = "CFBundleVersion";
  static constexpr const char* kDefaultIdentifier = "com.orvane.halcyra";
  static constexpr const char* kDefaultTable = "Localizable";

  // The running program's bundle, made on first use.
  static Bundle& main();
  // The resource folder of the program at `executable` (empty for an empty path).
  static std::filesystem::path resourcePathForExecutable(const std::filesystem::path& executable);

  // A bundle with the given executable and resource folder (tools and tests).
  Bundle(std::filesystem::path executablePath, std::filesystem::path resourcePath);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  ~Bundle();

  // "com.orvane.halcyra" unless Info.txt or setIdentifier() says otherwise. The face service sets its own.
  std::string identifier() const;
  void setIdentifier(std::string identifier);

  // An information value: one set by setInfoValue(), else Info.txt's, else a built-in one (identifier and the two
  // versions, which default to the build's project version). Nothing when none has it.
  std::optional<std::string> infoValue(const std::string& key) const;
  void setInfoValue(const std::string& key, std::string value);
  std::string shortVersion() const;  // kShortVersionKey
  std::string buildVersion() const;  // kVersionKey

  std::filesystem::path executablePath() const { return executablePath_; }
  std::filesystem::path resourcePath() const { return resourcePath_; }
  // The installed tree's root: <exe>/.. /..
  std::filesystem::path bundlePath() const;
  // <resources>/<name>[.<extension>] when something exists there; nothing otherwise. A name that would leave
  // the resource folder ("..", an absolute path) gives nothing.
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& extension = {}) const;

  // The languages tried for texts, most wanted first: $LANGUAGE's list, then $LC_ALL, $LC_MESSAGES or $LANG, each
  // also without its region ("zh_CN" then "zh"); then "Base". Read at each call.
  std::vector<std::string> preferredLocalizations() const;

  // The text for `key` in `table` (default "Localizable") of the first preferred language whose table has it.
  // When none has it: `value` when not empty, else the key itself.
  std::string localizedString(const std::string& key, const std::string& value = {},
                              const std::string& table = {}) const;

 private:
  const internal::KeyTable* tableLocked(const std::string& language, const std::string& table) const;
  void loadInfoLocked() const;

  const std::filesystem::path executablePath_;
  const std::filesystem::path resourcePath_;
  mutable std::mutex mu_;  // guards the members below
  std::map<std::string, std::string> overrides_;
  mutable std::unique_ptr<internal::KeyTable> info_;  // Info.txt, read on first use
  // (language, table) -> table; a null entry remembers a missing file
  mutable std::map<std::pair<std::string, std::string>, std::unique_ptr<internal::KeyTable>> tables_;
};

}  // namespace platform
