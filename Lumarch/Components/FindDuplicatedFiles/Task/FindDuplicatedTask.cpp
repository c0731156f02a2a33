#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyRocksDB.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/Digest.h"

namespace {

using FileList = FindDuplicatedTask::FileList;

platform::DispatchQueue globalQueue() { return platform::DispatchQueue::global(platform::kDispatchPriorityDefault); }

std::string lastComponent(const std::optional<std::string>& path) {
  if (!path) return {};
  return std::filesystem::path(*path).filename().string();
}

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// SQLite integers are signed: inodes are stored as their 64-bit pattern.
std::int64_t inodeValue(std::uint64_t inode) { return static_cast<std::int64_t>(inode); }

std::vector<std::int64_t> idxList(platform::SqliteDatabase& db, const std::string& sql,
                                  const std::vector<platform::SqlValue>& args) {
  std::vector<std::int64_t> out;
  auto rs = db.executeQuery(sql, args);
  while (rs && rs->next()) out.push_back(rs->int64ForColumn(0));
  return out;
}

FileList sharedFilesOf(const std::vector<std::shared_ptr<KyFSImageItem>>& list) {
  return FileList(list.begin(), list.end());
}

// The text of a path with no trailing slash (the root stays "/").
std::string trimmedFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isBelow(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Reads exactly `n` bytes; false on an error or an end that comes early (the file shrank).
bool readFully(int fd, char* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, into, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The piece of a file read at a time while a group's files are compared; a file no larger is read whole at once.
constexpr std::size_t kReadPiece = 64 * 1024;
// Files of one comparison held open side by side, and bytes of one piece of each held at once; larger sets are
// compared in parts.
constexpr std::size_t kOpenAtOnce = 16;
constexpr std::size_t kPieceBytesAtOnce = 4 << 20;
// A lane steps several comparisons (of one group or of several) in lockstep, so that each step's pieces go through
// MD5 side by side in one call. Together they hold at most kPieceBytesAtOnce of pieces and kOpenTogether open files
// (fewer when many lanes share the process's descriptors), never less than one comparison's own bounds.
constexpr std::size_t kComparedTogether = 16;
constexpr std::size_t kOpenTogether = 64;

// What a group mark holds: found free of duplicates.
platform::Value kMarkValue() { return platform::Value(std::int64_t{1}); }

// Gives the pages of deleted rows back. The table only ever gets rows with a twin, so there is seldom anything to
// give back, and rebuilding the whole database then would only cost time.
void compact(platform::SqliteDatabase& db) {
  if (db.int64ForQuery("PRAGMA freelist_count").value_or(1) > 0) (void)db.executeUpdate("VACUUM;");
}

// The table's indexes, always made in this order (the query planner weighs indexes in the order they were made):
// the sizes' once the rows are in; the digests' and folders' once the rows are in when the run's clean-up or its folder
// collection queries the table, else after the run has posted its lists; the last two, which serve only later
// look-ups of single files, after the run has posted its lists. Any later query waits for them.
constexpr std::array<const char*, 1> kIndexOfTheSizes = {"CREATE INDEX index_size ON tmp (size)"};
constexpr std::array<const char*, 2> kIndexesOfTheRun = {"CREATE INDEX index_hash ON tmp (hash)",
                                                        "CREATE INDEX index_dir ON tmp (dir)"};
constexpr std::array<const char*, 2> kIndexesOfLaterLookUps = {"CREATE INDEX index_inode ON tmp (inode)",
                                                              "CREATE INDEX index_idx ON tmp (idx)"};

// Files each of `lanes` lanes may hold open together: at most a quarter of the process's descriptors between them,
// kOpenTogether at most and one comparison's kOpenAtOnce at least.
std::size_t openPerLane(std::size_t lanes) {
  rlimit limit{};
  const std::size_t descriptors =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1024;
  return std::clamp(descriptors / 4 / std::max<std::size_t>(1, lanes), kOpenAtOnce, kOpenTogether);
}

// Processors this process may run on (its affinity), at least one.
std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

void createIndexes(platform::SqliteDatabase& db, std::span<const char* const> statements) {
  for (const char* sql : statements)
    if (!db.executeUpdate(sql)) KyLogError("duplicate finder: %s failed", sql);
}

}  // namespace

// The folders of the listed files, numbered by fill() and each opened at most once (as a path handle, on first
// use by any thread), so that the stat and the open of a file resolve only its own name instead of every folder
// of its path again: on a library of small files the stats are most of a second scan.
class FindDuplicatedTask::Folders {
 public:
  Folders() = default;
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  ~Folders() {
    for (std::size_t i = 0; i < paths_.size() && handles_; ++i)
      if (const int fd = handles_[i].load(); fd >= 0) ::close(fd);
  }
  // The number of the folder of `path`, whose name starts at `nameAt` (after its last slash; 0: no folder).
  // Fill only (one thread); files of one folder usually follow each other, so the look-up is mostly skipped.
  std::uint32_t numberOf(const std::string& path, std::size_t nameAt) {
    const std::string_view folder = nameAt <= 1 ? std::string_view("/") : std::string_view(path).substr(0, nameAt - 1);
    if (!paths_.empty() && paths_[last_] == folder) return last_;
    const auto [at, added] = numbers_.emplace(std::string(folder), static_cast<std::uint32_t>(paths_.size()));
    if (added) {
      paths_.push_back(at->first);
      parents_.push_back(parentOf(path));  // the same for every file whose path starts with this folder's text
    }
    last_ = at->second;
    return last_;
  }
  // The parent path of a file in the folder, as parentOf() gives it (any thread, after seal()).
  const std::string& parentPath(std::uint32_t folder) const { return parents_[folder]; }
  // Called once fill() is done, before any handle().
  void seal() {
    handles_ = std::make_unique<std::atomic<int>[]>(paths_.size());
    for (std::size_t i = 0; i < paths_.size(); ++i) handles_[i] = kUnopened;
  }
  // The folder's handle, or -1 when it cannot be opened (the caller then uses the whole path).
  int handle(std::uint32_t folder) const {
    int fd = handles_[folder].load(std::memory_order_acquire);
    if (fd != kUnopened) return fd;
    fd = ::open(paths_[folder].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fd = -1;
    int expected = kUnopened;
    if (handles_[folder].compare_exchange_strong(expected, fd, std::memory_order_acq_rel)) return fd;
    if (fd >= 0) ::close(fd);  // another thread opened it first
    return expected;
  }

 private:
  static constexpr int kUnopened = -2;
  std::vector<std::string> paths_, parents_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::uint32_t last_ = 0;
  std::unique_ptr<std::atomic<int>[]> handles_;
};

// The rows that carry a digest, read once for the whole folder collection, which answers from them what the
// related-folder query, the count of a folder's own files with twins elsewhere and the count of its inner twins
// answer per folder (a few hundred folders asked one by one took far longer than the scan). Folders are numbered
// in the order SQLite groups them (no folder first, then by bytes), so a folder's related list keeps the query's
// order. Nothing here depends on the order the rows come in.
class FindDuplicatedTask::FolderTable {
 public:
  struct Row {
    std::size_t other;  // the folder (in a digest's list) or the digest (in a folder's list)
    std::int64_t size;
  };
  struct Stored {  // a row as the scan stores it; its texts are the members' (or their folder's), which outlive it
    const std::string* dir = nullptr;
    const std::string* hash = nullptr;
    std::int64_t size = 0;
    std::int64_t inode = 0;
    std::int64_t index = 0;  // in the list
  };
  std::map<std::optional<std::string>, std::size_t> folderIds;
  std::vector<const std::optional<std::string>*> folders;  // by number
  std::vector<std::vector<Row>> rowsOfFolder;            // (digest, size) per row, by folder
  std::vector<std::vector<Row>> rowsOfDigest;            // (folder, size) per row, by digest
  std::vector<bool> digestInSeveralFolders;
  // What the clean-up's counts would answer: rows, their bytes, and the bytes of one row per digest; they hold when
  // every digest is carried by two rows or more of one size (then the clean-up has no row to remove).
  std::int64_t rowCount = 0, bytes = 0, keptBytes = 0;
  bool countsHold = true;
  using Digests = std::vector<std::pair<std::size_t, std::int64_t>>;       // (digest, rows of it in the folder)
  using Related = std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t>>;  // (folder, bytes, rows)

  explicit FolderTable(platform::SqliteDatabase& db) {
    Reading reading(*this);
    if (auto rs = db.executeQuery("select dir, hash, size from tmp where hash is not null"))
      while (rs->next()) reading.add(rs->stringForColumn(0), *rs->stringForColumn(1), rs->int64ForColumn(2));
    reading.finish();
  }
  // The same table from the rows as they were stored, without reading them back.
  explicit FolderTable(const std::vector<Stored>& stored) {
    Reading reading(*this);
    for (const Stored& row : stored) reading.add(*row.dir, *row.hash, row.size);
    reading.finish();
  }

  // The folders as "group by dir order by sum(size) desc" lists them: by their rows' bytes, most first, folders of
  // equal bytes in the order of their names (no folder first), as SQLite's sort keeps the grouping's order.
  std::vector<std::optional<std::string>> foldersByBytes() const {
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // (bytes, folder number)
    order.reserve(folders.size());
    for (std::size_t f = 0; f < folders.size(); ++f) {
      std::int64_t bytes = 0;
      for (const Row& r : rowsOfFolder[f]) bytes += r.size;
      order.emplace_back(bytes, f);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::optional<std::string>> out;
    out.reserve(order.size());
    for (const auto& [bytes, f] : order) out.push_back(*folders[f]);
    return out;
  }
  std::optional<std::size_t> idOf(const std::optional<std::string>& dir) const {
    const auto it = folderIds.find(dir);
    return it == folderIds.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }
  // The folder's distinct digests.
  Digests digestsOf(std::size_t folder) const {
    Digests out;
    for (const Row& r : rowsOfFolder[folder]) out.emplace_back(r.other, 1);
    std::sort(out.begin(), out.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (kept > 0 && out[kept - 1].first == out[i].first)
        ++out[kept - 1].second;
      else
        out[kept++] = out[i];
    }
    out.resize(kept);
    return out;
  }
  // The related-folder query's rows for the folder, in the folders' order.
  Related related(std::size_t folder, const Digests& digests) const {
    std::map<std::size_t, std::pair<std::int64_t, std::int64_t>> sums;
    for (const auto& [digest, count] : digests) {
      if (!digestInSeveralFolders[digest]) continue;
      for (const Row& r : rowsOfDigest[digest])
        if (r.other != folder) {
          auto& sum = sums[r.other];
          sum.first += r.size;
          ++sum.second;
        }
    }
    Related out;
    for (const auto& [other, sum] : sums) out.emplace_back(other, sum.first, sum.second);
    return out;
  }

 private:
  // Takes the rows one by one (rows of one folder mostly follow each other); finish() numbers the folders.
  class Reading {
   public:
    explicit Reading(FolderTable& table) : table_(table), last_(table.folderIds.end()) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    template <class Dir>
    void add(Dir&& dir, const std::string& hash, std::int64_t size) {
      if (last_ == table_.folderIds.end() || last_->first != dir)
        last_ = table_.folderIds.try_emplace(std::forward<Dir>(dir), 0).first;
      const auto [at, added] = digestIds_.try_emplace(hash, table_.rowsOfDigest.size());
      if (added) table_.rowsOfDigest.emplace_back();
      rows_.emplace_back(last_, at->second, size);
    }
    void finish() {
      for (auto& [dir, id] : table_.folderIds) {
        id = table_.folders.size();
        table_.folders.push_back(&dir);
      }
      table_.rowsOfFolder.resize(table_.folders.size());
      for (const auto& [entry, digest, size] : rows_) {
        table_.rowsOfDigest[digest].push_back({entry->second, size});
        table_.rowsOfFolder[entry->second].push_back({digest, size});
      }
      table_.digestInSeveralFolders.resize(table_.rowsOfDigest.size());
      table_.rowCount = static_cast<std::int64_t>(rows_.size());
      for (std::size_t h = 0; h < table_.rowsOfDigest.size(); ++h) {
        const auto& rows = table_.rowsOfDigest[h];
        table_.keptBytes += rows.front().size;
        table_.countsHold = table_.countsHold && rows.size() > 1;
        for (const Row& r : rows) {
          table_.bytes += r.size;
          table_.countsHold = table_.countsHold && r.size == rows.front().size;
          if (r.other != rows.front().other) table_.digestInSeveralFolders[h] = true;
        }
      }
    }

   private:
    using Entry = std::map<std::optional<std::string>, std::size_t>::iterator;
    FolderTable& table_;
    Entry last_;
    std::vector<std::tuple<Entry, std::size_t, std::int64_t>> rows_;  // (folder entry, digest, size) per row
    std::unordered_map<std::string, std::size_t> digestIds_;
  };
};

struct FindDuplicatedTask::Member {
  std::int64_t index = 0;
  const Listed* listed = nullptr;
  const KyFileSystemItem* item = nullptr;  // owned by totalFiles_, which outlives the scan
  std::uint64_t inode = 0;
  std::optional<std::string> hashString;
  std::optional<std::string> hashKey;  // its digest's key in the store, once looked up
  std::string fileDir;              // its folder's path when no folder of the list holds it
  const std::string* dir = nullptr;  // its folder's path, once it has a digest
  std::optional<Stamp> stamp;  // as the group's examination found the file, before any of it was read
  // Read whole as it was first looked at (its bytes in `bytes`, unchanged from its stamp to the end of the read),
  // or that read failed; none: read when compared.
  enum class Ahead : std::uint8_t { kNone, kRead, kFailed } ahead = Ahead::kNone;
  const char* bytes = nullptr;
  bool examined = false;       // its digest is known, or its bytes were found to match no other member's
  bool computed = false;       // its digest was computed by this scan
  bool twin = false;           // another member has the same digest
};

// One size group: its members, its mark, and the examination running ahead of the walk. The members are made
// from the listed files by the examination, on its worker, not by the walk.
struct FindDuplicatedTask::GroupWork {
  std::int64_t size = 0;
  const Listed* listed = nullptr;  // the group's files, in inode order
  std::size_t count = 0;
  std::vector<Member> members;
  std::string markText;    // every member's path, inode, size and time; its digest names the group's records
  std::string textDigest;  // md5 of markText, 32 hex digits
  std::string markKey() const { return kGroupMarkPrefix + textDigest; }
  std::string digestsKey() const { return kGroupDigestsPrefix + textDigest; }
  bool markable = true;    // every member could be examined
  bool marked = false;     // found free of duplicates by an earlier scan
  bool fromRecord = false; // known from its stored digests
  bool anyCached = false;  // some member's digest came from the store
};

// Files of one size read side by side, a piece at a time, and sorted into runs of equal bytes, each run with the
// digest of its bytes so far.
struct FindDuplicatedTask::Comparison {
  struct Reader {
    Member* member;
    int fd = -1;
  };
  struct Run {
    std::vector<Reader> readers;
    std::unique_ptr<platform::Md5Digest> digest;
  };
  std::uint64_t size = 0;
  bool keepSingles = false;
  std::size_t files = 0;  // at the start
  std::uint64_t offset = 0;
  std::vector<Run> runs;

  std::size_t piece() const { return static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, size)); }
  // Bytes of pieces and open files it holds at most.
  std::size_t heldBytes() const { return files * piece(); }
  std::size_t heldOpen() const { return size > kReadPiece ? files : 0; }
};

// A lane's buffers: one for a step's pieces, laid end to end, and one for a batch's small files read ahead; each
// is used again by the next step and the next batch.
class FindDuplicatedTask::Pieces {
 public:
  char* atLeast(std::size_t n) { return step_.atLeast(n); }
  char* aheadAtLeast(std::size_t n) { return ahead_.atLeast(n); }

 private:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    char* atLeast(std::size_t n) {
      if (n > capacity) {
        bytes.reset(new char[n]);  // not zeroed: only bytes read are looked at
        capacity = n;
      }
      return bytes.get();
    }
  };
  Buffer step_, ahead_;
};

// Consecutive size groups examined together.
struct FindDuplicatedTask::Batch {
  std::vector<GroupWork*> groups;
  platform::DispatchGroup examined;
};

// Progress texts of a long walk are thinned: the first goes at once, then at most one every 50 ms, and the latest
// goes before the walk's next stage (flush), so the page always ends on the true text.
// A text is made only when it goes: `make` is kept until then, and what it refers to must last until the next post
// or flush.
class FindDuplicatedTask::ThinnedMessages {
 public:
  explicit ThinnedMessages(FindDuplicatedTask& task) : task_(task) {}
  ~ThinnedMessages() { flush(); }
  void post(std::function<std::string()> make) {
    const auto now = std::chrono::steady_clock::now();
    if (sent_ && now - last_ < std::chrono::milliseconds(50)) {
      pending_ = std::move(make);
      return;
    }
    sent_ = true;
    last_ = now;
    pending_ = nullptr;
    task_.setMsg(make());
  }
  void flush() {
    if (pending_) task_.setMsg(pending_());
    pending_ = nullptr;
  }

