/*
 * Shows the images of one person in a grid, with a strip above it for the name, count, size and
 * sort order. The page holds the state and the commands, a page model holds the sections, and the
 * nested Grid class answers the grid, the cells, the menu and the toolbar by reading that model or
 * calling back into the page. Images enter through updatePersonImages() and leave by trash, move
 * or removal; each of these reloads the grid and refreshes the header, and an emptied page goes
 * back. Renaming depends on the face client's state, which the page observes.
 */
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"
#include "Lumarch/Components/People/KyRelatedPersons.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "platform/foundation/OperationQueue.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/People/KyFaceClusterCVItem.h"
#include "Lumarch/UserInterface/People/KyFigureSelectVC.h"
#include "Lumarch/UserInterface/People/KyPeoplePageFrame.h"
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"
#include "Lumarch/UserInterface/People/KyRelatedPersonItem.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/ui/CollectionLayout.h"

namespace {

// The client state in which the name can be edited and the trash entry is offered; in other states
// the name field shows the message below when clicked.
constexpr std::int64_t kDoneState = 4;
constexpr const char* kBusyMessage = "人脸聚合正在计算中, 不能进行操作.";

KyIndexPath fromPath(platform::IndexPath p) { return {p.section, p.item}; }

// Only spaces and tabs are trimmed from a typed name: other white space (a line break pasted in, a no-break
// space) stays as the user gave it.
std::string trimSpacesAndTabs(const std::string& text) {
  // Example: a tab, a space, "Mum" and two spaces give first = 2 and last = 4, so three characters
  // from index 2 are kept. Text made only of blanks gives an empty string, which the rename code
  // treats as its own case.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Keeps the invisible button over the whole name field, whatever size the field takes.
class CoverChild : public QObject {
 public:
  CoverChild(QWidget* cover, QObject* parent) : QObject(parent), cover_(cover) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // The button is a child of the field, so the field's own rectangle is already in the right
    // coordinates. The event is then passed on, so that the field still handles its resize.
    if (e->type() == QEvent::Resize) cover_->setGeometry(static_cast<QWidget*>(o)->rect());
    return QObject::eventFilter(o, e);
  }

 private:
  QWidget* cover_;  // a child of the watched field
};

}  // namespace

