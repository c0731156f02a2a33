/*
 * Shows the duplicate photos of one folder, or of groups of related folders, as a grid under a
 * header bar. The controller is the grid's data source and delegate, and nearly every answer is
 * worked out from the current FDFolderModel through KyFDLogic, so the model is the single source
 * of truth. Setting a model refreshes only the header bar; reloadDatas must follow to bring the
 * grid in line. Selection changes go out as a notification, while deleting, previewing and going
 * back are handed to the delegate.
 */
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFDPhotoListViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsLogic.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/ui/HexColor.h"

using platform::IndexPath;

namespace {

// Reuses the item when it already is an image item, otherwise makes a new image node from its
// path. The result is null when no node can be made, so callers check it; `item` itself must not
// be null.
std::shared_ptr<KyImageItemModel> modelOf(const std::shared_ptr<KyFileSystemItem>& item) {
  auto image = std::dynamic_pointer_cast<KyFSImageItem>(item);
  if (!image) image = KyFSImageItem::createNewFileNodeWithURL(item->fullPath());
  return image ? std::make_shared<KyImageItemModel>(image) : nullptr;
}

}  // namespace

// Insets and header sizes of the grid.
class KyFDPhotoListViewController::Answers : public KyGridLayoutDelegate {
 public:
  // Holds a reference to the controller, which owns this object, so the reference stays valid for
  // as long as the object exists.
  explicit Answers(const KyFDPhotoListViewController& owner) : owner_(owner) {}
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    platform::EdgeInsets e;
    e.top = 10;
    e.left = 30;
    e.right = 30;
    return e;
  }
  // Reads the model at the time of the call, so a new model needs no update here. A flat list of
  // duplicates takes precedence and has no header; only non-empty related folders get one.
  std::optional<platform::LayoutSize> headerSize(int) const override {
    const FDFolderModel* s = owner_.dataSource_.get();
    if (s && s->dupsPhotos && !s->dupsPhotos->empty()) return platform::LayoutSize{0, 0};
    if (s && s->relateFolders && !s->relateFolders->empty()) return platform::LayoutSize{50, 50};
    return platform::LayoutSize{0, 0};
  }

 private:
  const KyFDPhotoListViewController& owner_;
};

// Space is consumed even when no handler is set, so the base class never sees it. Other keys keep
// their usual meaning.
void KyFDCollectionView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (spaceHandler) spaceHandler();
    event->accept();
    return;
  }
  KyImageCollectionView::keyPressEvent(event);
}

KyFDPhotoHeaderView::KyFDPhotoHeaderView(QWidget* parent) : platform::CollectionReusableView(parent), title_(new QLabel(this)) {
  title_->setFont(KyFont::fontWithName("PingFangSC-Regular", 16));
  title_->setText(QString());
}

void KyFDPhotoHeaderView::resizeEvent(QResizeEvent* event) {
  platform::CollectionReusableView::resizeEvent(event);
  title_->adjustSize();
  // Keeps 30 pixels free on both sides and centres the title vertically: in a 50 pixel header a 22
  // pixel title starts at 25 - 11 = 14. The max keeps the width from going negative in a header
  // narrower than 60.
  title_->setGeometry(30, height() / 2 - title_->height() / 2, std::max(0, width() - 60), title_->height());
}

