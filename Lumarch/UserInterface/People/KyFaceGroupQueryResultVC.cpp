/*
 * Shows the images in which all persons of a group query were found, with a section of related
 * persons beside the image groups. The page keeps its data in `model_`, while the nested delegate
 * translates between that model and the grid, the menus and the toolbar. Building runs from the
 * constructor through `init` to `loadView` and ends in `viewWillAppear`, which starts observing
 * and fills the grid. A command turns the grid's selected paths into records through the model
 * just before it acts. Leaving goes through `removeFromParent`, after which the opener is told
 * through local copies of its callbacks.
 */
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "Lumarch/UserInterface/People/KyFaceClusterCVItem.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#include "Lumarch/UserInterface/People/KyPeoplePageFrame.h"
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Coordinates.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/CollectionLayout.h"

namespace {

constexpr std::int64_t kReportProtocol = 9200;

// The grid and the model have separate path types with the same numbering, so a grid path passes
// through here before `model_` is asked: section 2, item 5 stays {2, 5}.
KyIndexPath fromPath(platform::IndexPath p) { return {p.section, p.item}; }

}  // namespace

// The page's one delegate for grid, cells, menus, header strip and toolbar. It keeps no data of
// its own beyond the item menu and its path, and holds the page by plain reference, so the page's
// destructor detaches it from a grid that still exists.
class KyFaceGroupQueryResultVC::Grid : public platform::CollectionViewDataSource,
                                       public KyCollectionViewDelegate,
                                       public platform::CollectionFlowLayoutDelegate,
                                       public KyImageItemModelDelegate,
                                       public KyImageItemViewControllerDelegate,
                                       public KyToolbarTitleDelegate,
                                       public KyPopUpMenuDelegate,
                                       public NSViewTrackingAreaDelegate {
 public:
  explicit Grid(KyFaceGroupQueryResultVC& page) : page_(page) {}

  // A click on the header area (not on its controls) ends the title's editing and keeps what was typed.
  void onClick(QWidget* view) override {
    if (view == page_.header_) page_.updateGroupTitle();
  }

  // Counting has a side effect: a reload posts the toolbar's back button again. A reload after the
  // page was left would therefore bring the button back, which is why `removeFromParent` stops
  // observing first.
  int numberOfSections(platform::CollectionView&) override {
    // Each time the grid counts its sections the toolbar keeps the page's back button.
    page_.updateToolbarTitle(true);
    return static_cast<int>(page_.model_.numberOfSections());
  }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    return static_cast<int>(page_.model_.numberOfItems(section));
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    if (page_.model_.isPersonsSection(p.section)) {
      // The cast is unchecked and relies on the class registered under this identifier being
      // `KyRelatedPersonItem`. A tile is bound only if the model still has a person at the path;
      // the page's avatar queue goes along for its picture.
      auto* tile = static_cast<KyRelatedPersonItem*>(view.makeItem(KyRelatedPersonItem::kIdentifier, p));
      if (auto person = page_.model_.personAt(fromPath(p)); tile && person) tile->bind(*person, *page_.avatarQueue_, false);
      return tile;
    }
    // `self_` gives the cell a shared handle to this delegate. It has to be set before the first
    // reload, or the lock yields null and the cell gets no delegate.
    auto* cell = KyPersonImagesCell(view, p, page_.model_.itemModelForIndexPath(fromPath(p)),
                                    std::shared_ptr<KyImageItemModelDelegate>(self_.lock()), true);
    // A raw pointer this time, so the delegate must outlive the cells that call it.
    if (cell) cell->setItemDelegate(this);
    return cell;
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    // The number beside the title is the size of that one group, not of the whole result. Where
    // `groupAt` gives nothing the header stays as it was made.
    auto* header = KyPersonImagesHeader(view, kind, p);
    if (const auto* g = page_.model_.groupAt(p.section); header && g)
      header->updateHeaderTitle(g->DisplayTitle, static_cast<unsigned>(g->ImageList.size()));
    return header;
  }

  // Layout: ten small avatars a row for the persons, the image-row setting for the images.
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath p) const override {
    // The grid can be asked for sizes while it is being set up, before `setCollectionView` has
    // run; a width of 800 stands in until the real viewport is known.
    const auto l = layout(p.section);
    auto* grid = page_.collectionView();
    return KyPeopleCellSize(l, grid ? grid->viewport()->width() : 800, l.extraItemHeight);
  }
  std::optional<platform::EdgeInsets> insetForSection(int s) const override { return KyPeopleSectionInsets(layout(s)); }
  std::optional<double> minimumLineSpacing(int s) const override { return layout(s).lineSpacing; }
  std::optional<double> minimumInteritemSpacing(int s) const override { return layout(s).interItemSpacing; }
  std::optional<platform::LayoutSize> headerSize(int s) const override {
    const auto l = layout(s);
    return platform::LayoutSize{l.headerWidth, l.headerHeight};
  }

  // The application's grid.
  bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return true; }
  void copySelectionIndexPathsItems() override { page_.onCopySelectedImage(); }
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellFilePath(page_.model_.itemModelForIndexPath(fromPath(p)));
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellItemInfo(page_.model_.itemModelForIndexPath(fromPath(p)));
  }

  // Double click on a person opens that person's images; on an image the cell opens it itself.
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override {
    auto person = page_.model_.personAt(fromPath(p));
    // An image path yields no person, so this leaves double clicks on images alone. Without a
    // client the person's images cannot be fetched, and an empty answer opens nothing.
    if (!person || !page_.client_) return;
    if (auto images = page_.client_->getImageModelsWithLabel(person->faceLabel); images && !images->empty())
      page_.showPersonImageList(*images);
  }

  // Dragging the selection's files out (copied, inside and outside the program).
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>& paths) override {
    // One image among the paths is enough to start a drag. With a person and two images selected
    // the drag begins, and `pasteboardItem` then gives nothing for the person and a file URL for
    // each image that has a path.
    for (auto p : paths)
      if (page_.model_.itemModelForIndexPath(fromPath(p))) return true;
    return false;
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath p) override {
    auto m = page_.model_.itemModelForIndexPath(fromPath(p));
    if (!m || m->filePath().empty()) return std::nullopt;
    return platform::PasteboardItem::fileUrl(m->filePath().string());
  }

  // The records' requests.
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override {
    // The whole result goes along as the list to open the image with, not just the selection.
    if (model) model->openFileWithModels(page_.model_.origImageList());
  }
  // Nothing to do here: the page follows the selection through the observer added in `loadView`.
  void onImageSelected(bool, std::int64_t) override {}
  void onDeleteSelectedImageToTrash() override { page_.onDeleteSelectedImageToTrash(); }
  void onCopySelectedImage() override { page_.onCopySelectedImage(); }
  void onCopySelectDaysImage() override {}
  void onCompressSelectedImage() override { page_.onCompressSelectedImage(); }
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  // Spreads a grade already set on one record over the selection. If three images are selected and
  // the record now has grade 4, all three are given 4, and then their cells are refreshed.
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (!model) return;
    auto* grid = page_.collectionView();
    KyPersonImages selected;
    for (auto p : grid->selectionIndexPaths())
      if (auto m = page_.model_.itemModelForIndexPath(fromPath(p))) selected.push_back(m);
    KyPeopleCommands::gradeRecords(selected, model->grade());
    // A selected path may have no cell at the moment, or a person tile; the cast then gives null
    // and the path is passed over.
    for (auto p : grid->selectionIndexPaths())
      if (auto* cell = dynamic_cast<KyImageItemViewController*>(grid->itemAtIndexPath(p))) cell->updateTagButtonState();
  }
  // Grades this one record, whatever else is selected.
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (model) KyPeopleCommands::gradeRecords({model}, model->grade());
  }

  // The image cells' menu: the grids' own, acting on the page's selection; persons have none.
  QMenu* menuForItem(platform::CollectionView&, platform::IndexPath p) override {
    auto model = page_.model_.itemModelForIndexPath(fromPath(p));
    if (!model) return nullptr;
    // Built at the first request and reused. Its actions therefore must not capture a path; they
    // read `menuPath_`, which is set anew before each showing.
    if (!menu_) {
      KyItemMenu::Actions actions;
      actions.command = [this](int tag) { runMenuCommand(tag); };
      actions.grade = [this](std::int64_t grade) {
        if (auto m = page_.model_.itemModelForIndexPath(fromPath(menuPath_))) m->updateGrade(grade);
      };
      // Owned here alone: the grid's view may go before this delegate does.
      menu_ = std::make_unique<KyItemMenu>(KyItemMenu::Kind::kImage, actions);
    }
    menuPath_ = p;
    const auto selected = page_.selectedPaths();
    KyItemMenu::Context c;
    // With nothing selected the menu still concerns the item under the pointer, hence at least
    // one: 0 selected gives 1, 3 selected give 3.
    c.selectedCount = static_cast<long>(std::max<std::size_t>(1, selected.size()));
    c.offersSlideShow = static_cast<bool>(KyFaceGroupPhotoItem::slideShow());
    c.canShowDailyImagesCount = false;
    // Images leave for the trash only once the analysis has finished (it still reads them before).
    c.faceClusterState = page_.client_ ? static_cast<int>(page_.client_->state()) : 0;
    // Without a client the state is 0, so the trash entry is off then too.
    c.canMoveToTrash = c.faceClusterState == 4;
    c.file = model->filePath();
    for (const auto& path : page_.selectionFileURLs()) c.shareItems.emplace_back(path);
    menu_->setGrade(model->grade());
    menu_->prepare(c);
    // The entry is hidden because `onCopySelectDaysImage` does nothing on this page.
    if (QAction* days = menu_->action(KyItemMenuTag::kCopyDays)) days->setVisible(false);
    return menu_->menu();
  }
  // Copy, compress, trash and slide show act on the selection, while open and the file commands
  // act on the item the menu was opened for. That record is looked up again at the click; if the
  // path no longer leads to one, open and the file commands do nothing.
  void runMenuCommand(int tag) {
    namespace T = KyItemMenuTag;
    auto model = page_.model_.itemModelForIndexPath(fromPath(menuPath_));
    switch (tag) {
      case T::kOpen: onOpenImageWithModel(model); break;
      case T::kCopy: page_.onCopySelectedImage(); break;
      case T::kCompress: page_.onCompressSelectedImage(); break;
      case T::kTrash: page_.onDeleteSelectedImageToTrash(); break;
      case T::kSlideShow: page_.onSlideShowSelectedImages(); break;
      default:
        if (model) KyItemMenu::runFileCommand(tag, model->filePath());
        break;
    }
  }
  void onSlideShowSelectedImages() override { page_.onSlideShowSelectedImages(); }
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override {
    return page_.selectionFileURLs();
  }

  // The sort menu.
  void onMenuItemViewClicked(const std::string& title, unsigned) override { page_.onMenuItemViewClicked(title); }
  // Passed on while the menu is still closing, so the page must not destroy it within this call.
  void onKyPopUpMenuWillClose() override { page_.onKyPopUpMenuWillClose(); }

  // The toolbar's back button.
  bool onGoBack() override {
    page_.onGoBack();
    return true;
  }

  // Weak, since a shared pointer to itself would keep the delegate alive for good. Set by `init`.
  std::weak_ptr<Grid> self_;

 private:
  // Worked out at each call from the current row setting, so a changed setting needs no more than
  // a reload to take effect.
  KyGroupPhotoResultModel::Layout layout(int s) const {
    return KyGroupPhotoResultModel::layout(page_.model_.isPersonsSection(s), KySetting::sharedInstance().imageRowCount());
  }
  KyFaceGroupQueryResultVC& page_;
  std::unique_ptr<KyItemMenu> menu_;
  platform::IndexPath menuPath_{};
};

