#pragma once
// The one shared model of the user's media on disk. At launch it makes a node for every favourite folder, asks the
// Photos-library finder for the libraries, loads every folder tree in parallel (one load operation per folder) and
// collects every image and video into flat lists, newest first; then it posts
// Ky_FileSystemFinishLoadingNotification, the start signal of most organising services. Afterwards it keeps the
// model fresh (favourites added and removed, library changes, folder-change batches of the folder watch, copy and
// move tasks), keeps the application's own trash, and trashes, deletes, renames and creates files and folders.
//
// Threads. The lists are immutable snapshots replaced whole: a reader holds whichever was current when it read.
// Loading runs on the loader's operation queue; collections and refreshes are barrier tasks on the concurrent queue
// "KyFSManagerFilesLoadQueue", which wait for the main thread to deliver their notifications, so the main thread
// must never wait synchronously for that queue. Operations say where they run; unless said otherwise they run on
// the caller's thread and may be called from any thread.
//
// Failures. File moves, renames and trash hand-overs that fail are reported to the caller (a false result, the
// failed list, an error) and announce nothing; stored records are removed only once their file has really moved.
// Files inside a Photos library are never moved into the application's trash.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFSLoader.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

class KyFileSystemItem;
class KyFSDirectoryItem;
class KyFSLibraryItem;
class KyFSImageItem;
class KyFSVideoItem;
class KyFSFSEventPathMonitor;
class KyPhotosLibraryManager;
class KySetting;
struct KyPhotosLibrary;
namespace ky::internal {
class KyTrashTimeStore;
}

// Posted by the manager (object null). Each name string equals its identifier.
inline constexpr const char* Ky_FileSystemFinishLoadingNotification = "Ky_FileSystemFinishLoadingNotification";
inline constexpr const char* Ky_PhotoLibraryFinishLoadingNotification = "Ky_PhotoLibraryFinishLoadingNotification";
inline constexpr const char* Ky_FSEventRefreshNotification = "Ky_FSEventRefreshNotification";
inline constexpr const char* Ky_NeedUpdateSelectedNodeNotification = "Ky_NeedUpdateSelectedNodeNotification";
inline constexpr const char* Ky_TrashFinishLoadingNotification = "Ky_TrashFinishLoadingNotification";
inline constexpr const char* Ky_TrashFileCountChangedNotification = "Ky_TrashFileCountChangedNotification";
inline constexpr const char* Ky_DeleteLibraryImageNotification = "Ky_DeleteLibraryImageNotification";
inline constexpr const char* Ky_UpdateImageTagsNotification = "Ky_UpdateImageTagsNotification";
// userInfo "new_folder_path" and "old_folder_path" (std::string); posted only for a rename that happened.
inline constexpr const char* Ky_OnRenameFolderNotification = "Ky_OnRenameFolderNotification";
// Observed. userInfo "images" (std::vector<std::string>, file paths).
inline constexpr const char* Ky_ShouldDeleteImageNotification = "Ky_ShouldDeleteImageNotification";
// Observed. userInfo "paths" (std::vector<std::string>, folder paths).
inline constexpr const char* Ky_ShouldDeleteDirectoryNotification = "Ky_ShouldDeleteDirectoryNotification";
inline constexpr const char* Ky_DidDeleteDirectoryNotification = "Ky_DidDeleteDirectoryNotification";
// Observed, no userInfo: the trash list is re-read.
inline constexpr const char* Ky_TrashFileChangedNotification = "Ky_TrashFileChangedNotification";

