// The image record: creation, nodes, identity, plain fields, grade, faces, shot date, storage and coding.
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <typeinfo>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyKeyedBatch.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/Database/KyRocksDB.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/system/FileInfo.h"

namespace {

// Creation dates before this are placeholders of file systems that keep none.
constexpr double kEarliestCreationDate = 86400;

std::optional<platform::Date> usableCreationDate(const std::optional<platform::Date>& d) {
  if (!d || d->timeIntervalSince1970() < kEarliestCreationDate) return std::nullopt;
  return d;
}

std::string faceInfoKey(std::uint64_t iNode) { return "f_info_v2_" + std::to_string(iNode); }

// A stored width or height back to an integer, truncated toward zero; nonsense reads as 0.
std::int64_t wholePixels(double v) {
  if (!std::isfinite(v) || v <= -9.2e18 || v >= 9.2e18) return 0;
  return static_cast<std::int64_t>(v);
}

}  // namespace

// --- Creation ---

KyImageItemModel::KyImageItemModel() { KyFileSystemRegisterClasses(); }

KyImageItemModel::KyImageItemModel(const std::shared_ptr<KyFSImageItem>& node,
                                   std::weak_ptr<KyImageItemModelDelegate> delegate)
    : delegate_(std::move(delegate)) {
  KyFileSystemRegisterClasses();
  // initFromNode already took the URL, name and inode that setFileNode would set again (a large folder makes a
  // hundred thousand of these at once).
  if (node) initFromNode(*node);
  std::lock_guard lock(mu_);
  fileNode_ = node;
  if (node) pathSource_ = nameSource_ = PathSource::kFileNode;
  nodeType_ = kNodeTypeImage;
}

KyImageItemModel::KyImageItemModel(const std::shared_ptr<KyFSVideoItem>& node,
                                   std::weak_ptr<KyImageItemModelDelegate> delegate)
    : delegate_(std::move(delegate)) {
  KyFileSystemRegisterClasses();
  if (node) initFromNode(*node);  // as for an image: URL, name and inode once
  std::lock_guard lock(mu_);
  videoNode_ = node;
  if (node) pathSource_ = nameSource_ = PathSource::kVideoNode;
  nodeType_ = kNodeTypeVideo;
}

std::shared_ptr<KyImageItemModel> KyImageItemModel::withFilePath(const std::filesystem::path& url,
                                                                 std::weak_ptr<KyImageItemModelDelegate> delegate) {
  auto record = std::make_shared<KyImageItemModel>();
  {
    std::lock_guard lock(record->mu_);
    record->setOwnPathLocked(url.native());
    record->delegate_ = std::move(delegate);
    record->setOwnNameLocked(LumarchPath::lastPathComponent(url));
    record->nodeType_ = kNodeTypeImage;
  }
  record->getFileInfo(url);
  return record;
}

KyImageItemModel::~KyImageItemModel() = default;

void KyImageItemModel::initFromNode(const KyFileSystemItem& node) {
  std::lock_guard lock(mu_);
  iNodeNumber_ = node.iNodeNumber();
  // The file system's date: stored records carry it as the file's identity (the shot date joins in originalDate()).
  createdDateTime_ = usableCreationDate(node.fileCreatedTime());
  size_ = node.fileSize();
}

void KyImageItemModel::getFileInfo(const std::filesystem::path& url) {
  KyLogDebug("%s", __func__);
  const auto facts = platform::fileFacts(url);
  std::lock_guard lock(mu_);
  if (!facts) {
    createdDateTime_.reset();
    size_.reset();
    return;
  }
  // Whole seconds, as the file nodes keep them, so a record and a node of one file agree.
  createdDateTime_ = usableCreationDate(
      platform::Date::fromTimeIntervalSince1970(std::floor(facts->creationDate.timeIntervalSince1970())));
  size_ = facts->sizeBytes;
}

