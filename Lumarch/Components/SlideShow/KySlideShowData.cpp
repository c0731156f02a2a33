/*
 * Holds a slide show's settings and slides, moves them to and from the key-value database, and
 * derives the template, filter and music files from the play style. The raw style id is kept and
 * resolved through the shared style list on each read. Slides are archived as plain paths, and
 * decoding turns each path back into a record. A document needs a uuid before save() does
 * anything, and the class must be registered before an archive is read, which dataOfUUID() sees
 * to.
 */
#include "Lumarch/Components/SlideShow/KySlideShowData.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Components/Cloud/KyCloudServices.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

KySlideShowEffectDefaultDatas& styles() { return KySlideShowEffectDefaultDatas::sharedInstance(); }

}  // namespace

void KySlideShowData::registerClass() {
  static std::once_flag once;
  // The factory uses the Undecoded constructor, so a document about to be decoded starts empty and
  // does not look up the login or draw closing words. That constructor is private, which rules out
  // make_shared.
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass(kClassName, {}, [] {
      return std::shared_ptr<platform::Coding>(new KySlideShowData(Undecoded{}));
    });
  });
}

KySlideShowData::KySlideShowData() { defaultConfig(); }

KySlideShowData::~KySlideShowData() = default;

void KySlideShowData::defaultConfig() {
  // An empty uuid marks the document as unsaved: save() and remove() do nothing until one is set.
  uuid_.clear();
  title_.clear();
  subtitle_.clear();
  // The fallback 0 applies when the style list names no default.
  slideAnimateType_ = styles().defaultSelectedId().value_or(0);
  signType_ = kSignFirstSlide;
  // The signature is fixed as text here, so a later login or logout does not change it. The
  // closing words below are drawn at random, so two default documents can compare unequal.
  signInfo_ = alternativeSignInfo();
  signDescription_ = alternativesignDescription();
  headSignInfo_ = alternativeHeadSignInfo();
  imageList_.clear();
  iCoverNodeNumber_ = 0;
}

void KySlideShowData::changeToDefaultConfigForImages(const Slides& models) {
  // The defaults come first because they empty the slide list. For the same reason `models` must
  // not be this document's own imageList().
  defaultConfig();
  imageList_.insert(imageList_.end(), models.begin(), models.end());
}

// If the default style is 3 and the stored id 7 is not in the list, this returns 3 while
// storedSlideAnimateType() still returns 7.
std::int64_t KySlideShowData::slideAnimateType() const { return styles().effectiveAnimateTypeForType(slideAnimateType_); }

void KySlideShowData::save() const {
  // Without this check all documents lacking a uuid would share the bare key "slideshow_".
  if (uuid_.empty()) return;
  registerClass();
  // The store archives the document now, so later edits of the page do not reach the stored copy.
  auto self = copy();
  KyDatabaseManager::sharedDB().setObject(platform::Value(std::static_pointer_cast<platform::Coding>(self)),
                                          storageKey(uuid_));
}

void KySlideShowData::remove() const {
  if (uuid_.empty()) return;
  KyDatabaseManager::sharedDB().removeObjectForKey(storageKey(uuid_));
}

std::shared_ptr<KySlideShowData> KySlideShowData::dataOfUUID(const std::string& uuid) {
  if (uuid.empty()) return nullptr;
  // The archive reader can only build a class it knows, and this may be the first use of the class
  // in the process.
  registerClass();
  return KyDatabaseManager::sharedDB().objectForKey(storageKey(uuid)).object<KySlideShowData>();
}

bool KySlideShowData::isEqual(const platform::Coding& other) const {
  if (this == &other) return true;
  // The exact type is compared, so an object of a derived class is never equal; it also makes the
  // cast below valid.
  if (typeid(other) != typeid(KySlideShowData)) return false;
  return isEqualToData(static_cast<const KySlideShowData&>(other));
}

bool KySlideShowData::isEqualToData(const KySlideShowData& other) const {
  // Repeated here because this method can be called directly, without isEqual().
  if (typeid(other) != typeid(KySlideShowData) || typeid(*this) != typeid(KySlideShowData)) return false;
  if (uuid_ != other.uuid_ || title_ != other.title_ || subtitle_ != other.subtitle_ ||
      headSignInfo_ != other.headSignInfo_)
    return false;
  // Effective ids are compared, so two documents with different unknown ids are equal here: both
  // resolve to the default.
  if (slideAnimateType() != other.slideAnimateType()) return false;
  if (signInfo_ != other.signInfo_ || signDescription_ != other.signDescription_) return false;
  if (iCoverNodeNumber_ != other.iCoverNodeNumber_) return false;
  if (imageList_.size() != other.imageList_.size()) return false;
  for (std::size_t i = 0; i < imageList_.size(); ++i) {
    const auto& a = imageList_[i];
    const auto& b = other.imageList_[i];
    // The same record, or two empty slots, matches without a closer look. The next line must rule
    // out a single null before it dereferences either side.
    if (a == b) continue;
    if (!a || !b || !a->isEqualToRecord(*b)) return false;
  }
  return true;
}