 private:
  FindDuplicatedTask& task_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_;
  std::function<std::string()> pending_;
};

// ---- creation ----

FindDuplicatedTask::FindDuplicatedTask(Environment environment) : env_(std::move(environment)) {
  if (!env_.isLoading) env_.isLoading = [] { return KyFSManager::sharedManager().isLoading(); };
  if (!env_.totalImages)
    env_.totalImages = [] {
      auto snapshot = KyFSManager::sharedManager().totalImages();
      return snapshot ? sharedFilesOf(*snapshot) : FileList{};
    };
  if (!env_.imagesFromEDisk)
    env_.imagesFromEDisk = [](const std::string& path) {
      return sharedFilesOf(KyFSManager::sharedManager().imagesFromEDisk(path));
    };
  if (!env_.trashFileItems)
    env_.trashFileItems = [](const FileList& items, Environment::MoveCheck check, auto done) {
      KyFSManager::sharedManager().trashFileItems(items, std::move(done), std::move(check));
    };
  if (!env_.deleteFileItems)
    env_.deleteFileItems = [](const FileList& items, Environment::MoveCheck check, auto done) {
      KyFSManager::sharedManager().deleteFileItems(items, std::move(done), std::move(check));
    };
  dbqueue_ = platform::SqliteDatabaseQueue::openInMemory();
}

FindDuplicatedTask::~FindDuplicatedTask() {
  if (dbqueue_) dbqueue_->close();
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedTask::create(Environment environment) {
  return std::shared_ptr<FindDuplicatedTask>(new FindDuplicatedTask(std::move(environment)));
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedTask::initWithFileitemsArray(FileList items,
                                                                               Environment environment) {
  auto task = create(std::move(environment));
  task->totalFiles_ = std::move(items);
  return task;
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedTask::initWithSearchPath(std::string searchPath,
                                                                           Environment environment) {
  auto task = create(std::move(environment));
  task->searchPath_ = std::move(searchPath);
  return task;
}

KyDatabaseManager& FindDuplicatedTask::store() const {
  return env_.store ? *env_.store : KyDatabaseManager::sharedDB();
}

std::string FindDuplicatedTask::groupMarkKey(const std::string& markText) {
  return std::string(kGroupMarkPrefix) + platform::md5Hex(markText);
}

std::string FindDuplicatedTask::groupDigestsKey(const std::string& markText) {
  return std::string(kGroupDigestsPrefix) + platform::md5Hex(markText);
}

std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::stampOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
               static_cast<std::uint64_t>(st.st_ino)};
}

// ---- state ----

std::string FindDuplicatedTask::msg() const {
  std::lock_guard lock(mu_);
  return msg_;
}

FindDuplicatedTask::FolderList FindDuplicatedTask::allFolders() const {
  std::lock_guard lock(mu_);
  return allFolders_;
}

FileList FindDuplicatedTask::totalFiles() const {
  std::lock_guard lock(mu_);
  return totalFiles_;
}

std::shared_ptr<FindDuplicatedTaskDelegate> FindDuplicatedTask::delegate() const {
  std::lock_guard lock(mu_);
  return delegate_.lock();
}

void FindDuplicatedTask::onMain(std::function<void()> block) {
  if (platform::DispatchQueue::isMainQueueCurrent())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

void FindDuplicatedTask::report(std::function<void(FindDuplicatedTaskDelegate&)> call) {
  auto self = shared_from_this();
  onMain([self, call = std::move(call)] {
    if (auto d = self->delegate()) call(*d);
  });
}

void FindDuplicatedTask::setMsg(std::string text) {
  auto self = shared_from_this();
  onMain([self, text = std::move(text)] {
    {
      std::lock_guard lock(self->mu_);
      self->msg_ = text;
    }
    if (auto d = self->delegate()) d->progress(self->progress(), text);
  });
}

void FindDuplicatedTask::setDelegate(std::weak_ptr<FindDuplicatedTaskDelegate> delegate) {
  auto body = [this, delegate] {
    {
      std::lock_guard lock(mu_);
      delegate_ = delegate;
    }
    auto d = delegate.lock();
    if (!d) return;
    d->progress(progress(), msg());
    if (completed() || canceled())
      d->finish(allFolders(), canceled());
    else if (started())
      d->reload(allFolders());
  };
  if (platform::DispatchQueue::isMainQueueCurrent())
    body();
  else
    platform::DispatchQueue::runOnMainSync(body);
}

void FindDuplicatedTask::cancel(std::function<void()> block) {
  std::lock_guard lock(lock_);
  if (canceled_) return;
  if (block) cancelBlocks_.push_back(std::move(block));
  canceled_ = true;
}

void FindDuplicatedTask::triggerCanceled() {
  std::lock_guard lock(lock_);
  if (state_ == 1) return;
  state_ = 1;
  for (auto& block : cancelBlocks_) platform::DispatchQueue::main().async(std::move(block));
  cancelBlocks_.clear();
}

void FindDuplicatedTask::resetState() {
  std::lock_guard lock(lock_);
  state_ = 0;
  canceled_ = false;
  completed_ = false;
}

void FindDuplicatedTask::setDupsCount(std::int64_t count) {
  dupsCount_ = count;
  auto self = shared_from_this();
  platform::DispatchQueue::main().async([self, count] {
    if (auto d = self->delegate()) d->dupsCountChanged(count);
    // The sidebar's duplicates row counts the library's task, whether its page is open or not.
    if (!self->searchPath_ && FindDuplicatedFileManager::sharedInstance().task() == self)
      platform::NotificationCenter::defaultCenter().post(Ky_OnFindDupsCountChangeNotification, nullptr,
                                                         {{"count", std::to_string(count)}});
  });
}

void FindDuplicatedTask::checkpoint(const char* point) {
  if (env_.checkpoint) env_.checkpoint(point);
}

// ---- the run ----

void FindDuplicatedTask::resume() {
  if (started_ || canceled_ || completed_) return;
  started_ = true;
  setMsg("等待文件系统扫描完毕...");
  auto self = shared_from_this();
  globalQueue().async([self] { self->run(); });
}

void FindDuplicatedTask::run() {
  for (;;) {
    if (!env_.isLoading()) break;
    checkpoint("loading");
    if (canceled_) {
      triggerCanceled();
      report([](FindDuplicatedTaskDelegate& d) { d.finish(std::nullopt, true); });
      return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(env_.loadingPollSeconds));
  }

  // The folder scan covers the images below searchPath: a mounted disk's when it is the disk's volume path, the
  // library's otherwise.
  std::string prefix;
  bool listEmpty;
  {
    std::lock_guard lock(mu_);
    listEmpty = totalFiles_.empty();
  }
  if (listEmpty) {
    FileList list;
    if (searchPath_) {
      setMsg("等待文件系统扫描完毕...");
      prefix = trimmedFolder(*searchPath_);
      list = env_.imagesFromEDisk(*searchPath_);
      if (list.empty()) list = env_.totalImages();
    } else {
      list = env_.totalImages();
    }
    std::lock_guard lock(mu_);
    totalFiles_ = std::move(list);
  } else if (searchPath_) {
    prefix = trimmedFolder(*searchPath_);
  }
  {
    std::lock_guard lock(mu_);
    stamps_.assign(totalFiles_.size(), std::nullopt);
  }

  // The indexes come once the rows are in (createIndexes): built from the rows at once they cost a fraction of
  // keeping them up to date row by row. The table is made on another thread while the list is read.
  platform::DispatchGroup tableMade;
  tableMade.async(globalQueue(), [this] {
    dbqueue_->inDatabase([](platform::SqliteDatabase& db) {
      const char* sql = "create table tmp (id INTEGER PRIMARY KEY, size INTEGER, inode INTEGER, hash TEXT, idx INTEGER, dir TEXT)";
      if (!db.executeUpdate(sql)) KyLogError("duplicate finder: %s failed", sql);
    });
  });
  setMsg("准备需要扫描的数据...");

  std::vector<Listed> listed;
  fill(prefix, listed);
  // Files of no size, and files whose size no other file shares, drop out. The order is total (list positions
  // differ), so halves sorted side by side and merged give the one order.
  const auto bySize = [](const Listed& a, const Listed& b) {
    return std::tie(a.size, a.inode, a.idx) < std::tie(b.size, b.inode, b.idx);
  };
  const auto half = listed.begin() + static_cast<std::ptrdiff_t>(listed.size() / 2);
  if (listed.size() >= 4096 && usableProcessors() > 1) {
    platform::DispatchGroup sorted;
    sorted.async(globalQueue(), [&] { std::sort(listed.begin(), half, bySize); });
    std::sort(half, listed.end(), bySize);
    sorted.wait();
    std::inplace_merge(listed.begin(), half, listed.end(), bySize);
  } else {
    std::sort(listed.begin(), listed.end(), bySize);
  }
  std::vector<std::unique_ptr<GroupWork>> groups;
  for (std::size_t i = 0; i < listed.size();) {
    std::size_t end = i + 1;
    while (end < listed.size() && listed[end].size == listed[i].size) ++end;
    if (listed[i].size > 0 && end - i > 1) {
      auto w = std::make_unique<GroupWork>();
      w->size = listed[i].size;
      w->listed = &listed[i];
      w->count = end - i;
      groups.push_back(std::move(w));
    }
    i = end;
  }
  tableMade.wait();
  checkpoint("filled");
  if (canceled_) {
    triggerCanceled();
    dbqueue_->inDatabase([](platform::SqliteDatabase& db) {
      createIndexes(db, kIndexOfTheSizes);
      createIndexes(db, kIndexesOfTheRun);
      createIndexes(db, kIndexesOfLaterLookUps);
    });
    report([](FindDuplicatedTaskDelegate& d) { d.finish(std::nullopt, true); });
    return;
  }
  dbqueue_->inDatabase([](platform::SqliteDatabase& db) { compact(db); });
  bool indexed = false;
  auto planned = sizeGroups(std::move(groups), indexed);
  folders_.reset();
  dbqueue_->inDatabase([](platform::SqliteDatabase& db) { compact(db); });
  collectFolders(true, std::move(planned));
  // The lists are posted from inside a block of the database queue, which then makes the remaining indexes: any
  // query the lists prompt waits behind them. Lists made from the stored rows need no index of the table.
  dbqueue_->inDatabase([this, indexed](platform::SqliteDatabase& db) {
    finishRun(true);
    if (!indexed) createIndexes(db, kIndexesOfTheRun);
    createIndexes(db, kIndexesOfLaterLookUps);
  });
}

// The listed files that take part, in list order. The table gets only the rows that turn out to have a twin,
// once the size groups know them: rows of files without one would leave it again at once.
bool FindDuplicatedTask::fill(const std::string& prefix, std::vector<Listed>& out) {
  // Read in place: only the run changes the list, before this, and readers elsewhere only read it.
  const FileList& files = totalFiles_;
  const std::size_t n = files.size();
  out.reserve(n);
  folders_ = std::make_unique<Folders>();
  for (std::size_t i = 0; i < n; ++i) {
    // Each item and its path text live apart on the heap: both are fetched a few items ahead.
    if (i + 16 < n && files[i + 16]) __builtin_prefetch(files[i + 16].get());
    if (i + 8 < n && files[i + 8]) __builtin_prefetch(files[i + 8]->fullPathText().data());
    checkpoint("item");
    const bool stop = canceled_;
    if (stop) triggerCanceled();
    const auto& item = files[i];
    if (item) {
      const std::string& path = item->fullPathText();
      const bool skip = path.find(".photoslibrary") != std::string::npos || (!prefix.empty() && !isBelow(path, prefix));
      if (!skip) {
        const std::size_t slash = path.rfind('/');
        const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
        out.push_back({item->fileSize(), item->iNodeNumber(), static_cast<std::int64_t>(i), item.get(),
                       nameAt > 0 ? folders_->numberOf(path, nameAt) : 0, static_cast<std::uint32_t>(nameAt)});
        if (i % 1000 == 0) {
          const auto percent = static_cast<std::int64_t>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
          setMsg("准备需要扫描的数据 " + std::to_string(percent) + "%");
        }
      }
    }
    if (stop) break;
  }
  folders_->seal();
  return !canceled_;
}

// The file's stat through its folder's handle; the same answer as a stat of its whole path.
std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::stampOfListed(const Listed& file) const {
  const std::string& path = file.item->fullPathText();
  const int folder = file.nameAt > 0 && file.nameAt < path.size() ? folders_->handle(file.folder) : -1;
  if (folder < 0) return stampOf(path);
  struct stat st {};
  if (::fstatat(folder, path.c_str() + file.nameAt, &st, 0) != 0) return std::nullopt;
  return stampOf(st);
}

int FindDuplicatedTask::openListed(const Listed& file, int flags) const {
  const std::string& path = file.item->fullPathText();
  const int folder = file.nameAt > 0 && file.nameAt < path.size() ? folders_->handle(file.folder) : -1;
  return folder < 0 ? ::open(path.c_str(), flags) : ::openat(folder, path.c_str() + file.nameAt, flags);
}

std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::readAhead(Member& m, std::size_t size, char*& into) const {
  if (env_.fileOpened) env_.fileOpened(m.item->fullPathText());
  // Non-blocking: a pipe put in a photo's place is never waited on (and has no stamp); nor does a terminal put
  // there become the process's.
  const int fd = openListed(*m.listed, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return stampOfListed(*m.listed);
  struct stat st {};
  const std::optional<Stamp> stamp = ::fstat(fd, &st) == 0 ? stampOf(st) : std::nullopt;
  // A file no longer of the group's size is not read: its group leaves it unexamined.
  if (stamp && stamp->size == static_cast<std::int64_t>(size)) {
    const bool ok = readFully(fd, into, size) && ::fstat(fd, &st) == 0 && stampOf(st) == stamp;
    m.ahead = ok ? Member::Ahead::kRead : Member::Ahead::kFailed;
    if (ok) {
      m.bytes = into;
      into += size;
    }
  }
  ::close(fd);
  return stamp;
}

std::optional<std::vector<FindDuplicatedTask::FolderEntry>> FindDuplicatedTask::sizeGroups(
    std::vector<std::unique_ptr<GroupWork>> works, bool& indexed) {
  indexed = false;
  // The groups' members (one per listed file with a twin in size) are let go on another thread: freeing them took
  // longer than the table's clean-up.
  struct LetGo {
    std::vector<std::unique_ptr<GroupWork>>& works;
    ~LetGo() {
      globalQueue().async([w = std::make_shared<std::vector<std::unique_ptr<GroupWork>>>(std::move(works))] {});
    }
  } letGo{works};
  // The rows as stored, for the folder table, which is made from them beside the clean-up.
  std::vector<FolderTable::Stored> stored;
  std::unique_ptr<FolderTable> table;
  std::optional<std::vector<FolderEntry>> planned;
  dbqueue_->inTransaction([&](platform::SqliteDatabase& db, bool&) {
    const auto groups = static_cast<std::int64_t>(works.size());
    // A store without any file digest (a library's first scan) would answer none of the look-ups: each costs a
    // search of the store and a key made from the file's path, for every file of a shared size.
    {
      const std::string prefix = KyFileSystemItem::fileHashKeyPrefix() + "_";
      std::string end = prefix;
      ++end.back();
      digestsStored_ = store().hasKeyInRange(prefix, end);
    }
    progressCompleted_ = 0;
    progressTotal_ = groups;
    setMsg("开始计算重复数据");
    // Groups are examined (marks read, files compared) in batches on the global queue, several batches ahead of
    // the walk, which stores the results group by group. Small groups share a batch, so a library of many small
    // size groups pays the hand-over and the store's look-up once per batch, not once per group.
    // Groups larger than a batch share one only with other such groups, as many as keep every processor busy and
    // at most kLargeTogether: their files are then compared in lockstep, each step's pieces digested side by side.
    constexpr std::int64_t kBatchBytes = 4 << 20;
    constexpr std::size_t kBatchMembers = 256;
    constexpr std::size_t kLargeTogether = 8;
    const std::size_t processors = usableProcessors();
    auto isLarge = [](const GroupWork& w) { return w.size * static_cast<std::int64_t>(w.count) > kBatchBytes; };
    const auto largeGroups =
        static_cast<std::size_t>(std::count_if(works.begin(), works.end(), [&](const auto& w) { return isLarge(*w); }));
    const std::size_t largePerBatch = std::clamp<std::size_t>((largeGroups + processors - 1) / processors, 1, kLargeTogether);
    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<Batch*> batchOf(works.size());
    {
      std::int64_t bytes = 0;
      std::size_t members = 0;
      bool largeBatch = false;
      for (std::size_t g = 0; g < works.size(); ++g) {
        const std::int64_t groupBytes = works[g]->size * static_cast<std::int64_t>(works[g]->count);
        const bool large = isLarge(*works[g]);
        const bool fits = large ? largeBatch && batches.back()->groups.size() < largePerBatch
                                : !largeBatch && bytes + groupBytes <= kBatchBytes;
        if (batches.empty() || !fits || members + works[g]->count > kBatchMembers) {
          batches.push_back(std::make_unique<Batch>());
          bytes = 0;
          members = 0;
          largeBatch = large;
        }
        batches.back()->groups.push_back(works[g].get());
        bytes += groupBytes;
        members += works[g]->count;
        batchOf[g] = batches.back().get();
      }
    }
    // As many lanes as processors the run may use take the batches in order, from `first` on; more would only
    // take turns on them. With one processor the walk examines the batches itself as it comes to them while they
    // read few files (a library examined before, mostly marked): a lane would only take turns with it on that
    // processor, two thread switches a batch. Once a batch reads most of its files, a lane takes the rest: there
    // the walk examining them measured slower.
    std::atomic<std::size_t> nextBatch{0};
    std::atomic<bool> walkEnded{false};
    platform::DispatchGroup lanesDone;
    const std::size_t lanes = std::min(batches.size(), processors);
    openPerLane_ = openPerLane(lanes);
    // A library examined before is mostly marked: its files are only stat'ed, until a batch shows otherwise.
    auto startLanes = [&](std::size_t first, bool readAhead) {
      nextBatch = first;
      for (std::size_t b = first; b < batches.size(); ++b) batches[b]->examined.enter();
      for (std::size_t l = 0; l < lanes; ++l)
        lanesDone.async(globalQueue(), [this, &batches, &nextBatch, &walkEnded, readAhead]() mutable {
          Pieces pieces;
          for (std::size_t b; (b = nextBatch.fetch_add(1)) < batches.size();) {
            if (!walkEnded.load()) readAhead = examineBatch(*batches[b], pieces, readAhead);
            batches[b]->examined.leave();
          }
        });
    };
    bool walkExamines = processors == 1;
    if (!walkExamines) startLanes(0, false);
    Pieces walkPieces;
    std::size_t batchesMet = 0;  // the walk meets the batches in order
    // The rows with a twin go into the table once the walk is done, in the list's order (their ids), by the
    // hundred a statement, and the sizes' index is made after them: rows in size order would land all over the
    // table, and keeping the index row by row costs more than making it once.
    auto storeRows = [&] {
      constexpr std::size_t kRowsPerInsert = 100;
      std::vector<const FolderTable::Stored*> order;
      order.reserve(stored.size());
      for (const auto& row : stored) order.push_back(&row);
      std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
      std::string sql;
      std::vector<platform::SqlValue> rows;
      rows.reserve(6 * kRowsPerInsert);
      for (std::size_t at = 0; at < order.size(); at += kRowsPerInsert) {
        const std::size_t count = std::min(kRowsPerInsert, order.size() - at);
        for (std::size_t r = at; r < at + count; ++r) {
          const FolderTable::Stored& row = *order[r];
          rows.emplace_back(row.index + 1);  // the rows keep the list's order, as the queries' choices rely on
          rows.emplace_back(row.size);
          rows.emplace_back(row.inode);
          rows.emplace_back(*row.hash);
          rows.emplace_back(row.index);
          rows.emplace_back(*row.dir);
        }
        if (sql.empty() || count != kRowsPerInsert) {
          sql = "insert into tmp (id, size, inode, hash, idx, dir) values (?, ?, ?, ?, ?, ?)";
          for (std::size_t r = 1; r < count; ++r) sql += ", (?, ?, ?, ?, ?, ?)";
        }
        if (!db.executeUpdate(sql, rows)) KyLogError("duplicate finder: storing %zu digests failed", count);
        rows.clear();
      }
      createIndexes(db, kIndexOfTheSizes);
    };
    ThinnedMessages messages(*this);
    for (std::size_t g = 0; g < works.size(); ++g) {
      checkpoint("group");
      if (canceled_) {
        triggerCanceled();
        break;
      }
      GroupWork& w = *works[g];
      Batch& batch = *batchOf[g];
      if (batch.groups.front() == &w) {
        ++batchesMet;
        if (!walkExamines) {
          batch.examined.wait();
        } else if (examineBatch(batch, walkPieces, false)) {
          walkExamines = false;
          startLanes(batchesMet, true);
        }
      }
      if (!w.marked) {
        // Only members with a twin in their group get a row: any other would leave the table in the clean-up (a
        // digest no other row shares), and no two files of different sizes share one.
        for (const auto& m : w.members)
          if (m.twin) stored.push_back({m.dir, &*m.hashString, w.size, inodeValue(m.inode), m.index});
        checkpoint("hashed");
        if (canceled_) {
          triggerCanceled();
          break;
        }
      }
      ++progressCompleted_;
      progressTotal_ = groups;
      messages.post([this, done = progressCompleted_.load()] {
        const std::string total = std::to_string(progressTotal_.load());
        return searchPath_ ? "正在扫描" + *searchPath_ + "第 " + std::to_string(done) + "-" + total + "组"
                           : "正在扫描图库照片第 " + std::to_string(done) + "-" + total + "组";
      });
    }
    messages.flush();
    platform::DispatchGroup tableMade;
    // The folder table, and from it the folder list's entries, are made beside the rows' insertion and the clean-up.
    tableMade.async(globalQueue(), [&table, &stored, &planned] {
      table = std::make_unique<FolderTable>(stored);
      planned = planFolders(*table, table->foldersByBytes());
    });
    storeRows();
    // Batches examined ahead of a cancelled walk finish before their records go; the rest are left.
    walkEnded = true;
    lanesDone.wait();
    (void)db.executeUpdate("delete from tmp where hash is null;");
    tableMade.wait();
    // Every stored row has a twin, so the clean-up would leave them all and its counts are the stored rows'; should
    // that ever not hold, the clean-up runs and the folder collection reads the table.
    if (!table || !countsFromStoredRows(db, *table)) {
      createIndexes(db, kIndexesOfTheRun);
      indexed = true;
      cleanupDatabase(db);
      if (dupsCount_.load() != static_cast<std::int64_t>(stored.size())) planned.reset();
    }
  });
  return planned;
}

bool FindDuplicatedTask::examineBatch(Batch& batch, Pieces& pieces, bool readAhead) {
  // Small files read whole as they are first looked at cost an open and an fstat instead of a second name look-up;
  // only in a batch of small files (its bytes within a batch's, so within the buffer's bound).
  std::size_t batchBytes = 0, batchFiles = 0;
  for (const GroupWork* w : batch.groups) {
    if (w->size > static_cast<std::int64_t>(kReadPiece)) readAhead = false;
    batchBytes += static_cast<std::size_t>(w->size) * w->count;
    batchFiles += w->count;
  }
  readAhead = readAhead && batchBytes <= kPieceBytesAtOnce;
  char* ahead = readAhead ? pieces.aheadAtLeast(batchBytes) : nullptr;
  for (GroupWork* w : batch.groups) prepareGroup(*w, readAhead ? &ahead : nullptr);
  // The groups' mark texts go through MD5 side by side, the longest together.
  {
    std::vector<GroupWork*> byLength(batch.groups.begin(), batch.groups.end());
    std::sort(byLength.begin(), byLength.end(),
              [](const GroupWork* a, const GroupWork* b) { return a->markText.size() > b->markText.size(); });
    std::vector<platform::Md5Digest> digests(byLength.size());
    std::vector<platform::Md5Digest::Feed> feeds;
    feeds.reserve(byLength.size());
    for (std::size_t g = 0; g < byLength.size(); ++g)
      feeds.push_back({&digests[g], byLength[g]->markText.data(), byLength[g]->markText.size()});
    platform::Md5Digest::updateTogether(feeds.data(), feeds.size());
    for (std::size_t g = 0; g < byLength.size(); ++g) {
      byLength[g]->textDigest = digests[g].hexDigest();
      std::string().swap(byLength[g]->markText);
    }
  }
  std::vector<std::string> keys;
  std::vector<std::size_t> keyed;  // positions in the batch of the groups looked up
  keys.reserve(batch.groups.size());
  for (std::size_t g = 0; g < batch.groups.size(); ++g) {
    if (!batch.groups[g]->markable) continue;
    keys.push_back(batch.groups[g]->markKey());
    keyed.push_back(g);
  }
  // The marks of every group of the batch in one look-up, then in a second the digests of the groups without a
  // mark: after a first scan most groups have one, and a key that is not there costs the store a full search.
  // A mark is read as its stored bytes: the bytes the scan writes for one are taken as a mark without being
  // unarchived (most of a second scan's look-ups), any other bytes are read as the record they hold.
  static const platform::Value kNone;
  static const std::optional<platform::Data> kMarkBytes = KyRocksDB::archivedDataForStore(kMarkValue());
  std::vector<bool> marked(batch.groups.size(), false);
  std::vector<const platform::Value*> digests(batch.groups.size(), &kNone);
  const auto foundMarks = store().dataForKeys(keys);
  std::vector<std::size_t> unmarked;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const auto& bytes = foundMarks[i];
    marked[keyed[i]] = bytes && ((kMarkBytes && *bytes == *kMarkBytes) ||
                                 store().objectForKey(keys[i]).asInt64().value_or(0) >= 1);
    if (!marked[keyed[i]]) unmarked.push_back(keyed[i]);
  }
  keys.clear();
  for (const std::size_t g : unmarked) keys.push_back(batch.groups[g]->digestsKey());
  const auto foundDigests = store().objectsForKeys(keys);
  for (std::size_t i = 0; i < unmarked.size(); ++i) digests[unmarked[i]] = &foundDigests[i];

  // A group examined before and free of duplicates reads no file; one known from its record neither. The others'
  // files' cached digests are read for the whole batch, then the stamps of those found (on a first scan none is).
  keys.clear();
  std::vector<std::pair<GroupWork*, Member*>> cachedFor;
  for (std::size_t g = 0; g < batch.groups.size(); ++g) {
    GroupWork& w = *batch.groups[g];
    w.marked = w.markable && marked[g];
    if (w.marked) continue;
    w.fromRecord = w.markable && takeGroupDigests(w, *digests[g]);
    if (w.fromRecord || !digestsStored_) continue;
    for (auto& m : w.members) {
      if (!m.stamp) continue;
      m.hashKey = m.item->fileHashKey();
      if (!m.hashKey) continue;
      keys.push_back(*m.hashKey);
      cachedFor.emplace_back(&w, &m);
    }
  }
  const auto cached = store().objectsForKeys(keys);
  keys.clear();
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < cachedFor.size(); ++i) {
    if (!cached[i].asString()) continue;
    keys.push_back(*cachedFor[i].second->hashKey + kDigestStampSuffix);
    found.push_back(i);
  }
  const auto stamps = store().objectsForKeys(keys);
  for (std::size_t f = 0; f < found.size(); ++f) {
    auto [w, m] = cachedFor[found[f]];
    const auto* stamp = stamps[f].asDictionary();
    if (!stamp) continue;
    // A stamp written before change times and inodes were kept lacks them, and so never matches.
    auto size = stamp->find("size"), mtime = stamp->find("mtime"), ctime = stamp->find("ctime"),
         inode = stamp->find("inode");
    if (size == stamp->end() || mtime == stamp->end() || ctime == stamp->end() || inode == stamp->end() ||
        size->second.asInt64() != m->stamp->size || mtime->second.asInt64() != m->stamp->mtime ||
        ctime->second.asInt64() != m->stamp->ctime || inode->second.asInt64() != inodeValue(m->stamp->inode))
      continue;
    m->hashString = *cached[found[f]].asString();
    m->examined = true;
    w->anyCached = true;
  }
  // The files still unknown, of every group of the batch, are compared in lockstep.
  std::vector<Comparison> comparisons;
  std::size_t compared = 0;
  for (GroupWork* w : batch.groups) {
    if (w->marked || w->fromRecord) continue;
    std::vector<Member*> unread;
    for (auto& m : w->members)
      if (m.stamp && !m.examined) unread.push_back(&m);
    compared += unread.size();
    // Beside cached digests every file read needs its own, since its twin may be one of the cached.
    if (!unread.empty()) planComparisons(std::move(unread), w->size, w->anyCached, comparisons);
  }
  digestByContent(comparisons, pieces);

  std::vector<std::pair<std::string, platform::Value>> writes;
  for (GroupWork* w : batch.groups)
    if (!w->marked) concludeGroup(*w, writes);
  // What the batch learnt, in one write.
  store().setObjects(writes);
  return 2 * compared >= batchFiles;
}

void FindDuplicatedTask::prepareGroup(GroupWork& w, char** into) {
  w.members.resize(w.count);
  for (std::size_t i = 0; i < w.count; ++i) {
    Member& m = w.members[i];
    m.listed = &w.listed[i];
    m.index = w.listed[i].idx;
    m.inode = w.listed[i].inode;
    m.item = w.listed[i].item;
    __builtin_prefetch(m.item);  // the members' items and paths lie scattered on the heap: fetched together
  }
  std::string& markText = w.markText;
  std::size_t textSize = 0;
  for (const auto& m : w.members) {
    textSize += m.item->fullPathText().size() + 5 * 22;
    __builtin_prefetch(m.item->fullPathText().data());
  }
  markText.reserve(textSize);
  auto appendNumber = [&markText](std::int64_t n, bool asUnsigned) {
    char digits[24];
    const auto end = asUnsigned ? std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(n)).ptr
                                : std::to_chars(digits, digits + sizeof digits, n).ptr;
    markText.append(digits, end);
  };
  for (auto& m : w.members) {
    m.stamp = into ? readAhead(m, static_cast<std::size_t>(w.size), *into) : stampOfListed(*m.listed);
    // Written since the library listed it: the group's size of it would be only its first bytes, which a file
    // grown by an edit shares with its former twin. It is left unexamined, as a file that cannot be read.
    if (m.stamp && m.stamp->size != w.size) m.stamp.reset();
    if (!m.stamp) w.markable = false;
    markText += m.item->fullPathText();
    markText += '|';
    appendNumber(static_cast<std::int64_t>(m.inode), true);
    if (m.stamp) {
      markText += '|';
      appendNumber(m.stamp->size, false);
      markText += '|';
      appendNumber(m.stamp->mtime, false);
      markText += '|';
      appendNumber(m.stamp->ctime, false);
      // A file replaced under its name since the library listed it: the inode it has now.
      if (m.stamp->inode != m.inode) {
        markText += "|i";
        appendNumber(static_cast<std::int64_t>(m.stamp->inode), true);
      }
    }
  }
}

void FindDuplicatedTask::concludeGroup(GroupWork& w, std::vector<std::pair<std::string, platform::Value>>& writes) {
  std::vector<Member*> known;
  for (auto& m : w.members)
    if (m.hashString) known.push_back(&m);
  std::sort(known.begin(), known.end(), [](const Member* a, const Member* b) { return *a->hashString < *b->hashString; });
  bool hasDups = false;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::string& h = *known[i]->hashString;
    known[i]->twin = (i > 0 && *known[i - 1]->hashString == h) || (i + 1 < known.size() && *known[i + 1]->hashString == h);
    hasDups = hasDups || known[i]->twin;
    const Listed& file = *known[i]->listed;
    if (file.nameAt > 0) {
      known[i]->dir = &folders_->parentPath(file.folder);
    } else {
      known[i]->fileDir = parentOf(known[i]->item->fullPathText());
      known[i]->dir = &known[i]->fileDir;
    }
  }
  {
    std::lock_guard lock(mu_);
    for (const Member* m : known)
      if (m->index >= 0 && static_cast<std::size_t>(m->index) < stamps_.size()) stamps_[m->index] = m->stamp;
  }
  if (w.fromRecord) return;