// For a query just run: the labels and the images it found, under the default title.
KyFaceGroupQueryResultVC::KyFaceGroupQueryResultVC(std::shared_ptr<KyXPCConnectionFaceCluster> client,
                                                   QWidget* parent, std::vector<std::int64_t> labels,
                                                   KyPersonImages images)
    : client_(std::move(client)),
      parent_(parent),
      model_(std::move(labels), std::move(images), KyGroupPhotoResultModel::kDefaultTitle) {
  init();
}

// For a saved query, which brings its own title along with its labels and images.
KyFaceGroupQueryResultVC::KyFaceGroupQueryResultVC(std::shared_ptr<KyXPCConnectionFaceCluster> client,
                                                   QWidget* parent, const KyFaceGroupItem& item)
    : client_(std::move(client)), parent_(parent), model_(item.labels(), item.imageList(), item.title()) {
  init();
}

// The order matters: `view()` builds the page and loads the grid at once, so the delegate with its
// `self_`, the avatar queue and the related persons all have to be ready before it.
void KyFaceGroupQueryResultVC::init() {
  grid_ = std::make_shared<Grid>(*this);
  grid_->self_ = grid_;
  avatarQueue_ = std::make_unique<platform::OperationQueue>("KyQueryFacesAvatarQueue");
  // At most two avatar operations run at a time, however many tiles are bound at once.
  avatarQueue_->setMaxConcurrentOperationCount(2);
  if (client_) model_.setRelatePersonArray(KyGroupPhotoResultModel::relatedPersons(*client_, model_.labels()));
  view();
}

