#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"

#include <QCloseEvent>
#include <QEvent>
#include <functional>
#include <algorithm>
#include <any>
#include <optional>
#include <utility>
#include <vector>
#include <QHBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>
#include <QPointer>
#include <QVBoxLayout>
#include <typeinfo>

#include "Lumarch/Common/KyGlobalToast.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/Launch/KyGuideUsersDefaultPeloraManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "Lumarch/UserInterface/MainWindow/KyMainWindowSize.h"
#include "Lumarch/UserInterface/toolbar/KyImageToolbarController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Windows.h"

namespace {

// Calls `onResize` whenever the watched widget changes size.
class ResizeFollower : public QObject {
 public:
  ResizeFollower(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && onResize_) onResize_();
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> onResize_;
};

constexpr int kSidebarMinWidth = 230;
constexpr int kSidebarMaxWidth = 280;

// The sidebar's categories until the sidebar tree lands: one row per special page.
constexpr int kSidebarPages[] = {110, 116, 117, 112, 103, 104, 105, 106, 113, 115, 114, 118, 107, 4, 111, 120};

// Takes a page off the overlay: it leaves its parent page, its view is hidden at once, and both go once the
// current event is handled (the page may be the caller).
void takeOffOverlay(platform::ViewController& page) {
  std::shared_ptr<platform::ViewController> keep = page.shared_from_this();
  page.removeFromParentViewController();
  QPointer<QWidget> view = page.isViewLoaded() ? page.view() : nullptr;
  if (view) view->hide();
  platform::DispatchQueue::main().async([keep, view]() mutable {
    keep.reset();
    delete view.data();  // null when the page took its view with it
  });
}

class MainWindow : public QMainWindow {
 public:
  std::function<void()> onClose;
  std::function<void()> onMinimize;  // the window goes to the dock (task bar)
  std::function<void()> onMaximize;  // the window's zoom
  std::function<void()> onStateChanged;  // maximised, full screen or back to normal

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Closing hides the window; the application keeps running and a reopen shows it again.
    if (onClose) onClose();
    QMainWindow::closeEvent(event);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const auto now = windowState();
      if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized) && onMinimize) onMinimize();
      if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized) && onMaximize) onMaximize();
      if (onStateChanged) onStateChanged();
    }
    QMainWindow::changeEvent(event);
  }
};

}  // namespace

struct KyWindowController::Impl : KyImageToolbarDelegate {
  KyWindowController* owner = nullptr;
  UsageReporter report;
  UsageValueReporter reportValue;
  std::vector<platform::Windows::Token> windowObservers;
  std::function<void()> closeHandler;  // the shell's, after a close by the user
  MainWindow* window = nullptr;
  QWidget* toolbarStrip = nullptr;
  std::unique_ptr<KyImageToolbarController> toolbar;
  QWidget* pageArea = nullptr;
  QWidget* folderGrid = nullptr;
  QLabel* bottomInfo = nullptr;
  QListWidget* sidebar = nullptr;
  QSplitter* splitter = nullptr;
  std::optional<int> sidebarWidthBeforeZoom;  // the width the user had before the window filled the screen
  std::shared_ptr<void> sidebarHolder;  // the registered sidebar, released before the window
  std::weak_ptr<KyTreeController> treeController;  // the application delegate's
  std::unique_ptr<KyPageSwitch::Page> currentPage;
  int currentType = KyPageSwitch::kNoPage;
  bool customPageShown = false;  // a page of showCustomPageOverlay() is up
  std::function<void()> customPageClosed;  // its owner's, told once when the page goes
  int toolbarKind = 0;
  int stripHeight = KyPageSwitch::kTallStrip;
  bool treeNodeNotChanged = false;
  QWidget* guideTipsView = nullptr;
  bool isShowGuideTip = false;
  std::function<void()> makeDefaultViewer;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  QWidget* customContainerView = nullptr;  // the overlay layer over the page area, made on first use
  // The spinner over the folder grid while it loads a folder (startLoadImages to endLoadImages).
  std::unique_ptr<KyImagesLoad> imagesLoad;
  std::shared_ptr<platform::ViewController> findImagesController;
  // The page's title from before the find pages posted theirs: shown again when the find page closes.
  std::shared_ptr<const KyToolbarTitle> titleBeforeSearch;
  // The notice window kept over the main window; a mouse-down in the main window closes it.
  std::unique_ptr<AlertWindowController> awc;
  platform::EventMonitor::Token mouseDownMonitor = 0;