std::shared_ptr<KyImageItemModel> KyImageItemModel::copy() const {
  std::shared_ptr<KyImageItemModel> c;
  const auto image = fileNode();
  std::weak_ptr<KyImageItemModelDelegate> delegate;
  {
    std::lock_guard lock(mu_);
    delegate = delegate_;
  }
  c = image ? std::make_shared<KyImageItemModel>(image, delegate)
            : std::make_shared<KyImageItemModel>(videoNode(), delegate);
  std::shared_ptr<KyLocation> location;
  {
    std::lock_guard lock(mu_);
    location = imageLocation_ ? std::make_shared<KyLocation>(*imageLocation_) : nullptr;
    std::lock_guard other(c->mu_);
    c->imageHeader_ = imageHeader_;
    c->storedHeader_ = storedHeader_;
    c->headerReleased_ = headerReleased_;
    c->width_ = width_;
    c->height_ = height_;
    c->size_ = size_;
    if (rare_ && rare_->placeMark) c->rare().placeMark = rare_->placeMark;
    c->nodeType_ = nodeType_;
    c->imageLocation_ = location;
  }
  c->setGrade(grade());
  c->setImageFaceInfo(const_cast<KyImageItemModel*>(this)->imageFaceInfo());
  c->setIsExternalDeviceFile(isExternalDeviceFile());
  return c;
}

// --- Stored records ---

std::shared_ptr<KyImageItemModel> KyImageItemModel::storedRecordForKey(const std::string& key) {
  KyFileSystemRegisterClasses();
  return KyDatabaseManager::sharedDB().objectForKey(key).object<KyImageItemModel>();
}

bool KyImageItemModel::isStoredRecordCurrent(KyImageItemModel& stored, const KyFileSystemItem& node) {
  const auto size = stored.size();
  if (!size || *size != node.fileSize()) return false;
  const auto created = usableCreationDate(node.fileCreatedTime());
  const auto date = stored.createdDateTime();
  if (date == created) return true;
  // Earlier versions dated a file by its birth time alone: such a record is this file's all the same, and takes
  // the file's creation date now (and is stored so).
  if (!date || created == usableCreationDate(node.birthTime()) || date != usableCreationDate(node.birthTime()))
    return false;
  stored.setCreatedDateTime(created);
  if (const auto self = stored.weak_from_this().lock(); self && node.iNodeNumber() != 0)
    KyDatabaseManager::sharedDB().setObject(self, node.iNodeIdentifier());
  return true;
}

bool KyImageItemModel::dropStoredDataIfStale(const KyFileSystemItem& node) {
  if (node.iNodeNumber() == 0) return false;
  const auto stored = storedRecordForKey(node.iNodeIdentifier());
  if (!stored || isStoredRecordCurrent(*stored, node)) return false;
  forgetFileData(node.iNodeNumber());
  return true;
}

void KyImageItemModel::forgetFileData(std::uint64_t iNode) {
  KyLogInfo("Inode %llu now holds another file; dropping the stored data of the earlier one",
            static_cast<unsigned long long>(iNode));
  auto& db = KyDatabaseManager::sharedDB();
  db.removeObjectForKey(std::to_string(iNode));
  db.removeObjectForKey(KyFSItemUtitlity::fileTagKey(iNode));
  db.removeObjectForKey(KyExifInfoModel::databaseKeyByINode(iNode));
  db.removeObjectForKey(faceInfoKey(iNode));
  // The screenshot verdict of the earlier file.
  db.removeObjectForKey("screenShot_" + std::to_string(iNode));
}

std::shared_ptr<KyImageItemModel> KyImageItemModel::recordForNode(const std::shared_ptr<KyFileSystemItem>& node,
                                                                  std::weak_ptr<KyImageItemModelDelegate> delegate) {
  if (!std::dynamic_pointer_cast<KyFSImageItem>(node) && !std::dynamic_pointer_cast<KyFSVideoItem>(node)) return nullptr;
  if (node->iNodeNumber() == 0) return recordFromStored(node, nullptr, std::move(delegate));
  return recordFromStored(node, storedRecordForKey(node->iNodeIdentifier()), std::move(delegate));
}

std::vector<std::shared_ptr<KyImageItemModel>> KyImageItemModel::recordsForNodes(
    const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes) {
  KyFileSystemRegisterClasses();
  std::vector<std::shared_ptr<KyImageItemModel>> out(nodes.size());
  // One look-up for the stored records of a batch of nodes with a key of their own (bounded: the stored bytes of a
  // batch are held at once).
  constexpr std::size_t kBatch = 512;
  for (std::size_t from = 0; from < nodes.size(); from += kBatch) {
    lookUpKeyedBatch(
        from, std::min(nodes.size(), from + kBatch),
        [&](std::size_t i) -> std::optional<std::string> {
          const auto& n = nodes[i];
          if (!n) return std::nullopt;
          if (n->iNodeNumber() == 0 ||
              (!std::dynamic_pointer_cast<KyFSImageItem>(n) && !std::dynamic_pointer_cast<KyFSVideoItem>(n))) {
            out[i] = recordForNode(n);  // no key of its own, or neither an image nor a movie
            return std::nullopt;
          }
          return n->iNodeIdentifier();
        },
        [](const std::vector<std::string>& keys) { return KyDatabaseManager::sharedDB().objectsForKeys(keys); },
        [&](std::size_t i, auto& value) {
          out[i] = recordFromStored(nodes[i], value.template object<KyImageItemModel>(), {});
        });
  }
  return out;
}