// Adapter between the page and everything that calls back from the grid. It keeps no copy of the
// data: each answer is read from the page's model at the time of the call, so a change to the
// model needs a reloadData() before the grid asks again.
class KyFaceClusterPersonImagesVC::Grid : public platform::CollectionViewDataSource,
                                          public KyCollectionViewDelegate,
                                          public NSViewTrackingAreaDelegate,
                                          public platform::CollectionFlowLayoutDelegate,
                                          public KyImageItemModelDelegate,
                                          public KyToolbarTitleDelegate {
 public:
  explicit Grid(KyFaceClusterPersonImagesVC& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override {
    return static_cast<int>(page_.model_.numberOfSections());
  }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    return static_cast<int>(page_.model_.numberOfItems(section));
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    if (page_.model_.isRelatedSection(static_cast<std::size_t>(p.section))) {
      auto* tile = static_cast<KyRelatedPersonItem*>(view.makeItem(KyRelatedPersonItem::kIdentifier, p));
      // The section's item count comes from the model but the persons come from related_, so the
      // index is checked before a tile is bound. The picture work goes to the page's avatar queue.
      if (tile && static_cast<std::size_t>(p.item) < page_.related_.size())
        tile->bind(page_.related_[static_cast<std::size_t>(p.item)], *page_.avatarQueue_);
      return tile;
    }
    auto model = page_.model_.itemModelAt(fromPath(p));
    // The last argument tells the cell whether analysis is done. It is fixed when the cell is
    // made; the menu below reads the client's state again each time it opens.
    auto* cell = KyPersonImagesCell(view, p, model, std::shared_ptr<KyImageItemModelDelegate>(self_.lock()),
                                    page_.client_ && page_.client_->state() == kDoneState);
    if (cell && model) cell->showFigureMenuItem();
    return cell;
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    auto* header = KyPersonImagesHeader(view, kind, p);
    if (!header) return nullptr;
    const auto& sections = page_.model_.sections();
    // The related section has no entry in sections(), so it is tested first and gets its title and
    // count here. Other indices are checked against the list before use.
    if (page_.model_.isRelatedSection(static_cast<std::size_t>(p.section)))
      header->updateHeaderTitle("相关人物", static_cast<unsigned>(page_.related_.size()));
    else if (p.section >= 0 && static_cast<std::size_t>(p.section) < sections.size())
      header->updateHeaderTitle(sections[p.section].DisplayTitle,
                                static_cast<unsigned>(sections[p.section].ImageList.size()));
    return header;
  }

  // Layout: columns from the image-row setting, the height a little above the width.
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath p) const override {
    const auto l = layout(p.section);
    // The grid can be asked for sizes before it has been handed to the page in loadView(); 800
    // stands in for the width until then.
    const double width = page_.collectionView() ? page_.collectionView()->viewport()->width() : 800;
    return KyPeopleCellSize(l, width, l.extraItemHeight);
  }
  std::optional<platform::EdgeInsets> insetForSection(int s) const override { return KyPeopleSectionInsets(layout(s)); }
  std::optional<double> minimumLineSpacing(int s) const override { return layout(s).lineSpacing; }
  std::optional<double> minimumInteritemSpacing(int s) const override { return layout(s).interItemSpacing; }
  std::optional<platform::LayoutSize> headerSize(int s) const override {
    const auto l = layout(s);
    return platform::LayoutSize{l.headerWidth, l.headerHeight};
  }

  // The application's grid.
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override {
    return page_.model_.itemModelAt(fromPath(p)) != nullptr;
  }
  void copySelectionIndexPathsItems() override { page_.onCopySelectedImage(); }
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellFilePath(page_.model_.itemModelAt(fromPath(p)));
  }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override {
    return KyPeopleCellItemInfo(page_.model_.itemModelAt(fromPath(p)));
  }
  // The image cell's menu (the grids' own, with the person commands and the key photo entry); related persons
  // have none.
  QMenu* menuForItem(platform::CollectionView&, platform::IndexPath p) override {
    auto model = page_.model_.itemModelAt(fromPath(p));
    if (!model) return nullptr;
    namespace T = KyItemMenuTag;
    // One menu serves all cells. Its handlers look up menuPath_ when they run, not when they are
    // made, so storing the clicked path below is enough to point them at another image.
    if (!menu_) {
      KyItemMenu::Actions actions;
      actions.command = [this](int tag) { runMenuCommand(tag); };
      actions.grade = [this](std::int64_t grade) {
        if (auto m = page_.model_.itemModelAt(fromPath(menuPath_))) m->updateGrade(grade);
      };
      // Owned here alone: the grid's view may go before this delegate does.
      menu_ = std::make_unique<KyItemMenu>(KyItemMenu::Kind::kImage, actions);
      menu_->insert(5, "设为封面照片", T::kSetCover);
    }
    menuPath_ = p;
    const auto selected = page_.selectedImages();
    KyItemMenu::Context c;
    // A right click on a cell with nothing selected still counts as one image.
    c.selectedCount = static_cast<long>(std::max<std::size_t>(1, selected.size()));
    c.hiddenFigureMenu = false;
    c.faceClusterState = page_.client_ ? static_cast<int>(page_.client_->state()) : 0;
    c.canMoveToTrash = c.faceClusterState == kDoneState;
    c.canShowDailyImagesCount = false;
    c.file = model->filePath();
    for (const auto& m : selected)
      if (!m->filePath().empty()) c.shareItems.push_back(m->filePath());
    menu_->setGrade(model->grade());
    menu_->prepare(c);
    // Set at each opening because the menu is reused and the page may have been told to forbid
    // cover changes since the last one.
    if (QAction* key = menu_->action(T::kSetCover)) key->setVisible(!page_.forbidenChangeFace_);
    if (QAction* days = menu_->action(T::kCopyDays)) days->setVisible(false);
    return menu_->menu();
  }
  void runMenuCommand(int tag) {
    namespace T = KyItemMenuTag;
    // Open, cover and the file commands act on the image that was right-clicked; copy, compress,
    // trash, move and remove act on the selection. The image is looked up again here and may be
    // null if the list changed while the menu was open, so each use of it checks for that.
    auto model = page_.model_.itemModelAt(fromPath(menuPath_));
    switch (tag) {
      case T::kOpen: onOpenImageWithModel(model); break;
      case T::kCopy: page_.onCopySelectedImage(); break;
      case T::kCompress: page_.onCompressSelectedImage(); break;
      case T::kTrash: page_.onDeleteSelectedImageToTrash(); break;
      case T::kMoveToPerson: page_.onMoveToOtherFigureList(); break;
      case T::kRemoveFromPerson: page_.onRemoveFromFigureList(); break;
      case T::kSetCover:
        page_.onSetImageKeyPhoto(model);
        KyReportManager::reportManager().reportWithProtocol(9200, 418);
        break;
      default:
        if (model) KyItemMenu::runFileCommand(tag, model->filePath());
        break;
    }
  }

  // While the move sheet is open nothing in the grid changes selection.
  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&,
                                                  std::set<platform::IndexPath> proposed) override {
    // An empty set turns the proposed change down completely. childShown() also covers a visible
    // related person's page, not just the sheet.
    return page_.childShown() ? std::set<platform::IndexPath>{} : proposed;
  }
  std::set<platform::IndexPath> shouldDeselectItems(platform::CollectionView&,
                                                    std::set<platform::IndexPath> proposed) override {
    return page_.childShown() ? std::set<platform::IndexPath>{} : proposed;
  }

  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>& paths) override {
    // Related persons are not images: choosing one alone tells nobody.
    for (auto p : paths)
      if (!page_.model_.isRelatedSection(static_cast<std::size_t>(p.section))) {
        // One call is enough for any number of paths, as it reports the whole selection and not
        // the change.
        page_.collectionViewSelectionChanged();
        return;
      }
  }
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override {
    page_.collectionViewSelectionChanged();
  }

  // A related person opens its own person page over this one.
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override {
    if (!page_.model_.isRelatedSection(static_cast<std::size_t>(p.section))) return;
    // Example: with 3 related persons, item 3 is out of range and opens nothing. Image cells were
    // already turned away above, so this handles related tiles only.
    if (static_cast<std::size_t>(p.item) < page_.related_.size())
      page_.openRelatedPerson(page_.related_[static_cast<std::size_t>(p.item)].faceLabel);
  }

  // The records' requests.
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override {
    // The viewer gets all of the person's images to browse, not just the section the image lies
    // in.
    if (model) model->openFileWithModels(page_.model_.personImages());
  }
  void onImageSelected(bool, std::int64_t) override {}
  void onDeleteSelectedImageToTrash() override { page_.onDeleteSelectedImageToTrash(); }
  void onCopySelectedImage() override { page_.onCopySelectedImage(); }
  void onCompressSelectedImage() override { page_.onCompressSelectedImage(); }
  void onCopySelectDaysImage() override {}
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (!model) return;
    // The grade of the clicked record is given to the whole selection, and then the tag buttons
    // are redrawn. A path whose cell does not exist now, or is a related person's tile, fails the
    // cast and is skipped. updateSelfImageModelGrade() grades the one record and leaves the
    // selection alone.
    KyPeopleCommands::gradeRecords(page_.selectedImages(), model->grade());
    auto* grid = page_.collectionView();
    for (auto p : grid->selectionIndexPaths())
      if (auto* cell = dynamic_cast<KyImageItemViewController*>(grid->itemAtIndexPath(p))) cell->updateTagButtonState();
  }
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override {
    if (model) KyPeopleCommands::gradeRecords({model}, model->grade());
  }

  // The toolbar's back button.
  bool onGoBack() override {
    page_.onGoBack();
    return true;
  }

  // The header strip: a double click opens the person in a viewer window browsing all of the person's images.
  void onDoubleClick(QWidget*) override { page_.openRepresentativeImage(); }

  // Set right after construction, so that the cells can be given a shared pointer to this
  // delegate. It is weak because a strong one would keep the object alive through itself.
  std::weak_ptr<Grid> self_;

 private:
  // Computed at each call from the current setting, so a changed row count takes effect at the
  // next layout without anything to reset here.
  KyPersonPageModel::Layout layout(int s) const {
    return KyPersonPageModel::layout(page_.model_.isRelatedSection(static_cast<std::size_t>(s)),
                                     KySetting::sharedInstance().imageRowCount());
  }
  KyFaceClusterPersonImagesVC& page_;
  std::unique_ptr<KyItemMenu> menu_;  // made at the first right click
  platform::IndexPath menuPath_{0, 0};
};

