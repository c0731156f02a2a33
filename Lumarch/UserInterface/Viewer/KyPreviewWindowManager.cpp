#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"

#include <QEvent>
#include <QVBoxLayout>
#include <any>
#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewView.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {
constexpr const char* kControllerWindowDidBecomeKey = "Ky_ControllerWindowDidBecomeKeyNotification";
constexpr const char* kToolbarChangeFrame = "KyPreviewToolbarChangeFrame";

KyPreviewRect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRectF toQRect(const KyPreviewRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

std::vector<KyPreviewScreen> screens() {
  std::vector<KyPreviewScreen> list;
  for (const auto& s : platform::Coordinates::screens()) list.push_back({toRect(s.frame), toRect(s.visibleFrame)});
  return list;
}
}  // namespace

void KyImagePreviewWindowController::showWindow() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (controller_ && controller_->view()) controller_->view()->setFocus();
}

KyPreviewWindowManager& KyPreviewWindowManager::sharedManager() {
  static KyPreviewWindowManager* manager = new KyPreviewWindowManager();  // kept for the life of the process
  return *manager;
}

void KyPreviewWindowManager::registerOpeners() {
  KyWindowOpeners::shared().openViewer = [](const Model& model, bool quickLook, const Models& models) {
    if (quickLook)
      sharedManager().popupNewWindowWithImageModelQuickLook(model, false, true, &models);
    else
      sharedManager().popupNewWindowWithImageModel(model, false, &models);
  };
}

KyPreviewWindowManager::KyPreviewWindowManager() : positions_(std::make_unique<KyPreviewPositionPort>()) {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, kControllerWindowDidBecomeKey, nullptr,
                           [this](const platform::Notification&) { handleControllerWindowDidBecomeKey(); });
  center.addTargetObserver(this, kToolbarChangeFrame, nullptr, [this](const platform::Notification& n) {
    auto it = n.userInfo.find("width");
    if (it == n.userInfo.end()) return;
    double width = 0;
    if (auto* d = std::any_cast<double>(&it->second)) width = *d;
    else if (auto* i = std::any_cast<int>(&it->second)) width = *i;
    else if (auto* l = std::any_cast<long>(&it->second)) width = static_cast<double>(*l);
    else if (auto* ll = std::any_cast<long long>(&it->second)) width = static_cast<double>(*ll);
    updateToolbar(std::trunc(width));
  });
}

KyPreviewWindowManager::~KyPreviewWindowManager() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// --- Opening ---

KyPreviewWindowManager::Model KyPreviewWindowManager::imageModelForURL(const std::filesystem::path& url) {
  auto node = KyFSImageItem::createNewFileNodeWithURL(url);
  if (!node) return nullptr;
  return std::make_shared<KyImageItemModel>(node);
}

void KyPreviewWindowManager::popupNewWindowWithImageURL(const std::filesystem::path& url, bool openFromFinder,
                                                        const Models* models) {
  auto model = imageModelForURL(url);
  if (!model) return;
  model->updateImageInfo();
  popupNewWindowWithImageModel(model, openFromFinder, models);
}

void KyPreviewWindowManager::popupNewWindowWithImageModel(const Model& model, bool openFromFinder,
                                                          const Models* models) {
  if (!model) return;
  popupNewWindowWithImageModel(model, openFromFinder, !model->isExternalDeviceFile(), false, models);
}

void KyPreviewWindowManager::popupNewWindowWithImageModelQuickLook(const Model& model, bool openFromFinder,
                                                                   bool quickLookMode, const Models* models) {
  if (!model) return;
  popupNewWindowWithImageModel(model, openFromFinder, !model->isExternalDeviceFile(), quickLookMode, models);
}

void KyPreviewWindowManager::popupNewWindowWithImageModelEvaluable(const Model& model, bool openFromFinder,
                                                                   bool evaluable, const Models* models) {
  popupNewWindowWithImageModel(model, openFromFinder, evaluable, false, models);
}

KyPreviewRect KyPreviewWindowManager::targetArea() {
  const auto main = platform::Coordinates::mainScreen();
  const KyPreviewRect mainVisible = main ? toRect(main->visibleFrame) : KyPreviewRect{0, 0, 1280, 800};
  return KyPreviewGeometry::targetArea(toRect(positions_->getImagePreviewScreenRect()), screens(), mainVisible);
}

KyPreviewRect KyPreviewWindowManager::targetScreenFrame() {
  const auto main = platform::Coordinates::mainScreen();
  const KyPreviewRect mainFrame = main ? toRect(main->frame) : KyPreviewRect{0, 0, 1280, 800};
  return KyPreviewGeometry::targetScreenFrame(toRect(positions_->getImagePreviewScreenRect()), screens(), mainFrame);
}