std::shared_ptr<KyImageItemModel> KyImageItemModel::recordFromStored(const std::shared_ptr<KyFileSystemItem>& node,
                                                                     std::shared_ptr<KyImageItemModel> stored,
                                                                     std::weak_ptr<KyImageItemModelDelegate> delegate) {
  const auto image = std::dynamic_pointer_cast<KyFSImageItem>(node);
  const auto video = image ? nullptr : std::dynamic_pointer_cast<KyFSVideoItem>(node);
  if (!image && !video) return nullptr;
  const auto makeNew = [&] {
    return image ? std::make_shared<KyImageItemModel>(image, delegate)
                 : std::make_shared<KyImageItemModel>(video, delegate);
  };
  // Without an inode there is no key of this file's own ("0" would be shared by every unreadable file).
  if (node->iNodeNumber() == 0) return makeNew();

  const std::string key = node->iNodeIdentifier();
  if (stored) {
    if (isStoredRecordCurrent(*stored, *node)) {
      if (image) {
        stored->setFileNode(image);
      } else {
        stored->setVideoNode(video);
      }
      stored->setDelegate(delegate);
      return stored;
    }
    forgetFileData(node->iNodeNumber());
    node->updateFileTag(0);
  }
  auto record = makeNew();
  KyDatabaseManager::sharedDB().setObject(record, key);
  return record;
}

// --- Nodes and identity ---

std::shared_ptr<KyFSImageItem> KyImageItemModel::fileNode() const {
  std::lock_guard lock(mu_);
  return fileNode_;
}

void KyImageItemModel::setFileNode(const std::shared_ptr<KyFSImageItem>& node) {
  {
    std::lock_guard lock(mu_);
    fileNode_ = node;
    takeNodeLocked(kNodeTypeImage, node.get(), PathSource::kFileNode);
  }
  ky::internal::noteCalendarKeyChange();  // another name, and the node's date
}

std::shared_ptr<KyFSVideoItem> KyImageItemModel::videoNode() const {
  std::lock_guard lock(mu_);
  return videoNode_;
}

void KyImageItemModel::setVideoNode(const std::shared_ptr<KyFSVideoItem>& node) {
  {
    std::lock_guard lock(mu_);
    videoNode_ = node;
    takeNodeLocked(kNodeTypeVideo, node.get(), PathSource::kVideoNode);
  }
  ky::internal::noteCalendarKeyChange();
}

void KyImageItemModel::takeNodeLocked(std::uint64_t type, const KyFileSystemItem* node, PathSource source) {
  nodeType_ = type;
  ownPath_.reset();
  ownName_.reset();
  pathSource_ = nameSource_ = node ? source : PathSource::kOwn;
  iNodeNumber_ = node ? node->iNodeNumber() : 0;
}

std::optional<std::string> KyImageItemModel::getIdentifier() const {
  std::lock_guard lock(mu_);
  if (nodeType_ == kNodeTypeVideo && videoNode_) return videoNode_->iNodeIdentifier();
  if (nodeType_ == kNodeTypeImage && fileNode_) return fileNode_->iNodeIdentifier();
  return std::nullopt;
}

std::optional<std::uint64_t> KyImageItemModel::getInodeNumber() const {
  std::lock_guard lock(mu_);
  if (nodeType_ == kNodeTypeVideo && videoNode_) return videoNode_->iNodeNumber();
  if (nodeType_ == kNodeTypeImage && fileNode_) return fileNode_->iNodeNumber();
  return std::nullopt;
}

std::shared_ptr<KyFSImageItem> KyImageItemModel::getExistsFileNode() const {
  const auto path = filePath();
  if (!path.empty()) return KyFSImageItem::createNewFileNodeWithURL(path);
  return fileNode();
}

