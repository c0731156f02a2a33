/*
 * Keeps the persons and groups of the people page and rebuilds them from the face client's cluster
 * result. configModels sorts that result with named persons first and turns each person's images
 * into a KyFigureItemModel; group 0 supplies the top persons and whoever is outside it becomes a
 * normal one. Groups are read from the database when the manager is made and written back by
 * saveFigureGroupModelsToDB. Groups and the top list share persons by pointer, so an image cache
 * cleared through one is cleared for the other. Two persons match when both have a label and the
 * labels are equal.
 */
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"

#include <algorithm>
#include <mutex>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterSmartCircle.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/UserDefaults.h"

namespace {

// Archive keys used by both encodeWithCoder and initWithCoder. Changing one makes records saved
// earlier decode without that field.
constexpr const char* kItemsKey = "ky_figure_group_model_figure_items";
constexpr const char* kGroupNameKey = "ky_figure_group_model_group_name";
constexpr const char* kLabelKey = "ky_figure_item_model_figure_avatar_label";
constexpr const char* kDisplayNameKey = "ky_figure_item_model_display_name";

// May be null, so callers test the pointer before use.
std::shared_ptr<KyXPCConnectionFaceCluster> client() { return KyXPCConnectionFaceCluster::sharedConnection(); }

// Lets a name made of blanks count as no name: " \t" gives an empty string, " Al " gives "Al".
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\n\r\v\f");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\n\r\v\f");
  return s.substr(b, e - b + 1);
}

}  // namespace

void KyFigureModelsRegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass<KyFigureItemModel>(KyFigureItemModel::kClassName);
    platform::CodingRegistry::registerClass<KyFigureGroupModel>(KyFigureGroupModel::kClassName);
  });
}

// --- KyFigureItemModel ---

KyFigureItemModel::KyFigureItemModel(KyPersonImages images) : images_(std::move(images)) {
  // Reads images_, not the parameter, which has already been moved from.
  avatar_ = KyFaceClusterUtils::singleFaceImageFromModels(*images_);
  avatarChosen_ = true;
  if (avatar_) {
    auto info = KyImageItemModelFace::faceInfo(*avatar_);
    const auto ids = info ? info->faceIDs() : nullptr;
    const auto i = avatar_->usingFaceIndex();
    // The avatar's face index picks the label out of the image's face IDs. With no IDs or an index
    // outside them the label stays empty, and such a person matches nobody, itself included.
    if (ids && i >= 0 && static_cast<std::uint64_t>(i) < ids->size()) label_ = static_cast<std::int32_t>((*ids)[i]);
  }
}

std::optional<std::string> KyFigureItemModel::dispalyName() const {
  if (!label_) return std::nullopt;
  return KyFaceClusterUtils::faceLabelDispalyNameForLabel(*label_);
}

// Returns a reference into the cache, so it must not be held across clearImageModelList or
// setImageModelList. The static empty list gives a valid target when there is neither a cached
// list nor one to fetch.
const KyPersonImages& KyFigureItemModel::imageModelList() {
  static const KyPersonImages kNone;
  if (!images_ && label_) {
    if (auto c = client()) images_ = c->getImageModelsWithLabel(*label_);
  }
  return images_ ? *images_ : kNone;
}

std::shared_ptr<KyImageItemModel> KyFigureItemModel::avatarModel() {
  // A null avatar is looked for again on each call, since images may have arrived in the meantime;
  // a found one is kept until resetAvatarModel.
  if (!avatarChosen_ || !avatar_) {
    avatar_ = KyFaceClusterUtils::singleFaceImageFromModels(imageModelList());
    avatarChosen_ = true;
  }
  return avatar_;
}

// Images and avatar are left out, so the copy fetches its own on first read.
std::shared_ptr<KyFigureItemModel> KyFigureItemModel::copy() const {
  auto c = std::make_shared<KyFigureItemModel>();
  c->label_ = label_;
  c->name_ = name_;
  return c;
}