  bool isSearchingImages() override {
    if (!findImagesController || !findImagesController->isViewLoaded()) return false;
    QWidget* view = findImagesController->view();
    return view && view->window() == window;
  }
  bool onFindImagesSearchFieldClicked() override {
    if (!findImagesPageMaker()) return false;
    owner->showFindImagesViewController();
    return true;
  }
  void layoutOverlay() {
    if (!customContainerView) return;
    customContainerView->setGeometry(pageArea->rect());
    for (QObject* child : customContainerView->children())
      if (child->isWidgetType()) static_cast<QWidget*>(child)->setGeometry(customContainerView->rect());
    customContainerView->raise();
  }
  // Closes the find-images page, as a page switch does.
  void removeFindImages() {
    if (!findImagesController) return;
    takeOffOverlay(*findImagesController);
    findImagesController.reset();
    customContainerView->hide();
    toolbar->recorverSearchBar();
  }
  void restoreTitleBeforeSearch() {
    if (titleBeforeSearch) toolbar->onUpdateTitle(titleBeforeSearch.get());
  }
  // A page laid over the grid starts with no title of its own: the grid's (its month, places and count, its sort
  // choice) does not belong to it. The title from before stays kept for the page's close.
  void showBlankTitleOverGrid() {
    KyToolbarTitle blank;
    blank.hasBackButton = true;
    blank.fromUserEvent = true;
    toolbar->onUpdateTitle(&blank);
  }
  // The selection shown belongs to the page that goes: the bottom bar, the toolbar's selection state and the
  // window's selected records start empty on the next one, until it announces its own.
  void clearSelectionState() {
    selectedItems.clear();
    bottomInfo->clear();
    if (clearBottomBar) clearBottomBar();
    toolbar->updateToolbarState(false);
  }

  // The default-viewer tip bar. Shown and hidden by blocks on the main queue; the counters change at once.
  void showGuideUserTips() {
    platform::DispatchQueue::main().async([this, live = std::weak_ptr<bool>(alive)] {
      if (!live.lock()) return;
      guideTipsView->show();
      isShowGuideTip = true;
    });
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    using G = KyGuideUsersDefaultPeloraManager;
    defaults.setInteger(defaults.integerForKey(G::kShownCountKey) + 1, G::kShownCountKey);
    defaults.setInteger(QDateTime::currentSecsSinceEpoch(), G::kLastShownKey);
  }
  void hideGuideUserTips() {
    platform::DispatchQueue::main().async([this, live = std::weak_ptr<bool>(alive)] {
      if (!live.lock()) return;
      guideTipsView->hide();
      isShowGuideTip = false;
    });
    removeFindImages();
    owner->closeCustomPageOverlay();  // a folder's duplicates
    platform::UserDefaults::standardUserDefaults().setInteger(0, KyGuideUsersDefaultPeloraManager::kOpenCountKey);
  }
  void onClickCloseTipButton() {
    platform::UserDefaults::standardUserDefaults().setBool(true, KyGuideUsersDefaultPeloraManager::kDoNotShowKey);
    hideGuideUserTips();
  }
  void onClickSetPeloraButton() {
    KyAlert::showGuideUsersToDefaultPeloraAlertOwner(pageArea, [this, live = std::weak_ptr<bool>(alive)](int response) {
      if (!live.lock()) return;
      KyGuideUsersDefaultPeloraManager::sharedManager().guideAlertAnswered(response, makeDefaultViewer);
    });
  }

