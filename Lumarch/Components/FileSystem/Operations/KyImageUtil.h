#pragma once
// Small image utilities the pages call from their context menus: an image's displayed pixel size, the sidebar's
// folder icon names, and the compress flow (a compress task on the shared session with its progress shown).
//
// The on-screen parts live with the interface: the save panel that picks the archive's name and place, printing
// and the pasteboard belong to the UI layer, which calls compressImagesWithURLs() with the chosen path and its
// progress sheet.
//
// Threads: the class operations are safe from any thread. The instance (the shared one) is main thread only; the
// progress reports arrive on the session's queue and move to the main thread before they touch anything.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"
#include "platform/foundation/Error.h"

class KyFileOperationSession;

// The progress display of a compress flow; the operation progress sheet implements it. Called on the main thread.
class KyFileOperationProgressIndicator {
 public:
  virtual ~KyFileOperationProgressIndicator() = default;
  virtual void updateProgress(std::int64_t done, std::int64_t total, std::uint64_t processedFileSize,
                              std::uint64_t totalFileSize) = 0;
  virtual void dismiss() = 0;
};

class KyImageUtil : public KyFileOperationCompressTaskDelegate, public std::enable_shared_from_this<KyImageUtil> {
 public:
  static std::shared_ptr<KyImageUtil> sharedInstance();

  // The image's size as shown, (width, height) in pixels: "PixelWidth" and "PixelHeight" of its first image,
  // swapped for the rotated orientations 5 to 8. (1000, 1000) for a file that is no image or states no size.
  static std::pair<double, double> getImagePixSize(const std::filesystem::path& url);

  // The name of the sidebar icon for a folder: "library-icon" for a Photos library, "desktop-folder-icon",
  // "doc-folder-icon" and "download-folder-icon" for the user's Desktop, Documents and Downloads folders (exactly
  // those, not folders inside them), "folder-icon" for every other folder.
  static std::string imageIconFromPath(const std::string& path);

  // The compress sheet's title for `count` items: "正在压缩 %d 个项目".
  static std::string compressTitleForItemCount(std::size_t count);

  // Starts compressing `urls` into the archive at `archivePath` on `session` (the shared one by default), with
  // `indicator` showing the progress. Replaces a flow that is still running: from then on every report goes to
  // the newer indicator. Main thread.
  void compressImagesWithURLs(std::vector<std::filesystem::path> urls, const std::filesystem::path& archivePath,
                              std::shared_ptr<KyFileOperationProgressIndicator> indicator,
                              std::shared_ptr<KyFileOperationSession> session = nullptr);
  // The cancel button of the indicator: cancels the task (it stops before its next entry and leaves no archive),
  // dismisses the indicator and forgets both. Main thread.
  void fileOperationIndicatorDidClickCancelButton();

  // The running flow's task and indicator; null when none runs. Main thread.
  std::shared_ptr<KyFileOperationCompressTask> fileCompressTask() const { return fileCompressTask_; }
  std::shared_ptr<KyFileOperationProgressIndicator> progressSheet() const { return progressSheet_; }
  // Why the last flow's archive could not be written; nothing after a success. Main thread.
  const std::optional<platform::Error>& lastCompressError() const { return lastCompressError_; }

  // Progress of the task, on the session's queue: moves to the main thread, updates the indicator, and closes the
  // flow after the last item.
  void fileOperationCopyTask(KyFileOperationCompressTask& task, std::int64_t didCopyItemCount,
                             std::int64_t totalCount) override;
  // The archive failed: the flow closes, keeping the error.
  void fileOperationCompressTaskDidFail(KyFileOperationCompressTask& task, const platform::Error& error) override;

 private:
  std::shared_ptr<KyFileOperationCompressTask> fileCompressTask_;
  std::shared_ptr<KyFileOperationProgressIndicator> progressSheet_;
  std::optional<platform::Error> lastCompressError_;
};
