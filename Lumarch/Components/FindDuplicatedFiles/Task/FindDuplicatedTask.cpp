#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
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

}  // namespace

struct FindDuplicatedTask::Member {
  std::int64_t tid = 0;
  std::int64_t index = 0;
  std::optional<std::string> hashString;
  std::string fileDir;
  std::optional<Stamp> stamp;  // as the group's examination found the file, just before hashing it
};

// One size group: its members, its mark, and the examination running ahead of the walk.
struct FindDuplicatedTask::GroupWork {
  std::int64_t size = 0;
  std::vector<Member> members;
  std::string markKey;
  bool markable = true;  // every member could be examined
  bool marked = false;   // found free of duplicates by an earlier scan
  platform::DispatchGroup examined;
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
    env_.trashFileItems = [](const FileList& items, auto done) {
      KyFSManager::sharedManager().trashFileItems(items, std::move(done));
    };
  if (!env_.deleteFileItems)
    env_.deleteFileItems = [](const FileList& items, auto done) {
      KyFSManager::sharedManager().deleteFileItems(items, std::move(done));
    };
  if (!env_.digestOfFile)
    env_.digestOfFile = [](const std::string& path) { return platform::md5HexOfFile(path); };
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

std::optional<FindDuplicatedTask::Stamp> FindDuplicatedTask::stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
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
  if (totalFiles().empty()) {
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

  dbqueue_->inDatabase([](platform::SqliteDatabase& db) {
    for (const char* sql : {"create table tmp (id INTEGER PRIMARY KEY, size INTEGER, inode INTEGER, hash TEXT, "
                            "idx INTEGER, dir TEXT)",
                            "CREATE INDEX index_size ON tmp (size)", "CREATE INDEX index_hash ON tmp (hash)",
                            "CREATE INDEX index_dir ON tmp (dir)", "CREATE INDEX index_inode ON tmp (inode)",
                            "CREATE INDEX index_idx ON tmp (idx)"})
      if (!db.executeUpdate(sql)) KyLogError("duplicate finder: %s failed", sql);
  });
  setMsg("准备需要扫描的数据...");

  fill(prefix);
  dbqueue_->inDatabase([](platform::SqliteDatabase& db) {
    (void)db.executeUpdate("delete from tmp where size = 0");
    (void)db.executeUpdate(
        "delete from tmp where size in (select size from tmp group by size having count(size)=1)");
  });
  checkpoint("filled");
  if (canceled_) {
    triggerCanceled();
    report([](FindDuplicatedTaskDelegate& d) { d.finish(std::nullopt, true); });
    return;
  }
  dbqueue_->inDatabase([](platform::SqliteDatabase& db) { (void)db.executeUpdate("VACUUM;"); });
  sizeGroups();
  dbqueue_->inDatabase([](platform::SqliteDatabase& db) { (void)db.executeUpdate("VACUUM;"); });
  _allFolderWithFeedback(true);
  finishRun(false);
}

bool FindDuplicatedTask::fill(const std::string& prefix) {
  const FileList files = totalFiles();
  const std::size_t n = files.size();
  dbqueue_->inTransaction([&](platform::SqliteDatabase& db, bool&) {
    // Rows go in by the hundred: one statement per hundred items instead of one per item.
    constexpr std::size_t kRowsPerInsert = 100;
    std::vector<platform::SqlValue> rows;
    rows.reserve(3 * kRowsPerInsert);
    auto insertRows = [&] {
      if (rows.empty()) return;
      std::string sql = "insert into tmp (size, inode, idx) values(?, ?, ?)";
      for (std::size_t r = 1; r < rows.size() / 3; ++r) sql += ", (?, ?, ?)";
      (void)db.executeUpdate(sql, rows);
      rows.clear();
    };
    for (std::size_t i = 0; i < n; ++i) {
      checkpoint("item");
      const bool stop = canceled_;
      if (stop) triggerCanceled();
      const auto& item = files[i];
      if (item) {
        const std::string& path = item->fullPathText();
        const bool skip = path.find(".photoslibrary") != std::string::npos || (!prefix.empty() && !isBelow(path, prefix));
        if (!skip) {
          rows.emplace_back(item->fileSize());
          rows.emplace_back(inodeValue(item->iNodeNumber()));
          rows.emplace_back(static_cast<std::int64_t>(i));
          if (rows.size() == 3 * kRowsPerInsert) insertRows();
          if (i % 1000 == 0) {
            const auto percent = static_cast<std::int64_t>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
            setMsg("准备需要扫描的数据 " + std::to_string(percent) + "%");
          }
        }
      }
      if (stop) break;
    }
    insertRows();
  });
  return !canceled_;
}

void FindDuplicatedTask::sizeGroups() {
  dbqueue_->inTransaction([&](platform::SqliteDatabase& db, bool&) {
    const std::int64_t groups =
        db.int64ForQuery("select count(id) from tmp where id in (SELECT id FROM tmp GROUP BY size HAVING "
                         "COUNT(size)>1)")
            .value_or(0);
    progressCompleted_ = 0;
    progressTotal_ = groups;
    setMsg("开始计算重复数据");
    // Every group's members, in size order and each group in inode order, from one statement. The groups ahead
    // of the walk are examined (marks read, files hashed) on the global queue while the walk stores the results of
    // the one before, so many groups' files are read at once; the walk still takes the groups one by one.
    std::vector<std::unique_ptr<GroupWork>> works;
    {
      auto rs = db.executeQuery(
          "select size, idx, id from tmp where size in (SELECT size FROM tmp GROUP BY size HAVING COUNT(size)>1) "
          "order by size, inode, id");
      while (rs && rs->next()) {
        const std::int64_t s = rs->int64ForColumn(0);
        if (works.empty() || works.back()->size != s) {
          works.push_back(std::make_unique<GroupWork>());
          works.back()->size = s;
        }
        Member m;
        m.index = rs->int64ForColumn(1);
        m.tid = rs->int64ForColumn(2);
        works.back()->members.push_back(std::move(m));
      }
    }
    // Small groups are hashed on their examiner's thread, so this many waiting examiners stay well below the pool's
    // thread cap while large groups spread their members over the queue.
    constexpr std::size_t kGroupsAhead = 32;
    std::size_t launched = 0;
    auto launchUpTo = [&](std::size_t end) {
      for (; launched < std::min(end, works.size()); ++launched) {
        GroupWork* w = works[launched].get();
        w->examined.async(globalQueue(), [this, w] { examineGroup(*w); });
      }
    };
    for (std::size_t g = 0; g < works.size(); ++g) {
      checkpoint("group");
      if (canceled_) {
        triggerCanceled();
        break;
      }
      launchUpTo(g + 1 + kGroupsAhead);
      GroupWork& w = *works[g];
      w.examined.wait();
      if (!w.marked) {
        // Only members with a twin in their group keep a digest in the table: any other row would leave it in the
        // clean-up (a digest no other row shares), and no two files of different sizes share one.
        std::vector<const Member*> read;
        for (const auto& m : w.members)
          if (m.hashString) read.push_back(&m);
        std::sort(read.begin(), read.end(),
                  [](const Member* a, const Member* b) { return *a->hashString < *b->hashString; });
        bool hasDups = false;
        for (std::size_t i = 0; i < read.size(); ++i) {
          const std::string& h = *read[i]->hashString;
          const bool twin = (i > 0 && *read[i - 1]->hashString == h) || (i + 1 < read.size() && *read[i + 1]->hashString == h);
          if (!twin) continue;
          hasDups = true;
          (void)db.executeUpdate("update tmp set hash = ?, dir = ? where id = ?",
                                 {platform::SqlValue(h), platform::SqlValue(read[i]->fileDir), read[i]->tid});
        }
        checkpoint("hashed");
        if (canceled_) {
          triggerCanceled();
          break;
        }
        const bool allRead = std::all_of(w.members.begin(), w.members.end(), [](const Member& m) {
          return m.hashString.has_value();
        });
        if (!hasDups && w.markable && allRead) store().setObject(platform::Value(std::int64_t{1}), w.markKey);
      }
      ++progressCompleted_;
      progressTotal_ = groups;
      const std::string done = std::to_string(progressCompleted_.load()), total = std::to_string(groups);
      setMsg(searchPath_ ? "正在扫描" + *searchPath_ + "第 " + done + "-" + total + "组"
                         : "正在扫描图库照片第 " + done + "-" + total + "组");
    }
    // Groups examined ahead of a cancelled walk finish before their records go.
    for (std::size_t g = 0; g < launched; ++g) works[g]->examined.wait();
    (void)db.executeUpdate("delete from tmp where hash is null;");
    cleanupDatabase(db);
  });
}

void FindDuplicatedTask::examineGroup(GroupWork& w) {
  std::string markText;
  for (auto& m : w.members) {
    auto item = itemAt(m.index);
    const std::string path = item ? item->fullPathText() : std::string();
    const auto stamp = item ? stampOf(path) : std::nullopt;
    m.stamp = stamp;
    if (!stamp) w.markable = false;
    markText += path + "|" + std::to_string(item ? item->iNodeNumber() : 0);
    if (stamp) markText += "|" + std::to_string(stamp->size) + "|" + std::to_string(stamp->mtime);
  }
  w.markKey = groupMarkKey(markText);
  w.marked = w.markable && store().objectForKey(w.markKey).asInt64().value_or(0) >= 1;
  if (w.marked) return;  // examined before and free of duplicates: no file is read
  constexpr std::int64_t kHashedInPlace = 4 << 20;  // bytes of a group read on this thread
  if (w.size * static_cast<std::int64_t>(w.members.size()) <= kHashedInPlace) {
    for (auto& m : w.members) hashMember(m);
    return;
  }
  platform::DispatchGroup hashing;
  for (auto& m : w.members) hashing.async(globalQueue(), [this, &m] { hashMember(m); });
  hashing.wait();
}

void FindDuplicatedTask::hashMember(Member& member) {
  auto item = itemAt(member.index);
  if (!item) return;
  const std::string path = item->fullPathText();
  const auto before = member.stamp ? member.stamp : stampOf(path);
  if (!before) return;
  const auto key = item->fileHashKey();
  std::optional<std::string> digest;
  if (key) {
    const platform::Value stored = store().objectForKey(*key);
    const platform::Value stamp = store().objectForKey(*key + kDigestStampSuffix);
    const auto* dict = stamp.asDictionary();
    if (stored.asString() && dict) {
      auto size = dict->find("size"), mtime = dict->find("mtime");
      if (size != dict->end() && mtime != dict->end() && size->second.asInt64() == before->size &&
          mtime->second.asInt64() == before->mtime)
        digest = *stored.asString();
    }
  }
  if (!digest) {
    digest = env_.digestOfFile(path);
    // A file that changed while it was read has no trustworthy digest.
    if (digest && stampOf(path) != before) digest.reset();
    if (digest && key) {
      store().setObject(platform::Value(*digest), *key);
      platform::Value::Dictionary d;
      d["size"] = platform::Value(before->size);
      d["mtime"] = platform::Value(before->mtime);
      store().setObject(platform::Value(std::move(d)), *key + kDigestStampSuffix);
    }
  }
  if (!digest) return;
  member.hashString = digest;
  member.fileDir = parentOf(path);
  std::lock_guard lock(mu_);
  if (member.index >= 0 && static_cast<std::size_t>(member.index) < stamps_.size()) stamps_[member.index] = before;
}

void FindDuplicatedTask::cleanupDatabase(platform::SqliteDatabase& db) {
  (void)db.executeUpdate(
      "delete from tmp where hash in (select hash from tmp group by hash  having count(hash)=1)");
  setDupsCount(db.int64ForQuery("select count(id) from tmp").value_or(0));
  dupsSize_ = db.int64ForQuery("select sum(size) from tmp").value_or(0);
  const std::int64_t kept = db.int64ForQuery("select sum(size) from (select size from tmp group by hash)").value_or(0);
  spareSize_ = std::max<std::int64_t>(0, dupsSize_.load() - kept);
}

void FindDuplicatedTask::finishRun(bool recollection) {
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
  if (recollection) {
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
// A folder's files whose digest occurs in another folder: the rows deleting the folder's duplicates removes.
constexpr const char* kOwnFilesWithTwinsElsewhere =
    "select sum(size),count(*) from tmp where hash in (select hash from tmp where dir is not ?) and dir is ?";
}

FindDuplicatedTask::FolderList FindDuplicatedTask::_allFolderWithFeedback(bool feedback) {
  {
    std::lock_guard lock(mu_);
    allFolders_.clear();
  }
  std::time_t mark = 0;
  dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
    std::vector<std::optional<std::string>> dirs;
    {
      auto rs = db.executeQuery("select dir from tmp group by dir order by sum(size) desc");
      while (rs && rs->next()) dirs.push_back(rs->stringForColumn(0));
    }
    for (const auto& dir : dirs) {
      checkpoint("folder");
      if (canceled_) {
        triggerCanceled();
        break;
      }
      const platform::SqlValue d(dir);
      auto top = std::make_shared<FDFolderModel>();
      top->folderPath = dir;
      FolderList related;
      auto rs = db.executeQuery(kRelatedFolderQuery, {d, d});
      while (rs && rs->next()) {
        checkpoint("folder");
        if (canceled_) {
          triggerCanceled();
          break;
        }
        auto r = std::make_shared<FDFolderModel>();
        r->folderPath = rs->stringForColumn(0);
        r->relatePath = dir;
        r->size = rs->int64ForColumn(1);
        r->fileCount = rs->int64ForColumn(2);
        setMsg("扫描重复文件夹“" + lastComponent(dir) + "”和“" + lastComponent(r->folderPath) + "”");
        related.push_back(std::move(r));
      }
      rs.reset();
      const bool hasRelated = !related.empty();
      top->relateFolders = std::move(related);
      if (hasRelated) {
        // The folder's own files that have a twin elsewhere: what its row opens and what deleting them frees.
        if (auto own = db.executeQuery(kOwnFilesWithTwinsElsewhere, {d, d}); own && own->next()) {
          top->size = own->int64ForColumn(0);
          top->fileCount = own->int64ForColumn(1);
        }
        std::lock_guard lock(mu_);
        allFolders_.push_back(top);
        updateArr_.push_back(top);
      }
      const std::int64_t inner =
          db.int64ForQuery("select count() from (select * from tmp where dir is ? group by hash having count(hash)>1)",
                           {d})
              .value_or(0);
      if (inner > 0) {
        auto same = std::make_shared<FDFolderModel>();
        same->folderPath = dir;
        same->relatePath = dir;
        // The redundant copies only, as the row's photo list and its deletion take them: one file per digest stays.
        same->size = db.int64ForQuery("select sum(size) from tmp where hash in (select hash from tmp where dir is ? "
                                      "group by hash having count(hash)>1) and dir is ? and idx not in (select idx "
                                      "from tmp where dir is ? group by hash having count(hash)>1)",
                                      {d, d, d})
                         .value_or(0);
        same->fileCount = db.int64ForQuery("select count() from tmp where hash in (select hash from tmp where dir is "
                                           "? group by hash having count(hash)>1) and dir is ?",
                                           {d, d})
                              .value_or(0) -
                          inner;
        std::lock_guard lock(mu_);
        allFolders_.push_back(same);
        updateArr_.push_back(same);
      }
      if (feedback) {
        const std::time_t now = std::time(nullptr);
        if (mark == 0) mark = now - 4;
        if (now - mark > 2) {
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

FileList FindDuplicatedTask::checkedForDeletion(platform::SqliteDatabase& db, const std::vector<std::int64_t>& candidates,
                                                std::vector<std::int64_t>& acceptedIdx, FileList& rejected) {
  FileList accepted;
  const std::set<std::int64_t> deleting(candidates.begin(), candidates.end());
  auto unchanged = [this](std::int64_t idx) {
    auto item = itemAt(idx);
    const auto hashed = hashedStamp(idx);
    return item && hashed && stampOf(item->fullPathText()) == hashed;
  };
  for (const std::int64_t idx : candidates) {
    auto item = itemAt(idx);
    if (!item) continue;
    bool ok = unchanged(idx);
    if (ok) {
      const auto hash = [&]() -> std::optional<std::string> {
        auto rs = db.executeQuery("select hash from tmp where idx = ?", {idx});
        return rs && rs->next() ? rs->stringForColumn(0) : std::nullopt;
      }();
      bool twin = false;
      if (hash)
        for (const std::int64_t other : idxList(db, "select idx from tmp where hash is ?", {*hash}))
          if (!deleting.count(other) && unchanged(other)) {
            twin = true;
            break;
          }
      ok = twin;
    }
    if (ok) {
      accepted.push_back(item);
      acceptedIdx.push_back(idx);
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
    self->dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {
      accepted = self->checkedForDeletion(db, select(db), acceptedIdx, rejected);
    });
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
    (self->searchPath_ ? self->env_.deleteFileItems : self->env_.trashFileItems)(accepted, done);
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
