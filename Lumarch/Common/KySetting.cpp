#include "Lumarch/Common/KySetting.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Lumarch/Common/DirectoryLocations.h"
#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyPaths_p.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

std::mutex gHandlersMu;  // guards the two handlers below
std::function<void(const KySetting::BookmarkDataDict&)> gBookmarkDataDictHandler;
std::function<void()> gUpdatePathAuthHandler;

constexpr const char* kShowScrollBarsKey = "AppleShowScrollBars";

Value stringArray(const std::vector<std::string>& items) {
  Value::Array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return Value(std::move(a));
}

// <support>/<bundle identifier>
std::optional<fs::path> applicationFolder() {
  auto support = DirectoryLocations::applicationSupportDirectory();
  if (!support) return std::nullopt;
  return fs::path(*support) / platform::Bundle::main().identifier();
}

std::optional<std::string> inApplicationFolder(const fs::path& relative) {
  auto base = applicationFolder();
  if (!base) return std::nullopt;
  return (*base / relative).string();
}

bool existsAt(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

KySetting& KySetting::sharedInstance() {
  static KySetting* shared =
      new KySetting(platform::UserDefaults::standardUserDefaults(), HGBookmark::defaultShareBookmark());
  return *shared;
}

KySetting::KySetting(platform::UserDefaults& defaults, HGBookmark& bookmarks)
    : defaults_(defaults), bookmarks_(bookmarks) {
  Value::Dictionary registered;
  registered.emplace(kFileSortKey, Value("relativePath"));
  registered.emplace(kFileSortAscendingKey, Value(false));
  registered.emplace(kDirectorySortKey, Value("relativePath"));
  registered.emplace(kDirectoryAscendingKey, Value(true));
  registered.emplace(kDeleteImagesNotPromptKey, Value(false));
  registered.emplace(kPreviewDeleteImageNotPromptKey, Value(false));
  registered.emplace(kShowHiddenFilesKey, Value(false));
  registered.emplace(kFavorPathsKey, stringArray(defaultFavorPaths()));
  registered.emplace(kPopUpMenuTitlesKey, Value(Value::Array{}));
  registered.emplace(kNeedCalculateFirstFigureCircleKey, Value(true));
  defaults_.registerDefaults(registered);
}

void KySetting::setBookmarkDataDictHandler(std::function<void(const BookmarkDataDict&)> handler) {
  std::lock_guard<std::mutex> lock(gHandlersMu);
  gBookmarkDataDictHandler = std::move(handler);
}

void KySetting::setUpdatePathAuthHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(gHandlersMu);
  gUpdatePathAuthHandler = std::move(handler);
}

// --- Plain settings ---

KySortDescriptor KySetting::dirSortDescriptor() {
  return {defaults_.stringForKey(kDirectorySortKey).value_or(std::string()), defaults_.boolForKey(kDirectoryAscendingKey)};
}

void KySetting::setDirSortDescriptor(const KySortDescriptor& descriptor) {
  (void)defaults_.setObject(Value(descriptor.key), kDirectorySortKey);  // a string is always storable
  defaults_.setBool(descriptor.ascending, kDirectoryAscendingKey);
  (void)defaults_.synchronize();  // a failed write stays pending and is retried
}

bool KySetting::showHiddenFiles() { return defaults_.boolForKey(kShowHiddenFilesKey); }

void KySetting::setShowHiddenFiles(bool show) {
  defaults_.setBool(show, kShowHiddenFilesKey);
  (void)defaults_.synchronize();  // retried later on failure
}

std::vector<std::string> KySetting::favorPaths() {
  if (auto paths = defaults_.stringArrayForKey(kFavorPathsKey)) return std::move(*paths);
  // A stored value of another kind (a hand-edited or damaged file) would leave the sidebar without one folder: the
  // registered default folders stand in. The stored value stays as it is until the user changes the favourites.
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    KyLogError("the favourite folders setting \"%s\" is not a list of paths (%s); showing the default folders",
               kFavorPathsKey, defaults_.objectForKey(kFavorPathsKey).debugDescription().substr(0, 200).c_str());
  }
  return defaultFavorPaths();
}

void KySetting::setFavorPaths(const std::vector<std::string>& paths) {
  (void)defaults_.setObject(stringArray(paths), kFavorPathsKey);  // strings are always storable
  (void)defaults_.synchronize();                                  // retried later on failure
}

std::vector<std::string> KySetting::KyImagePopUpMenuItemTitles() {
  return defaults_.stringArrayForKey(kPopUpMenuTitlesKey).value_or(std::vector<std::string>());
}

