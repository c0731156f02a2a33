#pragma once
// The story player's view: an OpenGL widget whose draw call goes to the player's draw delegate (the player draws
// its newest finished frame, fitted, in the widget's own context). Without a delegate it shows black. Clicks on it
// go no further. KyOpenGLViewSurface is the player's handle on it: the player owns the handle, the window the
// widget; the handle may be used and destroyed on any thread, the widget is touched on the main thread only.
//
// The widget itself (a QOpenGLWidget) lives in the module lib/halcyra/libhalcyra-glview.so, opened when the first
// view is made, so that the program starts without Qt's OpenGL libraries; here it is a QWidget.
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include "Lumarch/Components/Story/OvraStoryPlayer.h"

// What the widget and its handle share.
struct KyOpenGLViewShared {
  std::atomic<KyOpenGLViewDelegate*> delegate{nullptr};
  std::mutex paintMu;  // held while a draw runs
  std::atomic<bool> updatePending{false};
  QPointer<QWidget> widget;  // main thread
};

inline constexpr const char* kKyOpenGLViewModuleFile = "libhalcyra-glview.so";
inline constexpr const char* kKyOpenGLViewCreateSymbol = "halcyra_opengl_view_create";
// A new view without a parent that draws through `shared`'s delegate; it sets `shared->widget`. Main thread.
using KyOpenGLViewCreate = QWidget* (*)(const std::shared_ptr<KyOpenGLViewShared>* shared);
extern "C" QWidget* halcyra_opengl_view_create(const std::shared_ptr<KyOpenGLViewShared>* shared);

class KyOpenGLViewSurface : public OvraStoryViewSurface {
 public:
  // Makes the widget (main thread); without the module there is none (widget() is null).
  KyOpenGLViewSurface();
  // Deletes the widget on the main thread.
  ~KyOpenGLViewSurface() override;

  // Clearing waits for a draw in progress (never call it from the draw itself); setting never waits.
  void setDelegate(KyOpenGLViewDelegate* delegate) override;
  void setNeedsDisplay() override;
  void removeFromSuperview() override;
  // The widget to embed (main thread); null once deleted.
  QWidget* widget() const { return shared_->widget.data(); }
  // What the handle shares with its widget.
  const std::shared_ptr<KyOpenGLViewShared>& shared() const { return shared_; }

  // Makes story players create this view (start-up).
  static void install();

 private:
  std::shared_ptr<KyOpenGLViewShared> shared_;
};
