/*
 * Shows the play styles as a row of selectable covers and reports a click to the delegate. Loading
 * the view builds the backdrop, then the collection view, then copies the shared style list, from
 * which the data source methods fill the items. Selection set from code goes through
 * updateSelectType, which records the style id and marks its item. A click goes through
 * didSelectItems, which only informs the delegate and leaves the recorded id as it was.
 */
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowStyleChoiceViewController.h"

#include <QPainter>
#include <QPixmap>

#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarView.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyTextColor.h"
#include "platform/ui/AnimationRecorder.h"
#include "platform/ui/CollectionLayout.h"
#include "platform/ui/HexColor.h"

using platform::CollectionView;
using platform::IndexPath;

// --- item ---

NSSlideShowStyleChoiceItemViewController::NSSlideShowStyleChoiceItemViewController(QWidget* parent)
    : platform::CollectionViewItem(parent) {
  itemImageView_ = new KySlideStyleCoverView(this);
  itemImageView_->setScaledContents(true);
  // The cover and the title let mouse events through, so a click on either lands on the item
  // itself.
  itemImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  titleLabel_ = new QLabel(this);
  titleLabel_->setAlignment(Qt::AlignCenter);
  titleLabel_->setFont(KyFont::systemFont(11));
  KySetTextColor(*titleLabel_, QColor(255, 255, 255, 230));
  titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NSSlideShowStyleChoiceItemViewController::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  itemImageView_->setGeometry(0, 0, kImageSize, kImageHeight);
  // The title's box extends 12 past the cover on both sides, 84 wide for a 60 wide cover, so
  // centred text stays centred under the picture. An item 68 high leaves 20 for it, and a shorter
  // one than the cover gives 0 rather than a negative height.
  titleLabel_->setGeometry(-12, kImageHeight, kImageSize + 24, std::max(0, height() - kImageHeight));
}

void NSSlideShowStyleChoiceItemViewController::updateData(const KySlideShowEffectData& data) {
  effectData_ = data;
  titleLabel_->setText(QString::fromStdString(data.title()));
  QPixmap cover(QString::fromStdString(data.coverImageFilePath()));
  // A cover that is missing or can't be decoded loads as a null pixmap; a plain grey tile of the
  // same size takes its place so the item keeps its shape.
  if (cover.isNull()) {
    cover = QPixmap(kImageSize, kImageHeight);
    cover.fill(QColor(70, 70, 74));
  }
  itemImageView_->setPixmap(cover);
}

void NSSlideShowStyleChoiceItemViewController::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  if (selected) {
    itemImageView_->setBorder(2, hx_colorWithHexString("#0096FF", 0.9));
  } else {
    itemImageView_->setBorder(0, Qt::transparent);
  }
}

void KySlideStyleCoverView::setBorder(int width, QColor color) {
  borderWidth_ = width;
  borderColor_ = color;
  update();
}

void KySlideStyleCoverView::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (borderWidth_ <= 0) return;
  QPainter painter(this);
  painter.setPen(QPen(borderColor_, borderWidth_));
  painter.setBrush(Qt::NoBrush);
  // A pen straddles the line it draws, so the rectangle shrinks by half the width: a border of 2
  // is inset by 1 and stays wholly inside the label instead of being clipped.
  const qreal inset = borderWidth_ / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// --- panel ---

KySlideShowStyleChoiceViewController::KySlideShowStyleChoiceViewController() = default;

// The collection view was given this object as data source and delegate and may outlive this
// destructor, so both are cleared first. It may also be gone already, in which case the QPointer
// is null.
KySlideShowStyleChoiceViewController::~KySlideShowStyleChoiceViewController() {
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
}

void KySlideShowStyleChoiceViewController::loadView() {
  auto* view = new QWidget;
  view->resize(460, 110);
  setView(view);
}

// The collection view must exist before the data loads, since loadCollectionData uses it without a
// check.
void KySlideShowStyleChoiceViewController::viewDidLoad() {
  effectViewInit();
  collectionViewInit();
  loadCollectionData();
}

// Applies the recorded style again, so the marked item matches typeSelect_ each time the panel
// appears.
void KySlideShowStyleChoiceViewController::viewDidAppear() { updateSelectType(typeSelect_); }

// The backdrop follows the view's size and is pushed to the bottom so that it never covers the
// items. The collection keeps the frame computed from its item count.
void KySlideShowStyleChoiceViewController::viewDidLayout() {
  if (effectView_) {
    effectView_->setGeometry(view()->rect());
    effectView_->lower();
  }
}

void KySlideShowStyleChoiceViewController::effectViewInit() {
  effectView_ = new KySlideShowMaterialView(view());
  effectView_->setMaskImageName(kMaskName);
  effectView_->setGeometry(view()->rect());
  effectView_->lower();
  effectView_->show();
}