void KySetting::setKyImagePopUpMenuItemTitles(const std::vector<std::string>& titles) {
  (void)defaults_.setObject(stringArray(titles), kPopUpMenuTitlesKey);  // strings are always storable
  (void)defaults_.synchronize();                                        // retried later on failure
}

bool KySetting::faceClusterEnabled() { return defaults_.boolForKey(kFaceClusterEnabledKey); }

void KySetting::setFaceClusterEnabled(bool enabled) { defaults_.setBool(enabled, kFaceClusterEnabledKey); }

bool KySetting::isAlwaysShowScrollbar() { return defaults_.stringForKey(kShowScrollBarsKey) == "Always"; }

int KySetting::systemScrollbarWidth() { return isAlwaysShowScrollbar() ? 32 : 10; }

int KySetting::publicationType() const {
  const auto type = platform::Bundle::main().infoValue("PeloraPublicationType");
  if (type == "stable") return 1;
  if (type == "appstore") return 2;
  return 0;
}

std::string KySetting::peloraVersion() const { return platform::Bundle::main().shortVersion(); }

std::vector<std::string> KySetting::getPermissionAllowedDirectories() {
  return ky::internal::rootPathsOfPaths(favorPaths());
}

// --- Cached integers ---

std::int64_t KySetting::cachedRowCount(std::atomic<std::int64_t>& field, const char* key, std::int64_t fallback) {
  if (const auto cached = field.load(); cached != 0) return cached;
  const std::int64_t stored = defaults_.integerForKey(key);
  const std::int64_t value = stored > 0 ? stored : fallback;
  field.store(value);
  return value;
}

std::uint64_t KySetting::cachedOrderType(std::atomic<std::uint64_t>& field, const char* key) {
  if (const auto cached = field.load(); cached != 0) return cached;
  std::uint64_t value = static_cast<std::uint64_t>(defaults_.integerForKey(key));
  if (value == 0) value = 5;
  field.store(value);
  return value;
}

std::int64_t KySetting::imageRowCount() { return cachedRowCount(imageRowCount_, kImageRowItemCountKey, 10); }

void KySetting::setImageRowCount(std::int64_t count) {
  imageRowCount_.store(count);
  defaults_.setInteger(count, kImageRowItemCountKey);
}

std::int64_t KySetting::locationRowItemCount() {
  return cachedRowCount(locationRowItemCount_, kLocationRowItemCountKey, 6);
}

void KySetting::setLocationRowItemCount(std::int64_t count) {
  locationRowItemCount_.store(count);
  defaults_.setInteger(count, kLocationRowItemCountKey);
}

std::int64_t KySetting::findDupsRowItemCount() {
  return cachedRowCount(findDupsRowItemCount_, kFindDupsRowItemCountKey, 6);
}

void KySetting::setFindDupsRowItemCount(std::int64_t count) {
  findDupsRowItemCount_.store(count);
  defaults_.setInteger(count, kFindDupsRowItemCountKey);
}

std::uint64_t KySetting::imageSetOrderType() { return cachedOrderType(imageSetOrderType_, kFileListSortTypeKey); }

void KySetting::setImageSetOrderType(std::uint64_t type) {
  imageSetOrderType_.store(type);
  defaults_.setInteger(static_cast<std::int64_t>(type), kFileListSortTypeKey);
  platform::NotificationCenter::defaultCenter().post(Ky_FileListSortTypeNotification);
}

std::uint64_t KySetting::deviceImageSetOrderType() {
  return cachedOrderType(deviceImageSetOrderType_, kDeviceFileListSortTypeKey);
}

void KySetting::setDeviceImageSetOrderType(std::uint64_t type) {
  deviceImageSetOrderType_.store(type);
  defaults_.setInteger(static_cast<std::int64_t>(type), kDeviceFileListSortTypeKey);
  platform::NotificationCenter::defaultCenter().post(Ky_DeviceFileListSortTypeNotification);
}

// --- Favourite folders ---

std::vector<std::string> KySetting::defaultFavorPaths() const {
  using platform::SearchPathDirectory;
  const std::vector<SearchPathDirectory> folders =
      isStoreVersion()
          ? std::vector<SearchPathDirectory>{SearchPathDirectory::kPictures, SearchPathDirectory::kDownloads}
          : std::vector<SearchPathDirectory>{SearchPathDirectory::kDesktop, SearchPathDirectory::kDocuments,
                                             SearchPathDirectory::kDownloads, SearchPathDirectory::kPictures};
  std::vector<std::string> paths;
  for (auto dir : folders) {
    if (auto p = platform::SearchPaths::directory(dir)) paths.push_back(ky::internal::localPath(p->string()));
  }
  return paths;
}

