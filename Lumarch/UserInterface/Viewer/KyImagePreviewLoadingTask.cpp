#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/DecodeGate.h"

namespace {

// The process-wide serial preload queue: one worker thread, FIFO, with a suspension count held by the loads the
// viewer waits for and by the shown picture's full decode. A preload already decoding when the queue is suspended
// waits at its next rows (its decode passes the queue's gate), so the shown picture decodes alone; one whose task
// is cancelled meanwhile stops there. Blocks left when the process ends are dropped.
class PreloadQueue {
 public:
  static constexpr int kPreloadNice = 10;
  static PreloadQueue& shared() {
    static PreloadQueue queue;
    return queue;
  }
  // `wanted` tells whether the block's result is still wanted; asked by its decodes between rows.
  void async(std::function<void()> block, std::function<bool()> wanted) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!worker_.joinable()) worker_ = std::thread([this] {
        // Preloads use what the picture on screen leaves: at a background priority the worker yields the core to
        // the shown picture's decode (and to the rest of the desktop) between its gates too. Best effort: a refusal
        // leaves the normal priority.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPreloadNice);
        platform::DecodeGate::setForThisThread([this] {
          waitWhileSuspended();
          return !current_ || current_();
        });
        run();
      });
      blocks_.push_back({std::move(block), std::move(wanted)});
    }
    cv_.notify_all();
  }
  void suspend() {
    std::lock_guard<std::mutex> lock(mu_);
    ++suspended_;
  }
  // `settle`: the shown picture's decode ended; preloads wait a moment more, so that a user paging on is not
  // slowed by a preload that the next picture would only cancel.
  void resume(bool settle) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (suspended_ > 0) --suspended_;
      if (settle && suspended_ == 0) quietUntil_ = std::chrono::steady_clock::now() + kSettle;
    }
    cv_.notify_all();
  }
  ~PreloadQueue() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      blocks_.clear();
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  static constexpr std::chrono::milliseconds kSettle{150};
  // Waits (lock held) until nothing suspends the queue and the moment after the last shown decode has passed.
  void waitForTurn(std::unique_lock<std::mutex>& lock, bool needBlock) {
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || (suspended_ == 0 && (!needBlock || !blocks_.empty())); });
      if (stopping_ || std::chrono::steady_clock::now() >= quietUntil_) return;
      cv_.wait_until(lock, quietUntil_);
    }
  }
  void waitWhileSuspended() {
    std::unique_lock<std::mutex> lock(mu_);
    waitForTurn(lock, false);
  }
  void run() {
    for (;;) {
      Block block;
      {
        std::unique_lock<std::mutex> lock(mu_);
        waitForTurn(lock, true);
        if (stopping_) return;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      current_ = std::move(block.wanted);
      block.work();
      current_ = nullptr;
    }
  }
  struct Block {
    std::function<void()> work;
    std::function<bool()> wanted;
  };
  std::function<bool()> current_;  // the running block's `wanted`; used on the worker thread only
  std::mutex mu_;                  // guards the members below
  std::condition_variable cv_;
  std::deque<Block> blocks_;
  int suspended_ = 0;
  std::chrono::steady_clock::time_point quietUntil_;  // preloads start no earlier
  bool stopping_ = false;
  std::thread worker_;
};

std::mutex gDisplayMu;  // guards gDisplaySize
std::optional<KySize> gDisplaySize;

KySize displaySize() {
  {
    std::lock_guard<std::mutex> lock(gDisplayMu);
    if (gDisplaySize) return *gDisplaySize;
  }
  const KyScreenRect frame = KyScreenHelper::mainScreenFrame();
  return {frame.width, frame.height};
}

}  // namespace

std::shared_ptr<KyImage> KyImagePreviewLoadingTask::loadNow(const std::filesystem::path& url, bool original) {
  std::shared_ptr<KyImage> image;
  if (original) image = KyImageFactory::originalImageWithContentsOfURL(url);
  if (!image) image = KyImageFactory::thumbnailImageWithContentsOfURL(url, displaySize());
  return image;
}