  QWidget* makeGuideTipsView(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("GuideTipsView");
    bar->setFixedHeight(55);
    auto* row = new QHBoxLayout(bar);
    row->addStretch(1);
    auto* make = new QPushButton(QStringLiteral("默认用“Pelora”打开"), bar);
    make->setObjectName("guidePeloraButton");
    make->setStyleSheet(QStringLiteral("QPushButton{background:rgb(86,134,255); color:white; border-radius:4px;"
                                       "font-size:14pt; padding:4px 14px;}"));
    QObject::connect(make, &QPushButton::clicked, bar, [this] { onClickSetPeloraButton(); });
    row->addWidget(make);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("×"), bar);
    close->setObjectName("closeTipButton");
    close->setFlat(true);
    QObject::connect(close, &QPushButton::clicked, bar, [this] { onClickCloseTipButton(); });
    row->addWidget(close);
    bar->hide();
    return bar;
  }

  std::vector<std::shared_ptr<KyImageItemModel>> selectedItems;  // the pages' last announced selection
  FolderGridActions folderGridActions;
  std::function<void()> clearBottomBar;  // the bottom bar's clearAllInfo (setBottomBar)

  // The toolbar's questions.
  bool isMainWindowDelegate() const override { return true; }
  void userButtonClicked() override { showLoginWindow(); }
  // Logged in: logs out and closes the upload manager. Otherwise the login panel, made on first use and dropped
  // when it closes.
  void showLoginWindow() {
    auto& login = KyLoginManager::sharedManager();
    if (login.isLogin()) {
      login.logoutAccount();
      KyUploadWindowManager::sharedManager().closeUploadManager();
      return;
    }
    if (!loginController) {
      loginController = new KyLoginPanelWindowController(window);
      loginController->setAttribute(Qt::WA_DeleteOnClose);
    }
    loginController->showWindow();
  }
  QPointer<KyLoginPanelWindowController> loginController;  // the login panel while it is open
  // The duplicates page, or a folder's duplicates laid over the page area.
  bool isFindDupsController() override { return currentType == KyTreeNodeTypes::kDuplicates || customPageShown; }
  std::vector<std::shared_ptr<KyImageItemModel>> getCurrentSelectedModelArray() override { return selectedItems; }
  bool deleteSelectedImages() override {
    owner->deleteImage();
    return true;
  }
  bool selectGoodImagesWithCopyToPasted(bool) override {
    if (currentPage || !folderGridActions.selectGoodImages) return false;
    folderGridActions.selectGoodImages();
    return true;
  }

  // A page kind without a title of its own shows its name until the page posts one.
  void showPageName(const char* name, bool sortable) {
    KyToolbarTitle title;
    title.firstTitle = name;
    title.hasSortButton = sortable;  // folders and devices sort; the special pages do not
    title.fromUserEvent = true;
    titleBeforeSearch = std::make_shared<KyToolbarTitle>(title);
    toolbar->onUpdateTitle(&title);
  }

  void setStrip(int height) {
    stripHeight = height;
    toolbarStrip->setFixedHeight(height);
    // A short strip holds the toolbar's upper row only: those pages draw their own header.
    if (toolbar) toolbar->setTitleRowHidden(height < KyPageSwitch::kTallStrip);
  }

  void cleanCurrentScene() {
    if (currentPage) {
      currentPage.reset();  // the page owns its view
      currentType = KyPageSwitch::kNoPage;
    }
    removeFindImages();
  }

  // A window filling the screen gives the sidebar its widest (its folder names cut off least); back to its normal
  // size, the sidebar takes the width it had again. Other resizes leave the sidebar alone. The widest is held as
  // the sidebar's minimum while the window is zoomed: the window manager's new frame may arrive after the state.
  void followWindowState() {
    if (!splitter || splitter->count() < 2) return;
    QWidget* side = splitter->widget(0);
    const bool zoomed = window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const QList<int> sizes = splitter->sizes();
    const int total = sizes[0] + sizes[1];
    if (zoomed && !sidebarWidthBeforeZoom) {
      sidebarWidthBeforeZoom = sizes[0];
      side->setMinimumWidth(kSidebarMaxWidth);
      splitter->setSizes({kSidebarMaxWidth, std::max(0, total - kSidebarMaxWidth)});
    } else if (!zoomed && sidebarWidthBeforeZoom) {
      const int width = std::clamp(*std::exchange(sidebarWidthBeforeZoom, std::nullopt), kSidebarMinWidth,
                                   kSidebarMaxWidth);
      side->setMinimumWidth(kSidebarMinWidth);
      splitter->setSizes({width, std::max(0, total - width)});
    }
  }

  // Shows or hides the loading view, centred over the page area and under the overlay layer.
  void showLoadingView(bool shown) {
    if (!imagesLoad) return;
    QWidget* v = imagesLoad->view();
    shown = shown && !currentPage;  // it covers the folder grid only
    if (shown) {
      v->move((pageArea->width() - v->width()) / 2, (pageArea->height() - v->height()) / 2);
      v->raise();
      if (customContainerView && customContainerView->isVisible()) customContainerView->raise();
      imagesLoad->loadingProgress()->startAnimation();
    } else {
      imagesLoad->loadingProgress()->stopAnimation();  // no ticks while nobody sees it
    }
    v->setVisible(shown);
  }

  void layoutPage() {
    if (currentPage) showLoadingView(false);
    if (imagesLoad && imagesLoad->view()->isVisible()) showLoadingView(true);  // centred again
    if (currentPage && currentPage->view()) {
      QWidget* v = currentPage->view();
      v->setGeometry(pageArea->rect());
      v->show();
      v->raise();
    }
    folderGrid->setVisible(!currentPage);
    if (customContainerView && customContainerView->isVisible()) customContainerView->raise();
  }
};

