#include "Lumarch/UserInterface/Metadata/KyMetadataViewModel.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "Lumarch/UserInterface/Metadata/KyExifDisplay.h"

namespace {

constexpr const char* kNoValue = "-";

KyTextSize maxSize(KyTextSize a, KyTextSize b) { return {std::max(a.width, b.width), std::max(a.height, b.height)}; }

// A date as its description text: "2019-05-01 10:20:30 +0000".
std::string dateDescription(const platform::Date& date) {
  const std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}

// A number's description text: whole numbers without a fraction, others with up to seven significant digits
// (a single-precision float's).
std::string numberDescription(const platform::Value& number) {
  if (number.isInteger()) return std::to_string(number.int64Value());
  char text[40];
  std::snprintf(text, sizeof text, "%.7g", number.doubleValue());
  return text;
}

}  // namespace

std::shared_ptr<KyMetadataViewNode> KyMetadataViewNode::nodeWithObject(const platform::Value& object,
                                                                       const std::string& title) {
  std::string value;
  if (object.isNull()) {
    value = kNoValue;
  } else if (const std::string* text = object.asString()) {
    value = *text;
  } else if (object.isDictionary()) {
    const platform::Value& entry = object.valueForKey(KyMetadataModel::kString);
    const std::string* text = entry.asString();
    value = text ? *text : kNoValue;
  } else if (object.isNumber()) {
    value = numberDescription(object);
  } else if (auto date = object.asDate()) {
    value = dateDescription(*date);
  } else {
    value = object.debugDescription();
  }
  return std::make_shared<KyMetadataViewNode>(title, std::move(value));
}

void KyMetadataViewNode::addChildNode(const std::shared_ptr<KyMetadataViewNode>& child) {
  child->removeFromParent();
  child->parent_ = weak_from_this();
  childNodes_.push_back(child);
}

void KyMetadataViewNode::removeFromParent() {
  auto parent = parent_.lock();
  parent_.reset();
  if (!parent) return;
  auto& siblings = parent->childNodes_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& n) { return n.get() == this; }),
                 siblings.end());
}

KyTextSize KyMetadataViewNode::sizeForChildNodes(const Measure& measure, const ExpandedTest& expanded,
                                                 bool title) const {
  KyTextSize size = title ? sizeForTitle(measure) : sizeForValue(measure);
  for (const auto& child : childNodes_) {
    KyTextSize childSize;
    if (!expanded || expanded(*child)) {
      childSize = child->sizeForChildNodes(measure, expanded, title);
    } else {
      childSize = title ? child->sizeForTitle(measure) : child->sizeForValue(measure);
    }
    size = maxSize(size, childSize);
  }
  return size;
}

KyTextSize KyMetadataViewNode::sizeForChildNodeTitle(const Measure& measure, const ExpandedTest& expanded) const {
  return sizeForChildNodes(measure, expanded, true);
}

KyTextSize KyMetadataViewNode::sizeForChildNodeValue(const Measure& measure, const ExpandedTest& expanded) const {
  return sizeForChildNodes(measure, expanded, false);
}

std::shared_ptr<KyMetadataViewModel> KyMetadataViewModel::viewModelWithMetadata(const KyMetadataModel& metadata) {
  return std::make_shared<KyMetadataViewModel>(metadata);
}

std::string KyMetadataViewModel::stringWithSize(double width, double height) {
  char text[80];
  std::snprintf(text, sizeof text, "%g × %g", width, height);
  return text;
}

