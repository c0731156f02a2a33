#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <tuple>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Digest.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBound = 60;

// Records every report, in order.
class Recorder : public FindDuplicatedTaskDelegate {
 public:
  std::vector<std::string> messages;
  std::vector<FolderList> completes;
  std::optional<std::optional<FolderList>> finished;
  bool cancelled = false;
  int finishes = 0;
  std::vector<FolderList> reloads;
  std::vector<FileList> deleted;
  std::vector<std::int64_t> counts;

  void progress(const FDProgress&, const std::string& msg) override { messages.push_back(msg); }
  void complete(const FolderList& folders) override { completes.push_back(folders); }
  void finish(const std::optional<FolderList>& folders, bool cancel) override {
    finished = folders;
    cancelled = cancel;
    ++finishes;
  }
  void reload(const FolderList& folders) override { reloads.push_back(folders); }
  void photoDeleted(const FileList& items) override { deleted.push_back(items); }
  void dupsCountChanged(std::int64_t count) override { counts.push_back(count); }
};

bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, kBound);
}

// Every thread of the process on its first usable processor while it lives (threads started meanwhile inherit it),
// so that a scan sees one processor whatever the machine; the affinity before is put back at the end.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    ok_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before_)) {
        CPU_SET(c, &one);
        break;
      }
    if (ok_) setAll(one);
  }
  ~OnOneProcessor() {
    if (ok_) setAll(before_);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;
  bool ok() const { return ok_; }

 private:
  static void setAll(const cpu_set_t& mask) {
    for (const auto& e : fs::directory_iterator("/proc/self/task"))
      ::sched_setaffinity(std::stoi(e.path().filename()), sizeof mask, &mask);
  }
  cpu_set_t before_;
  bool ok_ = false;
};

class FindDuplicatedTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "photos";
    fs::create_directories(root_);
    store_ = std::make_unique<KyDatabaseManager>((dir_.path() / "db").string());
  }
  void TearDown() override { store_.reset(); }

  fs::path write(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
  }

  FindDuplicatedTask::FileList itemsUnder(const fs::path& folder) const {
    FindDuplicatedTask::FileList out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) out.push_back(std::make_shared<KyFSImageItem>(p));
    return out;
  }

  FindDuplicatedTask::Environment env() {
    FindDuplicatedTask::Environment e;
    e.store = store_.get();
    e.isLoading = [this] { return loading_.load(); };
    e.totalImages = [this] { return itemsUnder(root_); };
    e.imagesFromEDisk = [](const std::string&) { return FindDuplicatedTask::FileList{}; };
    e.fileOpened = [this](const std::string&) { ++reads_; };
    // Moves one file at a time, asking the task's check just before each move, as the file-system manager does.
    auto mover = [this](const FindDuplicatedTask::FileList& items, FindDuplicatedTask::Environment::MoveCheck check,
                        auto done) {
      FindDuplicatedTask::FileList moved, left;
      fs::create_directories(dir_.path() / "trash");
      for (const auto& item : items) {
        std::error_code ec;
        if (beforeMove_) beforeMove_(*item);
        if (!check || !check(*item)) {
          left.push_back(item);
          continue;
        }
        if (item->fullPath().filename().string().find("locked") != std::string::npos) {
          left.push_back(item);  // the move refused, as for a read-only folder
          continue;
        }
        fs::rename(item->fullPath(), dir_.path() / "trash" / (std::to_string(++trashed_) + ".bin"), ec);
        (ec ? left : moved).push_back(item);
      }
      platform::DispatchQueue::main().async([done, moved, left] { done(moved, left); });
    };
    e.trashFileItems = mover;
    e.deleteFileItems = mover;
    e.checkpoint = [this](const char* point) {
      if (cancelAt_ && point == *cancelAt_ && task_) task_->cancel([this] { ++cancelBlocks_; });
    };
    return e;
  }

  // Runs a task to its end with a recorder as delegate.
  std::shared_ptr<Recorder> scan(std::shared_ptr<FindDuplicatedTask> task) {
    auto rec = std::make_shared<Recorder>();
    task_ = task;
    task->setDelegate(rec);
    task->resume();
    EXPECT_TRUE(runUntil([&] { return rec->finishes > 0; }));
    // Let reports posted behind the finish arrive too.
    platform::RunLoop::main().runMode(platform::RunLoop::kDefaultMode, 0.05);
    store_->waitForQueuedWrites();
    return rec;
  }
  std::shared_ptr<Recorder> scanLibrary() { return scan(FindDuplicatedTask::create(env())); }

  static std::map<std::string, std::pair<std::int64_t, std::int64_t>> entries(const FDFolderModel::FolderList& folders,
                                                                            const fs::path& base) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
    auto rel = [&](const std::optional<std::string>& p) { return p ? fs::relative(*p, base).string() : "-"; };
    for (const auto& f : folders) {
      if (f->relateFolders)
        for (const auto& r : *f->relateFolders)
          out[rel(f->folderPath) + ">" + rel(r->folderPath)] = {r->fileCount, r->size};
      else
        out[rel(f->folderPath) + "=" + rel(f->relatePath)] = {f->fileCount, f->size};
    }
    return out;
  }

  // Writes `bytes` over the start of the file in place (same inode, same size) and puts its modification time
  // back, as `touch -r` or a tool that keeps dates does. The change time cannot be put back: it is waited for to
  // differ from the one before (it moves in coarse ticks), nudged by a no-op chmod.
  static void editInPlaceKeepingTime(const fs::path& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    for (int i = 0; i < 10'000'000; ++i) {
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
      ::chmod(path.c_str(), before.st_mode & 07777);
    }
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }

  std::vector<std::string> names(const FDFolderModel::FileList& items) const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(fs::relative(i->fullPath(), root_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> remaining() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  void deleteAndWait(const std::function<void(std::function<void(const FindDuplicatedTask::FileList&)>)>& start,
                     FindDuplicatedTask::FileList* notMoved = nullptr) {
    bool done = false;
    start([&](const FindDuplicatedTask::FileList& left) {
      if (notMoved) *notMoved = left;
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  kytest::TempDir dir_;
  fs::path root_;
  std::unique_ptr<KyDatabaseManager> store_;
  std::atomic<bool> loading_{false};
  std::atomic<int> reads_{0};
  std::atomic<int> trashed_{0};
  std::function<void(const KyFileSystemItem&)> beforeMove_;  // on the mover's thread, before each file's check
  std::optional<std::string> cancelAt_;
  std::atomic<int> cancelBlocks_{0};
  std::shared_ptr<FindDuplicatedTask> task_;
};

TEST_F(FindDuplicatedTaskTest, FindsCopiesAcrossAndInsideFolders) {
  const std::string photo = random(5000, 1), other = random(5000, 2), big = random(9000, 3);
  write("A/p1.jpg", photo);
  write("B/p1-copy.jpg", photo);
  write("A/same-size.jpg", other);  // equal size, other content
  write("C/b1.jpg", big);
  write("C/b2.jpg", big);
  write("C/b3.jpg", big);
  write("C/unique.jpg", random(7000, 4));
  write("D/empty1.jpg", "");
  write("D/empty2.jpg", "");
  write("Pics.photoslibrary/p1.jpg", photo);
  auto rec = scanLibrary();
  ASSERT_TRUE(rec->finished && *rec->finished);
  EXPECT_FALSE(rec->cancelled);
  const auto got = entries(**rec->finished, root_);
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> want = {
      {"A>B", {1, 5000}}, {"B>A", {1, 5000}}, {"C=C", {2, 18000}}};  // the two redundant copies and their bytes
  EXPECT_EQ(got, want);
  // The biggest folder comes first, and the last complete() carries everything.
  EXPECT_EQ(fs::path(*(**rec->finished).front()->folderPath).filename(), "C");
  ASSERT_FALSE(rec->completes.empty());
  EXPECT_EQ(rec->completes.back().size(), (**rec->finished).size());
  EXPECT_EQ(task_->dupsCount(), 5);
  EXPECT_EQ(task_->dupsSize(), 2 * 5000 + 3 * 9000);
  EXPECT_EQ(task_->spareSize(), 5000 + 2 * 9000);
  ASSERT_FALSE(rec->counts.empty());
  EXPECT_EQ(rec->counts.back(), 5);
  // The replay of attaching to a new task, then the run's own texts.
  ASSERT_GE(rec->messages.size(), 2u);
  EXPECT_EQ(rec->messages[0], "");
  EXPECT_EQ(rec->messages[1], "等待文件系统扫描完毕...");
  EXPECT_NE(std::find(rec->messages.begin(), rec->messages.end(), "开始计算重复数据"), rec->messages.end());
  EXPECT_NE(std::find(rec->messages.begin(), rec->messages.end(), "正在扫描图库照片第 2-2组"), rec->messages.end());

  // The pair and the same-folder photo lists.
  std::shared_ptr<FDFolderModel> pair, same, folder;
  task_->relateFiles({(root_ / "A").string(), (root_ / "B").string()}, [&](auto r) { pair = r; });
  task_->relateFiles({(root_ / "C").string(), (root_ / "C").string()}, [&](auto r) { same = r; });
  task_->relateFiles({(root_ / "A").string(), std::nullopt}, [&](auto r) { folder = r; });
  ASSERT_TRUE(runUntil([&] { return pair && same && folder; }));
  EXPECT_EQ(names(*pair->dupsPhotos), std::vector<std::string>{"B/p1-copy.jpg"});
  EXPECT_EQ(pair->folderPath, (root_ / "B").string());
  EXPECT_EQ(same->dupsPhotos->size(), 2u);
  ASSERT_TRUE(folder->relateFolders);
  ASSERT_EQ(folder->relateFolders->size(), 1u);
  EXPECT_EQ(names(*folder->relateFolders->front()->dupsPhotos), std::vector<std::string>{"A/p1.jpg"});
  EXPECT_FALSE(folder->dupsPhotos);
}

// Random libraries of copies across and inside folders: the folder list the scan gathers agrees with the table's
// own answer for each folder's relations and with the twins found on disk, and the progress texts end on the last
// group.
TEST_F(FindDuplicatedTaskTest, TheFolderListAgreesWithTheTableAndTheDisk) {
  for (unsigned seed : {1u, 2u, 3u}) {
    fs::remove_all(root_);
    std::mt19937 rng(seed);
    const std::vector<std::string> folders = {"A", "B", "B/in", "C", "D", "E", "F"};
    int n = 0;
    for (unsigned content = 0; content < 40; ++content) {
      // Few sizes, so that groups mix twins with files of their size only.
      const std::string bytes = random(1000 + 7 * (rng() % 6), seed * 1000 + content);
      const unsigned copies = 1 + rng() % 4;
      for (unsigned c = 0; c < copies; ++c)
        write(folders[rng() % folders.size()] + "/f" + std::to_string(n++) + ".jpg", bytes);
    }
    auto rec = scanLibrary();
    ASSERT_TRUE(rec->finished && *rec->finished) << seed;
    const auto& list = **rec->finished;

    // The truth from the disk: each file's digest, and per folder what the entries count.
    std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> byFolder;  // folder -> (digest, size)
    std::map<std::string, std::set<std::string>> foldersOf;                          // digest -> folders
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) {
        const auto digest = *platform::md5HexOfFile(e.path());
        byFolder[e.path().parent_path().string()].emplace_back(digest, static_cast<std::int64_t>(e.file_size()));
        foldersOf[digest].insert(e.path().parent_path().string());
      }
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> wantTop, wantSame, gotTop, gotSame;
    for (const auto& [folder, files] : byFolder) {
      std::map<std::string, int> inside;
      for (const auto& [digest, size] : files) {
        if (foldersOf[digest].size() > 1) {
          ++wantTop[folder].first;
          wantTop[folder].second += size;
        }
        if (++inside[digest] > 1) {
          ++wantSame[folder].first;
          wantSame[folder].second += size;
        }
      }
    }
    std::vector<std::string> order;
    for (const auto& f : list) {
      if (order.empty() || order.back() != *f->folderPath) order.push_back(*f->folderPath);
      if (f->relatePath) {
        gotSame[*f->folderPath] = {f->fileCount, f->size};
        continue;
      }
      gotTop[*f->folderPath] = {f->fileCount, f->size};
      // Its related folders are those the table's related-folder query gives, in its order.
      const auto fromTable = task_->_relateFolders(*f->folderPath);
      ASSERT_TRUE(f->relateFolders);
      ASSERT_EQ(f->relateFolders->size(), fromTable.size()) << seed << " " << *f->folderPath;
      for (std::size_t i = 0; i < fromTable.size(); ++i) {
        const auto& got = *(*f->relateFolders)[i];
        EXPECT_EQ(got.folderPath, fromTable[i]->folderPath) << seed;
        EXPECT_EQ(got.relatePath, f->folderPath) << seed;
        EXPECT_EQ(got.size, fromTable[i]->size) << seed;
        EXPECT_EQ(got.fileCount, fromTable[i]->fileCount) << seed;
      }
    }
    EXPECT_EQ(gotTop, wantTop) << seed;
    EXPECT_EQ(gotSame, wantSame) << seed;
    // Folders come largest first, by the bytes of all their files with a twin anywhere.
    std::vector<std::int64_t> bytes;
    for (const auto& folder : order) {
      std::int64_t sum = 0;
      for (const auto& [digest, size] : byFolder[folder])
        if (foldersOf[digest].size() > 1 || std::count(byFolder[folder].begin(), byFolder[folder].end(),
                                                       std::make_pair(digest, size)) > 1)
          sum += size;
      bytes.push_back(sum);
    }
    EXPECT_TRUE(std::is_sorted(bytes.rbegin(), bytes.rend())) << seed;
    // The scan's list, made beside the indexes, is the one a collection reading the finished table makes.
    auto flat = [](const FindDuplicatedTask::FolderList& folders) {
      std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::int64_t, std::int64_t>> out;
      for (const auto& f : folders) {
        out.emplace_back(f->folderPath, f->relatePath, f->size, f->fileCount);
        if (f->relateFolders)
          for (const auto& r : *f->relateFolders) out.emplace_back(r->folderPath, r->relatePath, r->size, r->fileCount);
      }
      return out;
    };
    EXPECT_EQ(flat(list), flat(task_->_allFolderWithFeedback(false))) << seed;
    // The counts are the disk's: files with a twin, their bytes, and the bytes all copies but one take.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> copies;  // digest -> (files, size)
    for (const auto& [folder, files] : byFolder)
      for (const auto& [digest, size] : files) copies[digest] = {copies[digest].first + 1, size};
    std::int64_t withTwin = 0, twinBytes = 0, spare = 0;
    for (const auto& [digest, c] : copies)
      if (c.first > 1) {
        withTwin += c.first;
        twinBytes += c.first * c.second;
        spare += (c.first - 1) * c.second;
      }
    EXPECT_EQ(task_->dupsCount(), withTwin) << seed;
    EXPECT_EQ(task_->dupsSize(), twinBytes) << seed;
    EXPECT_EQ(task_->spareSize(), spare) << seed;
    // The texts end on the last group, whatever was left out before it.
    const std::string total = std::to_string(task_->progress().total);
    const auto last = std::find(rec->messages.rbegin(), rec->messages.rend(), "正在扫描图库照片第 " + total + "-" + total + "组");
    EXPECT_NE(last, rec->messages.rend()) << seed;
  }
}

// Folders of equal bytes keep the order the table's own query gives them (by their names' bytes), in the list the
// scan makes from its rows as much as in one read from the finished table.
TEST_F(FindDuplicatedTaskTest, FoldersOfEqualBytesComeInTheTablesOrder) {
  struct Case {
    std::vector<std::string> folders;  // each gets one copy of the same file, or of the second one
    std::vector<std::string> second;
  };
  const std::vector<Case> cases = {
      {{"Z", "a", "B", "\xc3\xa9t\xc3\xa9", "B/in", "_"}, {}},
      {{"m", "M", "m2"}, {"x", "m2", "X", "M"}},  // "m2" and "M" hold both files: more bytes than the rest
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    const std::string first = random(1500, 1), second = random(1500, 2);
    for (std::size_t i = 0; i < c.folders.size(); ++i) write(c.folders[i] + "/p" + std::to_string(i) + ".jpg", first);
    for (std::size_t i = 0; i < c.second.size(); ++i) write(c.second[i] + "/q" + std::to_string(i) + ".jpg", second);
    auto rec = scanLibrary();
    ASSERT_TRUE(rec->finished && *rec->finished);
    std::vector<std::pair<std::int64_t, std::string>> want;  // (-bytes, folder): largest first, then by name bytes
    std::map<std::string, std::int64_t> bytes;
    for (const auto& f : c.folders) bytes[(root_ / f).string()] += 1500;
    for (const auto& f : c.second) bytes[(root_ / f).string()] += 1500;
    for (const auto& [folder, b] : bytes) want.emplace_back(-b, folder);
    std::sort(want.begin(), want.end());
    std::vector<std::string> got, fromTable;
    for (const auto& f : **rec->finished) got.push_back(*f->folderPath);
    for (const auto& f : task_->_allFolderWithFeedback(false)) fromTable.push_back(*f->folderPath);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i].second) << i;
    EXPECT_EQ(got, fromTable);
  }
}

TEST_F(FindDuplicatedTaskTest, EmptyLibraryEndsWithEmptyLists) {
  auto rec = scanLibrary();
  ASSERT_TRUE(rec->finished && *rec->finished);
  EXPECT_TRUE((*rec->finished)->empty());
  EXPECT_EQ(rec->messages, (std::vector<std::string>{"", "等待文件系统扫描完毕...", "准备需要扫描的数据...",
                                                     "开始计算重复数据"}));
  EXPECT_EQ(rec->counts, std::vector<std::int64_t>{0});
}

TEST_F(FindDuplicatedTaskTest, FillReportsEveryThousandItems) {
  FindDuplicatedTask::FileList items;
  const auto p = write("one.jpg", "x");
  for (int i = 0; i < 3000; ++i) items.push_back(std::make_shared<KyFSImageItem>(p));
  auto rec = scan(FindDuplicatedTask::initWithFileitemsArray(items, env()));
  std::vector<std::string> fill;
  for (const auto& m : rec->messages)
    if (m.rfind("准备需要扫描的数据 ", 0) == 0) fill.push_back(m);
  EXPECT_EQ(fill, (std::vector<std::string>{"准备需要扫描的数据 0%", "准备需要扫描的数据 33%", "准备需要扫描的数据 66%"}));
}

TEST_F(FindDuplicatedTaskTest, SecondScanReadsNoFileAndEditsAreCaught) {
  const std::string photo = random(4000, 5);
  write("A/x.jpg", photo);
  const auto copy = write("B/x.jpg", photo);
  write("A/y.jpg", random(6000, 6));
  write("B/z.jpg", random(6000, 7));  // same size, no twin: the group gets a mark
  scanLibrary();
  EXPECT_EQ(reads_.load(), 4);
  reads_ = 0;
  auto rec = scanLibrary();
  EXPECT_EQ(reads_.load(), 0);
  EXPECT_EQ(entries(**rec->finished, root_).size(), 2u);
  // An in-place edit with the same size: the cached digest and the mark no longer hold.
  std::string edited = photo;
  edited[0] = static_cast<char>(edited[0] ^ 1);
  std::ofstream(copy, std::ios::binary) << edited;
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ::utimensat(AT_FDCWD, copy.c_str(), times, 0);  // a time that surely differs from the first scan's
  rec = scanLibrary();
  EXPECT_EQ(reads_.load(), 1);
  EXPECT_TRUE((*rec->finished)->empty());
}

// Files are compared piece by piece: runs of equal files that part late, groups larger than the files held open
// at once, and small files read whole. Every file is opened once, and the digests kept are those of the files.
TEST_F(FindDuplicatedTaskTest, ComparingTheBytesFindsTheTwinsAndTheirTrueDigests) {
  const std::size_t big = 200 * 1024;
  const std::string a = random(big, 11);
  std::string b = a;
  b[150 * 1024] = static_cast<char>(b[150 * 1024] ^ 1);  // alike for the first pieces, parts in the third
  write("big/a.jpg", a);
  write("big/a-copy.jpg", a);
  write("big/b.jpg", b);
  write("big/b-copy.jpg", b);
  write("big/c.jpg", random(big, 12));
  for (unsigned i = 0; i < 18; ++i) write("many/m" + std::to_string(i) + ".jpg", random(70 * 1024, 100 + i));
  write("many/z-copy-of-m0.jpg", random(70 * 1024, 100));  // opened last, in another part of the group
  write("small/x.jpg", random(3000, 13));
  write("small/x-copy.jpg", random(3000, 13));
  write("small/y.jpg", random(3000, 14));
  auto rec = scanLibrary();
  EXPECT_EQ(reads_.load(), 5 + 19 + 3);
  EXPECT_EQ(task_->dupsCount(), 4 + 2 + 2);
  const auto got = entries(**rec->finished, root_);
  // A row of twins inside one folder gives the bytes its spare copies take.
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> want = {
      {"big=big", {2, 2 * static_cast<std::int64_t>(big)}},
      {"many=many", {1, 70 * 1024}},
      {"small=small", {1, 3000}}};
  EXPECT_EQ(got, want);
  for (const char* name : {"big/a.jpg", "big/b-copy.jpg", "many/m0.jpg", "many/z-copy-of-m0.jpg", "small/x.jpg"}) {
    KyFSImageItem item(root_ / name);
    EXPECT_EQ(store_->objectForKey(*item.fileHashKey()).stringValue(), platform::md5HexOfFile(root_ / name).value_or("?"))
        << name;
  }
}

// Groups of many shapes examined together (files compared in lockstep, their digests fed side by side) give each
// group what it gives when it is examined alone: the same twins and the same digests kept, and marks for all.
TEST_F(FindDuplicatedTaskTest, GroupsExaminedTogetherGiveWhatEachGivesAlone) {
  const std::size_t big = 200 * 1024;
  const std::string a = random(big, 21);
  std::string b = a;
  b[150 * 1024] = static_cast<char>(b[150 * 1024] ^ 1);
  std::vector<std::vector<fs::path>> groups;
  groups.push_back({write("g/a.jpg", a), write("g/a-copy.jpg", a), write("g/b.jpg", b), write("h/b-copy.jpg", b),
                    write("h/c.jpg", random(big, 22))});                      // runs that part late
  groups.push_back({write("g/x.jpg", random(big + 1, 23)), write("h/x.jpg", random(big + 1, 23))});
  groups.push_back({write("g/y.jpg", random(big + 2, 24)), write("h/z.jpg", random(big + 2, 25))});  // a mark
  groups.emplace_back();  // more files than one comparison holds open: compared in parts
  for (unsigned i = 0; i < 18; ++i) groups.back().push_back(write("many/m" + std::to_string(i) + ".jpg", random(70 * 1024, 30 + i)));
  groups.back().push_back(write("many/z-copy-of-m0.jpg", random(70 * 1024, 30)));
  for (unsigned i = 0; i < 20; ++i) {  // more comparisons than are stepped together
    const std::size_t n = 100 * 1024 + i;
    groups.push_back({write("pairs/p" + std::to_string(i) + ".jpg", random(n, 60 + i)),
                      write("pairs/q" + std::to_string(i) + ".jpg", random(n, 60 + i + (i % 2)))});
  }
  groups.push_back({write("small/x.jpg", random(3000, 26)), write("small/x-copy.jpg", random(3000, 26)),
                    write("small/y.jpg", random(3000, 27))});
  auto itemsOf = [](const std::vector<fs::path>& paths) {
    FindDuplicatedTask::FileList items;
    for (const auto& p : paths) items.push_back(std::make_shared<KyFSImageItem>(p));
    return items;
  };

  scanLibrary();
  const std::int64_t together = task_->dupsCount();
  KyDatabaseManager alone((dir_.path() / "alone").string());
  std::int64_t sum = 0;
  for (const auto& group : groups) {
    auto e = env();
    e.store = &alone;
    scan(FindDuplicatedTask::initWithFileitemsArray(itemsOf(group), e));
    alone.waitForQueuedWrites();
    sum += task_->dupsCount();
    for (const auto& p : group) {
      const auto key = *KyFSImageItem(p).fileHashKey();
      EXPECT_EQ(store_->objectForKey(key).stringValue(), alone.objectForKey(key).stringValue()) << p;
    }
  }
  EXPECT_EQ(together, sum);
  EXPECT_EQ(together, 4 + 2 + 2 + 10 * 2 + 2);
  for (const char* name : {"g/a.jpg", "h/b-copy.jpg", "many/z-copy-of-m0.jpg", "pairs/q0.jpg", "small/x.jpg"})
    EXPECT_EQ(store_->objectForKey(*KyFSImageItem(root_ / name).fileHashKey()).stringValue(),
              platform::md5HexOfFile(root_ / name).value_or("?"))
        << name;
  reads_ = 0;
  scanLibrary();
  EXPECT_EQ(reads_.load(), 0);  // every group got its mark or its digests
  EXPECT_EQ(task_->dupsCount(), together);
}

// A file that changes while it is read leaves its own group unmarked, whether it was with a twin to the end or left
// alone at once (even should its time later be put back); the groups examined beside it keep what they learnt. The groups are larger than a batch, so they
// share one.
TEST_F(FindDuplicatedTaskTest, AFileChangingAsItIsReadLeavesOnlyItsGroupUnmarked) {
  const std::size_t big = 2100 * 1024;
  for (const bool twin : {true, false}) {
    SCOPED_TRACE(twin ? "a twin" : "alone");
    fs::remove_all(root_);
    store_.reset();
    fs::remove_all(dir_.path() / "db");
    store_ = std::make_unique<KyDatabaseManager>((dir_.path() / "db").string());
    const std::string photo = random(big, 40);
    write("L1/a.jpg", photo);
    const auto changing = write("L1/changing.jpg", twin ? photo : random(big, 41));
    write("L2/b.jpg", random(big + 1, 42));
    write("L2/b-copy.jpg", random(big + 1, 42));
    write("L3/c.jpg", random(big + 2, 43));
    std::string d = random(big + 2, 43);
    d.back() = static_cast<char>(d.back() ^ 1);
    write("L3/d.jpg", d);
    write("S/s.jpg", random(100 * 1024, 44));
    write("S/s-copy.jpg", random(100 * 1024, 44));

    auto e = env();
    e.fileOpened = [this, changing](const std::string& path) {
      ++reads_;
      if (path != changing.string()) return;
      struct timespec times[2] = {{0, UTIME_OMIT}, {7, 0}};  // a time other than the one the group was seen with
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    struct stat seen {};
    ASSERT_EQ(::stat(changing.c_str(), &seen), 0);
    reads_ = 0;
    scan(FindDuplicatedTask::create(e));
    EXPECT_EQ(reads_.load(), 8);
    EXPECT_EQ(task_->dupsCount(), 2 + 2);
    // Its time put back, as a copy that keeps times leaves it: the group looks as it did when it was examined.
    struct timespec back[2] = {{0, UTIME_OMIT}, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, changing.c_str(), back, 0), 0);
    reads_ = 0;
    scanLibrary();
    EXPECT_EQ(reads_.load(), 2);  // only the group of the changed file, whose mark was never written
    EXPECT_EQ(task_->dupsCount(), (twin ? 2 : 0) + 2 + 2);
    reads_ = 0;
    scanLibrary();
    EXPECT_EQ(reads_.load(), 0);
  }
}

// A library of many small files, examined in several batches by one lane: after the first batch the files are read
// whole as they are first looked at, and they give the same twins and digests; a second scan, its groups all marked
// or known, opens no file.
TEST_F(FindDuplicatedTaskTest, SmallFilesReadAheadGiveTheSameTwins) {
  // The process on one processor, so the batches are examined one after another (whatever the machine).
  const OnOneProcessor one;
  ASSERT_TRUE(one.ok());

  std::vector<std::string> copies;
  for (unsigned i = 0; i < 600; ++i) {
    const std::string name = "day" + std::to_string(i % 7) + "/IMG_" + std::to_string(i) + ".jpg";
    write(name, random(1000 + i % 200, 500 + i));
    if (i % 10 == 0) {
      write("copies/C_" + std::to_string(i) + ".jpg", random(1000 + i % 200, 500 + i));
      copies.push_back(name);
    }
  }
  reads_ = 0;
  scanLibrary();
  EXPECT_EQ(reads_.load(), 660);  // each file opened once
  EXPECT_EQ(task_->dupsCount(), 2 * 60);
  for (const auto& name : copies)
    EXPECT_EQ(store_->objectForKey(*KyFSImageItem(root_ / name).fileHashKey()).stringValue(),
              platform::md5HexOfFile(root_ / name).value_or("?"))
        << name;
  reads_ = 0;
  scanLibrary();
  EXPECT_EQ(reads_.load(), 0);
  EXPECT_EQ(task_->dupsCount(), 2 * 60);
}

// On one processor the walk examines the batches itself: the same twins, folders, digests and group records as
// batches examined by lanes beside the walk, so that a second scan reads no file whichever of the two made the store.
TEST_F(FindDuplicatedTaskTest, BatchesExaminedByTheWalkOnOneProcessorGiveWhatLanesGive) {
  std::vector<fs::path> files;
  for (unsigned i = 0; i < 700; ++i) {
    files.push_back(write("day" + std::to_string(i % 7) + "/IMG_" + std::to_string(i) + ".jpg",
                          random(1000 + i % 150, 700 + i)));
    if (i % 10 == 0)
      files.push_back(write("copies/C_" + std::to_string(i) + ".jpg", random(1000 + i % 150, 700 + i)));
  }
  const std::size_t big = 200 * 1024;
  files.push_back(write("big/a.jpg", random(big, 1)));
  files.push_back(write("big/a-copy.jpg", random(big, 1)));
  files.push_back(write("other/a-copy.jpg", random(big, 1)));
  files.push_back(write("big/b.jpg", random(big, 2)));
  files.push_back(write("big/c.jpg", random(big + 1, 3)));  // two of a size, no twin: a mark
  files.push_back(write("other/d.jpg", random(big + 1, 4)));

  auto lanes = scanLibrary();
  const std::int64_t count = task_->dupsCount(), bytes = task_->dupsSize();
  const auto folders = entries(**lanes->finished, root_);
  EXPECT_EQ(count, 2 * 70 + 3);
  KyDatabaseManager walked((dir_.path() / "walked").string());
  auto e = env();
  e.store = &walked;
  {
    const OnOneProcessor one;
    ASSERT_TRUE(one.ok());
    auto rec = scan(FindDuplicatedTask::create(e));
    walked.waitForQueuedWrites();
    EXPECT_EQ(task_->dupsCount(), count);
    EXPECT_EQ(task_->dupsSize(), bytes);
    EXPECT_EQ(entries(**rec->finished, root_), folders);
    for (const auto& p : files) {
      const auto key = *KyFSImageItem(p).fileHashKey();
      EXPECT_EQ(walked.objectForKey(key).stringValue(), store_->objectForKey(key).stringValue()) << p;
    }
    // The records the lanes wrote serve the walk.
    reads_ = 0;
    rec = scanLibrary();
    EXPECT_EQ(reads_.load(), 0);
    EXPECT_EQ(entries(**rec->finished, root_), folders);
  }
  // And those the walk wrote serve the lanes.
  reads_ = 0;
  auto rec = scan(FindDuplicatedTask::create(e));
  EXPECT_EQ(reads_.load(), 0);
  EXPECT_EQ(task_->dupsCount(), count);
  EXPECT_EQ(entries(**rec->finished, root_), folders);
}

// A group with duplicates is known again from its own record: no file and no file's digest is read. When a file
// joins it, the twins' digests come from the cache: only the new file and the one that had no twin are read.
TEST_F(FindDuplicatedTaskTest, ASecondScanNeedsNeitherTheFilesNorTheirDigests) {
  const std::string photo = random(5000, 15);
  write("A/p.jpg", photo);
  write("B/p.jpg", photo);
  write("B/other.jpg", random(5000, 16));
  scanLibrary();
  reads_ = 0;
  write("C/p.jpg", photo);
  scanLibrary();
  EXPECT_EQ(reads_.load(), 2);
  EXPECT_EQ(task_->dupsCount(), 3);
  const std::string digests = KyFileSystemItem::fileHashKeyPrefix();
  ASSERT_TRUE(store_->removeInRangeFromKey(digests, digests + "\xff"));
  reads_ = 0;
  auto rec = scanLibrary();
  EXPECT_EQ(reads_.load(), 0);
  EXPECT_EQ(task_->dupsCount(), 3);
  EXPECT_EQ(entries(**rec->finished, root_).size(), 6u);
}

// A group's mark counts by the number it holds, whatever bytes hold it; a member edited in place with its
// modification time put back changes the group's text (its change time), so the old mark no longer answers for it.
TEST_F(FindDuplicatedTaskTest, AGroupMarkCountsByItsValueAndAnEditInPlaceVoidsIt) {
  const std::string photo = random(3000, 40);
  const auto first = write("A/a.jpg", photo);
  const auto second = write("A/b.jpg", random(3000, 41));  // same size, no twin: the group gets a mark
  scanLibrary();
  auto markKey = [&] {
    std::vector<std::pair<ino_t, fs::path>> members;
    for (const auto& p : {first, second}) {
      struct stat st {};
      EXPECT_EQ(::stat(p.c_str(), &st), 0);
      members.emplace_back(st.st_ino, p);
    }
    std::sort(members.begin(), members.end());
    auto ns = [](const timespec& t) { return std::to_string(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec); };
    std::string text;
    for (const auto& [inode, p] : members) {
      struct stat st {};
      EXPECT_EQ(::stat(p.c_str(), &st), 0);
      text += p.string() + "|" + std::to_string(inode) + "|" + std::to_string(st.st_size) + "|" + ns(st.st_mtim) + "|" +
              ns(st.st_ctim);
    }
    return FindDuplicatedTask::groupMarkKey(text);
  };
  ASSERT_EQ(store_->objectForKey(markKey()).asInt64(), 1);
  struct Case {
    std::int64_t mark;
    int reads;
  };
  // 0 leaves the group to be examined again, which writes its mark of 1 back.
  for (const auto& [mark, reads] : {Case{3, 0}, Case{0, 2}, Case{1, 0}}) {
    if (mark != 1) ASSERT_TRUE(store_->syncSetObject(platform::Value(mark), markKey()));
    reads_ = 0;
    auto rec = scanLibrary();
    EXPECT_EQ(reads_.load(), reads) << "mark " << mark;
    EXPECT_TRUE((*rec->finished)->empty());
  }
  ASSERT_EQ(store_->objectForKey(markKey()).asInt64(), 1);
  editInPlaceKeepingTime(second, photo);
  reads_ = 0;
  auto rec = scanLibrary();
  EXPECT_EQ(reads_.load(), 2);
  EXPECT_EQ(task_->dupsCount(), 2);
  EXPECT_EQ(entries(**rec->finished, root_).size(), 1u);
}

TEST_F(FindDuplicatedTaskTest, UnreadableFileIsNeverReported) {
  const std::string photo = random(3000, 8);
  write("A/a.jpg", photo);
  const auto gone = write("B/a.jpg", photo);
  auto task = FindDuplicatedTask::initWithFileitemsArray(itemsUnder(root_), env());
  fs::remove(gone);  // listed, then gone before it is read
  auto rec = scan(task);
  EXPECT_TRUE((*rec->finished)->empty());
  EXPECT_EQ(task->dupsCount(), 0);
}

// A file written since the library listed it may have grown with its first bytes kept (an edit that appends, a
// save with more metadata): it is no twin of a file of its former size, on a first scan and on a second.
TEST_F(FindDuplicatedTaskTest, AFileGrownSinceItWasListedIsNoTwinOfItsFormerSize) {
  for (const std::size_t size : {std::size_t{3000}, std::size_t{200'000}}) {
    SCOPED_TRACE(size);
    fs::remove_all(root_);
    const std::string photo = random(size, 20);
    write("A/a.jpg", photo);
    const auto grown = write("B/a.jpg", photo);
    for (const bool scannedBefore : {false, true}) {
      SCOPED_TRACE(scannedBefore);
      std::ofstream(grown, std::ios::binary) << photo;
      if (scannedBefore) {
        scanLibrary();
        ASSERT_EQ(task_->dupsCount(), 2);
      }
      auto task = FindDuplicatedTask::initWithFileitemsArray(itemsUnder(root_), env());
      std::ofstream(grown, std::ios::binary | std::ios::app) << 'x';  // listed, then grown before it is read
      auto rec = scan(task);
      EXPECT_TRUE((*rec->finished)->empty());
      EXPECT_EQ(task->dupsCount(), 0);
    }
  }
}

TEST_F(FindDuplicatedTaskTest, CancelAtEachCheckPoint) {
  const std::string photo = random(3000, 9);
  write("A/a.jpg", photo);
  write("B/a.jpg", photo);
  struct Row {
    const char* point;
    bool folders;  // finish carries a list (the size groups had begun)
  } rows[] = {{"item", false}, {"filled", false}, {"group", true}, {"hashed", true}, {"folder", true}};
  for (const auto& row : rows) {
    cancelAt_ = row.point;
    cancelBlocks_ = 0;
    auto rec = scanLibrary();
    EXPECT_TRUE(rec->cancelled) << row.point;
    EXPECT_EQ(rec->finished->has_value(), row.folders) << row.point;
    if (rec->finished && *rec->finished) {
      EXPECT_TRUE((*rec->finished)->empty()) << row.point;
    }
    EXPECT_TRUE(runUntil([&] { return cancelBlocks_ == 1; })) << row.point;
  }
  // While the model is still loading; a second cancel's block is dropped.
  cancelAt_.reset();
  loading_ = true;
  auto task = FindDuplicatedTask::create(env());
  auto rec = std::make_shared<Recorder>();
  task->setDelegate(rec);
  task->resume();
  int blocks = 0;
  task->cancel([&] { ++blocks; });
  task->cancel([&] { blocks += 10; });
  ASSERT_TRUE(runUntil([&] { return rec->finishes == 1 && blocks > 0; }));
  EXPECT_EQ(blocks, 1);
  EXPECT_TRUE(rec->cancelled);
  EXPECT_FALSE(rec->finished->has_value());
  // A cancelled task is not started again.
  task->resume();
  EXPECT_FALSE(task->completed());
}

TEST_F(FindDuplicatedTaskTest, AttachingToFinishedTaskReplaysItsEnd) {
  const std::string photo = random(3000, 10);
  write("A/a.jpg", photo);
  write("B/a.jpg", photo);
  auto task = FindDuplicatedTask::create(env());
  scan(task);
  auto late = std::make_shared<Recorder>();
  task->setDelegate(late);
  EXPECT_EQ(late->messages.size(), 1u);
  EXPECT_EQ(late->finishes, 1);
  EXPECT_EQ((*late->finished)->size(), 2u);
}

// Deletions, checked against what the table answers afterwards and the files left on disk.
TEST_F(FindDuplicatedTaskTest, DeletionsKeepOneCopyOfEachPhoto) {
  struct Row {
    const char* name;
    std::function<FDRelateModel(const fs::path&)> relate;
    std::vector<std::string> chosen;  // empty: the whole relation
    std::vector<std::string> left;
  };
  const std::vector<Row> rows = {
      {"pair removes B's twins of A", [](const fs::path& r) { return FDRelateModel((r / "A").string(), (r / "B").string()); },
       {}, {"A/p.jpg", "A/q.jpg", "A/solo.jpg", "C/c1.jpg", "C/c2.jpg", "C/c3.jpg"}},
      {"same folder keeps one", [](const fs::path& r) { return FDRelateModel((r / "C").string(), (r / "C").string()); },
       {}, {"A/p.jpg", "A/q.jpg", "A/solo.jpg", "B/p.jpg", "B/q.jpg", "C/c1.jpg"}},
      {"folder against all others", [](const fs::path& r) { return FDRelateModel((r / "B").string(), std::nullopt); },
       {}, {"A/p.jpg", "A/q.jpg", "A/solo.jpg", "C/c1.jpg", "C/c2.jpg", "C/c3.jpg"}},
      {"chosen file of a pair", [](const fs::path& r) { return FDRelateModel((r / "A").string(), (r / "B").string()); },
       {"B/q.jpg"}, {"A/p.jpg", "A/q.jpg", "A/solo.jpg", "B/p.jpg", "C/c1.jpg", "C/c2.jpg", "C/c3.jpg"}},
      {"chosen file of a top folder takes its digest",
       [](const fs::path& r) { return FDRelateModel((r / "A").string(), std::nullopt); },
       {"B/p.jpg"}, {"A/q.jpg", "A/solo.jpg", "B/p.jpg", "B/q.jpg", "C/c1.jpg", "C/c2.jpg", "C/c3.jpg"}},
  };
  for (const auto& row : rows) {
    fs::remove_all(root_);
    const std::string p = random(2000, 11), q = random(2500, 12), c = random(3000, 13);
    write("A/p.jpg", p);
    write("A/q.jpg", q);
    write("A/solo.jpg", random(2000, 14));
    write("B/p.jpg", p);
    write("B/q.jpg", q);
    write("C/c1.jpg", c);
    write("C/c2.jpg", c);
    write("C/c3.jpg", c);
    auto task = FindDuplicatedTask::create(env());
    scan(task);
    FindDuplicatedTask::FileList notMoved{nullptr};
    if (row.chosen.empty()) {
      deleteAndWait([&](auto done) { task->deleteRelateFolder(row.relate(root_), done); }, &notMoved);
    } else {
      FindDuplicatedTask::FileList chosen;
      for (const auto& n : row.chosen) chosen.push_back(std::make_shared<KyFSImageItem>(root_ / n));
      deleteAndWait([&](auto done) { task->deleteRelateFiles(row.relate(root_), chosen, done); }, &notMoved);
    }
    EXPECT_TRUE(notMoved.empty()) << row.name;
    EXPECT_EQ(remaining(), row.left) << row.name;
    // The table follows: counting what is left on disk that still has a twin.
    std::map<std::string, int> copies;
    for (const auto& n : remaining()) copies[platform::md5HexOfFile(root_ / n).value_or("")]++;
    std::int64_t dups = 0;
    for (const auto& [h, n] : copies)
      if (n > 1) dups += n;
    EXPECT_EQ(task->dupsCount(), dups) << row.name;
  }
}

TEST_F(FindDuplicatedTaskTest, DeletionRechecksTheDisk) {
  const std::string p = random(2000, 15), q = random(2200, 16), r = random(2400, 17);
  write("A/p.jpg", p);
  const auto bp = write("B/p.jpg", p);
  const auto aq = write("A/q.jpg", q);
  write("B/q.jpg", q);
  write("A/r.jpg", r);
  write("B/locked-r.jpg", r);
  auto task = FindDuplicatedTask::create(env());
  scan(task);
  // B/p.jpg was edited after the scan, A/q.jpg (the twin of B/q.jpg) is gone, B/locked-r.jpg cannot move.
  std::ofstream(bp, std::ios::binary | std::ios::app) << "more";
  fs::remove(aq);
  FindDuplicatedTask::FileList notMoved;
  deleteAndWait([&](auto done) { task->deleteRelateFolder({(root_ / "A").string(), (root_ / "B").string()}, done); },
                &notMoved);
  EXPECT_EQ(names(notMoved), (std::vector<std::string>{"B/locked-r.jpg", "B/p.jpg", "B/q.jpg"}));
  EXPECT_EQ(remaining(), (std::vector<std::string>{"A/p.jpg", "A/r.jpg", "B/locked-r.jpg", "B/p.jpg", "B/q.jpg"}));
  // Rows of files left in place stay in the table.
  std::shared_ptr<FDFolderModel> pair;
  task->relateFiles({(root_ / "A").string(), (root_ / "B").string()}, [&](auto m) { pair = m; });
  ASSERT_TRUE(runUntil([&] { return pair != nullptr; }));
  EXPECT_EQ(names(*pair->dupsPhotos), (std::vector<std::string>{"B/locked-r.jpg", "B/p.jpg", "B/q.jpg"}));
}

// A twin edited in place, same size and its modification time put back: a later scan, of the same process or
// after a restart, compares its bytes again and no longer calls it a twin; a deletion asked for on a scan made
// before the edit leaves it where it is. Either way the one photo that is unique is never moved.
TEST_F(FindDuplicatedTaskTest, ATwinEditedInPlaceWithItsTimePutBackIsNoTwin) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "same process");
    fs::remove_all(root_);
    const std::string photo = random(4000, 60 + restart);
    write("A/x.jpg", photo);
    const auto copy = write("B/x.jpg", photo);
    write("B/y.jpg", random(6000, 62));
    write("A/z.jpg", random(6000, 63));  // same size, no twin: its group gets a mark
    scanLibrary();
    ASSERT_EQ(task_->dupsCount(), 2);
    std::string edited = photo;
    edited[100] = static_cast<char>(edited[100] ^ 0x40);
    editInPlaceKeepingTime(copy, edited.substr(0, 200));
    if (restart) {
      store_.reset();
      store_ = std::make_unique<KyDatabaseManager>((dir_.path() / "db").string());
    }
    reads_ = 0;
    auto rec = scanLibrary();
    EXPECT_EQ(reads_.load(), 1);  // the edited file only: its twin's digest and the other group's mark still hold
    EXPECT_EQ(task_->dupsCount(), 0);
    EXPECT_TRUE((*rec->finished)->empty());
  }

  // Scanned as twins, then edited: the deletion's check sees it.
  fs::remove_all(root_);
  const std::string photo = random(4000, 64);
  write("A/x.jpg", photo);
  const auto copy = write("B/x.jpg", photo);
  auto task = FindDuplicatedTask::create(env());
  scan(task);
  ASSERT_EQ(task->dupsCount(), 2);
  std::string edited = photo;
  edited[7] = static_cast<char>(edited[7] ^ 1);
  editInPlaceKeepingTime(copy, edited.substr(0, 8));
  FindDuplicatedTask::FileList notMoved;
  deleteAndWait([&](auto done) { task->deleteRelateFolder({(root_ / "A").string(), (root_ / "B").string()}, done); },
                &notMoved);
  EXPECT_EQ(names(notMoved), std::vector<std::string>{"B/x.jpg"});
  EXPECT_EQ(remaining(), (std::vector<std::string>{"A/x.jpg", "B/x.jpg"}));
}

