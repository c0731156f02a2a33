#include "Lumarch/UserInterface/Story/KyOpenGLView.h"

#include <QMouseEvent>
#include <QOpenGLFunctions>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/QtGlContext.h"

KyOpenGLView::KyOpenGLView(QWidget* parent) : QOpenGLWidget(parent), shared_(std::make_shared<Shared>()) {
  // Before the window this view goes into makes its context: that context shares with the story's.
  platform::gl::ensureSharedContext();
  shared_->widget = this;
  // The story draws over the whole widget; nothing behind it shows through.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

KyOpenGLView::~KyOpenGLView() {
  std::lock_guard<std::mutex> lock(shared_->paintMu);
  shared_->delegate.store(nullptr);
}

void KyOpenGLView::paintGL() {
  std::lock_guard<std::mutex> lock(shared_->paintMu);
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(width() * ratio);
  const int h = static_cast<int>(height() * ratio);
  if (KyOpenGLViewDelegate* d = shared_->delegate.load()) {
    d->NSOpenGLViewDrawInRect(w, h);
    return;
  }
  QOpenGLFunctions* gl = context()->functions();
  gl->glViewport(0, 0, w, h);
  gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
}

void KyOpenGLView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void KyOpenGLView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void KyOpenGLView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

KyOpenGLViewSurface::KyOpenGLViewSurface() {
  auto* view = new KyOpenGLView();
  shared_ = view->shared();
}

KyOpenGLViewSurface::~KyOpenGLViewSurface() {
  setDelegate(nullptr);
  auto shared = shared_;
  auto release = [shared] {
    if (KyOpenGLView* view = shared->widget.data()) view->deleteLater();
  };
  if (platform::isMainThread()) {
    release();
  } else {
    platform::DispatchQueue::main().async(release);
  }
}

void KyOpenGLViewSurface::setDelegate(KyOpenGLViewDelegate* delegate) {
  shared_->delegate.store(delegate);
  if (!delegate && !platform::isMainThread()) {
    std::lock_guard<std::mutex> wait(shared_->paintMu);  // a draw in progress ends first
  }
}

void KyOpenGLViewSurface::setNeedsDisplay() {
  if (shared_->updatePending.exchange(true)) return;  // one repaint request at a time
  auto shared = shared_;
  platform::DispatchQueue::main().async([shared] {
    shared->updatePending.store(false);
    if (KyOpenGLView* view = shared->widget.data()) view->update();
  });
}

void KyOpenGLViewSurface::removeFromSuperview() {
  auto shared = shared_;
  auto detach = [shared] {
    if (KyOpenGLView* view = shared->widget.data()) {
      view->hide();
      view->setParent(nullptr);
    }
  };
  if (platform::isMainThread()) {
    detach();
  } else {
    platform::DispatchQueue::main().async(detach);
  }
}

void KyOpenGLViewSurface::install() {
  OvraStoryPlayer::setViewFactory([]() -> std::unique_ptr<OvraStoryViewSurface> {
    // The player is made on the main thread (the window creates it); elsewhere it goes without a view.
    if (!platform::isMainThread()) return nullptr;
    return std::make_unique<KyOpenGLViewSurface>();
  });
}
