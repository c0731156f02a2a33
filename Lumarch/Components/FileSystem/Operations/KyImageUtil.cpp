#include "Lumarch/Components/FileSystem/Operations/KyImageUtil.h"

#include <cstdio>

#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

std::shared_ptr<KyImageUtil> KyImageUtil::sharedInstance() {
  static const std::shared_ptr<KyImageUtil> shared = std::make_shared<KyImageUtil>();
  return shared;
}

std::pair<double, double> KyImageUtil::getImagePixSize(const fs::path& url) {
  constexpr std::pair<double, double> kUnknown{1000, 1000};
  auto source = platform::ImageSource::createWithPath(LumarchPath::localPath(url.string()));
  if (!source) return kUnknown;
  const auto props = source->propertiesAtIndex(0);
  if (!props) return kUnknown;
  auto number = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = props->find(key);
    if (it == props->end()) return std::nullopt;
    return it->second.asInt64();
  };
  const double width = static_cast<double>(number(platform::imageprop::kPixelWidth).value_or(0));
  const double height = static_cast<double>(number(platform::imageprop::kPixelHeight).value_or(0));
  if (width == 0 && height == 0) return kUnknown;
  const auto orientation = number(platform::imageprop::kOrientation);
  if (orientation && *orientation >= 5 && *orientation <= 8) return {height, width};
  return {width, height};
}

std::string KyImageUtil::imageIconFromPath(const std::string& path) {
  constexpr std::string_view kLibrary = "photoslibrary";
  if (path.size() >= kLibrary.size() && path.compare(path.size() - kLibrary.size(), kLibrary.size(), kLibrary) == 0) {
    return "library-icon";
  }
  const struct {
    platform::SearchPathDirectory folder;
    const char* icon;
  } rows[] = {
      {platform::SearchPathDirectory::kDesktop, "desktop-folder-icon"},
      {platform::SearchPathDirectory::kDocuments, "doc-folder-icon"},
      {platform::SearchPathDirectory::kDownloads, "download-folder-icon"},
  };
  if (path.empty()) return "folder-icon";
  const std::string given = LumarchPath::localPath(path);
  for (const auto& row : rows) {
    const auto folder = platform::SearchPaths::directory(row.folder);
    if (folder && given == LumarchPath::localPath(folder->string())) return row.icon;
  }
  return "folder-icon";
}

std::string KyImageUtil::compressTitleForItemCount(std::size_t count) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "正在压缩 %d 个项目", static_cast<int>(count));
  return buf;
}

void KyImageUtil::compressImagesWithURLs(std::vector<fs::path> urls, const fs::path& archivePath,
                                         const IndicatorFactory& makeIndicator,
                                         std::shared_ptr<KyFileOperationSession> session) {
  // No item would ever be reported, so the indicator would never close.
  if (urls.empty()) return;
  if (!session) session = KyFileOperationSession::sharedSession();
  auto task = session->fileCompressTaskWithSourceURLs(std::move(urls), archivePath);
  task->setDelegate(shared_from_this());
  auto indicator = makeIndicator ? makeIndicator(*task) : nullptr;
  flows_.push_back(Flow{task, std::move(indicator)});
  newestTask_ = task;
  lastCompressError_.reset();
  task->resume();
}

void KyImageUtil::compressImagesWithURLs(std::vector<fs::path> urls, const fs::path& archivePath,
                                         std::shared_ptr<KyFileOperationProgressIndicator> indicator,
                                         std::shared_ptr<KyFileOperationSession> session) {
  compressImagesWithURLs(
      std::move(urls), archivePath, [&indicator](const KyFileOperationCompressTask&) { return indicator; },
      std::move(session));
}

std::shared_ptr<KyFileOperationCompressTask> KyImageUtil::fileCompressTask() const {
  return flows_.empty() ? nullptr : flows_.back().task;
}

std::shared_ptr<KyFileOperationProgressIndicator> KyImageUtil::progressSheet() const {
  return flows_.empty() ? nullptr : flows_.back().sheet;
}

void KyImageUtil::closeFlowOfTask(const KyFileOperationCompressTask* task) {
  for (auto it = flows_.begin(); it != flows_.end(); ++it) {
    if (it->task.get() != task) continue;
    const Flow flow = std::move(*it);  // keeps both alive until dismissed
    flows_.erase(it);
    if (flow.sheet) flow.sheet->dismiss();
    return;
  }
}

void KyImageUtil::fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator& sheet) {
  for (auto it = flows_.begin(); it != flows_.end(); ++it) {
    if (it->sheet.get() != &sheet) continue;
    // The flow is taken out first: dismissing may drop the last other reference to the sheet.
    const Flow flow = std::move(*it);
    flows_.erase(it);
    if (flow.task) flow.task->cancel();
    sheet.dismiss();
    return;
  }
  // A sheet whose flow has already ended (or was never tracked): it only goes away, other flows go on.
  sheet.dismiss();
}

void KyImageUtil::fileOperationCopyTask(KyFileOperationCompressTask& task, std::int64_t done, std::int64_t total) {
  const std::uint64_t processed = task.processedFileSize();
  const std::uint64_t totalSize = task.totalFileSize();
  auto self = shared_from_this();
  const KyFileOperationCompressTask* reporting = &task;
  platform::DispatchQueue::runOnMainSync([&] {
    // Each task reports to its own flow's sheet only: an older flow still running never moves or closes the sheet
    // of a newer one.
    for (const auto& flow : self->flows_) {
      if (flow.task.get() != reporting) continue;
      if (flow.sheet) flow.sheet->updateProgress(done, total, processed, totalSize);
      break;
    }
    if (done == total) self->closeFlowOfTask(reporting);
  });
}

void KyImageUtil::fileOperationCompressTaskDidFail(KyFileOperationCompressTask& task, const platform::Error& error) {
  auto self = shared_from_this();
  const KyFileOperationCompressTask* failed = &task;
  platform::DispatchQueue::runOnMainSync([&] {
    if (self->newestTask_.lock().get() == failed) self->lastCompressError_ = error;
    self->closeFlowOfTask(failed);
  });
}