KyFaceGroupQueryResultVC::~KyFaceGroupQueryResultVC() {
  // First of all, so that no notification calls into a page that is half taken down.
  observe(false);
  popUpMenu_.reset();
  personImagesVC_.reset();
  // Cancelling does not stop an operation already running, so the wait follows; the view and its
  // tiles are deleted only after the queue is idle.
  avatarQueue_->cancelAllOperations();
  avatarQueue_->waitUntilAllOperationsAreFinished();
  // The opener's view may have taken this page's view (and its grid) with it already.
  if (QWidget* v = view()) {
    // The delegate goes with the page, so the grid has to forget it before the view is deleted.
    if (auto* grid = collectionView()) {
      grid->removeSelectionObserver(selectionToken_);
      grid->setDataSource(nullptr);
      grid->setDelegate(nullptr);
    }
    delete v;
  }
}

// Puts in a fresh model, which knows no related persons yet, so they are looked up again. Only the
// model changes here; the count, the visible controls and the grid follow at the next
// `viewWillAppear`.
void KyFaceGroupQueryResultVC::updateItemModel(const KyFaceGroupItem& item) {
  model_ = KyGroupPhotoResultModel(item.labels(), item.imageList(), item.title());
  if (client_) model_.setRelatePersonArray(KyGroupPhotoResultModel::relatedPersons(*client_, model_.labels()));
}