void KySlideShowStyleChoiceViewController::collectionViewInit() {
  collectionView_ = new CollectionView(view());
  collectionView_->setFrameShape(QFrame::NoFrame);
  collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  collectionView_->setBackgroundColor(Qt::transparent);
  collectionView_->viewport()->setAutoFillBackground(false);
  collectionView_->setAttribute(Qt::WA_TranslucentBackground);
  collectionView_->setSelectable(true);
  collectionView_->setAllowsMultipleSelection(false);
  collectionView_->setAllowsEmptySelection(false);
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  collectionView_->registerItem(NSSlideShowStyleChoiceItemViewController::kIdentifier,
                                [] { return new NSSlideShowStyleChoiceItemViewController; });
  // One row: the collection is exactly as wide as its items, so the flow never wraps.
  auto layout = std::make_unique<platform::CollectionViewFlowLayout>();
  layout->itemSize = {kItemWidth, kItemHeight};
  layout->minimumLineSpacing = kSpacing;
  layout->minimumInteritemSpacing = kSpacing;
  // These insets match collectionFrameForCount: 30 + 30 is the 60 added to the width, and 18 + 68
  // + 14 fills the height of 100. Change them together.
  layout->sectionInset = {18, 30, 14, 30};
  collectionView_->setCollectionViewLayout(std::move(layout));
  collectionView_->show();
}

// Four styles give 4 * 60 + 3 * 25 + 60 = 375. Zero is handled apart because the formula would
// still yield 35.
QRect KySlideShowStyleChoiceViewController::collectionFrameForCount(int count) {
  const int width = count > 0 ? static_cast<int>(count * kItemWidth + (count - 1) * kSpacing + 60) : 0;
  return QRect(0, 0, width, 100);
}

// Reloading comes before selecting, because the index path refers to the new list. The first style
// replaces any earlier choice, so a caller that wants another one calls updateSelectType
// afterwards.
void KySlideShowStyleChoiceViewController::loadCollectionData() {
  allDatas_ = KySlideShowEffectDefaultDatas::sharedInstance().allEffectDatas();
  collectionView_->setGeometry(collectionFrameForCount(static_cast<int>(allDatas_.size())));
  collectionView_->reloadData();
  if (!allDatas_.empty()) updateSelectType(allDatas_.front().playStyle());
}

// An unknown id leaves both typeSelect_ and the marked item unchanged. The id is recorded even
// when the collection view is gone.
void KySlideShowStyleChoiceViewController::updateSelectType(std::int64_t type) {
  for (std::size_t i = 0; i < allDatas_.size(); ++i) {
    if (allDatas_[i].playStyle() != type) continue;
    typeSelect_ = type;
    if (collectionView_) collectionView_->setSelectionIndexPaths({IndexPath{0, static_cast<int>(i)}});
    return;
  }
}

int KySlideShowStyleChoiceViewController::numberOfItemsInSection(CollectionView&, int) {
  return static_cast<int>(allDatas_.size());
}

platform::CollectionViewItem* KySlideShowStyleChoiceViewController::itemForIndexPath(CollectionView& view,
                                                                                     IndexPath indexPath) {
  // The cast relies on this identifier being registered with a factory that makes exactly this
  // item type.
  auto* item = static_cast<NSSlideShowStyleChoiceItemViewController*>(
      view.makeItem(NSSlideShowStyleChoiceItemViewController::kIdentifier, indexPath));
  if (item && indexPath.item >= 0 && indexPath.item < static_cast<int>(allDatas_.size())) {
    item->updateData(allDatas_[static_cast<std::size_t>(indexPath.item)]);
  }
  return item;
}

void KySlideShowStyleChoiceViewController::didSelectItems(CollectionView& view, const std::set<IndexPath>& indexPaths) {
  // A hidden (or fading out) panel takes no choice.
  if (KySlideShowFade::alpha(this->view()) < 0.1f || this->view()->isHidden()) return;
  if (indexPaths.empty()) return;
  // Multiple selection is off, so the first index path is the one chosen.
  const int index = indexPaths.begin()->item;
  if (index < 0 || index >= static_cast<int>(allDatas_.size())) return;
  // The delegate receives a reference into allDatas_, which loadCollectionData replaces, so it
  // must copy the data if it keeps it or triggers a reload.
  if (delegate_) delegate_->styleCollectionViewDidSelectedData(&view, allDatas_[static_cast<std::size_t>(index)]);
}

void KySlideShowStyleChoiceViewController::didDeselectItems(CollectionView& view,
                                                            const std::set<IndexPath>& indexPaths) {
  // Deselecting is undone: one style stays chosen.
  std::set<IndexPath> selection = view.selectionIndexPaths();
  // Joining the current and the deselected items tells the cases apart. If nothing is selected and
  // item 2 was dropped, the union is {2} and it is selected again; if item 3 is already selected,
  // the union {2, 3} has two entries and the new choice stands.
  selection.insert(indexPaths.begin(), indexPaths.end());
  if (selection.size() == 1) view.setSelectionIndexPaths(selection);
}