// The twins' folder removed once the deletion has begun (after its first check, before the files move): each file
// is checked again just before its own move, so none of its copies leaves its folder.
TEST_F(FindDuplicatedTaskTest, TwinsRemovedWhileADeletionRunsKeepTheirCopiesInPlace) {
  std::vector<std::string> copies;
  for (unsigned i = 0; i < 3; ++i) {
    const std::string photo = random(3000 + i, 70 + i);
    write("A/p" + std::to_string(i) + ".jpg", photo);
    write("B/p" + std::to_string(i) + ".jpg", photo);
    copies.push_back("B/p" + std::to_string(i) + ".jpg");
  }
  auto task = FindDuplicatedTask::create(env());
  scan(task);
  ASSERT_EQ(task->dupsCount(), 6);
  int moves = 0;
  beforeMove_ = [&](const KyFileSystemItem&) {
    if (moves++ == 0) fs::remove_all(root_ / "A");
  };
  FindDuplicatedTask::FileList notMoved;
  deleteAndWait([&](auto done) { task->deleteRelateFolder({(root_ / "A").string(), (root_ / "B").string()}, done); },
                &notMoved);
  EXPECT_EQ(moves, 3);
  EXPECT_EQ(names(notMoved), copies);
  EXPECT_EQ(remaining(), copies);
  EXPECT_EQ(trashed_.load(), 0);
}