std::shared_ptr<KyImagePreviewLoadingTask> KyImagePreviewLoadingTask::previewImageWithURL(
    const std::filesystem::path& url, bool immediately, Completion completion) {
  return loadImageWithURL(url, immediately, std::move(completion), nullptr);
}

std::shared_ptr<KyImagePreviewLoadingTask> KyImagePreviewLoadingTask::originalImageWithURL(
    const std::filesystem::path& url, bool immediately, Completion completion) {
  return loadImageWithURL(url, immediately, nullptr, std::move(completion));
}

std::shared_ptr<KyImagePreviewLoadingTask> KyImagePreviewLoadingTask::loadImageWithURL(
    const std::filesystem::path& url, bool immediately, Completion thumbnail, Completion original) {
  std::shared_ptr<KyImagePreviewLoadingTask> task(new KyImagePreviewLoadingTask());
  task->start(url, immediately, std::move(thumbnail), std::move(original));
  return task;
}

KyImagePreviewLoadingTask::~KyImagePreviewLoadingTask() { cancel(); }

void KyImagePreviewLoadingTask::start(const std::filesystem::path& url, bool immediately, Completion thumbnail,
                                      Completion original) {
  std::weak_ptr<KyImagePreviewLoadingTask> weak = weak_from_this();
  const KySize size = displaySize();
  // On a screen of more than one pixel a point the screen-sized picture (in points) cannot fill the view's pixels,
  // so the picture the viewer waits for is needed in full at once: one full decode makes both, where a reduced
  // decode first would read and decode the whole file twice.
  const bool decodeInFull = immediately && KyScreenHelper::mainScreenScale() > 1;
  auto live = [weak] {
    auto task = weak.lock();
    return task && !task->isCanceled();
  };
  auto deliver = [weak](const Completion& completion, std::shared_ptr<KyImage> image,
                        const std::filesystem::path& u) {
    platform::DispatchQueue::main().async([weak, completion, image = std::move(image), u]() mutable {
      // Taken out of the block: once the completion returns, only those it handed the picture to hold it (the
      // viewers' budget counts a picture held anywhere else as in use).
      const std::shared_ptr<KyImage> picture = std::move(image);
      auto task = weak.lock();
      if (!task || task->isCanceled()) return;
      completion(picture, u);
    });
  };
  auto work = [url, size, decodeInFull, live, deliver, thumbnail = std::move(thumbnail),
               original = std::move(original)] {
    if (!live()) return;
    std::shared_ptr<KyImage> image = decodeInFull ? KyImageFactory::decodedImageWithContentsOfURL(url, size)
                                                  : KyImageFactory::thumbnailImageWithContentsOfURL(url, size);
    const bool wantsOriginal = original && (!image || image->isThumbnilImage());
    if (thumbnail) {
      if (!live()) return;
      // Handed over, not shared: a copy kept here (until this thread is done, or through the original's decode)
      // would make the picture look in use to the viewers' budget, and a memory warning then could not drop it.
      deliver(thumbnail, std::move(image), url);
    }
    image.reset();
    if (wantsOriginal && live()) {
      std::shared_ptr<KyImage> full = KyImageFactory::originalImageWithContentsOfURL(url);
      if (live()) deliver(original, std::move(full), url);
    }
  };
  if (immediately) {
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([work = std::move(work)] {
      const PreloadHold hold;
      work();
    });
  } else {
    PreloadQueue::shared().async(std::move(work), live);
  }
}

void KyImagePreviewLoadingTask::setDisplaySizeForTesting(KySize size) {
  std::lock_guard<std::mutex> lock(gDisplayMu);
  gDisplaySize = size;
}
KyImagePreviewLoadingTask::PreloadHold::PreloadHold() { PreloadQueue::shared().suspend(); }
KyImagePreviewLoadingTask::PreloadHold::~PreloadHold() { PreloadQueue::shared().resume(/*settle=*/true); }
void KyImagePreviewLoadingTask::suspendPreloadsForTesting() { PreloadQueue::shared().suspend(); }
void KyImagePreviewLoadingTask::resumePreloadsForTesting() { PreloadQueue::shared().resume(/*settle=*/false); }
