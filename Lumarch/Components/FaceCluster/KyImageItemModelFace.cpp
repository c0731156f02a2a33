/*
 * Cuts face avatars out of picture files and caches the results. A face index leads to a rectangle
 * in the image's face info; the rectangle and the file path form the cache key, and on a miss the
 * picture is decoded, cropped and stored under that key. The index is either the model's
 * usingFaceIndex or the one found for a given label. An empty key means there is no such
 * rectangle.
 */
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/imageio/ImageReader.h"

namespace {

// The image node comes first, the video node otherwise. Lookup and store both go through here, so
// they address the same cache item.
std::shared_ptr<KyFileSystemItem> cacheItemOf(const KyImageItemModel& model) {
  if (auto node = model.fileNode()) return node;
  return model.videoNode();
}

// Takes any index: negative ones, ones past the end and empty slots give nothing, so callers need
// no range check of their own.
std::optional<KyImageItemModelFace::Rect> faceRectAt(KyImageItemModel& model, std::int64_t k) {
  auto info = KyImageItemModelFace::faceInfo(model);
  if (!info) return std::nullopt;
  const auto rects = info->faceRects();
  if (k < 0 || static_cast<std::uint64_t>(k) >= rects.size() || !rects[k]) return std::nullopt;
  const auto& r = *rects[k];
  return KyImageItemModelFace::Rect{r.x(), r.y(), r.w(), r.h()};
}

}  // namespace

// Null when the model has no face info or info of another type; callers must test it.
std::shared_ptr<KyImageFaceInfo> KyImageItemModelFace::faceInfo(KyImageItemModel& model) {
  return std::dynamic_pointer_cast<KyImageFaceInfo>(model.imageFaceInfo());
}

