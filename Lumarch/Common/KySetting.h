#pragma once
// What the application remembers between launches, over the standard user defaults: the favourite folders (with
// their bookmarks, handed to the face service), sort and grouping types, grid row sizes, the face-analysis
// switch; and where the application keeps its own files under its support folder. Reached through
// sharedInstance() from every page. Safe from any thread; the favourite-folder notifications are always posted on
// the main thread (a caller on another thread waits until they have been).
//
// The cached integer settings are read once and then kept: a change another process makes to them is not seen.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform {
class UserDefaults;
}
class HGBookmark;

inline constexpr const char* Ky_FileListSortTypeNotification = "Ky_FileListSortTypeNotification";
inline constexpr const char* Ky_DeviceFileListSortTypeNotification = "Ky_DeviceFileListSortTypeNotification";
// userInfo "paths" (std::vector<std::string>): the folders added / the folders asked to be removed.
inline constexpr const char* Ky_DidAddFavorPathsNotification = "Ky_DidAddFavorPathsNotification";
inline constexpr const char* Ky_DidRemoveFavorPathsNotification = "Ky_DidRemoveFavorPathsNotification";

// A sort order by one key.
struct KySortDescriptor {
  std::string key;
  bool ascending = true;
  bool operator==(const KySortDescriptor&) const = default;
};

class KySetting {
 public:
  // Favourite-folder URL text ("file:///home/u/Pictures/") to its bookmark data.
  using BookmarkDataDict = std::map<std::string, platform::Data>;

  // Settings keys.
  static constexpr const char* kFileSortKey = "Preference_FileSortKey";
  static constexpr const char* kFileSortAscendingKey = "Preference_FileSortAscending";
  static constexpr const char* kDirectorySortKey = "Preference_DirectorySortKey";
  static constexpr const char* kDirectoryAscendingKey = "Preference_DirectoryAscending";
  static constexpr const char* kDeleteImagesNotPromptKey = "Preference_DeleteImagesNotPrompt";
  static constexpr const char* kPreviewDeleteImageNotPromptKey = "Preference_PreviewDeleteImageNotPrompt";
  static constexpr const char* kShowHiddenFilesKey = "Preference_ShowHiddenFiles";
  static constexpr const char* kFavorPathsKey = "Preference_FavorPaths";
  static constexpr const char* kPopUpMenuTitlesKey = "Ky_Preference_KyImagePopUpMenuTitles";
  static constexpr const char* kNeedCalculateFirstFigureCircleKey = "Ky_Preference_NeedCalculateFirstFigureCircle";
  static constexpr const char* kImageRowItemCountKey = "Preference_ImageRowItemCount";
  static constexpr const char* kLocationRowItemCountKey = "Preference_LocationRowItemCount";
  static constexpr const char* kFindDupsRowItemCountKey = "Preference_FindDupsRowItemCount";
  static constexpr const char* kFaceClusterEnabledKey = "Preference_FaceClusterEnabled";
  static constexpr const char* kFileListSortTypeKey = "Ky_Preference_FileListSortType";
  static constexpr const char* kDeviceFileListSortTypeKey = "Ky_Preference_DeviceFileListSortType";

  // The one settings object over the standard user defaults, created on first use (thread-safely).
  static KySetting& sharedInstance();
  // Settings over `defaults` and `bookmarks` (tests and tools); both must outlive the object. Registers the
  // defaults of the preference keys on `defaults`.
  KySetting(platform::UserDefaults& defaults, HGBookmark& bookmarks);
  KySetting(const KySetting&) = delete;
  KySetting& operator=(const KySetting&) = delete;

  // Where the favourite folders' bookmarks go for the face service (the folder-access store installs it), and
  // how the face service is told to re-read them (the face-cluster client installs it). Until installed, the
  // step is skipped. Process-wide; called on the thread that changes the favourites.
  static void setBookmarkDataDictHandler(std::function<void(const BookmarkDataDict&)> handler);
  static void setUpdatePathAuthHandler(std::function<void()> handler);

