#include "Lumarch/UserInterface/FindImages/KySearchDataManager.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/Calendar.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kSchema[] = {
    "create table IF NOT EXISTS searchtable (id INTEGER PRIMARY KEY, filePath TEXT , fileName TEXT, fileType TEXT, "
    "createdate TEXT,year TEXT, month TEXT, day TEXT )",
    "CREATE INDEX IF NOT EXISTS index_filePath ON searchtable (filePath)",
    "CREATE INDEX IF NOT EXISTS index_fileName ON searchtable (fileName)",
    "CREATE INDEX IF NOT EXISTS index_fileType ON searchtable (fileType)",
    "CREATE INDEX IF NOT EXISTS index_createdate ON searchtable (createdate)",
    "CREATE INDEX IF NOT EXISTS index_year ON searchtable (year)",
    "CREATE INDEX IF NOT EXISTS index_month ON searchtable (month)",
    "CREATE INDEX IF NOT EXISTS index_day ON searchtable (day)",
};

platform::DispatchQueue& passQueue(const std::shared_ptr<void>& holder) {
  return *std::static_pointer_cast<platform::DispatchQueue>(holder);
}
}  // namespace

KySearchDataManager& KySearchDataManager::sharedInstance() {
  static KySearchDataManager* manager = new KySearchDataManager(
      KyGroupsPathHelper::imageLabelPath("searchData.sqlite").value_or(fs::path()), [] {
        const auto images = KyFSManager::sharedManager().totalImages();
        return images ? std::vector<std::shared_ptr<KyFSImageItem>>(images->begin(), images->end())
                      : std::vector<std::shared_ptr<KyFSImageItem>>{};
      });
  return *manager;
}

KySearchDataManager::KySearchDataManager(fs::path dbPath, ImageSource images)
    : dbPath_(std::move(dbPath)), images_(std::move(images)) {
  queue_ = std::make_shared<platform::DispatchQueue>(
      platform::DispatchQueue::serial("KySearchDataQueue", platform::QualityOfService::Utility));
  if (!dbPath_.empty()) {
    std::error_code ec;
    fs::create_directories(dbPath_.parent_path(), ec);  // errors ignored: opening reports them
    platform::Error error;
    dbqueue_ = platform::SqliteDatabaseQueue::open(dbPath_, &error);
    if (!dbqueue_) KyLogError("search database %s: %s", dbPath_.c_str(), error.description().c_str());
    initDB();
  }
  auto token = std::make_shared<platform::NotificationCenter::Token>(platform::NotificationCenter::defaultCenter().addObserver(
      Ky_FileSystemFinishLoadingNotification, nullptr, [this](const platform::Notification&) { imageManagerLoaded(); }));
  observer_ = token;
}

KySearchDataManager::~KySearchDataManager() {
  platform::NotificationCenter::defaultCenter().removeObserver(
      *std::static_pointer_cast<platform::NotificationCenter::Token>(observer_));
  waitUntilIdle();
  if (dbqueue_) dbqueue_->close();
}

void KySearchDataManager::operation() { KyLogDebug("Singleton"); }

void KySearchDataManager::initDB() {
  std::optional<std::string> answer;
  if (dbqueue_)
    (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // no answer: replaced below
      if (auto rows = db.executeQuery("pragma integrity_check;"); rows && rows->next()) answer = rows->stringForColumn(0);
    });
  std::string text = answer.value_or("");
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text != "ok") {
    // A damaged index is replaced by an empty one; the next pass fills it again.
    KyLogInfo("search database %s failed its integrity check (%s); starting afresh", dbPath_.c_str(), text.c_str());
    if (dbqueue_) dbqueue_->close();
    dbqueue_.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(dbPath_.string() + suffix, ec);
    platform::Error error;
    dbqueue_ = platform::SqliteDatabaseQueue::open(dbPath_, &error);
    if (!dbqueue_) {
      KyLogError("search database %s: %s", dbPath_.c_str(), error.description().c_str());
      return;
    }
  }
  (void)dbqueue_->inDatabase([](platform::SqliteDatabase& db) {
    for (const char* sql : kSchema) (void)db.executeUpdate(sql);  // failures leave an index that answers nothing
  });
}

bool KySearchDataManager::started() const {
  std::lock_guard lock(mu_);
  return started_;
}

void KySearchDataManager::setStarted(bool started) {
  std::lock_guard lock(mu_);
  started_ = started;
}

void KySearchDataManager::start() {
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
  }
  passQueue(queue_).async([this] {
    pass();
    setStarted(false);
  });
}

void KySearchDataManager::waitUntilIdle() { passQueue(queue_).sync([] {}); }

void KySearchDataManager::pass() {
  if (!dbqueue_) return;
  const auto images = images_ ? images_() : std::vector<std::shared_ptr<KyFSImageItem>>{};
  const platform::Calendar calendar;  // the user's zone as the pass starts
  // The table is rebuilt whole, in one transaction: no row is listed twice and gone files leave.
  (void)dbqueue_->inTransaction([&](platform::SqliteDatabase& db, bool& rollback) {
    if (!db.executeUpdate("delete from searchtable")) {
      rollback = true;
      return;
    }
    std::set<std::string> written;
    for (const auto& node : images) {
      if (!node) continue;
      const fs::path& path = node->fullPath();
      if (!written.insert(path.string()).second) continue;
      std::string extension = path.extension().string();
      if (!extension.empty()) extension.erase(0, 1);
      platform::SqlValue createdate, year, month, day;
      if (const auto& created = node->createdTime()) {
        const auto c = calendar.components(*created);
        createdate = std::to_string(c.year) + "年" + std::to_string(c.month) + "月" + std::to_string(c.day) + "日";
        year = std::to_string(c.year);
        month = std::to_string(c.month);
        day = std::to_string(c.day);
      }
      (void)db.executeUpdate(
          "insert into searchtable (filePath, createdate, fileName, fileType, month, year, day) values(?, ?, ?, ?, ?, ?,?)",
          {path.string(), createdate, path.filename().string(), extension, month, year, day});
    }
  });
}
