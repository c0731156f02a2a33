/*
 * Shows one album as a header above a grid of its records and lets the user pick images for
 * upload. Normal mode works on the grid's own selection, which feeds copying, trash, slide show
 * and the info notification. Upload mode keeps that selection empty and holds its ticks in
 * uploadSelectedPaths_, with their tasks in tasks_. The nested Source answers the grid from
 * dataModels_, the page's own list of records, and sends clicks to the mode that is on. Confirming
 * passes tasks that need compression through a chooser; handOver then starts the batch and ends
 * upload mode. Other windows, login and uploading are reached through Services.
 */
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadController.h"

#include <cmath>

#include <QFileDialog>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Upload/Manager/KyImageCompressChooseVC.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ByteCountFormatter.h"

using platform::IndexPath;

namespace {

// The video cell is registered in build and requested in itemForIndexPath under this one name; the
// two have to agree.
constexpr const char* kVideoCell = "KyImageUploadVideoItemViewController";
constexpr const char* kUploadTitle = "上传图片";
constexpr const char* kConfirmTitle = "确认上传";
// These two titles also carry state: selectAllOrNot reads the button's text to decide which way to
// go. Code that sets the text has to use these constants.
constexpr const char* kSelectAllTitle = "选择全部";
constexpr const char* kDeselectAllTitle = "取消全选";
// kMaxTitleWidth is measured at font size 36 although the field draws at 28, so a title that just
// fits 520 takes about 520 × 28 / 36 = 404 on the page.
constexpr int kHeaderHeight = 120, kCoverSide = 80, kMaxTitleWidth = 520;

QString q(const char* s) { return QString::fromUtf8(s); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Replaces the button's whole style sheet, so calling it again on the same button does not pile up
// rules. A filled button turns paler when disabled, with the same colour at alpha 110 of 255; the
// flat kind looks the same in both states.
void styleButton(QPushButton* b, const char* title, const QColor& color, double size, bool filled) {
  b->setText(q(title));
  b->setFont(KyFont::systemFont(size));
  b->setCursor(Qt::PointingHandCursor);
  if (filled) {
    b->setStyleSheet(QString("QPushButton { color: white; background: %1; border: none; border-radius: 5px; }"
                             "QPushButton:disabled { background: %2; }")
                         .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 110).name(QColor::HexArgb)));
  } else {
    b->setFlat(true);
    b->setStyleSheet(QString("QPushButton { border: none; background: transparent; color: %1; }")
                         .arg(color.name(QColor::HexArgb)));
  }
}

bool isMainQueue() { return platform::DispatchQueue::isMainQueueCurrent(); }

// On the main queue f runs at once, since waiting there for work queued behind the caller would
// never end. Callbacks that may come from another queue go through here before they touch widgets.
void onMain(std::function<void()> f) {
  if (isMainQueue())
    f();
  else
    platform::DispatchQueue::runOnMainSync(f);
}

// The page's view: key and mouse presses that reach it end here, so they never act on the memories page below.
class AlbumPageView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};

}  // namespace

// The header area: a click on it commits the title being edited.
class KyImageUploadController::HeaderArea : public QWidget {
 public:
  HeaderArea(KyImageUploadController& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("trackingHeaderView");
    setAttribute(Qt::WA_StyledBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    page_.onHeaderAreaClicked();
    event->accept();
  }
  // The header's children have no Qt layout and are placed by layoutHeader, so without this call
  // the buttons on the right would stay at the old edge.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    page_.layoutHeader();
  }

 private:
  KyImageUploadController& page_;
};

// The grid's data source and delegate and the layout's answers: one section, no header, insets 11, 30, 0, 30.
class KyImageUploadController::Source : public platform::CollectionViewDataSource,
                                        public platform::CollectionViewDelegate,
                                        public KyGridLayoutDelegate {
 public:
  explicit Source(KyImageUploadController& page) : page_(page) {}

  // The grid counts from dataModels_, so a change to that list has to be followed by reloadData,
  // or the grid goes on asking with old positions.
  int numberOfItemsInSection(platform::CollectionView&, int) override { return int(page_.dataModels_.size()); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, IndexPath p) override {
    const auto m = page_.itemModelForIndexPath(p);
    // Only video records get the video cell. Images, placeholders and a missing record all get the
    // upload cell, which is also the only kind that can carry a tick box.
    const bool video = m && m->nodeType() == KyImageItemModel::kNodeTypeVideo;
    return view.makeItem(video ? kVideoCell : kKyImageUploadItemViewControllerIdentifier, p);
  }
  // Cells are reused while scrolling, so everything a cell shows is set again here: record, tag
  // button, tick box and selected state. Code that changes ticks therefore updates only the
  // visible cells and leaves the others to this method.
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, IndexPath p) override {
    const auto m = page_.itemModelForIndexPath(p);
    if (m) {
      // Delegate and index are written each time, because a record's position changes when records
      // before it are trashed.
      m->setDelegate(page_.weakSelf());
      m->setIndex(p.item);
    }
    // Placeholders and files on an external device get no tag button.
    const bool tags = m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder && !m->isExternalDeviceFile();
    if (auto* cell = dynamic_cast<KyImageUploadItemViewController*>(&item)) {
      cell->setItemDelegate(&page_);
      cell->setUploadDelegate(&page_);
      cell->bindUploadModel(m, p, tags);
      const bool tick = page_.uploadModeEnabled_ && page_.canTick(p.item);
      cell->setShowCheckBox(tick);
      // A cell with a tick box shows its upload tick, and one without shows the grid's selection.
      // In upload mode that selection is empty, so images that cannot be ticked stay unmarked.
      cell->setSelected(tick ? page_.uploadSelectedPaths_.count(p) > 0 : view.selectionIndexPaths().count(p) > 0);
      return;
    }
    if (auto* cell = dynamic_cast<KyVideoItemViewController*>(&item)) {
      cell->setItemDelegate(&page_);
      cell->setIndexPath(p);
      cell->setNeedShowTagButton(tags);
      cell->setModel(m, p);
    }
    // Reached by the video cell, as the upload cell has returned above. In upload mode it is
    // forced off, because videos cannot be ticked.
    item.setSelected(!page_.uploadModeEnabled_ && view.selectionIndexPaths().count(p) > 0);
  }
  // The grid asks here before it selects. In upload mode the click becomes a tick and the grid
  // gets an empty set back, so its own selection does not change. While a trash operation runs the
  // grid is not selectable and the click is dropped.
  std::set<IndexPath> shouldSelectItems(platform::CollectionView&, std::set<IndexPath> proposed) override {
    if (page_.uploadModeEnabled_) return page_.tickByClick(proposed);
    if (!page_.collectionView_->isSelectable()) return {};
    return proposed;
  }
  std::set<IndexPath> shouldDeselectItems(platform::CollectionView&, std::set<IndexPath> proposed) override {
    // The grid must not drop anything by itself in upload mode, where tickByClick decides what a
    // click takes away.
    return page_.uploadModeEnabled_ ? std::set<IndexPath>{} : proposed;
  }
  void didSelectItems(platform::CollectionView&, const std::set<IndexPath>&) override { page_.updateSelectedInfo(); }
  void didDeselectItems(platform::CollectionView& view, const std::set<IndexPath>&) override {
    page_.updateSelectedInfo();
    if (view.selectionIndexPaths().empty())
      platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification", nullptr);
  }
  void didDoubleClickItem(platform::CollectionView&, IndexPath p) override {
    if (page_.uploadModeEnabled_) return;
    if (auto m = page_.itemModelForIndexPath(p)) page_.onOpenImageWithModel(m);
  }
  // One file among the dragged items is enough to start; items without a file then give no
  // pasteboard entry below.
  bool canDragItems(platform::CollectionView&, const std::set<IndexPath>& paths) override {
    for (const auto& p : paths)
      if (page_.itemFilePathForIndexPath(p)) return true;
    return false;
  }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, IndexPath p) override {
    const auto path = page_.itemFilePathForIndexPath(p);
    if (!path) return std::nullopt;
    return platform::PasteboardItem::fileUrl(*path);
  }
  QMenu* menuForItem(platform::CollectionView&, IndexPath p) override { return page_.menuForItem(p); }
  std::optional<platform::EdgeInsets> insetForSection(int) const override { return platform::EdgeInsets{11, 30, 0, 30}; }
  std::optional<platform::LayoutSize> headerSize(int) const override { return platform::LayoutSize{0, 0}; }

 private:
  KyImageUploadController& page_;
};

