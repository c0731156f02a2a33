#pragma once
// The story player's view: an OpenGL widget whose draw call goes to the player's draw delegate (the player draws
// its newest finished frame, fitted, in the widget's own context). Without a delegate it shows black. Clicks on it
// go no further. KyOpenGLViewSurface is the player's handle on it: the player owns the handle, the window the
// widget; the handle may be used and destroyed on any thread, the widget is touched on the main thread only.
#include <QOpenGLWidget>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>

#include "Lumarch/Components/Story/OvraStoryPlayer.h"

class KyOpenGLView : public QOpenGLWidget {
 public:
  // What the widget and its handle share.
  struct Shared {
    std::atomic<KyOpenGLViewDelegate*> delegate{nullptr};
    std::mutex paintMu;  // held while a draw runs
    std::atomic<bool> updatePending{false};
    QPointer<KyOpenGLView> widget;  // main thread
  };

  explicit KyOpenGLView(QWidget* parent = nullptr);
  ~KyOpenGLView() override;

  KyOpenGLViewDelegate* delegate() const { return shared_->delegate.load(); }
  void setDelegate(KyOpenGLViewDelegate* delegate) { shared_->delegate.store(delegate); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 protected:
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<Shared> shared_;
};

class KyOpenGLViewSurface : public OvraStoryViewSurface {
 public:
  // Makes the widget (main thread).
  KyOpenGLViewSurface();
  // Deletes the widget on the main thread.
  ~KyOpenGLViewSurface() override;

  // Clearing waits for a draw in progress (never call it from the draw itself); setting never waits.
  void setDelegate(KyOpenGLViewDelegate* delegate) override;
  void setNeedsDisplay() override;
  void removeFromSuperview() override;
  // The widget to embed (main thread); null once deleted.
  KyOpenGLView* widget() const { return shared_->widget.data(); }

  // Makes story players create this view (start-up).
  static void install();

 private:
  std::shared_ptr<KyOpenGLView::Shared> shared_;
};