// Builds the widgets once and wires them up. The header controls and the no-result widgets are all
// created here; `updateControls` later decides which of them show.
void KyFaceGroupQueryResultVC::loadView() {
  auto frame = KyPeoplePageFrame::make(parent_, "KyFaceGroupQueryResultVC", QMargins(30, 10, 30, 6));
  QWidget* root = frame.root;
  auto* column = frame.column;
  auto* row = frame.row;
  header_ = frame.strip;
  frame.strip->setTrackingDelegate(grid_.get());  // the grid's delegate outlives the view
  frame.strip->enableTrackingArea();
  back_ = new QPushButton("返回", header_);
  back_->setObjectName("backButton");
  back_->setFlat(true);
  back_->setStyleSheet("color: rgb(0,124,247); font-size: 18px;");
  title_ = new QLineEdit(header_);
  title_->setFrame(false);
  title_->setStyleSheet("font-size: 28px;");
  title_->setText(QString::fromStdString(model_.groupTitle()));
  count_ = new QLabel(header_);
  count_->setStyleSheet("color: #808080;");
  save_ = new QPushButton("保存到精选集", header_);
  sort_ = new QPushButton(header_);
  for (auto* b : {save_, sort_}) {
    b->setFlat(true);
    b->setStyleSheet("color: #0076FF; font-size: 14px;");
  }
  row->addWidget(back_);
  row->addWidget(title_, 1);
  row->addWidget(count_);
  row->addStretch();
  row->addWidget(save_);
  row->addWidget(sort_);

  noResult_ = new QLabel(root);
  noResult_->setAlignment(Qt::AlignCenter);
  noResult_->setObjectName("noResultPicture");
  placeholder_ = new QLabel("没有找到这些人物的合照", root);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setStyleSheet("color: #333333;");
  searchAgain_ = new QPushButton("重新查找", root);
  searchAgain_->setFlat(true);
  searchAgain_->setStyleSheet("color: rgb(0,118,255); font-size: 12px;");
  column->addWidget(noResult_);
  column->addWidget(placeholder_);
  column->addWidget(searchAgain_, 0, Qt::AlignHCenter);

  auto* grid = frame.addGrid(grid_.get());
  // Copy is set for both kinds of drag, inside the program and out of it, so a drop is not offered
  // a move of the file.
  grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, true);
  grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, false);
  KyRegisterPersonImagesGrid(*grid);
  // From here on `collectionView()` and `view()` answer with the new widgets, which
  // `viewWillAppear` and the methods it calls depend on.
  setCollectionView(grid);
  setView(root);
  // The token is kept for the destructor, which takes the observer off again because it captures
  // the page.
  selectionToken_ = grid->addSelectionObserver([this](const std::set<platform::IndexPath>&) { collectionViewSelectionChanged(); });

  // `root` is the context object of these connections, so Qt drops them with the view and no click
  // reaches the page through a deleted widget.
  QObject::connect(back_, &QPushButton::clicked, root, [this] { onGoBackButtonClicked(); });
  QObject::connect(searchAgain_, &QPushButton::clicked, root, [this] { onSearchAgainButtonClicked(); });
  QObject::connect(save_, &QPushButton::clicked, root, [this] { onClickSaveToAlbumButton(); });
  QObject::connect(sort_, &QPushButton::clicked, root, [this] { onSortedTypeButtonClicked(); });
  // Sent on Return as well as on loss of focus, so a title is kept without any separate
  // confirmation.
  QObject::connect(title_, &QLineEdit::editingFinished, root, [this] {
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
    updateGroupTitle();
  });
  // The no-result texts follow the appearance (the frame does the backgrounds); held by the view it styles.
  themeChanged(KyUtils::isDarkMode());
  // Keyed by the button: the view itself is the frame's registration.
  QPointer<QPushButton> again = searchAgain_;
  // A local copy of the address, used purely as a name for the registration and never
  // dereferenced.
  const void* key = searchAgain_;
  KyThemeManager::sharedInstance().addDelegate(key, [this, again](bool dark) {
    if (again) themeChanged(dark);
  });
  // Captures the key alone and neither the page nor the button, since the signal comes while the
  // button is being destroyed.
  QObject::connect(searchAgain_, &QObject::destroyed, [key] { KyThemeManager::sharedInstance().removeDelegate(key); });
  updateSortTypeButtonContent(false);
  grid->reloadData();
  // Qt does not show a child added to a parent that is already visible, so it is shown here and
  // raised above its siblings. Without a parent the view stays hidden until someone shows it.
  if (parent_) {
    root->show();
    root->raise();
  }
  // Called by hand for the first appearance; it needs every widget above to exist.
  viewWillAppear();
}