// Returns 0 when there is no face info or the face index lies outside the IDs.
std::int32_t KyImageItemModelFace::personLabel(KyImageItemModel& model) {
  auto info = faceInfo(model);
  if (!info) return 0;
  auto ids = info->faceIDs();
  const std::int64_t i = model.usingFaceIndex();
  if (!ids || i < 0 || static_cast<std::uint64_t>(i) >= ids->size()) return 0;
  const std::int64_t label = (*ids)[i];
  // Labels are 32-bit; a stored value beyond that range names no person (narrowed, it would name another one).
  if (label < std::numeric_limits<std::int32_t>::min() || label > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(label);
}

std::string KyImageItemModelFace::avatarCacheKeyWithLabelIndex(KyImageItemModel& model, std::int64_t k) {
  auto r = faceRectAt(model, k);
  if (!r) return {};
  // "avatar_v3", the rectangle with six decimals each, then the file's local path: a new rectangle or path is a
  // new key, and a new version word leaves every earlier avatar behind.
  char numbers[160];
  // The fixed six decimals keep the numbers apart without separators: 10, 20, 30, 40 give
  // "10.00000020.00000030.00000040.000000". snprintf cuts longer text off at the buffer's end.
  std::snprintf(numbers, sizeof numbers, "%f%f%f%f", r->x, r->y, r->w, r->h);
  return std::string(kAvatarCacheVersion) + numbers + LumarchPath::localPath(model.filePath().string());
}

std::string KyImageItemModelFace::avatarCacheKey(KyImageItemModel& model) {
  return avatarCacheKeyWithLabelIndex(model, model.usingFaceIndex());
}

// Looks in the cache alone and never decodes the picture, unlike avatarImage.
CGImagePtr KyImageItemModelFace::existsAvatarImageWithLabelIndex(KyImageItemModel& model, std::int64_t k) {
  const std::string key = avatarCacheKeyWithLabelIndex(model, k);
  return KyImageCache::sharedImageCache().imageFromCacheForFileItem(cacheItemOf(model), key);
}

CGImagePtr KyImageItemModelFace::existsAvatarImage(KyImageItemModel& model) {
  // A record whose face index lies outside its rectangles has no avatar (not the file's plain thumbnail).
  if (avatarCacheKey(model).empty()) return {};
  return existsAvatarImageWithLabelIndex(model, model.usingFaceIndex());
}

KyImageItemModelFace::Rect KyImageItemModelFace::cropRequest(int width, int height, const Rect& face) {
  const float m = static_cast<float>(std::max(width, height));
  // Face rectangles are in thumbnail pixels, so they are scaled up to the full picture. With a
  // longest side of twice kThumbnailMaxSide s is 2, and a face at x 50, width 40 becomes x 100 -
  // kCropMargin, width 80 + 2 * kCropMargin. The min keeps s at 1 for smaller pictures.
  const float s = m / std::min(m, static_cast<float>(kThumbnailMaxSide));
  const double sd = s;
  return Rect{face.x * sd - kCropMargin, face.y * sd - kCropMargin, face.w * sd + 2 * kCropMargin,
              face.h * sd + 2 * kCropMargin};
}

KyImageItemModelFace::Rect KyImageItemModelFace::cropRect(int width, int height, const Rect& face) {
  const Rect r = cropRequest(width, height, face);
  // Whole pixels, as a bitmap cut takes them: the integral rectangle around the request, then the intersection.
  const double x0 = std::max(0.0, std::floor(r.x));
  // Rounding outward loses no part of the request, and clamping keeps it inside the picture. In a
  // picture 100 wide, x -3.5 with width 20.2 runs from 0 to ceil(16.7) = 17.
  const double y0 = std::max(0.0, std::floor(r.y));
  const double x1 = std::min(static_cast<double>(width), std::ceil(r.x + r.w));
  const double y1 = std::min(static_cast<double>(height), std::ceil(r.y + r.h));
  // The request lies wholly outside the picture; the caller takes the empty rectangle as no
  // avatar.
  if (x1 <= x0 || y1 <= y0) return {};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

CGImagePtr KyImageItemModelFace::_avatarImageWithLabelIndex(KyImageItemModel& model, std::int64_t k) {
  auto face = faceRectAt(model, k);
  if (!face) return {};
  // The whole picture, upright: the frame the service's thumbnails were made in, for every format.
  auto bitmap = platform::decodeImageAtPath(LumarchPath::localPath(model.filePath().string()));
  if (!bitmap || bitmap->isNull()) return {};
  const Rect cut = cropRect(bitmap->width, bitmap->height, *face);
  if (cut.w <= 0 || cut.h <= 0) return {};
  platform::Bitmap out;
  out.width = static_cast<int>(cut.w);
  out.height = static_cast<int>(cut.h);
  out.hasAlpha = bitmap->hasAlpha;
  // Width, height and alpha are set first because the buffer size follows from them.
  out.pixels.resize(out.bytesPerRow() * out.height);
  for (int row = 0; row < out.height; ++row) {
    // Copied row by row, as a source row is usually longer than a cropped one. cropRect has
    // already kept the cut within the bitmap, so no read passes its edge.
    const auto* src = bitmap->pixel(static_cast<int>(cut.x), static_cast<int>(cut.y) + row);
    std::copy(src, src + out.bytesPerRow(), out.pixel(0, row));
  }
  return CGImagePtr::make(std::move(out));
}

CGImagePtr KyImageItemModelFace::_avatarImage(KyImageItemModel& model) {
  return _avatarImageWithLabelIndex(model, model.usingFaceIndex());
}

CGImagePtr KyImageItemModelFace::avatarImage(KyImageItemModel& model) {
  const std::string key = avatarCacheKey(model);
  if (key.empty()) return {};
  auto& cache = KyImageCache::sharedImageCache();
  if (auto cached = cache.imageFromCacheForFileItem(cacheItemOf(model), key)) return cached;
  auto crop = _avatarImage(model);
  // A failed crop is not stored, so the next call tries the file again.
  if (crop) cache.storeImage(crop, cacheItemOf(model), key);
  return crop;
}

// Picks the face by label instead of usingFaceIndex, so a picture of several persons can give each
// their own avatar. The key depends on rectangle and path, so a crop stored by avatarImage for the
// same face is reused here.
CGImagePtr KyImageItemModelFace::avatarImageWithLabel(KyImageItemModel& model, std::int32_t label) {
  auto info = faceInfo(model);
  const std::int64_t index = info ? info->indexWithLabel(label) : KyImageFaceInfo::kNotFound;
  const auto k = static_cast<std::int32_t>(index);  // narrowed as the callers always did
  const std::string key = avatarCacheKeyWithLabelIndex(model, k);
  auto& cache = KyImageCache::sharedImageCache();
  if (auto cached = cache.imageFromCacheForFileItem(cacheItemOf(model), key)) return cached;
  auto crop = _avatarImageWithLabelIndex(model, k);
  if (crop) cache.storeImage(crop, cacheItemOf(model), key);
  return crop;
}
