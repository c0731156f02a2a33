#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumViewController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingCollectionLayout.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Coordinates.h"

namespace {

constexpr int kHeaderHeight = 50;
constexpr int kFilterButtonHeight = 29;
constexpr double kFilterTitleFontSize = 14;
// Shared by every memories page of the process: the arrow keeps its rhythm across pages.
std::uint64_t gBlinkCounter = 0;

// The page's root view: lays its children out whenever it is resized.
class PageView : public QWidget {
 public:
  explicit PageView(QWidget* parent) : QWidget(parent) {}
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (onResize) onResize();
  }
};

// Tells the page when the mouse leaves the question button.
class LeaveFilter : public QObject {
 public:
  LeaveFilter(QObject* parent, std::function<void()> left) : QObject(parent), left_(std::move(left)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Leave && left_) left_();
    return false;
  }

 private:
  std::function<void()> left_;
};

QLabel* stateLabel(QWidget* parent, const char* name, const char* text, double fontSize) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(KyFont::systemFont(fontSize));
  l->setWordWrap(true);
  return l;
}

}  // namespace

class KyLittleThingsAlbumViewController::MenuDelegate : public KyPopUpMenuDelegate {
 public:
  explicit MenuDelegate(KyLittleThingsAlbumViewController* page) : page_(page) {}
  void onMenuItemViewClicked(const std::string& title, unsigned) override { page_->onMenuItemViewClicked(title); }
  void onKyPopUpMenuWillClose() override { page_->onKyPopUpMenuWillClose(); }

 private:
  KyLittleThingsAlbumViewController* page_;  // owns this delegate
};

std::shared_ptr<KyLittleThingsAlbumViewController> KyLittleThingsAlbumViewController::initWithParentView(
    QWidget* parent, std::shared_ptr<KyLittleThingAlbumSource> source, KyLittleThingsAlbumModel::Services services) {
  std::shared_ptr<KyLittleThingsAlbumViewController> page(new KyLittleThingsAlbumViewController());
  page->build(parent, std::move(source), std::move(services));
  return page;
}

KyLittleThingsAlbumViewController::~KyLittleThingsAlbumViewController() {
  *alive_ = false;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(this);
  KyImageUploadManager::sharedManager().removeUploadingObserver(uploadingToken_);
  stopAnimation();
  if (popUpMenu_) popUpMenu_->close();
  popUpMenu_.reset();
  upLoadController_.reset();
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
}