  // The digests this examination computed, and the group's mark or digests.
  for (Member* m : known) {
    if (!m->computed) continue;
    if (!m->hashKey) m->hashKey = m->item->fileHashKey();  // not looked up: the store held no digest
    if (!m->hashKey) continue;
    platform::Value::Dictionary d;
    d["size"] = platform::Value(m->stamp->size);
    d["mtime"] = platform::Value(m->stamp->mtime);
    d["ctime"] = platform::Value(m->stamp->ctime);
    d["inode"] = platform::Value(inodeValue(m->stamp->inode));
    writes.emplace_back(*m->hashKey, platform::Value(*m->hashString));
    writes.emplace_back(*m->hashKey + kDigestStampSuffix, platform::Value(std::move(d)));
  }
  const bool allExamined =
      std::all_of(w.members.begin(), w.members.end(), [](const Member& m) { return m.examined; });
  if (w.markable && allExamined) {
    if (!hasDups) {
      writes.emplace_back(w.markKey(), kMarkValue());
    } else {
      platform::Value::Array texts;
      for (const auto& m : w.members) texts.emplace_back(m.twin ? *m.hashString : std::string());
      writes.emplace_back(w.digestsKey(), platform::Value(std::move(texts)));
    }
  }
}

// A stored record of the group's digests (one text per member, empty for a member without twin) is taken when
// it fits the group; the mark text it is keyed by already holds every member's path, inode, size and time.
bool FindDuplicatedTask::takeGroupDigests(GroupWork& w, const platform::Value& stored) {
  const auto* digests = stored.asArray();
  if (!digests || digests->size() != w.members.size()) return false;
  for (const auto& d : *digests)
    if (!d.asString()) return false;
  for (std::size_t i = 0; i < w.members.size(); ++i) {
    Member& m = w.members[i];
    m.examined = true;
    if (const auto& text = *(*digests)[i].asString(); !text.empty()) m.hashString = text;
  }
  return true;
}

