#include "Lumarch/UserInterface/Story/KyOpenGLView.h"

#include <string>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/QtGlContext.h"
#include "platform/system/ProgramModule.h"

KyOpenGLViewSurface::KyOpenGLViewSurface() : shared_(std::make_shared<KyOpenGLViewShared>()) {
  std::string why;
  const auto create = platform::programModuleEntry<KyOpenGLViewCreate>("OpenGL view", kKyOpenGLViewModuleFile,
                                                                       kKyOpenGLViewCreateSymbol, &why);
  if (!create) {
    KyLogError("stories cannot be shown: %s", why.c_str());
    return;
  }
  // Before the window this view goes into makes its context: that context shares with the story's.
  platform::gl::ensureSharedContext();
  create(&shared_);
}

KyOpenGLViewSurface::~KyOpenGLViewSurface() {
  setDelegate(nullptr);
  auto shared = shared_;
  auto release = [shared] {
    if (QWidget* view = shared->widget.data()) view->deleteLater();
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
    if (QWidget* view = shared->widget.data()) view->update();
  });
}

void KyOpenGLViewSurface::removeFromSuperview() {
  auto shared = shared_;
  auto detach = [shared] {
    if (QWidget* view = shared->widget.data()) {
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
