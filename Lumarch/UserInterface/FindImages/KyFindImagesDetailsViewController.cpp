/*
 * Builds and drives a page that shows one result's records as a grid of sections. The model
 * decides sections, tiles and what can be selected; Source passes its answers to the grid and
 * layout and makes the page the delegate of displayed cells, so clicks come back as page calls.
 * Most commands translate the grid's selection into model positions, then into records or file
 * paths. When the records or the style change, the grid reloads and updateFields swaps it with the
 * no-result text. Trashing passes from prompt to trasher to finishTrash, and the page's records
 * change only in that last step.
 */
#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsViewController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using platform::IndexPath;

namespace {

// These names serve twice, when build registers the factories and when itemForIndexPath asks for a
// cell, so both places must go on using the same constants.
constexpr const char* kImageCell = "KyImageItemViewController";
constexpr const char* kVideoCell = "KyVideoItemViewController";

// Negative indexes are raised to 0 before the cast, because -1 as a size_t would be a huge number.
// The path {-1, 3} becomes position {0, 3}.
KyFindImagesDetailsModel::Position positionOf(IndexPath p) {
  return {std::size_t(std::max(0, p.section)), std::size_t(std::max(0, p.item))};
}

}  // namespace

// The grid's data source and delegate, and the layout's answers.
class KyFindImagesDetailsViewController::Source : public platform::CollectionViewDataSource,
                                                  public KyCollectionViewDelegate,
                                                  public KyGridLayoutDelegate {
 public:
  // The page owns this object through source_, so the reference holds for as long as the source
  // exists. The grid and the layout only get bare pointers to it.
  explicit Source(KyFindImagesDetailsViewController& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override { return int(page_.model_.numberOfSections()); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    return section < 0 ? 0 : int(page_.model_.numberOfItems(std::size_t(section)));
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, IndexPath p) override {
    const auto m = page_.model_.recordAt(positionOf(p));
    // The "more" tile is the fallback: it is made for a placeholder and also when no record is
    // found at the position. Only an image or video record replaces the identifier.
    const char* identifier = kKyDotMoreItemViewControllerIdentifier;
    if (m && m->nodeType() == KyImageItemModel::kNodeTypeImage) identifier = kImageCell;
    if (m && m->nodeType() == KyImageItemModel::kNodeTypeVideo) identifier = kVideoCell;
    return view.makeItem(identifier, p);
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      IndexPath p) override {
    // Returns nothing in the same case in which headerSize answers a zero size, so the two must
    // keep asking the same model question.
    if (kind != platform::kCollectionElementKindSectionHeader || !page_.model_.showsHeaders()) return nullptr;
    return view.makeSupplementaryView(kind, kKyCollectionHeaderIdentifier, p);
  }
  // Cells are filled here and not in itemForIndexPath, which only makes them. The first matching
  // class wins, so a class derived from another one tested here has to come before its base.
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, IndexPath p) override {
    const auto m = page_.model_.recordAt(positionOf(p));
    // The record reports back to this page through a weak reference, renewed whenever its cell is
    // displayed, so the record does not keep the page alive. A placeholder gets no delegate.
    if (m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder) m->setDelegate(page_.weakSelf());
    if (auto* tile = dynamic_cast<KyDotMoreItemViewController*>(&item)) {
      tile->setItemDelegate(&page_);
      tile->setMoreDelegate(&page_);
      tile->setModel(m, p);
      tile->setIndexPath(p);
      tile->setDotMoreText(page_.model_.moreText(positionOf(p)), std::int64_t(itemWidth()));
    } else if (auto* cell = dynamic_cast<KyImageItemViewController*>(&item)) {
      cell->setCanShowDailyImagesCount(false);
      cell->setCanSlidePlay(false);
      cell->setCanCreateAlbum(false);
      cell->setNeedShowTagButton(true);
      cell->setItemDelegate(&page_);
      cell->setIndexPath(p);
      cell->setModel(m, p);
    } else if (auto* video = dynamic_cast<KyVideoItemViewController*>(&item)) {
      video->setCanShowDailyImagesCount(false);
      video->setItemDelegate(&page_);
      video->setIndexPath(p);
      video->setModel(m, p);
    }
    // The view's selection is the source of truth. A cell that comes on screen after the selection
    // was made still shows the right state.
    item.setSelected(view.selectionIndexPaths().count(p) > 0);
  }
  void willDisplaySupplementaryView(platform::CollectionView&, platform::CollectionReusableView& v, const std::string&,
                                    IndexPath p) override {
    auto* header = dynamic_cast<KyCollectionHeaderView*>(&v);
    if (!header) return;
    const auto info = page_.model_.header(std::size_t(std::max(0, p.section)));
    header->setDelegate(&page_);
    header->setFileSet(page_.model_.monthSet(std::size_t(std::max(0, p.section))));
    header->updateHeader(info.title, std::nullopt, info.imageCount, p.section, info.showAll);
  }
  // Filters path by path: a refused path drops out of the proposed set without cancelling the rest
  // of it.
  std::set<IndexPath> shouldSelectItems(platform::CollectionView&, std::set<IndexPath> proposed) override {
    std::set<IndexPath> out;
    for (const auto& p : proposed)
      if (page_.canItemViewSelectedInIndexPath(p)) out.insert(p);
    return out;
  }
  void didDeselectItems(platform::CollectionView& view, const std::set<IndexPath>&) override {
    // Posted only when the last item is deselected; going from three selected items to two sends
    // nothing.
    if (view.selectionIndexPaths().empty())
      platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification", nullptr);
  }
  void didDoubleClickItem(platform::CollectionView&, IndexPath p) override {
    const auto m = page_.model_.recordAt(positionOf(p));
    if (m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder) page_.onOpenImageWithModel(m);
  }
  // Every drag may start; the choice is made per item in pasteboardItem, which gives nothing for a
  // path without a file.
  bool canDragItems(platform::CollectionView&, const std::set<IndexPath>&) override { return true; }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, IndexPath p) override {
    const auto path = page_.itemFilePathForIndexPath(p);
    if (!path) return std::nullopt;
    return platform::PasteboardItem::fileUrl(*path);
  }
  QMenu* menuForItem(platform::CollectionView&, IndexPath p) override { return page_.menuForItem(p); }
  // The application's grid: the keyboard lands on images only; Quick Look shows the record's file; copy (the
  // edit menu's) takes the selected files.
  bool canItemViewSelectedInIndexPath(IndexPath p) override { return page_.canItemViewSelectedInIndexPath(p); }
  void copySelectionIndexPathsItems() override { page_.onCopySelectedImage(); }
  std::optional<std::string> itemFilePathForIndexPath(IndexPath p) override { return page_.itemFilePathForIndexPath(p); }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(IndexPath p) override {
    const auto path = page_.itemFilePathForIndexPath(p);
    if (!path) return std::nullopt;
    const auto record = page_.model_.recordAt(positionOf(p));
    // The record needs no null check here: itemFilePathForIndexPath has just read a path from the
    // record at the same position. The kind is 2 for a video and 1 for anything else.
    return KyCollectionItemInfo{record->nodeType() == KyImageItemModel::kNodeTypeVideo ? 2 : 1, *path};
  }
  // Layout answers: insets 5, 30, 0, 30; month headers 46 points high while there are records.
  std::optional<platform::EdgeInsets> insetForSection(int) const override { return platform::EdgeInsets{5, 30, 0, 30}; }
  std::optional<platform::LayoutSize> headerSize(int) const override {
    return page_.model_.showsHeaders() ? platform::LayoutSize{10, 46} : platform::LayoutSize{0, 0};
  }

  // The width each cell is laid out with (the "more" tile sizes its text by it).
  double itemWidth() const {
    // At least one column, so the division below cannot be by zero.
    const auto columns = std::max<std::int64_t>(1, KySetting::sharedInstance().imageRowCount());
    const double content = page_.collectionView_ ? page_.collectionView_->viewport()->width() : 0;
    // The 60 is the left and right section inset of 30 each, and 20 is left between neighbouring
    // columns. With a viewport of 1000 and 5 columns this is (1000 - 60 - 80) / 5 = 172. With no
    // grid yet the content is 0, the result turns negative and the floor of 10 applies.
    return std::max(10.0, (content - 60 - 20.0 * double(columns - 1)) / double(columns));
  }

 private:
  KyFindImagesDetailsViewController& page_;
};

