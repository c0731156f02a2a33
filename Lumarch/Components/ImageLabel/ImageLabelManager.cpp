#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "platform/foundation/FreedMemory.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/QuickLook.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/Bundle.h"
#include "platform/system/Collation.h"

namespace fs = std::filesystem;

namespace {

constexpr int kThumbnailSide = 500;
constexpr const char* kModelName = "image_label81.velk";

// label.sqlite, made (or checked) every time a manager is created.
constexpr const char* kSchema[] = {
    "create table IF NOT EXISTS label (id INTEGER PRIMARY KEY, filePath TEXT, label TEXT, score REAL)",
    "CREATE INDEX IF NOT EXISTS index_label ON label (label)",
    "CREATE INDEX IF NOT EXISTS index_filePath ON label (filePath)",
};

std::atomic<ImageLabelManager*> gShared{nullptr};

// The path with symbolic links resolved, as the log names it; the path itself when it cannot be resolved.
std::string localPath(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return (ec ? path : resolved).string();
}

}  // namespace

ImageLabelManager::Environment ImageLabelManager::standardEnvironment() {
  Environment env;
  env.dbPath = KyGroupsPathHelper::imageLabelPath("label.sqlite").value_or(fs::path());
  env.modelPath = resPath(kModelName);
  env.avx2supported = &KyUtils::avx2supported;
  env.totalImagePaths = [] {
    std::vector<fs::path> paths;
    if (auto images = KyFSManager::sharedManager().totalImages()) {
      paths.reserve(images->size());
      for (const auto& item : *images)
        if (item) paths.push_back(item->fullPath());
    }
    return paths;
  };
  env.thumbnail = [](const fs::path& path) { return platform::QuickLook::thumbnail(path, kThumbnailSide, kThumbnailSide); };
  env.makeLabeller = &KyImageLabeller::createLibraryLabeller;
  return env;
}

ImageLabelManager& ImageLabelManager::sharedInstance() {
  // Never destroyed: a pass may still be writing while the process ends; endSharedInstance() stops it first.
  static ImageLabelManager* const shared = [] {
    auto* manager = new ImageLabelManager(standardEnvironment());
    gShared.store(manager);
    manager->operation();
    return manager;
  }();
  return *shared;
}

void ImageLabelManager::operation() { KyLogDebug("Singleton"); }

void ImageLabelManager::endSharedInstance() {
  if (ImageLabelManager* shared = gShared.load()) shared->end();
}

ImageLabelManager::ImageLabelManager(Environment environment)
    : env_(std::move(environment)), labelQueue_(platform::DispatchQueue::serial("KyImageLabelQueue",
                                                                               platform::QualityOfService::Utility)) {
  openDatabase();
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_FileSystemFinishLoadingNotification, nullptr, [this](const platform::Notification&) { imageManagerLoaded(); });
}

ImageLabelManager::~ImageLabelManager() {
  platform::NotificationCenter::defaultCenter().removeObserver(observer_);
  end();
  if (dbqueue_) dbqueue_->close();
}

std::string ImageLabelManager::resPath(const std::string& name) {
  return (platform::Bundle::main().resourcePath() / name).string();
}

void ImageLabelManager::openDatabase() {
  if (env_.dbPath.empty()) return;
  std::error_code ec;
  fs::create_directories(env_.dbPath.parent_path(), ec);  // errors ignored: opening reports them
  platform::Error error;
  dbqueue_ = platform::SqliteDatabaseQueue::open(env_.dbPath, &error);
  if (!dbqueue_) KyLogError("label database %s: %s", env_.dbPath.c_str(), error.description().c_str());
  initDB();
}

