#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "Lumarch/Components/Story/OvraMediaDecoder.h"
#include "Lumarch/Components/Story/OvraStoryRender.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/Bundle.h"

namespace {

constexpr const char* kImagePrefix = "kTempleteItemImagePrefix_";
constexpr const char* kVideoPrefix = "kTempleteItemVideoPrefix_";

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A picture as the render core takes it: premultiplied RGBA.
std::shared_ptr<ky2d::VxImage> vxImageOf(const platform::Bitmap& b) {
  if (b.isNull()) return nullptr;
  auto image = std::make_shared<ky2d::VxImage>(b.width, b.height, ky2d::kVxImageRGBA);
  if (!image->pixels()) return nullptr;
  for (int y = 0; y < b.height; ++y) {
    std::uint8_t* row = image->pixels() + static_cast<std::size_t>(y) * image->rowBytes();
    for (int x = 0; x < b.width; ++x) {
      const std::uint8_t* p = b.pixel(x, y);
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
      row[x * 4 + 3] = p[3];
    }
  }
  return image;
}

// The picture reduced to fit `display` when it is larger (a zero side leaves it as it is).
OvraImage fitted(OvraImage image, KySize display) {
  if (!image || display.width <= 0 || display.height <= 0) return image;
  if (image->width <= display.width && image->height <= display.height) return image;
  const double s = std::min(display.width / image->width, display.height / image->height);
  OvraImage reduced = OvraStoryCommon::resizeImage(image, std::max(1.0, std::floor(image->width * s)),
                                                   std::max(1.0, std::floor(image->height * s)));
  return reduced ? reduced : image;
}

// The image layer's picture of a file fitted into `display` (zero: full size).
OvraImage pictureOf(const std::string& path, KySize display) {
  std::shared_ptr<KyImage> object = KyImageFactory::thumbnailImageWithContentsOfURL(path, display);
  if (object) {
    if (CGImagePtr thumb = object->thumbnailImage()) return fitted(thumb.shared(), display);
    object->makeImage();
    if (CGImagePtr full = object->CGImage()) return fitted(full.shared(), display);
    return nullptr;
  }
  // Files without a quick picture (DNG) are decoded in full.
  object = KyImageFactory::originalImageWithContentsOfURL(path);
  if (!object) return nullptr;
  object->makeImage();
  CGImagePtr full = object->CGImage();
  return full ? fitted(full.shared(), display) : nullptr;
}

}  // namespace

// --- Items ---

std::int32_t OvraStoryItem::type() const {
  std::lock_guard lock(mu_);
  return type_;
}
void OvraStoryItem::setType(std::int32_t type) {
  std::lock_guard lock(mu_);
  type_ = type;
}
std::string OvraStoryItem::itemid() const {
  std::lock_guard lock(mu_);
  return itemid_;
}
void OvraStoryItem::setItemid(std::string id) {
  std::lock_guard lock(mu_);
  itemid_ = std::move(id);
}
OvraImage OvraStoryItem::image() const {
  std::lock_guard lock(mu_);
  return image_;
}
void OvraStoryItem::setImage(OvraImage image) {
  std::lock_guard lock(mu_);
  image_ = std::move(image);
}
std::vector<OvraImage> OvraStoryItem::images() const {
  std::lock_guard lock(mu_);
  return images_;
}
void OvraStoryItem::setImages(std::vector<OvraImage> images) {
  std::lock_guard lock(mu_);
  images_ = std::move(images);
}
std::shared_ptr<const OvraMovieAsset> OvraStoryItem::video() const {
  std::lock_guard lock(mu_);
  return video_;
}
void OvraStoryItem::setVideo(std::shared_ptr<const OvraMovieAsset> video) {
  std::lock_guard lock(mu_);
  video_ = std::move(video);
}
OvraSize OvraStoryItem::size() const {
  std::lock_guard lock(mu_);
  return size_;
}
void OvraStoryItem::setSize(OvraSize size) {
  std::lock_guard lock(mu_);
  size_ = size;
}
double OvraStoryItem::captureStartTime() const {
  std::lock_guard lock(mu_);
  return captureStartTime_;
}
void OvraStoryItem::setCaptureStartTime(double seconds) {
  std::lock_guard lock(mu_);
  captureStartTime_ = seconds;
}
double OvraStoryItem::captureDuration() {
  std::lock_guard lock(mu_);
  if (captureDuration_ > 0) return captureDuration_;
  if (video_ && video_->duration > 60.0) captureDuration_ = 60.0;
  return captureDuration_;
}
void OvraStoryItem::setCaptureDuration(double seconds) {
  std::lock_guard lock(mu_);
  captureDuration_ = seconds;
}
std::shared_ptr<OvraStoryAsset> OvraStoryItem::ovraStoryAsset() const {
  std::lock_guard lock(mu_);
  return asset_;
}
void OvraStoryItem::setOvraStoryAsset(std::shared_ptr<OvraStoryAsset> asset) {
  std::lock_guard lock(mu_);
  asset_ = std::move(asset);
}
bool OvraStoryItem::isLoadingResource() const {
  std::lock_guard lock(mu_);
  return isLoadingResource_;
}
void OvraStoryItem::setIsLoadingResource(bool loading) {
  std::lock_guard lock(mu_);
  isLoadingResource_ = loading;
}

