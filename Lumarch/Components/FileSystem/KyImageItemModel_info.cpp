// The image record's file properties, size, position and info-panel texts.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/internal/KyMediaProbe.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"

namespace {

constexpr const char* kNoValueText = "----";

// Accepts a whole number or a finite double, whose fraction is cut off (72.9 gives 72). The bound
// keeps the cast inside the 64-bit range, outside which it would be undefined.
std::optional<std::int64_t> headerInteger(const platform::Value& header, std::string_view key) {
  const auto& v = header.valueForKey(key);
  if (auto i = v.asInt64()) return i;
  if (auto d = v.asDouble(); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

}  // namespace

// --- Properties and size ---

platform::Value KyImageItemModel::resetImageHeader() {
  // Nothing is cleared here: a header already held is returned as it is, and the file is read only
  // when there is none. A failed read gives a null value.
  const auto header = loadedImageHeader();
  return header ? *header : platform::Value();
}

// Looks for a held header, then takes headerLoadMu_ and looks again before reading the file.
// headerLoadMu_ is taken before mu_, and mu_ is free during the read, so other users of the
// record's fields do not wait for the disk.
std::shared_ptr<const platform::Value> KyImageItemModel::loadedImageHeader() {
  {
    std::lock_guard lock(mu_);
    if (auto header = headerLocked()) return header;
  }
  // One reader per record at a time: a second caller waits and then finds the header loaded.
  std::lock_guard loading(headerLoadMu_);
  const auto path = filePath();
  {
    std::lock_guard lock(mu_);
    if (auto header = headerLocked()) return header;
  }
  if (path.empty()) return nullptr;
  auto header = ky::internal::mediaProbe()->imageProperties(path);
  std::lock_guard lock(mu_);
  // A failed read changes no state, so the next call tries the file again. Success ends the
  // released state.
  if (header && header->isDictionary()) {
    imageHeader_ = std::make_shared<const platform::Value>(std::move(*header));
    storedHeader_ = {};
    headerReleased_ = false;
  }
  return imageHeader_;
}

// A stored header that has not been decoded yet does not count here, though it does in
// hasResolvedInfo.
bool KyImageItemModel::holdsImageHeader() const {
  std::lock_guard lock(mu_);
  return imageHeader_ != nullptr;
}

// The mark is set only if there was a header to drop. It keeps hasResolvedInfo true and stops
// updateImageWidthAndHeight from reading the file just to get a size it already has.
void KyImageItemModel::releaseImageHeader() {
  std::lock_guard lock(mu_);
  if (!imageHeader_ && !storedHeader_.isStored()) return;
  imageHeader_ = nullptr;
  storedHeader_ = {};
  headerReleased_ = true;
}

// The caller must hold mu_. The stored form is decoded on first use and then cleared whether or
// not it was readable, so decoding is tried once.
std::shared_ptr<const platform::Value> KyImageItemModel::headerLocked() const {
  if (!imageHeader_ && storedHeader_.isStored()) {
    // A damaged stored header reads as none: the file is read again when the header is needed.
    auto stored = storedHeader_.value();
    if (stored && stored->isDictionary()) imageHeader_ = std::move(stored);
    storedHeader_ = {};
  }
  return imageHeader_;
}

bool KyImageItemModel::hasResolvedInfo() const {
  std::lock_guard lock(mu_);
  // A stored header counts without being read: records are asked this in bulk as they load.
  return imageHeader_ != nullptr || storedHeader_.isStored() || headerReleased_;
}

void KyImageItemModel::updateImageHeader() {
  // The queued work holds the record weakly, so a record dropped before its turn is not read.
  std::weak_ptr<KyImageItemModel> weak = weak_from_this();
  KyDispatch::global().Default().async([weak] {
    // Not started once the program ends: the read needs the media probe, which the end frees.
    const auto scope = KyFSBackgroundWork::program().enter();
    if (!scope) return;
    if (const auto self = weak.lock()) self->loadedImageHeader();
  });
}

// Sets the size as displayed: 4000 × 3000 with orientation 6 becomes 3000 × 4000. A header without
// sizes gives 0 × 0, while no header at all leaves the earlier values.
void KyImageItemModel::updateImageWidthAndHeight() {
  {
    std::lock_guard lock(mu_);
    if (headerReleased_) return;  // taken before the header went
  }
  const auto header = loadedImageHeader();
  if (!header) return;
  std::int64_t w = headerInteger(*header, "PixelWidth").value_or(0);
  std::int64_t h = headerInteger(*header, "PixelHeight").value_or(0);
  if (const auto orientation = headerInteger(*header, "Orientation"); orientation && *orientation >= 5 && *orientation <= 8)
    std::swap(w, h);
  std::lock_guard lock(mu_);
  width_ = w;
  height_ = h;
}

std::pair<std::int64_t, std::int64_t> KyImageItemModel::imageSize() {
  updateImageWidthAndHeight();
  std::lock_guard lock(mu_);
  return {width_, height_};
}

// Works only from a header already held or stored and never reads the file, so it returns null
// until something else has loaded the header.
std::shared_ptr<KyLocation> KyImageItemModel::imageLocation() {
  std::shared_ptr<const platform::Value> header;
  {
    std::lock_guard lock(mu_);
    if (imageLocation_) return imageLocation_;
    header = headerLocked();
  }
  if (!header) return nullptr;
  const auto& gps = header->valueForKey("{GPS}");
  if (!gps.isDictionary()) return nullptr;
  // Single precision, as the coordinates are kept in the property dictionary's readers.
  const float latitude = static_cast<float>(gps.valueForKey("Latitude").doubleValue(0));
  const float longitude = static_cast<float>(gps.valueForKey("Longitude").doubleValue(0));
  // A zero in either coordinate counts as no position.
  if (latitude == 0 || longitude == 0 || !std::isfinite(latitude) || !std::isfinite(longitude)) return nullptr;
  // The sign comes from the hemisphere entries: 33.9 with "S" becomes -33.9. A missing entry
  // leaves the number as it is.
  const bool south = gps.valueForKey("LatitudeRef").stringValue() == "S";
  const bool west = gps.valueForKey("LongitudeRef").stringValue() == "W";
  auto location = std::make_shared<KyLocation>(south ? -static_cast<double>(latitude) : latitude,
                                               west ? -static_cast<double>(longitude) : longitude);
  std::lock_guard lock(mu_);
  // Another thread may have set a location while this one was computed without the lock. The first
  // one stays, so callers share one object.
  if (!imageLocation_) imageLocation_ = std::move(location);
  return imageLocation_;
}

void KyImageItemModel::setImageLocation(std::shared_ptr<KyLocation> location) {
  std::lock_guard lock(mu_);
  imageLocation_ = std::move(location);
}

// No key means no lookup is worthwhile: the info is already there, or the inode is 0 and cannot
// identify a file.
std::optional<std::string> KyImageItemModel::storedInfoKey() const {
  if (hasResolvedInfo()) return std::nullopt;
  const auto node = fileNode();
  if (!node || node->iNodeNumber() == 0) return std::nullopt;
  return node->iNodeIdentifier();
}

void KyImageItemModel::updateImageInfo() {
  const auto key = storedInfoKey();
  updateImageInfoFromStored(key ? storedRecordForKey(*key) : nullptr);
}

void KyImageItemModel::updateImageInfoFromStored(const std::shared_ptr<KyImageItemModel>& stored) {
  if (hasResolvedInfo()) return;
  const auto node = fileNode();
  // A record made afresh for a file whose record is stored with its header: the stored header serves, without
  // reading the file or storing the record again.
  if (node && node->iNodeNumber() != 0) {
    // The check against this is needed because the two mutexes are locked together below, and a
    // record must not lock its own twice.
    if (stored && stored.get() != this && isStoredRecordCurrent(*stored, *node)) {
      bool taken = false;
      {
        // Both mutexes are taken in one step, so two records taking from each other cannot
        // deadlock. The header is tested again because another thread may have loaded it since the
        // check at the top.
        std::scoped_lock locks(mu_, stored->mu_);
        if (!imageHeader_ && !storedHeader_.isStored() && (stored->imageHeader_ || stored->storedHeader_.isStored())) {
          imageHeader_ = stored->imageHeader_;
          storedHeader_ = stored->storedHeader_;
          taken = true;
        }
      }
      if (taken) {
        // These calls lock mu_ themselves, so they run only after the block above has released it.
        updateImageWidthAndHeight();
        imageLocation();
        return;
      }
    }
  }
  loadedImageHeader();
  updateImageWidthAndHeight();
  imageLocation();
  const auto self = weak_from_this().lock();
  // The record is stored last, when header, size and position have been tried.
  if (self && node && node->iNodeNumber() != 0) KyDatabaseManager::sharedDB().setObject(self, node->iNodeIdentifier());
}

// --- Texts ---

std::optional<std::string> KyImageItemModel::formatTimeString(const std::optional<platform::Date>& date,
                                                              const std::string& pattern) {
  if (!date) return std::nullopt;
  return platform::DateFormatter(pattern).string(*date);
}

std::optional<std::string> KyImageItemModel::createdDateStringCN() const {
  return formatTimeString(createdDateTime(), "M月d日");
}
std::optional<std::string> KyImageItemModel::createdTimeString() const {
  return formatTimeString(createdDateTime(), "yyyy-MM-dd HH:mm:ss");
}
std::optional<std::string> KyImageItemModel::createdDateString() const {
  return formatTimeString(createdDateTime(), "yyyy-MM-dd");
}
std::optional<std::string> KyImageItemModel::createdDateStringYMDCN() const {
  return formatTimeString(createdDateTime(), "yyyy年M月d日");
}

std::string KyImageItemModel::imageDataSizeString() const { return platform::formatByteCount(size().value_or(0)); }

// A video's size comes from its first track when the probe finds one. Otherwise the header's size
// is used, and without a positive width and height the placeholder text is returned.
std::string KyImageItemModel::imageFrameSizeString() {
  updateImageWidthAndHeight();
  char text[96];
  if (nodeType() == kNodeTypeVideo) {
    const auto path = filePath();
    if (const auto track = path.empty() ? std::nullopt : ky::internal::mediaProbe()->firstVideoTrackSize(path)) {
      // Fractions are cut off, so 1920.7 gives 1920. Values outside the int range become 0, as
      // casting them would be undefined.
      const auto clamp32 = [](double v) -> int {
        if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483647.0) return 0;
        return static_cast<int>(v);
      };
      std::snprintf(text, sizeof text, "%d ✕ %d", clamp32(track->first), clamp32(track->second));
      return text;
    }
  }
  const auto [w, h] = std::pair{width(), height()};
  if (w > 0 && h > 0) {
    std::snprintf(text, sizeof text, "%" PRId64 " ✕ %" PRId64, w, h);
    return text;
  }
  return kNoValueText;
}

std::string KyImageItemModel::imageColorModelString() {
  // The header is held while its entry is read.
  const auto header = loadedImageHeader();
  if (const auto* s = header ? header->valueForKey("ColorModel").asString() : nullptr) return *s;
  return "undefined";
}

std::string KyImageItemModel::getImageDPI() {
  const auto header = loadedImageHeader();
  if (!header || !header->valueForKey("DPIHeight").isNumber()) return {};
  const auto& dpi = header->valueForKey("DPIHeight");
  const double v = dpi.doubleValue();
  char text[64];
  // Whole values are printed as integers because %g keeps six significant digits and would turn
  // 1234567 into 1.23457e+06.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(text, sizeof text, "%lld pixel/inch", static_cast<long long>(v));
  } else {
    std::snprintf(text, sizeof text, "%g pixel/inch", v);
  }
  return text;
}