bool KyImageItemModel::isEqualToRecord(const KyImageItemModel& other) const {
  if (this == &other) return true;
  if (typeid(*this) != typeid(KyImageItemModel) || typeid(other) != typeid(KyImageItemModel)) return false;
  return iNodeNumber() == other.iNodeNumber() && filePath() == other.filePath();
}

std::size_t KyImageItemModel::hash() const {
  std::lock_guard lock(mu_);
  std::size_t h = std::hash<std::string>()(pathTextLocked());
  return h ^ (std::hash<std::uint64_t>()(iNodeNumber_) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

bool KyImageItemModel::isEqual(const platform::Coding& other) const {
  const auto* record = dynamic_cast<const KyImageItemModel*>(&other);
  return record != nullptr && isEqualToRecord(*record);
}

// --- Plain fields ---

// The same for the members kept apart: an unset one reads as its empty value, and setting an empty value to a
// record without the others makes no room for it.
#define KY_RARE_FIELD(Type, getter, setter, member)                  \
  Type KyImageItemModel::getter() const {                            \
    std::lock_guard lock(mu_);                                       \
    return rare_ ? rare_->member : Type();                           \
  }                                                                  \
  void KyImageItemModel::setter(Type value) {                        \
    std::lock_guard lock(mu_);                                       \
    if (value != Type() || rare_) rare().member = std::move(value);  \
  }

#define KY_RECORD_FIELD(Type, getter, setter, member)  \
  Type KyImageItemModel::getter() const {              \
    std::lock_guard lock(mu_);                         \
    return member;                                     \
  }                                                    \
  void KyImageItemModel::setter(Type value) {          \
    std::lock_guard lock(mu_);                         \
    member = std::move(value);                         \
  }

std::string KyImageItemModel::fileName() const {
  std::lock_guard lock(mu_);
  return fileNameLocked();
}

std::string KyImageItemModel::fileNameLocked() const {
  if (nameSource_ != PathSource::kOwn) return LumarchPath::lastPathComponentOfText(nodeTextLocked(nameSource_));
  return ownName_ ? *ownName_ : std::string();
}

void KyImageItemModel::setOwnText(PathSource& source, std::unique_ptr<std::string>& own, std::string text) {
  source = PathSource::kOwn;
  if (text.empty())
    own.reset();
  else
    own = std::make_unique<std::string>(std::move(text));
}

void KyImageItemModel::setOwnNameLocked(std::string name) { setOwnText(nameSource_, ownName_, std::move(name)); }

void KyImageItemModel::setFileName(std::string name) {
  {
    std::lock_guard lock(mu_);
    if (nameSource_ == PathSource::kOwn || name != fileNameLocked()) setOwnNameLocked(std::move(name));
  }
  ky::internal::noteCalendarKeyChange();  // the grids order by name within a date
}
std::filesystem::path KyImageItemModel::filePath() const {
  std::lock_guard lock(mu_);
  return pathTextLocked();
}

void KyImageItemModel::setFilePath(std::filesystem::path url) {
  std::lock_guard lock(mu_);
  if (pathSource_ != PathSource::kOwn && url.native() == pathTextLocked()) return;  // still the node's
  setOwnPathLocked(std::move(url).native());
}

const std::string& KyImageItemModel::nodeTextLocked(PathSource source) const {
  static const std::string kNone;
  switch (source) {
    case PathSource::kFileNode:
      return fileNode_ ? fileNode_->fileURLText() : kNone;
    case PathSource::kVideoNode:
      return videoNode_ ? videoNode_->fileURLText() : kNone;
    case PathSource::kOwn:
      break;
  }
  return kNone;
}

const std::string& KyImageItemModel::pathTextLocked() const {
  // The node's text, or the own one; for kOwn nodeTextLocked gives the empty text.
  if (pathSource_ != PathSource::kOwn || !ownPath_) return nodeTextLocked(pathSource_);
  return *ownPath_;
}

void KyImageItemModel::setOwnPathLocked(std::string text) { setOwnText(pathSource_, ownPath_, std::move(text)); }

KY_RECORD_FIELD(std::uint64_t, iNodeNumber, setINodeNumber, iNodeNumber_)
KY_RARE_FIELD(std::shared_ptr<platform::Coding>, placeMark, setPlaceMark, placeMark)
KY_RARE_FIELD(std::shared_ptr<KyLocation>, location, setLocation, location)
KY_RECORD_FIELD(std::int64_t, width, setWidth, width_)
KY_RECORD_FIELD(std::int64_t, height, setHeight, height_)
std::optional<platform::Date> KyImageItemModel::createdDateTime() const {
  std::lock_guard lock(mu_);
  return createdDateTime_;
}

void KyImageItemModel::setCreatedDateTime(std::optional<platform::Date> date) {
  {
    std::lock_guard lock(mu_);
    createdDateTime_ = date;
  }
  ky::internal::noteCalendarKeyChange();
}
KY_RECORD_FIELD(std::optional<std::int64_t>, size, setSize, size_)
KY_RARE_FIELD(std::int64_t, usingFaceIndex, setUsingFaceIndex, usingFaceIndex)
KY_RECORD_FIELD(std::uint64_t, nodeType, setNodeType, nodeType_)
KY_RARE_FIELD(std::optional<std::string>, videoTime, setVideoTime, videoTime)
KY_RECORD_FIELD(std::int64_t, index, setIndex, index_)

#undef KY_RECORD_FIELD
#undef KY_RARE_FIELD

platform::Value KyImageItemModel::imageHeader() const {
  std::lock_guard lock(mu_);
  const auto header = headerLocked();
  return header ? *header : platform::Value();
}

void KyImageItemModel::setImageHeader(platform::Value header) {
  auto shared = header.isNull() ? nullptr : std::make_shared<const platform::Value>(std::move(header));
  std::lock_guard lock(mu_);
  imageHeader_ = std::move(shared);
  storedHeader_ = {};
  headerReleased_ = false;
}

std::shared_ptr<KyImageItemModelDelegate> KyImageItemModel::delegate() const {
  std::lock_guard lock(mu_);
  return delegate_.lock();
}

void KyImageItemModel::setDelegate(std::weak_ptr<KyImageItemModelDelegate> delegate) {
  std::lock_guard lock(mu_);
  delegate_ = std::move(delegate);
}

std::int64_t KyImageItemModel::fileSize() const {
  std::lock_guard lock(mu_);
  if (nodeType_ == kNodeTypeVideo) return videoNode_ ? videoNode_->fileSize() : 0;
  return fileNode_ ? fileNode_->fileSize() : 0;
}

bool KyImageItemModel::isExternalDeviceFile() const {
  std::lock_guard lock(mu_);
  const KyFileSystemItem* node = nodeType_ == kNodeTypeVideo ? static_cast<const KyFileSystemItem*>(videoNode_.get())
                                                              : static_cast<const KyFileSystemItem*>(fileNode_.get());
  return (node != nullptr && node->isExternalDeviceFile()) || isExternalDeviceFile_;
}

void KyImageItemModel::setIsExternalDeviceFile(bool v) {
  std::lock_guard lock(mu_);
  isExternalDeviceFile_ = v;
}

bool KyImageItemModel::isPhotoLibraryFile() const {
  std::lock_guard lock(mu_);
  if (fileNode_) return fileNode_->isPhotoLibraryFile();
  return videoNode_ && videoNode_->isPhotoLibraryFile();
}

std::string KyImageItemModel::getImageType() const {
  const std::string ext = filePath().extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

std::string KyImageItemModel::fileExtensionType() const {
  std::string ext = std::filesystem::path(fileName()).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string KyImageItemModel::getImageFolderName() const {
  return LumarchPath::lastPathComponent(filePath().parent_path());
}

// --- Grade ---

std::int64_t KyImageItemModel::grade() const {
  const auto inode = iNodeNumber();
  // A record without an inode has no tag of its own; its grade stays in the field.
  if (KyMigrationManager::fileTagMigrated() && inode != 0) {
    if (const auto tag = KyFSItemUtitlity::storedFileTagWithINode(inode))
      return KyFSItemUtitlity::imageGradeFromFileTag(*tag);
  }
  return storedGrade();
}

std::int64_t KyImageItemModel::storedGrade() const {
  std::lock_guard lock(mu_);
  return grade_;
}

namespace {

// Number of decimal digits of `n` (n > 0).
int decimalDigits(std::uint64_t n) {
  int d = 0;
  for (; n != 0; n /= 10) ++d;
  return d;
}

}  // namespace

std::vector<std::int64_t> KyImageItemModel::gradesOfRecords(std::span<const std::shared_ptr<KyImageItemModel>> records) {
  std::vector<std::int64_t> out(records.size(), 0);
  const bool tagged = KyMigrationManager::fileTagMigrated();
  struct Keyed {
    std::uint64_t inode;
    std::size_t index;
  };
  std::vector<Keyed> keyed;  // the records that may have a tag, by inode
  keyed.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i]) continue;
    std::uint64_t inode;
    {
      std::lock_guard lock(records[i]->mu_);
      inode = tagged ? records[i]->iNodeNumber_ : 0;
      out[i] = records[i]->grade_;  // a record without an inode or a tag keeps its grade in the field
    }
    if (inode != 0) keyed.push_back({inode, i});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.inode < b.inode; });

  // Few files carry a grade, so most runs of inodes have no tag in the store at all: one range look-up answers a
  // run of them, and only the runs that hold a tag are split until their tags are read key by key. A tag's key is
  // "tag" and the inode in decimal: among inodes of one digit count, the keys' byte order is the inodes' order.
  constexpr std::size_t kTagBatch = 256;  // keys per look-up: its buffers stay small on each counting thread
  constexpr std::size_t kReadBelow = 64;  // a run this short is read rather than split
  const auto readTags = [&](std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; b += kTagBatch) {
      lookUpKeyedBatch(
          b, std::min(to, b + kTagBatch),
          [&](std::size_t k) -> std::optional<std::string> { return KyFSItemUtitlity::fileTagKey(keyed[k].inode); },
          [](const std::vector<std::string>& keys) { return KyDatabaseManager::sharedDB().dataForKeys(keys); },
          [&](std::size_t k, const auto& tag) {
            if (tag) out[keyed[k].index] = KyFSItemUtitlity::imageGradeFromFileTag(KyRocksDB::int32FromStoredBytes(*tag));
          });
    }
  };
  // Runs [from, to) of `keyed` whose inodes have one digit count; a stack rather than recursion.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t from = 0; from < keyed.size();) {
    const int digits = decimalDigits(keyed[from].inode);
    std::size_t to = from + 1;
    while (to < keyed.size() && decimalDigits(keyed[to].inode) == digits) ++to;
    runs.emplace_back(from, to);
    from = to;
  }
  while (!runs.empty()) {
    const auto [from, to] = runs.back();
    runs.pop_back();
    if (to - from < kReadBelow) {
      readTags(from, to);
      continue;
    }
    // Every key of the run lies from its first inode's key to just past its last one's (the store may answer
    // "maybe" when it cannot tell: the run is then read).
    const std::string first = KyFSItemUtitlity::fileTagKey(keyed[from].inode);
    const std::string past = KyFSItemUtitlity::fileTagKey(keyed[to - 1].inode) + '\x01';
    if (!KyDatabaseManager::sharedDB().hasKeyInRange(first, past)) continue;
    const std::size_t middle = from + (to - from) / 2;
    runs.emplace_back(middle, to);
    runs.emplace_back(from, middle);
  }
  return out;
}