void KyLittleThingsAlbumViewController::build(QWidget* parent, std::shared_ptr<KyLittleThingAlbumSource> source,
                                              KyLittleThingsAlbumModel::Services services) {
  std::weak_ptr<bool> alive = alive_;
  if (!services.showLoginPanel) {
    services.showLoginPanel = [this, alive] {
      if (!alive.lock()) return;
      if (const auto& show = KyWindowOpeners::shared().showLoginPanel) show(view_);
    };
  }
  if (!services.showUploadManager)
    services.showUploadManager = [] {
      if (const auto& show = KyWindowOpeners::shared().showUploadManager) show();
    };
  if (!services.chooseCompression) {
    services.chooseCompression = [this, alive](const KyLittleThingsAlbumModel::CompressSets& sets,
                                               std::function<void(bool, const KyLittleThingsAlbumModel::CompressSets&)> done) {
      if (!alive.lock()) return;
      if (const auto& choose = KyWindowOpeners::shared().chooseCompression) choose(view_, sets, std::move(done));
    };
  }
  model_ = std::make_unique<KyLittleThingsAlbumModel>(std::move(source), std::move(services),
                                                      platform::UserDefaults::standardUserDefaults());
  model_->reloadView = [this] { reloadTiles(); };
  model_->editStateChanged = [this] { applyEditState(); };
  menuDelegate_ = std::make_shared<MenuDelegate>(this);

  auto* root = new PageView(parent);
  root->setObjectName("KyLittleThingsAlbumViewController");
  root->setAttribute(Qt::WA_StyledBackground);
  view_ = root;
  setView(root);

  customHeaderView_ = new QWidget(root);
  customHeaderView_->setObjectName("customHeaderView");
  customHeaderView_->setAttribute(Qt::WA_StyledBackground);
  filterButton_ = new WkHoverButton(customHeaderView_);
  filterButton_->setObjectName("filterButton");
  filterButton_->setWkHoverButtonDisplayType(1);
  filterButton_->setTitleFont(KyFont::systemFont(kFilterTitleFontSize));
  filterButton_->setLeftMargin(0);
  QColor filterColour = KyColor::namedColor("search_group_face_button");
  filterButton_->setTitleColor(filterColour.isValid() ? filterColour : QColor("#0076FF"));
  QObject::connect(filterButton_, &QAbstractButton::clicked, root, [this] { filterButtonClicked(); });
  questionButton_ = new QPushButton("?", customHeaderView_);
  questionButton_->setObjectName("questionButton");
  questionButton_->setFixedSize(22, 22);
  questionButton_->installEventFilter(new LeaveFilter(questionButton_, [this] { onQuestionButtonExited(); }));
  QObject::connect(questionButton_, &QPushButton::clicked, root, [this] { onClickQuestionButton(); });
  cloudAlbumButton_ = new QPushButton(QString::fromUtf8("上传管理"), customHeaderView_);
  cloudAlbumButton_->setObjectName("cloudAlbumButton");
  QObject::connect(cloudAlbumButton_, &QPushButton::clicked, root, [this] { cloudAlbumButtonClicked(); });
  upArrow_ = new QLabel(customHeaderView_);
  upArrow_->setObjectName("upArrow");
  upArrow_->setPixmap(QPixmap::fromImage(KyImages::imageNamed("little_thing_upload_arrow")));
  enterUpdateSelectButton_ = new QPushButton(QString::fromUtf8("选择上传"), customHeaderView_);
  enterUpdateSelectButton_->setObjectName("enterUpdateSelectButton");
  QObject::connect(enterUpdateSelectButton_, &QPushButton::clicked, root, [this] { enterUpdateSelectButtonClicked(); });
  confirmUpdateButton_ = new QPushButton(QString::fromUtf8("上传"), customHeaderView_);
  confirmUpdateButton_->setObjectName("confirmUpdateButton");
  QObject::connect(confirmUpdateButton_, &QPushButton::clicked, root, [this] { confirmUpdateButtonClicked(); });
  cancelButton_ = new QPushButton(QString::fromUtf8("取消"), customHeaderView_);
  cancelButton_->setObjectName("cancelButton");
  QObject::connect(cancelButton_, &QPushButton::clicked, root, [this] { cancelButtonClicked(); });

  auto* grid = new KyImageCollectionView(root);
  grid->setObjectName("collectionView");
  setCollectionView(grid);
  grid->setCollectionViewLayout(std::make_unique<KyLittleThingCollectionLayout>());
  grid->registerItem(KyLittlethingAlbumItem::kIdentifier, [] { return new KyLittlethingAlbumItem(); });
  grid->setDataSource(this);
  grid->setDelegate(this);
  grid->setSelectable(true);
  grid->setAllowsMultipleSelection(false);
  grid->setPlaceholderImageName("empty_memories");
  grid->setPlaceholderText("暂无精选集");
  grid->setPlaceholderHidden(true);

  calculatingImageView_ = new QLabel(root);
  calculatingImageView_->setObjectName("calculatingImageView");
  calculatingImageView_->setAlignment(Qt::AlignCenter);
  calculatingText_ = stateLabel(root, "calculatingText", "正在为你生成精选集…", 16);
  loadingText_ = stateLabel(root, "loadingText", "照片较多时需要一些时间，请稍候", 13);
  noAlbumText_ = stateLabel(root, "noAlbumText", "暂无精选集", 16);
  explainView_ = stateLabel(root, "explainView",
                            "精选集会按时间和地点把你的照片自动整理成回忆，你在人物页创建的合照集、人物集也会出现在这里。",
                            13);
  backgroundShape_ = new QWidget(root);
  backgroundShape_->setObjectName("backgroundShape");
  backgroundShape_->setAttribute(Qt::WA_StyledBackground);
  tips_ = stateLabel(root, "tips",
                     "系统推荐的精选集由带有地点信息的照片生成；移除精选集不会删除其中的照片。", 12);

  // Started and stopped by the upload manager's "uploading" flag; the arrow shows from the start.
  upArrow_->show();
  backgroundShape_->hide();
  tips_->hide();
  explainView_->hide();

  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, KyLittleThingsAlbumModel::kDataChangedNotification, nullptr,
                           [this](const platform::Notification&) { model_->updateDataSource(); applyLook(); });
  center.addTargetObserver(this, KyNLogoutSuccess, nullptr,
                           [this](const platform::Notification&) { model_->onReceiveLogoutNotification(); });
  uploadingToken_ = KyImageUploadManager::sharedManager().addUploadingObserver([alive, this](bool uploading) {
    platform::DispatchQueue::main().async([alive, this, uploading] {
      if (!alive.lock()) return;
      uploading ? startAnimation() : stopAnimation();
    });
  });
  if (KyImageUploadManager::sharedManager().uploading()) startAnimation();

  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this, alive](bool dark) {
    if (alive.lock()) themeChanged(dark);
  });

  updateFilterButtonContent(false);
  applyEditState();
  root->onResize = [this] { layoutViews(); };
  if (parent) root->setGeometry(parent->rect());
  layoutViews();
  root->show();
}

