#pragma once
// The off-line story renderer's output in a KyOpenGLView: the renderer's thread gets its own context (shared with
// the program's), renders each preview frame into one of two story canvases and hands the finished one to the view,
// which draws it fitted (inverse, aspect fit) on the main thread in its own context; encoder frames go to a codec
// canvas; the mixed sound goes to a PCM output. Made on the main thread; the rest runs on the renderer's thread
// unless noted.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Lumarch/Components/Story/OvraStoryRender.h"
#include "Lumarch/Components/Story/StoryCanvas.h"

class QWidget;
class KyOpenGLViewSurface;
class PCMPlayer;

namespace platform::gl {
class Context;
}

class KyStoryRenderOutput final : public OvraStoryRenderOutput {
 public:
  // `makeAudioPlayer` empty: the default PCM output.
  explicit KyStoryRenderOutput(std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer = {});
  ~KyStoryRenderOutput() override;

  // The widget to embed (main thread); null once it left its window.
  QWidget* widget() const;
  // What a display runs: the renderer's preview frame (set once the renderer exists; render thread).
  void setDrawCallback(std::function<void()> draw);
  // Preview frames handed to the view so far.
  std::uint64_t shownFrames() const { return shownFrames_.load(); }

  bool createRenderContext() override;
  void destroyRenderContext() override;
  int viewPixelWidth() override { return viewWidth_; }
  int viewPixelHeight() override { return viewHeight_; }
  void openPreview(int viewWidth, int viewHeight, int imageWidth, int imageHeight) override;
  void closePreview() override;
  void display() override;
  void beginPreviewFrame(int imageWidth, int imageHeight) override;
  void endPreviewFrame(int viewWidth, int viewHeight) override;
  bool openCodec(int width, int height) override;
  void closeCodec() override;
  void beginOutputFrame(int imageWidth, int imageHeight) override;
  std::unique_ptr<OvraPixelBuffer> finishOutputFrame() override;
  void playPcm(std::vector<std::uint8_t> bytes) override;
  void stopPcm() override;
  void clearMovieCache() override;
  void setViewTransformIdentity(bool) override {}  // the widget draws untransformed

 private:
  class ViewDrawer;

  std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer_;
  std::unique_ptr<KyOpenGLViewSurface> surface_;
  std::unique_ptr<ViewDrawer> viewDrawer_;
  int viewWidth_ = 0;
  int viewHeight_ = 0;
  std::function<void()> draw_;
  std::unique_ptr<platform::gl::Context> context_;
  std::unique_ptr<PCMPlayer> pcm_;
  std::unique_ptr<CodecCanvas> codec_;
  StorySize image_;
  std::atomic<std::uint64_t> shownFrames_{0};
};