void KyFaceClusterPersonImagesVC::registerOpeners() {
  // Lets other windows open a person page without depending on this class. The caller receives the
  // owning pointer. Unlike showOver(), this way does not forbid changing the cover photo.
  KyWindowOpeners::shared().makePersonPage = [](QWidget* parent, const KyWindowOpeners::Records& images,
                                                std::function<void()> onClosed)
      -> std::shared_ptr<platform::ViewController> {
    auto page = std::make_shared<KyFaceClusterPersonImagesVC>(KyXPCConnectionFaceCluster::sharedConnection(), parent);
    page->updatePersonImages(images);
    page->onClosed = std::move(onClosed);
    return page;
  };
}

KyFaceClusterPersonImagesVC::KyFaceClusterPersonImagesVC(std::shared_ptr<KyXPCConnectionFaceCluster> client,
                                                         QWidget* parent)
    : client_(std::move(client)), parent_(parent) {
  // The grid delegate and the avatar queue must exist before view() is called, because loadView()
  // hands the delegate to the strip and to the collection view.
  grid_ = std::make_shared<Grid>(*this);
  grid_->self_ = grid_;
  avatarQueue_ = std::make_unique<platform::OperationQueue>("figureProcessQueue");
  avatarQueue_->setMaxConcurrentOperationCount(2);
  view();  // set up at once, before any image is known
}