KyFDPhotoListViewController::KyFDPhotoListViewController(QWidget* parent)
    : view_(new QWidget(parent)),
      head_(new QWidget(view_)),
      line_(new QWidget(head_)),
      back_(new QPushButton(QStringLiteral("返回"), head_)),
      folderName_(new QLabel(head_)),
      photoCount_(new QLabel(head_)),
      deleteAll_(new QPushButton(QStringLiteral("全部删除"), head_)),
      scrollView_(new KyScrollView(view_)),
      grid_(new KyFDCollectionView) {
  view_->setObjectName("KyFDPhotoListViewController");
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  head_->setFixedHeight(60);
  column->addWidget(head_);
  // The grid scrolls itself (it makes only the cells in view); the scroll view lays the slim overlay scroller over
  // it instead of a scroll bar beside it.
  scrollView_->setObjectName("fdPhotoScrollView");
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->viewport()->setAutoFillBackground(false);
  // The grid was created without a parent and is handed to the scroll view here.
  scrollView_->setDocumentView(grid_);
  column->addWidget(scrollView_, 1);
  back_->setObjectName("fdBackButton");
  deleteAll_->setObjectName("fdDeleteAllButton");
  for (auto* b : {back_, deleteAll_}) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: #007cf7; border: none; padding: 2px 4px; }");
  }
  folderName_->setFont(KyFont::fontWithName("PingFangSC-Medium", 16));
  photoCount_->setStyleSheet("color: #888888;");
  line_->setAttribute(Qt::WA_StyledBackground);
  line_->setStyleSheet("background: rgba(0,0,0,51);");
  QObject::connect(back_, &QPushButton::clicked, view_, [this] { backClicked(); });
  QObject::connect(deleteAll_, &QPushButton::clicked, view_, [this] { deleteAllClicked(); });
  // The head has no layout manager, so its children are placed by hand whenever it is resized. The
  // filter returns false to let the resize carry on to the head as usual.
  class HeadLayout : public QObject {
   public:
    HeadLayout(QObject* parent, KyFDPhotoListViewController* owner) : QObject(parent), owner_(owner) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) owner_->layoutHead();
      return false;
    }
    KyFDPhotoListViewController* owner_;
  };
  // The filter is a child of the head and is deleted with it.
  head_->installEventFilter(new HeadLayout(head_, this));

  grid_->setObjectName("fdPhotoGrid");
  grid_->setAllowsMultipleSelection(true);
  // The identifiers registered here fix the types that itemForIndexPath and supplementaryView cast
  // to; a factory returning another class would break those static casts.
  grid_->registerItem(kKyImageItemViewControllerIdentifier, [] { return new KyImageItemViewController; });
  grid_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, "KyFDPhotoHeaderView",
                                   [] { return new KyFDPhotoHeaderView; });
  layout_ = std::make_shared<KyFixedColumnLayout>();
  answers_ = std::make_unique<Answers>(*this);
  // The layout gets a plain pointer while `answers_` keeps the ownership, which is why the
  // destructor takes the pointer back.
  layout_->setDelegate(answers_.get());
  layout_->setHWScale(1.0);
  layout_->setHWdiff(17.0);
  layout_->setYMargin(0);
  grid_->setDataSource(this);
  grid_->setDelegate(this);
  grid_->setGridGeometry(layout_);
  grid_->setDraggingSourceOperationMask(1, true);
  grid_->setDraggingSourceOperationMask(1, false);
  grid_->spaceHandler = [this] { showQuickLook(); };
  // Sets the column count for the first layout. Nothing is selected yet, so nothing scrolls.
  updateItemSize(true);
  // `this` is the key under which the destructor removes the observer; the lambda must not run
  // after the controller is gone.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) { updateItemSize(true); });
}

// The grid is a widget in the view tree and the layout is shared, so either may outlive the
// controller. Both hold plain pointers to it or its members, and these are cleared before the
// members go.
KyFDPhotoListViewController::~KyFDPhotoListViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  grid_->setDataSource(nullptr);
  grid_->setDelegate(nullptr);
  layout_->setDelegate(nullptr);
}

// The order matters: each label is placed from the right edge of its left neighbour, so the back
// button is sized and moved first, then the folder name, then the count.
void KyFDPhotoListViewController::layoutHead() {
  line_->setGeometry(30, head_->height() - 1, std::max(0, head_->width() - 60), 1);
  back_->adjustSize();
  back_->move(24, head_->height() / 2 - back_->height() / 2);
  folderName_->adjustSize();
  folderName_->move(back_->geometry().right() + 16, head_->height() / 2 - folderName_->height() / 2);
  photoCount_->adjustSize();
  // Lines up the bottom edges of the two labels, since the count uses a different font size from
  // the name.
  photoCount_->move(folderName_->geometry().right() + 10,
                    folderName_->y() + folderName_->height() - photoCount_->height());
  deleteAll_->adjustSize();
  // Placed from the right edge: with a head 800 wide and a button 80 wide, x is 800 - 30 - 80 =
  // 690.
  deleteAll_->move(head_->width() - 30 - deleteAll_->width(), head_->height() / 2 - deleteAll_->height() / 2);
}

