#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/Digest.h"
#include "platform/system/ExtendedAttributes.h"
#include "platform/system/FileInfo.h"

namespace {

// Status times keep whole seconds only.
platform::Date wholeSeconds(const platform::Date& d) {
  return platform::Date::fromTimeIntervalSince1970(std::floor(d.timeIntervalSince1970()));
}

std::string formatWithSharedFormatter(const std::optional<platform::Date>& date, bool withMonth) {
  if (!date) return {};
  // One formatter per pattern for the process, with the default locale and time zone.
  static const platform::DateFormatter year("yyyy");
  static const platform::DateFormatter yearMonth("yyyyMM");
  return (withMonth ? yearMonth : year).string(*date);
}

}  // namespace

KyFileSystemItem::KyFileSystemItem() { KyFileSystemRegisterClasses(); }

KyFileSystemItem::KyFileSystemItem(const std::filesystem::path& url, const std::shared_ptr<KyFileSystemItem>& parent)
    : parent_(parent) {
  KyFileSystemRegisterClasses();
  fullPath_ = LumarchPath::localPath(url.native());
  configMember(nullptr);
}

KyFileSystemItem::KyFileSystemItem(const std::filesystem::path& url, TagReadLater) {
  KyFileSystemRegisterClasses();
  fullPath_ = LumarchPath::localPath(url.native());
  tagPending_.store(true, std::memory_order_relaxed);
  configMember(nullptr);
}

KyFileSystemItem::KyFileSystemItem(const ResolvedPath& resolved) {
  KyFileSystemRegisterClasses();
  fullPath_ = resolved.path.native();
  configMember(resolved.facts);
}

KyFileSystemItem::~KyFileSystemItem() = default;

void KyFileSystemItem::setFullPath(const std::filesystem::path& p) {
  if (p.native() == fullPath_) return;
  if (!fileURL_) fileURL_ = std::make_unique<std::string>(fullPath_);  // the URL stays
  keepTitleOfPath();
  fullPath_ = p.native();
}

void KyFileSystemItem::setFileURL(const std::filesystem::path& u) {
  if (u.native() == fullPath_) {
    fileURL_.reset();
  } else {
    fileURL_ = std::make_unique<std::string>(u.native());
  }
}

void KyFileSystemItem::configMember(const platform::FileFacts* known) {
  std::optional<platform::FileFacts> read;
  if (known == nullptr && !fullPath_.empty()) {
    read = platform::fileFacts(fullPath_, /*followSymlinks=*/true);
    known = read ? &*read : nullptr;
  }
  if (known == nullptr) {
    iNodeNumber_ = 0;
    fileSize_ = 0;
    createdTime_.reset();
    lastModifyTime_.reset();
    tagPending_.store(false, std::memory_order_relaxed);  // tag 0, as for any node that cannot be examined
    return;
  }
  iNodeNumber_ = known->inode;
  fileSize_ = known->sizeBytes;
  createdTime_ = wholeSeconds(known->creationDate);
  // The birth time is the file's identity in stored records written before the creation date was the earliest of
  // the file's dates; it is kept as its distance from that date (a large folder has a node per file).
  const double later = std::floor(known->birthTime.timeIntervalSince1970()) - createdTime_->timeIntervalSince1970();
  birthLaterBy_ = later <= 0 ? 0 : later >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(later);
  lastModifyTime_ = wholeSeconds(known->modificationTime);
  if (!tagPending_.load(std::memory_order_relaxed)) readStoredTag();
}

void KyFileSystemItem::readPendingStoredTag() {
  if (tagPending_.exchange(false)) readStoredTag();
}

void KyFileSystemItem::readStoredTag() {
  // The tag store is keyed by inode, and inode numbers are reused: a stored record of another file under this
  // inode means the tag (and everything else kept under the inode) is not this file's.
  std::int32_t tag = 0;
  const auto storedTag =
      KyMigrationManager::fileTagMigrated() ? KyFSItemUtitlity::storedFileTagWithINode(iNodeNumber_) : std::nullopt;
  if (storedTag) {
    tag = *storedTag;
    if (tag != 0 && KyImageItemModel::dropStoredDataIfStale(*this)) tag = 0;
  } else {
    // Before the migration grades live in the stored records. After it, a file that was out of reach when it ran
    // (an unmounted disk) has no tag yet: its record still holds its grade, which moves to the tag store now.
    tag = tagOfStoredRecord();
    if (tag != 0 && KyMigrationManager::fileTagMigrated()) KyFSItemUtitlity::setFileTag(tag, iNodeNumber_);
  }
  fileTag_.store(tag, std::memory_order_relaxed);
}

