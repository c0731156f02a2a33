/*
 * Shows the favourite images in a selectable grid and reports a double click to a delegate.
 * `updateFavouriteImages` copies the source's list into `models_`, and the reload then asks the
 * controller for items, each bound to the record at its index. Selecting an item also marks its
 * record, while a reused item is cut off from its old record until it is bound again.
 */
#include "Lumarch/UserInterface/Favourites/KyFavouriteController.h"

#include <QVBoxLayout>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/PhotoAlbum/KyCollectionPhotoAlbum.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyGridCollectionLayout.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/KyCollectionView.h"

KyFavouriteItem::KyFavouriteItem(QWidget* parent) : platform::CollectionViewItem(parent) {
  image_ = new KyAsyncImageView(this);
  image_->setContentMode(0);
  image_->setCanSelected(true);
  image_->setBorderWidth(4);
  image_->setBorderColor(KyColor::colorWithRed(0, 90, 217, 1));
}

void KyFavouriteItem::resizeEvent(QResizeEvent*) { image_->setGeometry(rect()); }

void KyFavouriteItem::updateModel(const std::shared_ptr<KyImageItemModel>& model, platform::IndexPath) {
  if (!model) {
    image_->setImageWithImageModel(nullptr);
    return;
  }
  // The item holds the record weakly, so it does not keep it alive. Clearing the flag afterwards
  // lets `setSelected` reach the record again.
  model_ = model;
  modelNeedChanged_ = false;
  image_->setImageWithImageModel(model);
}

void KyFavouriteItem::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  image_->setSelected(selected);
  // A reused item not yet bound must not pass the change to the model it showed before.
  if (!modelNeedChanged_)
    if (auto m = model_.lock()) m->setSelected(selected);
}

// `model_` keeps pointing at the previous record here; the flag alone blocks selection changes
// until `updateModel` clears it.
void KyFavouriteItem::prepareForReuse() {
  modelNeedChanged_ = true;
  image_->setImageWithImageModel(nullptr);
}

KyFavouriteController::KyFavouriteController(QWidget* parent, KyFavouriteControllerDelegate* delegate, Source source)
    : delegate_(delegate), source_(std::move(source)), view_(new QWidget(parent)) {
  // The default source looks the album up on each call, so a later update sees its current images.
  // A missing album gives an empty grid.
  if (!source_)
    source_ = [] {
      auto album = KyPhotoAlbumManager::sharedCollectionPhotoAlbum();
      return album ? album->images() : Models{};
    };
  view_->setObjectName("KyFavouriteController");
  if (parent) view_->setGeometry(parent->rect());
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  collectionView_ = new KyCollectionView(view_);
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->setBackgroundColor(Qt::white);
  column->addWidget(collectionView_);
  collectionView_->registerItem("KyFavouriteItem", [] { return new KyFavouriteItem; });
  auto layout = std::make_unique<KyFavouriteFlowLayout>();
  layout->setDelegate(this);
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  collectionView_->setCollectionViewLayout(std::move(layout));
  // Comes last because it calls `source_` and reloads the grid, which needs the item class, data
  // source and layout set above.
  updateFavouriteImages();
}

// The grid is detached first so that it cannot call back into this controller while being torn
// down. It is a child of `view_` and is deleted along with it.
KyFavouriteController::~KyFavouriteController() {
  collectionView_->setDataSource(nullptr);
  collectionView_->setDelegate(nullptr);
  delete view_;
}

// The list is replaced before the reload, so the items are built from the new records.
void KyFavouriteController::updateFavouriteImages() {
  models_ = source_();
  collectionView_->reloadData();
}

// There is one section. With three records, items 0 to 2 return a record, while item 3, item -1 or
// section 1 return null.
std::shared_ptr<KyImageItemModel> KyFavouriteController::getItemModel(platform::IndexPath p) const {
  if (p.section != 0 || p.item < 0 || p.item >= int(models_.size())) return nullptr;
  return models_[p.item];
}

platform::CollectionViewItem* KyFavouriteController::itemForIndexPath(platform::CollectionView& view,
                                                                      platform::IndexPath p) {
  auto* item = view.makeItem("KyFavouriteItem", p);
  // An index without a record still yields an item, just one that is not bound to anything.
  if (auto* fav = dynamic_cast<KyFavouriteItem*>(item))
    if (auto m = getItemModel(p)) fav->updateModel(m, p);
  return item;
}

// The selection shrinks to the clicked item even if several were selected. The delegate gets the
// whole list along with the clicked record.
void KyFavouriteController::onDoubleClick(platform::IndexPath p) {
  collectionView_->setSelectionIndexPaths({p});
  auto m = getItemModel(p);
  if (m && delegate_) delegate_->showFavouriteImage(m, models_);
}