// Null is allowed and means that no folder is shown. The grid still has the cells of the previous
// model until reloadDatas runs.
void KyFDPhotoListViewController::setDataSource(std::shared_ptr<FDFolderModel> source) {
  dataSource_ = std::move(source);
  refreshHeadInfo();
}

void KyFDPhotoListViewController::refreshHeadInfo() {
  const FDFolderModel* s = dataSource_.get();
  std::string name;
  // Only the last part of the path is shown: "/Pictures/Trip" gives "Trip".
  if (s && s->folderPath) name = std::filesystem::path(*s->folderPath).filename().string();
  folderName_->setText(QString::fromStdString(name));
  if (auto count = KyFDLogic::photoCountText(s)) photoCount_->setText(QString::fromStdString(*count));
  // The new texts change the label widths, and no resize event comes with that, so the head has to
  // be laid out again.
  layoutHead();
}

void KyFDPhotoListViewController::reloadDatas() {
  // The cache is keyed by index path, and after a change of data the same index path may stand for
  // another photo.
  models_.clear();
  grid_->reloadData();
  // The reload has dropped the selection: the bottom bar and the toolbar's delete button follow (not when an
  // answer arrives after the user has left the page, whose report would clear another page's).
  if (view_->isVisible()) updateSelectedInfo();
  // With nothing left to show, for instance after the last duplicate has gone, the page lets go of
  // its model and asks the delegate to leave.
  if (!KyFDLogic::isEmpty(dataSource_.get())) return;
  setDataSource(nullptr);
  if (delegate_) delegate_->pVCBackButtonClicked();
}

// A new column count moves every row. With `scroll` set, the first selected item is brought back
// into view, using its position under the new column count.
void KyFDPhotoListViewController::updateItemSize(bool scroll) {
  layout_->setColumn(KySetting::sharedInstance().imageRowCount());
  if (!scroll || grid_->selectionIndexPaths().empty()) return;
  const IndexPath first = *grid_->selectionIndexPaths().begin();
  grid_->scrollToPoint(layout_->scrollViewPositionForIndexPath(first, layout_->column()));
}

int KyFDPhotoListViewController::numberOfSections(platform::CollectionView&) {
  return KyFDLogic::numberOfSections(dataSource_.get());
}

int KyFDPhotoListViewController::numberOfItemsInSection(platform::CollectionView&, int section) {
  return KyFDLogic::numberOfItems(dataSource_.get(), section);
}

platform::CollectionViewItem* KyFDPhotoListViewController::itemForIndexPath(platform::CollectionView& view,
                                                                            IndexPath indexPath) {
  // The cell's settings are written on every call, so a cell that is handed out again carries
  // nothing over from its former place.
  auto* cell = static_cast<KyImageItemViewController*>(view.makeItem(kKyImageItemViewControllerIdentifier, indexPath));
  cell->setClickDelegate(this);
  cell->setCellType(0);
  cell->setCanDelete(true);
  cell->setShowFileName(true);
  const auto kind = KyFDLogic::cellKind(dataSource_.get(), indexPath.section, indexPath.item);
  // These cells expand or collapse a group and stand for no photo, so they get a null model and a
  // label text in place of a file name.
  if (kind == KyFDLogic::CellKind::More || kind == KyFDLogic::CellKind::Collapse) {
    cell->setCellType(2);
    cell->setShowFileName(false);
    cell->setModel(nullptr, indexPath);
    cell->setMoreLabelText(KyFDLogic::moreText(dataSource_.get(), indexPath.section));
    return cell;
  }
  auto photo = KyFDLogic::photoAt(dataSource_.get(), indexPath.section, indexPath.item);
  // The lookup inserts an empty entry when there is none. A cached model is kept only while its
  // path matches: if the place held c.jpg and now holds d.jpg, a new model is built.
  auto& model = models_[indexPath];
  if (photo && (!model || model->filePath() != photo->fullPath())) model = modelOf(photo);
  cell->setModel(photo ? model : nullptr, indexPath);
  return cell;
}