std::int32_t KyFileSystemItem::tagOfStoredRecord() const {
  const auto stored = KyImageItemModel::storedRecordForKey(iNodeIdentifier());
  if (!stored) return 0;
  if (!KyImageItemModel::isStoredRecordCurrent(*stored, *this)) {
    KyImageItemModel::forgetFileData(iNodeNumber_);
    return 0;
  }
  return KyFSItemUtitlity::getFileItemTagWithImageGrade(stored->storedGrade());
}

void KyFileSystemItem::configMemberValue(const platform::Value& attributes) {
  if (const auto n = attributes.valueForKey("NSFileSystemFileNumber").asUInt64()) iNodeNumber_ = *n;
  if (const auto d = attributes.valueForKey("NSFileCreationDate").asDate()) {
    createdTime_ = *d;
    birthLaterBy_ = 0;
    shotEarlierBy_.store(0, std::memory_order_relaxed);
  }
  if (const auto d = attributes.valueForKey("NSFileModificationDate").asDate()) lastModifyTime_ = *d;
  if (const auto s = attributes.valueForKey("NSFileSize").asInt64()) fileSize_ = *s;
  isMoreItem_ = false;
}

std::optional<std::string> KyFileSystemItem::playTime() const {
  std::lock_guard lock(lazyMu_);
  return extras_ ? extras_->playTime : std::nullopt;
}

void KyFileSystemItem::setPlayTime(std::optional<std::string> text) {
  std::lock_guard lock(lazyMu_);
  if (text || extras_) extras().playTime = std::move(text);
}

std::optional<std::string> KyFileSystemItem::fileHashKey() const {
  if (fullPath_.empty() || iNodeNumber_ == 0) return std::nullopt;
  // Made without temporaries: a duplicate scan asks it of every file of a size shared with another.
  std::string text;
  text.reserve(fullPath_.size() + 21);
  text += fullPath_;
  text += '|';
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, iNodeNumber_).ptr);
  static const std::string kPrefix = fileHashKeyPrefix() + "_";
  std::string key;
  key.reserve(kPrefix.size() + 32);
  key += kPrefix;
  key += platform::md5Hex(text);
  return key;
}

std::string KyFileSystemItem::localizedTitle() const {
  std::lock_guard lock(lazyMu_);
  if (localizedTitle_) return *localizedTitle_;
  titleReadFromPath_ = true;
  return LumarchPath::lastPathComponentOfText(fullPath_);
}

void KyFileSystemItem::setLocalizedTitle(std::string title) {
  std::lock_guard lock(lazyMu_);
  localizedTitle_ = std::make_unique<std::string>(std::move(title));
}

void KyFileSystemItem::keepTitleOfPath() {
  std::lock_guard lock(lazyMu_);
  if (titleReadFromPath_ && !localizedTitle_)
    localizedTitle_ = std::make_unique<std::string>(LumarchPath::lastPathComponentOfText(fullPath_));
}

bool KyFileSystemItem::isUsableShotDate(const platform::Date& shot, const platform::Date& now) {
  // Local time, as the EXIF date-times themselves are read.
  static const platform::Date kEarliest =
      platform::DateFormatter::parse("1990-01-01 00:00:00", "yyyy-MM-dd HH:mm:ss", "en_US_POSIX")
          .value_or(platform::Date::fromTimeIntervalSince1970(631152000));
  const double t = shot.timeIntervalSince1970();
  return std::isfinite(t) && !(shot < kEarliest) && !(now.addingTimeInterval(86400) < shot);
}