KyPreviewRect KyPreviewWindowManager::frameForModel(const Model& model) {
  model->updateImageInfo();
  model->updateImageWidthAndHeight();
  return KyPreviewGeometry::windowFrame(static_cast<double>(model->width()), static_cast<double>(model->height()),
                                        targetArea());
}

void KyPreviewWindowManager::popupNewWindowWithImageModel(const Model& model, bool openFromFinder, bool evaluable,
                                                          bool quickLookMode, const Models* models) {
  if (!model) return;
  const auto count = platform::UserDefaults::standardUserDefaults().integerForKey(kPreviewWindowCountKey);
  if (count != 0 && !windows_.empty()) {
    popupOneWindowWithImageModel(model, openFromFinder, evaluable, models);
    return;
  }
  const KyPreviewRect frame = frameForModel(model);
  auto* window = new KyFramedWindow(toQRect(frame), false);
  window->setMinimumSize(static_cast<int>(KyPreviewGeometry::kMinWindowWidth),
                         static_cast<int>(KyPreviewGeometry::kMinWindowHeight));
  auto* controller = new KyImagePreviewController(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller->view());
  if (window->titlebarContainer()) window->titlebarContainer()->raise();
  window->installEventFilter(this);
  if (auto& decorate = KyPreviewViewerHooks::shared().decorateWindow) decorate(window);
  windows_.push_back(std::make_unique<KyImagePreviewWindowController>(window, controller));
  positions_->updateImagePreviewCount(windows_.size());
  platform::Coordinates::setFrame(window, toQRect(frame));
  windows_.back()->showWindow();
  if (quickLookMode) KyWindowUtils::fadeInWithAnimationDuration(window, 0.3f);
  controller->showImage(model, openFromFinder, evaluable, quickLookMode, models);
  if (!activeWindow_) activeWindow_ = window;  // until the window system reports the key window
  if (toolbar_) toolbar_->followWindow(window);
  if (deviceToolbar_) deviceToolbar_->followWindow(window);
  if (model->isExternalDeviceFile()) {
    showDeviceToolbar();
  } else {
    customToolbarFrame();
    if (toolbar_) toolbar_->updateCurImage(model->grade());
    hideDeviceToolbar();
  }
}

void KyPreviewWindowManager::popupOneWindowWithImageModel(const Model& model, bool openFromFinder, bool evaluable,
                                                          const Models* models) {
  if (!model) return;
  const KyPreviewRect frame = frameForModel(model);
  if (!windows_.empty()) {
    auto& newest = windows_.back();
    if (newest->window()) platform::Coordinates::setFrame(newest->window(), toQRect(frame));
    newest->showWindow();
    if (newest->controller()) newest->controller()->showImage(model, openFromFinder, evaluable, models);
  }
  if (model->isExternalDeviceFile()) {
    showDeviceToolbar();
  } else {
    showToolbar();
    if (toolbar_) toolbar_->updateCurImage(model->grade());
  }
}

KyImagePreviewWindowController* KyPreviewWindowManager::checkPreviewWindowExistWithFilePath(
    const std::string& path) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    auto* c = (*it)->controller();
    if (c && c->currentImagePath() && *c->currentImagePath() == path) return it->get();
  }
  return nullptr;
}

KyImagePreviewWindowController* KyPreviewWindowManager::controllerOfWindow(QWidget* window) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->window() == window) return it->get();
  return nullptr;
}

KyImagePreviewWindowController* KyPreviewWindowManager::activeWindowController() const {
  return activeWindow_ ? controllerOfWindow(activeWindow_) : nullptr;
}

KyImagePreviewController* KyPreviewWindowManager::activeController() const {
  auto* wc = activeWindowController();
  return wc ? wc->controller() : nullptr;
}

// --- Commands ---

