#pragma once
// The two sides of a file operation's progress sheet, as the services see it: what the owner of a running task
// tells the sheet (KyFileOperationProgressIndicator, implemented by the sheet of the UI layer) and what the sheet
// tells its owner (KyFileOperationIndicatorDelegate, implemented by the owner, for instance KyImageUtil).
// Both are called on the main thread only. Kept free of any UI toolkit so services can own a flow's sheet.
#include <cstdint>

// The progress display of one running task.
class KyFileOperationProgressIndicator {
 public:
  virtual ~KyFileOperationProgressIndicator() = default;
  // Items done of all items, and bytes done of all bytes.
  virtual void updateProgress(std::int64_t done, std::int64_t total, std::uint64_t processedFileSize,
                              std::uint64_t totalFileSize) = 0;
  // Takes the display off the screen; the owner calls it after the last item or after a cancel.
  virtual void dismiss() = 0;
};

// Told when the sheet's cancel button is pressed. The sheet itself cancels and closes nothing: the owner cancels
// its task, dismisses `sheet` and drops its references to both. Held weakly by the sheet.
class KyFileOperationIndicatorDelegate {
 public:
  virtual ~KyFileOperationIndicatorDelegate() = default;
  virtual void fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator& sheet) = 0;
};