bool KyImageItemModel::setGrade(std::int64_t grade) {
  const auto inode = iNodeNumber();
  if (KyMigrationManager::fileTagMigrated() && inode != 0) {
    if (!KyFSItemUtitlity::setFileTag(KyFSItemUtitlity::getFileItemTagWithImageGrade(grade), inode)) return false;
  }
  std::lock_guard lock(mu_);
  grade_ = grade;
  return true;
}

void KyImageItemModel::updateGrade(std::int64_t grade) {
  setGrade(grade);
  const auto self = weak_from_this().lock();  // records are shared; one that is not has no page to tell
  if (const auto d = delegate(); d && self) d->updateImageModelGrade(self);
}

void KyImageItemModel::updateSelfGrade(std::int64_t grade) {
  setGrade(grade);
  const auto self = weak_from_this().lock();
  if (const auto d = delegate(); d && self) d->updateSelfImageModelGrade(self);
}

// --- Faces and shot date ---

std::shared_ptr<platform::Coding> KyImageItemModel::imageFaceInfo() {
  std::uint64_t inode;
  {
    std::lock_guard lock(mu_);
    if (rare_ && rare_->imageFaceInfo) return rare_->imageFaceInfo;
    inode = iNodeNumber_ != 0 ? iNodeNumber_ : (fileNode_ ? fileNode_->iNodeNumber() : 0);
  }
  auto info = KyDatabaseManager::sharedDB().objectForKey(faceInfoKey(inode)).asObject();
  std::lock_guard lock(mu_);
  if (!info) return rare_ ? rare_->imageFaceInfo : nullptr;  // none stored: nothing to keep
  if (!rare().imageFaceInfo) rare_->imageFaceInfo = std::move(info);
  return rare_->imageFaceInfo;
}