void KyPreviewWindowManager::zoomOut() {
  if (auto* c = activeController()) c->zoomOut();
}
void KyPreviewWindowManager::zoomIn() {
  if (auto* c = activeController()) c->zoomIn();
}
void KyPreviewWindowManager::showActualSize() {
  if (auto* c = activeController()) c->oneToOne();
}
void KyPreviewWindowManager::fitWindow() {
  if (auto* c = activeController()) c->fitToWindow();
}
void KyPreviewWindowManager::showPrevious() {
  if (auto* c = activeController()) c->showPreviousFile();
}
void KyPreviewWindowManager::showNext() {
  if (auto* c = activeController()) c->showNextFile();
}
void KyPreviewWindowManager::rotateToLeft() {
  if (auto* c = activeController()) c->rotateToLeft();
}
void KyPreviewWindowManager::rotateToRight() {
  if (auto* c = activeController()) c->rotateToRight();
}
void KyPreviewWindowManager::deleteImage() {
  if (auto* c = activeController()) c->deleteFile();
}
void KyPreviewWindowManager::tagGoodGrade() {
  if (auto* c = activeController()) c->tagGoodGrade();
}
void KyPreviewWindowManager::tagNormalGrade() {
  if (auto* c = activeController()) c->tagNormalGrade();
}
void KyPreviewWindowManager::tagBadGrade() {
  if (auto* c = activeController()) c->tagBadGrade();
}
std::int64_t KyPreviewWindowManager::getModelGrade() const {
  auto* c = activeController();
  return c ? c->getModelGrade() : 0;
}
QImage KyPreviewWindowManager::currentActiveImage() const {
  auto* c = activeController();
  return c ? c->currentImage() : QImage();
}
bool KyPreviewWindowManager::allowEvaluation() const {
  auto* c = activeController();
  return c && c->allowEvaluation();
}
bool KyPreviewWindowManager::isMainWindow() const {
  auto* c = activeController();
  return c && c->isMainWindow();
}
void KyPreviewWindowManager::activeImageManager() {
  if (auto& open = KyPreviewViewerHooks::shared().openControllerWindow) open();
}
void KyPreviewWindowManager::setTitlebarHidden(bool hidden) {
  auto* wc = activeWindowController();
  if (!wc || !wc->window()) return;
  if (QWidget* strip = KyWindowUtils::titlebar(wc->window())) strip->setVisible(!hidden);
}

// --- Toolbars ---

void KyPreviewWindowManager::setToolbars(std::unique_ptr<KyPreviewToolbarPort> toolbar,
                                         std::unique_ptr<KyPreviewToolbarPort> device) {
  toolbar_ = std::move(toolbar);
  deviceToolbar_ = std::move(device);
  hideToolbar();
  hideDeviceToolbar();
}

void KyPreviewWindowManager::setPositions(std::unique_ptr<KyPreviewPositionPort> positions) {
  positions_ = positions ? std::move(positions) : std::make_unique<KyPreviewPositionPort>();
}

void KyPreviewWindowManager::customToolbarFrame() {
  if (!toolbar_) return;
  const KyPreviewRect screen = targetScreenFrame();
  const QRectF frame = toolbar_->frame();
  QPointF origin = positions_->getPreviewToolbarOriPoint();
  if (!origin.isNull() && !positions_->isValidFrameScreen(toQRect(screen), origin, frame.width())) {
    positions_->removePreviewToolbarPosition();
    origin = {};
  }
  const auto [x, y] = KyPreviewGeometry::toolbarOrigin(origin.x(), origin.y(), screen, frame.width());
  toolbar_->showWindow();
  toolbar_->updatePreviewFrame(QRectF(x, y, frame.width(), KyPreviewGeometry::kToolbarHeight));
}

void KyPreviewWindowManager::showToolbar() {
  if (!toolbar_) return;
  customToolbarFrame();
  toolbar_->setIsNeedTrackMouseMove(true);
  toolbar_->showWindow();
  hideDeviceToolbar();
}

void KyPreviewWindowManager::hideToolbar() {
  if (!toolbar_) return;
  toolbar_->setIsNeedTrackMouseMove(false);
  toolbar_->orderOut();
}

void KyPreviewWindowManager::showDeviceToolbar() {
  hideToolbar();
  if (!deviceToolbar_) return;
  deviceToolbar_->setIsNeedTrackMouseMove(true);
  const KyPreviewRect screen = targetScreenFrame();
  const double width = deviceToolbar_->frame().width();
  QPointF origin = positions_->getDevicePreviewToolbarOriPoint();
  if (!origin.isNull() && !positions_->isValidFrameScreen(toQRect(screen), origin, width)) {
    positions_->removePreviewDeviceToolbarPosition();
    origin = {};
  }
  const auto [x, y] = KyPreviewGeometry::toolbarOrigin(origin.x(), origin.y(), screen, width);
  deviceToolbar_->setFrameOrigin(QPointF(x, y));
  deviceToolbar_->showWindow();
}

void KyPreviewWindowManager::hideDeviceToolbar() {
  if (!deviceToolbar_) return;
  deviceToolbar_->setIsNeedTrackMouseMove(false);
  deviceToolbar_->orderOut();
}

