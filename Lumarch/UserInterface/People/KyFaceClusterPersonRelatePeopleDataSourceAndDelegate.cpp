/*
 * Fills a grid with the persons a face query finds in a set of images. setupDataSource sends
 * imagesArray_ to the query service; the answer is filtered against personArray_ and stored in
 * relatePersonArray_, from which the count and item callbacks read. The images count as they are
 * at the call, but the leave-out list and the view are looked up when the answer arrives, so a
 * change made in between takes effect.
 */
#include "Lumarch/UserInterface/People/KyFaceClusterPersonRelatePeopleDataSourceAndDelegate.h"

#include <algorithm>

#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/People/KyRelatedHeader.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

std::shared_ptr<KyFaceClusterPersonRelatePeopleDataSourceAndDelegate>
KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::create() {
  // The constructor is private, which std::make_shared cannot reach, so the object is made with
  // new and handed straight to the shared_ptr. That also arms weak_from_this, on which
  // setupDataSource relies.
  return std::shared_ptr<KyFaceClusterPersonRelatePeopleDataSourceAndDelegate>(
      new KyFaceClusterPersonRelatePeopleDataSourceAndDelegate());
}

KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::KyFaceClusterPersonRelatePeopleDataSourceAndDelegate()
    : avatarQueue_(std::make_unique<platform::OperationQueue>("relatedPersonsAvatarQueue")) {}

KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::~KyFaceClusterPersonRelatePeopleDataSourceAndDelegate() {
  // collectionView_ reads null once the view is destroyed, and the comparison with this leaves
  // alone a data source that was installed later by someone else.
  if (collectionView_ && collectionView_->dataSource() == this) collectionView_->setDataSource(nullptr);
}

void KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::setCollectionView(platform::CollectionView* view) {
  collectionView_ = view;
  if (!view) return;
  view->registerItem(KyRelatedPersonItem::kIdentifier, [] { return new KyRelatedPersonItem; });
  view->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, KyRelatedHeader::kIdentifier,
                                  [] { return new KyRelatedHeader; });
  view->setDataSource(this);
}

std::vector<KyFaceLabelItem> KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::keptPersons(
    const std::vector<KyFaceLabelItem>& answer, const KyPersonImages& leftOut) {
  std::vector<KyFaceLabelItem> kept;
  for (const auto& entry : answer) {
    // An entry without an image model can match nothing and is kept; null images in leftOut are
    // passed over. With inodes 5, 7 and 9 in the answer and 7 in leftOut, 5 and 9 remain.
    const bool excluded =
        entry.imageModel && std::any_of(leftOut.begin(), leftOut.end(), [&](const auto& image) {
          return image && image->iNodeNumber() == entry.imageModel->iNodeNumber();
        });
    if (!excluded) kept.push_back(entry);
  }
  return kept;
}

void KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::setupDataSource() {
  if (imagesArray_.empty()) return;
  std::weak_ptr<KyFaceClusterPersonRelatePeopleDataSourceAndDelegate> weak = weak_from_this();
  KyQueryFacesService::queryFacesService().queryFacesWithImages(
      imagesArray_, "", [weak](const std::string&, const std::vector<KyFaceLabelItem>& items) {
        auto self = weak.lock();
        if (!self) return;
        self->relatePersonArray_ = keptPersons(items, self->personArray_);
        // The reload holds a weak reference of its own, because the object or the view may be gone
        // by the time the main queue gets to it.
        platform::DispatchQueue::main().async([weak] {
          if (auto s = weak.lock(); s && s->collectionView_) s->collectionView_->reloadData();
        });
      });
}

int KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::numberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(relatePersonArray_.size());
}

platform::CollectionViewItem* KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::itemForIndexPath(
    platform::CollectionView& view, platform::IndexPath p) {
  auto* item = static_cast<KyRelatedPersonItem*>(view.makeItem(KyRelatedPersonItem::kIdentifier, p));
  // An index outside the current list gives back the item unbound instead of reading past the end
  // of the vector.
  if (item && p.item >= 0 && static_cast<std::size_t>(p.item) < relatePersonArray_.size())
    item->bind(relatePersonArray_[static_cast<std::size_t>(p.item)], *avatarQueue_, false);
  return item;
}

platform::CollectionReusableView* KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::supplementaryView(
    platform::CollectionView& view, const std::string& kind, platform::IndexPath p) {
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  return view.makeSupplementaryView(kind, KyRelatedHeader::kIdentifier, p);
}

std::optional<platform::LayoutSize> KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::itemSize(
    platform::IndexPath) const {
  return platform::LayoutSize{60, 60};
}

std::optional<platform::EdgeInsets> KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::insetForSection(int) const {
  platform::EdgeInsets e;
  e.top = 10;
  e.left = 30;
  e.bottom = 10;
  e.right = 30;
  return e;
}

std::optional<platform::LayoutSize> KyFaceClusterPersonRelatePeopleDataSourceAndDelegate::headerSize(int) const {
  return platform::LayoutSize{collectionView_ ? double(collectionView_->width()) : 0.0, 40};
}
