#pragma once
// Finds byte-identical image files in a list of file items. The list goes into a private in-memory SQLite table;
// files whose size no other file shares drop out, the rest is examined one size group at a time: the files of a
// group are read side by side and sorted by their bytes, so a file whose bytes no other member shares drops out
// as soon as that shows, and each set of equal files is fed through MD5 once. Rows whose digest is unique drop
// out, and the folders that share digests are gathered into FDFolderModel trees. The finished table then answers
// which files of a folder pair are duplicates and carries out deletions.
//
// Caches in the key-value store, valid only while the files are unchanged (read and written a group at a time):
//  - the digest of a file under its fileHashKey (text), with the file's size, modification and change times and
//    inode beside it under "<fileHashKey>_stamp" ({"size", "mtime", "ctime", "inode"}); a digest whose stamp
//    differs from the file's, or lacks one of these, is computed again; when the store holds no digest at all as
//    the size groups begin (a library's first scan), no file's is looked up;
//  - the mark of a size group found free of duplicates under "find_duplications_gropu_mark_<md5 of the group's
//    text>", the text naming every member's path, inode, size, modification and change times; a group whose member
//    cannot be examined gets no mark. A marked group is skipped without reading any file;
//  - the digests of a group that holds duplicates under "find_duplications_group_digests_<md5 of the same text>":
//    one text per member in member order, its digest when it has a twin in the group, else empty. Such a group is
//    taken as found, without reading any file or any digest of its own.
//
// Deletion is careful with the user's photos: a chosen file is moved (never unlinked) only while its stamp (size,
// times, inode) is the one it was hashed with and a twin outside the deletion still exists unchanged, checked
// once when the deletion is asked for and again just before that file's own move; files that fail these checks or
// whose move fails stay where they are, keep their rows and are reported to the finish block.
//
// Threads: the run and the queries work on the default global queue, every SQL statement on the task's serial
// database queue; every delegate report and finish block arrives on the main thread (inline when already there),
// in the order sent. The delegate is held weakly.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FDFolderModel.h"

struct stat;
class KyFileSystemItem;
class KyDatabaseManager;
namespace platform {
class Value;
class SqliteDatabase;
class SqliteDatabaseQueue;
}  // namespace platform

// Counts of a scan's size groups (completed of total).
struct FDProgress {
  std::int64_t completed = 0;
  std::int64_t total = 0;
};

class FindDuplicatedTaskDelegate {
 public:
  using FolderList = FDFolderModel::FolderList;
  using FileList = FDFolderModel::FileList;
  virtual ~FindDuplicatedTaskDelegate() = default;
  virtual void progress(const FDProgress& progress, const std::string& msg) = 0;
  virtual void complete(const FolderList& folders) = 0;
  // `folders` is none when the run ended before the size groups.
  virtual void finish(const std::optional<FolderList>& folders, bool cancel) = 0;
  virtual void reload(const FolderList& folders) = 0;
  virtual void photoDeleted(const FileList& items) = 0;
  virtual void dupsCountChanged(std::int64_t count) = 0;
};

// Where the task gets its files and how it moves them. Empty members: the shared file-system model
// (isLoading, totalImages, imagesFromEDisk, trashFileItems into the application's trash, deleteFileItems to the
// desktop Trash) and the shared key-value store.
struct FindDuplicatedTaskEnvironment {
  using FileList = FDFolderModel::FileList;
  // Asked by a mover just before each file's own move (on the mover's thread): false leaves that file where it
  // is, among those not moved.
  using MoveCheck = std::function<bool(const KyFileSystemItem& item)>;
  // Moves files away and answers those moved and those left where they were (on any thread).
  using Mover = std::function<void(const FileList& items, MoveCheck check,
                                   std::function<void(const FileList& moved, const FileList& notMoved)>)>;
  std::function<bool()> isLoading;
  std::function<FileList()> totalImages;
  std::function<FileList(const std::string& volumePath)> imagesFromEDisk;
  Mover trashFileItems;   // library scans
  Mover deleteFileItems;  // folder scans
  KyDatabaseManager* store = nullptr;  // must outlive the task
  // Called as the task opens a file to read its bytes (on any thread); for tests.
  std::function<void(const std::string& path)> fileOpened;
  double loadingPollSeconds = 0.3;
  // Called by the worker just before each of its cancellation checks, with the check's name ("loading", "item",
  // "filled", "group", "hashed", "folder"); for tests.
  std::function<void(const char* point)> checkpoint;
};

class FindDuplicatedTask : public std::enable_shared_from_this<FindDuplicatedTask> {
 public:
  using FileList = FDFolderModel::FileList;
  using FolderList = FDFolderModel::FolderList;
  using Mover = FindDuplicatedTaskEnvironment::Mover;
  using Environment = FindDuplicatedTaskEnvironment;

  static constexpr const char* kGroupMarkPrefix = "find_duplications_gropu_mark_";
  static constexpr const char* kGroupDigestsPrefix = "find_duplications_group_digests_";
  static constexpr const char* kDigestStampSuffix = "_stamp";

