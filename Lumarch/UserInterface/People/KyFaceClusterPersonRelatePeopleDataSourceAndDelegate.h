#pragma once
// A ready-made data source and layout answers for a grid of related persons: the persons whose faces show in a
// set of images (the face query's answer), without those of the images to leave out, one round avatar each under a
// "KyRelatedHeader". No page of the program uses it yet; a page that shows related persons on a grid of its own
// hands it the images and the grid.
//
// Threads: main thread only. The query runs on the query service's queue and answers on the main thread; the grid
// reloads on the next turn of the main queue.
#include <memory>
#include <vector>

#include <QPointer>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "platform/ui/CollectionLayout.h"
#include "platform/ui/CollectionView.h"

namespace platform {
class OperationQueue;
}

class KyFaceClusterPersonRelatePeopleDataSourceAndDelegate
    : public platform::CollectionViewDataSource,
      public platform::CollectionFlowLayoutDelegate,
      public std::enable_shared_from_this<KyFaceClusterPersonRelatePeopleDataSourceAndDelegate> {
 public:
  // Made shared: a query's answer finds the object weakly and does nothing once it is gone.
  static std::shared_ptr<KyFaceClusterPersonRelatePeopleDataSourceAndDelegate> create();
  ~KyFaceClusterPersonRelatePeopleDataSourceAndDelegate() override;

  void setImagesArray(KyPersonImages images) { imagesArray_ = std::move(images); }
  void setPersonArray(KyPersonImages images) { personArray_ = std::move(images); }
  // The grid (kept weakly); this object becomes its data source and registers the item and header it hands out.
  void setCollectionView(platform::CollectionView* view);
  const std::vector<KyFaceLabelItem>& relatePersonArray() const { return relatePersonArray_; }

  // Queries the faces of the images; the answer, without the entries whose image is one of `personArray` (by inode
  // number), replaces the list and the grid reloads. Nothing starts for no images.
  void setupDataSource();
  // The answer's entries kept for a list of images to leave out (all of them when the list is empty), in order.
  static std::vector<KyFaceLabelItem> keptPersons(const std::vector<KyFaceLabelItem>& answer,
                                                  const KyPersonImages& leftOut);

  // Grid answers: one section, an avatar per person, the header; 60 x 60 items, insets 10 / 30 / 10 / 30, 25
  // between lines, 10 between items, a header as wide as the grid and 40 high.
  int numberOfItemsInSection(platform::CollectionView& view, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override;
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override;
  std::optional<double> minimumLineSpacing(int) const override { return 25; }
  std::optional<double> minimumInteritemSpacing(int) const override { return 10; }
  std::optional<platform::LayoutSize> headerSize(int) const override;

 private:
  KyFaceClusterPersonRelatePeopleDataSourceAndDelegate();

  KyPersonImages imagesArray_;
  KyPersonImages personArray_;
  std::vector<KyFaceLabelItem> relatePersonArray_;
  QPointer<platform::CollectionView> collectionView_;
  std::unique_ptr<platform::OperationQueue> avatarQueue_;  // the avatars' crops
};
