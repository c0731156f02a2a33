#pragma once
// The downloaded resources: after launch the service fetches the resource index published for this version from
// the resource service, compares it with the index cached from the last run, downloads new and changed items into
// the pull-resources folder (<support>/PullResources/CMSConfig), deciphers items flagged as enciphered, unpacks zip
// items, and tells each item's host (HoxResourceHost) to enable, disable or replace it.
//
// Safety: the index and the items come only over https from the configured resource host (resourceHost in
// services.conf; unset: no request at all, the cached packs stay as they are). Bodies are bounded. An item is
// written only when its bytes match its "md5"; its name must be a plain file name. Zip items are unpacked into a
// fresh folder (every entry checked first: no absolute path, "..", link or special file; bounded count and size)
// that then replaces the item's folder. Nothing downloaded is ever run: files are written without execute
// permission, and only the shaders of the unpacked play-style pack count as trusted (trustedShaderFolders).
//
// Threads: startLoading returns at once; the loading runs on a high-priority global queue, item downloads on the
// default global queue (several at a time), and hosts are called there. Everything else is safe from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/Resource/HoxResourceDownloaderFactory.h"
#include "Lumarch/Components/Cloud/Resource/HoxResourceIndex.h"
#include "platform/foundation/DispatchGroup.h"

class KyResourceService : public HoxResourceDownloader, public HoxResourceIndexDownloader {
 public:
  static constexpr const char* kIndexFileName = "resource-index.plist";
  static constexpr const char* kFirstRunAfterInstallKey = "PeloraIsFirstRunAfterCoverInstallation";
  // Largest index and item accepted, and the bounds of a zip item.
  static constexpr std::size_t kMaxIndexBytes = 1u << 20;
  static constexpr std::size_t kMaxItemBytes = 64u << 20;
  static constexpr std::size_t kMaxZipEntries = 4096;
  static constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{512} << 20;

  // What the service works with; the shared service takes it from the program's settings.
  struct Configuration {
    std::filesystem::path folder;  // the pull-resources folder; empty: none (nothing is cached or written)
    std::filesystem::path bundleResources;  // where pathForCMSResource falls back to
    std::string host;              // "host[:port]" of the resource service; empty: off
    std::string cipherKey;         // the 16-character key of enciphered items
    std::string trustAnchorsFile;  // extra PEM anchors for the service's certificate
    int publicationType = 0;       // 0 beta, 1 stable, 2 store
    std::string version;           // the program's short version
    std::function<bool()> isFirstRunAfterInstall;  // the first run of a newly installed version
    std::size_t maxItemBytes = kMaxItemBytes;
    std::size_t maxZipEntries = kMaxZipEntries;
    std::uint64_t maxUnpackedBytes = kMaxUnpackedBytes;
  };

  // The program's service (settings read once, on first use). Creating it makes the pull-resources folder.
  static KyResourceService& sharedInstance();
  // The program's configuration as it stands now.
  static Configuration programConfiguration();
  explicit KyResourceService(Configuration configuration);
  ~KyResourceService() override;
  KyResourceService(const KyResourceService&) = delete;
  KyResourceService& operator=(const KyResourceService&) = delete;

  // The one entry: runs the loading once on a high-priority global queue. Later calls do nothing.
  void startLoading();
  // The loading steps, on the calling thread (item downloads still run on their queue).
  void load();
  // Waits until the loading and every item download it started have finished; false after `seconds`.
  bool waitUntilIdle(double seconds);

  // The file in the pull-resources folder when it exists there, else the same relative path in the resources. An
  // absolute path or one climbing out with ".." gives "".
  std::string pathForCMSResource(const std::string& relativePath) const;

  // The current index, loaded on first use; setting it also caches it.
  std::shared_ptr<HoxResourceIndex> resourceIndex();
  void setResourceIndex(std::shared_ptr<HoxResourceIndex> index);