TEST_F(FindDuplicatedTaskTest, ItemsDeletedElsewhereMatchInodeAndFolder) {
  const std::string p = random(2000, 18);
  write("A/p.jpg", p);
  write("B/p.jpg", p);
  write("C/p.jpg", p);
  auto items = itemsUnder(root_);
  // As on two disks: B's and C's files share one inode number.
  items[2]->setINodeNumber(items[1]->iNodeNumber());
  auto task = FindDuplicatedTask::initWithFileitemsArray(items, env());
  auto rec = scan(task);
  EXPECT_EQ(task->dupsCount(), 3);
  // Refused while running is covered by the state check; here the task has finished. Each deletion ends with the
  // folder rows collected again (a second finish), which must also be over before the fixture goes.
  const int finished = rec->finishes;
  task->deleteItems({items[1]});
  ASSERT_TRUE(runUntil([&] { return !rec->deleted.empty() && rec->finishes == finished + 1; }));
  EXPECT_EQ(task->dupsCount(), 2);  // B's row went; C's, with the same inode, stays
  // A file not in the table changes nothing but still reports.
  task->deleteItems({std::make_shared<KyFSImageItem>(root_ / "nowhere.jpg")});
  ASSERT_TRUE(runUntil([&] { return rec->deleted.size() == 2 && rec->finishes == finished + 2; }));
  EXPECT_EQ(task->dupsCount(), 2);
}