// --- looks ---

void KyLittleThingsAlbumViewController::viewWillAppear() {
  KyBaseImageViewController::viewWillAppear();
  if (model_->type() != 0) return;
  model_->config();
  // The sidebar's album count is refreshed whenever the page opens.
  platform::NotificationCenter::defaultCenter().post(Ky_OnPickedAlbumCountChangeNotification);
  applyLook();
}

void KyLittleThingsAlbumViewController::viewDidAppear() {
  if (sizeControlHidden_) sizeControlHidden_(model_->type() == 0);
}

void KyLittleThingsAlbumViewController::viewWillDisappear() {
  KyBaseImageViewController::viewWillDisappear();
  if (sizeControlHidden_) sizeControlHidden_(false);
}

void KyLittleThingsAlbumViewController::applyLook() {
  using Look = KyLittleThingsAlbumModel::Look;
  const Look look = model_->look();
  const bool albumMode = model_->type() == 1;
  auto* grid = collectionView();
  grid->setVisible(!albumMode && (look == Look::List || look == Look::Placeholder));
  grid->setPlaceholderHidden(look != Look::Placeholder);
  calculatingImageView_->setVisible(!albumMode && (look == Look::Computing || look == Look::Empty));
  calculatingText_->setVisible(!albumMode && look == Look::Computing);
  loadingText_->setVisible(!albumMode && look == Look::Computing);
  noAlbumText_->setVisible(!albumMode && look == Look::Empty);
  explainView_->setVisible(!albumMode && look == Look::Empty);
  customHeaderView_->setVisible(!model_->headerHidden());
  layoutViews();
}

void KyLittleThingsAlbumViewController::reloadTiles() {
  if (auto* grid = collectionView()) grid->reloadData();
}

void KyLittleThingsAlbumViewController::applyEditState() {
  const bool editing = model_->isEditing();
  cloudAlbumButton_->setVisible(!editing);
  upArrow_->setVisible(!editing);
  enterUpdateSelectButton_->setVisible(!editing);
  filterButton_->setVisible(!editing);
  confirmUpdateButton_->setVisible(editing);
  cancelButton_->setVisible(editing);
  confirmUpdateButton_->setEnabled(model_->confirmEnabled());
  if (auto* grid = collectionView()) {
    if (editing) grid->deselectAll();
    for (auto* item : grid->visibleItems()) {
      auto* tile = dynamic_cast<KyLittlethingAlbumItem*>(item);
      if (!tile || !tile->littleThing()) continue;
      tile->setIsUpdateSelected(tile->littleThing()->isUploadSeleted());
      tile->setHiddenSelectedButton(!editing || KyLittleThingsAlbumModel::littleThingOnlyHasVideos(*tile->littleThing()));
      if (editing) tile->showBolder(false);
    }
  }
  layoutViews();
}

