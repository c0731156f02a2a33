#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>
#include <QVBoxLayout>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/UserInterface/MainWindow/KyPageSwitch.h"
#include "Lumarch/UserInterface/toolbar/KyToolbarTitle.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int kSidebarMinWidth = 230;
constexpr int kSidebarMaxWidth = 280;

// The sidebar's categories until the sidebar tree lands: one row per special page.
constexpr int kSidebarPages[] = {110, 116, 117, 112, 103, 104, 105, 106, 113, 115, 114, 118, 107, 4, 111, 120};

class MainWindow : public QMainWindow {
 public:
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Closing hides the window; the application keeps running and a reopen shows it again.
    if (onClose) onClose();
    QMainWindow::closeEvent(event);
  }
};

}  // namespace

struct KyWindowController::Impl {
  UsageReporter report;
  MainWindow* window = nullptr;
  QWidget* toolbarStrip = nullptr;
  QLabel* toolbarTitle = nullptr;
  QWidget* pageArea = nullptr;
  QWidget* folderGrid = nullptr;
  QLabel* bottomInfo = nullptr;
  QListWidget* sidebar = nullptr;
  std::unique_ptr<KyPageSwitch::Page> currentPage;
  int currentType = KyPageSwitch::kNoPage;
  int toolbarKind = 0;
  int stripHeight = KyPageSwitch::kTallStrip;
  bool treeNodeNotChanged = false;
  QLabel* toolbarSecond = nullptr;
  QLabel* toolbarThird = nullptr;
  QLabel* toolbarGood = nullptr;

  void showTitle(const KyToolbarTitle* title) {
    const auto view = KyToolbarReadTitle(title, toolbarKind, treeNodeNotChanged);
    if (!view) return;
    toolbarTitle->setText(QString::fromStdString(view->first));
    toolbarSecond->setText(QString::fromStdString(view->second));
    toolbarThird->setText(QString::fromStdString(view->third));
    toolbarGood->setText(QString::fromStdString(view->good));
    toolbarGood->setVisible(!view->good.empty());
  }

  void setStrip(int height) {
    stripHeight = height;
    toolbarStrip->setFixedHeight(height);
  }

  void cleanCurrentScene() {
    if (currentPage) {
      currentPage.reset();  // the page owns its view
      currentType = KyPageSwitch::kNoPage;
    }
  }

  void layoutPage() {
    if (currentPage && currentPage->view()) {
      QWidget* v = currentPage->view();
      v->setGeometry(pageArea->rect());
      v->show();
      v->raise();
    }
    folderGrid->setVisible(!currentPage);
  }
};

KyWindowController::KyWindowController(UsageReporter reporter) : d_(std::make_unique<Impl>()) {
  d_->report = std::move(reporter);
  auto* window = new MainWindow;
  d_->window = window;
  window->setObjectName("KyMainWindow");
  window->setWindowTitle(QStringLiteral("Halcyra"));
  window->setMinimumSize(1080, 690);
  window->resize(1200, 800);
  window->onClose = [this] {
    if (d_->report) d_->report(225);
  };

  auto* splitter = new QSplitter(Qt::Horizontal, window);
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

  auto* right = new QWidget(splitter);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  d_->toolbarStrip = new QWidget(right);
  d_->toolbarStrip->setObjectName("KyToolbarStrip");
  auto* toolbarRow = new QHBoxLayout(d_->toolbarStrip);
  d_->toolbarTitle = new QLabel(QStringLiteral("文件夹"), d_->toolbarStrip);
  d_->toolbarTitle->setObjectName("KyToolbarTitle");
  toolbarRow->addWidget(d_->toolbarTitle);
  d_->toolbarSecond = new QLabel(d_->toolbarStrip);
  d_->toolbarThird = new QLabel(d_->toolbarStrip);
  d_->toolbarGood = new QLabel(d_->toolbarStrip);
  d_->toolbarGood->hide();
  toolbarRow->addWidget(d_->toolbarSecond);
  toolbarRow->addWidget(d_->toolbarThird);
  toolbarRow->addWidget(d_->toolbarGood);
  toolbarRow->addStretch();
  column->addWidget(d_->toolbarStrip);
  d_->pageArea = new QWidget(right);
  d_->pageArea->setObjectName("KyPageArea");
  d_->folderGrid = new QLabel(QStringLiteral("选择一个文件夹"), d_->pageArea);
  d_->folderGrid->setObjectName("KyFolderGrid");
  static_cast<QLabel*>(d_->folderGrid)->setAlignment(Qt::AlignCenter);
  auto* areaLayout = new QVBoxLayout(d_->pageArea);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->addWidget(d_->folderGrid);
  column->addWidget(d_->pageArea, 1);
  d_->bottomInfo = new QLabel(right);
  d_->bottomInfo->setObjectName("KyBottomInfo");
  column->addWidget(d_->bottomInfo);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({kSidebarMinWidth, 970});
  window->setCentralWidget(splitter);
  d_->setStrip(KyPageSwitch::kTallStrip);
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_ToolbarTitleUpdateNotification, nullptr,
      [this](const platform::Notification& n) { d_->showTitle(n.objectAs<KyToolbarTitle>().get()); });
}