// The text is kept on the node as well as on the record, so other records of the same node need no
// probe. The placeholder is kept too, and an unreadable video is not probed again through that
// node.
std::string KyImageItemModel::videoTimeLengthString() {
  const auto node = videoNode();
  if (node) {
    if (auto known = node->playTime()) {
      setVideoTime(known);
      return *known;
    }
  }
  std::string text = kNoValueText;
  const auto path = filePath();
  const auto duration = path.empty() ? std::nullopt : ky::internal::mediaProbe()->videoDuration(path);
  // The time scale divides the value below, so zero must be ruled out first.
  if (duration && duration->timescale > 0 && duration->value >= 0) {
    const std::int64_t seconds = duration->value / duration->timescale;
    // Lengths under one second keep the placeholder: 8/10 gives 0 whole seconds. 595/10 gives 59
    // with a remainder, so t is 60 and the text is "01:00".
    if (seconds >= 1) {
      // Rounded up to whole seconds: a part of a second counts as one, a whole-second length is shown as it is.
      const std::int64_t t = seconds + (duration->value % duration->timescale != 0 ? 1 : 0);
      const std::int64_t h = t / 3600;
      const std::int64_t m = (t / 60) % 60;
      const std::int64_t r = t % 60;
      char buf[64];
      if (h > 0) {
        std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, r);
      } else if (m > 0) {
        std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64, m, r);
      } else {
        std::snprintf(buf, sizeof buf, "%" PRId64 " 秒", r);
      }
      text = buf;
    }
  }
  if (node) node->setPlayTime(text);
  setVideoTime(text);
  return text;
}
