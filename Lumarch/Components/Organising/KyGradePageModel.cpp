#include "Lumarch/Components/Organising/KyGradePageModel.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "platform/system/ByteCountFormatter.h"

void KyStoreGrades(const KyGradeRecords& records, std::int64_t grade, bool storeRecords) {
  std::vector<std::uint64_t> inodes;
  for (const auto& r : records) {
    if (!r) continue;
    if (!r->setGrade(grade)) continue;  // refused by the store (a full disk): applied nowhere
    if (auto id = r->getIdentifier(); id && storeRecords) KyDatabaseManager::sharedDB().setObject(r, *id);
    if (auto inode = r->getInodeNumber()) inodes.push_back(*inode);
  }
  if (!inodes.empty())
    KyFSManager::sharedManager().updateImagesTag(inodes, KyFSItemUtitlity::getFileItemTagWithImageGrade(grade));
}

std::map<std::string, std::any> KyTidySelectionInfo(const KyGradeRecords& selected, std::int64_t selectedCount,
                                                    const std::string& type) {
  std::int64_t bytes = 0;
  for (const auto& r : selected)
    if (r) bytes += r->size().value_or(0);
  std::map<std::string, std::any> info;
  info["selected_images_count"] = selectedCount;
  info["images_memory"] = platform::formatByteCount(bytes);
  info["selected_type"] = type;
  info["seleced_itemArray"] = selected;
  if (selectedCount == 1 && selected.size() == 1) info["selected_image_model"] = selected.front();
  return info;
}

KyGradePageModel::Grade KyGradePageModel::gradeForLabelType(std::int64_t labelType) {
  switch (labelType) {
    case KyTreeNodeTypes::kGood: return {1000, 1, 550};
    case KyTreeNodeTypes::kMedium: return {2000, 2, 551};
    case KyTreeNodeTypes::kPoor: return {3000, 4, 552};
    default: return {};
  }
}

KyGradePageModel::HeaderTexts KyGradePageModel::headerTexts(const KyImageSet& day, std::int64_t labelType,
                                                            const std::optional<std::string>& city) {
  HeaderTexts t;
  t.title = day.timeString();
  const std::string count = std::to_string(day.imageCount()) + " 项";
  const std::string location = labelType == KyTreeNodeTypes::kGood && city ? *city : std::string();
  if (!location.empty()) {
    t.location = location;
    t.count = count;
  } else {
    t.location = count;
  }
  return t;
}

void KyGradePageModel::setRecords(const KyGradeRecords& records) {
  set_ = KyImageSetFactory::buildImageDailySetWithModels(records);
}

int KyGradePageModel::numberOfSections() const { return set_ ? static_cast<int>(set_->childrenCount()) : 0; }

std::shared_ptr<KyImageSet> KyGradePageModel::daySet(int section) const {
  if (!set_ || section < 0) return nullptr;
  const auto days = set_->childrenImageSets();
  return section < static_cast<int>(days.size()) ? days[static_cast<std::size_t>(section)] : nullptr;
}

int KyGradePageModel::numberOfItems(int section) const {
  const auto day = daySet(section);
  return day ? static_cast<int>(day->modelImagesCount()) : 0;
}

std::shared_ptr<KyImageItemModel> KyGradePageModel::recordAt(int section, int item) const {
  const auto day = daySet(section);
  if (!day || item < 0) return nullptr;
  const auto records = day->modelImages();
  return item < static_cast<int>(records.size()) ? records[static_cast<std::size_t>(item)] : nullptr;
}

KyGradeRecords KyGradePageModel::allRecords() const { return set_ ? KyImageSet::traverseImageSet(set_) : KyGradeRecords(); }

std::int64_t KyGradePageModel::totalImageCount() const {
  std::int64_t n = 0;
  if (set_)
    for (const auto& day : set_->childrenImageSets()) n += static_cast<std::int64_t>(day->imageCount());
  return n;
}

void KyGradePageModel::removeRecords(const KyGradeRecords& records) {
  if (set_ && !records.empty()) set_->removeImageModels(records);
}

KyGradeRecords KyGradePageModel::removeVanished() {
  KyGradeRecords gone;
  for (const auto& r : allRecords()) {
    std::error_code ec;
    if (r && !std::filesystem::exists(r->filePath(), ec)) gone.push_back(r);
  }
  removeRecords(gone);
  return gone;
}

std::string KyGradePageModel::firstTitle() const {
  const auto n = totalImageCount();
  return n > 0 ? std::to_string(n) + " 项" : std::string();
}

KyDeleteSummary KyClearGradesOfMoved(const KyGradeRecords& moved) {
  KyDeleteSummary s;
  for (const auto& r : moved) {
    if (!r) continue;
    ++s.count;
    s.bytes += r->fileSize();
  }
  KyStoreGrades(moved, 0, false);
  s.sizeText = platform::formatByteCount(s.bytes);
  return s;
}