  static std::shared_ptr<FindDuplicatedTask> create(Environment environment = {});
  static std::shared_ptr<FindDuplicatedTask> initWithFileitemsArray(FileList items, Environment environment = {});
  static std::shared_ptr<FindDuplicatedTask> initWithSearchPath(std::string searchPath, Environment environment = {});
  ~FindDuplicatedTask();
  FindDuplicatedTask(const FindDuplicatedTask&) = delete;
  FindDuplicatedTask& operator=(const FindDuplicatedTask&) = delete;

  // --- State ---
  bool canceled() const { return canceled_.load(); }
  bool completed() const { return completed_.load(); }
  bool started() const { return started_.load(); }
  std::int64_t state() const { return state_.load(); }
  FDProgress progress() const { return {progressCompleted_.load(), progressTotal_.load()}; }
  FDProgress folderProgress() const { return {}; }
  std::string msg() const;
  const std::optional<std::string>& searchPath() const { return searchPath_; }
  std::int64_t dupsCount() const { return dupsCount_.load(); }
  std::int64_t dupsSize() const { return dupsSize_.load(); }
  // Bytes a clean-up can free at most: every copy but one of each digest (dupsSize counts the kept copies too).
  std::int64_t spareSize() const { return spareSize_.load(); }
  FolderList allFolders() const;
  // The input list (filled at run time when it was empty).
  FileList totalFiles() const;

  // Main thread (or waits for it): stores the delegate and replays the task's situation to it.
  void setDelegate(std::weak_ptr<FindDuplicatedTaskDelegate> delegate);
  std::shared_ptr<FindDuplicatedTaskDelegate> delegate() const;

  // Starts the scan once; later calls, and calls after a cancel or the end, do nothing.
  void resume();
  // Asks the run to stop; `block` runs once on the main queue when the run notices. A second cancel does nothing.
  void cancel(std::function<void()> block = {});
  void triggerCanceled();
  void resetState();
  void setDupsCount(std::int64_t count);

  // --- Folder relations, file pairs and deletions (a finished or cancelled task only) ---
  // Re-collects the folders; the block (main thread) gets them, the delegate then complete() and finish().
  void allFolders(std::function<void(const FolderList&)> block);
  // The folders sharing digests with `folder`, on the main thread; none when refused.
  void relateFolders(const std::string& folder, std::function<void(const std::optional<FolderList>&)> finish);
  // The duplicate files of a pair (main thread); null when refused.
  void relateFiles(const FDRelateModel& relate, std::function<void(std::shared_ptr<FDFolderModel>)> finish);
  // Moves the duplicates of a pair, or the chosen files, away; `finish` (main thread) gets the files left in
  // place: those that failed the checks above and those the move refused.
  void deleteRelateFolder(const FDRelateModel& relate, std::function<void(const FileList& notMoved)> finish);
  void deleteRelateFiles(const FDRelateModel& relate, const FileList& chosen,
                         std::function<void(const FileList& notMoved)> finish);
  // Files deleted elsewhere leave the table (matched by inode and folder); waits for the database.
  void deleteItems(const FileList& items);

  // The synchronous forms, on the caller's thread (waiting for the database queue).
  FolderList _allFolderWithFeedback(bool feedback);
  FolderList _relateFolders(const std::string& folder);
  std::shared_ptr<FDFolderModel> _relateFiles(const FDRelateModel& relate);

  // A group's mark key and the key of its digests.
  static std::string groupMarkKey(const std::string& markText);
  static std::string groupDigestsKey(const std::string& markText);

 private:
  // What tells one state of a file from another without reading it. The change time is in it because an edit in
  // place can put the modification time back (touch -r, a tool that keeps dates) but never the change time; the
  // inode because a file saved by replacing it is another file.
  struct Stamp {
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds since the epoch
    std::int64_t ctime = 0;  // nanoseconds since the epoch
    std::uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Member;
  struct GroupWork;
  struct Batch;
  struct Comparison;
  class Pieces;
  class ThinnedMessages;
  struct Listed {  // a file that takes part: its size, inode and place in totalFiles
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t idx = 0;
    const KyFileSystemItem* item = nullptr;  // owned by totalFiles_
    std::uint32_t folder = 0;                // its folder's number in folders_
    std::uint32_t nameAt = 0;                // where its name starts in its path; 0: no folder to open
  };
  class Folders;
  class FolderTable;
  struct FolderEntry {  // a folder of the list, worked out ahead of the collection that hands it out
    std::optional<std::string> dir;
    std::shared_ptr<FDFolderModel> top;  // its related folders not yet set
    FolderList related;
    std::int64_t ownSize = 0, ownCount = 0;  // its files that have a twin in another folder
    std::int64_t inner = 0, innerRows = 0;   // digests found twice or more inside it, and the rows that carry them
    std::optional<std::int64_t> innerSpare;  // the bytes of the rows but one of each of those digests, when known
  };