void KyLittleThingsAlbumViewController::layoutViews() {
  if (!view_) return;
  const QRect r = view_->rect();
  const int top = customHeaderView_->isVisible() ? kHeaderHeight : 0;
  customHeaderView_->setGeometry(0, 0, r.width(), kHeaderHeight);
  // Header: the filter at the left, the upload controls at the right.
  filterButton_->move(30, (kHeaderHeight - kFilterButtonHeight) / 2);
  filterButton_->resize(filterButton_->width(), kFilterButtonHeight);
  questionButton_->move(filterButton_->x() + filterButton_->width() + 8, (kHeaderHeight - 22) / 2);
  int x = r.width() - 30;
  for (QPushButton* b : {cancelButton_, confirmUpdateButton_, enterUpdateSelectButton_, cloudAlbumButton_}) {
    if (b->isHidden()) continue;
    b->adjustSize();
    x -= b->width();
    b->move(x, (kHeaderHeight - b->height()) / 2);
    x -= 10;
  }
  upArrow_->adjustSize();
  upArrow_->move(x - upArrow_->width(), (kHeaderHeight - upArrow_->height()) / 2);

  collectionView()->setGeometry(0, top, r.width(), r.height() - top);
  // The state views: the picture in the middle, the texts under it.
  const int cx = r.width() / 2;
  int y = top + std::max(40, (r.height() - top) / 2 - 140);
  calculatingImageView_->setGeometry(cx - 80, y, 160, 160);
  y += 170;
  for (QLabel* l : {calculatingText_, noAlbumText_}) l->setGeometry(cx - 250, y, 500, 28);
  y += 32;
  for (QLabel* l : {loadingText_, explainView_}) l->setGeometry(cx - 250, y, 500, 44);
  backgroundShape_->setGeometry(questionButton_->x() - 10, top + 4, 340, 64);
  tips_->setGeometry(backgroundShape_->geometry().adjusted(10, 6, -10, -6));
}

void KyLittleThingsAlbumViewController::themeChanged(bool dark) {
  const QString back = dark ? "rgb(17, 17, 17)" : "white";
  view_->setStyleSheet(QString("#KyLittleThingsAlbumViewController, #customHeaderView { background: %1; }"
                               "#backgroundShape { background: %2; border-radius: 8px; }")
                           .arg(back, dark ? "rgb(50, 50, 50)" : "rgb(245, 245, 245)"));
  tips_->setStyleSheet(dark ? "color: rgba(255, 255, 255, 153);" : "color: rgb(51, 51, 51);");
  collectionView()->setBackgroundColor(dark ? QColor(17, 17, 17) : QColor(Qt::white));
  collectionView()->themeChanged(dark);
  calculatingImageView_->setPixmap(
      QPixmap::fromImage(KyImages::imageNamed("empty_memories", QSize(160, 160), dark)));
}

// --- filter ---

void KyLittleThingsAlbumViewController::updateFilterButtonContent(bool open) {
  const std::string title = model_->filterButtonTitle();
  filterButton_->setNoneStateImage(
      KyImages::imageNamed(open ? "little_thing_filter_sort_arrow" : "little_thing_filter_sorting_arrow"), title);
  const QFontMetrics fm(KyFont::systemFont(kFilterTitleFontSize));
  const int titleWidth = std::min(200, fm.boundingRect(QRect(0, 0, 200, kFilterButtonHeight), Qt::TextWordWrap,
                                                       QString::fromStdString(title)).width());
  // Room for the title, the arrow after it and the gap between them.
  filterButton_->setFixedWidth(titleWidth + 9 + 16);
  filterButton_->update();
  layoutViews();
}

void KyLittleThingsAlbumViewController::filterButtonClicked() {
  if (popUpMenu_) {
    popUpMenu_->close();
    popUpMenu_.reset();
    updateFilterButtonContent(false);
    return;
  }
  popUpMenu_ = std::make_unique<KyPopUpMenuController>(view_->window(), std::weak_ptr<KyPopUpMenuDelegate>(menuDelegate_),
                                                       KyLittleThingsAlbumModel::filterOptions());
  // Under the button's right part, in the window's bottom-up coordinates bubbles use.
  const QPoint anchor = filterButton_->mapToGlobal(QPoint(filterButton_->width() - 2 - 90, filterButton_->height() - 2));
  popUpMenu_->setMenuPoint(
      platform::Coordinates::screenToBase(view_->window(), platform::Coordinates::fromQt(QPointF(anchor))));
  popUpMenu_->updateCurrentPopUpType(model_->filterOptionsSelected());
  popUpMenu_->setHighlightedIndexes({static_cast<int>(KyLittleThingsAlbumModel::filterOptions().size()) - 1});
  popUpMenu_->updateMenuItemState(true);
  popUpMenu_->showWindow();
  updateFilterButtonContent(true);
}