KyWindowController::KyWindowController(UsageReporter reporter, std::weak_ptr<KyTreeController> treeController)
    : d_(std::make_unique<Impl>()) {
  d_->owner = this;
  d_->treeController = std::move(treeController);
  d_->report = std::move(reporter);
  auto* window = new MainWindow;
  d_->window = window;
  window->setObjectName("KyMainWindow");
  window->setWindowTitle(QStringLiteral("Halcyra"));
  window->setMinimumSize(kKyMainWindowMinimumWidth, kKyMainWindowMinimumHeight);
  window->resize(kKyMainWindowInitialWidth, kKyMainWindowInitialHeight);
  window->onClose = [this] {
    if (d_->report) d_->report(225);
    // The trash is brought up to date once the window is gone, off the main thread.
    platform::DispatchQueue::global(platform::QualityOfService::Default).after(0.5, [] {
      KyFSManager::sharedManager().checkAndUpdateTrashFiles();
    });
    KyPreferedPositionManager::sharedManager().changeKyApplicationWindow(true);
    if (d_->closeHandler) d_->closeHandler();
  };
  window->onMinimize = [this] {
    if (d_->report) d_->report(223);
  };
  window->onMaximize = [this] {
    if (d_->report) d_->report(224);
  };
  window->onStateChanged = [this] { d_->followWindowState(); };
  d_->windowObservers.push_back(platform::Windows::observe(window, platform::WindowEvent::kDidBecomeKey, [](QWidget*) {
    platform::NotificationCenter::defaultCenter().post(Ky_ControllerWindowDidBecomeKeyNotification);
  }));
  KyPreferedPositionManager::sharedManager().changeKyApplicationWindow(false);  // the main window is open
  d_->awc = AlertWindowController::createController();
  d_->mouseDownMonitor = platform::EventMonitor::addLocalMonitor(
      platform::kEventMaskLeftMouseDown, [this](QWidget* target, QEvent*) {
        if (target == d_->window && d_->awc->window() && d_->awc->window()->isVisible()) d_->awc->close();
        return false;
      });
  // Entering and leaving full screen are recorded (226 with 1 or 0).
  for (const bool enter : {true, false}) {
    const auto event = enter ? platform::WindowEvent::kWillEnterFullScreen : platform::WindowEvent::kWillExitFullScreen;
    d_->windowObservers.push_back(platform::Windows::observe(window, event, [this, enter](QWidget*) {
      if (d_->reportValue) d_->reportValue(226, enter ? 1 : 0);
    }));
  }

  auto* splitter = new QSplitter(Qt::Horizontal, window);
  d_->splitter = splitter;
  QWidget* sidebarContainer = nullptr;
  if (sidebarMaker()) {
    sidebarContainer = new QWidget(splitter);
    sidebarContainer->setObjectName("KySidebar");
    sidebarContainer->setMinimumWidth(kSidebarMinWidth);
    sidebarContainer->setMaximumWidth(kSidebarMaxWidth);
  } else {
    d_->sidebar = new QListWidget(splitter);
    d_->sidebar->setObjectName("KySidebar");
    d_->sidebar->setMinimumWidth(kSidebarMinWidth);
    d_->sidebar->setMaximumWidth(kSidebarMaxWidth);
    auto* folders = new QListWidgetItem(QStringLiteral("文件夹"), d_->sidebar);
    folders->setData(Qt::UserRole, KyPageSwitch::kNoPage);
    for (int type : kSidebarPages) {
      auto* item = new QListWidgetItem(QString::fromUtf8(KyPageSwitch::entryFor(type).title), d_->sidebar);
      item->setData(Qt::UserRole, type);
    }
    QObject::connect(d_->sidebar, &QListWidget::currentItemChanged, window, [this](QListWidgetItem* item) {
      if (!item) return;
      const int type = item->data(Qt::UserRole).toInt();
      if (type == KyPageSwitch::kNoPage)
        showFolderView();
      else
        showManagerViewWithType(type);
    });
  }

  auto* right = new QWidget(splitter);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  d_->toolbarStrip = new QWidget(right);
  d_->toolbarStrip->setObjectName("KyToolbarStrip");
  KyImageToolbarController::Hooks toolbarHooks;
  toolbarHooks.report = [this](int key) {
    if (d_->report) d_->report(key);
  };
  d_->toolbar = std::make_unique<KyImageToolbarController>(d_->toolbarStrip, d_.get(), toolbarHooks);
  d_->showPageName("文件夹", true);
  column->addWidget(d_->toolbarStrip);
  d_->guideTipsView = d_->makeGuideTipsView(right);
  column->addWidget(d_->guideTipsView);
  d_->pageArea = new QWidget(right);
  d_->pageArea->setObjectName("KyPageArea");
  // A page's view is no part of the area's layout: it follows the area's size itself (the window is laid out and
  // resized after a page restored at start-up was made).
  d_->pageArea->installEventFilter(new ResizeFollower(d_->pageArea, [this] {
    if (d_->currentPage && d_->currentPage->view()) d_->currentPage->view()->setGeometry(d_->pageArea->rect());
    if (d_->imagesLoad && d_->imagesLoad->view()->isVisible()) d_->showLoadingView(true);  // centred again
    d_->layoutOverlay();
  }));
  d_->folderGrid = new QLabel(QStringLiteral("选择一个文件夹"), d_->pageArea);
  d_->folderGrid->setObjectName("KyFolderGrid");
  static_cast<QLabel*>(d_->folderGrid)->setAlignment(Qt::AlignCenter);
  auto* areaLayout = new QVBoxLayout(d_->pageArea);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->addWidget(d_->folderGrid);
  d_->imagesLoad = std::make_unique<KyImagesLoad>();
  d_->imagesLoad->view()->setParent(d_->pageArea);  // no part of the layout: it lies over the grid
  d_->imagesLoad->view()->setAttribute(Qt::WA_TransparentForMouseEvents);
  d_->showLoadingView(false);
  column->addWidget(d_->pageArea, 1);
  d_->bottomInfo = new QLabel(right);
  d_->bottomInfo->setObjectName("KyBottomInfo");
  column->addWidget(d_->bottomInfo);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({kSidebarMinWidth, 970});
  window->setCentralWidget(splitter);
  d_->setStrip(KyPageSwitch::kTallStrip);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, KyNotificationsShowGuideTips, nullptr,
                           [this](const platform::Notification&) { d_->showGuideUserTips(); });
  center.addTargetObserver(this, KyNotificationsHideGuideTips, nullptr,
                           [this](const platform::Notification&) { d_->hideGuideUserTips(); });
  // The pages announce their selection; the toolbar's share and delete buttons follow it.
  center.addTargetObserver(this, "Ky_UpdateImagesSelectedNotification", nullptr, [this](const platform::Notification& n) {
    using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
    d_->selectedItems.clear();
    Records items;
    if (auto it = n.userInfo.find("seleced_itemArray"); it != n.userInfo.end())
      if (const auto* listed = std::any_cast<Records>(&it->second)) items = *listed;
    // One selected image comes as its own record; it is in the array once, whether or not the list has it too.
    const auto* count = n.value<std::int64_t>("selected_images_count");
    if (count && *count == 1)
      if (auto it = n.userInfo.find("selected_image_model"); it != n.userInfo.end())
        if (const auto* one = std::any_cast<std::shared_ptr<KyImageItemModel>>(&it->second); one && *one)
          if (std::find(items.begin(), items.end(), *one) == items.end()) d_->selectedItems.push_back(*one);
    d_->selectedItems.insert(d_->selectedItems.end(), items.begin(), items.end());
    d_->toolbar->updateToolbarState(!d_->selectedItems.empty());
  });
  // A deletion the system's photo library refused.
  center.addTargetObserver(this, Ky_DeleteLibraryImageNotification, nullptr, [this](const platform::Notification&) {
    platform::DispatchQueue::main().async([this, live = std::weak_ptr<bool>(d_->alive)] {
      if (!live.lock()) return;
      QWidget* over = d_->currentPage && d_->currentPage->view() ? d_->currentPage->view() : d_->folderGrid;
      KyToastCustomView::kyToastView().showToastWithTitle("因系统“照片”未授权，无法删除", over);
    });
  });
  // Registered after the toolbar's own observer: the toolbar has shown the title when it is kept.
  center.addTargetObserver(this, Ky_ToolbarTitleUpdateNotification, nullptr, [this](const platform::Notification& n) {
    if (d_->isSearchingImages() || d_->customPageShown) return;
    if (auto title = n.objectAs<KyToolbarTitle>()) d_->titleBeforeSearch = title;
  });
  center.addTargetObserver(this, Ky_FindImagesFindButtonClickedNotification, nullptr,
                           [this](const platform::Notification&) { showFindImagesViewController(); });
  // Messages of work that has no window of its own (an upload that lost its login, ...).
  center.addTargetObserver(this, KyNGlobalToastNotification, nullptr, [this](const platform::Notification& n) {
    const auto* text = n.value<std::string>("content");
    if (text != nullptr && !text->empty()) KyToastCustomView::kyToastView().showToastWithTitle(*text, d_->window);
  });
  if (sidebarContainer) d_->sidebarHolder = sidebarMaker()(sidebarContainer, *this);
}