// Needs both widgets, so it may run only after `loadView` has made them.
void KyFaceGroupQueryResultVC::themeChanged(bool dark) {
  searchAgain_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(dark ? "rgb(0,144,255)" : "rgb(0,118,255)"));
  placeholder_->setStyleSheet(dark ? "color: rgba(255,255,255,153);" : "color: #333333;");
}

// Turns both notifications on or off together. `observing_` makes repeated calls harmless: leaving
// the page and then destroying it asks twice for off, and the second call returns at once.
void KyFaceGroupQueryResultVC::observe(bool on) {
  auto& center = platform::NotificationCenter::defaultCenter();
  if (on == observing_) return;
  observing_ = on;
  if (!on) {
    center.removeObserver(this);
    return;
  }
  // A hidden page skips the reload, which would otherwise post its back button over whatever page
  // is showing.
  center.addTargetObserver(this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) {
    if (view() && !view()->isHidden()) reloadGrid();
  });
  center.addTargetObserver(this, KyNFaceClusterProgressUpdated, nullptr,
                           [this](const platform::Notification&) { faceClusterResultChanged(); });
}

// Also serves to show the page again after its model was replaced: count, controls and grid are
// all taken from the model anew.
void KyFaceGroupQueryResultVC::viewWillAppear() {
  KyBaseImageViewController::viewWillAppear();
  count_->setText(QString::fromStdString(model_.countText()));
  observe(true);
  updateControls();
  reloadGrid();
}

void KyFaceGroupQueryResultVC::viewWillDisappear() {
  KyBaseImageViewController::viewWillDisappear();
  observe(false);
}

// Switches between two faces of the page: with at least one image the header controls and the grid
// show, with none the picture, the text and the search-again button do.
void KyFaceGroupQueryResultVC::updateControls() {
  const bool any = !model_.origImageList().empty();
  for (QWidget* w : std::initializer_list<QWidget*>{title_, count_, save_, sort_}) w->setVisible(any);
  // Loaded only when it is about to show, in the variant for the appearance at that moment.
  if (!any) noResult_->setPixmap(QPixmap::fromImage(KyImages::imageNamed("empty_search", QSize(), KyUtils::isDarkMode())));
  noResult_->setVisible(!any);
  placeholder_->setVisible(!any);
  searchAgain_->setVisible(!any);
  if (auto* grid = collectionView()) grid->setVisible(any);
}