// --- services ---

namespace {

// Used both as the opener for other pages and as this page's own service, so the two show the same
// chooser.
void chooseCompressionSheet(QWidget* host, const KyImageUploadController::CompressSets& sets,
                            std::function<void(bool, const KyImageUploadController::CompressSets&)> done) {
  KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList(sets)->beginSheetModalForViewController(
      host, [done = std::move(done)](bool confirmed, const KyImageUploadController::CompressSets& chosen) {
        done(confirmed, chosen);
      });
}

// The album page as another page shows it inside itself: one controller, reused from album to album.
class EmbeddedAlbumPage : public KyEmbeddedAlbumPage, public KyImageUploadControllerDelegate {
 public:
  explicit EmbeddedAlbumPage(std::function<void()> goBack) : goBack_(std::move(goBack)) {}
  // The first album builds the controller; later ones go into the same controller, which keeps its
  // widgets and grid. The delegate is set after either path, so the back button leads to goBack
  // below.
  void showAlbum(QWidget* parent, const std::shared_ptr<KyPickedLittleThing>& album) override {
    if (!page_)
      page_ = KyImageUploadController::initWithParentView(parent, album);
    else
      page_->resetWithParentView(parent, album);
    page_->setUploadDelegate(this);
  }
  void selectAllImages() override {
    if (page_) page_->selectAllImages();
  }
  void showQuickLookView() override {
    if (page_) page_->showQuickLookView();
  }
  void deleteSelectedImages() override {
    if (page_) page_->deleteSelectedImages();
  }
  // Null until showAlbum has been called once.
  platform::ViewController* controller() const override { return page_.get(); }
  void goBack() override {
    if (goBack_) goBack_();
  }

 private:
  std::function<void()> goBack_;
  std::shared_ptr<KyImageUploadController> page_;
};

}  // namespace

// Stores only functions: no page or sheet is made until another page calls one of them.
void KyImageUploadController::registerOpeners() {
  auto& openers = KyWindowOpeners::shared();
  openers.chooseCompression = chooseCompressionSheet;
  openers.makeAlbumPage = [](std::function<void()> goBack) -> std::shared_ptr<KyEmbeddedAlbumPage> {
    return std::make_shared<EmbeddedAlbumPage>(std::move(goBack));
  };
}

KyImageUploadController::Services KyImageUploadController::realServices() {
  Services s;
  s.isLogin = [] { return KyLoginManager::sharedManager().isLogin(); };
  s.isWkAccountLogin = [] { return KyLoginManager::sharedManager().isWkAccountLogin(); };
  s.openid = [] { return KyLoginManager::sharedManager().openid(); };
  s.makeTask = [](const std::string& path, const std::string& albumName) {
    return KyFileUploadTask::fileUploadTaskWithFilePath(path, albumName, std::nullopt);
  };
  s.excuteUploadTask = [](const std::shared_ptr<KyFileBatchUploadTask>& batch) {
    KyImageUploadManager::sharedManager().excuteUploadTask(batch);
  };
  s.chooseCompression = chooseCompressionSheet;
  s.showUploadManager = [] { KyUploadWindowManager::sharedManager().showUploadMananger(); };
  // The login panel and the slide-show window belong to other pages: reached through their registered openers.
  s.showLoginPanel = [](QWidget* host) -> QWidget* {
    // Looked up on each call, so the login page may register after this page was made. With
    // nothing registered the result is null and no panel opens.
    const auto& show = KyWindowOpeners::shared().showLoginPanel;
    return show ? show(host) : nullptr;
  };
  s.playSlideShow = [](const Records& images) {
    if (const auto& play = KyWindowOpeners::shared().playSlideShow) play(images);
  };
  s.editSlideShow = [](const Records& records, const std::shared_ptr<KyPickedLittleThing>& album) {
    if (const auto& edit = KyWindowOpeners::shared().editSlideShow) edit(records, album);
  };
  // A cancelled dialog gives an empty list, which addImageFromPicker takes as nothing to do.
  s.pickFiles = [](QWidget* host) {
    std::vector<std::filesystem::path> out;
    QFileDialog dialog(host ? host->window() : nullptr);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(q("图片 (*.jpg *.jpeg *.png *.gif *.heic *.heif *.webp *.bmp *.tif *.tiff)"));
    if (dialog.exec() == QDialog::Accepted)
      for (const QString& f : dialog.selectedFiles()) out.emplace_back(f.toStdString());
    return out;
  };
  s.updateAllFaceLabels = [] { KyFigureModelManager::figureModelManager().updateAllFaceLabels(); };
  return s;
}

// --- creation ---

KyImageUploadController::KyImageUploadController(Services services) : services_(std::move(services)) {}

// Needs the object to be owned by a shared_ptr already, so it cannot be used in the constructor or
// the destructor. That is why the factories create the object first and call build afterwards.
std::weak_ptr<KyImageUploadController> KyImageUploadController::weakSelf() {
  return std::static_pointer_cast<KyImageUploadController>(platform::ViewController::shared_from_this());
}

// Builds without a parent and leaves attaching to resetWithParentView, so a first album and a
// later one take the same path.
std::shared_ptr<KyImageUploadController> KyImageUploadController::initWithParentView(
    QWidget* parent, std::shared_ptr<KyPickedLittleThing> album, Services services) {
  std::shared_ptr<KyImageUploadController> c(new KyImageUploadController(std::move(services)));
  c->build(nullptr);
  c->resetWithParentView(parent, std::move(album));
  return c;
}

// Makes a page without an album: the view only takes over the parent's size, and it is neither
// attached nor shown here.
std::shared_ptr<KyImageUploadController> KyImageUploadController::initWithParentView(
    QWidget* parent, KyImageToolbarStateDelegate* delegate, Services services) {
  std::shared_ptr<KyImageUploadController> c(new KyImageUploadController(std::move(services)));
  c->build(nullptr);
  c->delegate_ = delegate;
  if (parent) c->view_->setGeometry(parent->rect());
  return c;
}

KyImageUploadController::~KyImageUploadController() {
  *alive_ = false;
  // The observers and the theme callback hold a bare pointer to this page, so both have to be
  // removed before it goes.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(this);
  // The records belong to the album and can outlive the page, so their link back to it is cleared.
  for (const auto& m : dataModels_)
    if (m) m->setDelegate({});
  // The grid points at source_, a member that is freed after this body ends. Detaching first keeps
  // the grid from asking it anything while the view is being deleted.
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
  if (loginController_) loginController_->close();
  // Takes the header and the grid along, as they are its children.
  delete view_;
}

