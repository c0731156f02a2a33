/*
 * Runs the cycle in which a floating toolbar panel fades away and comes back, for both toolbars
 * through one base class; the subclasses supply the toolbar view and the place where its frame is
 * stored. A one-shot timer starts with the panel, and when it fires the fade-out begins, the title
 * bar is told to hide and a local mouse monitor is installed. From then on the mouse events that
 * monitor sees bring the panel back and restart the timer. Timer, current fade and monitor token
 * are the shared state: a new fade first stops the one before it, so two fades do not drive the
 * opacity at once.
 */
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarWindowController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>

#include "Lumarch/UserInterface/ViewerToolbar/KyDevicePreviewToolbar.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbar.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarDelegate.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

// Drags the panel by its background: a left press on the toolbar view itself (buttons keep their own presses).
class BackgroundDrag final : public QObject {
 public:
  // The filter is a child of the background widget, so Qt deletes it together with the view it
  // watches.
  BackgroundDrag(QWidget* background, QWidget* panel) : QObject(background), background_(background), panel_(panel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != background_) return false;
    // The cast comes before the type is known, so `e` may be used only inside the mouse cases
    // below.
    auto* e = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (e->button() != Qt::LeftButton) return false;
        // Keeps the distance from the panel's corner to the pointer. With the corner at (300, 200)
        // and a press at (302, 230) the offset is (2, 30); a move to (342, 220) then puts the
        // corner at (340, 190).
        grabOffset_ = e->globalPosition().toPoint() - panel_->frameGeometry().topLeft();
        dragging_ = true;
        return true;
      case QEvent::MouseMove:
        if (!dragging_) return false;
        panel_->move(e->globalPosition().toPoint() - grabOffset_);
        return true;
      case QEvent::MouseButtonRelease:
        if (!dragging_) return false;
        dragging_ = false;
        return true;
      default:
        return false;
    }
  }

 private:
  QWidget* background_;
  QWidget* panel_;
  QPoint grabOffset_;
  bool dragging_ = false;
};

// Copies the four numbers as they are: the frame is already in screen space, so no axis is flipped
// here.
KyScreenRect toScreenRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

KyToolbarPanelController::KyToolbarPanelController(KyPreviewToolbarDelegate* delegate,
                                                   std::shared_ptr<KyViewerToolbarBase> toolbar)
    : delegate_(delegate), toolbar_(std::move(toolbar)) {
  // A borderless tool panel that never takes the focus and keeps working over modal windows.
  auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                         Qt::NoDropShadowWindowHint);
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  panel->setAttribute(Qt::WA_TranslucentBackground);
  panel->setFocusPolicy(Qt::NoFocus);
  QWidget* content = toolbar_->view();
  content->setParent(panel);
  content->move(0, 0);
  panel->resize(content->size());
  content->installEventFilter(new BackgroundDrag(content, panel));
  timer_ = new QTimer(panel);
  timer_->setSingleShot(true);
  timer_->setInterval(kAutoHideDelayMs);
  // The countdown starts in this constructor, before the panel is first shown, and no mouse
  // monitor exists until it has run out once. Mouse movement during those first two seconds
  // therefore does not extend them.
  QObject::connect(timer_, &QTimer::timeout, [this] { myRespondsTimer(); });
  setWindow(panel);
  isNeedTrackMouseMove_ = true;
  setupTimer();
}

KyToolbarPanelController::~KyToolbarPanelController() {
  if (eventMonitor_) platform::EventMonitor::removeMonitor(eventMonitor_);
  if (followed_ && window()) platform::Windows::removeChildWindow(followed_, window());
  if (fade_) fade_->stop();
}

void KyToolbarPanelController::setupTimer() { timer_->start(); }

bool KyToolbarPanelController::isTimerActive() const { return timer_->isActive(); }

void KyToolbarPanelController::myRespondsTimer() {
  hideToolbarWithAnimate(1);
  addMouseMonitor();
}

void KyToolbarPanelController::hideToolbarWithAnimate(int seconds) {
  QWidget* panel = window();
  if (fade_) fade_->stop();
  auto* fade = new QVariantAnimation(panel);
  // Starts from the present opacity, so a fade-out that interrupts a fade-in at 0.4 goes on from
  // 0.4 instead of jumping to 1.
  fade->setStartValue(panel->windowOpacity());
  fade->setEndValue(0.0);
  fade->setDuration(std::max(0, seconds) * 1000);
  QObject::connect(fade, &QVariantAnimation::valueChanged, panel,
                   [panel](const QVariant& v) { panel->setWindowOpacity(v.toDouble()); });
  // Qt emits finished only when the animation reaches its end. A fade stopped halfway therefore
  // does not order the panel out, which lets activeToolbarWithAnimate cancel a running fade-out.
  QObject::connect(fade, &QVariantAnimation::finished, panel, [panel] {
    platform::Windows::orderOut(panel);
    // Comes after the panel is ordered out: full opacity any earlier would make the faded panel
    // flash up again.
    panel->setWindowOpacity(1.0);
  });
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
  if (delegate_) delegate_->setTitlebarHidden(true);
}