// Sets the default trash and prompt handlers, which setTrasher and setRemovePrompt can replace.
// The inner lambdas hold only the callback and not the page, so a late answer does not reach a
// destroyed page through them.
KyFindImagesDetailsViewController::KyFindImagesDetailsViewController() {
  trasher_ = [this](const Records& records, std::function<void(Records)> done) {
    trashImageModels(records, [done](const Models& moved) { done(moved); });
  };
  removePrompt_ = [this](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    alertRemoveItems(records, [confirmed](const Models& removable) { confirmed(removable); });
  };
}

std::shared_ptr<KyFindImagesDetailsViewController> KyFindImagesDetailsViewController::initWithParentView(
    QWidget* parent, const Records& records, KyMainWindowHost* windowController) {
  // The constructor is private, so make_shared cannot be used. The page must be held by a
  // shared_ptr before setupData runs, because cells displayed by the reload call weakSelf, and
  // shared_from_this fails on an object that no shared_ptr owns.
  std::shared_ptr<KyFindImagesDetailsViewController> page(new KyFindImagesDetailsViewController());
  page->windowController_ = windowController;
  page->build(parent);
  page->setupData(records);
  return page;
}

std::shared_ptr<KyFindImagesDetailsViewController> KyFindImagesDetailsViewController::initWithParentView(
    QWidget* parent, const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes, KyMainWindowHost* windowController) {
  return initWithParentView(parent, KyFindImagesDetailsModel::recordsForNodes(nodes), windowController);
}

