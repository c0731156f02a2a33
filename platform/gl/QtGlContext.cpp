/*
 * Implements the context provider on QOpenGLContext. A new context shares with the given one or
 * with Qt's global share context, gets an offscreen surface, and is wrapped in an owning QtContext
 * before it is made current; a context merely looked up is wrapped without ownership. Surface
 * creation and the global context's creation are sent to the GUI thread, and callers on other
 * threads block until its event loop has run them; surface deletion is only queued.
 */
#include "platform/gl/QtGlContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

// Qt's own setter of its global share context (exported by Qt GUI, used by its web engine the same way).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace platform::gl {
namespace {

class QtContext final : public Context {
 public:
  // `owned`: the context and its surface are deleted with this object; otherwise it only names Qt's context.
  QtContext(QOpenGLContext* context, QSurface* surface, bool owned)
      : context_(context), surface_(surface), owned_(owned) {}
  ~QtContext() override {
    if (!owned_) return;
    if (QOpenGLContext::currentContext() == context_) context_->doneCurrent();
    delete context_;
    destroySurface(surface_);
  }
  bool makeCurrent() override { return context_->makeCurrent(surface_); }
  void doneCurrent() override {
    if (QOpenGLContext::currentContext() == context_) context_->doneCurrent();
  }
  bool isCurrent() const override { return QOpenGLContext::currentContext() == context_; }
  void* nativeHandle() const override { return context_; }

  // Offscreen surfaces belong to the GUI thread: they are made and destroyed there.
  static void destroySurface(QSurface* surface) {
    // A null surface, or one that is not offscreen, gives null here and is left alone.
    auto* offscreen = dynamic_cast<QOffscreenSurface*>(surface);
    if (!offscreen) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      delete offscreen;
    } else {
      // Queued rather than blocking, so a worker that drops its context while the GUI thread is
      // joining it does not deadlock.
      QMetaObject::invokeMethod(app, [offscreen] { delete offscreen; }, Qt::QueuedConnection);
    }
  }

 private:
  QOpenGLContext* context_;
  QSurface* surface_;
  bool owned_;
};

QOffscreenSurface* makeSurfaceOnGuiThread(const QSurfaceFormat& format) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  QOffscreenSurface* surface = nullptr;
  auto make = [&] {
    surface = new QOffscreenSurface();
    surface->setFormat(format);
    surface->create();
  };
  // The GUI thread runs the lambda directly, since a blocking queued call to one's own thread
  // deadlocks. For other threads the blocking keeps the captured locals alive until the lambda has
  // run.
  if (QThread::currentThread() == app->thread()) make();
  else QMetaObject::invokeMethod(app, make, Qt::BlockingQueuedConnection);
  if (surface && !surface->isValid()) {
    QtContext::destroySurface(surface);
    surface = nullptr;
  }
  return surface;
}

class QtProvider final : public ContextProvider {
 public:
  std::shared_ptr<Context> currentContext() override {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current) return nullptr;
    return std::make_shared<QtContext>(current, current->surface(), false);
  }

  std::unique_ptr<Context> createSharedContext(const Context* share) override {
    // `share` must come from this provider: its native handle is cast to QOpenGLContext*
    // unchecked.
    QOpenGLContext* shareWith = share ? static_cast<QOpenGLContext*>(share->nativeHandle()) : ensureSharedContext();
    auto* context = new QOpenGLContext();
    context->setFormat(shareWith ? shareWith->format() : qtSurfaceFormat());
    context->setShareContext(shareWith);
    if (!context->create()) {
      delete context;
      return nullptr;
    }
    // Takes the format the created context really has, which can differ from the one requested, so
    // that surface and context match.
    QOffscreenSurface* surface = makeSurfaceOnGuiThread(context->format());
    if (!surface) {
      delete context;
      return nullptr;
    }
    auto wrapped = std::make_unique<QtContext>(context, surface, true);
    // On failure the wrapper's destructor frees context and surface; the earlier exits have no
    // wrapper yet and delete the context themselves.
    if (!wrapped->makeCurrent()) return nullptr;
    return wrapped;
  }

  void clearCurrentContext() override {
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
  }
};

}  // namespace

QSurfaceFormat qtSurfaceFormat() {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  format.setAlphaBufferSize(8);
  return format;
}

QOpenGLContext* ensureSharedContext() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  if (QThread::currentThread() != app->thread()) {
    QOpenGLContext* made = nullptr;
    QMetaObject::invokeMethod(app, [&made] { made = ensureSharedContext(); }, Qt::BlockingQueuedConnection);
    return made;
  }
  // From here on the GUI thread only: it alone sets the context.
  if (QOpenGLContext* existing = QOpenGLContext::globalShareContext()) return existing;
  // Needs no lock, as only the GUI thread gets here. After one failed attempt later calls return
  // null without loading the driver again.
  static bool tried = false;
  if (tried) return nullptr;
  tried = true;
  auto* context = new QOpenGLContext();
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) {
    delete context;
    return nullptr;
  }
  qt_gl_set_global_share_context(context);
  // Gone as the application object goes, while its windowing system is still there (as Qt's own would).
  qAddPostRoutine([] {
    // Read back from Qt because a post routine is a plain function and cannot capture `context`.
    // The global is cleared before the delete, so nobody can fetch a dangling pointer.
    QOpenGLContext* made = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    delete made;
  });
  return context;
}

std::shared_ptr<ContextProvider> qtContextProvider() {
  static std::shared_ptr<ContextProvider> provider = std::make_shared<QtProvider>();
  return provider;
}

}  // namespace platform::gl