// Files held open, and the bytes of a piece held for every member, stay bounded: a larger set is compared in parts,
// each part then digesting all its files (a twin may be in another part).
void FindDuplicatedTask::planComparisons(std::vector<Member*> members, std::int64_t size, bool keepSingles,
                                         std::vector<Comparison>& out) {
  if (size <= 0) return;
  const auto total = static_cast<std::uint64_t>(size);
  const bool onePiece = total <= kReadPiece;
  const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, total));
  const std::size_t perPart = onePiece ? std::max<std::size_t>(2, kPieceBytesAtOnce / piece) : kOpenAtOnce;
  const bool inParts = members.size() > perPart;
  for (std::size_t at = 0; at < members.size(); at += perPart) {
    Comparison& c = out.emplace_back();
    c.size = total;
    c.keepSingles = keepSingles || inParts;
    const std::size_t end = std::min(at + perPart, members.size());
    c.files = end - at;
    c.runs.resize(1);
    c.runs[0].digest = std::make_unique<platform::Md5Digest>();
    for (std::size_t i = at; i < end; ++i) c.runs[0].readers.push_back({members[i]});
  }
}

// Steps the comparisons, several at a time in lockstep: each step reads the next piece of every file of every
// comparison stepped, sorts each run's files into runs of equal bytes, then feeds every run's piece to its digest in
// one call (side by side). Each run's bytes go through MD5 once however many files share them, a run that splits
// carrying on from a copy of the digest so far. Without `keepSingles` a file whose bytes no other file of its
// comparison shares leaves as soon as that shows: examined, with no digest (it has no twin among them). A file that
// cannot be read, or whose size or time changed, is left unexamined.
void FindDuplicatedTask::digestByContent(std::vector<Comparison>& comparisons, Pieces& pieces) {
  using Reader = Comparison::Reader;
  using Run = Comparison::Run;
  auto closeReader = [](Reader& r) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
  };
  // One piece of a file; the file is opened at its first piece and, after its last, checked to be as the
  // examination found it (same size and time) and closed.
  auto readPiece = [this, &closeReader](Reader& r, char* into, std::size_t n, bool last) {
    if (r.fd < 0) {
      const std::string& path = r.member->item->fullPathText();
      if (env_.fileOpened) env_.fileOpened(path);
      // Non-blocking: a pipe put in a photo's place is refused by the read, never waited on.
      r.fd = openListed(*r.member->listed, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (r.fd < 0) return false;
    }
    bool ok = readFully(r.fd, into, n);
    if (ok && last) {
      struct stat st {};
      ok = ::fstat(r.fd, &st) == 0 && stampOf(st) == r.member->stamp;
    }
    if (!ok || last) closeReader(r);
    return ok;
  };
  struct Variant {
    const char* bytes;
    std::vector<Reader> readers;
  };
  std::vector<Variant> variants;
  std::vector<platform::Md5Digest::Feed> feeds;
  // One step of one comparison; its pieces are laid from `top` on, and stay there until the step's digests are fed.
  auto step = [&](Comparison& c, char*& top) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, c.size - c.offset));
    const bool last = c.offset + n == c.size;
    std::vector<Run> next;
    for (auto& run : c.runs) {
      variants.clear();
      for (auto& r : run.readers) {
        // A small file read ahead is its one piece already; one whose reading ahead failed is not read again.
        const char* bytes = r.member->bytes;
        if (r.member->ahead == Member::Ahead::kFailed) continue;
        if (r.member->ahead == Member::Ahead::kNone) {
          if (!readPiece(r, top, n, last)) continue;
          bytes = top;
        }
        auto v = std::find_if(variants.begin(), variants.end(),
                              [&](const Variant& x) { return std::memcmp(x.bytes, bytes, n) == 0; });
        if (v != variants.end()) {
          v->readers.push_back(r);
        } else {
          variants.push_back({bytes, {r}});
          if (bytes == top) top += n;  // kept; a piece equal to one kept is read over
        }
      }
      for (std::size_t i = 0; i < variants.size(); ++i) {
        Variant& v = variants[i];
        if (v.readers.size() == 1 && !c.keepSingles) {
          // Its bytes count as no other's only while the file is as the examination found it: a file changing as
          // it is read leaves the group unmarked.
          Reader& r = v.readers.front();
          struct stat st {};
          r.member->examined = r.fd < 0 || (::fstat(r.fd, &st) == 0 && stampOf(st) == r.member->stamp);
          closeReader(r);
        } else {
          Run split{std::move(v.readers), i + 1 == variants.size()
                                              ? std::move(run.digest)
                                              : std::make_unique<platform::Md5Digest>(*run.digest)};
          feeds.push_back({split.digest.get(), v.bytes, n});
          next.push_back(std::move(split));
        }
      }
    }
    c.runs = std::move(next);
    c.offset += n;
  };
  auto conclude = [](Comparison& c) {
    for (auto& run : c.runs) {
      const std::string hex = run.digest->hexDigest();
      for (auto& r : run.readers) {
        r.member->hashString = hex;
        r.member->examined = true;
        r.member->computed = true;
      }
    }
    c.runs.clear();
  };

  // Comparisons join the lockstep in order while what the stepped ones may hold stays within the lane's bounds;
  // one that ends makes room for the next.
  std::vector<Comparison*> stepped;
  std::size_t heldBytes = 0, heldOpen = 0;
  for (std::size_t joining = 0; joining < comparisons.size() || !stepped.empty();) {
    for (; joining < comparisons.size(); ++joining) {
      Comparison& c = comparisons[joining];
      if (!stepped.empty() && (stepped.size() == kComparedTogether || heldBytes + c.heldBytes() > kPieceBytesAtOnce ||
                               heldOpen + c.heldOpen() > openPerLane_))
        break;
      heldBytes += c.heldBytes();
      heldOpen += c.heldOpen();
      stepped.push_back(&c);
    }
    // Room for every file's piece and one more being read.
    std::size_t room = kReadPiece;
    for (const Comparison* c : stepped)
      for (const auto& run : c->runs) room += run.readers.size() * c->piece();
    char* top = pieces.atLeast(room);
    feeds.clear();
    for (Comparison* c : stepped) step(*c, top);
    if (!feeds.empty()) platform::Md5Digest::updateTogether(feeds.data(), feeds.size());
    std::erase_if(stepped, [&](Comparison* c) {
      if (!c->runs.empty() && c->offset < c->size) return false;
      conclude(*c);
      heldBytes -= c->heldBytes();
      heldOpen -= c->heldOpen();
      return true;
    });
  }
}

