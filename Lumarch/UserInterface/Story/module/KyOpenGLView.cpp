// The story player's OpenGL widget, built as the module lib/halcyra/libhalcyra-glview.so (KyOpenGLView.h).
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "Lumarch/UserInterface/Story/KyOpenGLView.h"

namespace {

class KyOpenGLView final : public QOpenGLWidget {
 public:
  explicit KyOpenGLView(std::shared_ptr<KyOpenGLViewShared> shared) : shared_(std::move(shared)) {
    shared_->widget = this;
    // The story draws over the whole widget; nothing behind it shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  ~KyOpenGLView() override {
    std::lock_guard<std::mutex> lock(shared_->paintMu);
    shared_->delegate.store(nullptr);
  }

 protected:
  void paintGL() override {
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

  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

 private:
  const std::shared_ptr<KyOpenGLViewShared> shared_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* halcyra_opengl_view_create(
    const std::shared_ptr<KyOpenGLViewShared>* shared) {
  return new KyOpenGLView(*shared);
}