// Takes the page out of everything that could still call it: the observers and the theme delegate
// captured a bare this, and the grid points to source_, which is destroyed with the page.
KyFindImagesDetailsViewController::~KyFindImagesDetailsViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(this);
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
  // view_ is a QPointer. If the parent widget has already destroyed the view, it reads null and
  // the delete does nothing.
  delete view_.data();
}

namespace {
// Keys the grid leaves to the page end there: logged, never passed on to the pages or window behind.
class KyDetailsKeyStop : public QObject {
 public:
  explicit KyDetailsKeyStop(QWidget* page) : QObject(page) { page->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Everything except a key press goes on to the widget as usual.
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    KyLogVerbose("keyDown: key %d text \"%s\"", key->key(), key->text().toUtf8().constData());
    // Qt offers a key event to the parent widget unless it was both handled and accepted, so
    // accepting it and returning true are both needed to end it here.
    key->accept();
    return true;
  }
};
}  // namespace

// The base class hands out a pointer to itself, so it is cast back to this class. Callers get a
// weak reference and must lock it before use; it must not be called before a shared_ptr owns the
// page or from the destructor.
std::weak_ptr<KyFindImagesDetailsViewController> KyFindImagesDetailsViewController::weakSelf() {
  return std::static_pointer_cast<KyFindImagesDetailsViewController>(platform::ViewController::shared_from_this());
}