KyMetadataViewModel::KyMetadataViewModel(const KyMetadataModel& metadata) {
  using Node = KyMetadataViewNode;
  auto row = [&](const char* title, const platform::Value& object) { return Node::nodeWithObject(object, title); };
  auto datumRow = [&](const char* title, const char* key) { return row(title, metadata.objectForKey(key)); };

  // Values as a photo's user reads them ("f/4", "1/80 s", "6 mm"), not the metadata library's raw texts.
  auto shownRow = [&](const char* title, const char* key) {
    const platform::Value& record = metadata.objectForKey(key);
    return record.isDictionary() ? row(title, platform::Value(KyExifDisplay::valueText(key, record)))
                                 : row(title, platform::Value());
  };

  std::vector<std::shared_ptr<Node>> basic;
  basic.push_back(row("文件名", platform::Value(std::filesystem::path(metadata.fileName()).filename().string())));
  basic.push_back(row("尺寸", platform::Value(stringWithSize(metadata.imageWidth(), metadata.imageHeight()))));
  basic.push_back(metadata.originalDate() ? row("创建时间", platform::Value(dateDescription(*metadata.originalDate())))
                                          : row("创建时间", platform::Value()));
  basic.push_back(datumRow("设备制造厂商", "Exif.Image.Make"));
  basic.push_back(datumRow("设备型号", "Exif.Image.Model"));
  basic.push_back(datumRow("镜头型号", "Exif.Photo.LensModel"));
  basic.push_back(shownRow("颜色空间", "Exif.Photo.ColorSpace"));
  basic.push_back(shownRow("焦距", "Exif.Photo.FocalLength"));
  basic.push_back(shownRow("光圈数", "Exif.Photo.FNumber"));
  basic.push_back(shownRow("测光模式", "Exif.Photo.MeteringMode"));
  basic.push_back(shownRow("快门速度", "Exif.Photo.ExposureTime"));
  basic.push_back(shownRow("ISO", "Exif.Photo.ISOSpeedRatings"));
  basic.push_back(shownRow("曝光补偿", "Exif.Photo.ExposureBiasValue"));
  addNodeWithTitle(kBasicInfoTitle, basic);

  std::vector<std::shared_ptr<Node>> exif;
  if (const auto* keys = metadata.namesForType("Exif")) {
    for (const auto& key : *keys) {
      const platform::Value& record = metadata.objectForKey(key);
      if (!record.isDictionary()) continue;  // a datum the library could not read
      exif.push_back(std::make_shared<Node>(KyExifDisplay::labelText(key, record), KyExifDisplay::valueText(key, record)));
    }
  }
  addNodeWithTitle("EXIF", exif);
  // Which keys IPTC, XMP and GPS would list is not settled; they stay empty and are never shown.
  for (const char* title : {"IPTC", "XMP", "GPS"}) addNodeWithTitle(title, {});
}

void KyMetadataViewModel::addNodeWithTitle(const std::string& title,
                                           const std::vector<std::shared_ptr<KyMetadataViewNode>>& rows) {
  auto group = std::make_shared<KyMetadataViewNode>(title, kNoValue);
  for (const auto& r : rows) group->addChildNode(r);
  if (group->hasChildNodes()) nodes_.push_back(group);
}

KyTextSize KyMetadataViewModel::sizeForTitle(const KyMetadataViewNode::Measure& measure,
                                             const KyMetadataViewNode::ExpandedTest& expanded) const {
  KyTextSize size;
  for (const auto& g : nodes_) {
    size = maxSize(size, !expanded || expanded(*g) ? g->sizeForChildNodeTitle(measure, expanded)
                                                   : g->sizeForTitle(measure));
  }
  return size;
}

KyTextSize KyMetadataViewModel::sizeForValue(const KyMetadataViewNode::Measure& measure,
                                             const KyMetadataViewNode::ExpandedTest& expanded) const {
  KyTextSize size;
  for (const auto& g : nodes_) {
    size = maxSize(size, !expanded || expanded(*g) ? g->sizeForChildNodeValue(measure, expanded)
                                                   : g->sizeForValue(measure));
  }
  return size;
}

int KyMetadataViewModel::numberOfChildren(const KyMetadataViewNode* parent) const {
  return static_cast<int>(parent ? parent->childNodes().size() : nodes_.size());
}

KyMetadataViewNode* KyMetadataViewModel::child(int index, const KyMetadataViewNode* parent) const {
  const auto& list = parent ? parent->childNodes() : nodes_;
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<std::size_t>(index)].get();
}