void FindDuplicatedTask::cleanupDatabase(platform::SqliteDatabase& db) {
  (void)db.executeUpdate(
      "delete from tmp where hash in (select hash from tmp group by hash  having count(hash)=1)");
  setDupsCount(db.int64ForQuery("select count(id) from tmp").value_or(0));
  dupsSize_ = db.int64ForQuery("select sum(size) from tmp").value_or(0);
  const std::int64_t kept = db.int64ForQuery("select sum(size) from (select size from tmp group by hash)").value_or(0);
  spareSize_ = std::max<std::int64_t>(0, dupsSize_.load() - kept);
}

bool FindDuplicatedTask::countsFromStoredRows(platform::SqliteDatabase& db, const FolderTable& table) {
  if (!table.countsHold || db.int64ForQuery("select count(id) from tmp").value_or(-1) != table.rowCount) return false;
  setDupsCount(table.rowCount);
  dupsSize_ = table.bytes;
  spareSize_ = std::max<std::int64_t>(0, table.bytes - table.keptBytes);
  return true;
}

void FindDuplicatedTask::finishRun(bool post) {
  if (canceled_) triggerCanceled();
  auto folders = allFolders();
  auto self = shared_from_this();
  auto deliver = [self, folders] {
    if (auto d = self->delegate()) d->complete(folders);
  };
  updateArr_.clear();
  const bool cancel = canceled_;
  auto end = [self, folders, cancel] {
    self->completed_ = true;
    if (auto d = self->delegate()) d->finish(folders, cancel);
  };
  if (post) {
    platform::DispatchQueue::main().async(deliver);
    platform::DispatchQueue::main().async(end);
  } else {
    onMain(deliver);
    onMain(end);
  }
}