double OvraStoryItem::totalDuration() const {
  std::lock_guard lock(mu_);
  return video_ ? video_->duration : 0;
}

bool OvraStoryItem::resourceIsEmpty() const {
  std::lock_guard lock(mu_);
  return !image_ && images_.empty() && !video_;
}

void OvraStoryItem::clearResource() {
  std::lock_guard lock(mu_);
  image_.reset();
  images_.clear();
  video_.reset();
}

OvraImage OvraStoryItem::curImageAtProgress(double progress) const {
  std::lock_guard lock(mu_);
  if (!images_.empty()) {
    const double index = std::trunc(static_cast<double>(images_.size()) * progress);
    if (index >= 0 && index < static_cast<double>(images_.size())) return images_[static_cast<std::size_t>(index)];
  }
  return image_;
}

// --- Loader ---

OvraTempleteItemLoader& OvraTempleteItemLoader::sharedInstance() {
  static OvraTempleteItemLoader* instance = new OvraTempleteItemLoader();  // lives for the whole process
  return *instance;
}

void OvraTempleteItemLoader::installHooks() {
  ky2d::VxPlatformHooks hooks = *ky2d::vxplatform_hooks();
  hooks.itemImage = [](const std::string& key) -> std::shared_ptr<ky2d::VxImage> {
    OvraImage image = sharedInstance().imageWithIdentifier(key);
    return image ? vxImageOf(*image) : nullptr;
  };
  hooks.itemSize = [](const std::string& key, double& width, double& height) {
    auto item = sharedInstance().itemWithIdentifier(key);
    if (!item) return false;
    const OvraSize size = item->size();
    width = std::trunc(size.width);
    height = std::trunc(size.height);
    return true;
  };
  hooks.preloadNextItemAfterItem = [](const std::string& key) { sharedInstance().preloadNextItemAfterItem(key); };
  hooks.canvasSize = [](double& width, double& height) {
    const OvraRect frame = OvraStoryCommon::sharedInstance().canvasFrame();
    if (frame.width <= 0 || frame.height <= 0) return false;
    width = frame.width;
    height = frame.height;
    return true;
  };
  hooks.thumbnail = [](const std::string& path, double width, double height) -> std::shared_ptr<ky2d::VxImage> {
    OvraImage image = pictureOf(path, KySize{width, height});
    return image ? vxImageOf(*image) : nullptr;
  };
  ky2d::vxset_platform_hooks(std::move(hooks));
  OvraStoryRenderBridge::setItemRecords(&OvraTempleteItemLoader::albumRecordsOf);
  OvraMediaDecoder::setItemVideoResolver([](const std::string& key) -> std::string {
    auto item = sharedInstance().itemWithIdentifier(key);
    auto video = item ? item->video() : nullptr;
    return video ? video->path : std::string();
  });
}