std::shared_ptr<KySlideShowData> KySlideShowData::copy() const {
  // Starting from the empty constructor avoids computing defaults that would be overwritten at
  // once. A new field has to be added to the list below, or copies lose it, and save() stores a
  // copy.
  auto out = std::shared_ptr<KySlideShowData>(new KySlideShowData(Undecoded{}));
  out->uuid_ = uuid_;
  out->title_ = title_;
  out->subtitle_ = subtitle_;
  // The raw id is copied, not the effective one, so an unknown id survives copying.
  out->slideAnimateType_ = slideAnimateType_;
  out->signType_ = signType_;
  out->signInfo_ = signInfo_;
  out->signDescription_ = signDescription_;
  out->headSignInfo_ = headSignInfo_;
  // The list is separate but its records are shared: adding or removing slides in one document
  // leaves the other alone, while a change to a record shows in both.
  out->imageList_ = imageList_;
  out->iCoverNodeNumber_ = iCoverNodeNumber_;
  out->albumDate_ = albumDate_;
  return out;
}

std::optional<platform::Date> KySlideShowData::captionDate() const {
  if (albumDate_) return albumDate_;
  // Play order decides, not age: for slides with no date, 2 May and 1 May the result is 2 May.
  for (const auto& asset : imageAssets())
    if (auto date = asset->creationDate()) return date;
  return std::nullopt;
}

std::string KySlideShowData::alternativeSignInfo() {
  auto& login = KyLoginManager::sharedManager();
  const std::string name = login.isLogin() ? login.userNickname() : std::string(kProductName);
  return "Design by " + name;
}

std::string KySlideShowData::alternativesignDescription() {
  static std::mutex mu;  // guards the generator
  static std::mt19937 generator{std::random_device{}()};
  // Drawing a number changes the generator's state, so concurrent callers have to take turns.
  std::lock_guard<std::mutex> lock(mu);
  // The remainder is 0 or 1, an index into the two closing texts; for example, 7 gives 1. A third
  // text would need a new divisor.
  return kClosingWords[generator() % 2];
}

// Resolves the id first, so an unknown style yields the default style's template. The static form
// passes its argument to the style list as given; the music pair below works the same way.
std::string KySlideShowData::templateFilePath() const { return templateFilePathWithAnimateType(slideAnimateType()); }

std::string KySlideShowData::templateFilePathWithAnimateType(std::int64_t type) {
  return styles().templateFilePathWithAnimateType(type);
}

std::string KySlideShowData::filterFilePath() const {
  return styles().filterFilePathWithAnimateType(slideAnimateType());
}

std::filesystem::path KySlideShowData::musicFileURL() const { return musicFilePathWithAnimateType(slideAnimateType()); }

std::filesystem::path KySlideShowData::musicFilePathWithAnimateType(std::int64_t type) {
  return styles().musicFilePathWithAnimateType(type);
}

std::filesystem::path KySlideShowData::slidePath(const KyImageItemModel& slide) {
  // A node with an empty path counts as missing, so an image node without a path still lets the
  // video node supply one.
  if (const auto node = slide.fileNode(); node && !node->fullPathText().empty()) return node->fullPath();
  if (const auto node = slide.videoNode(); node && !node->fullPathText().empty()) return node->fullPath();
  return {};
}

// Because slides can be skipped, positions may differ from imageList(): for slides A, null, B the
// asset of B is at index 1, not 2.
std::vector<std::shared_ptr<OvraStoryAsset>> KySlideShowData::imageAssets() const {
  std::vector<std::shared_ptr<OvraStoryAsset>> out;
  for (const auto& slide : imageList_) {
    if (!slide) continue;
    const std::filesystem::path path = slidePath(*slide);
    if (path.empty()) continue;
    // The program's own video test, so every movie the grids show as a video plays as one (not only mp4/mov).
    if (MediaFile::isVideoFile(path.string())) {
      out.push_back(std::make_shared<OvraStoryAVAsset>(path.string()));
    } else {
      out.push_back(std::make_shared<OvraStoryPHAsset>(path.string()));
    }
  }
  return out;
}