void KySetting::postOnMainThread(const char* name, const std::vector<std::string>& paths) {
  platform::DispatchQueue::runOnMainSync([&] {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, {{"paths", paths}});
  });
}

bool KySetting::addFavorPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> favourites = favorPaths();
  std::vector<std::string> added;
  for (const auto& element : paths) {
    const std::string path = ky::internal::localPath(element);
    if (path.empty()) continue;
    if (std::find(favourites.begin(), favourites.end(), path) != favourites.end()) continue;
    if (std::find(added.begin(), added.end(), path) != added.end()) continue;  // listed twice in one call
    added.push_back(path);
    (void)bookmarks_.saveOpenFileToBookmarkWithFilePath(path);  // a folder without bookmark just gets no access
  }
  if (!added.empty()) {
    favourites.insert(favourites.end(), added.begin(), added.end());
    setFavorPaths(favourites);
    postOnMainThread(Ky_DidAddFavorPathsNotification, added);
  }
  requestFileURLAuth();
  std::function<void()> updatePathAuth;
  {
    std::lock_guard<std::mutex> lock(gHandlersMu);
    updatePathAuth = gUpdatePathAuthHandler;
  }
  if (updatePathAuth) updatePathAuth();
  return true;
}

bool KySetting::removeFavorPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> favourites = favorPaths();
  const auto isGiven = [&](const std::string& f) { return std::find(paths.begin(), paths.end(), f) != paths.end(); };
  if (std::any_of(favourites.begin(), favourites.end(), isGiven)) {
    favourites.erase(std::remove_if(favourites.begin(), favourites.end(), isGiven), favourites.end());
    setFavorPaths(favourites);
    postOnMainThread(Ky_DidRemoveFavorPathsNotification, paths);
  }
  return true;
}

void KySetting::requestFileURLAuth() {
  BookmarkDataDict bookmarkData;
  std::vector<std::string> missing;
  for (const auto& path : favorPaths()) {
    const auto resolved = bookmarks_.BookmarkStartAccessingSecurityScopedResourceWithFilePath(path);
    if (!existsAt(path)) {
      missing.push_back(path);
      continue;
    }
    if (resolved) {
      std::error_code ec;
      const bool isDirectory = fs::is_directory(*resolved, ec);
      bookmarkData[ky::internal::fileUrlString(*resolved, isDirectory)] = HGBookmark::bookmarkDataForPath(*resolved);
    }
  }
  removeFavorPaths(missing);
  std::function<void(const BookmarkDataDict&)> handOver;
  {
    std::lock_guard<std::mutex> lock(gHandlersMu);
    handOver = gBookmarkDataDictHandler;
  }
  if (handOver) handOver(bookmarkData);
}

// --- Files ---

std::optional<std::string> KySetting::logsPath() { return inApplicationFolder("Logs"); }

std::optional<std::string> KySetting::appTrashPath() { return inApplicationFolder("trash"); }

std::optional<std::string> KySetting::deviceImageTrashPath() { return inApplicationFolder("trash/device_image"); }

std::optional<std::string> KySetting::deviceVideoTrashPath() { return inApplicationFolder("trash/device_video"); }

std::optional<std::string> KySetting::reportTmpFilePath() { return inApplicationFolder("report_event.txt"); }

std::optional<std::string> KySetting::pullResourcesPath() {
  return userDataPathWithSubPath("PullResources/CMSConfig");
}

std::optional<std::string> KySetting::pullSlideStoryStylePath() {
  return userDataPathWithSubPath("PullResources/SlideStoryStyle");
}

void KySetting::makeAppDataPath() {
  auto trash = appTrashPath();
  if (!trash || existsAt(*trash)) return;
  // No intermediate folders; errors ignored. Owner-only: it holds the user's deleted photos.
  (void)::mkdir(trash->c_str(), platform::kPrivateFolderMode);
}

std::optional<std::string> KySetting::userDataPathWithSubPath(const std::string& subPath) {
  const fs::path relative(subPath);
  if (relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  auto path = inApplicationFolder(relative);
  if (!path) return std::nullopt;
  if (existsAt(*path)) return path;
  std::error_code ec;
  platform::createPrivateDirectories(*path, ec);
  if (!fs::is_directory(*path, ec)) return std::nullopt;
  return path;
}