void KyLittleThingsAlbumViewController::onMenuItemViewClicked(const std::string& title) {
  if (!model_->onMenuItemViewClicked(title)) return;
  if (popUpMenu_) popUpMenu_->updateCurrentPopUpType(model_->filterOptionsSelected());
  applyLook();
  updateFilterButtonContent(true);
}

void KyLittleThingsAlbumViewController::onKyPopUpMenuWillClose() {
  updateFilterButtonContent(false);
  // The menu is closing from inside its own call: let it finish before it goes.
  if (popUpMenu_) {
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, view_, [this, alive] {
      if (alive.lock()) popUpMenu_.reset();
    });
  }
}

void KyLittleThingsAlbumViewController::onClickQuestionButton() {
  backgroundShape_->show();
  backgroundShape_->raise();
  tips_->show();
  tips_->raise();
}

void KyLittleThingsAlbumViewController::onQuestionButtonExited() {
  backgroundShape_->hide();
  tips_->hide();
}

// --- data source ---

int KyLittleThingsAlbumViewController::numberOfItemsInSection(platform::CollectionView&, int section) {
  return section == 0 ? static_cast<int>(model_->albumArray().size()) : 0;
}

platform::CollectionViewItem* KyLittleThingsAlbumViewController::itemForIndexPath(platform::CollectionView& view,
                                                                                 platform::IndexPath p) {
  auto* tile = dynamic_cast<KyLittlethingAlbumItem*>(view.makeItem(KyLittlethingAlbumItem::kIdentifier, p));
  if (!tile) return nullptr;
  tile->setCollectionView(&view);
  tile->setDelegate(this);
  tile->setIndexPath(p);
  tile->setLittleThing(model_->albumAt(p.item));
  tile->setPlayButtonHidden(!model_->canPlaySlideShow());
  const auto album = model_->albumAt(p.item);
  if (!album || KyLittleThingsAlbumModel::littleThingOnlyHasVideos(*album)) {
    tile->setIsUpdateSelected(false);
    tile->setHiddenSelectedButton(true);
  } else {
    tile->setIsUpdateSelected(album->isUploadSeleted());
    tile->setHiddenSelectedButton(!model_->isEditing());
  }
  return tile;
}

void KyLittleThingsAlbumViewController::willDisplayItem(platform::CollectionView& view,
                                                        platform::CollectionViewItem& item, platform::IndexPath p) {
  item.setSelected(view.selectionIndexPaths().count(p) > 0);
}

QMenu* KyLittleThingsAlbumViewController::menuForItem(platform::CollectionView&, platform::IndexPath p) {
  if (!model_->isEnableForRightMenu()) return nullptr;
  auto* tile = tileAt(p.item);
  return tile ? tile->rightClickedMenu() : nullptr;
}

KyLittlethingAlbumItem* KyLittleThingsAlbumViewController::tileAt(int item) const {
  auto* grid = collectionView();
  return grid ? dynamic_cast<KyLittlethingAlbumItem*>(grid->itemAtIndexPath({0, item})) : nullptr;
}

// --- tiles ---

void KyLittleThingsAlbumViewController::collectionViewItemDidClicked(KyLittlethingAlbumItem&,
                                                                     platform::IndexPath indexPath) {
  auto* grid = collectionView();
  if (model_->isEditing()) {
    model_->changeSelectedLittlething(indexPath.item);
    if (auto* tile = tileAt(indexPath.item); tile && tile->littleThing())
      tile->setIsUpdateSelected(tile->littleThing()->isUploadSeleted());
    grid->deselectItems({indexPath});  // no selection border while choosing
    confirmUpdateButton_->setEnabled(model_->confirmEnabled());
    return;
  }
  grid->deselectAll();
  const auto album = model_->changeSelectedLittlething(indexPath.item);
  if (!album) return;
  grid->setSelectable(false);
  if (sizeControlHidden_) sizeControlHidden_(false);
  setupUploadController(album);
  applyLook();
  grid->deselectAll();
}