  // --- Plain settings ---
  KySortDescriptor dirSortDescriptor();
  void setDirSortDescriptor(const KySortDescriptor& descriptor);  // written to disk at once
  bool showHiddenFiles();
  void setShowHiddenFiles(bool show);                              // written to disk at once
  std::vector<std::string> favorPaths();
  void setFavorPaths(const std::vector<std::string>& paths);      // written to disk at once
  std::vector<std::string> KyImagePopUpMenuItemTitles();
  void setKyImagePopUpMenuItemTitles(const std::vector<std::string>& titles);  // written to disk at once
  bool faceClusterEnabled();
  void setFaceClusterEnabled(bool enabled);
  // Whether the application runs confined; this build never does, so false.
  bool isStoreVersion() const { return false; }
  void setIsStoreVersion(bool value) { isStoreVersion_ = value; }  // kept, never read (as before)
  // "AppleShowScrollBars" of the defaults equals "Always"; the scroll bar width follows (32, else 10).
  bool isAlwaysShowScrollbar();
  int systemScrollbarWidth();
  // The bundle's "PeloraPublicationType": "beta" 0, "stable" 1, "appstore" 2, anything else or none 0.
  int publicationType() const;
  std::string peloraVersion() const;  // the bundle's short version
  // The favourite folders without those that lie inside another favourite (whole path components compared).
  std::vector<std::string> getPermissionAllowedDirectories();

  // --- Cached integer settings: read once, then kept; setters store without forcing a write ---
  std::int64_t imageRowCount();         // 10 when unset or not positive
  void setImageRowCount(std::int64_t count);
  std::int64_t locationRowItemCount();  // 6 when unset or not positive
  void setLocationRowItemCount(std::int64_t count);
  std::int64_t findDupsRowItemCount();  // 6 when unset or not positive
  void setFindDupsRowItemCount(std::int64_t count);
  std::uint64_t imageSetOrderType();    // 5 (month) when unset or 0
  void setImageSetOrderType(std::uint64_t type);        // posts Ky_FileListSortTypeNotification
  std::uint64_t deviceImageSetOrderType();              // 5 (month) when unset or 0
  void setDeviceImageSetOrderType(std::uint64_t type);  // posts Ky_DeviceFileListSortTypeNotification

  // --- Favourite folders ---
  // Desktop, Documents, Downloads, Pictures (Pictures, Downloads when confined), with links resolved.
  std::vector<std::string> defaultFavorPaths() const;
  // Adds the paths (or "file:" URLs) not yet favourites, bookmarks each, stores the list and posts
  // Ky_DidAddFavorPathsNotification with the added ones; then, in every case, refreshes folder access
  // (requestFileURLAuth) and tells the face service. Always true.
  bool addFavorPaths(const std::vector<std::string>& paths);
  // Removes the given paths from the favourites; when any was a favourite, stores the list and posts
  // Ky_DidRemoveFavorPathsNotification with the given list. Bookmarks stay stored. Always true.
  bool removeFavorPaths(const std::vector<std::string>& paths);
  // Re-opens every favourite through its bookmark, drops the favourites that no longer exist, and hands the
  // bookmarks of the others to the face service's store.
  void requestFileURLAuth();

  // --- The application's files: <support>/com.orvane.halcyra/... (null when no support folder exists) ---
  static std::optional<std::string> logsPath();                // .../Logs (made by the file logger)
  static std::optional<std::string> appTrashPath();            // .../trash
  static std::optional<std::string> deviceImageTrashPath();    // .../trash/device_image
  static std::optional<std::string> deviceVideoTrashPath();    // .../trash/device_video
  static std::optional<std::string> reportTmpFilePath();       // .../report_event.txt
  static std::optional<std::string> pullResourcesPath();       // .../PullResources/CMSConfig, created
  static std::optional<std::string> pullSlideStoryStylePath(); // .../PullResources/SlideStoryStyle, created
  // Creates the trash folder when missing (its parent must exist; errors ignored).
  static void makeAppDataPath();
  // <support>/<bundle id>/<subPath>, created with its parents when missing; null when it cannot be, or when the
  // sub path is absolute or climbs out with "..".
  static std::optional<std::string> userDataPathWithSubPath(const std::string& subPath);

 private:
  void postOnMainThread(const char* name, const std::vector<std::string>& paths);
  std::int64_t cachedRowCount(std::atomic<std::int64_t>& field, const char* key, std::int64_t fallback);
  std::uint64_t cachedOrderType(std::atomic<std::uint64_t>& field, const char* key);

  platform::UserDefaults& defaults_;  // borrowed
  HGBookmark& bookmarks_;             // borrowed
  // Cached settings: 0 means not read yet. Atomic because pages on several threads read them.
  std::atomic<std::int64_t> imageRowCount_{0};
  std::atomic<std::int64_t> locationRowItemCount_{0};
  std::atomic<std::int64_t> findDupsRowItemCount_{0};
  std::atomic<std::uint64_t> imageSetOrderType_{0};
  std::atomic<std::uint64_t> deviceImageSetOrderType_{0};
  std::atomic<bool> isStoreVersion_{false};
};