KyFaceClusterPersonImagesVC::~KyFaceClusterPersonImagesVC() {
  // The observer captures this page, so it is removed before anything is torn down. The nested
  // page goes next, as its view was made inside this page's view.
  if (client_ && stateToken_) client_->stateObservable().removeObserver(stateToken_);
  nested_.reset();
  // The opener's view may have taken this page's view (and its grid) with it already.
  KyReleasePeoplePageView(view(), collectionView());
}

void KyFaceClusterPersonImagesVC::loadView() {
  auto frame = KyPeoplePageFrame::make(parent_, "KyFaceClusterPersonImagesVC", QMargins(30, 8, 30, 8));
  QWidget* root = frame.root;
  KyTrackingView* strip = frame.strip;
  trackingView_ = strip;
  strip->enableTrackingArea();
  strip->setTrackingDelegate(grid_.get());
  name_ = new KyTextField(strip);
  name_->setObjectName("personNameText");
  name_->setPlaceholderText("添加名字");
  name_->setFrame(false);
  name_->setStyleSheet("font-size: 18px; font-weight: bold;");
  count_ = new QLabel(strip);
  size_ = new QLabel(strip);
  for (auto* l : {count_, size_}) l->setStyleSheet("color: #808080;");
  sort_ = new QComboBox(strip);
  sort_->addItems({KyPersonPageModel::kByPersonCount, KyPersonPageModel::kByCreated, KyPersonPageModel::kByShot});
  // Chosen before the signal is connected further down, so this first choice does not run
  // selectSortType() while the page is still being built.
  sort_->setCurrentText(KyPersonPageModel::kByShot);
  sort_->setStyleSheet("color: rgb(0,124,247);");
  frame.row->addWidget(name_, 1);
  frame.row->addWidget(count_);
  frame.row->addWidget(size_);
  frame.row->addStretch();
  frame.row->addWidget(sort_);

  auto* grid = frame.addGrid(grid_.get());
  KyRegisterPersonImagesGrid(*grid);
  setCollectionView(grid);
  setView(root);

  // While renaming is not allowed an invisible button lies over the name field and says why when clicked.
  alertButton_ = new QPushButton(name_);
  alertButton_->setObjectName("alertButton");
  alertButton_->setFlat(true);
  alertButton_->setStyleSheet("background: transparent; border: none;");
  alertButton_->setFocusPolicy(Qt::NoFocus);
  alertButton_->setGeometry(name_->rect());
  // The filter belongs to the button it resizes, so both go together with the name field. The
  // geometry is set once by hand above, since the filter acts on later resizes only.
  name_->installEventFilter(new CoverChild(alertButton_, alertButton_));
  QObject::connect(alertButton_, &QPushButton::clicked, root,
                   [this] { KyToastCustomView::kyToastView().showToastWithTitle(kBusyMessage, view()); });

  // Return commits the name; so does any end of editing, which then tells who moved keys out of the field's way.
  QObject::connect(name_, &QLineEdit::editingFinished, root, [this] {
    // The commit comes before the notification, so whoever takes over the keys finds the name
    // already handled.
    commitDisplayName();
    platform::NotificationCenter::defaultCenter().post(kKyTextFieldDidResignFirstResponder);
  });
  QObject::connect(sort_, &QComboBox::currentTextChanged, root,
                   [this](const QString& t) { selectSortType(t.toStdString()); });
  if (client_)
    stateToken_ = client_->stateObservable().addObserver([this](const std::int64_t&) { updateRenameLabelState(); });
  updateRenameLabelState();
  if (parent_) root->show();
}