// Makes the widgets, the grid and the subscriptions once per page; resetWithParentView later
// changes only the content. The order counts: source_ exists before the grid that points at it,
// and the theme is applied last because themeChanged uses the widgets without null checks.
void KyImageUploadController::build(QWidget* parent) {
  source_ = std::make_unique<Source>(*this);
  view_ = new AlbumPageView(parent);
  view_->setObjectName("KyImageUploadController");
  view_->setAutoFillBackground(true);
  setView(view_);
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  trackingHeaderView_ = new HeaderArea(*this, view_);
  trackingHeaderView_->setFixedHeight(kHeaderHeight);
  column->addWidget(trackingHeaderView_);
  auto* h = trackingHeaderView_;
  backButton_ = new QPushButton(h);
  backButton_->setObjectName("backButton");
  coverImage_ = new QLabel(h);
  coverImage_->setObjectName("coverImage");
  coverImage_->setScaledContents(true);
  dateTextField_ = new QLineEdit(h);
  dateTextField_->setObjectName("dateTextField");
  dateTextField_->setFrame(false);
  QFont titleFont = KyFont::systemFont(28);
  titleFont.setBold(true);
  dateTextField_->setFont(titleFont);
  dateTextField_->setStyleSheet("QLineEdit { background: transparent; }");
  writableButton_ = new QPushButton(h);
  writableButton_->setObjectName("writableButton");
  writableButton_->setToolTip(q("编辑标题"));
  styleButton(writableButton_, "✎", QColor(150, 150, 150), 16, false);
  dateNewTextFiled_ = new QLabel(h);
  dateNewTextFiled_->setObjectName("dateNewTextFiled");
  dateNewTextFiled_->setFont(KyFont::systemFont(14));
  countTextField_ = new QLabel(h);
  countTextField_->setObjectName("countTextField");
  countTextField_->setFont(KyFont::systemFont(14));
  const QColor blue = KyColor::colorWithRed(0, 124, 247, 1);
  playButton_ = new QPushButton(h);
  playButton_->setObjectName("playButton");
  styleButton(playButton_, "播放", blue, 14, false);
  cloudAlbumButton_ = new QPushButton(h);
  cloudAlbumButton_->setObjectName("cloudAlbumButton");
  styleButton(cloudAlbumButton_, "云端相册", blue, 14, false);
  uploadOrConfirmButton_ = new QPushButton(h);
  uploadOrConfirmButton_->setObjectName("uploadOrConfirmButton");
  styleButton(uploadOrConfirmButton_, kUploadTitle, KyColor::colorWithRed(86, 134, 255, 1), 14, true);
  cancelButton_ = new QPushButton(h);
  cancelButton_->setObjectName("cancelButton");
  styleButton(cancelButton_, "取消", blue, 14, false);
  selectAllOrNotButton_ = new QPushButton(h);
  selectAllOrNotButton_->setObjectName("selectAllOrNotButton");
  styleButton(selectAllOrNotButton_, kSelectAllTitle, blue, 14, false);
  selectInfoTextField_ = new QLabel(h);
  selectInfoTextField_->setObjectName("selectInfoTextField");
  selectInfoTextField_->setFont(KyFont::systemFont(12));
  selectInfoTextField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  uploadButton_ = new QPushButton(h);
  uploadButton_->setObjectName("uploadButton");
  addImageButton_ = new QPushButton(h);
  addImageButton_->setObjectName("addImageButton");
  sepLine_ = new QWidget(h);
  sepLine_->setObjectName("sepLine");
  sepLine_->setAttribute(Qt::WA_StyledBackground);
  sepLine_->setStyleSheet("background: rgba(0, 0, 0, 25);");
  // The view is the context object of these connections, so they end when it is deleted and no
  // click can reach a page that is gone.
  QObject::connect(backButton_, &QPushButton::clicked, view_, [this] { onBackButtonClicked(); });
  QObject::connect(playButton_, &QPushButton::clicked, view_, [this] { playButtonClicked(); });
  QObject::connect(cloudAlbumButton_, &QPushButton::clicked, view_, [this] { cloudAlbumButtonClicked(); });
  QObject::connect(uploadOrConfirmButton_, &QPushButton::clicked, view_, [this] { onUploadOrConfirmButtonClicked(); });
  QObject::connect(cancelButton_, &QPushButton::clicked, view_, [this] { onCancelButtonClicked(); });
  QObject::connect(selectAllOrNotButton_, &QPushButton::clicked, view_, [this] { selectAllOrNot(); });
  QObject::connect(writableButton_, &QPushButton::clicked, view_, [this] { onClickWritableButton(); });
  // Return only gives up the focus. Losing it makes the field report editingFinished, and the
  // handler below does the saving, as it also does when the user clicks elsewhere.
  QObject::connect(dateTextField_, &QLineEdit::returnPressed, view_, [this] { dateTextField_->clearFocus(); });
  QObject::connect(dateTextField_, &QLineEdit::editingFinished, view_, [this] {
    dateTextField_->clearFocus();
    modifyDateTextFieldValueAndSave();
  });
  // Hides the upload mode controls from the start, as uploadModeEnabled_ is still off.
  applyUploadModeLook();

  // Grid.
  collectionView_ = new KyImageCollectionView(view_);
  collectionView_->setFrameShape(QFrame::NoFrame);
  setCollectionView(collectionView_);
  column->addWidget(collectionView_, 1);
  collectionView_->setSelectable(true);
  collectionView_->setAllowsMultipleSelection(true);
  collectionView_->registerItem(kKyImageUploadItemViewControllerIdentifier,
                                [] { return new KyImageUploadItemViewController; });
  collectionView_->registerItem(kVideoCell, [] { return new KyVideoItemViewController; });
  auto geometry = std::make_shared<KyFixedColumnLayout>();
  geometry->setDelegate(source_.get());
  geometry->setHWScale(1.0);
  geometry->setColumn(KySetting::sharedInstance().imageRowCount());
  // A plain pointer for later column changes; the grid receives the shared one below.
  geometry_ = geometry.get();
  collectionView_->setGridGeometry(geometry);
  collectionView_->setDataSource(source_.get());
  collectionView_->setDelegate(source_.get());
  collectionView_->setDraggingSourceOperationMask(1, false);
  collectionView_->setDraggingSourceOperationMask(1, true);
  // Runs on each selection change. When the first record is on an external device the toolbar is
  // left alone, but the selection info is still sent.
  collectionView_->addSelectionObserver([this](const std::set<IndexPath>& selection) {
    const auto first = itemModelForIndexPath(IndexPath{0, 0});
    if (delegate_ && !(first && first->isExternalDeviceFile())) delegate_->updateToolbarState(!selection.empty());
    updateSelectedInfo();
  });

  auto& center = platform::NotificationCenter::defaultCenter();
  // A hidden page ignores the new column count here and picks it up from the setting in
  // viewDidAppear when it is next shown.
  center.addTargetObserver(this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) {
    if (view_ && !view_->isHidden()) updateItemSize(true);
  });
  center.addTargetObserver(this, "Ky_ImageGradeChangedNotification", nullptr, [this](const platform::Notification&) {
    // Only visible cells need the update, since the others read the grade when they are filled
    // again.
    onMain([this] {
      for (auto* item : collectionView_->visibleItems()) {
        if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) cell->updateTagButtonState();
        if (auto* cell = dynamic_cast<KyVideoItemViewController*>(item)) cell->updateTagButtonState();
      }
    });
  });
  // Ticks belong to the account that was logged in: a logout ends upload mode.
  center.addTargetObserver(this, KyNLogoutSuccess, nullptr, [this](const platform::Notification&) {
    // Leaving also drops the tasks, so nothing ticked under the old account can be confirmed under
    // the next one.
    onMain([this] { leaveUploadMode(); });
  });
  center.addTargetObserver(this, "KyImageUploadHeaderViewSelectAll", nullptr,
                           [this](const platform::Notification&) { selectAllImages(); });
  center.addTargetObserver(this, "KyImageUploadHeaderViewCancelSelectAll", nullptr,
                           [this](const platform::Notification&) { onSelectButtonClicked(); });
  // Sets the current theme by hand, then subscribes for later changes.
  themeChanged(KyThemeManager::sharedInstance().isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
}

