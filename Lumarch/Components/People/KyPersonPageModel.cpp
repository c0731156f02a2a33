/*
 * Keeps one person's images as a flat list and derives the displayed sections from it according to
 * the sort title. A change to the list or the title regroups, so the sections follow the list.
 * Lookups by index path read the sections, while the count, file size and person label read the
 * flat list. Removing images from the person also relabels the stored faces and updates the
 * cluster groups held by the client before the page gets its remaining images.
 */
#include "Lumarch/Components/People/KyPersonPageModel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

namespace {
constexpr std::int64_t kRemovedFaceLabel = -100;  // a face that is no person
}

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/People/KyFigureSelectMove.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

void KyPersonPageModel::updatePersonImages(KyPersonImages images) {
  images_ = std::move(images);
  rebuild();
}

// An unknown title returns false and leaves the current sort type and sections as they were.
bool KyPersonPageModel::setSortType(const std::string& title) {
  if (title != kByPersonCount && title != kByCreated && title != kByShot) return false;
  sortType_ = title;
  rebuild();
  return true;
}

void KyPersonPageModel::rebuild() {
  if (sortType_ == kByPersonCount)
    sections_ = KyFaceClusterDisplayRule::personCountGroupedImageListFromImages(images_, 1);
  else if (sortType_ == kByCreated)
    sections_ = KyFaceClusterDisplayRule::createdTimeGroupedImageListFromImages(images_);
  else
    sections_ = KyFaceClusterDisplayRule::shotTimeGroupedImageListFromImages(images_);
}

// Related items add one section after the image sections, but only when there is at least one
// image section. With 3 image sections and 5 related items this returns 4, and section 3 holds the
// 5 items.
std::size_t KyPersonPageModel::numberOfSections() const {
  return sections_.size() + (related_ > 0 && !sections_.empty() ? 1 : 0);
}

bool KyPersonPageModel::isRelatedSection(std::size_t s) const {
  return s == sections_.size() && related_ > 0 && !sections_.empty();
}

std::size_t KyPersonPageModel::numberOfItems(std::size_t s) const {
  if (s < sections_.size()) return sections_[s].ImageList.size();
  return isRelatedSection(s) ? related_ : 0;
}

// Gives null for an index out of range, for the related section and for placeholder cells, so
// callers must check the result.
std::shared_ptr<KyImageItemModel> KyPersonPageModel::itemModelAt(KyIndexPath p) const {
  if (p.section < 0 || p.item < 0 || static_cast<std::size_t>(p.section) >= sections_.size()) return nullptr;
  const auto& list = sections_[p.section].ImageList;
  if (static_cast<std::size_t>(p.item) >= list.size()) return nullptr;
  const auto& m = list[p.item];
  if (!m || m->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  return m;
}

// Paths without a real image are skipped, so the result can be shorter than the selection; its
// order is that of the selection.
KyPersonImages KyPersonPageModel::selectedImages(const std::vector<KyIndexPath>& selected) const {
  KyPersonImages out;
  for (auto p : selected)
    if (auto m = itemModelAt(p)) out.push_back(m);
  return out;
}

std::shared_ptr<KyImageItemModel> KyPersonPageModel::representative() const {
  return images_.empty() ? nullptr : KyFaceClusterUtils::singleFaceImageFromModels(images_);
}

// Without a representative, as when the list is empty, the label is -1.
std::int64_t KyPersonPageModel::personLabel() const {
  auto r = representative();
  return r ? KyImageItemModelFace::personLabel(*r) : -1;
}

std::string KyPersonPageModel::countText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d张", static_cast<int>(images_.size()));
  return buf;
}

std::int64_t KyPersonPageModel::totalFileSize() const { return KyFaceClusterUtils::imageFileSizeInImages(images_); }

// Matches by object identity, so another model object for the same file removes nothing. Returns
// true when no images are left.
bool KyPersonPageModel::removeImages(const KyPersonImages& gone) {
  std::set<const KyImageItemModel*> drop;
  for (const auto& m : gone) drop.insert(m.get());
  KyPersonImages kept;
  for (const auto& m : images_)
    if (!drop.count(m.get())) kept.push_back(m);
  images_ = std::move(kept);
  rebuild();
  return images_.empty();
}

KyPersonPageModel::Layout KyPersonPageModel::layout(bool relatedSection, std::int64_t imageRowCount) {
  Layout l{};
  l.columns = relatedSection ? 10 : imageRowCount;
  l.extraItemHeight = relatedSection ? 10 : 17;
  l.lineSpacing = 5;
  l.interItemSpacing = 20;
  l.insetTop = 0;
  l.insetLeft = 30;
  l.insetBottom = 0;
  l.insetRight = 30;
  l.headerWidth = 10;
  l.headerHeight = 44;
  return l;
}

KyPersonImages KyPersonPageModel::removeFromPerson(KyXPCConnectionFaceCluster& client, KyPersonPageModel& page,
                                                  const KyPersonImages& selected) {
  if (selected.empty() || !KyFaceClusterUtils::personEditsAllowed("removing images from a person")) return {};
  const auto label = page.personLabel();
  // The person's group is found before its faces are relabelled (its representative then shows -100).
  auto result = client.clusterImages();
  std::optional<std::size_t> group;
  // Stops at the first group whose representative carries the page's label; if the client returned
  // no result, the loop does not run and no group is set.
  for (std::size_t g = 0; result && g < result->size() && !group; ++g) {
    auto rep = KyFaceClusterUtils::singleFaceImageFromModels((*result)[g]);
    if (rep && KyImageItemModelFace::personLabel(*rep) == label) group = g;
  }
  KyFigureSelectMove::relabelStoredFaces(selected, kRemovedFaceLabel);
  KyFigureModelManager::figureModelManager().updateFaceLabelImages(static_cast<std::int32_t>(label));
  if (!group) return {};
  // Matches by file path rather than by pointer, so the client's groups need not hold the same
  // objects as the selection.
  std::set<std::filesystem::path> gone;
  for (const auto& m : selected)
    if (m) gone.insert(m->filePath());
  auto persons = *result;
  KyPersonImages kept;
  for (const auto& m : persons[*group])
    if (!m || !gone.count(m->filePath())) kept.push_back(m);
  // A person left without images is erased, so no empty group is sent to the client in its place.
  if (kept.empty()) persons.erase(persons.begin() + static_cast<std::ptrdiff_t>(*group));
  else persons[*group] = kept;
  client.updateClusterImages(std::move(persons));
  // The group received its own copy of the kept images, so the list can be moved into the page
  // here.
  page.updatePersonImages(std::move(kept));
  return selected;
}

// A measured width of 50 gives 53 as long as the cap is not below 50; a negative one counts as 0
// and gives 3. The 3 is added after the cap, so the result can exceed the cap by that much.
double KyPersonPageModel::nameFieldWidth(bool empty, double measuredWidth) {
  if (empty) return kEmptyNameWidth;
  return std::min(kMaxNameWidth, std::max(0.0, measuredWidth)) + 3;
}

// Each width loses its fraction before the subtraction: 800.9, 40.6 and 60.2 give 800 - 140 - 40 -
// 60 = 560. A narrow view can make the result negative.
double KyPersonPageModel::nameMeasureWidth(double viewWidth, double countLabelWidth, double sizeLabelWidth) {
  auto whole = [](double v) { return static_cast<double>(static_cast<std::int64_t>(v)); };
  return whole(viewWidth) - 140 - whole(countLabelWidth) - whole(sizeLabelWidth);
}
