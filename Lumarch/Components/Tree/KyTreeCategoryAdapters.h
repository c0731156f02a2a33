#pragma once
// The rows that need more than the plain adapter: people (with its familiar and group-photo sub-rows), videos (with
// its long-video sub-row), a connected camera or phone, and a mounted external disk. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"

class KyCameraDevice;

// 110 people, 116 familiar people, 117 group photos.
class KyFaceClusterTreeNodeAdapter : public KyTreeNodeAdapter {
 public:
  static std::shared_ptr<KyFaceClusterTreeNodeAdapter> create(KyTreeNodeType type);
  explicit KyFaceClusterTreeNodeAdapter(KyTreeNodeType type);

  std::optional<std::string> title() override;
  std::string nodeIcon() override;
  std::optional<std::string> memoryInfo() override;
  // 110: the sub-rows follow the familiar persons; expandable once clustering is done with at least one person.
  bool isExpandable() override;
  bool acceptDrop() const override { return type() == KyTreeNodeTypes::kFamiliarPeople; }

  std::string getFamiliarImageCountStr() const;
  std::string getGroupPhotoImageCountStr() const;
  // Marks the persons of the dropped strings familiar. Each string holds person labels joined by "_"; a part that
  // is not a whole decimal number marks nobody (so a stray text never marks person 0). `fromPeoplePages` is false
  // for drags from elsewhere, which mark nobody. Answers the labels marked.
  std::vector<std::int32_t> processDragInfo(const std::vector<std::string>& strings, bool fromPeoplePages);

  const std::shared_ptr<KyFaceClusterTreeNodeAdapter>& familiarAdapter() const { return familiarAdapter_; }
  const std::shared_ptr<KyFaceClusterTreeNodeAdapter>& groupPhotoAdapter() const { return groupPhotoAdapter_; }

 private:
  std::shared_ptr<KyFaceClusterTreeNodeAdapter> familiarAdapter_;
  std::shared_ptr<KyFaceClusterTreeNodeAdapter> groupPhotoAdapter_;
};

// 107 videos, 113 long videos.
class KyVideoTreeNodeAdapter : public KyTreeNodeAdapter {
 public:
  static std::shared_ptr<KyVideoTreeNodeAdapter> create(KyTreeNodeType type);
  explicit KyVideoTreeNodeAdapter(KyTreeNodeType type);

  std::optional<std::string> title() override;
  std::string nodeIcon() override;
  std::optional<std::string> memoryInfo() override;

  const std::shared_ptr<KyVideoTreeNodeAdapter>& longVideoAdapter() const { return longVideoAdapter_; }

 private:
  std::shared_ptr<KyVideoTreeNodeAdapter> longVideoAdapter_;
};

// 108: one camera or phone.
class KyDeviceTreeNodeAdapter : public KyTreeNodeAdapter {
 public:
  explicit KyDeviceTreeNodeAdapter(std::shared_ptr<KyCameraDevice> device);
  static std::shared_ptr<KyDeviceTreeNodeAdapter> initWithCameraDevice(std::shared_ptr<KyCameraDevice> device);

  std::optional<std::string> title() override;
  // The device's own icon name (the views tint it white in dark mode); "device-icon" when it has none.
  std::string nodeIcon() override;
  const std::shared_ptr<KyCameraDevice>& device() const { return device_; }

 private:
  std::shared_ptr<KyCameraDevice> device_;
};

// 109: one mounted external disk; its root folder item (once scanned) is the adaptee.
class KyDiskTreeNodeAdapter : public KyTreeNodeAdapter {
 public:
  explicit KyDiskTreeNodeAdapter(KyDisk disk);
  static std::shared_ptr<KyDiskTreeNodeAdapter> initWithExternalDisk(KyDisk disk);

  std::optional<std::string> title() override;
  std::string nodeIcon() override;
  const KyDisk& disk() const { return disk_; }

 private:
  KyDisk disk_;
};