  explicit FindDuplicatedTask(Environment environment);
  static std::optional<Stamp> stampOf(const std::string& path);
  static std::optional<Stamp> stampOf(const struct stat& st);  // none for anything but a regular file
  // A listed file's stat and open, through its folder's handle (the run and its batches only).
  std::optional<Stamp> stampOfListed(const Listed& file) const;
  int openListed(const Listed& file, int flags) const;
  // A small member's stamp through its open handle, its `size` bytes read whole at `into` (which then moves past
  // them) when the file stays as stamped; a file that cannot be opened is stat'ed by name and read when compared.
  std::optional<Stamp> readAhead(Member& member, std::size_t size, char*& into) const;

  void run();
  void setMsg(std::string text);  // main thread
  void report(std::function<void(FindDuplicatedTaskDelegate&)> call);  // on the main thread, when a delegate is set
  void onMain(std::function<void()> block);
  void checkpoint(const char* point);
  bool fill(const std::string& prefix, std::vector<Listed>& out);
  // Answers the folder list's entries, made from the rows stored as they went in; none when the table may hold other
  // rows. `indexed`: the indexes on digests and folders were made (the clean-up ran).
  std::optional<std::vector<FolderEntry>> sizeGroups(std::vector<std::unique_ptr<GroupWork>> groups, bool& indexed);
  // `pieces`: the lane's buffers for the bytes read, kept from one batch to the next. `readAhead`: small files are
  // read whole as they are first looked at (the lane's last batch read most of its files). Answers whether this
  // batch read most of its files.
  bool examineBatch(Batch& batch, Pieces& pieces, bool readAhead);
  // Each member's stamp, and the group's mark text; with `into`, each file read whole there as well.
  void prepareGroup(GroupWork& work, char** into);
  // What the examination learnt of a group: the digests it computed, and the group's mark or digests.
  void concludeGroup(GroupWork& work, std::vector<std::pair<std::string, platform::Value>>& writes);
  bool takeGroupDigests(GroupWork& work, const platform::Value& stored);
  // The comparisons of `members` (all of one size): one, or parts of a set too large to hold at once.
  static void planComparisons(std::vector<Member*> members, std::int64_t size, bool keepSingles,
                              std::vector<Comparison>& out);
  void digestByContent(std::vector<Comparison>& comparisons, Pieces& pieces);
  void cleanupDatabase(platform::SqliteDatabase& db);
  // The clean-up's counts from the rows as stored, when they are the table's and none lacks a twin; else false.
  bool countsFromStoredRows(platform::SqliteDatabase& db, const FolderTable& table);
  // The entries of the folder list, in the order of `dirs`, from the rows in `table`.
  static std::vector<FolderEntry> planFolders(const FolderTable& table, std::vector<std::optional<std::string>> dirs);
  // The collection, from `planned` when given (made from the table's rows as stored), else from the table itself.
  FolderList collectFolders(bool feedback, std::optional<std::vector<FolderEntry>> planned);
  // Reports the end; `post`: through the main queue even when called there.
  void finishRun(bool post);
  std::shared_ptr<KyFileSystemItem> itemAt(std::int64_t idx) const;
  std::optional<Stamp> hashedStamp(std::int64_t idx) const;
  // Whether the file of row `idx` is on disk as it was hashed (any thread).
  bool unchangedSinceHashed(std::int64_t idx) const;
  // Candidates to delete -> those that pass the checks, their rows' ids kept for the removal, and for each its
  // twins outside the deletion (in acceptedIdx's order), which the check before its move looks at again.
  FileList checkedForDeletion(platform::SqliteDatabase& db, const std::vector<std::int64_t>& candidates,
                              std::vector<std::int64_t>& acceptedIdx, std::vector<std::vector<std::int64_t>>& twins,
                              FileList& rejected);
  void deleteCandidates(std::function<std::vector<std::int64_t>(platform::SqliteDatabase&)> select,
                        std::function<void(const FileList& notMoved)> finish);
  KyDatabaseManager& store() const;

  Environment env_;
  std::shared_ptr<platform::SqliteDatabaseQueue> dbqueue_;
  std::optional<std::string> searchPath_;
  std::unique_ptr<Folders> folders_;  // the listed files' folders, from fill() to the end of the size groups
  std::size_t openPerLane_ = 0;       // files a lane's comparisons hold open together (set before the lanes start)
  bool digestsStored_ = true;         // the store held file digests as the size groups began (set before the lanes)

  std::atomic<bool> canceled_{false}, completed_{false}, started_{false};
  std::atomic<std::int64_t> state_{0};
  std::atomic<std::int64_t> progressCompleted_{0}, progressTotal_{0};
  std::atomic<std::int64_t> dupsCount_{0}, dupsSize_{0}, spareSize_{0};

  std::recursive_mutex lock_;  // the task's lock: cancel, triggerCanceled, resetState and cancelBlocks_
  std::vector<std::function<void()>> cancelBlocks_;

  mutable std::mutex mu_;  // guards msg_, delegate_, totalFiles_, stamps_ and allFolders_
  std::string msg_;
  std::weak_ptr<FindDuplicatedTaskDelegate> delegate_;
  FileList totalFiles_;
  std::vector<std::optional<Stamp>> stamps_;  // by idx: the file's size and time when it was hashed
  FolderList allFolders_;
  FolderList updateArr_;  // touched only by the thread running the collection
};