// Puts another album, or none, into the same page. Upload mode ends first, because ticks are
// positions in the old list and would point at other records in the new one. The old records also
// lose their delegate, so they no longer report to a page that has moved on.
void KyImageUploadController::resetWithParentView(QWidget* parent, std::shared_ptr<KyPickedLittleThing> album) {
  leaveUploadMode();
  for (const auto& m : dataModels_)
    if (m) m->setDelegate({});
  album_ = std::move(album);
  // A copy, not a view of the album's list: photos added by the picker go only into the copy,
  // while trashed records have to be taken out of both.
  dataModels_ = album_ ? album_->imageModels() : Records{};
  if (view_->parentWidget() != parent) view_->setParent(parent);
  view_->setGeometry(parent ? parent->rect() : QRect());
  // Qt hides a widget when its parent changes, so it has to be shown again; raising it puts it
  // above its siblings.
  view_->show();
  view_->raise();
  KyBaseImageViewController::viewWillAppear();
  collectionView_->reloadData();
  viewWillAppear();
  onUpdateToolbarTitle();
  viewDidAppear();
}

// --- appearing ---

void KyImageUploadController::viewWillAppear() {
  KyBaseImageViewController::viewWillAppear();
  setupHeaderBox();
}

// Takes the column count from the setting without scrolling, since a page that has just appeared
// has no place to keep.
void KyImageUploadController::viewDidAppear() { updateItemSize(false); }

void KyImageUploadController::viewWillDisappear() {
  KyBaseImageViewController::viewWillDisappear();
  // The album's back button leaves the toolbar with the page.
  auto title = std::make_shared<KyToolbarTitle>();
  title->delegate = weakSelf();
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

void KyImageUploadController::onUpdateToolbarTitle() {
  // A page on its way out must not put its back button into the toolbar again.
  if (isDisappearing()) return;
  auto title = std::make_shared<KyToolbarTitle>();
  title->hasBackButton = true;
  title->delegate = weakSelf();
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

// Sets the colours by hand on each part, because the header's widgets use a mix of palettes and
// style sheets. The title field gets a whole new sheet, so its transparent background has to be
// repeated.
void KyImageUploadController::themeChanged(bool dark) {
  const QColor bg = dark ? QColor(17, 17, 17) : QColor(Qt::white);
  const QColor text = dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 220);
  const QColor secondary = dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
  for (QWidget* w : {static_cast<QWidget*>(view_.data()), trackingHeaderView_}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
  }
  for (QLabel* l : {dateNewTextFiled_, countTextField_, selectInfoTextField_}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, secondary);
    l->setPalette(p);
  }
  dateTextField_->setStyleSheet(
      QString("QLineEdit { background: transparent; color: %1; }").arg(text.name(QColor::HexArgb)));
  sepLine_->setStyleSheet(dark ? "background: rgba(255, 255, 255, 25);" : "background: rgba(0, 0, 0, 25);");
  collectionView_->setBackgroundColor(bg);
  collectionView_->themeChanged(dark);
  view_->update();
}

// --- header ---

QSizeF KyImageUploadController::getStringSizeWithString(const std::string& text, int fontSize) {
  if (fontSize == 0 || text.empty()) return {};
  QFont font = KyFont::systemFont(fontSize);
  font.setBold(true);
  const QRectF box(0, 0, 720, fontSize + 10);
  return QFontMetricsF(font).boundingRect(box, Qt::TextSingleLine, q(text)).size();
}

// Fills the header from the album. It runs on each appearance, so the values are set anew and
// nothing is added to what was there before.
void KyImageUploadController::setupHeaderBox() {
  if (!dataModels_.empty() && dataModels_.front()) firstImagePath_ = dataModels_.front()->filePath();
  uploadButton_->hide();
  addImageButton_->hide();
  styleButton(backButton_, "返回", KyColor::colorWithRed(0, 124, 247, 1), 18, false);
  // styleButton has just written a fresh sheet with a single closing brace, so the alignment is
  // inserted exactly once, however often this runs.
  backButton_->setStyleSheet(backButton_->styleSheet().replace("}", " text-align: right; }"));
  // Cover: the album's, else the first item's picture.
  QImage cover;
  if (album_) cover = KyQImageFromCGImage(album_->getCoverImage());
  // Without a cover from the album the first item's file is tried. A file Qt cannot read as a
  // picture, such as a video, gives a null image and the cover stays blank.
  if (cover.isNull() && !firstImagePath_.empty()) {
    QImageReader reader(q(firstImagePath_.string()));
    // Applies the orientation stored in the file, so photos taken with a turned camera do not lie
    // on their side.
    reader.setAutoTransform(true);
    cover = reader.read();
  }
  coverImage_->setPixmap(cover.isNull() ? QPixmap() : QPixmap::fromImage(cover.scaled(
                                                          kCoverSide * 2, kCoverSide * 2, Qt::KeepAspectRatioByExpanding,
                                                          Qt::SmoothTransformation)));
  dateTextField_->setReadOnly(false);
  if (album_) setStringValueforDateTextField(album_->title());
  if (album_) {
    dateNewTextFiled_->setText(q(album_->subTitle()));
    // The whole line's width: this desktop's fonts run wider than the 200 points the subtitle was laid out for, and
    // a narrower field would cut the date range under the count beside it.
    subtitleWidth_ = int(std::ceil(QFontMetricsF(dateNewTextFiled_->font()).horizontalAdvance(q(album_->subTitle())))) + 20;
  }
  updateHeaderCount();
  layoutHeader();
}

void KyImageUploadController::updateHeaderCount() {
  // The text reads for example 12项 for 12 records.
  if (dataModels_.empty()) return;  // an album without items keeps the text it had
  countTextField_->setText(q("%1项").arg(qlonglong(dataModels_.size())));
  layoutHeader();
}

// Cleans a title before showing it: outer spaces go, an empty one falls back to the album's title
// with a message, and a too wide one is cut with a message. It changes only the field and the
// header's layout; saving is left to modifyDateTextFieldValueAndSave.
void KyImageUploadController::setStringValueforDateTextField(const std::string& text) {
  QString value = q(text).trimmed();
  if (value.isEmpty()) {
    KyToastCustomView::kyToastView().showToastWithTitle("标题不能为空!", view_);
    value = album_ ? q(album_->title()) : QString();
  } else {
    QFont font = KyFont::systemFont(36);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    QString cut = value;
    // Tries ever longer prefixes and stops at the first one wider than 520, keeping the one before
    // it.
    for (int n = 1; n <= value.size(); ++n) {
      if (n < value.size() && value.at(n).isLowSurrogate()) continue;  // never split a character
      if (metrics.horizontalAdvance(value.left(n)) > kMaxTitleWidth) {
        int keep = n - 1;
        // Example: an emoji fills units 9 and 10 and the prefix of 11 units is too wide. n - 1 =
        // 10 would keep half of the emoji, so keep drops to 9 and the emoji goes as a whole.
        if (keep > 0 && value.at(keep - 1).isHighSurrogate()) --keep;
        cut = value.left(keep);
        break;
      }
    }
    if (cut != value) {
      KyToastCustomView::kyToastView().showToastWithTitle("标题过长，我也是有限度的！", view_);
      value = cut;
    }
  }
  dateTextField_->setText(value);
  // Measured at 28, the size the field draws with, unlike the limit above. layoutHeader reads
  // titleWidth_, so it has to be set first.
  titleWidth_ = int(getStringSizeWithString(value.toStdString(), 28).width()) + 3;
  layoutHeader();
}

