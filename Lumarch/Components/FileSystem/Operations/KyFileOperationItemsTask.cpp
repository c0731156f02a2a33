/*
 * Pairs each source with a destination by index, adds up the source sizes at construction, then
 * passes the pairs one by one to a transfer function supplied by the subclass. The path lists are
 * const and need no lock, while the counters are atomic and the error list has its own mutex, so
 * progress can be read during the walk.
 */
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationItemsTask.h"

#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> destinationsIn(const fs::path& folder, const std::vector<fs::path>& sources) {
  const fs::path local = LumarchPath::localPath(folder.string());
  std::vector<fs::path> out;
  out.reserve(sources.size());
  for (const auto& s : sources) out.push_back(local / LumarchPath::lastPathComponent(s));
  return out;
}

std::uint64_t sumOfSizes(const std::vector<fs::path>& urls, std::uint64_t (*sizeAt)(const fs::path&)) {
  std::uint64_t total = 0;
  for (const auto& u : urls) total += sizeAt(u);
  return total;
}

}  // namespace

// Members are initialised in the order of their declaration, so sourceURLs_ is filled before
// destinationsIn() and sumOfSizes() read it. Declaring it later would hand them an empty list.
KyFileOperationItemsTask::KyFileOperationItemsTask(std::vector<fs::path> sourceURLs,
                                                   const fs::path& destinationDirectoryURL,
                                                   std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationTask(std::move(session)),
      sourceURLs_(std::move(sourceURLs)),
      destinationURLs_(destinationsIn(destinationDirectoryURL, sourceURLs_)),
      destinationDirectoryURL_(destinationDirectoryURL),
      totalFileSize_(sumOfSizes(sourceURLs_, &KyFileOperationItemsTask::sizeAt)) {}

KyFileOperationItemsTask::KyFileOperationItemsTask(std::vector<fs::path> sourceURLs,
                                                   std::vector<fs::path> destinationURLs,
                                                   std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationTask(std::move(session)),
      sourceURLs_(std::move(sourceURLs)),
      destinationURLs_(std::move(destinationURLs)),
      totalFileSize_(sumOfSizes(sourceURLs_, &KyFileOperationItemsTask::sizeAt)) {}

std::uint64_t KyFileOperationItemsTask::sizeAt(const fs::path& url) {
  const std::string local = LumarchPath::localPath(url.string());
  if (local.empty()) return 0;
  const auto facts = platform::fileFacts(local);
  // The check for a positive size comes before the cast, since a negative value would turn into a
  // huge unsigned one and spoil the total.
  return facts && facts->sizeBytes > 0 ? static_cast<std::uint64_t>(facts->sizeBytes) : 0;
}

std::vector<platform::Error> KyFileOperationItemsTask::errors() const {
  std::lock_guard<std::mutex> lock(errorsMu_);
  return errors_;
}

void KyFileOperationItemsTask::runItems(
    const std::function<bool(const fs::path&, const fs::path&, platform::Error*)>& transfer, bool sizeAtDestination,
    const std::function<void(std::int64_t, std::int64_t)>& report) {
  const auto count = static_cast<std::int64_t>(sourceURLs_.size());
  for (std::int64_t i = 0; i < count; ++i) {
    // A task cancelled before it starts therefore still handles its first item; an empty list
    // handles and reports nothing.
    const bool stopAfterThis = isCancelled();
    const fs::path& source = sourceURLs_[static_cast<std::size_t>(i)];
    const fs::path& destination = destinationURLs_[static_cast<std::size_t>(i)];
    platform::Error error;
    if (transfer(source, destination, &error)) {
      succeeded_.fetch_add(1);
    } else {
      error.userInfo["source"] = source.string();
      error.userInfo["destination"] = destination.string();
      std::lock_guard<std::mutex> lock(errorsMu_);
      errors_.push_back(std::move(error));
    }
    // Counted before the report, so a delegate that reads processedFileSize() in its callback
    // finds this item included. The size is read afresh, so the final sum can differ from
    // totalFileSize().
    processedFileSize_.fetch_add(sizeAt(sizeAtDestination ? destination : source));
    report(i + 1, count);
    if (stopAfterThis) break;
  }
}