// The order matters: source_ comes first because the layout and the grid take its pointer, and
// themeChanged comes after the view and grid it colours without a null check.
void KyFindImagesDetailsViewController::build(QWidget* parent) {
  source_ = std::make_unique<Source>(*this);
  view_ = new QWidget(parent);
  view_->setObjectName("KyFindImagesDetailsViewController");
  // Makes the plain widget paint the Window colour that themeChanged sets; without it the page
  // underneath could show through.
  view_->setAutoFillBackground(true);
  new KyDetailsKeyStop(view_);  // owned by the view
  setView(view_);
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  titleField_ = new QLabel(view_);
  titleField_->setObjectName("titleTextField");
  QFont font = titleField_->font();
  font.setPointSize(18);
  font.setBold(true);
  titleField_->setFont(font);
  titleField_->setContentsMargins(30, 12, 30, 4);
  titleField_->hide();
  column->addWidget(titleField_);

  collectionView_ = new KyImageCollectionView(view_);
  setCollectionView(collectionView_);
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->setSelectable(true);
  column->addWidget(collectionView_, 1);
  // The factories are registered before the data source is attached, so any identifier that
  // itemForIndexPath asks for is already known.
  collectionView_->registerItem(kImageCell, [] { return new KyImageItemViewController; });
  collectionView_->registerItem(kVideoCell, [] { return new KyVideoItemViewController; });
  collectionView_->registerItem(kKyDotMoreItemViewControllerIdentifier, [] { return new KyDotMoreItemViewController; });
  collectionView_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                             kKyCollectionHeaderIdentifier, [] { return new KyCollectionHeaderView; });
  auto geometry = std::make_shared<KyFixedColumnLayout>();
  geometry->setDelegate(source_.get());
  geometry->setHWScale(1.0);
  geometry->setHWdiff(17);
  geometry->setColumn(KySetting::sharedInstance().imageRowCount());
  // A bare pointer kept for updateItemSize. It relies on the grid holding the shared layout; if
  // the grid is ever given another layout, this pointer must be changed too.
  geometry_ = geometry.get();
  collectionView_->setGridGeometry(geometry);
  collectionView_->setDataSource(source_.get());
  collectionView_->setDelegate(source_.get());
  // Copy is offered inside the program and out of it.
  collectionView_->setDraggingSourceOperationMask(1, false);
  collectionView_->setDraggingSourceOperationMask(1, true);
  // Toolbar and selection info follow each reported change, an empty selection included, so
  // listeners also hear when nothing is selected any more. The toolbar callback is optional.
  collectionView_->addSelectionObserver([this](const std::set<IndexPath>& selection) {
    if (toolbarState_) toolbarState_(!selection.empty());
    updateSelectedInfo();
  });

  noResultField_ = new QLabel(QStringLiteral("没有找到相关的图片"), view_);
  noResultField_->setObjectName("noneResultTextField");
  noResultField_->setAlignment(Qt::AlignCenter);
  // The label covers the whole view when shown, so mouse events have to pass through it.
  noResultField_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noResultField_->hide();

  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, Ky_UpdateRowItemCountNotification, nullptr,
                           [this](const platform::Notification&) { updateItemSize(); });
  center.addTargetObserver(this, "Ky_ImageGradeChangedNotification", nullptr, [this](const platform::Notification&) {
    // Only cells on screen are touched; the others are given their record when they are next
    // displayed. Widgets belong to the main thread, so a post from another thread is carried over,
    // while one already on the main queue runs directly and does not wait on itself.
    auto refresh = [this] {
      if (!collectionView_) return;
      for (auto* item : collectionView_->visibleItems())
        if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) cell->updateTagButtonState();
    };
    if (platform::DispatchQueue::isMainQueueCurrent())
      refresh();
    else
      platform::DispatchQueue::runOnMainSync(refresh);
  });
  // Applied once by hand so the page starts in the right colours; the delegate registered next
  // takes care of later changes.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  if (parent) {
    view_->setGeometry(parent->rect());
    view_->show();
  }
}

// The model is filled before the reload, because the grid reads its counts and records through
// Source while reloading.
void KyFindImagesDetailsViewController::setupData(Records records) {
  model_.setDataArray(std::move(records));
  collectionView_->reloadData();
  updateFields();
}

void KyFindImagesDetailsViewController::updateFields() {
  // The no-result text exactly when the list is empty, the title exactly when it is not.
  titleField_->setText(QString::fromStdString(model_.titleString()));
  titleField_->setVisible(model_.showsTitle() && !model_.titleString().empty());
  collectionView_->setVisible(!model_.showsNoResult());
  // The label is in no layout, so its geometry is set by hand at each update, and it is then
  // raised above the grid.
  noResultField_->setGeometry(view_->rect());
  noResultField_->setVisible(model_.showsNoResult());
  noResultField_->raise();
}

void KyFindImagesDetailsViewController::changeCollectionStyle(int type) {
  model_.setType(type);
  collectionView_->reloadData();
  updateFields();
  postToolbarTitle();
}

