/*
 * Moves story frames from the renderer to the screen or the encoder. A preview frame is begun on
 * the back canvas, ended, finished and swapped to the front, after which the surface is asked to
 * redraw and ViewDrawer paints it. An encoder frame goes through the codec canvas and comes back
 * as a pixel buffer. createRenderContext has to succeed before GL work, and destroyRenderContext
 * undoes it. The view's delegate, ViewDrawer, is attached just while a context exists and is
 * detached before anything it draws from is closed.
 */
#include "Lumarch/UserInterface/Story/KyStoryRenderOutput.h"

#include <algorithm>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Story/OvraTempleteItemMovieReader.h"
#include "Lumarch/Components/Story/PCMPlayer.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "platform/gl/GlContext.h"

// Two story canvases: the renderer's thread renders into the back one, finishes it and swaps it to the front under
// the lock; the view draws the front one under the same lock and finishes its draw before letting go, so neither
// canvas is ever written while it is sampled.
class KyStoryRenderOutput::ViewDrawer final : public KyOpenGLViewDelegate {
 public:
  // Render thread.
  ScaleCanvas& back(StorySize image) {
    // Reads backIndex_ without the lock because swap() alone changes it, on this same thread. Each
    // canvas has its own size: after a change from 640x360 to 1280x720 the second canvas is
    // updated one frame later, on its own turn at the back.
    ScaleCanvas& canvas = canvases_[backIndex_];
    if (!canvas.isOpen()) {
      canvas.open(image);
    } else if (!(sizes_[backIndex_] == image)) {
      canvas.update(image);
    }
    sizes_[backIndex_] = image;
    return canvas;
  }
  void swap() {
    std::lock_guard lock(mu_);
    std::swap(backIndex_, frontIndex_);
    // Before the first swap the front canvas has not been opened, so this flag keeps the view from
    // sampling it.
    hasFrame_ = true;
  }
  void close() {
    std::lock_guard lock(mu_);
    for (ScaleCanvas& canvas : canvases_) canvas.close();
    if (drawer_.isOpen()) drawer_.close();
    hasFrame_ = false;
  }