platform::CollectionReusableView* KyFDPhotoListViewController::supplementaryView(platform::CollectionView& view,
                                                                                 const std::string& kind,
                                                                                 IndexPath indexPath) {
  if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
  auto* header = static_cast<KyFDPhotoHeaderView*>(view.makeSupplementaryView(kind, "KyFDPhotoHeaderView", indexPath));
  header->titleLabel()->setText(QString::fromStdString(KyFDLogic::sectionTitle(dataSource_.get(), indexPath.section)));
  header->titleLabel()->adjustSize();
  return header;
}

// Flips one group between its expanded and collapsed state. The flag lives in the shared model, so
// the item counts asked for during the reload already reflect it.
void KyFDPhotoListViewController::toggleSection(int section) {
  // The sign is tested before the cast, because a negative section would turn into a huge unsigned
  // number.
  if (!dataSource_ || !dataSource_->relateFolders || section < 0 ||
      static_cast<std::size_t>(section) >= dataSource_->relateFolders->size())
    return;
  auto& group = (*dataSource_->relateFolders)[static_cast<std::size_t>(section)];
  group->isExpanded = !group->isExpanded;
  // Toggling changes what the index paths of this group stand for, so a selection kept across it
  // could point at other photos.
  grid_->deselectAll();
  // Only that group changes: the other groups keep their cells.
  std::erase_if(models_, [&](const auto& entry) { return entry.first.section == section; });
  grid_->reloadSections({section});
}

void KyFDPhotoListViewController::didSelectItems(platform::CollectionView&, const std::set<IndexPath>& indexPaths) {
  // Both the newly selected set and the whole selection must hold one item. A wider selection that
  // happens to include a more or collapse cell therefore does not toggle the group.
  if (indexPaths.size() == 1 && grid_->selectionIndexPaths().size() == 1) {
    const IndexPath p = *indexPaths.begin();
    const auto kind = KyFDLogic::cellKind(dataSource_.get(), p.section, p.item);
    if (kind == KyFDLogic::CellKind::More || kind == KyFDLogic::CellKind::Collapse) {
      toggleSection(p.section);
      return;
    }
  }
  updateSelectedInfo();
}

void KyFDPhotoListViewController::didDeselectItems(platform::CollectionView&, const std::set<IndexPath>&) {
  updateSelectedInfo();
}

// Index paths without a photo, such as more and collapse cells, are skipped, so the list can be
// shorter than the selection.
KyFDPhotoListViewController::FileList KyFDPhotoListViewController::selectedFileItems() const {
  FileList out;
  for (const IndexPath& p : grid_->selectionIndexPaths())
    if (auto photo = KyFDLogic::photoAt(dataSource_.get(), p.section, p.item)) out.push_back(std::move(photo));
  return out;
}

