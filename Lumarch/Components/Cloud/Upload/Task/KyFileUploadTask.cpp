#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyUploadTaskCoding_p.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/OperationQueue.h"


namespace {

std::mutex& hooksMutex() {
  static std::mutex mu;
  return mu;
}
KyFileUploadTask::OperationFactory& operationFactory() {
  static KyFileUploadTask::OperationFactory factory;
  return factory;
}
KyFileUploadTask::Reporter& reporter() {
  static KyFileUploadTask::Reporter r;
  return r;
}

}  // namespace

void KyFileUploadTask::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass<KyFileUploadTask>(kClassName);
    platform::CodingRegistry::registerClass<KyFileBatchUploadTask>(KyFileBatchUploadTask::kClassName);
    KyUploadErrorRecord::registerClass();
  });
}

std::uint64_t KyFileUploadTask::formatForPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "jpg") return kFormatJPG;
  if (ext == "png") return kFormatPNG;
  if (ext == "gif") return kFormatGIF;
  if (ext == "heic") return kFormatHEIC;
  if (ext == "webp") return kFormatWEBP;
  return kFormatOther;
}

std::shared_ptr<KyFileUploadTask> KyFileUploadTask::fileUploadTaskWithFilePath(const std::string& filePath) {
  return fileUploadTaskWithFilePath(filePath, {}, std::nullopt);
}

std::shared_ptr<KyFileUploadTask> KyFileUploadTask::fileUploadTaskWithFilePath(const std::string& filePath,
                                                                               const std::string& albumName,
                                                                               std::optional<std::string> albumID) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(filePath, ec);
  // A file that went away is left to the upload, which reports it; here it only decides the compression.
  return std::make_shared<KyFileUploadTask>(filePath, albumName, std::move(albumID), ec ? 0 : size);
}

KyFileUploadTask::KyFileUploadTask(std::string filePath, std::string albumName, std::optional<std::string> albumID,
                                   std::uintmax_t sizeBytes)
    : filePath_(std::move(filePath)),
      fileSize_(static_cast<std::int64_t>(std::min<std::uintmax_t>(sizeBytes, INT64_MAX))),
      format_(formatForPath(filePath_)),
      albumID_(albumID.value_or(std::string())),
      albumName_(std::move(albumName)) {}

KyFileUploadTask::KyFileUploadTask() = default;

KyFileUploadTask::~KyFileUploadTask() = default;

std::optional<platform::Error> KyFileUploadTask::error() const {
  std::lock_guard lock(mu_);
  return error_;
}

std::string KyFileUploadTask::albumID() const {
  std::lock_guard lock(mu_);
  return albumID_;
}

std::string KyFileUploadTask::albumName() const {
  std::lock_guard lock(mu_);
  return albumName_;
}

void KyFileUploadTask::setAlbumName(std::string name) {
  std::lock_guard lock(mu_);
  albumName_ = std::move(name);
}

KyFileUploadTask::CoverTexts KyFileUploadTask::coverTexts() const {
  std::lock_guard lock(mu_);
  return cover_;
}

void KyFileUploadTask::setCoverTexts(CoverTexts texts) {
  std::lock_guard lock(mu_);
  cover_ = std::move(texts);
}

void KyFileUploadTask::setState(std::uint64_t state) {
  if (state_.get() == state) return;
  state_.set(state);
}

void KyFileUploadTask::setUploadedSize(std::int64_t bytes) {
  if (uploadedSize_.get() == bytes) return;
  uploadedSize_.set(bytes);
}

void KyFileUploadTask::setOperationFactory(OperationFactory factory) {
  std::lock_guard lock(hooksMutex());
  operationFactory() = std::move(factory);
}

void KyFileUploadTask::setReporter(Reporter r) {
  std::lock_guard lock(hooksMutex());
  reporter() = std::move(r);
}

void KyFileUploadTask::report(std::int64_t key) {
  Reporter r;
  {
    std::lock_guard lock(hooksMutex());
    r = reporter();
  }
  if (r)
    r(kReportProtocol, key);
  else
    KyReportManager::reportManager().reportWithProtocol(kReportProtocol, key);
}

// --- Operation ---

std::shared_ptr<KyImageUploadOperation> KyFileUploadTask::uploadOperation() {
  std::string albumName, albumID;
  CoverTexts cover;
  {
    std::lock_guard lock(mu_);
    if (operation_) return operation_;
    albumName = albumName_;
    albumID = albumID_;
    cover = cover_;
  }
  OperationFactory factory;
  {
    std::lock_guard hooks(hooksMutex());
    factory = operationFactory();
  }
  std::shared_ptr<KyImageUploadOperation> made;
  if (factory) {
    made = factory(*this);
  } else {
    made = KyImageUploadOperation::create(filePath_, albumName, cover.coverTitle, cover.coverSubtitle, cover.coverSign,
                                          cover.backCoverTitle, cover.backCoverSubtitle,
                                          albumID.empty() ? std::nullopt : std::optional<std::string>(albumID));
    if (made) made->setDataProvider(KyImageUploadDataProvider::dataProviderWithFilePath(filePath_));
  }
  if (!made) return nullptr;
  made->setDelegate(std::weak_ptr<KyImageUploadOperationDelegate>(weak_from_this().lock()));
  std::lock_guard lock(mu_);
  if (!operation_) operation_ = std::move(made);  // else another thread made one first: keep that
  return operation_;
}

bool KyFileUploadTask::isCurrent(const KyImageUploadOperation& operation) const {
  std::lock_guard lock(mu_);
  return operation_.get() == &operation;
}

