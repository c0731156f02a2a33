/*
 * Keeps a single window for the upload list and places it over the main window each time it is
 * shown. Other pages reach it through the functions that registerOpeners stores in
 * KyWindowOpeners, and these end in the shared manager. The first call to windowController builds
 * the content, then the controller around it, then the window; later calls return the same
 * objects. Showing closes, shows and then centres, while closing leaves everything in place for
 * the next time.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"

#include <QApplication>
#include <QWidget>

#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerVC.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Windows.h"

namespace {

// The window of the list: fixed in size, titled and closable; closing only hides it.
class UploadManagerWindowController : public platform::WindowController {
 public:
  explicit UploadManagerWindowController(std::shared_ptr<KyUploadManagerVC> content) : content_(std::move(content)) {}

 protected:
  // Builds the window once and places the content by hand. Without a layout the content would not
  // follow a resize, which the fixed size rules out.
  void loadWindow() override {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName("KyUploadManagerWindow");
    window->setWindowTitle("上传管理");
    // The controller goes on using this widget after a close, so closing must not delete it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setFixedSize(static_cast<int>(KyUploadWindowManager::kWidth),
                         static_cast<int>(KyUploadWindowManager::kHeight));
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, KyColor::namedColor("upload_manager_background"));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    QWidget* view = content_->view();
    view->setParent(window);
    view->setGeometry(0, 0, window->width(), window->height());
    setWindow(window);
  }

 private:
  // Shared with the manager's viewController_, so the content lives as long as either of them
  // holds it.
  std::shared_ptr<KyUploadManagerVC> content_;
};

}  // namespace

KyUploadWindowManager& KyUploadWindowManager::sharedManager() {
  // Never destroyed: its window must not outlive the application object at exit.
  static auto* manager = new KyUploadWindowManager;
  return *manager;
}

void KyUploadWindowManager::registerOpeners() {
  auto& openers = KyWindowOpeners::shared();
  // The manager is looked up when the opener is called, so registering does not create it.
  openers.showUploadManager = [] { sharedManager().showUploadMananger(); };
  openers.closeUploadManager = [] { sharedManager().closeUploadManager(); };
}

KyUploadWindowManager::KyUploadWindowManager() = default;

void KyUploadWindowManager::setMainWindowProvider(std::function<QWidget*()> provider) {
  mainWindowProvider_ = std::move(provider);
}

platform::WindowController& KyUploadWindowManager::windowController() {
  // controller_ is set before updateWindowFrame runs. That method calls back into this one, and
  // the check then ends the recursion at once.
  if (!controller_) {
    viewController_ = std::make_shared<KyUploadManagerVC>();
    controller_ = std::make_unique<UploadManagerWindowController>(viewController_);
    controller_->window();
    updateWindowFrame();
  }
  return *controller_;
}

std::shared_ptr<KyUploadManagerVC> KyUploadWindowManager::viewController() {
  windowController();
  return viewController_;
}

QWidget* KyUploadWindowManager::mainWindow() const {
  // A provider's answer is final: when it gives null, the search by name below is not tried.
  if (mainWindowProvider_) return mainWindowProvider_();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "KyMainWindow" && w->isVisible()) return w;
  return nullptr;
}

// Example: a main window at (0, 0) of 1280 × 800 gives x = 640 - 320 = 320 and y = 400 - 270 =
// 130.
QRectF KyUploadWindowManager::frameForMainWindowFrame(const QRectF* main) {
  if (!main) return QRectF(-kWidth / 2, -270, kWidth, kHeight);
  return QRectF(main->x() + main->width() / 2 - kWidth / 2, main->y() + main->height() / 2 - 270, kWidth, kHeight);
}

void KyUploadWindowManager::updateWindowFrame() {
  QWidget* window = windowController().window();
  if (!window) return;
  QWidget* main = mainWindow();
  QRectF mainFrame;
  if (main) mainFrame = platform::Coordinates::frame(main);
  // A null pointer stands for no main window, which an empty rectangle could not tell apart from a
  // real but empty frame.
  QRectF frame = frameForMainWindowFrame(main ? &mainFrame : nullptr);
  // The window's frame keeps its own size (the system frame around the fixed content); only the origin moves.
  const QRectF current = platform::Coordinates::frame(window);
  frame.setSize(current.isEmpty() ? frame.size() : current.size());
  platform::Coordinates::setFrame(window, frame);
}

void KyUploadWindowManager::showUploadMananger() {
  auto& controller = windowController();
  controller.close();
  // Centring comes after showing, because it reads the window's current frame and the system's
  // borders may be known only then.
  controller.showWindow();
  updateWindowFrame();
}

void KyUploadWindowManager::closeUploadManager() {
  // Checks the member instead of calling windowController, which would build the window just to
  // close it.
  if (controller_) controller_->close();
}