std::shared_ptr<KyImageItemModel> KySlideShowData::imageItemForPath(const std::string& path) {
  std::shared_ptr<KyFileSystemItem> node;
  std::shared_ptr<KyFSImageItem> imageNode;
  std::shared_ptr<KyFSVideoItem> videoNode;
  // From here on only one of the two typed pointers can be set, and `node` points to the same
  // object for the checks common to both kinds.
  if (MediaFile::isVideoFile(path)) {
    videoNode = KyFSVideoItem::createNewFileNodeWithURL(path);
    node = videoNode;
  } else {
    imageNode = KyFSImageItem::createNewFileNodeWithURL(path);
    node = imageNode;
  }
  // When no node could be made, the caller still gets a record rather than null, so a decoded list
  // keeps one slide per stored path.
  if (!node) return std::make_shared<KyImageItemModel>();
  // The stored record is used only while it describes this file (an inode may have been reused since); reading a
  // document never writes records.
  if (node->iNodeNumber() != 0) {
    // An inode number of 0 gives no usable key, so the lookup is skipped and a new record is made.
    auto stored = KyImageItemModel::storedRecordForKey(node->iNodeIdentifier());
    if (stored && KyImageItemModel::isStoredRecordCurrent(*stored, *node)) {
      // The stored record takes over the node just made, so it refers to the path given here.
      if (videoNode) {
        stored->setVideoNode(videoNode);
      } else {
        stored->setFileNode(imageNode);
      }
      return stored;
    }
  }
  return videoNode ? std::make_shared<KyImageItemModel>(videoNode) : std::make_shared<KyImageItemModel>(imageNode);
}

// Keys and kinds: see README.md. The play style written is the effective one, so an id the list no longer has is
// stored as the default's.
void KySlideShowData::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // The keys and integer widths must match the decode calls in initWithCoder(). albumDate_ is left
  // out on purpose: the album keeps it.
  coder.encodeString(uuid_, "uuid");
  coder.encodeString(title_, "title");
  coder.encodeString(subtitle_, "subtitle");
  coder.encodeInt64(slideAnimateType(), "slideAnimateType");
  coder.encodeInt32(signType_, "signType");
  coder.encodeString(signInfo_, "signInfo");
  coder.encodeString(signDescription_, "signDescription");
  coder.encodeString(headSignInfo_, "headSignInfo");
  platform::Value::Array paths;
  for (const auto& slide : imageList_) {
    if (!slide) continue;
    const auto path = slidePath(*slide);
    // Null slides and slides without a path are dropped, so the stored list can be shorter than
    // the one in memory.
    if (!path.empty()) paths.emplace_back(path.string());
  }
  coder.encodeObject(platform::Value(std::move(paths)), "imageList");
  coder.encodeUInt64(iCoverNodeNumber_, "iCoverNodeNumber");
}

bool KySlideShowData::initWithCoder(platform::KeyedUnarchiver& coder) {
  uuid_ = coder.decodeString("uuid").value_or("");
  title_ = coder.decodeString("title").value_or("");
  subtitle_ = coder.decodeString("subtitle").value_or("");
  // The id is taken unchecked; slideAnimateType() resolves it on each read, when the style list
  // may differ from the one at saving.
  slideAnimateType_ = coder.decodeInt64("slideAnimateType");
  signType_ = coder.decodeInt32("signType");
  signInfo_ = coder.decodeString("signInfo").value_or("");
  signDescription_ = coder.decodeString("signDescription").value_or("");
  headSignInfo_ = coder.decodeString("headSignInfo").value_or("");
  iCoverNodeNumber_ = coder.decodeUInt64("iCoverNodeNumber");
  // Cleared first, so decoding into a document that already has slides replaces them instead of
  // appending.
  imageList_.clear();
  // Only an array and strings are accepted for this key, which is the form encodeWithCoder()
  // writes.
  const platform::Value paths =
      coder.decodeObjectOfClasses("imageList", platform::ClassSet{platform::ArchiveClass::kArray,
                                                                  platform::ArchiveClass::kString});
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const platform::Value& p = paths.at(i);
    // An entry that is not a string, or is empty, is skipped and the rest of the list is still
    // read.
    if (!p.isString() || p.stringValue().empty()) continue;
    imageList_.push_back(imageItemForPath(p.stringValue()));
  }
  // Decoding errors collect in the coder and are reported once, here. By then the fields have been
  // overwritten, so after false the document should not be used.
  return !coder.failed();
}
