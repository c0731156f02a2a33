#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsModel.h"

#include <algorithm>
#include <functional>
#include <map>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "platform/system/Calendar.h"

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

namespace {

// The date a find result is grouped by: when the picture was taken (its file's EXIF date, else its creation), as the
// search found it; the record's own date is the file's creation.
std::optional<platform::Date> shotDateOf(const KyFindImagesDetailsModel::Record& record) {
  if (const auto node = record->fileNode()) return node->originalDate();
  if (const auto video = record->videoNode()) return video->originalDate();
  return record->originalDate();
}

}  // namespace

void KyFindImagesDetailsModel::setDataArray(Records records) {
  records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
  dataArray_ = std::move(records);
  root_.reset();
  if (dataArray_.empty()) return;
  // One month set per local calendar month, newest month first; records without a date last.
  const platform::Calendar calendar;
  std::map<double, Records, std::greater<double>> months;
  Records undated;
  for (const auto& record : dataArray_) {
    if (const auto date = shotDateOf(record))
      months[calendar.startOfMonth(*date).timeIntervalSince1970()].push_back(record);
    else
      undated.push_back(record);
  }
  KyImageSet::Sets sets;
  for (const auto& [start, members] : months)
    sets.push_back(std::make_shared<KyMonthlyImageSet>(members, platform::Date::fromTimeIntervalSince1970(start)));
  if (!undated.empty()) sets.push_back(std::make_shared<KyMonthlyImageSet>(undated, std::nullopt));
  root_ = std::make_shared<KyImageSet>(std::move(sets));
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
