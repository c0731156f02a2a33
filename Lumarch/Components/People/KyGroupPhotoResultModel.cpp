#include "Lumarch/Components/People/KyGroupPhotoResultModel.h"

#include <algorithm>
#include <cstdio>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/system/ByteCountFormatter.h"

namespace {

// One UTF-8 code point from `s` at `i` (advanced past it); malformed bytes come back one by one.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

// The characters a title may not consist of alone: ASCII brackets, braces, parentheses, # % - * + = _ \ | ~ $ ^ &,
// the space, and the full-width parentheses and angle brackets.
bool isTitleFiller(char32_t c) {
  static const std::u32string set = U"[]{}（#%-*+=_）\\|~(＜＞$%^&*)_+ ";
  return set.find(c) != std::u32string::npos;
}

}  // namespace

KyGroupPhotoResultModel::KyGroupPhotoResultModel(std::vector<std::int64_t> labels, KyPersonImages images,
                                                 std::string title)
    : labels_(std::move(labels)), images_(std::move(images)), title_(std::move(title)) {
  regroup();
}

void KyGroupPhotoResultModel::setOrigImageList(KyPersonImages images) {
  images_ = std::move(images);
  regroup();
}

void KyGroupPhotoResultModel::setSortType(const std::string& name) {
  sortType_ = name;
  regroup();
}

void KyGroupPhotoResultModel::regroup() {
  if (sortType_ == kByPersonCount)
    sections_ = KyFaceClusterDisplayRule::personCountGroupedImageListFromImages(
        images_, static_cast<std::int64_t>(labels_.size()));
  else if (sortType_ == kByShot)
    sections_ = KyFaceClusterDisplayRule::shotTimeGroupedImageListFromImages(images_);
  else
    sections_ = KyFaceClusterDisplayRule::createdTimeGroupedImageListFromImages(images_);
}

std::vector<KyFaceLabelItem> KyGroupPhotoResultModel::relatedPersons(const KyXPCConnectionFaceCluster& client,
                                                                     const std::vector<std::int64_t>& labels) {
  std::vector<KyFaceLabelItem> out;
  for (auto label : labels) {
    const auto images = client.getImageModelsWithLabel(static_cast<std::int32_t>(label));
    if (!images || images->empty() || !images->front()) continue;
    KyFaceLabelItem item;
    item.labelShowCount = 1;
    item.faceLabel = static_cast<std::int32_t>(label);
    item.imageModel = images->front();
    out.push_back(std::move(item));
  }
  return out;
}

std::int64_t KyGroupPhotoResultModel::numberOfSections() const {
  return static_cast<std::int64_t>(sections_.size()) + (hasPersonsSection() ? 1 : 0);
}

const KyFaceClusterSection* KyGroupPhotoResultModel::groupAt(std::int64_t section) const {
  if (isPersonsSection(section)) return nullptr;
  const std::int64_t g = section - (hasPersonsSection() ? 1 : 0);
  if (g < 0 || g >= static_cast<std::int64_t>(sections_.size())) return nullptr;
  return &sections_[static_cast<std::size_t>(g)];
}

std::int64_t KyGroupPhotoResultModel::numberOfItems(std::int64_t section) const {
  if (isPersonsSection(section)) return static_cast<std::int64_t>(persons_.size());
  const auto* g = groupAt(section);
  return g ? static_cast<std::int64_t>(g->ImageList.size()) : 0;
}