// View and grid get the same background, so no edge shows between them. Both must exist already,
// so this may run only after build has created them.
void KyFindImagesDetailsViewController::themeChanged(bool dark) {
  const QColor back = dark ? QColor(17, 17, 17) : QColor(Qt::white);
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Window, back);
  palette.setColor(QPalette::WindowText, dark ? QColor(0xdd, 0xdd, 0xdd) : QColor(0x33, 0x33, 0x33));
  view_->setPalette(palette);
  collectionView_->setBackgroundColor(back);
  collectionView_->themeChanged(dark);
}

// Only the number of columns changes; records and sections stay as they are. Before build has made
// the layout there is nothing to do.
void KyFindImagesDetailsViewController::updateItemSize() {
  if (!geometry_) return;
  geometry_->setColumn(KySetting::sharedInstance().imageRowCount());
  collectionView_->reloadSections({});
}

std::shared_ptr<KyImageItemModel> KyFindImagesDetailsViewController::itemModelForIndexPath(
    std::optional<IndexPath> p) const {
  return p ? model_.recordAt(positionOf(*p)) : nullptr;
}

bool KyFindImagesDetailsViewController::canItemViewSelectedInIndexPath(std::optional<IndexPath> p) const {
  return p && model_.canSelect(positionOf(*p));
}

std::optional<std::string> KyFindImagesDetailsViewController::itemFilePathForIndexPath(std::optional<IndexPath> p) const {
  // The next line uses the record without a null check, so canSelect must stay true only for
  // positions that hold a record. A missing index path, an unselectable position and an empty file
  // path all give nullopt.
  if (!p || !model_.canSelect(positionOf(*p))) return std::nullopt;
  const auto path = model_.recordAt(positionOf(*p))->filePath();
  if (path.empty()) return std::nullopt;
  return path.string();
}

KyFindImagesDetailsViewController::Records KyFindImagesDetailsViewController::selectedRecords() const {
  // The set puts the positions in order and drops duplicates, so the result does not depend on the
  // order in which the user clicked.
  std::set<KyFindImagesDetailsModel::Position> positions;
  if (collectionView_)
    for (const auto& p : collectionView_->selectionIndexPaths()) positions.insert(positionOf(p));
  return model_.recordsAt(positions);
}

// Records without a file path are left out, so this list can be shorter than the selection.
std::vector<std::string> KyFindImagesDetailsViewController::selectedFileURLs() const {
  std::vector<std::string> out;
  for (const auto& m : selectedRecords())
    if (!m->filePath().empty()) out.push_back(m->filePath().string());
  return out;
}

void KyFindImagesDetailsViewController::updateSelectedInfo() {
  const Records selected = selectedRecords();
  auto info = KyDaySelectionInfo(selected);
  info["selected_type"] = std::string("image");
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

void KyFindImagesDetailsViewController::postToolbarTitle() {
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  title->hasSelectButton = !model_.showsNoResult();
  title->delegate = weakSelf();
  // The result's title (none for a day or a map selection) and its number of items.
  title->firstTitle = model_.titleString();
  // Counts the whole result and not the visible cells: a month of 40 images showing 29 and a
  // "more" tile still adds 40.
  title->thirdTitle = std::to_string(model_.dataArray().size()) + " 项";
  // The title travels as a shared_ptr<void>, which keeps it alive and destroys it correctly; a
  // receiver has to cast it back to KyToolbarTitle.
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

void KyFindImagesDetailsViewController::selectAllImages() { collectionView_->selectAll(); }

void KyFindImagesDetailsViewController::showQuickLookView() {
  if (collectionView_) collectionView_->showQuickLook();
}

std::optional<bool> KyFindImagesDetailsViewController::toggleSelectAll() {
  // Any selection, even a partial one, is cleared first. With 3 of 10 items selected the first
  // call selects none and the second selects all; the answer describes the state after the change.
  if (!collectionView_->selectionIndexPaths().empty())
    collectionView_->deselectAll();
  else
    collectionView_->selectAll();
  return isSelectAll();
}

std::optional<bool> KyFindImagesDetailsViewController::isSelectAll() {
  return model_.isSelectAll(collectionView_->selectionIndexPaths().size());
}

// The flag is not read: the model switches the section from its own state, and if it refuses,
// selection and grid stay untouched.
void KyFindImagesDetailsViewController::showSectionImages(std::int64_t section, bool) {
  if (section < 0 || !model_.toggleSection(std::size_t(section))) return;
  // The month's cells change: what was selected in it no longer names the same records.
  std::set<IndexPath> kept;
  // Switching section 2 with {1,4}, {2,0} and {2,7} selected keeps only {1,4}. The selection is
  // set before the reload, because redisplayed cells read their selected state from it.
  for (const auto& p : collectionView_->selectionIndexPaths())
    if (p.section != section) kept.insert(p);
  collectionView_->setSelectionIndexPaths(kept);
  collectionView_->reloadSections({int(section)});
}

void KyFindImagesDetailsViewController::moreButtonClicked(KyDotMoreItemViewController&) {
  // The tile's click already reached showSectionInfo with its index path.
}

void KyFindImagesDetailsViewController::onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // The viewer browses the whole result.
  model->openFileWithModels(model_.dataArray());
  updateSelectedInfo();
}

void KyFindImagesDetailsViewController::onCopySelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& u : selectedFileURLs()) urls.emplace_back(u);
  // With no file to copy the utility is not called at all, so an empty selection does not touch
  // the clipboard from here.
  if (!urls.empty()) KyImageUtilUI::copyImagesWithURLS(urls);
}