// Writes the name looked up for the label at this moment, not name_. A person without a label
// writes neither key.
void KyFigureItemModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
  if (label_) coder.encodeObject(platform::Value(static_cast<std::int64_t>(*label_)), kLabelKey);
  if (auto n = dispalyName()) coder.encodeString(*n, kDisplayNameKey);
}

// Missing keys are no failure: a record without a label decodes to an empty person.
bool KyFigureItemModel::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto v = coder.decodeObject(kLabelKey);
  if (auto l = v.asInt64()) label_ = static_cast<std::int32_t>(*l);
  if (auto n = coder.decodeString(kDisplayNameKey)) name_ = *n;
  return true;
}

// --- KyFigureGroupModel ---

std::shared_ptr<KyFigureItemModel> KyFigureGroupModel::itemModelAtIndex(std::int64_t index) const {
  // The cast also catches negative indexes: -1 becomes 2^64 - 1, which is beyond any size.
  if (static_cast<std::uint64_t>(index) >= items_.size()) return nullptr;
  return items_[index];
}

// Compares labels, not pointers, so a person rebuilt from a new cluster result is still found in a
// stored group.
bool KyFigureGroupModel::containsFigureItem(const KyFigureItemModel& person) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& p) { return p && p->isSamePerson(person); });
}

void KyFigureGroupModel::addFigureItem(const std::shared_ptr<KyFigureItemModel>& person) {
  if (person && !containsFigureItem(*person)) items_.push_back(person);
}

void KyFigureGroupModel::addFigureItems(const KyFigureItems& persons) {
  KyFigureItems add;
  for (const auto& p : persons)
    if (p && !containsFigureItem(*p)) add.push_back(p);
  items_.insert(items_.end(), add.begin(), add.end());
}

// An index equal to the size appends; a larger one, a null or a person already held changes
// nothing.
void KyFigureGroupModel::insertFigureItem(const std::shared_ptr<KyFigureItemModel>& person, std::size_t index) {
  if (!person || containsFigureItem(*person) || index > items_.size()) return;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), person);
}

void KyFigureGroupModel::removeFigureItem(const KyFigureItemModel& person) {
  std::erase_if(items_, [&](const auto& p) { return p && p->isSamePerson(person); });
}

void KyFigureGroupModel::removeFigureItems(const KyFigureItems& persons) {
  std::erase_if(items_, [&](const auto& p) {
    return p && std::any_of(persons.begin(), persons.end(), [&](const auto& q) { return q && p->isSamePerson(*q); });
  });
}

// Persons without a label stay, as no label in the list can name them.
void KyFigureGroupModel::removeFigureItemWithLabel(const std::vector<std::int64_t>& labels) {
  std::erase_if(items_, [&](const auto& p) {
    const auto l = p ? p->figureAvatarLabel() : std::nullopt;
    return l && std::any_of(labels.begin(), labels.end(), [&](std::int64_t x) { return static_cast<std::int32_t>(x) == *l; });
  });
}

void KyFigureGroupModel::tellDelegate() {
  if (auto d = delegate_.lock()) d->onUpdatedAllFigureItems();
}

// Drops the cached images of the matching person, so the next read fetches them again; the avatar
// stays as it is. The delegate is told even when nobody matched.
void KyFigureGroupModel::updateFigureItemWithLabel(std::int32_t label) {
  for (auto& p : items_)
    if (p && p->figureAvatarLabel() == label) p->clearImageModelList();
  tellDelegate();
}

void KyFigureGroupModel::updateAllFigureItems() {
  KyFigureItems kept;
  for (auto& p : items_) {
    if (!p) continue;
    // Cleared before the read below, because imageModelList would otherwise return the old cached
    // list and a person whose images are gone would be kept. A person without a label has nothing
    // to fetch and drops out.
    p->clearImageModelList();
    if (!p->imageModelList().empty()) kept.push_back(p);
  }
  items_ = std::move(kept);
  tellDelegate();
}

