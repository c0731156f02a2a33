/*
 * Keeps the list of saved group-photo queries, newest first, in memory and in the database. An
 * item is a set of person labels with the photos found for it, and label sets are compared without
 * regard to order, so one set of persons has one saved item. Saving a query adds or refreshes an
 * item, a new cluster result asks the client again for the photos, and provideDataSource drops
 * items whose files are gone before it hands out the list. The manager loads the stored items
 * before it starts listening for results.
 */
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {
// Encoding and decoding share these names; changing one makes items already stored lose that field
// when they are read.
constexpr const char* kLabelsKey = "face_group_item_labels";
constexpr const char* kImageListKey = "face_group_item_image_list";
constexpr const char* kTitleKey = "face_group_item_title";
constexpr const char* kCreateTimeKey = "face_group_item_create_time";

// Takes its argument by value, so the caller's order survives; {5, 3} and {3, 5} compare equal
// once sorted.
std::vector<std::int64_t> sortedLabels(std::vector<std::int64_t> l) {
  std::sort(l.begin(), l.end());
  return l;
}
}  // namespace

void KyFaceGroupRegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyFaceGroupItem>(KyFaceGroupItem::kClassName); });
}

const std::vector<std::string>& KyFaceGroupManager::defaultTitleList() {
  static const std::vector<std::string> titles = {"我的亲朋好友们", "相聚", "团聚", "小聚", "聚会", "我们的合照", "我们的合影"};
  return titles;
}

KyFaceGroupItem::KyFaceGroupItem(std::vector<std::int64_t> labels, KyPersonImages images)
    : labels_(std::move(labels)), images_(std::move(images)) {
  configDefalutTitle();
}

void KyFaceGroupItem::configDefalutTitle() {
  // The three-person title is the plain text: an invisible control character in front of it would show up in
  // the title field and in every comparison with what the user types.
  if (labels_.size() == 3) {
    title_ = "三人行";
  } else if (labels_.size() == 4) {
    title_ = "四人帮";
  } else {
    defaultTitles_ = KyFaceGroupManager::defaultTitleList();
    // One generator per thread needs no lock and is seeded only once.
    static thread_local std::mt19937 random{std::random_device{}()};
    title_ = defaultTitles_[random() % defaultTitles_.size()];
  }
}

bool KyFaceGroupItem::isSameLabels(const std::vector<std::int64_t>& labels) const {
  return sortedLabels(labels_) == sortedLabels(labels);
}

// No value leaves the photos alone, while an empty list does replace them.
void KyFaceGroupItem::updateImageList(const std::optional<KyPersonImages>& images) {
  if (images) images_ = *images;
}

// Stops at the image that brings the highest face count so far to exactly the number of labels; if
// that never happens, the last image with a path is used. For three labels and images with 2, 3
// and 5 faces, the second one is the cover.
std::shared_ptr<KyFSImageItem> KyFaceGroupItem::getCoverFileItem() const {
  std::size_t m = 0;
  std::shared_ptr<KyImageItemModel> c;
  for (const auto& img : images_) {
    if (!img || img->filePath().empty()) continue;
    c = img;
    auto info = KyImageItemModelFace::faceInfo(*img);
    const std::size_t faces = info ? info->faceRects().size() : 0;
    m = m == 0 ? faces : std::max(m, faces);
    if (m == labels_.size()) break;
  }
  return c ? c->getExistsFileNode() : nullptr;
}

// The image list is copied but the image models in it are shared with the original.
std::shared_ptr<KyFaceGroupItem> KyFaceGroupItem::copy() const {
  auto c = std::make_shared<KyFaceGroupItem>();
  c->labels_ = labels_;
  c->images_ = images_;
  c->title_ = title_;
  c->createTime_ = createTime_;
  return c;
}

void KyFaceGroupItem::encodeWithCoder(platform::KeyedArchiver& coder) const {
  platform::Value::Array labels;
  for (auto l : labels_) labels.emplace_back(l);
  coder.encodeObject(platform::Value(std::move(labels)), kLabelsKey);
  coder.encodeObjects(images_, kImageListKey);
  coder.encodeString(title_, kTitleKey);
  if (createTime_) coder.encodeDate(*createTime_, kCreateTimeKey);
}

// Meant for a fresh item, since labels are appended. An absent field is no failure: the title
// keeps its value and the creation time stays unset.
bool KyFaceGroupItem::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto labels = coder.decodeObject(kLabelsKey);
  if (const auto* a = labels.asArray())
    for (const auto& v : *a)
      if (auto l = v.asInt64()) labels_.push_back(*l);
  if (auto images = coder.decodeArrayOfObjectsOfClass<KyImageItemModel>(kImageListKey, KyImageItemModel::kClassName))
    images_ = std::move(*images);
  if (auto t = coder.decodeString(kTitleKey)) title_ = *t;
  createTime_ = coder.decodeDate(kCreateTimeKey);
  return true;
}

KyFaceGroupManager& KyFaceGroupManager::faceGroupManager() {
  static auto* shared = new KyFaceGroupManager();  // lives for the run
  return *shared;
}

KyFaceGroupManager::KyFaceGroupManager() {
  // Loading first means a progress notification finds the stored items in place. The observer
  // captures `this`, which stays valid because the shared instance is never destroyed.
  loadStored();
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      KyNFaceClusterProgressUpdated, nullptr, [this](const platform::Notification&) { faceClusterResultChangedNSNotification(); });
}