KyWindowController::~KyWindowController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  for (const auto token : d_->windowObservers) platform::Windows::removeObserver(token);
  platform::EventMonitor::removeMonitor(d_->mouseDownMonitor);
  if (QWidget* notice = d_->awc->window()) platform::Windows::removeChildWindow(d_->window, notice);
  d_->awc.reset();
  *d_->alive = false;
  d_->sidebarHolder.reset();
  d_->currentPage.reset();
  d_->findImagesController.reset();
  d_->toolbar.reset();
  d_->imagesLoad.reset();
  delete d_->window;
}

void KyWindowController::showAlertWindow(const std::string& text) {
  QWidget* notice = d_->awc->window();
  if (!notice) return;
  d_->awc->setText(text);
  d_->awc->centerOf(d_->window);
  notice->show();
  platform::Windows::addChildWindow(d_->window, notice);
}

AlertWindowController* KyWindowController::alertWindowController() const { return d_->awc.get(); }

std::vector<std::shared_ptr<KyImageItemModel>> KyWindowController::getCurrentSelectedModelArray() const {
  return d_->selectedItems;
}

void KyWindowController::setUsageValueReporter(UsageValueReporter reporter) { d_->reportValue = std::move(reporter); }

std::weak_ptr<KyTreeController> KyWindowController::treeController() const { return d_->treeController; }