std::shared_ptr<KyFileSystemItem> FindDuplicatedTask::itemAt(std::int64_t idx) const {
  std::lock_guard lock(mu_);
  if (idx < 0 || static_cast<std::size_t>(idx) >= totalFiles_.size()) return nullptr;
  return totalFiles_[static_cast<std::size_t>(idx)];
}

std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::hashedStamp(std::int64_t idx) const {
  std::lock_guard lock(mu_);
  if (idx < 0 || static_cast<std::size_t>(idx) >= stamps_.size()) return std::nullopt;
  return stamps_[static_cast<std::size_t>(idx)];
}

// ---- folder relations ----

namespace {
constexpr const char* kRelatedFolderQuery =
    "select dir,sum(size),count(*) from tmp where hash in (select hash from tmp where dir is ? group by hash)  and "
    "dir is not ? group by dir";

}  // namespace

FindDuplicatedTask::FolderList FindDuplicatedTask::_allFolderWithFeedback(bool feedback) {
  return collectFolders(feedback, std::nullopt);
}

std::vector<FindDuplicatedTask::FolderEntry> FindDuplicatedTask::planFolders(
    const FolderTable& table, std::vector<std::optional<std::string>> dirs) {
  std::vector<FolderEntry> entries;
  entries.reserve(dirs.size());
  for (auto& dir : dirs) {
    FolderEntry& e = entries.emplace_back();
    e.top = std::make_shared<FDFolderModel>();
    e.top->folderPath = dir;
    // No number: the folder has no row with a digest, so no relation and no twin.
    if (const auto id = table.idOf(dir)) {
      const auto digests = table.digestsOf(*id);
      for (const auto& [other, bytes, count] : table.related(*id, digests)) {
        auto r = std::make_shared<FDFolderModel>();
        r->folderPath = *table.folders[other];
        r->relatePath = dir;
        r->size = bytes;
        r->fileCount = count;
        e.related.push_back(std::move(r));
      }
      // The folder's own files that have a twin elsewhere: what its row opens and what deleting them frees.
      for (const auto& row : table.rowsOfFolder[*id])
        if (table.digestInSeveralFolders[row.other]) {
          e.ownSize += row.size;
          ++e.ownCount;
        }
      // Digests found at least twice inside the folder, the rows that carry them, and (when every digest's rows are
      // of one size) the bytes of all of them but one per digest.
      std::int64_t spare = 0;
      for (const auto& [digest, count] : digests)
        if (count > 1) {
          ++e.inner;
          e.innerRows += count;
          spare += (count - 1) * table.rowsOfDigest[digest].front().size;
        }
      if (table.countsHold) e.innerSpare = spare;
    }
    e.dir = std::move(dir);
  }
  return entries;
}