void OvraTempleteItemLoader::loadData(std::shared_ptr<OvraStoryDataSource> dataSource,
                                      std::function<void(Items)> completion) {
  platform::DispatchQueue::global(platform::kDispatchPriorityDefault)
      .async([this, dataSource = std::move(dataSource), completion = std::move(completion)] {
        std::lock_guard lock(mu_);
        Items items = dataSource ? loadDataSync(*dataSource) : Items();
        if (completion) completion(std::move(items));
      });
}

OvraTempleteItemLoader::Items OvraTempleteItemLoader::loadDataSync(OvraStoryDataSource& dataSource) {
  std::lock_guard lock(mu_);
  storyItems_.clear();
  dataItems_.clear();
  const auto assets = dataSource.storyDataSource_storyAssets();
  for (const auto& asset : assets) {
    auto item = loadItemWithAsset(asset);
    if (!item) continue;
    const std::string key = itemKeyOf(*asset);
    item->setItemid(key);
    if (item->type() == 2 && asset->newStart() >= 0 && asset->newDuration() > 0) {
      item->setCaptureStartTime(asset->newStart());
      item->setCaptureDuration(asset->newDuration());
    }
    dataItems_.push_back(item);
    storyItems_[key] = item;
  }
  int pictures = 0;
  for (const auto& item : dataItems_) {
    if (item->type() == 0 && pictures < 3) {
      ++pictures;
      loadResourceWithItem(item);
    }
  }
  for (const auto& item : dataItems_) {
    if (item->type() == 1 || item->type() == 2) loadResourceWithItem(item);
  }
  return dataItems_;
}

std::int32_t OvraTempleteItemLoader::itemTypeOf(const OvraStoryAsset& asset) {
  const std::int32_t mediaType = asset.mediaType();
  return mediaType == 3 ? 1 : mediaType == 1 ? 0 : 2;
}

std::string OvraTempleteItemLoader::itemKeyOf(const OvraStoryAsset& asset) {
  return (itemTypeOf(asset) == 0 ? kImagePrefix : kVideoPrefix) + asset.localIdentifier();
}

