#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"

#include <map>
#include <set>

#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/system/FileInfo.h"
#include "platform/system/ZipWriter.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t sizeAt(const fs::path& url) {
  const std::string local = LumarchPath::localPath(url.string());
  if (local.empty()) return 0;
  const auto facts = platform::fileFacts(local);
  return facts && facts->sizeBytes > 0 ? static_cast<std::uint64_t>(facts->sizeBytes) : 0;
}

// A file name that is no safe UTF-8 entry name (Linux names are bytes) keeps its readable part: every byte that
// breaks it becomes "_".
std::string entrySafe(const std::string& name, std::size_t index) {
  if (platform::ZipWriter::isSafeEntryName(name)) return name;
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u >= 0x80 || c == '\\' || c == '/' ? '_' : c);
  }
  if (!platform::ZipWriter::isSafeEntryName(out)) out = "item_" + std::to_string(index + 1);
  return out;
}

}  // namespace

KyFileOperationCompressTask::KyFileOperationCompressTask(std::vector<fs::path> sourceURLs, std::string destination,
                                                         std::shared_ptr<KyFileOperationSession> session)
    : KyFileOperationTask(std::move(session)),
      sourceURLs_(std::move(sourceURLs)),
      destination_(std::move(destination)),
      totalFileSize_([this] {
        std::uint64_t total = 0;
        for (const auto& s : sourceURLs_) total += sizeAt(s);
        return total;
      }()) {}

std::vector<platform::Error> KyFileOperationCompressTask::errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

std::shared_ptr<KyFileOperationCompressTaskDelegate> KyFileOperationCompressTask::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_.lock();
}

void KyFileOperationCompressTask::setDelegate(const std::shared_ptr<KyFileOperationCompressTaskDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = delegate;
}

std::string KyFileOperationCompressTask::repeatedEntryName(const std::string& fileName, int n) {
  const fs::path p(fileName);
  const std::string stem = p.stem().string();
  const std::string ext = p.extension().string();  // with its dot, or empty
  return stem + "_" + std::to_string(n) + ext;
}

void KyFileOperationCompressTask::fail(platform::Error error) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(error);
  }
  if (auto d = delegate()) d->fileOperationCompressTaskDidFail(*this, error);
}

void KyFileOperationCompressTask::main() {
  platform::Error error;
  auto zip = platform::ZipWriter::create(destination_, &error);
  if (!zip) {
    error.userInfo["path"] = destination_;
    fail(std::move(error));
    return;
  }
  std::map<std::string, int> repeats;  // file name -> count of its last repeat
  std::set<std::string> used;          // entry names written
  const auto count = static_cast<std::int64_t>(sourceURLs_.size());
  for (std::int64_t i = 0; i < count; ++i) {
    if (isCancelled()) break;
    const fs::path& source = sourceURLs_[static_cast<std::size_t>(i)];
    const std::string fileName = entrySafe(LumarchPath::lastPathComponent(source), static_cast<std::size_t>(i));
    auto [it, first] = repeats.try_emplace(fileName, 0);
    std::string entry = first ? fileName : repeatedEntryName(fileName, ++it->second);
    while (used.count(entry) != 0) entry = repeatedEntryName(fileName, ++it->second);
    used.insert(entry);

    platform::Error itemError;
    std::error_code ec;
    bool ok = false;
    if (fs::is_directory(source, ec)) {
      ok = zip->addFolder(LumarchPath::localPath(source.string()), entry, &itemError);
    } else {
      ok = zip->addFile(source, entry, &itemError);
      if (!ok && itemError.domain != platform::ZipWriter::kErrorDomain) {
        // Unreadable before its entry began: the entry is kept, empty, as the others' places are.
        platform::Error ignored;  // a failure here shows as the archive's failure below
        zip->addData(entry, nullptr, 0, &ignored);
      }
    }
    if (!ok) {
      itemError.userInfo["path"] = source.string();
      if (itemError.domain == platform::ZipWriter::kErrorDomain &&
          itemError.code == platform::ZipWriter::kErrorArchive) {
        zip->discard();
        fail(std::move(itemError));
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      errors_.push_back(std::move(itemError));
    }
    processedFileSize_.fetch_add(sizeAt(source));
    if (auto d = delegate()) d->fileOperationCopyTask(*this, i + 1, count);
  }
  if (isCancelled()) {
    zip->discard();
    return;
  }
  if (!zip->close(&error)) {
    error.userInfo["path"] = destination_;
    fail(std::move(error));
    return;
  }
  archiveWritten_.store(true);
}