void ImageLabelManager::initDB() {
  std::optional<std::string> answer;
  if (dbqueue_) {
    (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // a failure leaves no answer: handled below
      if (auto rows = db.executeQuery("pragma integrity_check;"); rows && rows->next()) answer = rows->stringForColumn(0);
    });
  }
  std::string text = answer.value_or("");
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text != "ok") {
    // A damaged database is replaced by an empty one: the next pass labels every image again.
    KyLogInfo("label database %s failed its integrity check (%s); starting afresh", env_.dbPath.c_str(), text.c_str());
    if (dbqueue_) dbqueue_->close();
    dbqueue_.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(env_.dbPath.string() + suffix, ec);
    platform::Error error;
    dbqueue_ = platform::SqliteDatabaseQueue::open(env_.dbPath, &error);
    if (!dbqueue_) {
      KyLogError("label database %s: %s", env_.dbPath.c_str(), error.description().c_str());
      return;
    }
  }
  (void)dbqueue_->inDatabase([](platform::SqliteDatabase& db) {  // each statement reports its own failure
    for (const char* sql : kSchema) {
      platform::Error error;
      if (!db.executeUpdate(sql, {}, &error)) KyLogError("label database schema: %s", error.description().c_str());
    }
  });
}

// --- Queries ---

std::vector<std::string> ImageLabelManager::topLabels(int count) {
  std::vector<std::string> labels;
  if (!dbqueue_) return labels;
  (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // no answer: no labels
    auto rows = db.executeQuery(
        "select label,count(label) from label where score > 0 group by label order by count() desc limit ?;", {count});
    while (rows && rows->next()) labels.push_back(rows->stringForColumn("label").value_or(""));
  });
  return labels;
}

std::vector<std::string> ImageLabelManager::pathsWithLabel(const std::string& label) {
  std::vector<std::string> paths;
  if (!dbqueue_) return paths;
  (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // no answer: no paths
    auto rows = db.executeQuery("select * from label where label is ? group by filePath", {label});
    while (rows && rows->next())
      if (auto path = rows->stringForColumn("filePath")) paths.push_back(*path);
  });
  return paths;
}

std::optional<std::vector<std::string>> ImageLabelManager::filesPathWithLabel(const std::string& label) {
  if (label.empty()) return std::nullopt;
  return pathsWithLabel(label);
}

std::vector<std::shared_ptr<KyFSImageItem>> ImageLabelManager::existingItems(const std::vector<std::string>& paths) {
  std::vector<std::shared_ptr<KyFSImageItem>> items;
  std::vector<std::string> gone;
  for (const auto& path : paths) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      if (auto item = KyFSImageItem::createNewFileNodeWithURL(path)) items.push_back(std::move(item));
    } else if (!ec) {
      gone.push_back(path);  // a file that cannot be checked is kept
    }
  }
  if (!gone.empty() && dbqueue_) {
    (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // rows that stay are pruned next time
      for (const auto& path : gone) (void)db.executeUpdate("delete from label where filePath is ?", {path});
    });
  }
  return items;
}

std::optional<std::vector<std::shared_ptr<KyFSImageItem>>> ImageLabelManager::fileItemWithLabel(
    const std::string& label) {
  if (label.empty()) return std::nullopt;
  return existingItems(pathsWithLabel(label));
}

std::vector<ImageLabelManager::LabelFiles> ImageLabelManager::searchLabels(const std::string& text) {
  std::vector<LabelFiles> result;
  if (text.empty() || !dbqueue_) return result;
  std::vector<std::string> labels;
  // Compared in their composed forms: canonically equal texts match whatever their encoding.
  const std::string wanted = platform::normalizedNFC(text);
  (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // no answer: no labels
    auto rows = db.executeQuery("select label from label where score > 0 group by label");
    while (rows && rows->next())
      if (auto label = rows->stringForColumn(0); label && platform::normalizedNFC(*label).find(wanted) != std::string::npos)
        labels.push_back(*label);
  });
  for (auto& label : labels) {
    auto items = existingItems(pathsWithLabel(label));
    result.push_back({std::move(label), std::move(items)});
  }
  return result;
}

std::optional<std::vector<KyImageLabel>> ImageLabelManager::imageLabels(const platform::Bitmap* picture) {
  if (!picture || !env_.makeLabeller) return std::nullopt;
  auto labeller = env_.makeLabeller();
  if (!labeller || labeller->init(env_.modelPath) != 0) return std::nullopt;
  return labeller->apply(*picture);
}

