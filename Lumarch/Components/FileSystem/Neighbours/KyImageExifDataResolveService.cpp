#include "Lumarch/Components/FileSystem/Neighbours/KyImageExifDataResolveService.h"

#include <algorithm>
#include <thread>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/internal/KyMediaProbe.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/system/DateFormatter.h"

namespace {

void resolveOne(const KyFileSystemItem& node) {
  if (node.iNodeNumber() == 0 || node.fullPath().empty()) return;
  const auto properties = ky::internal::mediaProbe()->imageProperties(node.fullPath());
  if (!properties || !properties->isDictionary()) return;
  const auto& exif = properties->valueForKey("{Exif}");
  const bool hasGps = properties->valueForKey("{GPS}").isDictionary();
  auto summary = std::make_shared<KyExifInfoModel>();
  summary->iNode = node.iNodeNumber();
  summary->resolvedState = exif.isDictionary() || hasGps ? KyExifInfoModel::kResolved : KyExifInfoModel::kResolvedNothing;
  if (exif.isDictionary()) {
    // EXIF date-times are local wall-clock times without a zone.
    static const auto* exifDates = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
    const auto text = exif.valueForKey("DateTimeOriginal").stringValue();
    if (!text.empty()) summary->shotDate = exifDates->date(text);
  }
  if (const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)) dao->insertObject(summary);
}

}  // namespace

KyImageExifDataResolveService& KyImageExifDataResolveService::defaultService() {
  static auto* shared = new KyImageExifDataResolveService();
  return *shared;
}

KyImageExifDataResolveService::KyImageExifDataResolveService()
    : queue_(std::make_unique<platform::OperationQueue>(kQueueName)) {
  queue_->setMaxConcurrentOperationCount(std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 4)));
}

void KyImageExifDataResolveService::resolveImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes) {
  for (const auto& node : nodes) {
    if (!node) continue;
    queue_->addOperationWithBlock([node] { resolveOne(*node); });
  }
}

void KyImageExifDataResolveService::waitUntilIdleForTesting() { queue_->waitUntilAllOperationsAreFinished(); }
