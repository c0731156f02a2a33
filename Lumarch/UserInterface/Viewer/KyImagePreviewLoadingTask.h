#pragma once
// One cancellable load of an image file for the viewer: a screen-sized picture first, then, when that is only a
// reduced picture, the full one. A load the viewer waits for ("immediately") runs on a high-priority worker and
// holds the shared preload queue suspended while it runs, so the image on screen never waits behind preloads (a
// preload caught mid-decode waits at its next rows); preloads run one at a time on that serial queue, in the order
// asked.
//
// Completions run on the main queue, never inside the call that started the load, and only while the task is
// alive and not cancelled (the test is repeated on the main queue right before the call): a task that nobody
// holds any more delivers nothing. A running decode is not interrupted; cancelling stops deliveries and the full
// decode step. Create and cancel on the main thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "Lumarch/Components/Image/KyImageGeometry.h"

class KyImage;

class KyImagePreviewLoadingTask : public std::enable_shared_from_this<KyImagePreviewLoadingTask> {
 public:
  using Completion = std::function<void(const std::shared_ptr<KyImage>& image, const std::filesystem::path& url)>;

  // Screen-sized picture only.
  static std::shared_ptr<KyImagePreviewLoadingTask> previewImageWithURL(const std::filesystem::path& url,
                                                                        bool immediately, Completion completion);
  // Full picture only (the screen-sized one is still made first; when it already is the full picture, the
  // completion is not called).
  static std::shared_ptr<KyImagePreviewLoadingTask> originalImageWithURL(const std::filesystem::path& url,
                                                                         bool immediately, Completion completion);
  static std::shared_ptr<KyImagePreviewLoadingTask> loadImageWithURL(const std::filesystem::path& url, bool immediately,
                                                                     Completion thumbnail, Completion original);

  KyImagePreviewLoadingTask(const KyImagePreviewLoadingTask&) = delete;
  KyImagePreviewLoadingTask& operator=(const KyImagePreviewLoadingTask&) = delete;
  ~KyImagePreviewLoadingTask();  // cancels

  // Holds the preloads back while it lives, and a moment (0.15 s) after the last hold ends: queued ones do not
  // start, and one already decoding waits at its next rows. The shown picture's decodes take one, so that they run
  // alone, and a user paging quickly does not pay for preloads the next picture would cancel. Any thread; holds
  // may overlap.
  class PreloadHold {
   public:
    PreloadHold();
    PreloadHold(const PreloadHold&) = delete;
    PreloadHold& operator=(const PreloadHold&) = delete;
    ~PreloadHold();
  };

  void cancel() { isCanceled_ = true; }
  bool isCanceled() const { return isCanceled_; }

  // The size screen-sized pictures are fitted into (the main screen's visible frame, read on the main thread when
  // a task is made); tests and benchmarks may fix it.
  static void setDisplaySizeForTesting(KySize size);
  // The file's picture loaded at once on the calling thread, as a task would load it: screen-sized, or with
  // `original` the full picture (its screen-sized thumbnail made now, the full decode on makeImage()). Null when
  // the file cannot be decoded.
  static std::shared_ptr<KyImage> loadNow(const std::filesystem::path& url, bool original);
  // Test hook: suspends the preload queue (as an immediate load does) until resumed, to observe ordering.
  static void suspendPreloadsForTesting();
  static void resumePreloadsForTesting();

 private:
  KyImagePreviewLoadingTask() = default;
  void start(const std::filesystem::path& url, bool immediately, Completion thumbnail, Completion original);

  std::atomic<bool> isCanceled_{false};
};