// --- Labelling ---

bool ImageLabelManager::started() const {
  std::lock_guard lock(startedMutex_);
  return started_;
}

void ImageLabelManager::imageManagerLoaded() { start(); }

void ImageLabelManager::stoprunning() { stop_.store(true); }

void ImageLabelManager::start() {
  if (!env_.avx2supported || !env_.avx2supported()) return;
  {
    std::lock_guard lock(startedMutex_);
    if (started_ || ended_.load()) return;
    started_ = true;
  }
  // A stop ends the pass it was meant for, not every later one.
  stop_.store(false);
  labelQueue_.async([this] {
    runPass();
    std::lock_guard lock(startedMutex_);
    started_ = false;
  });
}

void ImageLabelManager::waitForPass() const {
  labelQueue_.sync([] {});
}

void ImageLabelManager::end() {
  {
    std::lock_guard lock(startedMutex_);
    ended_.store(true);
  }
  stop_.store(true);
  waitForPass();
}

std::optional<bool> ImageLabelManager::isLabelled(const std::string& path) {
  std::optional<bool> labelled;
  if (!dbqueue_) return labelled;
  (void)dbqueue_->inDatabase([&](platform::SqliteDatabase& db) {  // no answer: skipped this pass
    if (auto count = db.int64ForQuery("select count(id) from label where filePath is ?", {path})) labelled = *count > 0;
  });
  return labelled;
}

void ImageLabelManager::storeLabels(const std::string& path, const std::vector<KyImageLabel>& labels) {
  // One transaction per image: a pass that ends half-way never leaves an image with only some of its labels.
  platform::Error error;
  const bool stored = dbqueue_->inTransaction(
      [&](platform::SqliteDatabase& db, bool& rollback) {
        for (const auto& l : labels)
          rollback = rollback || !db.executeUpdate("insert into label (filePath, label, score) values(?, ?, ?)",
                                                   {path, l.label, l.score});
        // No label kept: the image still counts as labelled.
        if (labels.empty())
          rollback = !db.executeUpdate("insert into label (filePath, label, score) values(?, ?, ?)", {path, "", 0});
      },
      &error);
  if (!stored) KyLogInfo("labels of %s not stored: %s", path.c_str(), error.description().c_str());
}

void ImageLabelManager::runPass() {
  if (!dbqueue_ || !env_.totalImagePaths) return;
  const std::vector<fs::path> paths = env_.totalImagePaths();
  std::unique_ptr<KyImageLabeller> labeller;  // made for the first image that needs it, then kept for the pass
  for (const fs::path& path : paths) {
    if (ended_.load()) break;          // the program is ending: not one image more
    const bool last = stop_.load();  // the item in hand is still handled
    const std::string fullPath = path.string();
    if (isLabelled(fullPath) == false) {
      std::optional<platform::Bitmap> thumbnail = env_.thumbnail ? env_.thumbnail(path) : std::nullopt;
      if (!thumbnail || thumbnail->isNull()) {
        std::error_code ec;
        KyLogInfo("无法生成照片缩略图 : %s; 是否存在照片: %d, %s", localPath(path).c_str(), fs::exists(path, ec) ? 1 : 0,
                  __func__);
      } else {
        if (!labeller) {
          labeller = env_.makeLabeller ? env_.makeLabeller() : nullptr;
          const int result = labeller ? labeller->init(env_.modelPath) : -1;
          if (result != 0) {
            // Without a model nothing can be labelled: writing empty rows would mark the library done for good.
            KyLogError("label model %s could not be loaded (%d); labelling stops", env_.modelPath.c_str(), result);
            return;
          }
          // Compiling the model frees the weights it read from the file (the network keeps its own converted
          // copy); their pages, spread through this thread's heap, go back before the pass's buffers are taken.
          platform::releaseFreedMemoryNow();
        }
        if (auto labels = labeller->apply(*thumbnail))
          storeLabels(fullPath, *labels);
        else
          KyLogInfo("labelling %s failed; it is tried again in the next pass", fullPath.c_str());
      }
    }
    if (last) break;
  }
}