KyWindowController::~KyWindowController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  d_->currentPage.reset();
  delete d_->window;
}

QWidget* KyWindowController::window() const { return d_->window; }

void KyWindowController::becomeActive() {
  d_->window->show();
  d_->window->raise();
  d_->window->activateWindow();
}

void KyWindowController::closeWindow() { d_->window->hide(); }

void KyWindowController::showManagerViewWithType(int pageType, const std::map<std::string, std::string>& userInfo) {
  if (pageType == d_->currentType) {
    // The same page again: only the camera page follows the device chosen.
    if (pageType == 108 && d_->currentPage) {
      auto it = userInfo.find("camera");
      d_->currentPage->updateDevice(it == userInfo.end() ? std::string() : it->second);
    }
    d_->treeNodeNotChanged = true;
    return;
  }
  d_->treeNodeNotChanged = false;
  d_->cleanCurrentScene();
  d_->currentType = pageType;
  const KyPageSwitch::Entry entry = KyPageSwitch::entryFor(pageType);
  if (entry.toolbarKind) {
    d_->toolbarKind = *entry.toolbarKind;
    KyPageSwitch::PageContext context{d_->pageArea, userInfo};
    d_->currentPage = KyPageSwitch::makePage(pageType, context);
    if (d_->currentPage && pageType == 108) {
      auto it = userInfo.find("camera");
      if (it != userInfo.end()) d_->currentPage->updateDevice(it->second);
    }
    if (entry.usageKey && d_->report) d_->report(*entry.usageKey);
  }
  d_->toolbarTitle->setText(QString::fromUtf8(entry.title));
  d_->setStrip(entry.stripHeight);
  d_->bottomInfo->clear();
  d_->layoutPage();
  KyLogDebug("page switch to %d", pageType);
}

void KyWindowController::showFolderView() {
  d_->cleanCurrentScene();
  d_->currentType = KyPageSwitch::kNoPage;
  d_->toolbarKind = 0;
  d_->treeNodeNotChanged = false;
  d_->toolbarTitle->setText(QStringLiteral("文件夹"));
  d_->setStrip(KyPageSwitch::kTallStrip);
  d_->layoutPage();
}

void KyWindowController::setFolderGrid(QWidget* view) {
  if (!view || view == d_->folderGrid) return;
  QWidget* old = d_->folderGrid;
  view->setParent(d_->pageArea);
  d_->pageArea->layout()->replaceWidget(old, view);
  d_->folderGrid = view;
  delete old;
  d_->layoutPage();
}

void KyWindowController::setBottomBar(QWidget* bar) {
  if (!bar) return;
  QWidget* right = d_->bottomInfo->parentWidget();
  bar->setParent(right);
  right->layout()->replaceWidget(d_->bottomInfo, bar);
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
void KyWindowController::selectAllImages() {
  if (d_->currentPage) d_->currentPage->selectAllImages();
}
void KyWindowController::deleteImage() {
  if (d_->currentPage) d_->currentPage->deleteSelectedImages();
}
void KyWindowController::showQuickLookView() {
  if (d_->currentPage) d_->currentPage->showQuickLookView();
}