class KyFSManager : public KyFSLoadOperationDelegate,
                    public KyFileOperationSessionDelegate,
                    public std::enable_shared_from_this<KyFSManager> {
 public:
  template <class T>
  using Snapshot = std::shared_ptr<const std::vector<std::shared_ptr<T>>>;
  using NodeList = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using ImageList = std::vector<std::shared_ptr<KyFSImageItem>>;
  using VideoList = std::vector<std::shared_ptr<KyFSVideoItem>>;
  using DirectoryList = std::vector<std::shared_ptr<KyFSDirectoryItem>>;
  using LibraryList = std::vector<std::shared_ptr<KyFSLibraryItem>>;
  // Completions of the node operations: the nodes done, then those left where they were (failed or refused).
  using ItemsCompletion = std::function<void(const NodeList& done, const NodeList& notDone)>;
  using LibraryItemsCallback = std::function<void(const NodeList& libraryItems)>;
  // The current image list (never null: empty when none) and null, or an error naming the paths that failed.
  using PathsCompletion = std::function<void(const ImageList& images, const std::optional<platform::Error>& error)>;
  using TrashCompletion = std::function<void(const NodeList& trashItems, const std::optional<platform::Error>& error)>;

  enum class Field { kCommons, kLibrarys, kLoadedLibrary };
  using FieldObserver = std::function<void(Field field)>;

  // What a manager works with. Empty members: the application's shared ones.
  struct Environment {
    KySetting* settings = nullptr;  // must outlive the manager
    std::shared_ptr<KyPhotosLibraryManager> libraryFinder;
    std::shared_ptr<KyFSFSEventPathMonitor> monitor;
    std::shared_ptr<KyFileOperationSession> session;
    std::function<double()> clock;  // seconds since 1970; trash times and their age
    bool startMonitor = true;       // start the folder watch when the manager is made
  };

  // The shared manager, made on first use (once per process) and never torn down: the delegate of the shared
  // file-operation session, with the folder watch started.
  static KyFSManager& sharedManager();
  // A manager of its own (tests, tools), set up like the shared one over `environment`.
  static std::shared_ptr<KyFSManager> create(Environment environment);
  static std::shared_ptr<KyFSManager> create();

  KyFSManager(const KyFSManager&) = delete;
  KyFSManager& operator=(const KyFSManager&) = delete;
  ~KyFSManager() override;

  // --- Loading (launch) ---
  // The start-up entry, once, on the main thread: builds the favourite nodes, asks for the libraries and reads the
  // trash, then returns; loading goes on in the background and ends in Ky_FileSystemFinishLoadingNotification (not
  // posted at all when there is neither a favourite folder nor an accessible library).
  void preloadFileSystem();
  // The loader has work, or the image list is being collected.
  bool isLoading() const;
  // Queues one collection step (a barrier task on the load queue) and returns.
  void loadImagesAndVideos();
  // Collects the video lists on the caller's thread.
  void loadTotalVideos();

  // --- Lists (snapshots; empty until loaded, except totalImages(), which is null until the first collection) ---
  Snapshot<KyFSDirectoryItem> commons() const;
  Snapshot<KyFSLibraryItem> librarys() const;
  Snapshot<KyFSImageItem> totalImages() const;
  Snapshot<KyFSVideoItem> totalVideos() const;
  Snapshot<KyFSImageItem> libraryImages() const;
  Snapshot<KyFSImageItem> allImagesExceptLibrary() const;
  Snapshot<KyFSVideoItem> totalBigVideos() const;
  Snapshot<KyFileSystemItem> trashItems() const;
  Snapshot<KyFileSystemItem> trashMediaItems() const;
  Snapshot<KyFSImageItem> screenShotImages() const;
  void setScreenShotImages(Snapshot<KyFSImageItem> images);
  bool hasPhotoLibrary() const { return hasPhotoLibrary_.load(); }
  bool loadedLibrary() const { return loadedLibrary_.load(); }

  // Observers of `commons`, `librarys` and `loadedLibrary`, told of every assignment on the assigning thread.
  std::uint64_t addFieldObserver(Field field, FieldObserver observer);
  void removeFieldObserver(std::uint64_t id);

  // --- Refresh and queries ---
  // Re-scans those folders and, when anything changed, re-collects and announces (Ky_FSEventRefreshNotification and
  // Ky_NeedUpdateSelectedNodeNotification on the main thread, then Ky_FileSystemFinishLoadingNotification). While a
  // load runs, the paths wait and are re-scanned after it.
  void updatePaths(const std::vector<std::string>& paths);
  // A batch of the folder watch: library changes reload the libraries, other folders are re-scanned.
  void checkPaths(const std::vector<std::string>& paths);
  // Re-scans the folder nodes of `paths`; answers those that changed, in order. Caller's thread.
  DirectoryList updateDirectory(const std::vector<std::string>& paths);
  // The nodes of `path`: a library path gives the one library holding it (nothing when none does); any other path
  // the folder's node in every favourite tree holding it (possibly none).
  std::optional<DirectoryList> findDirectory(const std::string& path);
  // Every image of the folder tree, re-scanning each folder on the way. Caller's thread.
  ImageList totalImages(const std::shared_ptr<KyFSDirectoryItem>& node);
  // The images of the mounted external disk at `volumePath`; empty when no disk matches or its tree is not built.
  ImageList imagesFromEDisk(const std::string& volumePath);
  void addCommonsWithPaths(const std::vector<std::string>& paths);
  void removeCommonsWithPaths(const std::vector<std::string>& paths);
  void updatePhotosLibrariesList();
  void updateLibrarys();
  // Sorts a batch into "a library changed" and the other folder paths, on the caller's thread.
  void checkLibraryPaths(const std::vector<std::string>& paths,
                         const std::function<void(bool libraryChanged, const std::vector<std::string>& folders)>& block);
  void refreshFileSystemAfterTaskFinished(KyFileOperationTask& task);
  // Text searches over totalImages() (empty while loading): by file name, grouped by creation day
  // ("yyyy年MM月dd日"), at most 10 days, newest first; and by a creation-date rendering equal to the text.
  std::vector<std::map<std::string, ImageList>> searchByKyFSManagerwithInputStr(const std::string& text);
  std::vector<std::map<std::string, ImageList>> searchDateByKyFSManagerwithInputStr(const std::string& text);
  static std::vector<std::map<std::string, ImageList>> sortArrayByNSDate(const std::map<std::string, ImageList>& days);

  // --- Trash, delete, rename and tags ---
  // A name that is free in `folder`: the name itself, else "<stem> (n)<ext>" for the first free n.
  static std::string findEmptyFileNameWithDirectory(const std::filesystem::path& folder, const std::string& fileName);
  // Moves one file into the application's trash, marking when and (unless it is an external device's) where from.
  // True when it now lies in the trash (also when it already did); false, with nothing changed, when it is a Photos
  // library file or the move failed.
  bool trashFileItem(const std::shared_ptr<KyFileSystemItem>& node);
  // Asked on the load queue just before each file's own move; false leaves that file where it is (not done).
  using MoveCheck = std::function<bool(const KyFileSystemItem& node)>;
  // Moves the files into the trash on the load queue (Photos-library files are left where they are), removes the
  // stored record of each file moved, re-reads the trash and calls `completion` on the main thread. With `check`,
  // a file moves only when it answers true at that moment.
  void trashFileItems(const NodeList& nodes, ItemsCompletion completion, MoveCheck check = {});
  // As trashFileItems, handing the files to the system Trash instead; the application's trash is not re-read.
  void deleteFileItems(const NodeList& nodes, ItemsCompletion completion, MoveCheck check = {});
  // The same, reporting the Photos-library files to `libraryItems` (caller's thread, before the work is queued).
  void trashFileItemsSystemPhotoLibrary(const NodeList& nodes, LibraryItemsCallback libraryItems,
                                        ItemsCompletion completion);
  void deleteFileItemsSystemPhotoLibrary(const NodeList& nodes, LibraryItemsCallback libraryItems,
                                         ItemsCompletion completion);
  // Synchronous: moves the files into the application's trash (`toTrash`) or hands them to the system Trash.
  // Photos-library files (unless `fromDevice`) are left alone and announced with
  // Ky_DeleteLibraryImageNotification. True when every other file went where asked.
  bool deleteFiles(const std::vector<std::string>& paths, bool fromDevice, bool toTrash, PathsCompletion completion);
  // Hands the files to the system Trash, flushes the watch and, with a completion, re-reads the trash.
  void deleteDeviceForeverByPaths(const std::vector<std::string>& paths, TrashCompletion completion);
  // Hands each path to the system Trash; answers the paths that could not be.
  std::vector<std::string> deleteImagesByPaths(const std::vector<std::string>& paths);
  // Purges the trash items 30 days old or older (to the system Trash), by isTrashItemDue.
  void checkAndUpdateTrashFiles();
  // The one rule of the trash's ages, which the recently-deleted page shows and purges by too (times in seconds
  // since 1970). A file without a known trash time (0 or below) counts from `now`: it is never taken for one
  // trashed in 1970 and purged at once.
  static constexpr double kTrashKeepDays = 30;
  static double effectiveTrashTime(double trashTime, double now) { return trashTime > 0 ? trashTime : now; }
  // Due at 30.0 days and after.
  static bool isTrashItemDue(double trashTime, double now) {
    return (now - effectiveTrashTime(trashTime, now)) / 86400.0 >= kTrashKeepDays;
  }
  // Re-reads the trash folder and posts Ky_TrashFinishLoadingNotification and Ky_TrashFileCountChangedNotification
  // on the caller's thread.
  void updateTrashImage();
  void loadTrash();
  void loadTrashImages();
  void wholeLoadTrash() { updateTrashImage(); }
  // When the item was trashed (seconds since 1970): its "LastTrashTime", or, for a file that cannot carry the
  // attribute, the time the manager recorded for it; 0 when neither is known.
  double trashTimeOfItem(const KyFileSystemItem& item) const;
  // Creates a folder with the default name made unique in `parentPath`; its path, or nothing on failure.
  std::optional<std::string> createFolderByPath(const std::string& parentPath);
  std::filesystem::path getCreateFolderName(const std::string& parentPath);
  // Moves a folder; on success re-scans and re-collects and posts Ky_OnRenameFolderNotification. False (nothing
  // announced) when the move failed, also when something already lies at the new path.
  bool renameFolder(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
  // Moves one file, never replacing anything; on success re-scans its new folder.
  bool renameImagePath(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
  // Sets the tag on the listed nodes (not stored) and posts Ky_UpdateImageTagsNotification on the main thread. The
  // pages list only the files whose grade the store took (KyImageItemModel::setGrade).
  void updateImagesTag(const std::vector<std::uint64_t>& inodes, std::int32_t tag);

  // --- Delegates ---
  void finishLoadingItem(const std::shared_ptr<KyFSDirectoryItem>& item) override;
  void fileOperationSessionTaskDidBegan(KyFileOperationSession& session, KyFileOperationTask& task) override;
  void fileOperationSessionTaskDidFinished(KyFileOperationSession& session, KyFileOperationTask& task) override;
  void fileOperationSessionTaskDidCancelled(KyFileOperationSession& session, KyFileOperationTask& task) override;

  // --- Parts, for tests and tools ---
  KyFSLoader& loader() { return *loader_; }
  const platform::DispatchQueue& filesLoadQueue() const { return filesLoadQueue_; }
  KyFSFSEventPathMonitor& monitor() const { return *monitor_; }
  // Paths waiting for the current load to end.
  std::vector<std::string> pendingPaths() const;

 private:
  explicit KyFSManager(Environment environment);
  void start();
  double now() const;
  void registerObservers();
  void notifyField(Field field);

  // Loading (KyFSManager.cpp).
  void loadCommonsInitial();
  void loadLibs(const std::vector<KyPhotosLibrary>& libraries);
  void loadCommonsFinial();
  void handToLoader(const std::shared_ptr<KyFSDirectoryItem>& node);
  // Hands out a whole batch as one step of the count, so the pass cannot end before the batch is out.
  template <class List>
  void handBatchToLoader(const List& nodes);
  void loadingChanged(bool loading);
  void loadLibraryImages();
  // A collection step with the one-time tag migration queued right behind it.
  void loadImagesAndVideosAndMigrate();
  void collectImagesAndVideos();
  void pruneSupportFolder();
  void loadTotalImages();
  void drainPendingPaths();
  void setCommons(Snapshot<KyFSDirectoryItem> commons);
  void setLibrarys(Snapshot<KyFSLibraryItem> librarys);

  // Trash (KyFSManager_trash.cpp).
  bool moveIntoTrash(const std::filesystem::path& source, const std::optional<std::string>& trashFromFolder,
                     std::filesystem::path* destination);
  void trashNodesOnLoadQueue(NodeList nodes, NodeList refused, bool toSystemTrash, ItemsCompletion completion,
                             MoveCheck check = {});
  void handleShouldDeleteImage(const platform::Notification& note);
  void handleShouldDeleteDirectory(const platform::Notification& note);
  void handleDidDeleteDirectory(const platform::Notification& note);

  KySetting& settings_;  // borrowed; outlives the manager
  const std::shared_ptr<KyPhotosLibraryManager> libraryFinder_;
  const std::shared_ptr<KyFSFSEventPathMonitor> monitor_;
  const std::shared_ptr<KyFileOperationSession> session_;
  const std::function<double()> clock_;
  const bool startMonitor_;
  const std::unique_ptr<KyFSLoader> loader_;
  const platform::DispatchQueue filesLoadQueue_;

  std::atomic<bool> hasPhotoLibrary_{false};
  std::atomic<bool> loadedLibrary_{false};
  std::atomic<bool> isProcessImages_{false};
  std::atomic<bool> favouritesLoadedInLibraryPhase_{false};
  std::atomic<bool> endingLibraryPhase_{false};  // no library at launch: the favourites took its pass

  mutable std::mutex listsMu_;  // guards the snapshots below (pointer swaps only)
  Snapshot<KyFSDirectoryItem> commons_;
  Snapshot<KyFSLibraryItem> librarys_;
  Snapshot<KyFSImageItem> totalImages_;  // null until the first collection
  Snapshot<KyFSVideoItem> totalVideos_;
  Snapshot<KyFSImageItem> libraryImages_;
  Snapshot<KyFSImageItem> allImagesExceptLibrary_;
  Snapshot<KyFSVideoItem> totalBigVideos_;
  Snapshot<KyFileSystemItem> trashItems_;
  Snapshot<KyFileSystemItem> trashMediaItems_;
  Snapshot<KyFSImageItem> screenShotImages_;
  std::shared_ptr<const std::map<std::string, double>> recordedTrashTimes_;  // by name in the trash folder

  mutable std::mutex observersMu_;  // guards the two members below
  std::map<std::uint64_t, std::pair<Field, FieldObserver>> fieldObservers_;
  std::uint64_t nextObserverId_ = 1;

  mutable std::mutex pendingMu_;  // guards pendingPaths_
  std::vector<std::string> pendingPaths_;

  std::vector<platform::NotificationCenter::Token> tokens_;  // set in start(), removed in the destructor
  const std::unique_ptr<ky::internal::KyTrashTimeStore> trashTimes_;
};
