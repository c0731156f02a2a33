#pragma once
// Folders of the app-group container that the application shares with the face service
// ($XDG_DATA_HOME/group.com.orvane.lumarch). Both processes carry this class, so both find the same folders.
// Stateless; safe from any thread.
//
// Every operation but groupsBaseURL() creates its folder (with missing parents; errors ignored) on each call and
// returns it; given a `name`, it returns the folder with the name appended as a last component, which is not
// created. An empty name means none. A name that is absolute or holds ".." gives null, so a result always lies
// inside the container. Without the container (no data folder) every operation gives null and creates nothing.
#include <filesystem>
#include <optional>
#include <string_view>

class KyGroupsPathHelper {
 public:
  static constexpr const char* kGroupIdentifier = "group.com.orvane.lumarch";

  KyGroupsPathHelper() = delete;

  static std::optional<std::filesystem::path> groupsBaseURL();
  static std::optional<std::filesystem::path> cachePathURL(std::string_view name = {});      // <container>/KyCache
  static std::optional<std::filesystem::path> tmpPathURL(std::string_view name = {});        // <container>/KyTmp
  static std::optional<std::filesystem::path> SSDBPathURL(std::string_view name = {});       // <container>/SSDB
  // The SSDB server's working folder, which also holds its "ssdb.conf".
  static std::optional<std::filesystem::path> SSDBRocksPathURL(std::string_view name = {});  // <container>/SSDBRocks
  // The scene-label database folder.
  static std::optional<std::filesystem::path> imageLabelPath(std::string_view name = {});    // <container>/ImageLabel
  static std::optional<std::filesystem::path> logBasePathURL();                              // <container>/KyLogs
  // <container>/KyLogs/<main bundle identifier>: each process logs into a folder named after its own bundle.
  static std::optional<std::filesystem::path> logPathURL(std::string_view name = {});
  // <container>/KyLogs/<name>, itself created; <container>/KyLogs without a name.
  static std::optional<std::filesystem::path> subLogPath(std::string_view name = {});
};