std::shared_ptr<void> KyWindowController::sidebar() const { return d_->sidebarHolder; }

void KyWindowController::showReclusterFaceAlert() {
  const ReclusterHooks& hooks = reclusterHooks();
  if (!hooks.ask) {
    KyLogDebug("re-analysis of faces: no question in this build");
    return;
  }
  // Over the folder grid, as the menu asks from any page.
  hooks.ask(d_->folderGrid, [this, live = std::weak_ptr<bool>(d_->alive)](bool confirmed) {
    if (!live.lock()) return;
    if (d_->report) d_->report(confirmed ? 615 : 616);
    if (confirmed && reclusterHooks().cleanFaceClusterResult) reclusterHooks().cleanFaceClusterResult();
  });
}

QWidget* KyWindowController::window() const { return d_->window; }

void KyWindowController::becomeActive() {
  d_->window->show();
  d_->window->raise();
  d_->window->activateWindow();
}

void KyWindowController::closeWindow() { d_->window->hide(); }
void KyWindowController::setCloseHandler(std::function<void()> closed) { d_->closeHandler = std::move(closed); }

void KyWindowController::showManagerViewWithType(int pageType, const std::map<std::string, std::string>& userInfo) {
  if (pageType == d_->currentType) {
    // The same page again: only the camera page follows the device chosen.
    if (pageType == KyTreeNodeTypes::kCamera && d_->currentPage) {
      auto it = userInfo.find("camera");
      d_->currentPage->updateDevice(it == userInfo.end() ? std::string() : it->second);
    }
    d_->treeNodeNotChanged = true;
    d_->toolbar->setTreeNodeNotChanged(true);
    return;
  }
  d_->treeNodeNotChanged = false;
  d_->toolbar->setTreeNodeNotChanged(false);
  if (d_->isShowGuideTip) d_->hideGuideUserTips();
  d_->cleanCurrentScene();
  closeCustomPageOverlay();  // a folder's duplicates go with the page they lay over
  d_->currentType = pageType;
  const KyPageSwitch::Entry entry = KyPageSwitch::entryFor(pageType);
  // Before the page is made, so that its own title follows.
  d_->showPageName(entry.title, entry.toolbarKind && *entry.toolbarKind <= 1);
  if (entry.toolbarKind) {
    d_->toolbarKind = *entry.toolbarKind;
    d_->toolbar->setViewType(static_cast<unsigned>(d_->toolbarKind));
    d_->toolbar->setSizeControlHidden(entry.hidesSizeControl);
    KyPageSwitch::PageContext context{d_->pageArea, userInfo, [this](bool hidden) {
                                        if (d_->toolbar) d_->toolbar->setSizeControlHidden(hidden);
                                      }};
    d_->currentPage = KyPageSwitch::makePage(pageType, context);
    if (d_->currentPage && pageType == KyTreeNodeTypes::kCamera) {
      auto it = userInfo.find("camera");
      if (it != userInfo.end()) d_->currentPage->updateDevice(it->second);
    }
    if (entry.usageKey && d_->report) d_->report(*entry.usageKey);
  }
  d_->setStrip(entry.stripHeight);
  d_->clearSelectionState();
  d_->layoutPage();
  KyLogDebug("page switch to %d", pageType);
}