// The label is not used: every person in the group loses the cached avatar and chooses a new one
// at the next avatarModel call.
void KyFigureGroupModel::updateFigureItemAvatarModelWithLabel(std::int32_t) {
  for (auto& p : items_)
    if (p) p->resetAvatarModel();
}

std::shared_ptr<KyFigureGroupModel> KyFigureGroupModel::copy() const {
  auto c = std::make_shared<KyFigureGroupModel>();
  c->items_ = items_;
  c->name_ = name_;
  return c;
}

void KyFigureGroupModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObjects(items_, kItemsKey);
  if (name_) coder.encodeString(*name_, kGroupNameKey);
}

bool KyFigureGroupModel::initWithCoder(platform::KeyedUnarchiver& coder) {
  if (auto items = coder.decodeArrayOfObjectsOfClass<KyFigureItemModel>(kItemsKey, KyFigureItemModel::kClassName))
    items_ = std::move(*items);
  if (auto n = coder.decodeString(kGroupNameKey)) name_ = *n;
  return true;
}

// --- KyFigureModelManager ---

KyFigureModelManager& KyFigureModelManager::figureModelManager() {
  static auto* shared = new KyFigureModelManager();  // lives for the run
  return *shared;
}

KyFigureModelManager::KyFigureModelManager() { loadStored(); }

void KyFigureModelManager::loadStored() {
  // Registered before the read, so the classes are known by the time stored groups are decoded.
  KyFigureModelsRegisterClasses();
  // Starts from nothing, so a second load replaces the groups instead of doubling them. Entries
  // that are not groups are skipped.
  groups_.clear();
  auto v = KyDatabaseManager::sharedDB().objectForKey(kGroupModelsKey);
  if (const auto* a = v.asArray())
    for (const auto& g : *a)
      if (auto group = g.object<KyFigureGroupModel>()) groups_.push_back(group);
}

void KyFigureModelManager::reloadForTesting() {
  topFaces_.clear();
  normalFaces_.clear();
  hasSmartCircle_ = false;
  loadStored();
}

bool KyFigureModelManager::isClusterDone() const {
  auto c = client();
  return c && c->state() == KyFaceClusterDone;
}

// A person is looked up by the label of the first image, and persons without images are left out.
// With names none, "Al", " ", "Bo" the order becomes Al, Bo, then the first and the third.
std::optional<std::vector<KyPersonImages>> KyFigureModelManager::sortedFaceClusterImages() const {
  auto c = client();
  const auto result = c ? c->clusterImages() : nullptr;
  if (!result) return std::nullopt;
  std::vector<KyPersonImages> named, unnamed;
  for (const auto& person : *result) {
    if (person.empty()) continue;
    auto name = person.front() ? dispalyNameForLabel(KyImageItemModelFace::personLabel(*person.front())) : std::nullopt;
    (name && !trimmed(*name).empty() ? named : unnamed).push_back(person);
  }
  named.insert(named.end(), unnamed.begin(), unnamed.end());
  return named;
}

// Without a result both lists are emptied. While clustering still runs, everyone is shown as a
// normal person and the groups are left alone, so a partial result never decides who is in group
// 0.
void KyFigureModelManager::configModels() {
  const auto s = sortedFaceClusterImages();
  if (!s) {
    topFaces_.clear();
    normalFaces_.clear();
    return;
  }
  if (!isClusterDone()) {
    topFaces_.clear();
    normalFaces_.clear();
    for (const auto& list : *s) normalFaces_.push_back(std::make_shared<KyFigureItemModel>(list));
    return;
  }
  // Number of persons for a new top group: 11 persons give 5, 10 give 2, and a single one gives 1
  // through the min, which keeps the index into the sorted list in range. It matters just when no
  // group exists yet.
  std::size_t n = s->size() > 10 ? 5 : 2;
  n = std::min(n, s->size());
  if (auto c = client()) {
    // Done before the models are built, because familiar persons from the client replace the
    // groups and so take the place of the top n.
    const auto familiar = c->oldFamiliarImages();
    if (!familiar.empty()) configOldFamiliarImages(familiar);
  }
  configModelsWithClusterImages(*s, n);
}