void KyFaceClusterPersonImagesVC::updatePersonImages(const KyPersonImages& images) {
  // The model goes first, since the label, the name, the sections and the header texts are all
  // derived from it. A negative label means no person, and so an empty name. The header comes last
  // because the toolbar title is read back from the name field.
  model_.updatePersonImages(images);
  const auto label = model_.personLabel();
  storedName_ = label >= 0 ? KyFaceClusterUtils::faceLabelDispalyNameForLabel(static_cast<std::int32_t>(label)).value_or("")
                           : std::string();
  name_->setText(QString::fromStdString(storedName_));
  updateRenameLabelState();
  setupRelatePersonData();
  collectionView()->reloadData();
  updatePersonImagesHeader();
}

void KyFaceClusterPersonImagesVC::setupRelatePersonData() {
  const auto& images = model_.personImages();
  if (images.empty()) return;  // the related persons stay as they were
  // The number goes up with each query, so two queries of this page never have the same id.
  const std::string uuid = std::to_string(++relatedQuery_);
  std::weak_ptr<Grid> alive = grid_;
  KyQueryFacesService::queryFacesService().queryFacesWithImages(
      images, uuid, [this, alive, uuid](const std::string& answered, const std::vector<KyFaceLabelItem>& items) {
        if (!alive.lock() || answered != uuid) return;  // the page went, or a newer query is running
        setRelatedPersons(KyRelatedPersons::fromAnswer(items, model_.personLabel()).value_or(std::vector<KyFaceLabelItem>{}));
      });
}

void KyFaceClusterPersonImagesVC::showOver(std::shared_ptr<KyFaceClusterPersonImagesVC>& page,
                                           std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* over,
                                           const KyPersonImages& images, std::function<void()> onClosed) {
  // The caller's pointer is a slot that is filled once and reused. The client and the closing
  // callback are taken only when the page is made; later calls put new images into the same page
  // and bring it to the front.
  if (!page) {
    page = std::make_shared<KyFaceClusterPersonImagesVC>(std::move(client), over);
    page->onClosed = std::move(onClosed);
  }
  page->settingForbidenChangeFace();
  // The page covers its host completely. The size is taken at this moment.
  if (over) page->view()->setGeometry(over->rect());
  page->updatePersonImages(images);
  page->view()->show();
  page->view()->raise();
}

