#pragma once
// The sections of the editor's settings panel: one small object per section of its collection view, answering the
// section's header size, item size, insets, item count and views. Type 0 lists the play styles as pictures, type 1
// hosts the signature-placement panel, type 2 hosts the face panel; any other type is an empty section.
//
// A section asks its data source (the settings panel, borrowed: it outlives its sections) for what it shows.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/SlideShow/KySlideShowEffectData.h"
#include "platform/ui/CollectionLayout.h"

namespace platform {
class CollectionReusableView;
class CollectionView;
class CollectionViewItem;
}  // namespace platform

class KySlideEditSettingViewController;
class KySlideShowData;
class QWidget;

// What a section needs of the panel. Every answer may be null or empty.
class KySlideShowEditSettingSectionControlDataSource {
 public:
  virtual ~KySlideShowEditSettingSectionControlDataSource() = default;
  virtual KySlideEditSettingViewController* settingViewControllerForDataSource() = 0;
  virtual std::vector<KySlideShowEffectData> playStyleDataForDataSource() = 0;
  virtual std::shared_ptr<KySlideShowData> userDataForDataSource() = 0;
  virtual QWidget* signPanelViewForDataSource() = 0;
  virtual QWidget* facePanelViewForDataSource() = 0;
};

class KySlideShowEditSettingSectionControl : public KySlideShowEditSettingSectionControlDataSource {
 public:
  // Section types.
  static constexpr int kPlayStyle = 0;
  static constexpr int kSign = 1;
  static constexpr int kFace = 2;

  // Identifiers of the views the sections make (the panel registers them on its collection view).
  static constexpr const char* kPlayStyleItemIdentifier = "KySlideEditSettingPlayStyleCollectionViewItem";
  static constexpr const char* kNormalItemIdentifier = "KySlideEditSetingNormalCollectionViewItem";
  static constexpr const char* kPlayStyleHeaderIdentifier = "KySlideStoryEditPlayStyleHeader";

  // The section of `type`; an unknown type gives this base class, an empty section.
  static std::shared_ptr<KySlideShowEditSettingSectionControl> createSettingItemType(int type);

  KySlideShowEditSettingSectionControl() = default;
  ~KySlideShowEditSettingSectionControl() override = default;

  // The type this section was made for (-1 for the base class made for an unknown type).
  virtual int sectionType() const { return -1; }

  // Borrowed; null answers every forwarded question with nothing.
  void setDataSource(KySlideShowEditSettingSectionControlDataSource* dataSource) { dataSource_ = dataSource; }
  KySlideShowEditSettingSectionControlDataSource* dataSource() const { return dataSource_; }

  // Geometry in points. The base answers zero sizes, zero insets and no items.
  virtual platform::LayoutSize referenceSizeForHeader() const { return {}; }
  virtual platform::LayoutSize sizeForItemAtIndexPath(platform::IndexPath) const { return {}; }
  virtual platform::EdgeInsets inset() const { return {}; }
  virtual int numberOfItems() { return 0; }
  // The section's header (null: none) and items (null for the base class).
  virtual platform::CollectionReusableView* viewForSupplementaryElementOfKind(platform::CollectionView& view,
                                                                              const std::string& kind,
                                                                              platform::IndexPath indexPath);
  virtual platform::CollectionViewItem* itemForRepresentedObjectAtIndexPath(platform::CollectionView& view,
                                                                            platform::IndexPath indexPath);

  // Forwarded to the data source.
  KySlideEditSettingViewController* settingViewControllerForDataSource() override;
  std::vector<KySlideShowEffectData> playStyleDataForDataSource() override;
  std::shared_ptr<KySlideShowData> userDataForDataSource() override;
  QWidget* signPanelViewForDataSource() override;
  QWidget* facePanelViewForDataSource() override;

 private:
  KySlideShowEditSettingSectionControlDataSource* dataSource_ = nullptr;
};

// The play styles: a 300 x 33 header over 110 x 110 pictures, one per style.
class KySlideShowEditSettingSectionPlayStyle : public KySlideShowEditSettingSectionControl {
 public:
  int sectionType() const override { return kPlayStyle; }
  platform::LayoutSize referenceSizeForHeader() const override { return {300, 33}; }
  platform::LayoutSize sizeForItemAtIndexPath(platform::IndexPath) const override { return {110, 110}; }
  platform::EdgeInsets inset() const override { return {0, 30, 24, 30}; }
  int numberOfItems() override;
  platform::CollectionReusableView* viewForSupplementaryElementOfKind(platform::CollectionView& view,
                                                                      const std::string& kind,
                                                                      platform::IndexPath indexPath) override;
  platform::CollectionViewItem* itemForRepresentedObjectAtIndexPath(platform::CollectionView& view,
                                                                    platform::IndexPath indexPath) override;
};

// The signature-placement panel in one 300 x 168 cell.
class KySlideShowEditSettingSectionSign : public KySlideShowEditSettingSectionControl {
 public:
  int sectionType() const override { return kSign; }
  platform::LayoutSize sizeForItemAtIndexPath(platform::IndexPath) const override { return {300, 168}; }
  int numberOfItems() override { return 1; }
  platform::CollectionViewItem* itemForRepresentedObjectAtIndexPath(platform::CollectionView& view,
                                                                    platform::IndexPath indexPath) override;
};

// The face panel in one 300 x 305 cell.
class KySlideShowEditSettingSectionFace : public KySlideShowEditSettingSectionControl {
 public:
  int sectionType() const override { return kFace; }
  platform::LayoutSize sizeForItemAtIndexPath(platform::IndexPath) const override { return {300, 305}; }
  platform::EdgeInsets inset() const override { return {0, 0, 10, 0}; }
  int numberOfItems() override { return 1; }
  platform::CollectionViewItem* itemForRepresentedObjectAtIndexPath(platform::CollectionView& view,
                                                                    platform::IndexPath indexPath) override;
};