void KyFaceGroupManager::loadStored() {
  KyFaceGroupRegisterClasses();
  // Cleared first so that a reload does not double the list.
  items_.clear();
  auto v = KyDatabaseManager::sharedDB().objectForKey(kGroupPhotoItemsKey);
  if (const auto* a = v.asArray())
    for (const auto& e : *a)
      if (auto item = e.object<KyFaceGroupItem>()) items_.push_back(item);
}

void KyFaceGroupManager::reloadForTesting() { loadStored(); }

std::shared_ptr<KyFaceGroupItem> KyFaceGroupManager::saveGroupPhotoLabels(const std::vector<std::int64_t>& labels,
                                                                          const KyPersonImages& images) {
  auto item = std::make_shared<KyFaceGroupItem>(labels, images);
  // A query without photos or with fewer than two persons still yields an item to show, but it is
  // neither stored nor announced.
  if (images.empty() || labels.size() < 2) return item;
  // The real instant (dates are instants; the pages format them in the local time zone).
  item->setCreateTime(platform::Date::now());
  // When the same persons were saved before, the older item comes back with its title and creation
  // time, and only its photos are refreshed below.
  auto kept = addFaceGroupItem(item);
  kept->updateImageList(images);
  return kept;
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupManager::addFaceGroupItem(const std::shared_ptr<KyFaceGroupItem>& item) {
  for (const auto& i : items_)
    if (i->isSameLabels(item->labels())) return i;
  // New items go to the front, and the list is complete before observers are told of the change. A
  // known label set returns above without a save or a notification.
  items_.insert(items_.begin(), item);
  saveFaceGroupPhotoItemsToDB(false);
  platform::NotificationCenter::defaultCenter().post(Ky_OnFaceGroupPhotoCountChangeNotification);
  return item;
}

void KyFaceGroupManager::updateItemTitleWithLabels(const std::vector<std::int64_t>& labels, const std::string& title) {
  bool any = false;
  for (auto& i : items_)
    if (i->isSameLabels(labels)) {
      i->setTitle(title);
      any = true;
    }
  if (any) saveFaceGroupPhotoItemsToDB(false);
}

// Changes the list in memory only; provideDataSource saves after its pass. An empty image list
// removes the item, and that happens after the loop because erasing inside it would invalidate the
// iteration.
void KyFaceGroupManager::updateItemList(const std::vector<std::int64_t>& labels, const KyPersonImages& images) {
  std::shared_ptr<KyFaceGroupItem> last;
  for (auto& i : items_)
    if (i->isSameLabels(labels)) {
      if (!images.empty()) i->updateImageList(images);
      last = i;
    }
  if (images.empty() && last) std::erase(items_, last);
}

// Returns false when none of the files exists, which makes provideDataSource drop the item. If
// only some are gone the item is trimmed: of 5 images with 2 missing, 3 remain.
bool KyFaceGroupManager::isExistAndUpdateFileArray(const KyPersonImages& images, const KyFaceGroupItem& item) {
  KyPersonImages present;
  bool any = false;
  for (const auto& m : images) {
    std::error_code ec;
    if (m && std::filesystem::exists(m->filePath(), ec)) {
      any = true;
      present.push_back(m);
    }
  }
  if (!any) return false;
  if (present.size() != images.size()) updateItemList(item.labels(), present);
  return true;
}

const KyFaceGroupItems& KyFaceGroupManager::provideDataSource() {
  // The loop walks a copy because the check can reach updateItemList, which works on items_
  // itself. The save and the notification below happen on every call, even when nothing was
  // dropped, and the returned reference shows later changes to the list.
  KyFaceGroupItems keep;
  for (const auto& i : KyFaceGroupItems(items_))
    if (isExistAndUpdateFileArray(i->imageList(), *i)) keep.push_back(i);
  items_ = std::move(keep);
  saveFaceGroupPhotoItemsToDB(false);
  platform::NotificationCenter::defaultCenter().post(KyPeopleGroupClusterChanged);
  return items_;
}

void KyFaceGroupManager::saveFaceGroupPhotoItemsToDB(bool synchronous) {
  platform::Value::Array a;
  // Copies go to the database, so a title or photo list changed while the write is still queued
  // does not alter what is being written.
  for (const auto& i : items_) a.emplace_back(i->copy());
  auto& db = KyDatabaseManager::sharedDB();
  if (synchronous)
    db.syncSetObject(platform::Value(std::move(a)), kGroupPhotoItemsKey);
  else
    db.setObject(platform::Value(std::move(a)), kGroupPhotoItemsKey);
}

void KyFaceGroupManager::clearGroupItems() {
  items_.clear();
  KyDatabaseManager::sharedDB().removeObjectForKey(kGroupPhotoItemsKey);
}

void KyFaceGroupManager::faceClusterResultChangedNSNotification() {
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  // Without a result (the service is still loading it after a start) there is no answer for any item: the saved
  // queries stay as they are rather than being dropped as empty.
  if (!client || !client->clusterImages()) return;
  KyFaceGroupItems keep;
  for (auto& i : items_) {
    // With a result present, an empty answer means these persons no longer share a photo, so the
    // item is left out. The labels are the query itself and stay unchanged.
    auto photos = client->queryGroupPhotoWithLabelArray(i->labels());
    if (photos.empty()) continue;
    i->updateImageList(photos);
    keep.push_back(i);
  }
  items_ = std::move(keep);
}