void KyFaceGroupQueryResultVC::reloadGrid() {
  if (auto* grid = collectionView()) grid->reloadData();
}

// The toolbar is reached by notification alone. With a back button the delegate goes along, and a
// click returns through its `onGoBack` to the page; without one no delegate is set.
void KyFaceGroupQueryResultVC::updateToolbarTitle(bool hasBackButton) {
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = hasBackButton;
  title->fromUserEvent = true;  // shown although the sidebar's page did not change
  if (hasBackButton) title->delegate = std::shared_ptr<KyToolbarTitleDelegate>(grid_);
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

// Empty while there is no grid, so the commands built on it find nothing to act on.
std::vector<KyIndexPath> KyFaceGroupQueryResultVC::selectedPaths() const {
  std::vector<KyIndexPath> out;
  if (auto* grid = collectionView())
    for (auto p : grid->selectionIndexPaths()) out.push_back(fromPath(p));
  return out;
}

// --- Navigation ---

void KyFaceGroupQueryResultVC::removeFromParent() {
  // Observing ends before the toolbar is changed, so that no late reload can put the back button
  // back.
  observe(false);
  if (popUpMenu_) popUpMenu_->close();
  popUpMenu_.reset();
  if (QWidget* v = view()) v->hide();
  updateToolbarTitle(false);  // the page beneath has no back button of this page's
  // Kept last: the handler may let go of the page, so no member may be read after it.
  if (onRemoved) onRemoved();
}

void KyFaceGroupQueryResultVC::onGoBackButtonClicked() {
  // Decided while the page is still whole, from how the page was opened and whether any saved
  // query exists.
  const auto action = KyGroupPhotoResultModel::backAction(
      openFromGroupList_, queryFromGroupList_, !KyFaceGroupManager::faceGroupManager().faceGroupItems().empty());
  // The selection is emptied and announced before leaving, so that listeners do not go on holding
  // images of a page that is gone.
  collectionView()->deselectAll();
  collectionViewSelectionChanged();
  // Both callbacks are copied because `removeFromParent` runs `onRemoved`, which may destroy the
  // page. Everything after that call uses locals only.
  auto* delegate = qrvcDelegate_;
  auto closeParentToo = closeParent;
  removeFromParent();
  // Lying on a group query page, the page goes with it.
  if (action == KyGroupPhotoResultModel::Back::CloseParentToo && closeParentToo) closeParentToo();
  if (delegate) delegate->onBackFromResultList();
}

// Unlike going back, this never calls `closeParent`; the delegate takes over with
// `onSearchAgainGroup`. Its pointer is copied first for the same reason as in
// `onGoBackButtonClicked`.
void KyFaceGroupQueryResultVC::onSearchAgainButtonClicked() {
  updateToolbarTitle(false);
  collectionView()->deselectAll();
  collectionViewSelectionChanged();
  auto* delegate = qrvcDelegate_;
  removeFromParent();
  if (delegate) delegate->onSearchAgainGroup();
}

void KyFaceGroupQueryResultVC::onGoBack() {
  updateToolbarTitle(false);
  // If the page, or a widget it lies in, is hidden, the toolbar's button is dropped and nothing
  // else happens.
  if (view() && view()->isVisible()) onGoBackButtonClicked();
}

// --- Header ---

void KyFaceGroupQueryResultVC::updateSortTypeButtonContent(bool open) {
  sort_->setText(QString::fromStdString(model_.selectedSortType()) + (open ? " ▴" : " ▾"));
}

void KyFaceGroupQueryResultVC::onSortedTypeButtonClicked() {
  // A held controller counts as an open menu, so its presence decides between closing and opening.
  if (popUpMenu_) {  // a second click only drops the open menu
    popUpMenu_->close();
    popUpMenu_.reset();
    updateSortTypeButtonContent(false);
    return;
  }
  // The menu gets a weak reference and so does not keep the delegate alive.
  popUpMenu_ = std::make_unique<KyPopUpMenuController>(view()->window(), std::weak_ptr<KyPopUpMenuDelegate>(grid_),
                                                       KyGroupPhotoResultModel::sortTitles());
  // Anchored under the sort button, its arrow at the button's middle, in the window's bottom-up coordinates
  // bubbles use.
  QWidget* window = view()->window();
  // For a button 60 wide and 20 high the point is (30, 20), the middle of its lower edge; it goes
  // to screen coordinates first and then into the window's base.
  popUpMenu_->setMenuPoint(platform::Coordinates::screenToBase(
      window, platform::Coordinates::fromQt(QPointF(sort_->mapToGlobal(QPoint(sort_->width() / 2, sort_->height()))))));
  popUpMenu_->updateCurrentPopUpType({model_.selectedSortType()});
  popUpMenu_->updateMenuItemState(true);
  popUpMenu_->showWindow();
  updateSortTypeButtonContent(true);
}

// Choosing a title does not close the menu, so the arrow stays up and the tick moves to the new
// title. The grid is reloaded to show the new order.
void KyFaceGroupQueryResultVC::onMenuItemViewClicked(const std::string& title) {
  model_.setSortType(title);
  updateSortTypeButtonContent(true);
  if (popUpMenu_) popUpMenu_->updateCurrentPopUpType({title});
  reloadGrid();
}

// The view is the timer's context, so the delayed reset is dropped if the view goes first. If the
// sort button has already reset the menu, the later reset finds null and changes nothing.
void KyFaceGroupQueryResultVC::onKyPopUpMenuWillClose() {
  // Dropped on a later turn: the menu is still closing itself.
  if (popUpMenu_) QTimer::singleShot(0, view(), [this] { popUpMenu_.reset(); });
  updateSortTypeButtonContent(false);
}

void KyFaceGroupQueryResultVC::onEditGroupTitle() { title_->setFocus(); }

// Reached from a click on the header strip and from the end of editing. The model judges the text,
// and the field and the saved query follow its answer.
void KyFaceGroupQueryResultVC::updateGroupTitle() {
  const std::string typed = title_->text().toStdString();
  switch (model_.updateGroupTitle(typed)) {
    case KyGroupPhotoResultModel::TitleEdit::Accepted:
      // The saved query is found by its labels, which therefore serve as its key.
      KyFaceGroupManager::faceGroupManager().updateItemTitleWithLabels(model_.labels(), model_.groupTitle());
      break;
    case KyGroupPhotoResultModel::TitleEdit::Refused:
      // The field goes back to the title the model still has.
      title_->setText(QString::fromStdString(model_.groupTitle()));
      break;
    case KyGroupPhotoResultModel::TitleEdit::Unchanged:
      break;
  }
  // Comes last because losing the focus can itself end the editing and enter this method again; by
  // then the title is already stored or restored.
  title_->clearFocus();
}

// --- Selection commands ---

void KyFaceGroupQueryResultVC::collectionViewSelectionChanged() {
  // Also called by hand after `deselectAll`, so listeners learn of the empty selection in any
  // case.
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr,
                                                     model_.selectionInfo(selectedPaths()));
}

