#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsModel.h"

#include <algorithm>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"

KyFindImagesDetailsModel::Records KyFindImagesDetailsModel::recordsForNodes(
    const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes) {
  Records records;
  records.reserve(nodes.size());
  for (const auto& node : nodes) {
    if (!node) continue;
    auto record = KyImageItemModel::recordForNode(node);
    if (!record) continue;
    record->setNodeType(std::dynamic_pointer_cast<KyFSVideoItem>(node) ? KyImageItemModel::kNodeTypeVideo
                                                                       : KyImageItemModel::kNodeTypeImage);
    records.push_back(std::move(record));
  }
  return records;
}

void KyFindImagesDetailsModel::setDataArray(Records records) {
  records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
  dataArray_ = std::move(records);
  root_ = KyImageSetFactory::buildImageSetWithModels(dataArray_, KyImageSetFactory::kGroupByMonth);
}

std::size_t KyFindImagesDetailsModel::numberOfSections() const { return root_ ? root_->childrenCount() : 0; }

std::shared_ptr<KyImageSet> KyFindImagesDetailsModel::monthSet(std::size_t section) const {
  if (!root_) return nullptr;
  const auto sets = root_->childrenImageSets();
  return section < sets.size() ? sets[section] : nullptr;
}

std::size_t KyFindImagesDetailsModel::numberOfItems(std::size_t section) const {
  const auto set = monthSet(section);
  return set ? std::size_t(set->modelImagesCount()) : 0;
}

KyFindImagesDetailsModel::Record KyFindImagesDetailsModel::recordAt(Position position) const {
  const auto set = monthSet(position.first);
  if (!set) return nullptr;
  const auto shown = set->modelImages();
  return position.second < shown.size() ? shown[position.second] : nullptr;
}

bool KyFindImagesDetailsModel::isPlaceholder(Position position) const {
  const auto record = recordAt(position);
  return record && record->nodeType() == KyImageItemModel::kNodeTypePlaceholder;
}

bool KyFindImagesDetailsModel::canSelect(Position position) const {
  const auto record = recordAt(position);
  return record && record->nodeType() != KyImageItemModel::kNodeTypePlaceholder;
}

std::string KyFindImagesDetailsModel::moreText(Position position) const {
  const auto set = monthSet(position.first);
  if (!set) return {};
  if (position.second < KyMonthlyImageSet::kCellCount) return std::to_string(set->imageCount()) + " 项";
  return "收起";
}

bool KyFindImagesDetailsModel::toggleSection(std::size_t section) {
  const auto set = monthSet(section);
  if (!set) return false;
  set->setShowAll(set->modelImages().size() < 31);
  return true;
}

KyFindImagesDetailsModel::Header KyFindImagesDetailsModel::header(std::size_t section) const {
  Header header;
  if (const auto set = monthSet(section)) {
    header.title = set->timeString();
    header.imageCount = std::int64_t(set->imageCount());
    header.showAll = set->showAll();
  }
  return header;
}

KyFindImagesDetailsModel::Records KyFindImagesDetailsModel::recordsAt(const std::set<Position>& positions) const {
  Records out;
  for (const auto& position : positions)
    if (canSelect(position)) out.push_back(recordAt(position));
  return out;
}

std::int64_t KyFindImagesDetailsModel::totalSize() const {
  std::int64_t total = 0;
  for (const auto& record : dataArray_) total += record->size().value_or(0);
  return total;
}

bool KyFindImagesDetailsModel::removeTrashed(const Records& trashed) {
  if (trashed.empty()) return false;
  auto gone = [&trashed](const Record& record) {
    return std::any_of(trashed.begin(), trashed.end(), [&record](const Record& t) {
      return t == record || (t && !t->filePath().empty() && t->filePath() == record->filePath());
    });
  };
  Records kept;
  for (const auto& record : dataArray_)
    if (!gone(record)) kept.push_back(record);
  if (kept.size() == dataArray_.size()) return false;
  setDataArray(std::move(kept));
  return true;
}
