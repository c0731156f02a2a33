#pragma once
// Where the online services live and what the deployment gives them: login app ids and secret, the resource
// cipher key, the crash-report endpoint and its keys, and the host of every web service. Nothing of this is source
// text. Two files in the key-table form (one "key<TAB>value" a line, '#' comments), the later one winning:
//   1. the deployment file <resources>/services.conf (installed with the program; every host empty by default);
//   2. the user's file $XDG_CONFIG_HOME/halcyra/services.conf, owner-only (0600 in a 0700 folder).
// An entry present in the user's file wins even when empty, so a user can switch a configured service off.
// A service whose host is empty (or malformed) is off: nothing is sent to it.
//
// Values may be secrets: they are never logged, and errors name keys and files only. A user file that another
// user owns, or that is a link, is not read; one readable by others is narrowed to 0600 first (with a warning).
// Safe from any thread.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
struct Error;
}

class KyServiceSettings {
 public:
  static constexpr const char* kFileName = "services.conf";
  // Longest settings file read, in bytes.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  // Login and upload.
  static constexpr const char* kLoginWkAppID = "loginWkAppID";
  static constexpr const char* kLoginTilloAppID = "loginTilloAppID";
  static constexpr const char* kLoginTilloAppSecret = "loginTilloAppSecret";
  static constexpr const char* kLoginSiteHost = "loginSiteHost";
  static constexpr const char* kUploadTilloAppID = "uploadTilloAppID";
  // Downloaded resources.
  static constexpr const char* kResourceCipherKey = "resourceCipherKey";
  // Service hosts ("name" or "name:port", no scheme or path).
  static constexpr const char* kWkOAuthHost = "wkOAuthHost";          // the messaging service's login page
  static constexpr const char* kWkApiHost = "wkApiHost";              // its account API
  static constexpr const char* kTilloOAuthHost = "tilloOAuthHost";    // the chat service's QR-code login page
  static constexpr const char* kTilloApiHost = "tilloApiHost";        // its token and user API
  static constexpr const char* kReportHost = "reportHost";            // usage reports
  static constexpr const char* kResourceHost = "resourceHost";        // the resource index and its items
  static constexpr const char* kUploadHost = "uploadHost";            // album uploads
  static constexpr const char* kAlbumPageHost = "albumPageHost";      // album pages of messaging accounts
  static constexpr const char* kAlbumStaticHost = "albumStaticHost";  // album pages of chat accounts
  // The crash-report service: its whole https address and the two 8-character payload keys.
  static constexpr const char* kCrashReportEndpoint = "crashReportEndpoint";
  static constexpr const char* kCrashRequestKey = "crashRequestKey";
  static constexpr const char* kCrashReplyKey = "crashReplyKey";
  // The map web service (whole https base address and its key; empty base: the offline geocoder), and the map
  // page's tile templates ("https://.../{z}/{x}/{y}.png") with their attribution text.
  static constexpr const char* kMapServiceBaseURL = "mapServiceBaseURL";
  static constexpr const char* kMapServiceKey = "mapServiceKey";
  static constexpr const char* kMapTileTemplate = "mapTileTemplate";
  static constexpr const char* kMapSatelliteTileTemplate = "mapSatelliteTileTemplate";
  static constexpr const char* kMapTileAttribution = "mapTileAttribution";
  // A PEM file of extra trust anchors for every service (beside the system's store); empty: the system's only.
  static constexpr const char* kTrustAnchorsFile = "trustAnchorsFile";

  // The program's settings: the main bundle's deployment file and the user's file, read on first use.
  static KyServiceSettings& sharedInstance();
  static std::filesystem::path defaultDeploymentFile();  // <resources>/services.conf
  static std::filesystem::path defaultUserFile();        // $XDG_CONFIG_HOME/halcyra/services.conf

  KyServiceSettings(std::filesystem::path deploymentFile, std::filesystem::path userFile);
  KyServiceSettings(const KyServiceSettings&) = delete;
  KyServiceSettings& operator=(const KyServiceSettings&) = delete;

  // The value of `key`: the user's, else the deployment's, else empty.
  std::string value(const std::string& key) const;
  // A host setting when it is a plain "host" or "host:port"; empty when unset or malformed (a malformed one is
  // reported once by key, not by value).
  std::string host(const std::string& key) const;
  bool isServiceOn(const std::string& hostKey) const { return !host(hostKey).empty(); }
  // "https://<host><path>" for a service that is on; empty when it is off.
  std::string serviceURL(const std::string& hostKey, const std::string& path) const;

  // The crash-report service as the reporter takes it. The endpoint is empty (nothing is sent) unless it is an
  // https address and both keys have their 8 characters.
  struct CrashService {
    std::string endpoint, requestKey, replyKey, trustAnchorsFile;
  };
  CrashService crashService() const;

  // Stores `value` under `key` in the user's file (made owner-only, replaced atomically). False with `error` when
  // it cannot be written; the settings in memory then stay as they were.
  bool setUserValue(const std::string& key, const std::string& value, platform::Error* error = nullptr);
  // Drops `key` from the user's file, so the deployment's value holds again.
  bool removeUserValue(const std::string& key, platform::Error* error = nullptr);
  // Reads both files again.
  void reload();

  // Test hook: replaces the shared instance's files (empty paths: the defaults) and reads them again.
  static void setFilesForTesting(const std::filesystem::path& deploymentFile, const std::filesystem::path& userFile);

 private:
  void loadLocked() const;
  bool writeUserLocked(const std::map<std::string, std::string>& entries, platform::Error* error);

  mutable std::mutex mu_;  // guards everything below
  std::filesystem::path deploymentFile_, userFile_;
  mutable bool loaded_ = false;
  mutable std::map<std::string, std::string> deployment_, user_;
  mutable std::map<std::string, bool> reportedMalformed_;
};