void KyFaceGroupQueryResultVC::onCopySelectedImage() {
  std::vector<std::filesystem::path> files;
  for (const auto& m : model_.imagesAt(selectedPaths()))
    if (!m->filePath().empty()) files.push_back(m->filePath());
  if (files.empty()) return;  // nothing selected: the clipboard stays as it is
  KyImageUtilUI::copyImagesWithURLS(files);
}

std::vector<std::string> KyFaceGroupQueryResultVC::selectionFileURLs() const {
  std::vector<std::string> out;
  for (const auto& m : model_.imagesAt(selectedPaths()))
    if (!m->filePath().empty()) out.push_back(m->filePath().string());
  return out;
}

void KyFaceGroupQueryResultVC::onCompressSelectedImage() {
  std::vector<std::filesystem::path> files;
  for (const auto& m : model_.imagesAt(selectedPaths()))
    if (!m->filePath().empty()) files.push_back(m->filePath());
  if (!files.empty()) KyImageUtilUI::compressImagesWithURLs(std::move(files), view());
}

void KyFaceGroupQueryResultVC::onDeleteSelectedImageToTrash() {
  // The records are taken before the alert, so a selection changed meanwhile does not alter what
  // is deleted. Each step may narrow them: of 5 selected, 4 may be removable and 3 really moved,
  // and then 3 leave the page.
  const auto selected = model_.imagesAt(selectedPaths());
  if (selected.empty()) return;
  alertRemoveItems(selected, [this](const Models& removable) {
    if (removable.empty()) return;
    // The selection stays fixed while the files are being moved; the callback below lifts this
    // again, whether or not anything was moved.
    collectionView()->setSelectable(false);
    trashImageModels(removable, [this](const Models& moved) {
      // Only what the trash moved leaves the client, the saved query and the page, and only after the move.
      if (client_ && !moved.empty()) {
        // Has to precede the new query, whose answer would otherwise still hold the moved images
        // and save them again.
        client_->removeImageModels(moved);
        KyFaceGroupManager::faceGroupManager().updateItemList(model_.labels(),
                                                              client_->queryGroupPhotoWithLabelArray(model_.labels()));
      }
      // Shifts the items behind the removed ones, so the old paths no longer fit; the selection is
      // therefore cleared before the reload.
      model_.removeImages(moved);
      collectionView()->setSelectable(true);
      collectionView()->deselectAll();
      reloadGrid();
      collectionViewSelectionChanged();
      count_->setText(QString::fromStdString(model_.countText()));
    });
  });
}

