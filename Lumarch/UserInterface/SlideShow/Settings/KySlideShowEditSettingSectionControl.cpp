/*
 * Turns a type number into a section object that supplies the item count, header and cells for one
 * part of a settings collection view. Sections hold no content of their own: they fetch it through
 * the data source pointer on every call, so that pointer has to be set before styles or panels can
 * appear. The play style section fills one cell per style, while the sign and face sections put an
 * existing widget into a single cell.
 */
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideShowEditSettingSectionControl.h"

#include <QWidget>

#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingCollectionViewItem.h"
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingViewController.h"
#include "platform/ui/CollectionView.h"

namespace {

// Puts the panel into the host cell, filling it. The cell may be a reused one that holds the panel already.
platform::CollectionViewItem* hostPanel(platform::CollectionView& view, platform::IndexPath indexPath, QWidget* panel) {
  auto* item = view.makeItem(KySlideShowEditSettingSectionControl::kNormalItemIdentifier, indexPath);
  // Without a panel the cell is returned untouched, so the caller gets an empty cell, not a
  // missing one.
  if (!item || !panel) return item;
  // The cell becomes the panel's Qt parent and deletes the panel with itself unless it is moved
  // out first. setParent() also hides the widget, so show() has to come after it.
  if (panel->parentWidget() != item) panel->setParent(item);
  panel->move(0, 0);
  panel->show();
  return item;
}

}  // namespace

std::shared_ptr<KySlideShowEditSettingSectionControl> KySlideShowEditSettingSectionControl::createSettingItemType(
    int type) {
  switch (type) {
    case kPlayStyle:
      return std::make_shared<KySlideShowEditSettingSectionPlayStyle>();
    case kSign:
      return std::make_shared<KySlideShowEditSettingSectionSign>();
    case kFace:
      return std::make_shared<KySlideShowEditSettingSectionFace>();
    default:
      // Type 7, for instance, gives an object with zero items, so callers need no null check.
      return std::make_shared<KySlideShowEditSettingSectionControl>();
  }
}

platform::CollectionReusableView* KySlideShowEditSettingSectionControl::viewForSupplementaryElementOfKind(
    platform::CollectionView&, const std::string&, platform::IndexPath) {
  return nullptr;
}

platform::CollectionViewItem* KySlideShowEditSettingSectionControl::itemForRepresentedObjectAtIndexPath(
    platform::CollectionView&, platform::IndexPath) {
  return nullptr;
}

// Subclasses call these forwarders on themselves and so need no check for a null source. A section
// must not be its own data source, or the call would recurse without end.
KySlideEditSettingViewController* KySlideShowEditSettingSectionControl::settingViewControllerForDataSource() {
  return dataSource_ ? dataSource_->settingViewControllerForDataSource() : nullptr;
}

std::vector<KySlideShowEffectData> KySlideShowEditSettingSectionControl::playStyleDataForDataSource() {
  return dataSource_ ? dataSource_->playStyleDataForDataSource() : std::vector<KySlideShowEffectData>{};
}

std::shared_ptr<KySlideShowData> KySlideShowEditSettingSectionControl::userDataForDataSource() {
  return dataSource_ ? dataSource_->userDataForDataSource() : nullptr;
}

QWidget* KySlideShowEditSettingSectionControl::signPanelViewForDataSource() {
  return dataSource_ ? dataSource_->signPanelViewForDataSource() : nullptr;
}

QWidget* KySlideShowEditSettingSectionControl::facePanelViewForDataSource() {
  return dataSource_ ? dataSource_->facePanelViewForDataSource() : nullptr;
}

int KySlideShowEditSettingSectionPlayStyle::numberOfItems() {
  return static_cast<int>(playStyleDataForDataSource().size());
}

platform::CollectionReusableView* KySlideShowEditSettingSectionPlayStyle::viewForSupplementaryElementOfKind(
    platform::CollectionView& view, const std::string& kind, platform::IndexPath indexPath) {
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  return view.makeSupplementaryView(kind, kPlayStyleHeaderIdentifier, indexPath);
}

platform::CollectionViewItem* KySlideShowEditSettingSectionPlayStyle::itemForRepresentedObjectAtIndexPath(
    platform::CollectionView& view, platform::IndexPath indexPath) {
  auto* item = dynamic_cast<KySlideEditSettingPlayStyleCollectionViewItem*>(
      view.makeItem(kPlayStyleItemIdentifier, indexPath));
  if (!item) return nullptr;
  const auto styles = playStyleDataForDataSource();
  // With 5 styles, items 0 to 4 pass, while -1 or 5 gets the cell back unfilled. The list is
  // fetched anew here and may be shorter than when numberOfItems() counted it.
  if (indexPath.item < 0 || indexPath.item >= static_cast<int>(styles.size())) return item;
  KySlideEditSettingViewController* panel = settingViewControllerForDataSource();
  item->setDelegate(panel);
  item->updateData(styles[static_cast<std::size_t>(indexPath.item)]);
  // The highlight follows the panel's current style, so a cell scrolled in later shows it too.
  const auto chosen = panel ? panel->selectedStyleId() : std::nullopt;
  // Without a panel or a chosen style this passes false, so a reused cell does not keep an earlier
  // highlight.
  item->updateSelectedState(chosen && item->isMatchStyleType(*chosen));
  return item;
}

platform::CollectionViewItem* KySlideShowEditSettingSectionSign::itemForRepresentedObjectAtIndexPath(
    platform::CollectionView& view, platform::IndexPath indexPath) {
  return hostPanel(view, indexPath, signPanelViewForDataSource());
}

platform::CollectionViewItem* KySlideShowEditSettingSectionFace::itemForRepresentedObjectAtIndexPath(
    platform::CollectionView& view, platform::IndexPath indexPath) {
  // A null panel still goes through hostPanel(), which keeps the cell in line with the fixed item
  // count of 1.
  return hostPanel(view, indexPath, facePanelViewForDataSource());
}
