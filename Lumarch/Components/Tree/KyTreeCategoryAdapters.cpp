#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"

#include <charconv>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"

using namespace KyTreeNodeTypes;

namespace {
std::string countOrEmpty(std::int64_t n) { return n > 0 ? std::to_string(n) : std::string(); }

// A whole decimal label ("17", "-3"); nothing for anything else ("", "x", "3a", out of range).
std::optional<std::int32_t> parseLabel(std::string_view part) {
  std::int32_t value = 0;
  const auto* end = part.data() + part.size();
  const auto [ptr, ec] = std::from_chars(part.data(), end, value);
  if (part.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}
}  // namespace

// --- People ---

std::shared_ptr<KyFaceClusterTreeNodeAdapter> KyFaceClusterTreeNodeAdapter::create(KyTreeNodeType type) {
  return std::make_shared<KyFaceClusterTreeNodeAdapter>(type);
}

KyFaceClusterTreeNodeAdapter::KyFaceClusterTreeNodeAdapter(KyTreeNodeType type) : KyTreeNodeAdapter(type, nullptr) {
  if (type == kPeople) {
    familiarAdapter_ = std::make_shared<KyFaceClusterTreeNodeAdapter>(kFamiliarPeople);
    groupPhotoAdapter_ = std::make_shared<KyFaceClusterTreeNodeAdapter>(kGroupPhotos);
    setChildren(List{familiarAdapter_, groupPhotoAdapter_});
  }
}

std::optional<std::string> KyFaceClusterTreeNodeAdapter::title() {
  switch (type()) {
    case kPeople: return std::string("人物");
    case kFamiliarPeople: return std::string("最亲近的人");
    case kGroupPhotos: return std::string("\b合照集");
    default: return KyTreeNodeAdapter::title();
  }
}

std::string KyFaceClusterTreeNodeAdapter::nodeIcon() {
  switch (type()) {
    case kFamiliarPeople:
    case kGroupPhotos: return "folder-icon";
    case kPeople: return "people-folder";
    default: return KyTreeNodeAdapter::nodeIcon();
  }
}

std::optional<std::string> KyFaceClusterTreeNodeAdapter::memoryInfo() {
  switch (type()) {
    case kPeople: return getFaceClusterImageCountStr();
    case kGroupPhotos: return getGroupPhotoImageCountStr();
    default: return getFamiliarImageCountStr();
  }
}

std::string KyFaceClusterTreeNodeAdapter::getFamiliarImageCountStr() const {
  if (!KyTreeServices::settings().faceClusterEnabled()) return {};
  return countOrEmpty(static_cast<std::int64_t>(KyTreePeopleState::sharedConnection().familiarImages().size()));
}

std::string KyFaceClusterTreeNodeAdapter::getGroupPhotoImageCountStr() const {
  return countOrEmpty(KyTreeGroupPhotos::faceGroupManager().faceGroupItemCount());
}

bool KyFaceClusterTreeNodeAdapter::isExpandable() {
  if (type() != kPeople) return false;
  auto& connection = KyTreePeopleState::sharedConnection();
  if (!connection.familiarImages().empty())
    setChildren(List{familiarAdapter_, groupPhotoAdapter_});
  else
    setChildren(List{groupPhotoAdapter_});
  return connection.state() == KyTreePeopleState::kDone && !connection.clusterImages().empty();
}

std::vector<std::int32_t> KyFaceClusterTreeNodeAdapter::processDragInfo(const std::vector<std::string>& strings,
                                                                        bool fromPeoplePages) {
  std::vector<std::int32_t> labels;
  if (!fromPeoplePages) return labels;
  for (const auto& s : strings) {
    std::size_t start = 0;
    while (start <= s.size()) {
      const std::size_t end = s.find('_', start);
      const std::string_view part(s.data() + start, (end == std::string::npos ? s.size() : end) - start);
      if (auto label = parseLabel(part)) labels.push_back(*label);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!labels.empty()) KyTreePeopleState::sharedConnection().addFamiliarWithLabels(labels);
  return labels;
}

// --- Videos ---

std::shared_ptr<KyVideoTreeNodeAdapter> KyVideoTreeNodeAdapter::create(KyTreeNodeType type) {
  return std::make_shared<KyVideoTreeNodeAdapter>(type);
}

KyVideoTreeNodeAdapter::KyVideoTreeNodeAdapter(KyTreeNodeType type) : KyTreeNodeAdapter(type, nullptr) {
  if (type == kVideos) {
    longVideoAdapter_ = std::make_shared<KyVideoTreeNodeAdapter>(kLongVideos);
    setChildren(List{longVideoAdapter_});
  }
}

std::optional<std::string> KyVideoTreeNodeAdapter::title() {
  switch (type()) {
    case kVideos: return std::string("视频");
    case kLongVideos: return std::string("长视频");
    default: return KyTreeNodeAdapter::title();
  }
}

std::string KyVideoTreeNodeAdapter::nodeIcon() {
  switch (type()) {
    case kVideos: return "video-folder";
    case kLongVideos: return "folder-icon";
    default: return KyTreeNodeAdapter::nodeIcon();
  }
}

std::optional<std::string> KyVideoTreeNodeAdapter::memoryInfo() {
  return type() == kVideos ? getVideoCountStr() : getBigVideoCountStr();
}

// --- Camera ---

KyDeviceTreeNodeAdapter::KyDeviceTreeNodeAdapter(std::shared_ptr<KyCameraDevice> device)
    : KyTreeNodeAdapter(kCamera, nullptr), device_(std::move(device)) {}

std::shared_ptr<KyDeviceTreeNodeAdapter> KyDeviceTreeNodeAdapter::initWithCameraDevice(
    std::shared_ptr<KyCameraDevice> device) {
  return std::make_shared<KyDeviceTreeNodeAdapter>(std::move(device));
}

std::optional<std::string> KyDeviceTreeNodeAdapter::title() {
  if (!device_) return std::nullopt;
  return device_->name;
}

std::string KyDeviceTreeNodeAdapter::nodeIcon() {
  if (!device_ || device_->iconName.empty()) return "device-icon";
  return device_->iconName;
}

// --- Disk ---

KyDiskTreeNodeAdapter::KyDiskTreeNodeAdapter(KyDisk disk)
    : KyTreeNodeAdapter(kExternalDisk, disk.diskRootItem), disk_(std::move(disk)) {}

std::shared_ptr<KyDiskTreeNodeAdapter> KyDiskTreeNodeAdapter::initWithExternalDisk(KyDisk disk) {
  auto adapter = std::make_shared<KyDiskTreeNodeAdapter>(std::move(disk));
  if (adapter->adaptee()) adapter->adaptee()->setWrapper(adapter);
  return adapter;
}

std::optional<std::string> KyDiskTreeNodeAdapter::title() { return disk_.mountedName; }

std::string KyDiskTreeNodeAdapter::nodeIcon() { return "usb_disk"; }
