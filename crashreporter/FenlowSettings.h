#pragma once
// Deployment settings of the crash reporter, handed to CrashReporter::configure() before the reporter is first
// used. Values that depend on the deployment live here, not in the code paths: the endpoint of the crash-report
// service, the two 8-character DES keys it shares with us, and the trust anchors for its certificate.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The main bundle's values as the reporter sees them (identifier, versions, executable). On Linux the program
// supplies them; the defaults come from the running executable.
struct FenlowBundleInfo {
  std::string identifier;    // CFBundleIdentifier
  std::string name;          // CFBundleName
  std::string version;       // CFBundleVersion (the build)
  std::string shortVersion;  // CFBundleShortVersionString
  std::string executable;    // CFBundleExecutable
  std::string buildUUID;     // "com.orvane.grel.uuid", may be empty
  std::string resourcePath;  // the resources folder, shown in crash logs

  // The executable's own name and folder; identifier = executable name; no versions.
  static FenlowBundleInfo fromRunningProcess();
};

// Stand-in for the user's keychain: generic-password items by account and service. Implementations keep values
// out of plain files. Status codes: 0 success, kItemNotFound, anything else an error.
class FenlowSecretStore {
 public:
  static constexpr int kItemNotFound = -25300;
  virtual ~FenlowSecretStore() = default;
  virtual int copy(const std::string& account, const std::string& service, std::optional<std::string>* data) = 0;
  virtual int add(const std::string& account, const std::string& service, const std::string& data) = 0;
  virtual int update(const std::string& account, const std::string& service, const std::string& data) = 0;
  virtual int remove(const std::string& account, const std::string& service) = 0;
};

// Keeps items for the life of the process only: the default until the program plugs in the platform's keychain.
std::shared_ptr<FenlowSecretStore> makeMemorySecretStore();

struct FenlowSettings {
  // The crash-report service. Only https endpoints are used; redirects are not followed. Empty (the default):
  // nothing is ever sent; records stay in the storage folder.
  std::string endpoint;
  // DES keys of request and reply payloads (8 ASCII characters each), as agreed with the server.
  std::string requestKey = "Fl0wReqK";
  std::string replyKey = "Fl0wRspK";
  // PEM file of extra trust anchors for the endpoint's certificate, trusted besides the system's store; empty: the
  // system's trust store only.
  std::string caFile;
  // Folder that holds ".fenlow/<bundle id>/"; empty: fenlowDefaultStorageRoot() of the bundle id, the process's
  // own data folder under $XDG_DATA_HOME.
  std::filesystem::path storageRoot;
  // Whether the network can be used; empty: any non-loopback route in the routing table counts.
  std::function<bool()> networkProbe;
  // The keychain stand-in; null: a memory-only store.
  std::shared_ptr<FenlowSecretStore> secretStore;
  // The main bundle; unset: FenlowBundleInfo::fromRunningProcess().
  std::optional<FenlowBundleInfo> bundle;
};
