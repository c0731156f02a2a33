#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSyncTask.h"

#include <sys/stat.h>

#include <cerrno>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t sumOfSizes(const std::vector<std::shared_ptr<KyFileSystemItem>>& items) {
  std::uint64_t total = 0;
  for (const auto& item : items) {
    if (item && item->fileSize() > 0) total += static_cast<std::uint64_t>(item->fileSize());
  }
  return total;
}

// The item's shown name as a single file name: a title that would leave the month folder ("..", a "/") gives way
// to the file's own name.
std::string fileNameFor(const KyFileSystemItem& item) {
  std::string title = item.localizedTitle();
  if (title.empty() || title == "." || title == ".." || title.find('/') != std::string::npos ||
      title.find('\0') != std::string::npos) {
    title = LumarchPath::lastPathComponentOfText(item.fileURLText());
  }
  return title;
}

// A file of the same name and size already in the month folder is the copy of an earlier backup.
bool alreadyBackedUp(const fs::path& source, const fs::path& target) {
  struct stat s {}, t {};
  return ::lstat(target.c_str(), &t) == 0 && S_ISREG(t.st_mode) && ::stat(source.c_str(), &s) == 0 &&
         S_ISREG(s.st_mode) && s.st_size == t.st_size;
}

}  // namespace

KyFileOperationSyncTask::KyFileOperationSyncTask(std::string sourcePath,
                                                 std::vector<std::shared_ptr<KyFileSystemItem>> sourceItems,
                                                 std::string destinationDirectoryPath,
                                                 std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationTask(std::move(session)),
      sourcePath_(std::move(sourcePath)),
      sourceItems_(std::move(sourceItems)),
      destinationDirectoryPath_(std::move(destinationDirectoryPath)),
      totalFileCount_(sourceItems_.size()),
      totalFileSize_(sumOfSizes(sourceItems_)) {}

std::string KyFileOperationSyncTask::monthFolderName(const platform::Date& date) {
  // One formatter for the process, in the local zone as it was when first used.
  static platform::DateFormatter formatter("yyyy.MM");
  return formatter.string(date);
}

std::vector<platform::Error> KyFileOperationSyncTask::errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

std::shared_ptr<KyFileOperationSyncTaskDelegate> KyFileOperationSyncTask::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_.lock();
}

void KyFileOperationSyncTask::setDelegate(const std::shared_ptr<KyFileOperationSyncTaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = delegate;
}

std::shared_ptr<void> KyFileOperationSyncTask::progressPanel() const {
  std::lock_guard<std::mutex> lock(mu_);
  return progressPanel_;
}

void KyFileOperationSyncTask::setProgressPanel(std::shared_ptr<void> panel) {
  std::lock_guard<std::mutex> lock(mu_);
  progressPanel_ = std::move(panel);
}

void KyFileOperationSyncTask::main() {
  auto fail = [this](platform::Error error, const fs::path& path) {
    error.userInfo["path"] = path.string();
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(std::move(error));
  };
  for (const auto& item : sourceItems_) {
    const bool stopAfterThis = isCancelled();
    if (item) {
      const fs::path file = item->fileURL();
      // A node whose birth time could not be read still has its modification time; without either there is no
      // month to put it in.
      const auto date = item->createdTime() ? item->createdTime() : item->lastModifyTime();
      if (!date) {
        fail(platform::Error::posix(EINVAL, file.string()), file);
      } else {
        const fs::path monthFolder = fs::path(destinationDirectoryPath_) / monthFolderName(*date);
        bool ready = true;
        struct stat st {};
        if (::lstat(monthFolder.c_str(), &st) != 0) {
          std::error_code ec;
          fs::create_directories(monthFolder, ec);
          if (ec) {
            fail(platform::Error::posix(ec.value(), monthFolder.string()), file);
            ready = false;
          }
        }
        platform::Error error;
        const fs::path target = monthFolder / fileNameFor(*item);
        if (ready && !alreadyBackedUp(file, target) && !platform::copyItem(file, target, &error)) fail(error, file);
      }
    }
    const std::uint64_t done = processedFileCount_.fetch_add(1) + 1;
    if (item && item->fileSize() > 0) processedFileSize_.fetch_add(static_cast<std::uint64_t>(item->fileSize()));
    if (auto d = delegate()) d->fileOperationSyncTask(*this, done, totalFileCount_);
    if (stopAfterThis) break;
  }
}