void KyFaceClusterPersonImagesVC::setRelatedPersons(std::vector<KyFaceLabelItem> persons) {
  related_ = std::move(persons);
  // The model counts the section's items and related_ supplies them, so both are changed before
  // the reload. An empty list is valid and sets the count to 0.
  model_.setRelatedCount(related_.size());
  collectionView()->reloadData();
}

void KyFaceClusterPersonImagesVC::openRelatedPerson(std::int32_t label) {
  if (childShown() || !client_) return;
  auto result = client_->clusterImages();
  if (!result) return;
  // The result is a list of groups without a key, so each group is asked for its representative
  // face until one has the wanted label. Groups without a representative are passed over. Images
  // whose files are gone are left out, and a person with none left opens nothing.
  for (const auto& group : *result) {
    auto rep = KyFaceClusterUtils::singleFaceImageFromModels(group);
    if (!rep || KyImageItemModelFace::personLabel(*rep) != label) continue;
    auto images = KyPeopleCommands::existingImages(group);
    if (images.empty()) return;
    // Runs when the nested page goes back. That page is only hidden, and nested_ keeps it for the
    // next related person.
    showOver(nested_, client_, view(), images, [this] {
      collectionView()->deselectAll();
      collectionViewSelectionChanged();
      collectionView()->reloadData();
      updatePersonImagesHeader();  // the toolbar's back button is this page's again
    });
    return;
  }
  // A face that is no person's (or whose person left the result) opens nothing.
}

bool KyFaceClusterPersonImagesVC::childShown() const {
  // A nested page left by its back button still exists, so its visibility is tested too; otherwise
  // the grid would stay locked after the first visit.
  return figureVC_ || (nested_ && nested_->view() && nested_->view()->isVisible());
}

void KyFaceClusterPersonImagesVC::settingForbidenChangeFace() {
  // The flag hides the menu entry and also makes onSetImageKeyPhoto() return early, so the rule
  // holds for other callers as well.
  forbidenChangeFace_ = true;
  collectionView()->reloadData();
}

void KyFaceClusterPersonImagesVC::onGoBack() {
  auto closed = onClosed;  // the opener may release the page
  // Hidden before the callback runs, and no member is used after it, because the page may no
  // longer exist by then. Code that calls onGoBack() should do so as its last step for the same
  // reason.
  if (auto* v = view()) v->hide();
  if (closed) closed();
}

void KyFaceClusterPersonImagesVC::selectSortType(const std::string& title) {
  if (!model_.setSortType(title)) return;
  // Setting the combo box text calls this method again through its signal. In that second call the
  // text already matches, so it goes no deeper.
  if (sort_->currentText().toStdString() != title) sort_->setCurrentText(QString::fromStdString(title));
  collectionView()->reloadData();
}

void KyFaceClusterPersonImagesVC::updateRenameLabelState() {
  const bool done = client_ && client_->state() == kDoneState;
  // Read-only is set before the focus is given up. Losing the focus ends the editing, and
  // commitDisplayName() ignores a read-only field, so a half-typed name is not stored when
  // analysis begins.
  name_->setReadOnly(!done);
  if (!done && name_->hasFocus()) name_->clearFocus();
  alertButton_->setVisible(!done);
  if (!done) alertButton_->raise();
  updateNameTextFrame();
}

void KyFaceClusterPersonImagesVC::updateNameTextFrame() {
  const QString text = name_->text();
  double measured = 0;
  if (!text.isEmpty()) {
    // The name may take what the count and size labels leave of the page's width, so this runs
    // again whenever one of those texts or the name changes. An empty field is not measured;
    // nameFieldWidth() is told so and picks the width.
    const double available =
        KyPersonPageModel::nameMeasureWidth(view() ? view()->width() : 0, count_->width(), size_->width());
    measured = KyFaceClusterUtils::getStringSizeWithString(text.toStdString(), 28, {available, 34}).width;
  }
  name_->setFixedWidth(static_cast<int>(KyPersonPageModel::nameFieldWidth(text.isEmpty(), measured)));
}