  // "https://<host>/stdl/pelora/resource_index/<production|development>/resource-<version>.txt"; "" when off.
  std::string remoteResourceIndexURL() const;
  std::string localResourceIndexFilePath() const;
  // The item's file: its name with the extension replaced by "ext" (or the type's). "" for a name that is not a
  // plain file name, or without a folder.
  std::string localResourceFilePathWithResourceItem(const HoxResourceItem& item) const;
  // The folder of a zip item: its name without extension. "" as above.
  std::string localResourceFolderPathWithResourceItem(const HoxResourceItem& item) const;
  static std::string localResourceFileExtensionByType(std::uint64_t type);

  struct Comparison {
    std::vector<std::shared_ptr<HoxResourceItem>> enabled, disabled, replaced;
  };
  static Comparison compareNewResourceIndex(const HoxResourceIndex& newIndex, const HoxResourceIndex& oldIndex,
                                            bool isAppLaunching);
  static bool shouldUpdateBetweenNewItem(const HoxResourceItem& newItem, const HoxResourceItem& oldItem,
                                         std::uint64_t type, bool isAppLaunching);
  static bool shouldSyncFecthResourceItem(const HoxResourceItem& item);  // always false

  // The loading's steps.
  void clearFolderWhenUpdateVersion();
  void fetchAllRemoteResource();
  void enableResourceItems(const std::vector<std::shared_ptr<HoxResourceItem>>& items);
  void disableResourceItems(const std::vector<std::shared_ptr<HoxResourceItem>>& items);
  void updateOldResourceItem(const std::shared_ptr<HoxResourceItem>& oldItem,
                             const std::shared_ptr<HoxResourceItem>& newItem);
  // Downloads, checks, deciphers and writes the item's file, then calls `completeHandler` with the data written
  // and its path. An item without URL or with a bad name gets ("", "") at once; a URL off the resource service, a
  // failed download or check ends without calling it (the previous file stays, and the item is tried again at the
  // next run).
  void fetchRemoteResourceFileWithResourceItem(
      const std::shared_ptr<HoxResourceItem>& item, bool immediatly,
      std::function<void(const std::string& data, const std::string& path)> completeHandler);
  // Writes the item's file atomically (and unpacks a type-3 item into its folder). False when nothing was written.
  bool writeResourceData(const std::string& data, const HoxResourceItem& item);
  // Unpacks the archive through a fresh folder that then replaces `destination`; a single top folder is moved up.
  // The paths of the unpacked top-level entries; nothing when the archive cannot be opened or is refused.
  std::optional<std::vector<std::string>> unZipFile(const std::string& zipPath, const std::string& destination);
  std::shared_ptr<HoxResourceIndex> parseResourceIndexData(const std::string& data) const;
  std::shared_ptr<HoxResourceIndex> loadLocalResourceIndex() const;
  bool saveResourceIndexToLocal(const HoxResourceIndex& index) const;
  // Deciphers with the resource cipher key; "" on failure.
  std::string decrypt(const std::string& data) const;
  // Enciphers the text; nothing on failure.
  std::optional<std::string> encrypt(const std::string& text) const;

  // Downloader: https from the configured host only; anything else gets empty data / an empty index.
  void downloadResourceFrom(const std::string& url, bool async,
                            std::function<void(const std::string& data)> completeBlock) override;
  void downloadResourceIndexFrom(
      const std::string& url, bool async,
      std::function<void(const std::shared_ptr<HoxResourceIndex>& index)> completeBlock) override;

  // The folders whose shaders the story engine may run besides the program's own: the unpacked play-style pack.
  static std::vector<std::string> trustedShaderFolders();

 private:
  // An item whose file could not be fetched goes back to its previous state in the cached index (or leaves it when
  // it was new), so that the next run sees it as new or changed again instead of taking it as done.
  void rollBackItem(const HoxResourceItem& item);
  bool isAllowedURL(const std::string& url) const;
  std::optional<std::string> get(const std::string& url, std::size_t maxBytes) const;

  const Configuration config_;
  std::mutex mu_;  // guards index_, previousIndex_ and started_
  std::shared_ptr<HoxResourceIndex> index_;
  std::shared_ptr<HoxResourceIndex> previousIndex_;  // the index before this run's fetch
  bool started_ = false;
  platform::DispatchGroup group_;
};