std::shared_ptr<KyFileUploadTask> KyFileUploadTask::startUploadInQueue(platform::OperationQueue& queue) {
  const auto s = state();
  if (s != kStateWaiting && s != kStatePaused) return nullptr;
  auto operation = uploadOperation();
  if (!operation || operation->isFinished()) return nullptr;
  // A new operation is not ready, so nothing can begin between queueing it and the state below.
  setState(kStateWaiting);
  if (!queue.addOperation(operation)) {
    KyLogError("upload: %s could not be queued", std::filesystem::path(filePath_).filename().c_str());
    return nullptr;
  }
  return shared_from_this();
}

void KyFileUploadTask::dropOperation() {
  std::shared_ptr<KyImageUploadOperation> operation;
  {
    std::lock_guard lock(mu_);
    operation = std::move(operation_);
    operation_.reset();
  }
  if (operation) operation->cancel();
}

void KyFileUploadTask::setAlbumID(const std::string& albumID) {
  std::shared_ptr<KyImageUploadOperation> operation;
  {
    std::lock_guard lock(mu_);
    albumID_ = albumID;
    operation = operation_;
  }
  if (operation) operation->setAlbumID(albumID);
}

void KyFileUploadTask::setMainTask() {
  KyLogInfo("upload: %s carries the album", std::filesystem::path(filePath_).filename().c_str());
  if (auto operation = uploadOperation()) operation->setMainUploadOperation();
}

void KyFileUploadTask::pauseUpload() {
  const auto s = state();
  if (s != kStateWaiting && s != kStateUploading) return;
  dropOperation();
  setState(kStatePaused);
}

void KyFileUploadTask::cancelUpload() {
  const auto s = state();
  if (s != kStateWaiting && s != kStateUploading) return;
  std::shared_ptr<KyImageUploadOperation> operation;
  {
    std::lock_guard lock(mu_);
    operation = operation_;
  }
  if (operation) operation->cancel();
  setState(kStateCancelled);
}

void KyFileUploadTask::uploadProgessUpdated(KyImageUploadOperation& operation) {
  if (!isCurrent(operation)) return;
  setUploadedSize(static_cast<std::int64_t>(std::min<std::uint64_t>(operation.uploadedSize(), INT64_MAX)));
}

void KyFileUploadTask::clearForRestart() {
  {
    std::lock_guard lock(mu_);
    error_.reset();
  }
  setUploadedSize(0);
  setState(kStateWaiting);
  dropOperation();
}

void KyFileUploadTask::retryUpload() {
  if (state() != kStateFailed) return;
  clearForRestart();
}

void KyFileUploadTask::reUpload() { clearForRestart(); }

void KyFileUploadTask::uploadOperationBegin(KyImageUploadOperation& operation) {
  if (isCurrent(operation)) setState(kStateUploading);
}

void KyFileUploadTask::uploadOperationDone(KyImageUploadOperation&, const std::optional<std::string>& albumID) {
  if (albumID) setAlbumID(*albumID);
  setState(kStateDone);
  report(kReportFileDone);
}

void KyFileUploadTask::uploadOperationFailed(KyImageUploadOperation& operation, const platform::Error& error) {
  if (error.code == kCancelledCode) return;  // the pause or cancel that stopped it already set the state
  if (!isCurrent(operation)) return;          // an attempt given up meanwhile
  {
    std::lock_guard lock(mu_);
    error_ = error;
  }
  setState(kStateFailed);
  report(kReportFileFailed);
  KyLogError("upload: %s failed: %s", std::filesystem::path(filePath_).filename().c_str(), error.description().c_str());
}

// --- Coding ---

void KyFileUploadTask::encodeWithCoder(platform::KeyedArchiver& coder) const {
  std::lock_guard lock(mu_);
  coder.encodeString(filePath_, "filePath");
  coder.encodeInt64(fileSize_, "fileSize");
  coder.encodeUInt64(format_, "format");
  coder.encodeUInt64(state_.get(), "state");
  if (error_) coder.encodeObject(platform::Value(std::make_shared<KyUploadErrorRecord>(*error_)), "error");
  coder.encodeString(albumID_, "albumID");
  coder.encodeString(albumName_, "albumName");
  coder.encodeInt64(uploadedSize_.get(), "uploadedSize");
}

bool KyFileUploadTask::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto path = coder.decodeString("filePath");
  if (!path || path->empty()) return false;  // a record without its file is of no use
  filePath_ = std::move(*path);
  fileSize_ = std::max<std::int64_t>(0, coder.decodeInt64("fileSize"));
  format_ = coder.decodeUInt64("format");
  if (format_ > kFormatOther) format_ = formatForPath(filePath_);
  std::uint64_t state = coder.decodeUInt64("state");
  if (state < kStateDone || state > kStateFailed) state = kStatePaused;
  // What was on its way when the program stopped waits for the user's resume.
  if (state == kStateWaiting || state == kStateUploading) state = kStatePaused;
  state_.setSilently(state);
  if (auto e = coder.decodeObjectOfClass<KyUploadErrorRecord>("error", KyUploadErrorRecord::kClassName))
    error_ = e->error;
  albumID_ = coder.decodeString("albumID").value_or(std::string());
  albumName_ = coder.decodeString("albumName").value_or(std::string());
  uploadedSize_.setSilently(std::max<std::int64_t>(0, coder.decodeInt64("uploadedSize")));
  return true;
}

bool KyFileUploadTask::isEqual(const platform::Coding& other) const {
  const auto* task = dynamic_cast<const KyFileUploadTask*>(&other);
  return task && task->filePath_ == filePath_;
}