// Writes the field's text to the album. Without an album there is nothing to save to, and the text
// stays as typed.
void KyImageUploadController::modifyDateTextFieldValueAndSave() {
  if (!album_) return;
  setStringValueforDateTextField(dateTextField_->text().toStdString());
  // Reads the field a second time, because the call above may have changed it. Typing "  Spring "
  // saves "Spring", and clearing the field saves the album's old title again.
  const std::string title = dateTextField_->text().toStdString();
  album_->setTitle(title);
  album_->save();
}

void KyImageUploadController::onHeaderAreaClicked() {
  // Saves the title as shown, edited or not: a stored title shown cut is saved cut.
  modifyDateTextFieldValueAndSave();
  dateTextField_->clearFocus();
}

void KyImageUploadController::onClickWritableButton() {
  // Selects the whole title along with the focus, so typing replaces it.
  dateTextField_->setFocus(Qt::OtherFocusReason);
  dateTextField_->selectAll();
}

// Places all header widgets from the current width, titleWidth_ and subtitleWidth_, so a change to
// any of these needs a new call. Upload mode and normal mode buttons share the same space on the
// right; applyUploadModeLook shows only one group at a time.
void KyImageUploadController::layoutHeader() {
  if (!trackingHeaderView_) return;
  const int w = trackingHeaderView_->width(), h = kHeaderHeight;
  backButton_->setGeometry(0, 20, 56, 30);
  coverImage_->setGeometry(64, (h - kCoverSide) / 2, kCoverSide, kCoverSide);
  // QRect::right() is the last column inside, here 64 + 80 - 1 = 143, so x is 160.
  const int x = coverImage_->geometry().right() + 17;
  const int rightEdge = w - 30;
  // Keeps 420 free on the right for the pencil and the buttons, the leftmost of which starts 266
  // from the edge. At a width of 1000 the title gets at most 970 - 420 - 160 = 390. At 600 that
  // would be -10; the inner max makes it 40, since std::clamp needs an upper bound not below the
  // lower one.
  const int titleWidth = std::clamp(titleWidth_ + 8, 40, std::max(40, rightEdge - 420 - x));
  dateTextField_->setGeometry(x, 22, titleWidth, 42);
  writableButton_->setGeometry(x + titleWidth + 4, 32, 24, 24);
  // The subtitle keeps clear of the selection info on the right (upload mode) and leaves room for the count.
  const int subtitleRoom = std::max(0, rightEdge - 400 - 80 - (x + 2));
  const int subtitle = dateNewTextFiled_->text().isEmpty() ? 0 : std::min(subtitleWidth_, subtitleRoom);
  dateNewTextFiled_->setGeometry(x + 2, 70, subtitle, 22);
  countTextField_->setGeometry(x + 2 + subtitle, 70, 120, 22);
  uploadOrConfirmButton_->setGeometry(rightEdge - 100, 28, 100, 30);
  cancelButton_->setGeometry(rightEdge - 100 - 70, 28, 64, 30);
  selectAllOrNotButton_->setGeometry(rightEdge - 100 - 70 - 90, 28, 84, 30);
  selectInfoTextField_->setGeometry(rightEdge - 400, 66, 400, 22);
  cloudAlbumButton_->setGeometry(rightEdge - 100 - 96, 28, 90, 30);
  playButton_->setGeometry(rightEdge - 100 - 96 - 70, 28, 64, 30);
  uploadButton_->setGeometry(rightEdge - 100, 66, 100, 30);
  addImageButton_->setGeometry(rightEdge - 210, 66, 100, 30);
  sepLine_->setGeometry(30, h - 1, std::max(0, w - 60), 1);
}

// Only switches visibility from uploadModeEnabled_, so the flag has to be set before the call. The
// upload button is in neither group: it stays and changes its text.
void KyImageUploadController::applyUploadModeLook() {
  const bool on = uploadModeEnabled_;
  cancelButton_->setVisible(on);
  selectAllOrNotButton_->setVisible(on);
  selectInfoTextField_->setVisible(on);
  cloudAlbumButton_->setVisible(!on);
  dateNewTextFiled_->setVisible(!on);
  countTextField_->setVisible(!on);
  playButton_->setVisible(!on);
}

// --- leaving ---

void KyImageUploadController::onBackButtonClicked() {
  collectionView_->deselectAll();
  // Has to come before updateSelectedInfo, which does nothing while upload mode is on; the info
  // panel would otherwise keep showing the old selection.
  leaveUploadMode();
  updateSelectedInfo();
  viewWillDisappear();
  if (view_) {
    view_->hide();
    // Takes the view off its parent, so the hosting page can go without deleting it and the
    // controller can be shown again.
    view_->setParent(nullptr);
  }
  // Told last, when the view is already hidden and detached.
  if (uploadDelegate_) uploadDelegate_->goBack();
}

// The way back for a page used with a header delegate: it clears selection and ticks but leaves
// the view in place for that delegate to deal with.
void KyImageUploadController::goBack() {
  collectionView_->deselectAll();
  leaveUploadMode();
  updateSelectedInfo();
  if (headerDelegate_) headerDelegate_->goBack();
}

// The toolbar's back button takes the same way out as the page's own; true tells the caller it was
// handled.
bool KyImageUploadController::onGoBack() {
  onBackButtonClicked();
  return true;
}

void KyImageUploadController::playButtonClicked() {
  if (album_ && services_.editSlideShow) services_.editSlideShow(album_->imageModels(), album_);
}

void KyImageUploadController::cloudAlbumButtonClicked() {
  if (services_.showUploadManager) services_.showUploadManager();
}

// --- selection ---

std::shared_ptr<KyImageItemModel> KyImageUploadController::itemModelForIndexPath(std::optional<IndexPath> p) const {
  if (!p || p->item < 0 || p->item >= std::int64_t(dataModels_.size())) return nullptr;
  return dataModels_[std::size_t(p->item)];
}

bool KyImageUploadController::canItemViewSelectedInIndexPath(std::optional<IndexPath> p) const {
  const auto m = itemModelForIndexPath(p);
  return m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder;
}

// Gives no value for a missing record, a placeholder or a record without a path. Dragging, copying
// and sharing use this to pass over such items.
std::optional<std::string> KyImageUploadController::itemFilePathForIndexPath(std::optional<IndexPath> p) const {
  const auto m = itemModelForIndexPath(p);
  if (!m || m->nodeType() == KyImageItemModel::kNodeTypePlaceholder || m->filePath().empty()) return std::nullopt;
  return m->filePath().string();
}

// Reads the grid's selection, which is empty in upload mode; ticked images do not appear here.
KyImageUploadController::Records KyImageUploadController::selectedRecords() const {
  Records out;
  for (const auto& p : collectionView_->selectionIndexPaths())
    if (auto m = itemModelForIndexPath(p)) out.push_back(m);
  return out;
}

std::vector<std::string> KyImageUploadController::selectedFileURLs() const {
  std::vector<std::string> out;
  for (const auto& p : collectionView_->selectionIndexPaths())
    if (auto path = itemFilePathForIndexPath(p)) out.push_back(*path);
  return out;
}