void KyFigureModelManager::configOldFamiliarImages(const std::vector<KyPersonImages>& familiar) {
  groups_.clear();
  auto g = std::make_shared<KyFigureGroupModel>();
  for (const auto& list : familiar) g->addFigureItem(std::make_shared<KyFigureItemModel>(list));
  addGroupModel(g);
  saveFigureGroupModelsToDB(false);
  // Without this the next configModels would find the same familiar persons and replace the groups
  // again.
  if (auto c = client()) c->clearOldFamiliarImages();
}

// Gives nothing unless the preference flag is set; an absent flag counts as not set.
// clearGroupModels sets it again and configModelsWithClusterImages clears it.
std::optional<std::vector<std::int64_t>> KyFigureModelManager::firstCircleLabels() {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  const auto flag = defaults.objectForKey(Ky_Preference_NeedCalculateFirstFigureCircle);
  if (!flag.boolValue(false)) return std::nullopt;
  hasSmartCircle_ = true;
  KyFaceClusterSmartCircle circle;
  return circle.calculationFirstGroupFaceLabels();
}

void KyFigureModelManager::configModelsWithClusterImages(const std::vector<KyPersonImages>& sorted,
                                                         std::size_t topPeple) {
  // After this block at least one group exists, which the front() below relies on. With an empty
  // result the new group is simply empty.
  if (groups_.empty()) {
    auto g = std::make_shared<KyFigureGroupModel>();
    for (std::size_t i = 0; i < topPeple; ++i) g->addFigureItem(std::make_shared<KyFigureItemModel>(sorted[i]));
    addGroupModel(g);
    saveFigureGroupModelsToDB(false);
  }
  // A pointer copy rather than a reference into groups_, since addGroupModel below can reallocate
  // the vector.
  auto g0 = groups_.front();
  for (const auto& p : g0->figureItems())
    if (p) p->setIsTopFigure(true);
  updateFamiliarImages();
  const auto circle = firstCircleLabels();
  auto c = std::make_shared<KyFigureGroupModel>();
  KyFigureItems others;
  for (const auto& list : sorted) {
    auto p = std::make_shared<KyFigureItemModel>(list);
    if (!g0->containsFigureItem(*p)) others.push_back(p);
    // The circle is built just while the top group stands alone, so groups already there are not
    // joined by another. A circle member who is not in group 0 still appears among the normal
    // persons.
    if (groups_.size() == 1 && circle && !circle->empty() && p->figureAvatarLabel() &&
        std::find(circle->begin(), circle->end(), *p->figureAvatarLabel()) != circle->end())
      c->addFigureItem(p);
  }
  if (!c->figureItems().empty()) addGroupModel(c);
  // Once a second group exists, no circle is needed. An empty circle leaves the flag set, so a
  // later pass tries again.
  if (groups_.size() > 1)
    platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  // Copies the list of pointers: persons added to or removed from group 0 later show up in
  // topFaces_ at the next rebuild.
  topFaces_ = g0->figureItems();
  normalFaces_ = std::move(others);
}

void KyFigureModelManager::updateGroupModels() {
  if (isClusterDone()) configModels();
}

void KyFigureModelManager::addGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) {
  if (!group) return;
  groups_.push_back(group);
  saveFigureGroupModelsToDB(false);
}

// Matches by pointer, so a copy of a group removes nothing. Removing the first group makes the
// next one the top group.
void KyFigureModelManager::removeGroupModel(const std::shared_ptr<KyFigureGroupModel>& group) {
  std::erase(groups_, group);
  saveFigureGroupModelsToDB(false);
}