void KyWindowController::setSizeControlHidden(bool hidden) {
  if (d_->toolbar) d_->toolbar->setSizeControlHidden(hidden);
}

void KyWindowController::showFolderView() {
  d_->cleanCurrentScene();
  d_->currentType = KyPageSwitch::kNoPage;
  d_->toolbarKind = 0;
  d_->treeNodeNotChanged = false;
  d_->toolbar->setViewType(kToolbarFolders);
  d_->toolbar->setSizeControlHidden(false);
  d_->showPageName("文件夹", true);
  d_->setStrip(KyPageSwitch::kTallStrip);
  d_->layoutPage();
}

void KyWindowController::setMakeDefaultViewer(std::function<void()> makeDefault) {
  d_->makeDefaultViewer = std::move(makeDefault);
}
bool KyWindowController::isShowGuideTip() const { return d_->isShowGuideTip; }

void KyWindowController::setFolderGrid(QWidget* view) {
  if (!view || view == d_->folderGrid) return;
  QWidget* old = d_->folderGrid;
  view->setParent(d_->pageArea);
  delete d_->pageArea->layout()->replaceWidget(old, view);  // the old item is ours to delete
  d_->folderGrid = view;
  delete old;
  d_->layoutPage();
}

void KyWindowController::startLoadImages() { d_->showLoadingView(true); }
void KyWindowController::startLoadImagesWithoutAnimation() { d_->showLoadingView(false); }
void KyWindowController::endLoadImages() { d_->showLoadingView(false); }
QWidget* KyWindowController::loadingView() const { return d_->imagesLoad ? d_->imagesLoad->view() : nullptr; }

void KyWindowController::setBottomBar(QWidget* bar, std::function<void()> clearAllInfo) {
  if (!bar) return;
  d_->clearBottomBar = std::move(clearAllInfo);
  QWidget* right = d_->bottomInfo->parentWidget();
  bar->setParent(right);
  delete right->layout()->replaceWidget(d_->bottomInfo, bar);
  d_->bottomInfo->hide();
  bar->show();
}

QWidget* KyWindowController::pageArea() const { return d_->pageArea; }

int KyWindowController::currentType() const { return d_->currentType; }
int KyWindowController::toolbarKind() const { return d_->toolbarKind; }
int KyWindowController::stripHeight() const { return d_->stripHeight; }
bool KyWindowController::treeNodeNotChanged() const { return d_->treeNodeNotChanged; }
QWidget* KyWindowController::currentPageView() const { return d_->currentPage ? d_->currentPage->view() : nullptr; }

bool KyWindowController::allowSelectAll() const {
  return d_->currentPage ? d_->currentPage->canSelectAll() : d_->folderGrid->isVisible();
}
void KyWindowController::setFolderGridActions(FolderGridActions actions) { d_->folderGridActions = std::move(actions); }