void KyFaceClusterPersonImagesVC::commitDisplayName() {
  const auto label = model_.personLabel();
  // Giving up the focus below ends the editing again: that second end commits nothing.
  if (label < 0 || name_->isReadOnly() || committingName_) return;
  committingName_ = true;
  const auto person = static_cast<std::int32_t>(label);
  const std::string typed = name_->text().toStdString();
  // Stores a name (an empty one takes the name away); refused, nothing stored, unless analysis is done. Other
  // pages read the name from the store.
  auto store = [this, person](const std::string& name) {
    if (!KyFaceClusterUtils::personEditsAllowed("renaming a person")) return;
    // The store, storedName_ and the person's face model change together, and only if the edit was
    // allowed. After a refusal storedName_ still holds the old name, which the blank-only case
    // below relies on.
    KyFaceClusterUtils::setFaceLabelDisplayName(name, person);
    storedName_ = name;  // the store writes on its queue: a read right after could still see the old name
    KyFigureModelManager::figureModelManager().updateFaceLabelImages(person);
  };
  // A cleared field and one holding only blanks differ: the first removes the name, the second
  // brings the old one back.
  if (typed.empty()) {
    store(std::string());
  } else {
    name_->setStyleSheet(QString("font-size: 18px; font-weight: bold; color: %1;")
                             .arg(KyUtils::isDarkMode() ? "white" : "black"));
    const std::string trimmed = trimSpacesAndTabs(typed);
    if (!trimmed.empty()) {
      store(trimmed);
      name_->setText(QString::fromStdString(trimmed));
    } else {
      // Only blanks: the stored name shows again and nothing changes.
      name_->setText(QString::fromStdString(storedName_));
    }
  }
  updateNameTextFrame();
  name_->clearFocus();
  committingName_ = false;
}

void KyFaceClusterPersonImagesVC::openRepresentativeImage() {
  // Without a representative, as for a page with no images, the double click does nothing.
  const auto representative = model_.representative();
  if (!representative) return;
  KyImageItemModel::openImageFile()(representative, model_.personImages());
}