FindDuplicatedTask::FolderList FindDuplicatedTask::collectFolders(bool feedback,
                                                                  std::optional<std::vector<FolderEntry>> planned) {
  {
    std::lock_guard lock(mu_);
    allFolders_.clear();
  }
  std::time_t mark = 0;
  dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
    if (!planned) {
      std::vector<std::optional<std::string>> dirs;
      {
        auto rs = db.executeQuery("select dir from tmp group by dir order by sum(size) desc");
        while (rs && rs->next()) dirs.push_back(rs->stringForColumn(0));
      }
      planned = planFolders(FolderTable(db), std::move(dirs));
    }
    ThinnedMessages messages(*this);
    for (auto& e : *planned) {
      checkpoint("folder");
      if (canceled_) {
        triggerCanceled();
        break;
      }
      const auto& dir = e.dir;
      auto& top = e.top;
      FolderList related;
      for (auto& r : e.related) {
        checkpoint("folder");
        if (canceled_) {
          triggerCanceled();
          break;
        }
        messages.post([&dir, other = &r->folderPath] {
          return "扫描重复文件夹“" + lastComponent(dir) + "”和“" + lastComponent(*other) + "”";
        });
        related.push_back(std::move(r));
      }
      const bool hasRelated = !related.empty();
      top->relateFolders = std::move(related);
      if (hasRelated) {
        top->size = e.ownSize;
        top->fileCount = e.ownCount;
        std::lock_guard lock(mu_);
        allFolders_.push_back(top);
        updateArr_.push_back(top);
      }
      if (e.inner > 0) {
        const platform::SqlValue d(dir);
        auto same = std::make_shared<FDFolderModel>();
        same->folderPath = dir;
        same->relatePath = dir;
        // The redundant copies only, as the row's photo list and its deletion take them: one file per digest stays.
        same->size = e.innerSpare
                         ? *e.innerSpare
                         : db.int64ForQuery("select sum(size) from tmp where hash in (select hash from tmp where dir "
                                            "is ? group by hash having count(hash)>1) and dir is ? and idx not in "
                                            "(select idx from tmp where dir is ? group by hash having count(hash)>1)",
                                            {d, d, d})
                               .value_or(0);
        same->fileCount = e.innerRows - e.inner;
        std::lock_guard lock(mu_);
        allFolders_.push_back(same);
        updateArr_.push_back(same);
      }
      if (feedback) {
        const std::time_t now = std::time(nullptr);
        if (mark == 0) mark = now - 4;
        if (now - mark > 2) {
          messages.flush();
          auto batch = updateArr_;
          auto self = shared_from_this();
          platform::DispatchQueue::main().async([self, batch] {
            if (auto dl = self->delegate()) dl->complete(batch);
          });
          mark = now;
          updateArr_.clear();
        }
      }
    }
  });
  return allFolders();
}

void FindDuplicatedTask::allFolders(std::function<void(const FolderList&)> block) {
  resetState();
  auto self = shared_from_this();
  globalQueue().async([self, block = std::move(block)] {
    self->_allFolderWithFeedback(true);
    if (block) {
      auto folders = self->allFolders();
      self->onMain([block, folders] { block(folders); });
    }
    self->finishRun(true);
  });
}

FindDuplicatedTask::FolderList FindDuplicatedTask::_relateFolders(const std::string& folder) {
  FolderList out;
  dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
    auto rs = db.executeQuery(kRelatedFolderQuery, {folder, folder});
    while (rs && rs->next()) {
      auto r = std::make_shared<FDFolderModel>();
      r->folderPath = rs->stringForColumn(0);
      r->size = rs->int64ForColumn(1);
      r->fileCount = rs->int64ForColumn(2);
      out.push_back(std::move(r));
    }
  });
  return out;
}

void FindDuplicatedTask::relateFolders(const std::string& folder,
                                       std::function<void(const std::optional<FolderList>&)> finish) {
  if (!finish) return;
  if (!canceled_ && !completed_) {
    platform::DispatchQueue::main().async([finish] { finish(std::nullopt); });
    return;
  }
  auto self = shared_from_this();
  globalQueue().async([self, folder, finish] {
    auto folders = self->_relateFolders(folder);
    self->onMain([finish, folders] { finish(folders); });
  });
}

std::shared_ptr<FDFolderModel> FindDuplicatedTask::_relateFiles(const FDRelateModel& relate) {
  auto result = std::make_shared<FDFolderModel>();
  const platform::SqlValue p(relate.primaryPath), q(relate.relatePath);
  auto files = [this](const std::vector<std::int64_t>& idxs) {
    FileList out;
    for (auto i : idxs)
      if (auto item = itemAt(i)) out.push_back(std::move(item));
    return out;
  };
  dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
    if (relate.relatePath) {
      result->folderPath = relate.relatePath;
      result->relatePath = relate.primaryPath;
      if (relate.primaryPath == relate.relatePath)
        result->dupsPhotos = files(idxList(db,
                                           "select idx from tmp where hash in (select hash from tmp where dir is ? "
                                           "group by hash having count(hash)>1) and dir is ? and idx not in (select "
                                           "idx from tmp where dir is ? group by hash having count(hash)>1) order "
                                           "by hash",
                                           {p, p, p}));
      else
        result->dupsPhotos = files(idxList(
            db, "select idx from tmp where hash in (select hash from tmp where dir is ? group by hash) and dir is ? "
                "order by hash",
            {p, q}));
      return;
    }
    result->folderPath = relate.primaryPath;
    FolderList related;
    {
      auto rs = db.executeQuery(kRelatedFolderQuery, {p, p});
      while (rs && rs->next()) {
        auto r = std::make_shared<FDFolderModel>();
        r->folderPath = rs->stringForColumn(0);
        r->relatePath = relate.primaryPath;
        r->size = rs->int64ForColumn(1);
        r->fileCount = rs->int64ForColumn(2);
        related.push_back(std::move(r));
      }
    }
    for (auto& r : related)
      r->dupsPhotos = files(idxList(db,
                                    "select idx from tmp where hash in (select hash from tmp where hash in (select "
                                    "hash from tmp where dir is ? group by hash) and dir is ?) and dir is ? order by "
                                    "hash",
                                    {p, platform::SqlValue(r->folderPath), p}));
    result->relateFolders = std::move(related);
  });
  return result;
}