// Posts the selection's count, total size and models. An empty selection is posted too, with a
// count of 0, so that observers can clear what they show.
void KyFDPhotoListViewController::updateSelectedInfo() {
  const auto count = static_cast<std::int64_t>(grid_->selectionIndexPaths().size());
  std::int64_t total = 0;
  std::vector<std::shared_ptr<KyImageItemModel>> models;
  platform::NotificationCenter::UserInfo info;
  for (const auto& file : selectedFileItems()) {
    // The size is added even when no image model can be made: files of 300 and 700 bytes give
    // 1000, whatever ends up in `models`.
    total += file->fileSize();
    if (auto m = modelOf(file)) models.push_back(m);
  }
  // The single model is sent only for a selection of exactly one item; its absence tells observers
  // that there is no one image to describe.
  if (count == 1 && !models.empty()) info["selected_image_model"] = models.front();
  info["selected_images_count"] = count;
  info["images_memory"] = platform::formatByteCount(total);
  info["selected_type"] = std::string("image");
  info["seleced_itemArray"] = models;
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

// Hands the selected files and the relation they belong to over to the delegate; nothing is
// removed here. The grid changes only when it is reloaded with new data.
void KyFDPhotoListViewController::deleteSelectItems() {
  auto relate = KyFDLogic::relationOf(dataSource_.get());
  if (!relate || !delegate_) return;
  delegate_->pvCDeleteItemsWithModel(*relate, selectedFileItems());
}

// The button sits on one cell but acts on the whole selection, which is why the cell argument is
// ignored.
void KyFDPhotoListViewController::moveTrashClicked(KyImageItemViewController&) { deleteSelectItems(); }

void KyFDPhotoListViewController::deleteAllClicked() {
  auto relate = KyFDLogic::relationOf(dataSource_.get());
  if (!relate || !delegate_) return;
  delegate_->pvCDeleteAllWithModel(*relate);
}

void KyFDPhotoListViewController::backClicked() {
  // Cleared before the reload, so that the grid asks its questions of a null model and not of the
  // folder being left.
  setDataSource(nullptr);
  reloadDatas();
  if (delegate_) delegate_->pVCBackButtonClicked();
}

void KyFDPhotoListViewController::doubleClicked(KyImageItemViewController& cell) {
  const IndexPath p = cell.indexPath();
  const FDFolderModel* s = dataSource_.get();
  if (!s || !delegate_) return;
  auto photo = KyFDLogic::photoAt(s, p.section, p.item);
  if (!photo) return;
  // The preview gets the list the photo belongs to, so it can step through its neighbours: the
  // whole flat list here, or only the photo's own group below.
  if (s->dupsPhotos) {
    delegate_->pvcPreviewPhotoModelWithModel(photo, *s->dupsPhotos);
    return;
  }
  const auto& group = (*s->relateFolders)[static_cast<std::size_t>(p.section)];
  delegate_->pvcPreviewPhotoModelWithModel(photo, group->dupsPhotos.value_or(FileList{}));
}

void KyFDPhotoListViewController::showQuickLook() {
  // Images open in the viewer's quick-look mode; a selection holding anything else goes to the Quick Look panel.
  KyWindowOpeners::Records models;
  bool allImages = true;
  for (const auto& file : selectedFileItems()) {
    auto image = std::dynamic_pointer_cast<KyFSImageItem>(file);
    if (!image || !KyImage::isImageFile(image->fullPathText())) {
      allImages = false;
      break;
    }
    models.push_back(std::make_shared<KyImageItemModel>(image));
  }
  if (models.empty()) return;
  if (allImages) {
    // The opener is registered elsewhere and may be unset, in which case nothing opens. The first
    // selected image leads, and the full list goes with it.
    if (const auto& open = KyWindowOpeners::shared().openViewer) open(models.front(), true, models);
    return;
  }
  grid_->showQuickLookPanel();
}

// True only where a photo stands, which excludes the more and collapse cells.
bool KyFDPhotoListViewController::canItemViewSelectedInIndexPath(IndexPath indexPath) {
  return KyFDLogic::photoAt(dataSource_.get(), indexPath.section, indexPath.item) != nullptr;
}

std::optional<std::string> KyFDPhotoListViewController::itemFilePathForIndexPath(IndexPath indexPath) {
  auto photo = KyFDLogic::photoAt(dataSource_.get(), indexPath.section, indexPath.item);
  if (!photo) return std::nullopt;
  return photo->fullPathText();
}

std::optional<KyCollectionItemInfo> KyFDPhotoListViewController::itemModelForIndexPath(IndexPath indexPath) {
  auto photo = KyFDLogic::photoAt(dataSource_.get(), indexPath.section, indexPath.item);
  if (!photo) return std::nullopt;
  // The first value is 1 for an image item and 3 for any other file item.
  return KyCollectionItemInfo{std::dynamic_pointer_cast<KyFSImageItem>(photo) ? 1 : 3, photo->fullPathText()};
}

// Gives the photo as a file URL; a cell without a photo contributes nothing to the pasteboard.
std::optional<platform::PasteboardItem> KyFDPhotoListViewController::pasteboardItem(platform::CollectionView&,
                                                                                    IndexPath indexPath) {
  auto photo = KyFDLogic::photoAt(dataSource_.get(), indexPath.section, indexPath.item);
  if (!photo) return std::nullopt;
  return platform::PasteboardItem::fileUrl(photo->fullPathText());
}
