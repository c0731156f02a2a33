#pragma once
// The decode behind every grid cell's thumbnail view: one operation per request on one shared operation queue
// (⌊0.8 × processors⌋ at once, at least 1). It looks the file up in the thumbnail cache, else decodes it (small
// files whole, others through the platform's file preview capped at 600 pixels, videos from their first frame),
// draws the fixed 600 × 600-pixel square the cells show, stores new squares in the cache, and hands the result to
// its receiver on the main queue. The receiver (the view) is held weakly and ignores answers to older requests by
// their generation number, so a reused cell never shows an earlier record's picture.
// No toolkit code: the view binds the result to its widget.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "platform/foundation/Operation.h"

class KyImageItemModel;
class KyAsyncImageViewImageProcessOperation;

namespace platform {
class OperationQueue;
}

// What a finished operation hands back.
struct KyAsyncImageResult {
  CGImagePtr picture;                      // the 600 × 600 square; empty for a placeholder or an empty square
  std::optional<std::string> placeholder;  // a named placeholder picture ("video_default_...") instead
  bool dropBorderAndVideoInfo = false;     // no picture for a video or a node-type-3 record
  bool preparingBackground = false;        // node type 3 without a picture: the faint waiting background
  // An image file that does not decode (now, or before and unchanged since): the view shows its broken look.
  bool undecodable = false;
};

// The view's side. Called on the main queue only.
class KyAsyncImageReceiver {
 public:
  virtual ~KyAsyncImageReceiver() = default;
  virtual void asyncImageDidLoad(KyAsyncImageViewImageProcessOperation& operation, const KyAsyncImageResult& result) = 0;
};

class KyAsyncImageViewImageProcessOperation : public platform::Operation {
 public:
  static constexpr int kThumbnailPixels = 600;
  static constexpr std::int64_t kWholeFileMaxBytes = 99999;

  // How the picture fills the square: 1 stretches; any other value fills keeping the aspect ratio, centred, cut.
  struct Drawing {
    unsigned contentMode = 0;
    double cornerRadius = 0;  // points
    // The main screen's backing scale, read by the view on the main thread (so the decode never waits for the
    // main thread); 0 or less counts as 1.
    double screenScale = 1;
  };

  KyAsyncImageViewImageProcessOperation(std::shared_ptr<KyImageItemModel> model,
                                        std::weak_ptr<KyAsyncImageReceiver> receiver, std::uint64_t generation,
                                        Drawing drawing);

  // The shared queue, made once.
  static platform::OperationQueue& sharedQueue();
  // Its width for a processor count.
  static int queueWidth(unsigned processors);
  // The placeholder name for the user default "KyRowItemCountKind".
  static std::string videoPlaceholderName(std::int64_t rowItemCountKind);
  // The drawn rectangle (y up, pixels) of a w × h picture in the square of side `side` points at `scale`.
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  static Rect squareDrawingRect(double w, double h, unsigned contentMode, double side, double scale);
  // The square of a picture (an empty picture gives a transparent square).
  static CGImagePtr drawSquare(const platform::Bitmap* picture, const Drawing& drawing, double scale);
  // The platform's file preview fitted into 600 × 600 pixels; empty when none.
  static CGImagePtr getPreviewImageForPath(const std::filesystem::path& url);
  // The image file at `path` read for its square: whole while its shorter side is at most the square's, else
  // reduced until that side is the square's (rows resampled as they arrive, so no whole bitmap is made: a small
  // file may hold a large picture). Empty when it does not decode.
  static CGImagePtr readPictureForSquare(const std::filesystem::path& path);

  const std::shared_ptr<KyImageItemModel>& imageModel() const { return model_; }
  std::uint64_t generation() const { return generation_; }
  // Forgets the receiver (the view let go of the operation).
  void forgetReceiver();

  void main() override;

 private:
  const std::shared_ptr<KyImageItemModel> model_;
  const std::uint64_t generation_;
  const Drawing drawing_;
  std::atomic<bool> receiverGone_{false};
  const std::weak_ptr<KyAsyncImageReceiver> receiver_;
};