void KyToolbarPanelController::activeToolbarWithAnimate(int seconds) {
  QWidget* panel = window();
  if (fade_) fade_->stop();
  // Zero opacity before showing keeps the panel from appearing at full strength for a moment ahead
  // of its fade-in.
  panel->setWindowOpacity(0.0);
  showWindow();
  if (seconds <= 0) {
    panel->setWindowOpacity(1.0);
  } else {
    auto* fade = new QVariantAnimation(panel);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(seconds * 1000);
    QObject::connect(fade, &QVariantAnimation::valueChanged, panel,
                     [panel](const QVariant& v) { panel->setWindowOpacity(v.toDouble()); });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  if (delegate_) delegate_->setTitlebarHidden(false);
}

// The monitor stays installed after the panel is back; each later timeout replaces it, and the
// destructor removes the last one.
void KyToolbarPanelController::addMouseMonitor() {
  if (eventMonitor_) platform::EventMonitor::removeMonitor(eventMonitor_);
  using platform::EventMask;
  const std::uint64_t mask = platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp |
                             platform::kEventMaskMouseMoved | platform::kEventMaskLeftMouseDragged;
  eventMonitor_ = platform::EventMonitor::addLocalMonitor(mask, [this](QWidget*, QEvent*) {
    if (isNeedTrackMouseMove_) {
      // Already fully shown: only the timer starts again (no restacking and no title-bar call per movement).
      QWidget* panel = window();
      // A movement half a second into the fade-out finds `fade_` set, so the fade is stopped and
      // the panel returns to full opacity at once.
      if (!panel->isVisible() || fade_ || panel->windowOpacity() < 1.0) activeToolbarWithAnimate(0);
      timer_->stop();
      setupTimer();
    }
    return false;  // every event goes on unchanged
  });
}

void KyToolbarPanelController::followWindow(QWidget* viewer) {
  QWidget* panel = window();
  if (followed_ == viewer) return;
  if (followed_) platform::Windows::removeChildWindow(followed_, panel);
  // Held as a QPointer, so it reads as null once the viewer is destroyed, and the destructor then
  // skips the detaching.
  followed_ = viewer;
  if (viewer) platform::Windows::addChildWindow(viewer, panel);
}

void KyToolbarPanelController::showWindow() {
  if (QWidget* panel = window()) {
    panel->show();
    panel->raise();
  }
}

void KyToolbarPanelController::windowDidMove() {
  if (QWidget* panel = window()) rememberFrame(platform::Coordinates::frame(panel));
}

// --- the viewer toolbar's panel ---

KyPreviewToolbarWindowController::KyPreviewToolbarWindowController(KyPreviewToolbarDelegate* delegate)
    : KyToolbarPanelController(delegate, std::make_shared<KyPreviewToolbar>(delegate)) {}

KyPreviewToolbarWindowController::~KyPreviewToolbarWindowController() = default;

KyPreviewToolbar& KyPreviewToolbarWindowController::toolbarViewController() const {
  // The cast holds because this class's constructor always hands the base a KyPreviewToolbar.
  return static_cast<KyPreviewToolbar&>(toolbar());
}

void KyPreviewToolbarWindowController::updatePreviewFrame(const QRectF& frame) {
  QWidget* panel = window();
  platform::Coordinates::setFrame(panel, frame);
  QWidget* content = toolbar().view();
  content->move(0, 0);
  content->show();
}

void KyPreviewToolbarWindowController::updateCurImage(std::int64_t grade) { toolbar().updateImageGrade(grade); }

void KyPreviewToolbarWindowController::rememberFrame(const QRectF& frame) {
  KyPreferedPositionManager::sharedManager().setPreviewToolbarPosition(toScreenRect(frame));
}

// --- the device toolbar's panel ---

KyDevicePreviewToolbarWindowController::KyDevicePreviewToolbarWindowController(KyPreviewToolbarDelegate* delegate)
    : KyToolbarPanelController(delegate, std::make_shared<KyDevicePreviewToolbar>(delegate)) {}

KyDevicePreviewToolbarWindowController::~KyDevicePreviewToolbarWindowController() = default;

KyDevicePreviewToolbar& KyDevicePreviewToolbarWindowController::toolbarViewController() const {
  return static_cast<KyDevicePreviewToolbar&>(toolbar());
}

void KyDevicePreviewToolbarWindowController::rememberFrame(const QRectF& frame) {
  // The device panel writes to its own entry, so moving one toolbar leaves the remembered place of
  // the other alone.
  KyPreferedPositionManager::sharedManager().setToolbarDevicePosition(toScreenRect(frame));
}