std::vector<anim::StoryMediaRecord> OvraTempleteItemLoader::albumRecordsOf(
    const std::vector<std::shared_ptr<OvraStoryItem>>& items) {
  std::vector<anim::StoryMediaRecord> records;
  records.reserve(items.size());
  for (const auto& item : items) {
    if (!item) continue;
    anim::StoryMediaRecord record;
    record.key = item->itemid();
    // A live photo plays as a video when its movie was loaded.
    record.video = item->type() == 2 || (item->type() == 1 && item->video() != nullptr);
    record.sectionStart = static_cast<float>(item->captureStartTime());
    record.sectionLength = static_cast<float>(item->captureDuration());
    record.totalDuration = static_cast<float>(item->totalDuration());
    if (const auto asset = item->ovraStoryAsset()) {
      record.rotation = static_cast<std::int32_t>(asset->rotationAngle());
      record.info = asset->infoDic();
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::shared_ptr<OvraStoryItem> OvraTempleteItemLoader::loadItemWithAsset(const std::shared_ptr<OvraStoryAsset>& asset) {
  if (!asset) return nullptr;
  auto item = std::make_shared<OvraStoryItem>();
  item->setSize(asset->size());
  item->setOvraStoryAsset(asset);
  item->setType(itemTypeOf(*asset));
  item->setItemid(asset->localIdentifier());
  return item;
}

OvraImage OvraTempleteItemLoader::readPicture(const std::string& path) const {
  const OvraRect frame = OvraStoryCommon::sharedInstance().canvasFrame();
  // Pictures may fill the canvas either way round: decode them with the canvas's longest side.
  double side = std::max(frame.width, frame.height);
  if (side <= 0) side = kDefaultPictureSide;
  return pictureOf(path, KySize{side, side});
}

void OvraTempleteItemLoader::loadResourceWithItem(const std::shared_ptr<OvraStoryItem>& item) {
  if (!item || item->isLoadingResource()) return;
  item->setIsLoadingResource(true);
  {
    std::lock_guard lock(mu_);
    const auto it = std::find(dataItems_.begin(), dataItems_.end(), item);
    KyLogDebug("vvvvv load resource at index : %ld", static_cast<long>(it - dataItems_.begin()));
  }
  const auto asset = item->ovraStoryAsset();
  const std::string path = asset ? asset->filePath() : std::string();
  switch (item->type()) {
    case 1:
      if (endsWith(path, ".mp4")) {
        item->setVideo(OvraMovieAsset::load(path));
      } else {
        item->setImage(readPicture(path));
      }
      break;
    case 0:
      item->setImage(readPicture(path));
      break;
    default: {
      auto* movie = dynamic_cast<OvraStoryAVAsset*>(asset.get());
      auto video = movie ? movie->avAsset() : nullptr;
      if (!video && !path.empty()) video = OvraMovieAsset::load(path);
      item->setVideo(std::move(video));
      break;
    }
  }
  item->setIsLoadingResource(false);
}

void OvraTempleteItemLoader::preloadNextItemAfterItem(const std::string& key) {
  platform::DispatchQueue::global(platform::kDispatchPriorityHigh).async([this, key] {
    preloadNextItemAfterItemSync(key);
  });
}

void OvraTempleteItemLoader::preloadNextItemAfterItemSync(const std::string& key) {
  std::lock_guard lock(mu_);
  const auto found = storyItems_.find(key);
  if (found == storyItems_.end()) return;
  const auto it = std::find(dataItems_.begin(), dataItems_.end(), found->second);
  if (it == dataItems_.end()) return;
  const std::size_t index = static_cast<std::size_t>(it - dataItems_.begin());
  for (std::size_t next = index + 1; next <= index + 2 && next < dataItems_.size(); ++next) {
    loadResourceWithItem(dataItems_[next]);
  }
  for (std::size_t before = 0; before < index; ++before) {
    dataItems_[before]->clearResource();
    KyLogDebug("vvvvv clear resource at index : %d", static_cast<int>(before));
  }
}

OvraImage OvraTempleteItemLoader::imageWithIdentifier(const std::string& key) {
  std::lock_guard lock(mu_);
  const auto it = storyItems_.find(key);
  if (it == storyItems_.end()) return nullptr;
  if (it->second->resourceIsEmpty()) loadResourceWithItem(it->second);
  return it->second->image();
}

std::shared_ptr<OvraStoryItem> OvraTempleteItemLoader::itemWithIdentifier(const std::string& key) {
  std::lock_guard lock(mu_);
  const auto it = storyItems_.find(key);
  return it == storyItems_.end() ? nullptr : it->second;
}

std::shared_ptr<OvraStoryItem> OvraTempleteItemLoader::itemWithAsset(const std::shared_ptr<OvraStoryAsset>& asset) {
  if (!asset) return nullptr;
  const std::string id = asset->localIdentifier();
  std::lock_guard lock(mu_);
  for (const auto& item : dataItems_) {
    if (endsWith(item->itemid(), id)) return item;
  }
  return nullptr;
}

void OvraTempleteItemLoader::forceLoadImageWithItem(const std::shared_ptr<OvraStoryItem>& item) {
  if (!item || item->image()) return;
  const auto asset = item->ovraStoryAsset();
  if (asset) item->setImage(readPicture(asset->filePath()));
}

void OvraTempleteItemLoader::clearResourceWithIdentifier(const std::string& key) {
  if (auto item = itemWithIdentifier(key)) item->clearResource();
}

void OvraTempleteItemLoader::destroy() {
  std::lock_guard lock(mu_);
  storyItems_.clear();
  dataItems_.clear();
}

std::string OvraTempleteItemLoader::colorLookUpFilterPathFromName(const std::string& name) {
  return (platform::Bundle::main().resourcePath() / "res" / "filter" / name).string();
}

std::map<std::string, std::shared_ptr<OvraStoryItem>> OvraTempleteItemLoader::storyItems() const {
  std::lock_guard lock(mu_);
  return storyItems_;
}

OvraTempleteItemLoader::Items OvraTempleteItemLoader::dataItems() const {
  std::lock_guard lock(mu_);
  return dataItems_;
}