std::shared_ptr<KyImageItemModel> KyGroupPhotoResultModel::itemModelForIndexPath(std::optional<KyIndexPath> p) const {
  if (!p) return nullptr;
  const auto* g = groupAt(p->section);
  if (!g || p->item < 0 || p->item >= static_cast<std::int64_t>(g->ImageList.size())) return nullptr;
  const auto& m = g->ImageList[static_cast<std::size_t>(p->item)];
  if (!m || m->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  return m;
}

std::optional<KyFaceLabelItem> KyGroupPhotoResultModel::personAt(KyIndexPath p) const {
  if (!isPersonsSection(p.section) || p.item < 0 || p.item >= static_cast<std::int64_t>(persons_.size()))
    return std::nullopt;
  return persons_[static_cast<std::size_t>(p.item)];
}

KyPersonImages KyGroupPhotoResultModel::imagesAt(const std::vector<KyIndexPath>& paths) const {
  KyPersonImages out;
  for (const auto& p : paths)
    if (auto m = itemModelForIndexPath(p)) out.push_back(std::move(m));
  return out;
}

KyPersonImages KyGroupPhotoResultModel::exactImageList() const {
  KyPersonImages out;
  for (const auto& m : images_) {
    if (!m) continue;
    auto info = KyImageItemModelFace::faceInfo(*m);
    auto ids = info ? info->faceIDs() : nullptr;
    if (ids && ids->size() == labels_.size()) out.push_back(m);
  }
  return out;
}

KyGroupPhotoResultModel::Layout KyGroupPhotoResultModel::layout(bool personsSection, std::int64_t imageRowCount) {
  if (personsSection) return {10, 10, 10, 5, 10, 30, 0, 30, 0, 0};
  return {imageRowCount > 0 ? imageRowCount : 10, 17, 20, 5, 10, 30, 0, 30, 10, 44};
}

std::string KyGroupPhotoResultModel::countText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lu张", static_cast<unsigned long>(images_.size()));
  return buf;
}

std::string KyGroupPhotoResultModel::strippedTitle(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size();) {
    const std::size_t start = i;
    const char32_t c = nextCodePoint(typed, i);
    if (!isTitleFiller(c)) out.append(typed, start, i - start);
  }
  return out;
}

KyGroupPhotoResultModel::TitleEdit KyGroupPhotoResultModel::updateGroupTitle(const std::string& typed) {
  if (typed == title_) return TitleEdit::Unchanged;
  if (typed.empty() || strippedTitle(typed).empty()) return TitleEdit::Refused;
  title_ = typed;  // as typed: the stripped characters stay in the title
  return TitleEdit::Accepted;
}

KyGroupPhotoResultModel::Back KyGroupPhotoResultModel::backAction(bool openFromGroupList, bool queryFromGroupList,
                                                                  bool hasSavedQueries) {
  if (openFromGroupList || (!hasSavedQueries && queryFromGroupList)) return Back::LeaveAlone;
  return Back::CloseParentToo;
}

std::map<std::string, std::any> KyGroupPhotoResultModel::selectionInfo(const std::vector<KyIndexPath>& paths) const {
  std::int64_t total = 0;
  KyPersonImages images;
  for (const auto& p : paths) {
    auto m = itemModelForIndexPath(p);
    total += m ? m->size().value_or(0) : 0;
    if (m) images.push_back(std::move(m));
  }
  std::map<std::string, std::any> info;
  info["selected_images_count"] = static_cast<std::int64_t>(paths.size());
  info["images_memory"] = platform::formatByteCount(total);
  info["selected_type"] = std::string("image");
  info["seleced_itemArray"] = images;
  if (paths.size() == 1)
    if (auto m = itemModelForIndexPath(paths.front())) info["selected_image_model"] = m;
  return info;
}

std::string KyGroupPhotoResultModel::creatLittleThingKey(std::uint64_t version) {
  std::sort(labels_.begin(), labels_.end());
  std::string key = "KyFaceKey_" + std::to_string(version);
  for (auto l : labels_) key += "_" + std::to_string(l);
  return key;
}

std::string KyGroupPhotoResultModel::albumTitle(const std::optional<std::string>& titleField) {
  return titleField ? *titleField : std::string("精选合照集");
}

void KyGroupPhotoResultModel::removeImages(const KyPersonImages& gone) {
  KyPersonImages kept;
  for (const auto& m : images_) {
    bool left = false;
    for (const auto& g : gone)
      if (m && g && (m == g || m->isEqualToRecord(*g))) left = true;
    if (!left) kept.push_back(m);
  }
  setOrigImageList(std::move(kept));
}

std::pair<double, double> KyGroupPhotoResultModel::sortMenuPoint(double buttonX, double buttonY, double buttonWidth,
                                                                 double windowX, double windowY, double windowHeight) {
  return {buttonX + buttonWidth + windowX - 2 - 100, buttonY + windowY + windowHeight - 105};
}