  // Main thread, the view's context current.
  void NSOpenGLViewDrawInRect(int pixelWidth, int pixelHeight) override {
    std::lock_guard lock(mu_);
    glViewport(0, 0, pixelWidth, pixelHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const StorySize image = sizes_[frontIndex_];
    // The view has been cleared by now, so an early return leaves it blank rather than showing old
    // pixels.
    if (!hasFrame_ || image.width <= 0 || image.height <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return;
    const StorySize view{static_cast<double>(pixelWidth), static_cast<double>(pixelHeight)};
    if (!drawer_.isOpen()) {
      drawer_.open(view, image, 0, true, 3);
    } else if (!(drawnView_ == view) || !(drawnImage_ == image)) {
      drawer_.update(view, image, 0, true, 3);
    }
    drawnView_ = view;
    drawnImage_ = image;
    drawer_.draw(canvases_[frontIndex_].texture());
    glFinish();
  }

 private:
  std::mutex mu_;
  ScaleCanvas canvases_[2];
  StorySize sizes_[2];
  int backIndex_ = 0;
  int frontIndex_ = 1;
  bool hasFrame_ = false;
  ScaleDrawer drawer_;
  StorySize drawnView_;
  StorySize drawnImage_;
};

KyStoryRenderOutput::KyStoryRenderOutput(std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer)
    : makeAudioPlayer_(makeAudioPlayer ? std::move(makeAudioPlayer)
                                       : [] { return PCMPlayer::initWithDefulatDescription(); }),
      surface_(std::make_unique<KyOpenGLViewSurface>()),
      viewDrawer_(std::make_unique<ViewDrawer>()) {
  if (QWidget* view = surface_->widget()) {
    view->setMinimumSize(320, 180);
    const qreal ratio = view->devicePixelRatioF();
    // Device pixels, not widget units: a width of 640 at ratio 1.5 gives 960. Measured once here,
    // so a later resize does not change what viewPixelWidth() reports.
    viewWidth_ = std::max(1, static_cast<int>(view->width() * ratio));
    viewHeight_ = std::max(1, static_cast<int>(view->height() * ratio));
  }
}

KyStoryRenderOutput::~KyStoryRenderOutput() {
  surface_->setDelegate(nullptr);  // after a draw in progress
  // Members are destroyed in reverse order, which would free viewDrawer_ before the surface; this
  // reset puts the surface first.
  surface_.reset();
  if (pcm_) pcm_->stop();
}

QWidget* KyStoryRenderOutput::widget() const { return surface_ ? surface_->widget() : nullptr; }

void KyStoryRenderOutput::setDrawCallback(std::function<void()> draw) { draw_ = std::move(draw); }

bool KyStoryRenderOutput::createRenderContext() {
  // An existing context is kept, so a second call just makes it current again.
  if (!context_) context_ = platform::gl::contextProvider()->createSharedContext(nullptr);
  if (!context_) {
    KyLogWarn("Story preview: no OpenGL context; nothing is drawn");
    return false;
  }
  context_->makeCurrent();
  surface_->setDelegate(viewDrawer_.get());
  OvraTempleteItemMovieManager::sharedInstance().setCurrentContext(context_.get());
  return true;
}

void KyStoryRenderOutput::destroyRenderContext() {
  surface_->setDelegate(nullptr);
  surface_->removeFromSuperview();
  OvraTempleteItemMovieManager& movies = OvraTempleteItemMovieManager::sharedInstance();
  // The readers go while the context is still current, and the manager drops its raw pointer
  // before context_ is freed.
  movies.destoryAllReaders();
  movies.setCurrentContext(nullptr);
  if (context_) context_->doneCurrent();
  context_.reset();
}

void KyStoryRenderOutput::openPreview(int, int, int imageWidth, int imageHeight) {
  image_ = StorySize{static_cast<double>(imageWidth), static_cast<double>(imageHeight)};
}

void KyStoryRenderOutput::closePreview() {
  surface_->setDelegate(nullptr);  // the view draws no more: its drawer and canvases are this thread's
  viewDrawer_->close();
  // Reattached so that a preview can be opened again in the same context; the canvases reopen on
  // the next back().
  if (context_) surface_->setDelegate(viewDrawer_.get());
}

void KyStoryRenderOutput::display() {
  if (draw_) draw_();
}

void KyStoryRenderOutput::beginPreviewFrame(int imageWidth, int imageHeight) {
  OvraTempleteItemMovieManager::sharedInstance().setIsSync(false);
  image_ = StorySize{static_cast<double>(imageWidth), static_cast<double>(imageHeight)};
  viewDrawer_->back(image_).begin();
  glViewport(0, 0, imageWidth, imageHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(0.067f, 0.067f, 0.067f, 1.0f);
}

void KyStoryRenderOutput::endPreviewFrame(int, int) {
  glFlush();
  // image_ is unchanged since beginPreviewFrame and the swap comes later, so back() returns the
  // very canvas that was begun, without resizing it.
  viewDrawer_->back(image_).end();
  glFinish();  // the view samples it from its own context
  viewDrawer_->swap();
  shownFrames_.fetch_add(1);
  surface_->setNeedsDisplay();
}

bool KyStoryRenderOutput::openCodec(int width, int height) {
  codec_ = std::make_unique<CodecCanvas>();
  // A canvas that failed to open is dropped, so a non-null codec_ means an open one and the frame
  // methods need test nothing else.
  if (!codec_->open(width, height)) {
    codec_.reset();
    return false;
  }
  return true;
}

void KyStoryRenderOutput::closeCodec() {
  if (codec_) codec_->close();
  codec_.reset();
}

void KyStoryRenderOutput::beginOutputFrame(int imageWidth, int imageHeight) {
  // Preview frames switch this off again; the manager is shared, so each kind of frame sets its
  // own mode first.
  OvraTempleteItemMovieManager::sharedInstance().setIsSync(true);
  if (!codec_) return;
  codec_->begin();
  glViewport(0, 0, imageWidth, imageHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::unique_ptr<OvraPixelBuffer> KyStoryRenderOutput::finishOutputFrame() {
  if (!codec_) return nullptr;
  codec_->end();
  glFinish();
  std::shared_ptr<OvraPixelBuffer> pixels = codec_->pixel_buffer(true);
  // Moves the buffer's contents out of the shared object to give the caller sole ownership; null
  // when there is no canvas or no pixels.
  return pixels ? std::make_unique<OvraPixelBuffer>(std::move(*pixels)) : nullptr;
}

void KyStoryRenderOutput::playPcm(std::vector<std::uint8_t> bytes) {
  // Made at the first sound and kept. If the maker returns null, these bytes are dropped and the
  // next call tries again.
  if (!pcm_) pcm_ = makeAudioPlayer_();
  if (!pcm_) return;
  if (!pcm_->isStarted()) pcm_->startWidthDefaultDescription();
  pcm_->play(bytes);
}

void KyStoryRenderOutput::stopPcm() {
  if (pcm_) pcm_->stop();
}

void KyStoryRenderOutput::clearMovieCache() { OvraTempleteItemMovieManager::sharedInstance().clearAvAssetCache(); }