void KyWindowController::selectAllImages() {
  if (d_->currentPage)
    d_->currentPage->selectAllImages();
  else if (d_->folderGridActions.selectAll)
    d_->folderGridActions.selectAll();
}
void KyWindowController::deleteImage() {
  if (d_->isSearchingImages()) {
    if (auto* find = dynamic_cast<KyFindImagesCommands*>(d_->findImagesController.get())) find->deleteSelectedImages();
    return;
  }
  if (d_->currentPage)
    d_->currentPage->deleteSelectedImages();
  else if (d_->folderGridActions.deleteSelected)
    d_->folderGridActions.deleteSelected();
}
void KyWindowController::showQuickLookView() {
  if (d_->currentPage)
    d_->currentPage->showQuickLookView();
  else if (d_->folderGridActions.quickLook)
    d_->folderGridActions.quickLook();
}

void KyWindowController::cycleShowImage() {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setBool(!defaults.boolForKey("KyIMAGE_LOOK_SYCLE"), "KyIMAGE_LOOK_SYCLE");
  if (!d_->currentPage && d_->folderGridActions.toggleCycleShowImage) d_->folderGridActions.toggleCycleShowImage();
}

void KyWindowController::showFindImagesViewController() {
  if (!d_->customContainerView) {
    d_->customContainerView = new QWidget(d_->pageArea);
    d_->customContainerView->setObjectName("customContainerView");
    d_->customContainerView->hide();
  }
  if (d_->findImagesController) {
    if (QWidget* view = d_->findImagesController->view()) view->raise();
  } else {
    if (!findImagesPageMaker()) return;
    d_->findImagesController = findImagesPageMaker()(d_->customContainerView, *this, this);
    if (!d_->findImagesController) return;
    d_->showBlankTitleOverGrid();
    d_->clearSelectionState();
  }
  d_->customContainerView->show();
  d_->layoutOverlay();
  d_->toolbar->hiddenGoBackButton(false);
}

void KyWindowController::findImagesGoBack(platform::ViewController* controller) {
  if (!controller) return;
  const bool homePage = d_->findImagesController && typeid(*controller) == typeid(*d_->findImagesController);
  takeOffOverlay(*controller);
  if (homePage) {
    d_->findImagesController.reset();
    d_->customContainerView->hide();
    d_->restoreTitleBeforeSearch();
  }
  if (d_->findImagesController) d_->toolbar->hiddenGoBackButton(false);
  d_->toolbar->recorverSearchBar();
  if (d_->currentPage) d_->currentPage->viewDidAppear();
}

void KyWindowController::cleanCurrentScene() {
  d_->cleanCurrentScene();
  closeCustomPageOverlay();
}

void KyWindowController::refreshSearchFieldText(const std::string& text) { d_->toolbar->refreshTextFiledStr(text); }

bool KyWindowController::isSearchingImages() const { return d_->isSearchingImages(); }
platform::ViewController* KyWindowController::findImagesController() const { return d_->findImagesController.get(); }
QWidget* KyWindowController::customContainerView() const { return d_->customContainerView; }

QWidget* KyWindowController::showCustomPageOverlay(std::function<void()> onClosed) {
  if (!d_->customContainerView) {
    d_->customContainerView = new QWidget(d_->pageArea);
    d_->customContainerView->setObjectName("customContainerView");
  }
  const bool opening = !d_->customPageShown;
  d_->customPageShown = true;
  d_->customPageClosed = std::move(onClosed);
  d_->customContainerView->show();
  d_->layoutOverlay();
  d_->toolbar->hiddenGoBackButton(false);
  if (opening) {
    d_->showBlankTitleOverGrid();
    d_->clearSelectionState();
  }
  return d_->customContainerView;
}

void KyWindowController::closeCustomPageOverlay() {
  if (!d_->customPageShown) return;
  d_->customPageShown = false;
  if (d_->customContainerView && !d_->findImagesController) d_->customContainerView->hide();
  d_->toolbar->hiddenGoBackButton(true);
  d_->restoreTitleBeforeSearch();
  if (auto closed = std::move(d_->customPageClosed)) closed();
  d_->customPageClosed = nullptr;
  d_->clearSelectionState();
  if (d_->currentPage)
    d_->currentPage->viewDidAppear();
  else if (d_->folderGridActions.announceSelection)
    d_->folderGridActions.announceSelection();  // the grid's own selection shows again
}

bool KyWindowController::coversFolderGrid() const {
  return d_->currentPage || d_->customPageShown || d_->isSearchingImages();
}

void KyWindowController::layoutCustomPageOverlay() { d_->layoutOverlay(); }
