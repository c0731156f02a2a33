#pragma once
// The face operations of the image record: the record's person label, the crop of one face out of the full image
// (the person's avatar) and its caching in the thumbnail cache under the file item with a per-face category.
//
// Face rectangles are in pixels of the upright thumbnail (longest side at most 500) the face service analysed;
// the crop scales them back to the full upright image, grows them by 100 pixels on every side and clips the cut to
// the image, so a face near an edge gives a smaller, possibly non-square, crop.
//
// Threads: safe from any thread (crops are made on the callers' queues; the cache is shared). Each crop decodes
// the whole file; the cache makes the second request for the same face a look-up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/Image/CGImagePtr.h"

class KyImageFaceInfo;
class KyImageItemModel;

class KyImageItemModelFace {
 public:
  static constexpr const char* kAvatarCacheVersion = "avatar_v3";
  static constexpr int kThumbnailMaxSide = 500;
  static constexpr double kCropMargin = 100;

  struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
  };

  KyImageItemModelFace() = delete;

  // The record's face record (loaded from the store on first read), or null.
  static std::shared_ptr<KyImageFaceInfo> faceInfo(KyImageItemModel& model);
  // The label at usingFaceIndex; 0 when the index is outside the labels (also without a face record).
  static std::int32_t personLabel(KyImageItemModel& model);
  // The cache category of face k / of face usingFaceIndex; empty when k is outside the rectangles.
  static std::string avatarCacheKeyWithLabelIndex(KyImageItemModel& model, std::int64_t k);
  static std::string avatarCacheKey(KyImageItemModel& model);
  // The cached crop of face usingFaceIndex / of face k, or nothing.
  static CGImagePtr existsAvatarImage(KyImageItemModel& model);
  static CGImagePtr existsAvatarImageWithLabelIndex(KyImageItemModel& model, std::int64_t k);
  // The cached crop of face usingFaceIndex, else a new one (stored in the cache); nothing for a record without
  // that face or a file that does not decode (nothing is cached then).
  static CGImagePtr avatarImage(KyImageItemModel& model);
  // The crop of face k, uncached; nothing when k is outside the rectangles or the file does not decode.
  static CGImagePtr _avatarImageWithLabelIndex(KyImageItemModel& model, std::int64_t k);
  static CGImagePtr _avatarImage(KyImageItemModel& model);
  // The crop of the face carrying `label` (cached under that face's key). A label the image does not carry makes
  // no crop: then the answer is what the cache holds for the file item without a category, usually nothing.
  static CGImagePtr avatarImageWithLabel(KyImageItemModel& model, std::int32_t label);

  // The cut of face rectangle `face` out of an upright image of `width` x `height` pixels: scale
  // s = M / min(M, 500) (M the longer side, single precision), grown by 100 px on every side, clipped to the image.
  static Rect cropRect(int width, int height, const Rect& face);
  // The request before clipping (for logs and tests).
  static Rect cropRequest(int width, int height, const Rect& face);
};