bool KyFileSystemItem::takeEarlierCreationDate(const platform::Date& shot, const platform::Date& now) {
  if (!createdTime_ || !isUsableShotDate(shot, now)) return false;
  const double earlier = createdTime_->timeIntervalSince1970() - std::floor(shot.timeIntervalSince1970());
  if (earlier < 1) return false;
  const auto by = earlier >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(earlier);
  auto held = shotEarlierBy_.load(std::memory_order_relaxed);
  while (held < by)
    if (shotEarlierBy_.compare_exchange_weak(held, by, std::memory_order_relaxed)) {
      ky::internal::noteCalendarKeyChange();  // the grids' month keys taken before no longer hold
      return true;
    }
  return false;
}

int KyFileSystemItem::compare(const KyFileSystemItem& other) const {
  const auto a = createdTime().value_or(platform::Date::distantPast());
  const auto b = other.createdTime().value_or(platform::Date::distantPast());
  if (a < b) return -1;
  if (b < a) return 1;
  const int c = LumarchPath::lastPathComponentOfText(fileURLText()).compare(
      LumarchPath::lastPathComponentOfText(other.fileURLText()));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::size_t KyFileSystemItem::hash() const { return std::hash<const void*>()(this); }

bool KyFileSystemItem::isEqual(const platform::Coding& other) const {
  const auto* item = dynamic_cast<const KyFileSystemItem*>(&other);
  return item != nullptr && isEqualToItem(*item);
}

std::string KyFileSystemItem::year() const { return formatWithSharedFormatter(date(), false); }
std::string KyFileSystemItem::month() const { return formatWithSharedFormatter(date(), true); }
std::string KyFileSystemItem::sizeString() const { return platform::formatByteCount(fileSize_); }
bool KyFileSystemItem::isSupportedImageFile() const { return MediaFile::isSupportedImageFile(fullPath_); }

void KyFileSystemItem::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeInt64(fileTag(), "fileTag");
  coder.encodeInt64(fileSize_, "fileSize");
  if (createdTime_) coder.encodeDate(*createdTime_, "createdTime");
  if (lastModifyTime_) coder.encodeDate(*lastModifyTime_, "lastModifyTime");
  coder.encodeUInt64(iNodeNumber_, "iNodeNumber");
  coder.encodeInt64(type(), "type");
  coder.encodeString(localizedTitle(), "localizedTitle");
  if (!fullPath_.empty()) coder.encodeString(fullPath_, "fullPath");
  if (!fileURLText().empty()) coder.encodeUrl(LumarchPath::fileURLStringOfPathText(fileURLText()), "fileURL");
  coder.encodeBool(isPhotoLibraryFile_, "isPhotoLibraryFile");
  coder.encodeBool(isExternalDeviceFile(), "isExternalDeviceFile");
  if (const auto t = playTime()) coder.encodeString(*t, "playTime");
}

bool KyFileSystemItem::initWithCoder(platform::KeyedUnarchiver& coder) {
  fileTag_.store(static_cast<std::int32_t>(coder.decodeInt64("fileTag")), std::memory_order_relaxed);
  fileSize_ = coder.decodeInt64("fileSize");
  createdTime_ = coder.decodeDate("createdTime");
  shotEarlierBy_.store(0, std::memory_order_relaxed);
  lastModifyTime_ = coder.decodeDate("lastModifyTime");
  iNodeNumber_ = coder.decodeUInt64("iNodeNumber");
  type_ = coder.decodeInt64("type");
  {
    std::lock_guard lock(lazyMu_);
    auto title = coder.decodeString("localizedTitle");
    localizedTitle_ = title ? std::make_unique<std::string>(std::move(*title)) : nullptr;
    if (auto playTime = coder.decodeString("playTime")) extras().playTime = std::move(playTime);
  }
  setFullPath(coder.decodeString("fullPath").value_or(""));
  if (const auto url = coder.decodeUrl("fileURL")) setFileURL(LumarchPath::pathFromFileURLString(*url).value_or(""));
  isPhotoLibraryFile_ = coder.decodeBool("isPhotoLibraryFile");
  isExternalDeviceFile_ = coder.decodeBool("isExternalDeviceFile");
  isMoreItem_ = false;
  return true;
}