// Tells other views what is selected. In upload mode it stays silent, so ticking does not disturb
// them; entering and leaving that mode call it while the flag is off.
void KyImageUploadController::updateSelectedInfo() {
  if (uploadModeEnabled_) return;
  auto info = KyDaySelectionInfo(selectedRecords());
  info["selected_type"] = std::string("image");
  info["selected_images_count"] = std::int64_t(collectionView_->selectionIndexPaths().size());
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, std::move(info));
}

void KyImageUploadController::selectAllImages() {
  if (uploadModeEnabled_) return;
  collectionView_->selectAll();
}

// Any selection at all, even a partial one, is cleared first; only an empty one becomes a full
// one. With 3 of 10 selected the first call clears and the second selects all 10.
void KyImageUploadController::onSelectButtonClicked() {
  if (uploadModeEnabled_) return;
  if (collectionView_->selectionIndexPaths().empty())
    collectionView_->selectAll();
  else
    collectionView_->deselectAll();
  updateSelectedInfo();
}

std::optional<bool> KyImageUploadController::toggleSelectAll() {
  onSelectButtonClicked();
  return isSelectAll();
}

std::optional<bool> KyImageUploadController::isSelectAll() {
  // Comparing counts is enough, because a path occurs once in the selection. An empty page does
  // not count as fully selected.
  return !dataModels_.empty() && collectionView_->selectionIndexPaths().size() == dataModels_.size();
}

void KyImageUploadController::showQuickLookView() {
  if (!uploadModeEnabled_) togglePreviewWithModels(selectedRecords());
}

// Reads the column count from the setting and reloads the grid. With keepInView it then scrolls to
// the first selected item, whose place has moved with the new columns.
void KyImageUploadController::updateItemSize(bool keepInView) {
  const auto columns = KySetting::sharedInstance().imageRowCount();
  geometry_->setColumn(columns);
  collectionView_->reloadSections({});
  if (!keepInView) return;
  const auto& paths = collectionView_->selectionIndexPaths();
  if (paths.empty() && collectionView_->indexPathsForVisibleItems().empty()) return;
  // With nothing selected the grid goes back to its first row.
  const auto point = paths.empty() ? platform::LayoutPoint{0, 0}
                                   : geometry_->scrollViewPositionForIndexPath(*paths.begin(), columns);
  collectionView_->scrollToPoint(point);
}

// --- record delegate ---

void KyImageUploadController::onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // Passes the whole list along with the record, so the viewer is given the page's other records
  // too.
  model->openFileWithModels(dataModels_);
  updateSelectedInfo();
}

void KyImageUploadController::onImageSelected(bool selected, std::int64_t) {
  if (selected && delegate_) delegate_->updateToolbarState(true);
}

// The model passed in already has its new grade; this copies it to the selected records and stores
// them in one go. With nothing selected the model alone is stored.
void KyImageUploadController::updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  // A copy, so the loop does not depend on the grid's selection staying the same while grades
  // change.
  const auto selection = collectionView_->selectionIndexPaths();
  Records records;
  for (const auto& p : selection) {
    auto m = itemModelForIndexPath(p);
    if (!m) continue;
    if (m->grade() != model->grade()) m->setGrade(model->grade());
    records.push_back(m);
    // Images and videos have unrelated cell classes, so both casts are tried. An item off screen
    // gives null for both and is drawn with the new grade later.
    if (auto* cell = dynamic_cast<KyImageItemViewController*>(collectionView_->itemAtIndexPath(p)))
      cell->updateTagButtonState();
    if (auto* cell = dynamic_cast<KyVideoItemViewController*>(collectionView_->itemAtIndexPath(p)))
      cell->updateTagButtonState();
  }
  if (selection.empty()) records.push_back(model);
  KyImageDayInfoController::storeGrade(records, model->grade());
}

void KyImageUploadController::updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) {
  if (model) KyImageDayInfoController::storeGrade({model}, model->grade());
}

void KyImageUploadController::onCopySelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& u : selectedFileURLs()) urls.emplace_back(u);
  if (!urls.empty()) KyImageUtilUI::copyImagesWithURLS(urls);
}

void KyImageUploadController::onCompressSelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& u : selectedFileURLs()) urls.emplace_back(u);
  KyImageUtilUI::compressImagesWithURLs(std::move(urls), view_);
}

// Videos are left out. With no image among the selection nothing opens and nothing is reported.
void KyImageUploadController::onSlideShowSelectedImages() {
  Records images;
  for (const auto& m : selectedRecords())
    if (m->nodeType() == KyImageItemModel::kNodeTypeImage) images.push_back(m);
  if (images.empty()) return;
  if (services_.playSlideShow) services_.playSlideShow(images);
  KyReportManager::reportManager().reportWithProtocol(9200, 803);
}