void FindDuplicatedTask::relateFiles(const FDRelateModel& relate,
                                     std::function<void(std::shared_ptr<FDFolderModel>)> finish) {
  if ((canceled_ || completed_) && relate.hasPath()) {
    if (!finish) return;
    auto self = shared_from_this();
    globalQueue().async([self, relate, finish] {
      auto result = self->_relateFiles(relate);
      self->onMain([finish, result] { finish(result); });
    });
    return;
  }
  if (finish) platform::DispatchQueue::main().async([finish] { finish(nullptr); });
}

// ---- deletion ----

bool FindDuplicatedTask::unchangedSinceHashed(std::int64_t idx) const {
  const auto item = itemAt(idx);
  const auto hashed = hashedStamp(idx);
  return item && hashed && stampOf(item->fullPathText()) == hashed;
}

FileList FindDuplicatedTask::checkedForDeletion(platform::SqliteDatabase& db, const std::vector<std::int64_t>& candidates,
                                                std::vector<std::int64_t>& acceptedIdx,
                                                std::vector<std::vector<std::int64_t>>& twins, FileList& rejected) {
  FileList accepted;
  const std::set<std::int64_t> deleting(candidates.begin(), candidates.end());
  for (const std::int64_t idx : candidates) {
    auto item = itemAt(idx);
    if (!item) continue;
    std::vector<std::int64_t> outside;
    bool ok = unchangedSinceHashed(idx);
    if (ok) {
      const auto hash = [&]() -> std::optional<std::string> {
        auto rs = db.executeQuery("select hash from tmp where idx = ?", {idx});
        return rs && rs->next() ? rs->stringForColumn(0) : std::nullopt;
      }();
      if (hash)
        for (const std::int64_t other : idxList(db, "select idx from tmp where hash is ?", {*hash}))
          if (!deleting.count(other)) outside.push_back(other);
      ok = std::any_of(outside.begin(), outside.end(), [this](std::int64_t other) { return unchangedSinceHashed(other); });
    }
    if (ok) {
      accepted.push_back(item);
      acceptedIdx.push_back(idx);
      twins.push_back(std::move(outside));
    } else {
      KyLogWarn("duplicate finder: %s changed or lost its twin; left in place", item->fullPathText().c_str());
      rejected.push_back(item);
    }
  }
  return accepted;
}

void FindDuplicatedTask::deleteCandidates(std::function<std::vector<std::int64_t>(platform::SqliteDatabase&)> select,
                                          std::function<void(const FileList& notMoved)> finish) {
  auto self = shared_from_this();
  globalQueue().async([self, select = std::move(select), finish = std::move(finish)] {
    FileList accepted, rejected;
    std::vector<std::int64_t> acceptedIdx;
    std::vector<std::vector<std::int64_t>> twins;
    self->dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
      accepted = self->checkedForDeletion(db, select(db), acceptedIdx, twins, rejected);
    });
    // Checked again just before each file moves: a twin removed, or the file edited, while the earlier files of
    // the deletion were moving keeps this one where it is.
    auto plan = std::make_shared<std::map<const KyFileSystemItem*, std::pair<std::int64_t, std::vector<std::int64_t>>>>();
    for (std::size_t i = 0; i < accepted.size(); ++i) (*plan)[accepted[i].get()] = {acceptedIdx[i], twins[i]};
    std::weak_ptr<FindDuplicatedTask> weak = self;
    Environment::MoveCheck check = [weak, plan](const KyFileSystemItem& item) {
      const auto task = weak.lock();
      const auto it = plan->find(&item);
      if (!task || it == plan->end()) return false;
      const auto& [idx, outside] = it->second;
      const bool ok = task->unchangedSinceHashed(idx) &&
                      std::any_of(outside.begin(), outside.end(),
                                  [&](std::int64_t other) { return task->unchangedSinceHashed(other); });
      if (!ok) KyLogWarn("duplicate finder: %s changed or lost its twin before it moved; left in place",
                         item.fullPathText().c_str());
      return ok;
    };
    auto done = [self, accepted, acceptedIdx, rejected, finish](const FileList& moved, const FileList& notMoved) {
      // Only the rows of files that really moved leave the table.
      std::set<const KyFileSystemItem*> movedSet;
      for (const auto& m : moved) movedSet.insert(m.get());
      FileList left = rejected;
      left.insert(left.end(), notMoved.begin(), notMoved.end());
      globalQueue().async([self, accepted, acceptedIdx, movedSet, left, finish] {
        self->dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
          for (std::size_t i = 0; i < accepted.size(); ++i)
            if (movedSet.count(accepted[i].get())) (void)db.executeUpdate("delete from tmp where idx = ?", {acceptedIdx[i]});
          self->cleanupDatabase(db);
        });
        platform::DispatchQueue::main().async([finish, left] {
          if (finish) finish(left);
        });
      });
    };
    if (accepted.empty()) {
      done({}, {});
      return;
    }
    (self->searchPath_ ? self->env_.deleteFileItems : self->env_.trashFileItems)(accepted, std::move(check), done);
  });
}

void FindDuplicatedTask::deleteRelateFolder(const FDRelateModel& relate,
                                            std::function<void(const FileList& notMoved)> finish) {
  if ((!canceled_ && !completed_) || !relate.hasPath()) {
    platform::DispatchQueue::main().async([finish] {
      if (finish) finish({});
    });
    return;
  }
  const platform::SqlValue p(relate.primaryPath), q(relate.relatePath);
  const bool same = relate.relatePath && relate.primaryPath == relate.relatePath;
  const bool pair = relate.relatePath.has_value();
  deleteCandidates(
      [p, q, same, pair](platform::SqliteDatabase& db) {
        if (same)
          return idxList(db,
                         "select idx from tmp where hash in (select hash from tmp where dir is ? group by hash having "
                         "count(hash)>1) and idx not in (select idx from tmp where dir is ? group by hash having "
                         "count(hash)>1) and dir is ?",
                         {p, p, p});
        if (pair)
          return idxList(db, "select idx from tmp where hash in (select hash from tmp where dir is ? group by hash) and dir is ?",
                         {p, q});
        return idxList(db,
                       "select idx from tmp where hash in (select hash from tmp where hash in (select hash from tmp "
                       "where dir is ? group by hash)  and dir is not ?) and dir is ?",
                       {p, p, p});
      },
      std::move(finish));
}

void FindDuplicatedTask::deleteRelateFiles(const FDRelateModel& relate, const FileList& chosen,
                                           std::function<void(const FileList& notMoved)> finish) {
  if ((!canceled_ && !completed_) || !relate.hasPath()) {
    platform::DispatchQueue::main().async([finish] {
      if (finish) finish({});
    });
    return;
  }
  // Chosen files are matched by inode and folder: inode numbers repeat across disks.
  std::vector<std::pair<std::int64_t, std::string>> keys;
  for (const auto& item : chosen)
    if (item) keys.emplace_back(inodeValue(item->iNodeNumber()), item->fullPath().parent_path().string());
  const auto p = relate.primaryPath, q = relate.relatePath;
  deleteCandidates(
      [keys, p, q](platform::SqliteDatabase& db) {
        std::vector<std::int64_t> out;
        if (q) {
          const std::string f = (p == q) ? p.value_or("") : *q;
          for (const auto& [inode, dir] : keys)
            if (dir == f)
              for (auto idx : idxList(db, "select idx from tmp where inode = ? and dir is ?", {inode, dir}))
                out.push_back(idx);
        } else {
          std::set<std::string> hashes;
          for (const auto& [inode, dir] : keys) {
            auto rs = db.executeQuery("select hash from tmp where inode = ? and dir is ?", {inode, dir});
            while (rs && rs->next())
              if (auto h = rs->stringForColumn(0)) hashes.insert(*h);
          }
          for (const auto& h : hashes)
            for (auto idx : idxList(db, "select idx from tmp where hash = ? and dir is ?", {h, platform::SqlValue(p)}))
              out.push_back(idx);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
      },
      std::move(finish));
}

void FindDuplicatedTask::deleteItems(const FileList& items) {
  if (!canceled_ && !completed_) return;
  dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
    for (const auto& item : items)
      if (item)
        (void)db.executeUpdate("delete from tmp where inode is ? and dir is ?",
                               {inodeValue(item->iNodeNumber()), item->fullPath().parent_path().string()});
    cleanupDatabase(db);
  });
  report([items](FindDuplicatedTaskDelegate& d) { d.photoDeleted(items); });
  // The folder rows follow (the page, open or opened later, shows them). The task stays finished meanwhile, so a
  // further deletion is taken at once; a cancelled task's partial rows are left as they are.
  if (canceled_) return;
  auto self = shared_from_this();
  globalQueue().async([self] {
    self->_allFolderWithFeedback(false);
    const auto folders = self->allFolders();
    self->onMain([self, folders] {
      if (auto d = self->delegate()) d->finish(folders, false);
    });
  });
}