// When a person's images lie visibly over this page, the command is meant for their grid and this
// one is left untouched.
void KyFaceGroupQueryResultVC::selectAllImages() {
  if (personImagesVC_ && personImagesVC_->view() && personImagesVC_->view()->isVisible()) {
    if (auto* grid = personImagesVC_->collectionView()) grid->selectAll();
    return;
  }
  collectionView()->selectAll();
}

void KyFaceGroupQueryResultVC::showQuickLookView() { collectionView()->showQuickLook(); }

void KyFaceGroupQueryResultVC::onSlideShowSelectedImages() {
  // The report below is sent only after a show was started; an empty selection or an unset slide
  // show returns before it.
  const auto images = model_.imagesAt(selectedPaths());
  const auto& show = KyFaceGroupPhotoItem::slideShow();
  if (images.empty() || !show) return;
  show(images);
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, 803);
}

void KyFaceGroupQueryResultVC::onClickSaveToAlbumButton() {
  // Without a client the key is formed with version 0.
  const std::string key = model_.creatLittleThingKey(client_ ? client_->version() : 0);
  auto& cache = KyModifiedLittleThingCache::sharedCache();
  cache.addLittleThingID(key, KyPickedLittleThing::kTypeGroupPhotos);
  if (model_.origImageList().empty()) return;  // registered, but no album and no toast
  // What the cache already knows of this key is kept and only the title is replaced; an unknown
  // key starts with empty information.
  auto info = cache.getLittleThingInfo(key, KyPickedLittleThing::kTypeGroupPhotos).value_or(KyPickedLittleThing::Info{});
  // Read from the field and not from the model, so the album gets the text as it stands on the
  // page.
  info["title"] = KyGroupPhotoResultModel::albumTitle(title_->text().toStdString());
  auto album = std::make_shared<KyPickedLittleThing>(model_.origImageList(), key, KyPickedLittleThing::kTypeGroupPhotos,
                                                     std::move(info));
  KyPickedCollectMemoryDataManager::sharedManager().addLittleThing(album);
  album->save();
  KyToastCustomView::kyToastView().showToastWithTitle("已保存到精选集", view());
}

// --- Persons ---

void KyFaceGroupQueryResultVC::showPersonImageList(const KyPersonImages& images) {
  if (images.empty()) return;
  KyFaceClusterPersonImagesVC::showOver(personImagesVC_, client_, view(), images, [this] { onBackFromePersonImages(); });
  // The grid beneath would otherwise still react to keys while it is covered;
  // `onBackFromePersonImages` turns them on again, so the two have to stay paired.
  collectionView()->setKeyEventEnabled(false);
}

// Undoes what `showPersonImageList` did and returns the page to a fresh state: nothing selected,
// keys on, grid reloaded, and the toolbar's back button leading to this page again.
void KyFaceGroupQueryResultVC::onBackFromePersonImages() {
  collectionView()->deselectAll();
  collectionViewSelectionChanged();
  collectionView()->setKeyEventEnabled(true);
  reloadGrid();
  updateToolbarTitle(true);
}

// Asks the same labels again at each progress notification, so the result follows the analysis
// while it runs. Without a client the images given at the start remain.
void KyFaceGroupQueryResultVC::faceClusterResultChanged() {
  if (!client_) return;
  model_.setOrigImageList(client_->queryGroupPhotoWithLabelArray(model_.labels()));
  count_->setText(QString::fromStdString(model_.countText()));
  reloadGrid();
}
