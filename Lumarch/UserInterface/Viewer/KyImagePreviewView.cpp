/*
 * Turns the input events of a viewer window into calls on its controller and scroll view, and
 * files dropped on it into open requests. A key press is translated into a platform-neutral key,
 * looked up in a table and carried out by `performKey`; the mouse handlers ask `dragIsPossible`
 * each time, so the cursor and the meaning of a press follow the picture's present size. The
 * controller is held weakly and may be null, so it is tested before use. The drop target is a
 * separate event filter that shares no state with the view.
 */
#include "Lumarch/UserInterface/Viewer/KyImagePreviewView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWindow>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewScrollView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/Windows.h"

KyImagePreviewView::KyImagePreviewView(QWidget* parent) : QWidget(parent) {
  // Auto fill paints the palette's Window colour before anything else is drawn, so the view needs
  // no paint handler.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, hx_colorWithHexString(kBackgroundColor));
  setPalette(pal);
  // Lets the view take the keyboard focus by click as well as by Tab; without focus
  // `keyPressEvent` gets no keys.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setAttribute(Qt::WA_AcceptTouchEvents);
}

// Also false without a controller or scroll view, in which case a left press moves the window.
bool KyImagePreviewView::dragIsPossible() const {
  return controller_ && controller_->scrollView() && controller_->scrollView()->isDraggable();
}

bool KyImagePreviewView::performKey(const KyPreviewKey& key) {
  const KyPreviewKeyResult r = KyPreviewKeyTable::lookup(key);
  if (!r.logName.empty()) KyLogVerbose("%s %s", "performKeyEquivalent:", r.logName.c_str());
  KyImagePreviewController* c = controller_;
  if (c) {
    using A = KyPreviewKeyAction;
    switch (r.action) {
      case A::kShowPrevious: c->showPreviousFile(); break;
      case A::kShowNext: c->showNextFile(); break;
      case A::kShowPreviousLater: c->requestLater(KyImagePreviewController::kLaterPrevious); break;
      case A::kShowNextLater: c->requestLater(KyImagePreviewController::kLaterNext); break;
      case A::kSpace: c->onSpaceKeyClicked(); break;
      case A::kCopyLater: c->requestLater(KyImagePreviewController::kLaterCopy); break;
      case A::kDelete: c->deleteFile(); break;
      case A::kZoomOut: c->zoomOut(); break;
      case A::kZoomIn: c->zoomIn(); break;
      case A::kGradeGood: c->updatePhotoGrade(1000); break;
      case A::kGradeNormal: c->updatePhotoGrade(2000); break;
      case A::kGradeBad: c->updatePhotoGrade(3000); break;
      case A::kClose: closeOrLeaveFullScreen(); break;
      case A::kNone: break;
    }
  } else if (r.action == KyPreviewKeyAction::kClose) {
    // Closing needs no controller, so a window without one still reacts to its close key.
    closeOrLeaveFullScreen();
  }
  // The action above has run by now whatever is answered: a result with `useBase` set is carried
  // out and then still reported as not consumed, so the key goes on to the standard handling.
  return r.consumed && !r.useBase;
}

void KyImagePreviewView::closeOrLeaveFullScreen() {
  QWidget* w = window();
  if (!w) return;
  // Escape in full screen only leaves it, as in every full-screen window of the desktop; the viewer stays open.
  if (platform::Windows::isFullScreen(w))
    platform::Windows::toggleFullScreen(w);
  else
    w->close();
}