void KyFindImagesDetailsViewController::onCompressSelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& u : selectedFileURLs()) urls.emplace_back(u);
  if (!urls.empty()) KyImageUtilUI::compressImagesWithURLs(urls, view_);
}

// The given record already carries the new grade and serves as the pattern. If A has grade 1, B
// has 3 and both are selected, a call with B sets A to 3 and leaves B alone, then stores both in
// one call.
void KyFindImagesDetailsViewController::updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // The selection takes the grade; without one, the record alone.
  Records records;
  for (const auto& p : collectionView_->selectionIndexPaths()) {
    auto m = model_.recordAt(positionOf(p));
    if (!m || m->nodeType() == KyImageItemModel::kNodeTypePlaceholder) continue;
    if (m->grade() != model->grade()) m->setGrade(model->grade());
    records.push_back(m);
    // The cast gives null when there is no image cell at that path, for instance when it is
    // scrolled away; the record is graded and stored all the same.
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(collectionView_->itemAtIndexPath(p)))
      cell->updateTagButtonState();
  }
  if (records.empty()) records.push_back(model);
  KyImageDayInfoController::storeGrade(records, model->grade());
}

// Ignores the selection: only the given record is stored.
void KyFindImagesDetailsViewController::updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (model) KyImageDayInfoController::storeGrade({model}, model->grade());
}

void KyFindImagesDetailsViewController::onDeleteSelectedImageToTrash() {
  // Taken before the prompt opens, so a selection that changes while the user decides does not
  // change what is offered for removal.
  const Records records = selectedRecords();
  if (records.empty()) return;
  // Prompt and trasher may answer after the page has closed. Each callback therefore locks the
  // weak reference and does nothing when the page is gone.
  std::weak_ptr<KyFindImagesDetailsViewController> weak = weakSelf();
  removePrompt_(view_, records, [weak](Records confirmed) {
    auto self = weak.lock();
    if (!self || confirmed.empty()) return;
    // Selecting is switched off during the move and switched on again by finishTrash. A trasher
    // must therefore call done even when nothing moved, with an empty list, or the grid stays
    // unselectable and isDeleting stays true.
    self->collectionView_->setSelectable(false);
    ++self->deleting_;
    self->trasher_(confirmed, [weak](Records trashed) {
      auto step = [weak, trashed = std::move(trashed)] {
        if (auto s = weak.lock()) s->finishTrash(trashed);
      };
      // The trasher may finish on any thread, but finishTrash changes widgets, so it is brought to
      // the main queue.
      if (platform::DispatchQueue::isMainQueueCurrent())
        step();
      else
        platform::DispatchQueue::runOnMainSync(step);
    });
  });
}