void KyImageItemModel::setImageFaceInfo(std::shared_ptr<platform::Coding> info) {
  std::lock_guard lock(mu_);
  if (info || rare_) rare().imageFaceInfo = std::move(info);
}

std::optional<platform::Date> KyImageItemModel::shotDate() const {
  {
    std::lock_guard lock(mu_);
    if (shotDate_) return *shotDate_;
  }
  std::optional<platform::Date> answer;
  if (const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)) {
    const auto exif = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(iNodeNumber())).object<KyExifInfoModel>();
    if (exif && exif->resolvedState == KyExifInfoModel::kResolved) answer = exif->shotDate;
  }
  std::lock_guard lock(mu_);
  if (!shotDate_) shotDate_ = answer;
  return *shotDate_;
}

bool KyImageItemModel::takeShotDateFromSummary(const KyExifInfoModel& summary) {
  if (summary.resolvedState != KyExifInfoModel::kResolved || summary.iNode != iNodeNumber()) return false;
  bool moved = false;
  if (summary.shotDate) {
    std::shared_ptr<KyFileSystemItem> node = fileNode();
    if (!node) node = videoNode();
    if (node && node->iNodeNumber() == summary.iNode) moved = node->takeEarlierCreationDate(*summary.shotDate);
  }
  std::lock_guard lock(mu_);
  if (shotDate_ && *shotDate_ == summary.shotDate) return moved;
  shotDate_ = summary.shotDate;
  return true;
}