void KyImagePreviewView::keyPressEvent(QKeyEvent* event) {
  KyPreviewKey key;
  switch (event->key()) {
    case Qt::Key_Up: key.code = KyPreviewKey::kUp; break;
    case Qt::Key_Down: key.code = KyPreviewKey::kDown; break;
    case Qt::Key_PageUp: key.code = KyPreviewKey::kPageUp; break;
    case Qt::Key_PageDown: key.code = KyPreviewKey::kPageDown; break;
    case Qt::Key_Space: key.code = KyPreviewKey::kSpace; break;
    case Qt::Key_Escape: key.code = KyPreviewKey::kEscape; break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: key.code = KyPreviewKey::kDelete; break;
    default: break;
  }
  const int k = event->key();
  // Qt numbers the letter keys contiguously and regardless of Shift: Key_C - Key_A is 2, giving
  // 'c'. Shift is passed on separately below.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) key.character = static_cast<char>('a' + (k - Qt::Key_A));
  if (k == Qt::Key_Equal || k == Qt::Key_Plus) key.character = '=';
  if (k == Qt::Key_Minus) key.character = '-';
  const auto mods = event->modifiers();
  // By default Qt on macOS reports the Command key as ControlModifier and the Control key as
  // MetaModifier, so `command` fits both kinds of desktop.
  key.command = mods & Qt::ControlModifier;
  // "+" is the shifted "=" (or the keypad's own key): Ctrl with "+" enlarges as Ctrl+= does.
  key.shift = (mods & Qt::ShiftModifier) && k != Qt::Key_Plus;
  key.alt = mods & Qt::AltModifier;
  key.meta = mods & Qt::MetaModifier;
  if (performKey(key))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

void KyImagePreviewView::mousePressEvent(QMouseEvent* event) {
  // The base handler ignores the event, so it has to run before the accept at the end. Buttons
  // other than the left leave it ignored, and it passes to the parent.
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (!dragIsPossible()) {
    // Hands the rest of the drag to the window system, which is why no move handler follows. The
    // window handle is null until the native window exists.
    if (window() && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  } else {
    setCursor(Qt::ClosedHandCursor);
  }
  event->accept();
}

// The base handler is left out on purpose of the event flow: it would treat the double-click as
// another press and start a window move.
void KyImagePreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && controller_) controller_->onDoubleClick();
  event->accept();
}

void KyImagePreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragIsPossible()) setCursor(Qt::OpenHandCursor);
  QWidget::mouseReleaseEvent(event);
}

void KyImagePreviewView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (controller_) setCursor(dragIsPossible() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void KyImagePreviewView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setCursor(Qt::ArrowCursor);
}

bool KyImagePreviewView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture && controller_ && controller_->scrollView()) {
      auto* scroll = controller_->scrollView();
      // The gesture value is a change relative to the present scale, so successive events of one
      // pinch build on each other.
      scroll->setScale(KyPreviewGeometry::scaleAfterMagnify(scroll->scale(), gesture->value()));
      return true;
    }
  }
  return QWidget::event(event);
}

void KyImagePreviewView::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted before the checks, so a right click without a file does not travel on to a parent
  // widget.
  event->accept();
  KyImagePreviewController* c = controller_;
  if (!c || c->filePath().empty()) return;
  auto* menu = new QMenu(this);
  // The menu deletes itself on closing, which also clears the weak `contextMenu_`.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The controller may go with its window while the menu is open: each entry checks it again.
  QPointer<KyImagePreviewController> weak = c;
  menu->addAction(QStringLiteral("在文件管理器中显示"), this, [weak] {
    if (weak) weak->onShowInFinder();
  });
  menu->addSeparator();
  menu->addAction(QStringLiteral("移动到文件夹…"), this, [weak] {
    if (weak) weak->onMoveFileToPath();
  });
  menu->addAction(QStringLiteral("拷贝到文件夹…"), this, [weak] {
    if (weak) weak->onCopyFileToPath();
  });
  contextMenu_ = menu;
  // Returns at once, unlike `exec`; the entries run later from the event loop.
  menu->popup(event->globalPos());
}

// --- Drop target ---

namespace {
// Judges the first URL alone: a drag of a video followed by a picture yields nothing.
std::optional<std::filesystem::path> firstImageFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
  const QUrl url = mime->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  std::filesystem::path path = url.toLocalFile().toStdString();
  if (!LumarchPath::isSupportedMediaFile(path) || LumarchPath::isSupportedVideoFile(path)) return std::nullopt;
  return path;
}
}  // namespace

// The target becomes the parent and so deletes the filter with itself.
KyPreviewDragVeiw::KyPreviewDragVeiw(QWidget* target) : QObject(target), target_(target) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

KyPreviewDragVeiw::~KyPreviewDragVeiw() {
  // Null when the target's own destruction is what deletes this filter; the target is touched only
  // if the filter goes first.
  if (target_) {
    target_->setAcceptDrops(false);
    target_->removeEventFilter(this);
  }
}

bool KyPreviewDragVeiw::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return false;
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    // A source that offers only a move is refused, since the file is just opened where it lies.
    if (firstImageFile(drag->mimeData()) && (drag->possibleActions() & Qt::CopyAction)) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    // Ends the event here: the target's own drag handlers do not see it.
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    // The file is worked out again from the drop itself, as nothing is remembered from the hover.
    if (auto path = firstImageFile(drop->mimeData())) {
      if (auto& open = KyPreviewViewerHooks::shared().openFile) open(path->string());
    }
    drop->acceptProposedAction();
    return true;
  }
  return false;
}