void KyFindImagesDetailsViewController::finishTrash(const Records& trashed) {
  // The count and the selectable state are restored before the early return, so they also recover
  // when no record was moved.
  --deleting_;
  collectionView_->setSelectable(true);
  // Only what really moved leaves; a file that stayed where it was stays on the page.
  if (!model_.removeTrashed(trashed)) return;
  // Cleared before the reload, because index paths shift when records leave: once item 0 is gone,
  // the old item 1 answers to path 0 and would appear selected.
  collectionView_->setSelectionIndexPaths({});
  collectionView_->reloadData();
  updateFields();
  updateSelectedInfo();
  postToolbarTitle();
  if (toolbarState_) toolbarState_(false);
  platform::NotificationCenter::defaultCenter().post(Ky_LargeFileCountChangedNotification);
}

QMenu* KyFindImagesDetailsViewController::menuForItem(IndexPath p) {
  const auto record = model_.recordAt(positionOf(p));
  if (!record || record->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  // A right click outside the selection selects that image alone.
  if (!collectionView_->selectionIndexPaths().count(p)) collectionView_->setSelectionIndexPaths({p});
  // The menus are built once and reused, so their callbacks read the record from here; it has to
  // be set again each time a menu opens.
  menuRecord_ = record;
  const bool video = record->nodeType() == KyImageItemModel::kNodeTypeVideo;
  auto& menu = video ? videoMenu_ : menu_;
  if (!menu) {
    KyItemMenu::Actions actions;
    // The page owns the menu and the menu owns these callbacks, so a strong reference would form a
    // cycle and the page would never be destroyed.
    std::weak_ptr<KyFindImagesDetailsViewController> weak = weakSelf();
    actions.command = [weak](int tag) {
      if (auto self = weak.lock()) self->runMenuCommand(tag);
    };
    actions.grade = [weak](std::int64_t grade) {
      if (auto self = weak.lock(); self && self->menuRecord_) self->menuRecord_->updateGrade(grade);
    };
    menu = std::make_unique<KyItemMenu>(video ? KyItemMenu::Kind::kVideo : KyItemMenu::Kind::kImage,
                                        std::move(actions), view_);
  }
  KyItemMenu::Context context;
  // Read after the selection was adjusted above, so a click outside the old selection counts 1.
  // The lower bound keeps the count at 1 even if the selection yields no record.
  context.selectedCount = long(std::max<std::size_t>(1, selectedRecords().size()));
  context.file = record->filePath();
  context.canCreateAlbum = false;
  context.canSlidePlay = false;
  context.canShowDailyImagesCount = false;
  for (const auto& u : selectedFileURLs()) context.shareItems.emplace_back(u);
  menu->setGrade(record->grade());
  menu->prepare(context);
  // Person and device commands, the slide show, albums and a whole day's copy belong to other pages.
  namespace T = KyItemMenuTag;
  // Runs after prepare so that hiding has the last word each time the menu opens. A tag without an
  // action in this kind of menu is skipped.
  for (int tag : {T::kRemoveFromPerson, T::kMoveToPerson, T::kSlideShow, T::kCreateAlbum, T::kDeviceTrash,
                  T::kCopyDays, T::kSetCover})
    if (QAction* action = menu->action(tag)) action->setVisible(false);
  return menu->menu();
}

void KyFindImagesDetailsViewController::runMenuCommand(int tag) {
  namespace T = KyItemMenuTag;
  // The local copy keeps the record alive until the command ends, even if menuRecord_ is replaced
  // meanwhile.
  const auto record = menuRecord_;
  if (!record) return;
  // Trash, copy and compress work on the whole selection, while open and the file commands in the
  // default case take only the record that was clicked.
  switch (tag) {
    case T::kOpen: onOpenImageWithModel(record); break;
    case T::kTrash: onDeleteSelectedImageToTrash(); break;
    case T::kCopy: onCopySelectedImage(); break;
    case T::kCompress: onCompressSelectedImage(); break;
    default: KyItemMenu::runFileCommand(tag, record->filePath()); break;
  }
}