std::shared_ptr<KyFigureGroupModel> KyFigureModelManager::groupModelAtIndex(std::int64_t index) const {
  if (static_cast<std::uint64_t>(index) >= groups_.size()) return nullptr;
  return groups_[index];
}

void KyFigureModelManager::clearGroupModels() {
  groups_.clear();
  topFaces_.clear();
  normalFaces_.clear();
  // Saves the now empty list synchronously, then arms the flag so the next finished clustering
  // computes a circle afresh.
  saveFigureGroupModelsToDB(true);
  platform::UserDefaults::standardUserDefaults().setBool(true, Ky_Preference_NeedCalculateFirstFigureCircle);
}

void KyFigureModelManager::removeFaceLabels(const std::vector<std::int64_t>& labels) {
  for (auto& g : groups_) g->removeFigureItemWithLabel(labels);
  saveFigureGroupModelsToDB(true);
}

void KyFigureModelManager::updateFaceLabelImages(std::int32_t label) {
  for (auto& g : groups_) g->updateFigureItemWithLabel(label);
  saveFigureGroupModelsToDB(true);
}

void KyFigureModelManager::updateAllFaceLabels() {
  for (auto& g : groups_) g->updateAllFigureItems();
  saveFigureGroupModelsToDB(true);
}

void KyFigureModelManager::updateFigureGroupAvatarModelWithLabel(std::int32_t label) {
  for (auto& g : groups_) g->updateFigureItemAvatarModelWithLabel(label);
}

// Sends just the image lists already in memory; hasImageModelList keeps this from fetching lists
// for persons read from storage. Without groups an empty list is sent.
void KyFigureModelManager::updateFamiliarImages() {
  std::vector<KyPersonImages> familiar;
  if (!groups_.empty())
    for (const auto& p : groups_.front()->figureItems())
      if (p && p->hasImageModelList()) familiar.push_back(p->imageModelList());
  if (auto c = client()) c->updateFamiliarImages(std::move(familiar));
}

void KyFigureModelManager::saveFigureGroupModelsToDB(bool synchronous) {
  platform::Value::Array a;
  // Stores copies, so later additions or removals in a live group do not alter the array handed
  // over. The persons inside are still shared.
  for (const auto& g : groups_) a.emplace_back(g->copy());
  auto& db = KyDatabaseManager::sharedDB();
  if (synchronous)
    db.syncSetObject(platform::Value(std::move(a)), kGroupModelsKey);
  else
    db.setObject(platform::Value(std::move(a)), kGroupModelsKey);
}

std::optional<std::string> KyFigureModelManager::dispalyNameForLabel(std::int32_t label) const {
  return KyFaceClusterUtils::faceLabelDispalyNameForLabel(label);
}

// Replaces all groups by one. Like addFigureItem and moveGroupModel it changes memory alone, so a
// caller who wants the change kept must call saveFigureGroupModelsToDB.
void KyFigureModelManager::createGroupModelWithItem(const std::shared_ptr<KyFigureItemModel>& person) {
  auto g = std::make_shared<KyFigureGroupModel>();
  g->addFigureItem(person);
  groups_ = {g};
}

void KyFigureModelManager::addFigureItem(const std::shared_ptr<KyFigureItemModel>& person, std::int64_t toIndex) {
  if (auto g = groupModelAtIndex(toIndex)) g->addFigureItem(person);
}

void KyFigureModelManager::moveGroupModel(const std::shared_ptr<KyFigureGroupModel>& group, std::int64_t toIndex) {
  auto it = std::find(groups_.begin(), groups_.end(), group);
  if (it == groups_.end()) return;
  const auto old = static_cast<std::int64_t>(it - groups_.begin());
  groups_.erase(it);
  std::int64_t at = old <= toIndex ? toIndex + 1 : toIndex;
  // Keeps the insert position valid after the erase: with three groups and toIndex 9, two remain
  // and the group goes to position 2, the end; a negative index goes to the front.
  at = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(groups_.size()));
  groups_.insert(groups_.begin() + at, group);
}