// Stores the cover as the file's inode number, taken from the image node or else the video node; a
// record with neither stores 0.
void KyImageUploadController::changeCoverImage(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model || !album_) return;
  std::uint64_t inode = 0;
  if (auto node = model->fileNode())
    inode = node->iNodeNumber();
  else if (auto video = model->videoNode())
    inode = video->iNodeNumber();
  album_->setINodeNumber(inode);
  album_->save();
  // Asks the album again after the change. When it has no picture to give, the old cover stays on
  // screen.
  const QImage cover = KyQImageFromCGImage(album_->getCoverImage());
  if (!cover.isNull())
    coverImage_->setPixmap(QPixmap::fromImage(
        cover.scaled(kCoverSide * 2, kCoverSide * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
}

// --- trash ---

void KyImageUploadController::onDeleteSelectedImageToTrash() {
  if (uploadModeEnabled_) return;
  const Records records = selectedRecords();
  if (records.empty()) return;
  std::weak_ptr<KyImageUploadController> weak = weakSelf();
  auto prompt = services_.removePrompt;
  if (!prompt)
    prompt = [this](QWidget*, const Records& r, std::function<void(Records)> confirmed) {
      alertRemoveItems(r, [confirmed](const Models& removable) { confirmed(removable); });
    };
  prompt(view_, records, [weak](Records confirmed) {
    auto self = weak.lock();
    if (!self || confirmed.empty()) return;
    // Locks the grid until finishTrash, since a selection made now would point at positions that
    // are about to shift.
    self->collectionView_->setSelectable(false);
    ++self->inDeleteCount_;
    auto done = [weak](Records moved) {
      // The mover may report from another queue, and finishTrash touches widgets.
      onMain([weak, moved = std::move(moved)] {
        if (auto s = weak.lock()) s->finishTrash(moved);
      });
    };
    if (self->services_.trasher)
      self->services_.trasher(confirmed, done);
    else
      self->trashImageModels(confirmed, [done](const Models& moved) { done(moved); });
  });
}

void KyImageUploadController::finishTrash(const Records& trashed) {
  // Unlocked first, so the grid is usable again on each way out, even when nothing was moved.
  collectionView_->setSelectable(true);
  --inDeleteCount_;
  // Only what went to the trash leaves the album: a file that stayed (a failed move, a Photos-library file) is
  // still the album's.
  if (album_ && !trashed.empty()) album_->removeImageModelArray(trashed);
  dataModels_ = KyDayWithoutTrashed(dataModels_, trashed);
  // An empty album has nothing left to show: the page leaves by the same route as the back button.
  // The return keeps the code below from working on a page that is already detached.
  if (dataModels_.empty()) {
    if (services_.updateAllFaceLabels) services_.updateAllFaceLabels();
    onBackButtonClicked();
    return;
  }
  updateHeaderCount();
  collectionView_->reloadData();
  updateSelectedInfo();
  if (delegate_) delegate_->updateToolbarState(!collectionView_->selectionIndexPaths().empty());
}

// --- add photos ---

void KyImageUploadController::addImageFromPicker() {
  if (!services_.pickFiles) return;
  const auto chosen = services_.pickFiles(view_);
  if (chosen.empty()) return;
  Records extended = dataModels_;
  for (const auto& path : chosen) {
    auto node = KyFSImageItem::createNewFileNodeWithURL(path);
    if (!node) continue;
    if (auto record = KyImageItemModel::recordForNode(node)) extended.push_back(record);
  }
  dataModels_ = std::move(extended);
  collectionView_->reloadData();
}

// --- menu ---

QMenu* KyImageUploadController::menuForItem(IndexPath p) {
  const auto record = itemModelForIndexPath(p);
  if (uploadModeEnabled_ || !record || record->nodeType() == KyImageItemModel::kNodeTypePlaceholder ||
      record->isExternalDeviceFile())
    return nullptr;
  // A right click outside the selection selects that item alone.
  if (!collectionView_->selectionIndexPaths().count(p)) collectionView_->setSelectionIndexPaths({p});
  // Kept apart from the selection, because opening, the grade and the cover apply to the clicked
  // record, while trash, copy and compress take all that is selected.
  menuRecord_ = record;
  if (!menu_) {
    KyItemMenu::Actions actions;
    std::weak_ptr<KyImageUploadController> weak = weakSelf();
    actions.command = [weak](int tag) {
      if (auto self = weak.lock()) self->runMenuCommand(tag);
    };
    actions.grade = [weak](std::int64_t grade) {
      if (auto self = weak.lock(); self && self->menuRecord_) self->menuRecord_->updateGrade(grade);
    };
    menu_ = std::make_unique<KyItemMenu>(KyItemMenu::Kind::kImage, std::move(actions), view_);
  }
  KyItemMenu::Context context;
  // At least 1, since the clicked record counts even when the selection comes back empty.
  context.selectedCount = long(std::max<std::size_t>(1, collectionView_->selectionIndexPaths().size()));
  context.offersSlideShow = true;
  context.canCreateAlbum = false;
  context.canShowDailyImagesCount = false;
  context.file = record->filePath();
  for (const auto& u : selectedFileURLs()) context.shareItems.emplace_back(u);
  auto* cell = dynamic_cast<KyImageUploadItemViewController*>(collectionView_->itemAtIndexPath(p));
  context.hiddenDeleteMenu = cell && cell->hiddenDeleteMenu();
  menu_->setGrade(record->grade());
  // prepare comes first and the visibility changes after it, so the page's own choices below have
  // the last word.
  menu_->prepare(context);
  namespace T = KyItemMenuTag;
  for (int tag : {T::kRemoveFromPerson, T::kMoveToPerson, T::kCreateAlbum, T::kDeviceTrash, T::kCopyDays})
    if (QAction* action = menu_->action(tag)) action->setVisible(false);
  if (QAction* trash = menu_->action(T::kTrash); trash && context.hiddenDeleteMenu) trash->setVisible(false);
  if (QAction* cover = menu_->action(T::kSetCover)) cover->setVisible(true);
  return menu_->menu();
}

void KyImageUploadController::runMenuCommand(int tag) {
  namespace T = KyItemMenuTag;
  // A copy that keeps the record alive while the command runs, even if the command leads to
  // another menu.
  const auto record = menuRecord_;
  if (!record) return;
  switch (tag) {
    case T::kOpen: onOpenImageWithModel(record); break;
    case T::kTrash: onDeleteSelectedImageToTrash(); break;
    case T::kCopy: onCopySelectedImage(); break;
    case T::kCompress: onCompressSelectedImage(); break;
    case T::kSlideShow: onSlideShowSelectedImages(); break;
    case T::kSetCover: changeCoverImage(record); break;
    default: KyItemMenu::runFileCommand(tag, record->filePath()); break;
  }
}

// --- upload mode ---

bool KyImageUploadController::canTick(std::int64_t item) const {
  const auto m = itemModelForIndexPath(IndexPath{0, static_cast<int>(item)});
  if (!m || !album_ || m->nodeType() != KyImageItemModel::kNodeTypeImage) return false;
  // Photos added with "add photos" are shown but are not the album's: they cannot go up with it.
  const auto& own = album_->imageModels();
  return std::find(own.begin(), own.end(), m) != own.end();
}

// Uses the album's title as the name for the upload, read when the image is ticked.
std::shared_ptr<KyFileUploadTask> KyImageUploadController::makeTask(const KyImageItemModel& record) const {
  const std::string path = record.filePath().string();
  const std::string name = album_ ? album_->title() : std::string();
  if (services_.makeTask) return services_.makeTask(path, name);
  return KyFileUploadTask::fileUploadTaskWithFilePath(path, name, std::nullopt);
}

// One button with three outcomes: in upload mode it confirms, outside it starts upload mode, or it
// opens the login panel when no one is logged in. After a login the user has to press again.
void KyImageUploadController::onUploadOrConfirmButtonClicked() {
  if (uploadModeEnabled_) {
    // Confirming: the tasks that need compression go through the chooser first.
    KyFileUploadTasks compress, ready;
    // Example: of 5 ticked images 2 need compression. The chooser gets those 2, the user unticks
    // one, and 3 + 1 = 4 tasks go up, the untouched ones first.
    for (const auto& t : tasks_) (t->needCompress() ? compress : ready).push_back(t);
    if (compress.empty() || !services_.chooseCompression) {  // no chooser (tests without one): all go up
      handOver(tasks_);
      return;
    }
    // album_ is used without a check, because tasks exist only for images that canTick allowed,
    // and that needs an album.
    const CompressSets sets = {KyImageCompressChooseSet::setWithTitle(album_->title(), album_->date(), album_->uuid(),
                                                                       std::move(compress))};
    std::weak_ptr<KyImageUploadController> weak = weakSelf();
    services_.chooseCompression(view_, sets, [weak, ready](bool ok, const CompressSets& chosen) {
      auto self = weak.lock();
      if (!self || !ok || !self->uploadModeEnabled_) return;  // cancelled: the ticks stay
      KyFileUploadTasks list = ready;
      // Only one set was passed in, so only the first of the answer is read.
      if (!chosen.empty()) list.insert(list.end(), chosen.front().tasks.begin(), chosen.front().tasks.end());
      self->handOver(std::move(list));
    });
    return;
  }
  const bool loggedIn = services_.isLogin && services_.isLogin();
  if (!loggedIn) {
    // An older panel is closed first, so repeated presses do not leave several open.
    if (loginController_) loginController_->close();
    loginController_ = services_.showLoginPanel ? services_.showLoginPanel(view_) : nullptr;
    return;
  }
  enterUploadMode();
}

// Takes its list by value: the caller may pass tasks_ itself, which leaveUploadMode clears at the
// end.
void KyImageUploadController::handOver(KyFileUploadTasks list) {
  if (!list.empty() && album_) {
    auto batch = KyFileBatchUploadTask::batchUploadTaskWithLittleThing(album_, services_.openid ? services_.openid() : "",
                                                                        std::move(list));
    const bool wk = services_.isWkAccountLogin && services_.isWkAccountLogin();
    // The account type is fixed when the batch is made, before it is handed to the upload manager.
    batch->setAccountType(wk ? KyFileBatchUploadTask::kAccountMessaging : KyFileBatchUploadTask::kAccountChat);
    if (services_.excuteUploadTask) services_.excuteUploadTask(batch);
    if (services_.showUploadManager) services_.showUploadManager();
    KyReportManager::reportManager().reportWithProtocol(9200, 905);
  }
  // A chooser confirmed with every image unticked hands over nothing: upload mode ends all the same.
  leaveUploadMode();
}

// Clears the grid's selection and reports that before the flag goes on, because updateSelectedInfo
// is silent afterwards. It then starts with no ticks, and the last call disables the confirm
// button until there is one.
void KyImageUploadController::enterUploadMode() {
  collectionView_->deselectAll();
  updateSelectedInfo();
  uploadModeEnabled_ = true;
  uploadOrConfirmButton_->setText(q(kConfirmTitle));
  applyUploadModeLook();
  uploadSelectedPaths_.clear();
  tasks_.clear();
  showCheckBoxes();
  KyReportManager::reportManager().reportWithProtocol(9200, 904);
  updateUploadSelectedInfo();
}

// May be called at any time, also when the mode is off, as resetWithParentView does for a new
// page. The header is put in order in either case; the cells are touched only when the mode was
// really on.
void KyImageUploadController::leaveUploadMode() {
  const bool was = uploadModeEnabled_;
  uploadSelectedPaths_.clear();
  uploadModeEnabled_ = false;
  applyUploadModeLook();
  uploadOrConfirmButton_->setText(q(kUploadTitle));
  uploadOrConfirmButton_->setEnabled(true);
  if (!was) return;
  deselectAllItems();
  for (auto* item : collectionView_->visibleItems())
    if (auto* cell = dynamic_cast<KyImageUploadItemViewController*>(item)) {
      cell->setShowCheckBox(false);
      const auto m = cell->imageModel();
      // Brings back the tag buttons by the same rule as willDisplayItem; the two conditions have
      // to stay alike, or a cell would change its look on scrolling.
      cell->setNeedShowTagButton(m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder && !m->isExternalDeviceFile());
      cell->updateTagButton();
    }
}

void KyImageUploadController::showCheckBoxes() {
  // Covers only the cells on screen; willDisplayItem gives the others their box when they scroll
  // in.
  for (auto* item : collectionView_->visibleItems())
    if (auto* cell = dynamic_cast<KyImageUploadItemViewController*>(item))
      cell->setShowCheckBox(canTick(cell->indexPath().item));
}

void KyImageUploadController::markVisibleItemsByTicks() {
  for (auto* item : collectionView_->visibleItems())
    if (auto* cell = dynamic_cast<KyImageUploadItemViewController*>(item))
      cell->setSelected(uploadSelectedPaths_.count(cell->indexPath()) > 0);
}

// Turns a click in upload mode into ticks. uploadSelectedPaths_ and tasks_ change together, one
// task for each ticked path, so the count shown and the list handed over agree. Positions that
// canTick refuses are passed over without ending the loop.
std::set<IndexPath> KyImageUploadController::tickByClick(const std::set<IndexPath>& proposed) {
  for (const auto& p : proposed) {
    if (!canTick(p.item)) continue;
    auto* cell = dynamic_cast<KyImageUploadItemViewController*>(collectionView_->itemAtIndexPath(p));
    if (!cell) continue;  // only what is on screen
    const auto record = itemModelForIndexPath(p);
    if (uploadSelectedPaths_.count(p)) {
      // A single click on a ticked image unticks it. With several proposed, say items 2 to 5 where
      // 3 is ticked, 3 stays and the others join it.
      if (proposed.size() != 1) continue;  // extending over a ticked image keeps it
      cell->setSelected(false);
      uploadSelectedPaths_.erase(p);
      collectionView_->deselectItems({p});
      const std::string path = record->filePath().string();
      // Tasks carry no position, so the one to drop is found by its file path.
      auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t && t->filePath() == path; });
      if (it != tasks_.end()) tasks_.erase(it);
    } else {
      cell->setSelected(true);
      auto task = makeTask(*record);
      if (!task) continue;
      uploadSelectedPaths_.insert(p);
      tasks_.push_back(std::move(task));
    }
  }
  uploadOrConfirmButton_->setEnabled(!uploadSelectedPaths_.empty());
  updateUploadSelectedInfo();
  // Empty, so the grid selects nothing itself and its selection cannot mix with the ticks.
  return {};
}

