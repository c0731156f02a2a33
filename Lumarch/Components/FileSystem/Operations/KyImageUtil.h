#pragma once
// Small image utilities the pages call from their context menus: an image's displayed pixel size, the sidebar's
// folder icon names, and the compress flow (a compress task on the shared session with its progress shown).
//
// The on-screen parts live with the interface (KyImageUtilUI of the UI layer): the save panel that picks the
// archive's name and place, printing, the pasteboard and the progress sheet itself. It calls
// compressImagesWithURLs() with the chosen path and makes the sheet.
//
// Threads: the class operations are safe from any thread. The instance (the shared one) is main thread only; the
// progress reports arrive on the session's queue and move to the main thread before they touch anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationCompressTask.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationIndicatorDelegate.h"
#include "platform/foundation/Error.h"

class KyFileOperationSession;

class KyImageUtil : public KyFileOperationCompressTaskDelegate,
                    public KyFileOperationIndicatorDelegate,
                    public std::enable_shared_from_this<KyImageUtil> {
 public:
  // Makes the progress display of a flow once its task exists (so it can show the task's total size). Called on
  // the main thread, inside compressImagesWithURLs(), before the task starts.
  using IndicatorFactory =
      std::function<std::shared_ptr<KyFileOperationProgressIndicator>(const KyFileOperationCompressTask& task)>;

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
  // the indicator that `makeIndicator` returns for the new task showing the progress. Several flows may run (a
  // second page can start one while the first still runs); each keeps its own indicator, the newest is the
  // current one. Nothing happens for an empty list. Main thread.
  void compressImagesWithURLs(std::vector<std::filesystem::path> urls, const std::filesystem::path& archivePath,
                              const IndicatorFactory& makeIndicator,
                              std::shared_ptr<KyFileOperationSession> session = nullptr);
  // The same with an indicator made beforehand.
  void compressImagesWithURLs(std::vector<std::filesystem::path> urls, const std::filesystem::path& archivePath,
                              std::shared_ptr<KyFileOperationProgressIndicator> indicator,
                              std::shared_ptr<KyFileOperationSession> session = nullptr);

  // The cancel button of a flow's sheet: cancels that flow's task (it stops before its next entry and leaves no
  // archive), dismisses the sheet and forgets both. A sheet that belongs to no running flow is only dismissed;
  // other flows go on. Main thread.
  void fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator& sheet) override;

  // The current (newest) flow's task and indicator; null when no flow runs. Main thread.
  std::shared_ptr<KyFileOperationCompressTask> fileCompressTask() const;
  std::shared_ptr<KyFileOperationProgressIndicator> progressSheet() const;
  // Why the newest flow's archive could not be written; nothing after a success. Main thread.
  const std::optional<platform::Error>& lastCompressError() const { return lastCompressError_; }

  // Progress of a task, on the session's queue: moves to the main thread, updates that task's indicator, and
  // closes its flow after the last item.
  void fileOperationCopyTask(KyFileOperationCompressTask& task, std::int64_t didCopyItemCount,
                             std::int64_t totalCount) override;
  // The archive failed: the task's flow closes, keeping the error.
  void fileOperationCompressTaskDidFail(KyFileOperationCompressTask& task, const platform::Error& error) override;

 private:
  struct Flow {
    std::shared_ptr<KyFileOperationCompressTask> task;
    std::shared_ptr<KyFileOperationProgressIndicator> sheet;
  };
  // Removes the flow of `task` (when tracked) and dismisses its sheet. Main thread.
  void closeFlowOfTask(const KyFileOperationCompressTask* task);

  // Main thread only, like everything below.
  std::vector<Flow> flows_;  // running flows, oldest first; the last is the current one
  std::weak_ptr<KyFileOperationCompressTask> newestTask_;  // the task of the flow started last
  std::optional<platform::Error> lastCompressError_;
};