TEST_F(FindDuplicatedTaskTest, RunningTaskRefusesQueriesAndDeletions) {
  loading_ = true;
  auto task = FindDuplicatedTask::create(env());
  task->resume();
  bool answered = false, finished = false;
  task->relateFiles({"/a", "/b"}, [&](auto m) { answered = (m == nullptr); });
  task->deleteRelateFolder({"/a", "/b"}, [&](const auto& left) { finished = left.empty(); });
  ASSERT_TRUE(runUntil([&] { return answered && finished; }));
  task->cancel();
  ASSERT_TRUE(runUntil([&] { return task->state() == 1; }));
}

TEST_F(FindDuplicatedTaskTest, FolderScanCoversOnlyItsFolder) {
  const std::string p = random(2000, 19);
  write("A/sub/p.jpg", p);
  write("A/p.jpg", p);
  write("AB/p.jpg", p);  // shares the text prefix, not the folder
  write("Z/p.jpg", p);
  auto task = FindDuplicatedTask::initWithSearchPath((root_ / "A").string() + "/", env());
  auto rec = scan(task);
  EXPECT_EQ(entries(**rec->finished, root_),
            (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"A>A/sub", {1, 2000}},
                                                                          {"A/sub>A", {1, 2000}}}));
  EXPECT_NE(std::find_if(rec->messages.begin(), rec->messages.end(),
                         [](const std::string& m) { return m.rfind("正在扫描" + std::string("/"), 0) == 0; }),
            rec->messages.end());
}