// The button's text says what the next press does. The closing call then sets the text again from
// the real counts, so it is right even when nothing could be ticked.
void KyImageUploadController::selectAllOrNot() {
  if (!uploadModeEnabled_) return;
  if (selectAllOrNotButton_->text() == q(kSelectAllTitle)) {
    selectAllOrNotButton_->setText(q(kDeselectAllTitle));
    selectAllItems();
  } else {
    selectAllOrNotButton_->setText(q(kSelectAllTitle));
    deselectAllItems();
  }
  updateUploadSelectedInfo();
}

void KyImageUploadController::selectAllItems() {
  uploadSelectedPaths_.clear();
  showCheckBoxes();
  selectAllImagesInUploadMode();
}

// Covers the whole album, on screen or not, unlike clicking. The list is built anew instead of
// added to, so images ticked before do not get a second task.
void KyImageUploadController::selectAllImagesInUploadMode() {
  KyFileUploadTasks list;
  std::set<IndexPath> paths;
  for (std::size_t i = 0; i < dataModels_.size(); ++i) {
    if (!canTick(std::int64_t(i))) continue;
    auto task = makeTask(*dataModels_[i]);
    // An image for which no task can be made gets no tick either, which keeps paths and tasks in
    // step.
    if (!task) continue;
    list.push_back(std::move(task));
    paths.insert(IndexPath{0, int(i)});
  }
  tasks_ = std::move(list);
  uploadSelectedPaths_.insert(paths.begin(), paths.end());
  markVisibleItemsByTicks();
}

// Clears ticks and tasks together, then unmarks the cells on screen; the others are drawn without
// a mark when they appear.
void KyImageUploadController::deselectAllItems() {
  uploadSelectedPaths_.clear();
  tasks_.clear();
  for (auto* item : collectionView_->visibleItems()) item->setSelected(false);
}

// Works out everything from the ticks: the select-all title, whether confirming is possible, and
// the count and size text. Call it after each change to the ticks.
void KyImageUploadController::updateUploadSelectedInfo() {
  const std::size_t k = uploadSelectedPaths_.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < dataModels_.size(); ++i)
    if (canTick(std::int64_t(i))) ++n;
  // n counts what can be ticked, not all records. With 7 images, 2 videos and 1 added photo, 7
  // ticks already count as all. The check on k keeps an album without images from reading as fully
  // ticked, as 0 equals 0.
  selectAllOrNotButton_->setText(q(k >= 1 && k == n ? kDeselectAllTitle : kSelectAllTitle));
  // Outside upload mode the same button starts the upload, so it has to stay enabled there without
  // any tick.
  uploadOrConfirmButton_->setEnabled(!uploadModeEnabled_ || k >= 1);
  std::int64_t bytes = 0;
  // A record without a known size adds 0, so the total can be lower than the real one.
  for (const auto& p : uploadSelectedPaths_)
    if (auto m = itemModelForIndexPath(p)) bytes += m->size().value_or(0);
  QString size = q(platform::formatByteCount(bytes));
  // The Unicode option makes the pattern match no-break spaces too, so 1.5 MB becomes 1.5MB
  // whichever space stands between number and unit.
  size.remove(QRegularExpression("\\s", QRegularExpression::UseUnicodePropertiesOption));
  selectInfoTextField_->setText(q("已选择%1项   共%2").arg(qlonglong(k)).arg(size));
}
