#pragma once
// Saved group-photo queries: the persons chosen, the photos that show all of them, a title and when the query was
// saved. The list (newest first) is stored under "Ky_FaceGroupPhoto_Item_Key" and refreshed at every
// "KyNFaceClusterProgressUpdated".
// Threads: main thread only (the pages call it there; the client posts its notifications there).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"

class KyFSImageItem;

#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"
inline constexpr const char* KyPeopleGroupClusterChanged = "KyPeopleGroupClusterChanged";

class KyFaceGroupItem : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KyFaceGroupItem";

  KyFaceGroupItem() = default;
  KyFaceGroupItem(std::vector<std::int64_t> labels, KyPersonImages images);

  const std::vector<std::int64_t>& labels() const { return labels_; }
  const KyPersonImages& imageList() const { return images_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::optional<platform::Date>& createTime() const { return createTime_; }
  void setCreateTime(std::optional<platform::Date> t) { createTime_ = t; }
  const std::vector<std::string>& defaultTitles() const { return defaultTitles_; }

  // Three persons "三人行", four "四人帮", otherwise one of the seven default titles at random.
  void configDefalutTitle();
  bool isSameLabels(const std::vector<std::int64_t>& labels) const;
  // Replaces the photos (nothing: unchanged).
  void updateImageList(const std::optional<KyPersonImages>& images);
  std::shared_ptr<KyFSImageItem> getCoverFileItem() const;
  std::shared_ptr<KyFaceGroupItem> copy() const;

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::vector<std::int64_t> labels_;
  KyPersonImages images_;
  std::string title_;
  std::optional<platform::Date> createTime_;
  std::vector<std::string> defaultTitles_;
};

using KyFaceGroupItems = std::vector<std::shared_ptr<KyFaceGroupItem>>;

class KyFaceGroupManager {
 public:
  static constexpr const char* kGroupPhotoItemsKey = "Ky_FaceGroupPhoto_Item_Key";
  static const std::vector<std::string>& defaultTitleList();

  static KyFaceGroupManager& faceGroupManager();
  void reloadForTesting();

  const KyFaceGroupItems& faceGroupItems() const { return items_; }
  void setFaceGroupItems(KyFaceGroupItems items) { items_ = std::move(items); }
  static std::string groupPhotoItemsKey() { return kGroupPhotoItemsKey; }

  // A new item for the labels; with photos and at least two labels it is saved (creation instant now), or the
  // saved item of the same labels is returned with the new photos.
  std::shared_ptr<KyFaceGroupItem> saveGroupPhotoLabels(const std::vector<std::int64_t>& labels,
                                                        const KyPersonImages& images);
  std::shared_ptr<KyFaceGroupItem> addFaceGroupItem(const std::shared_ptr<KyFaceGroupItem>& item);
  void updateItemTitleWithLabels(const std::vector<std::int64_t>& labels, const std::string& title);
  void updateItemList(const std::vector<std::int64_t>& labels, const KyPersonImages& images);
  const KyFaceGroupItems& provideDataSource();
  bool isExistAndUpdateFileArray(const KyPersonImages& images, const KyFaceGroupItem& item);
  void saveFaceGroupPhotoItemsToDB(bool synchronous);
  void clearGroupItems();
  void faceClusterResultChangedNSNotification();

 private:
  KyFaceGroupManager();
  void loadStored();

  KyFaceGroupItems items_;
  platform::NotificationCenter::Token observer_;
};

void KyFaceGroupRegisterClasses();