// A photo deleted in the viewer while the duplicates page is closed: the library's task posts the sidebar's count
// itself and its folder list follows, so the page, opened again, shows what is left.
TEST_F(FindDuplicatedTaskTest, TheLibraryTaskPostsItsCountAndFoldersAfterADeletionElsewhere) {
  const std::string p = random(2000, 21), q = random(3000, 22);
  write("A/p.jpg", p);
  write("B/p.jpg", p);
  write("A/q.jpg", q);
  write("C/q.jpg", q);
  const auto items = itemsUnder(root_);
  auto task = FindDuplicatedFileManager::sharedInstance().startTask(items, env());
  scan(task);
  ASSERT_EQ(task->dupsCount(), 4);
  ASSERT_EQ(entries(task->allFolders(), root_).size(), 4u);  // A-B and A-C, from either side
  task->setDelegate({});  // the page is gone
  std::vector<std::string> counts;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(Ky_OnFindDupsCountChangeNotification, nullptr, [&](const auto& n) {
    if (const auto* c = n.template value<std::string>("count")) counts.push_back(*c);
  });
  const auto b = std::find_if(items.begin(), items.end(), [](const auto& i) { return i->fullPath().parent_path().filename() == "B"; });
  ASSERT_NE(b, items.end());
  task->deleteItems({*b});
  EXPECT_TRUE(runUntil([&] { return !counts.empty() && entries(task->allFolders(), root_).size() == 2; }))
      << "the A-B rows went";
  center.removeObserver(token);
  EXPECT_EQ(counts.back(), "2");
  EXPECT_EQ(task->dupsCount(), 2);

  // A task the manager does not keep (a folder's scan) posts nothing.
  counts.clear();
  const auto token2 = center.addObserver(Ky_OnFindDupsCountChangeNotification, nullptr, [&](const auto&) { counts.push_back("?"); });
  auto folderTask = FindDuplicatedTask::initWithFileitemsArray(itemsUnder(root_), env());
  auto folderRec = scan(folderTask);
  const int folderFinished = folderRec->finishes;
  folderTask->deleteItems({itemsUnder(root_).front()});
  EXPECT_TRUE(runUntil([&] { return folderRec->finishes > folderFinished; }));  // its rows followed, silently
  center.removeObserver(token2);
  EXPECT_TRUE(counts.empty());
}

TEST(FindDuplicatedFileManager, KeepsTasks) {
  auto& m = FindDuplicatedFileManager::sharedInstance();
  EXPECT_EQ(&m, &FindDuplicatedFileManager::sharedInstance());
  auto first = m.startTask({});
  auto second = m.startTask({});
  EXPECT_EQ(m.task(), second);
  EXPECT_NE(first, second);
  auto item = std::make_shared<KyFSImageItem>(fs::path("/nonexistent/a.jpg"));
  EXPECT_EQ(m.startTask({}, "/x"), nullptr);
  EXPECT_EQ(m.startTask({item}, ""), nullptr);
  EXPECT_EQ(m.taskWithDirPath("/x"), nullptr);
  auto byPath = m.startTask({item}, "/x");
  EXPECT_EQ(m.taskWithDirPath("/x"), byPath);
  EXPECT_EQ(m.task(), second);
}

}  // namespace