void KyFaceClusterPersonImagesVC::collectionViewSelectionChanged() {
  const auto paths = collectionView()->selectionIndexPaths();
  KyPersonImages selected;
  // Paths of related persons have no image record and are left out of the list and the size. The
  // message is also sent when nothing is selected any more, with a count of 0. The single-image
  // entry is added only for exactly one path.
  for (auto p : paths)
    if (auto m = model_.itemModelAt(fromPath(p))) selected.push_back(m);
  platform::NotificationCenter::UserInfo info;
  info["selected_images_count"] = static_cast<std::int64_t>(paths.size());
  info["images_memory"] = platform::formatByteCount(KyFaceClusterUtils::imageFileSizeInImages(selected));
  info["selected_type"] = std::string("image");
  info["seleced_itemArray"] = selected;
  if (paths.size() == 1) info["selected_image_model"] = model_.itemModelAt(fromPath(*paths.begin()));
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

void KyFaceClusterPersonImagesVC::updatePersonImagesHeader() {
  count_->setText(QString::fromStdString(model_.countText()));
  size_->setText(QString::fromStdString(platform::formatByteCount(model_.totalFileSize())));
  // Runs after both labels have their new texts, as their widths limit the name's.
  updateNameTextFrame();
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  title->firstTitle = name_->text().toStdString();
  title->thirdTitle = model_.countText();
  // The toolbar's back button reaches the page through the grid delegate. Posting a new title is
  // also how this page takes the button back after a nested page closes.
  title->delegate = std::shared_ptr<KyToolbarTitleDelegate>(grid_);
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

KyPersonImages KyFaceClusterPersonImagesVC::selectedImages() const {
  std::vector<KyIndexPath> paths;
  for (auto p : collectionView()->selectionIndexPaths()) paths.push_back(fromPath(p));
  return model_.selectedImages(paths);
}

void KyFaceClusterPersonImagesVC::onCopySelectedImage() {
  std::vector<std::filesystem::path> files;
  // Records without a path are dropped, so a selection made up only of those counts as nothing
  // selected.
  for (const auto& m : selectedImages())
    if (!m->filePath().empty()) files.push_back(m->filePath());
  if (files.empty()) return;  // nothing selected: the clipboard stays as it is
  KyImageUtilUI::copyImagesWithURLS(files);
}

void KyFaceClusterPersonImagesVC::onCompressSelectedImage() {
  std::vector<std::filesystem::path> files;
  for (const auto& m : selectedImages())
    if (!m->filePath().empty()) files.push_back(m->filePath());
  if (!files.empty()) KyImageUtilUI::compressImagesWithURLs(std::move(files), view());
}

void KyFaceClusterPersonImagesVC::onDeleteSelectedImageToTrash() {
  const auto selected = selectedImages();
  if (selected.empty()) return;
  // Three steps, each started by the one before: the user's confirmation, the move to the trash,
  // and the update of the lists with what was really moved. If the confirmation leaves nothing,
  // the page stays as it is.
  alertRemoveItems(selected, [this](const Models& removable) {
    if (removable.empty()) return;
    // Selection is locked while the files are being moved and released in the callback below, also
    // when nothing could be moved.
    collectionView()->setSelectable(false);
    trashImageModels(removable, [this](const Models& moved) {
      // Only what the trash moved leaves the person result, and only after the move.
      if (client_ && !moved.empty()) {
        if (auto result = client_->clusterImages())
          client_->updateClusterImages(KyPeopleCommands::resultAfterTrash(*result, moved));
      }
      collectionView()->setSelectable(true);
      // Must stay last, since it can close the page when no image is left.
      afterImagesLeft(moved);
    });
  });
}

void KyFaceClusterPersonImagesVC::afterImagesLeft(const KyPersonImages& gone) {
  // removeImages() tells whether the page is now empty. The grid and header are still refreshed in
  // that case, and going back comes after them.
  const bool empty = model_.removeImages(gone);
  collectionView()->reloadData();
  updatePersonImagesHeader();
  if (empty) onGoBack();
}

void KyFaceClusterPersonImagesVC::onMoveToOtherFigureList() {
  const auto selected = selectedImages();
  // A sheet that is already open blocks a second one. The pointer is cleared when the sheet is
  // destroyed, which happens on closing, and childShown() then unlocks the grid.
  if (selected.empty() || !client_ || figureVC_) return;
  figureVC_ = new KyFigureSelectVC(
      client_, selected,
      [this](const KyPersonImages& moved, std::size_t) { afterImagesLeft(moved); }, view());
  QObject::connect(figureVC_, &QObject::destroyed, view(), [this] { figureVC_ = nullptr; });
  figureVC_->setAttribute(Qt::WA_DeleteOnClose);
  figureVC_->open();
}

void KyFaceClusterPersonImagesVC::onRemoveFromFigureList() {
  const auto selected = selectedImages();
  if (selected.empty() || !client_) return;
  // The client and the model are both handed over here, so no removeImages() follows as it does
  // after a trash. An empty answer means nothing was removed, and the page is left untouched.
  const auto gone = KyPersonPageModel::removeFromPerson(*client_, model_, selected);
  if (gone.empty()) return;
  collectionView()->reloadData();
  updatePersonImagesHeader();
  if (model_.personImages().empty()) onGoBack();
}

void KyFaceClusterPersonImagesVC::onSetImageKeyPhoto(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model || forbidenChangeFace_ || !model->fileNode()) return;
  const auto label = KyImageItemModelFace::personLabel(*model);
  // The key photo is set before the avatar is refreshed, so the refresh can pick up the new
  // choice. The label is taken from the image's own face record rather than from the page.
  KyXPCConnectionFaceCluster::setKeyPhotoImageFile(model->fileNode(), label);
  KyFigureModelManager::figureModelManager().updateFigureGroupAvatarModelWithLabel(label);
}

QLineEdit& KyFaceClusterPersonImagesVC::nameField() { return *name_; }
