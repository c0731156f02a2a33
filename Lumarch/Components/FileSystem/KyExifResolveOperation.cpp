#include "Lumarch/Components/FileSystem/KyExifResolveOperation.h"

#include <cmath>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/internal/KyMediaProbe.h"
#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/system/DateFormatter.h"

namespace prop = platform::imageprop;

KyExifResolveOperation::KyExifResolveOperation(std::shared_ptr<KyFileSystemItem> item,
                                               std::weak_ptr<KyExifResolveOperationDelegate> delegate)
    : item_(std::move(item)), delegate_(std::move(delegate)) {}

KyExifResolveOperation::KyExifResolveOperation(std::shared_ptr<KyImageItemModel> imageModel,
                                               std::weak_ptr<KyExifResolveOperationDelegate> delegate)
    : imageModel_(std::move(imageModel)), delegate_(std::move(delegate)) {}

std::shared_ptr<KyFileSystemItem> KyExifResolveOperation::node() const {
  if (item_) return item_;
  if (imageModel_) {
    if (auto image = imageModel_->fileNode()) return image;
    return imageModel_->videoNode();
  }
  return nullptr;
}

bool KyExifResolveOperation::isEqualTo(const KyExifResolveOperation& other) const {
  const auto a = node(), b = other.node();
  return a && b && (a == b || a->iNodeNumber() == b->iNodeNumber());
}

std::size_t KyExifResolveOperation::hash() const {
  const auto n = node();
  return n ? std::hash<std::string>()(n->iNodeIdentifier()) : 0;
}

std::shared_ptr<KyExifInfoModel> KyExifResolveOperation::readImage(const KyFileSystemItem* item,
                                                                   const KyImageItemModel* record) {
  const std::filesystem::path path = item ? item->fullPath() : record ? record->filePath() : std::filesystem::path();
  if (path.empty()) return nullptr;
  // Only the date, pixel size and place are used: the probe may read just those.
  const auto properties = ky::internal::mediaProbe()->imageDatePlaceProperties(path);
  if (!properties || !properties->isDictionary()) return nullptr;
  const auto& exif = properties->valueForKey(prop::kExifDictionary);
  const auto& gps = properties->valueForKey(prop::kGPSDictionary);

  auto summary = std::make_shared<KyExifInfoModel>();
  summary->resolvedState = KyExifInfoModel::kResolvedNothing;
  if (exif.isDictionary()) {
    // EXIF date-times are the camera's wall-clock time without a zone: read in the local zone.
    static const auto* exifDates = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
    if (const auto* text = exif.valueForKey(prop::kExifDateTimeOriginal).asString()) summary->shotDate = exifDates->date(*text);
    summary->resolvedState = KyExifInfoModel::kResolved;
    summary->pixelWidth = static_cast<float>(exif.valueForKey(prop::kExifPixelXDimension).doubleValue(0));
    summary->pixelHeight = static_cast<float>(exif.valueForKey(prop::kExifPixelYDimension).doubleValue(0));
  }
  if (!summary->shotDate) {
    // The metadata model reads what the property dictionary leaves out; the item's file wins over the record's.
    if (record != nullptr && !record->filePath().empty()) {
      if (const auto meta = KyMetadataModel::metadataWithImagePath(record->filePath().string()))
        summary->shotDate = meta->originalDate();
    }
    if (item != nullptr) {
      if (const auto meta = KyMetadataModel::metadataWithImagePath(item->fullPathText()))
        summary->shotDate = meta->originalDate();
    }
  }
  if (gps.isDictionary()) {
    const auto& lat = gps.valueForKey(prop::kGPSLatitude);
    const auto& lon = gps.valueForKey(prop::kGPSLongitude);
    if (lat.isNumber() && lon.isNumber()) {
      const auto latRef = gps.valueForKey(prop::kGPSLatitudeRef).stringValue();
      const auto lonRef = gps.valueForKey(prop::kGPSLongitudeRef).stringValue();
      // Single precision, as the coordinates are read everywhere else.
      const double latitude = static_cast<float>(lat.doubleValue()) * (latRef == "S" ? -1 : 1);
      const double longitude = static_cast<float>(lon.doubleValue()) * (lonRef == "W" ? -1 : 1);
      if (std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
          std::fabs(longitude) <= 180) {
        summary->location = std::make_shared<KyExifLocation>(latitude, longitude);
        summary->latRef = latRef;
        summary->lonRef = lonRef;
      }
    }
    summary->resolvedState = KyExifInfoModel::kResolved;
  }
  return summary;
}

std::shared_ptr<KyExifInfoModel> KyExifResolveOperation::readVideo(const KyFileSystemItem& item) {
  if (item.fullPathText().empty()) return nullptr;
  auto summary = std::make_shared<KyExifInfoModel>();
  summary->resolvedState = KyExifInfoModel::kResolvedNothing;
  const auto tags = ky::internal::mediaProbe()->videoTags(item.fullPath());
  if (!tags) return summary;  // no readable tags: a record with nothing found
  if (tags->latitude && tags->longitude && std::fabs(*tags->latitude) <= 90 && std::fabs(*tags->longitude) <= 180) {
    summary->location = std::make_shared<KyExifLocation>(*tags->latitude, *tags->longitude);
    // The references follow the signed fields (a place south of the equator is "S").
    summary->latRef = *tags->latitude < 0 ? "S" : "N";
    summary->lonRef = *tags->longitude < 0 ? "W" : "E";
    summary->resolvedState = KyExifInfoModel::kResolved;
  }
  if (tags->creationDate) {
    summary->shotDate = tags->creationDate;
    summary->resolvedState = KyExifInfoModel::kResolved;
  }
  return summary;
}

void KyExifResolveOperation::main() {
  const auto delegate = delegate_.lock();
  // The read needs the store and the media probe, which the program's end frees: it is background work of the
  // model, and once the end has begun it reads nothing and reports nothing found.
  const auto scope = KyFSBackgroundWork::program().enter();
  const auto n = scope ? node() : nullptr;
  if (!n) {
    if (delegate) delegate->exifResolved(*this, nullptr);
    return;
  }
  // The store first: a summary that still describes this file is served without reading the file.
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  if (dao != nullptr && n->iNodeNumber() != 0) {
    const auto stored =
        dao->objectForKey(KyExifInfoModel::databaseKeyByINode(n->iNodeNumber())).object<KyExifInfoModel>();
    if (stored && stored->describesFile(n->fileSize(), n->birthTime())) {
      if (delegate) delegate->exifResolved(*this, stored);
      return;
    }
  }
  auto summary = n->type() == 0 ? readImage(item_.get(), imageModel_.get()) : readVideo(*n);
  if (summary) {
    summary->iNode = n->iNodeNumber();
    summary->setFileIdentity(n->fileSize(), n->birthTime());
  }
  if (delegate) delegate->exifResolved(*this, std::move(summary));
}
