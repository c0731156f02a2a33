#pragma once
// The list of play styles, read from "SlideShowEffect.plist" (format in README.md). Two roots hold the list and
// the styles' files: the downloaded "slidestorystyle" pack (<pull resources>/slidestorystyle) and the program's
// resource folder. Each file is looked up in the downloaded folder first, then in the resources, by itself: a style
// may take its template from the pack and its music from the program.
//
// Paths named by the list never leave their root: an absolute path, a ".." step, or a downloaded file that links out
// of the pack makes the style unusable, and the list skips it (the pack is not trusted beyond its own folder).
//
// The shared instance is the resource host of the pack: enabling or replacing it reloads the list on the main queue
// and then posts KySlideStoryStyleCMSDataDidChanged. Main thread only, except the host calls (any thread).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/Resource/HoxResourceHost.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectData.h"

// Posted on the default centre with no object after the list was reloaded from a downloaded pack.
inline constexpr const char* KySlideStoryStyleCMSDataDidChanged = "KySlideStoryStyleCMSDataDidChanged";

class KySlideShowEffectDefaultDatas : public HoxResourceHost {
 public:
  static constexpr const char* kPlistName = "SlideShowEffect.plist";
  static constexpr const char* kDownloadFolderName = "slidestorystyle";

  // The shared list, read on first use from the program's roots.
  static KySlideShowEffectDefaultDatas& sharedInstance();
  // Registers the shared list as the host of the "slidestorystyle" pack (type 3); made on the first ask.
  static void registerAsResourceHost();

  // A list over the given roots (an empty downloaded folder: none), read at once.
  KySlideShowEffectDefaultDatas(std::filesystem::path downloadedFolder, std::filesystem::path resourceFolder);
  KySlideShowEffectDefaultDatas(const KySlideShowEffectDefaultDatas&) = delete;
  KySlideShowEffectDefaultDatas& operator=(const KySlideShowEffectDefaultDatas&) = delete;

  // Reads the list again from the roots (a missing or unreadable file: no styles).
  void allDatasInit();
  // Test hook: other roots, then allDatasInit.
  void setFoldersForTesting(std::filesystem::path downloadedFolder, std::filesystem::path resourceFolder);

  // The file for a path relative to the roots: the downloaded one when it exists there, else the resource
  // folder's (whether it exists or not). Empty for a path that would leave its root.
  std::string pathForCMSResource(const std::string& relativePath) const;

  // The style ids in file order (a repeated id appears at each of its positions).
  const std::vector<std::int64_t>& dataOrder() const { return dataOrder_; }
  // Copies of the styles in dataOrder's order (a repeated id gives the same, later, style each time).
  std::vector<KySlideShowEffectData> allEffectDatas() const;
  // The default style; null when the list is empty.
  const KySlideShowEffectData* defaultSelectedData() const;
  std::optional<std::int64_t> defaultSelectedId() const { return defaultSelectedId_; }
  // The style of that id; null when none has it.
  const KySlideShowEffectData* effectData(std::int64_t identifier) const;
  // `type` when a style has it, else the default id (0 without styles).
  std::int64_t effectiveAnimateTypeForType(std::int64_t type) const;

  // The resolved files of the style `type` (looked up as given: pass an effective id). Empty for an unknown id.
  std::string templateFilePathWithAnimateType(std::int64_t type) const;
  std::string filterFilePathWithAnimateType(std::int64_t type) const;
  std::string musicFilePathWithAnimateType(std::int64_t type) const;
  std::string imageFilePathWithAnimateType(std::int64_t type) const;

  // Reloads the list on the main queue, then posts KySlideStoryStyleCMSDataDidChanged. Returns at once.
  void updateDataFromCMSResource();
  // Pack host: enabling or replacing the pack reloads the list; disabling changes nothing until the next start.
  void enableResourceItem(const std::shared_ptr<HoxResourceItem>& item) override;
  void replaceOldResourceItem(const std::shared_ptr<HoxResourceItem>& oldItem,
                              const std::shared_ptr<HoxResourceItem>& newItem) override;

 private:
  // Whether `relativePath` may be looked up: relative, without "..", not empty.
  static bool isContainedRelativePath(const std::string& relativePath);
  std::string styleFilePath(std::int64_t type, const std::string& fileName) const;

  std::filesystem::path downloadedFolder_;
  std::filesystem::path resourceFolder_;
  std::vector<std::int64_t> dataOrder_;
  std::map<std::int64_t, KySlideShowEffectData> cache_;
  std::optional<std::int64_t> defaultSelectedId_;
};