std::optional<platform::Date> KyImageItemModel::originalDate() const {
  const auto created = createdDateTime();
  std::shared_ptr<KyFileSystemItem> node = fileNode();
  if (!node) node = videoNode();
  if (!node) return created;
  // Only a node that took a shot date has news for the record (which may carry a date set on purpose).
  const auto taken = node->createdTime();
  if (!taken || taken == node->fileCreatedTime()) return created;
  const auto witnessed = usableCreationDate(taken);
  if (witnessed && (!created || *witnessed < *created)) return witnessed;
  return created;
}

// --- Storage and coding ---

std::shared_ptr<platform::Coding> KyImageItemModel::dataStoreObject() const {
  auto reduced = std::make_shared<KyImageItemModel>();
  bool released = false;
  std::uint64_t inode = 0;
  {
    std::lock_guard lock(mu_);
    released = headerReleased_ && !imageHeader_ && !storedHeader_.isStored();
    inode = iNodeNumber_;
  }
  // A header let go after it was stored: the stored record still has it.
  if (released && inode != 0) {
    if (const auto stored = storedRecordForKey(std::to_string(inode))) {
      std::lock_guard storedLock(stored->mu_);
      reduced->imageHeader_ = stored->imageHeader_;
      reduced->storedHeader_ = stored->storedHeader_;
    }
  }
  std::lock_guard lock(mu_);
  reduced->setOwnPathLocked(pathTextLocked());
  reduced->setOwnNameLocked(fileNameLocked());
  reduced->iNodeNumber_ = iNodeNumber_;
  reduced->size_ = size_;
  reduced->height_ = height_;
  reduced->width_ = width_;
  if (!released) {
    reduced->imageHeader_ = imageHeader_;
    reduced->storedHeader_ = storedHeader_;
  }
  reduced->createdDateTime_ = createdDateTime_;
  reduced->nodeType_ = nodeType_;
  if (rare_) {
    auto& kept = reduced->rare();
    kept.placeMark = rare_->placeMark;
    kept.usingFaceIndex = rare_->usingFaceIndex;
    kept.videoTime = rare_->videoTime;
  }
  // Before the tag migration the grade lives only in the record: the stored copy keeps it so the migration
  // can carry it into the tag store.
  reduced->grade_ = grade_;
  return reduced;
}

void KyImageItemModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // The grade and the faces come from their operations, which may read the database: take them first, without
  // holding the record's lock.
  const std::int64_t gradeValue = grade();
  const auto faces = const_cast<KyImageItemModel*>(this)->imageFaceInfo();
  std::lock_guard lock(mu_);
  if (fileNode_) coder.encodeObject(platform::Value(fileNode_), "fileNode");
  coder.encodeString(fileNameLocked(), "fileName");
  if (const std::string& path = pathTextLocked(); !path.empty())
    coder.encodeUrl(LumarchPath::fileURLStringOfPathText(path), "filePath");
  coder.encodeUInt64(iNodeNumber_, "iNodeNumber");
  if (rare_ && rare_->placeMark) coder.encodeObject(platform::Value(rare_->placeMark), "placeMark");
  coder.encodeDouble(static_cast<double>(width_), "width");
  coder.encodeDouble(static_cast<double>(height_), "height");
  if (createdDateTime_) coder.encodeDate(*createdDateTime_, "createdDateTime");
  if (size_) coder.encodeObject(platform::Value(*size_), "imageSize");
  coder.encodeInt64(gradeValue, "imageGrade");
  if (faces) coder.encodeObject(platform::Value(faces), "imageFaceInfo");
  coder.encodeInt64(rare_ ? rare_->usingFaceIndex : 0, "usingFaceIndex");
  if (videoNode_) coder.encodeObject(platform::Value(videoNode_), "videoNode");
  coder.encodeUInt64(nodeType_, "nodeType");
  if (const auto header = headerLocked()) coder.encodeObject(*header, "imageHeader");
}

bool KyImageItemModel::initWithCoder(platform::KeyedUnarchiver& coder) {
  using platform::ArchiveClass;
  // Every stored record is read through here: the allowed classes are made once.
  static const platform::ClassSet kFileNodeClasses{KyFSImageItem::kClassName};
  static const platform::ClassSet kVideoNodeClasses{KyFSVideoItem::kClassName};
  static const platform::ClassSet kPlacemarkClasses{kPlacemarkClassName};
  static const platform::ClassSet kNumberClasses{ArchiveClass::kNumber};
  static const platform::ClassSet kFaceInfoClasses{kFaceInfoClassName};
  // The header is the largest part of a record and most readers never look at it: it is read when first asked for.
  static const auto kHeaderClasses = std::make_shared<const platform::ClassSet>(platform::ClassSet{
      ArchiveClass::kDictionary, ArchiveClass::kNumber, ArchiveClass::kString, ArchiveClass::kMutableArray,
      ArchiveClass::kArray, ArchiveClass::kData});
  // Only the named classes (and their registered subclasses) are read, so the casts below always hold.
  auto fileNode = coder.decodeObjectOfClasses("fileNode", kFileNodeClasses).object<KyFSImageItem>();
  auto fileName = coder.decodeString("fileName");
  auto fileUrl = coder.decodeUrl("filePath");
  const auto inode = coder.decodeUInt64("iNodeNumber");
  auto placeMark = coder.decodeObjectOfClasses("placeMark", kPlacemarkClasses).asObject();
  const double width = coder.decodeDouble("width");
  const double height = coder.decodeDouble("height");
  const auto created = coder.decodeDate("createdDateTime");
  const auto size = coder.decodeObjectOfClasses("imageSize", kNumberClasses).asInt64();
  const auto grade = coder.decodeInt64("imageGrade");
  auto faces = coder.decodeObjectOfClasses("imageFaceInfo", kFaceInfoClasses).asObject();
  const auto faceIndex = coder.decodeInt64("usingFaceIndex");
  auto videoNode = coder.decodeObjectOfClasses("videoNode", kVideoNodeClasses).object<KyFSVideoItem>();
  const auto nodeType = coder.decodeUInt64("nodeType");
  auto header = coder.decodeDeferred("imageHeader", kHeaderClasses);
  if (coder.failed()) return false;

  std::lock_guard lock(mu_);
  fileNode_ = std::move(fileNode);
  setOwnNameLocked(std::move(fileName).value_or(""));
  setOwnPathLocked(fileUrl ? LumarchPath::pathTextFromOwnedFileURLString(std::move(*fileUrl)).value_or("") : std::string());
  iNodeNumber_ = inode;
  if (placeMark || rare_) rare().placeMark = std::move(placeMark);
  width_ = wholePixels(width);
  height_ = wholePixels(height);
  createdDateTime_ = created;
  size_ = size;
  // After the tag migration the grade is read from the tag store; the stored field is kept as it was.
  grade_ = grade;
  if (faces || rare_) rare().imageFaceInfo = std::move(faces);
  if (faceIndex != 0 || rare_) rare().usingFaceIndex = faceIndex;
  videoNode_ = std::move(videoNode);
  nodeType_ = nodeType;
  imageHeader_ = nullptr;
  storedHeader_ = std::move(header);
  return true;
}
