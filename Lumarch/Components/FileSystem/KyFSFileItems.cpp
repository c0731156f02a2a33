// The image and video file nodes.
#include <cmath>
#include <functional>
#include <typeinfo>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace {

// Value equality of file nodes: exactly the same class, URL, file-system dates and size (the shot date a node
// took later does not make it another file).
bool sameFile(const KyFileSystemItem& a, const KyFileSystemItem& b) {
  return typeid(a) == typeid(b) && a.fileURLText() == b.fileURLText() && a.fileCreatedTime() == b.fileCreatedTime() &&
         a.lastModifyTime() == b.lastModifyTime() && a.fileSize() == b.fileSize();
}

std::size_t fileHash(const KyFileSystemItem& item) {
  std::size_t h = std::hash<std::string>()(item.fileURLText());
  h ^= std::hash<std::int64_t>()(item.fileSize()) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

std::shared_ptr<KyFSImageItem> KyFSImageItem::createNewFileNodeWithURL(const std::filesystem::path& url) {
  return std::make_shared<KyFSImageItem>(url);
}

std::string KyFSImageItem::directory() const { return LumarchPath::directory(fullPathText()); }

bool KyFSImageItem::isEqualToItem(const KyFileSystemItem& other) const {
  return this == &other || sameFile(*this, other);
}

std::size_t KyFSImageItem::hash() const { return fileHash(*this); }

std::optional<platform::Date> KyFSImageItem::shotDate() const {
  {
    std::lock_guard lock(lazyMutex());
    if (shotDate_) return *shotDate_;
  }
  std::optional<platform::Date> answer;
  bool keep = true;
  if (const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)) {
    const auto exif = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(iNodeNumber())).object<KyExifInfoModel>();
    if (exif && exif->resolvedState == KyExifInfoModel::kResolved) {
      answer = exif->shotDate;
      keep = answer.has_value();  // a resolved summary without a date is asked again next time
    }
  }
  if (keep) {
    std::lock_guard lock(lazyMutex());
    if (!shotDate_) shotDate_ = answer;
    return *shotDate_;
  }
  return answer;
}

std::optional<platform::Date> KyFSImageItem::originalDate() const {
  const auto created = createdTime();
  const auto shot = shotDate();
  if (!shot || !isUsableShotDate(*shot, platform::Date::now())) return created;
  const auto shotSecond = platform::Date::fromTimeIntervalSince1970(std::floor(shot->timeIntervalSince1970()));
  if (!created || shotSecond < *created) return shotSecond;
  return created;
}

std::vector<std::shared_ptr<KyFSImageItem>> KyFSImageItem::imageFilesForFaceCluster(
    const std::vector<std::shared_ptr<KyFSImageItem>>& libraryImages,
    const std::vector<std::shared_ptr<KyFSImageItem>>& otherImages) {
  std::vector<std::shared_ptr<KyFSImageItem>> out;
  out.reserve(libraryImages.size() + otherImages.size());
  for (const auto* list : {&libraryImages, &otherImages})
    for (const auto& node : *list)
      if (node && node->fileSize() > kFaceClusterMinimumBytes) out.push_back(node);
  return out;
}

std::shared_ptr<KyFSVideoItem> KyFSVideoItem::createNewFileNodeWithURL(const std::filesystem::path& url) {
  return std::make_shared<KyFSVideoItem>(url);
}

std::string KyFSVideoItem::directory() const { return LumarchPath::directory(fullPathText()); }

bool KyFSVideoItem::isEqualToItem(const KyFileSystemItem& other) const {
  return this == &other || sameFile(*this, other);
}

std::size_t KyFSVideoItem::hash() const { return fileHash(*this); }