void KyLittleThingsAlbumViewController::setupUploadController(const std::shared_ptr<KyPickedLittleThing>& album) {
  if (!upLoadController_) {
    const auto& make = KyWindowOpeners::shared().makeAlbumPage;
    if (!make) return;
    // The album page is a part of this page, which outlives it.
    upLoadController_ = make([this] { goBack(); });
    if (!upLoadController_) return;
  }
  upLoadController_->showAlbum(view_, album);
}

void KyLittleThingsAlbumViewController::goBack() {
  auto* grid = collectionView();
  grid->setSelectable(true);
  backgroundShape_->hide();
  tips_->hide();
  grid->deselectAll();
  if (sizeControlHidden_) sizeControlHidden_(true);
  model_->goBack();
  applyLook();
}

void KyLittleThingsAlbumViewController::onSlideShowButtonClicked(KyLittlethingAlbumItem& item) {
  model_->onSlideShowButtonClicked(item.storedIndexPath().item);
}

// --- commands ---

void KyLittleThingsAlbumViewController::enterUpdateSelectButtonClicked() { model_->enterUpdateSelectButtonClicked(); }

void KyLittleThingsAlbumViewController::cancelButtonClicked() {
  model_->exitEditState();
  collectionView()->deselectAll();
}

void KyLittleThingsAlbumViewController::selectAllImages() {
  if (model_->type() == 1 && upLoadController_) upLoadController_->selectAllImages();
}

void KyLittleThingsAlbumViewController::showQuickLookView() {
  if (model_->type() == 1 && upLoadController_) upLoadController_->showQuickLookView();
}

void KyLittleThingsAlbumViewController::deleteSelectedImages() {
  if (upLoadController_) upLoadController_->deleteSelectedImages();
}

void KyLittleThingsAlbumViewController::showDeleteWarning() {
  std::weak_ptr<bool> alive = alive_;
  auto answer = [this, alive](int response) {
    if (alive.lock() && response == 1000) deleteSelectedItems();
  };
  if (deleteWarning_) {
    deleteWarning_(answer);
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromUtf8("确认移除该精选集？"),
                              QMessageBox::NoButton, view_->window());
  box->setInformativeText(QString::fromUtf8(
      "您将从“精选集”移除该相册，移除后精选集里的相片仍在原文件夹中可见。本操作无法撤销，是否确认移除？"));
  QPushButton* remove = box->addButton(QString::fromUtf8("移除"), QMessageBox::AcceptRole);
  box->addButton(QString::fromUtf8("取消"), QMessageBox::RejectRole);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, remove, answer](int) {
    answer(box->clickedButton() == remove ? 1000 : 1001);
  });
  box->open();
}

void KyLittleThingsAlbumViewController::deleteSelectedItems() {
  const auto& selection = collectionView()->selectionIndexPaths();
  std::optional<int> index;
  if (!selection.empty()) index = selection.begin()->item;
  model_->deleteSelectedItems(index);
}

// --- upload arrow ---

void KyLittleThingsAlbumViewController::startAnimation() {
  if (uploadIndicatorBlinkTimer_) return;
  upArrow_->show();
  auto* effect = new QGraphicsOpacityEffect(upArrow_);
  upArrow_->setGraphicsEffect(effect);
  uploadIndicatorBlinkTimer_ = new QTimer(view_);
  QObject::connect(uploadIndicatorBlinkTimer_, &QTimer::timeout, upArrow_, [effect] {
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(900);
    fade->setEndValue(static_cast<double>(gBlinkCounter % 2));
    QObject::connect(fade, &QPropertyAnimation::finished, [] { ++gBlinkCounter; });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  });
  uploadIndicatorBlinkTimer_->start(1000);
}

void KyLittleThingsAlbumViewController::stopAnimation() {
  if (!uploadIndicatorBlinkTimer_) return;
  uploadIndicatorBlinkTimer_->stop();
  uploadIndicatorBlinkTimer_->deleteLater();
  uploadIndicatorBlinkTimer_ = nullptr;
  if (upArrow_) {
    upArrow_->setGraphicsEffect(nullptr);
    upArrow_->hide();
  }
}