void KyPreviewWindowManager::updateToolbar(double width) {
  hideDeviceToolbar();
  if (!toolbar_) return;
  const QRectF current = toolbar_->frame();
  std::optional<KyPreviewRect> screen =
      KyPreviewGeometry::screenHolding(current.center().x(), current.center().y(), screens());
  if (!screen) {
    const auto main = platform::Coordinates::mainScreen();
    screen = main ? toRect(main->frame) : KyPreviewRect{0, 0, 1280, 800};
  }
  const KyPreviewRect frame =
      KyPreviewGeometry::toolbarFrameForWidth(width, toRect(positions_->getToolbarPreferedRect()), *screen);
  toolbar_->showWindow();
  toolbar_->updatePreviewFrame(toQRect(frame));
}

void KyPreviewWindowManager::handleControllerWindowDidBecomeKey() {
  hideToolbar();
  hideDeviceToolbar();
}

// --- Window events ---

std::unique_ptr<KyImagePreviewWindowController> KyPreviewWindowManager::removeWindow(QWidget* window) {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if ((*it)->window() != window) continue;
    auto removed = std::move(*it);
    windows_.erase(std::next(it).base());
    return removed;
  }
  return nullptr;
}

void KyPreviewWindowManager::windowWillClose(QWidget* window) {
  auto removed = removeWindow(window);
  if (!removed) return;
  window->removeEventFilter(this);
  if (window == activeWindow_) activeWindow_ = nullptr;
  window->deleteLater();
  positions_->updateImagePreviewCount(windows_.size());
  auto& hooks = KyPreviewViewerHooks::shared();
  if (windows_.empty()) {
    hideToolbar();
    hideDeviceToolbar();
    // The metadata window describes a viewer's image: with no viewer left it would describe nothing shown.
    if (hooks.closeMetadata) hooks.closeMetadata();
  } else if (auto* c = windows_.back()->controller()) {
    c->updateMetaData();  // a viewer left on screen takes it over, until another becomes key
  }
}

void KyPreviewWindowManager::windowDidMove(QWidget* window) {
  if (!window) return;
  const QRectF frame = platform::Coordinates::frame(window);
  if (auto screen = KyPreviewGeometry::screenHolding(frame.center().x(), frame.center().y(), screens()))
    positions_->setImagePreviewScreen(toQRect(*screen));
}

void KyPreviewWindowManager::windowDidBecomeKey(QWidget* window) {
  auto* wc = controllerOfWindow(window);
  if (!wc) return;
  activeWindow_ = window;
  if (toolbar_) toolbar_->followWindow(window);
  if (deviceToolbar_) deviceToolbar_->followWindow(window);
  auto* c = wc->controller();
  if (!c) return;
  auto& hooks = KyPreviewViewerHooks::shared();
  if (hooks.metadataWindowExists && hooks.metadataWindowExists()) c->showMetadata();
  if (c->allowEvaluation()) {
    hideDeviceToolbar();
    showToolbar();
    c->updateToolbar();
  } else {
    hideToolbar();
    showDeviceToolbar();
  }
}

void KyPreviewWindowManager::windowDidResignKey(QWidget* window) {
  if (!window || window != activeWindow_) return;
  hideToolbar();
  hideDeviceToolbar();
  positions_->updateImagePreviewCount(windows_.size());
}

void KyPreviewWindowManager::closeAll() {
  while (!windows_.empty()) {
    QWidget* w = windows_.back()->window();
    if (w)
      w->close();
    else
      windows_.pop_back();
    if (!windows_.empty() && windows_.back()->window() == w) windowWillClose(w);  // a close that was refused
  }
}

bool KyPreviewWindowManager::eventFilter(QObject* watched, QEvent* event) {
  auto* window = qobject_cast<QWidget*>(watched);
  if (!window) return false;
  switch (event->type()) {
    case QEvent::Close:
      // After the window's own handling: a close it refused keeps the viewer.
      QMetaObject::invokeMethod(this, [this, w = QPointer<QWidget>(window)] {
        if (w && !w->isVisible()) windowWillClose(w);
      }, Qt::QueuedConnection);
      break;
    case QEvent::Move: windowDidMove(window); break;
    case QEvent::WindowActivate: windowDidBecomeKey(window); break;
    case QEvent::WindowDeactivate: windowDidResignKey(window); break;
    case QEvent::WindowStateChange:
      // The framed window leaves its title strip to full screen while it lasts.
      if (auto* framed = dynamic_cast<KyFramedWindow*>(window)) {
        if (window->isFullScreen())
          framed->adjustToolbarWhenEnterFullScreen();
        else if (framed->isFullScreenFlag()) {
          framed->adjustToolbarWhenLeaveFullScreen();
          framed->adjustTitlebarContainer();
        }
      }
      break;
    default: break;
  }
  return false;
}
