#include "Lumarch/Components/Story/OvraFilterManager.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "platform/data/PropertyList.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/Bundle.h"

// --- Look-up filter ---

OvraLookUpColorFilter::OvraLookUpColorFilter(OvraImage lookUpImage) : table_(std::move(lookUpImage)) {
  valid_ = table_ && !table_->isNull() && table_->width == table_->height && table_->width % 8 == 0 &&
           table_->width >= 16;
}

OvraImage OvraLookUpColorFilter::processImage(const OvraImage& image) const {
  if (!image || image->isNull() || !valid_) return image;
  const platform::Bitmap& table = *table_;
  const int tile = table.width / 8;
  const double cells = tile - 1;
  auto out = std::make_shared<platform::Bitmap>(*image);
  for (std::size_t i = 0; i + 3 < out->pixels.size(); i += 4) {
    std::uint8_t* p = &out->pixels[i];
    const double r = p[0] / 255.0 * cells, g = p[1] / 255.0 * cells, b = p[2] / 255.0 * 63.0;
    const int x0 = static_cast<int>(r), y0 = static_cast<int>(g);
    const int x1 = std::min(x0 + 1, tile - 1), y1 = std::min(y0 + 1, tile - 1);
    const double fx = r - x0, fy = g - y0;
    const int t0 = static_cast<int>(std::floor(b)), t1 = static_cast<int>(std::ceil(b));
    const double fb = b - t0;
    double colour[3] = {0, 0, 0};
    for (int k = 0; k < 2; ++k) {
      const int t = k == 0 ? t0 : t1;
      const double weight = k == 0 ? 1.0 - fb : fb;
      if (weight == 0) continue;
      const int ox = (t % 8) * tile, oy = (t / 8) * tile;
      const std::uint8_t* a = table.pixel(ox + x0, oy + y0);
      const std::uint8_t* bb = table.pixel(ox + x1, oy + y0);
      const std::uint8_t* c = table.pixel(ox + x0, oy + y1);
      const std::uint8_t* d = table.pixel(ox + x1, oy + y1);
      for (int ch = 0; ch < 3; ++ch) {
        const double top = a[ch] * (1 - fx) + bb[ch] * fx;
        const double bottom = c[ch] * (1 - fx) + d[ch] * fx;
        colour[ch] += weight * (top * (1 - fy) + bottom * fy);
      }
    }
    for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(std::clamp(std::lround(colour[ch]), 0L, 255L));
  }
  return out;
}

// --- Entries ---

OvraFilterItem::OvraFilterItem(const platform::Value::Dictionary& dic, std::filesystem::path resourceFolder)
    : resourceFolder_(std::move(resourceFolder)) {
  const auto text = [&](const char* key) {
    const auto it = dic.find(key);
    return it == dic.end() ? std::string() : it->second.stringValue();
  };
  name = text("name");
  fileName = text("fileName");
  filterId = text("filterId");
}

std::string OvraFilterItem::filePath() const { return (resourceFolder_ / "res" / "filter" / fileName).string(); }

OvraImage OvraFilterItem::processImage(const OvraImage& image) {
  if (!image || image->isNull()) return image;
  OvraImage picture = image;
  const OvraSize size{static_cast<double>(image->width), static_cast<double>(image->height)};
  const OvraSize target = OvraStoryCommon::scaleImageSize(size, 200, 200);
  if (!(target == size)) {
    OvraImage resized = OvraStoryCommon::resizeImage(image, target.width, target.height);
    if (resized && resized->width > 0 && resized->height > 0) picture = std::move(resized);
  }
  OvraImage cover;
  if (filterId == OvraFilterManager::kNoFilterId) {
    cover = picture;
  } else {
    if (!lookUpFilter) {
      std::optional<platform::Bitmap> table = platform::decodeImageAtPath(filePath());
      if (!table) KyLogWarn("No colour table at %s", filePath().c_str());
      lookUpFilter = std::make_shared<OvraLookUpColorFilter>(
          table ? std::make_shared<const platform::Bitmap>(std::move(*table)) : nullptr);
    }
    cover = lookUpFilter->processImage(picture);
  }
  filterCoverImage = cover;
  return cover;
}

// --- Manager ---

OvraFilterManager& OvraFilterManager::sharedInstance() {
  static OvraFilterManager* instance = new OvraFilterManager(platform::Bundle::main().resourcePath());  // process-wide
  return *instance;
}

OvraFilterManager::OvraFilterManager(std::filesystem::path resourceFolder) : resourceFolder_(std::move(resourceFolder)) {
  loadLocalData();
}

void OvraFilterManager::loadLocalData() {
  std::lock_guard lock(mu_);
  filterItems_.clear();
  const auto path = resourceFolder_ / "res" / "data" / "OvraFilter.plist";
  platform::Error error;
  const auto list = platform::PropertyList::readFile(path, &error);
  const auto* array = list ? list->asArray() : nullptr;
  if (!array) return;
  for (const platform::Value& entry : *array) {
    if (const auto* dic = entry.asDictionary()) filterItems_.push_back(std::make_shared<OvraFilterItem>(*dic, resourceFolder_));
  }
}

std::vector<std::shared_ptr<OvraFilterItem>> OvraFilterManager::allFilterItems() const {
  std::lock_guard lock(mu_);
  return filterItems_;
}

std::shared_ptr<OvraFilterItem> OvraFilterManager::filterItemWithFilterId(const std::string& filterId) const {
  std::lock_guard lock(mu_);
  for (const auto& item : filterItems_) {
    if (item->filterId == filterId) return item;
  }
  return nullptr;
}

void OvraFilterManager::clearFilterCovers() {
  std::lock_guard lock(mu_);
  for (const auto& item : filterItems_) {
    item->filterCoverImage.reset();
    item->lookUpFilter.reset();
  }
}

std::shared_ptr<OvraFilterItem> OvraFilterManager::selectedFilterItem() const {
  std::lock_guard lock(mu_);
  return selectedFilterItem_;
}

void OvraFilterManager::setSelectedFilterItem(std::shared_ptr<OvraFilterItem> item) {
  std::lock_guard lock(mu_);
  selectedFilterItem_ = std::move(item);
}
