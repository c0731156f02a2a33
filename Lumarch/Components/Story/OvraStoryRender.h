#pragma once
// A second front end to a template player next to the live story player: it renders a story from a template entry,
// loaded story items, an optional colour filter and optional music, either as a live preview (its own view, PCM
// sound, paced by a frame timer) or frame by frame for an encoder (outputNextFrame / outputNextSample). All of its GL
// and player work runs on the shared NXThreadTimer thread; OvraStoryRenderManager lets a creator keep to one renderer.
//
// The renderer reaches the engine through an OvraStoryRenderBridge (default: the engine's bridge functions, with the
// album built by the installed album builder) and its GL objects (view, canvases, drawer, PCM output, the movie
// reader manager) through an OvraStoryRenderOutput the creator gives it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Story/NXThreadTimer.h"
#include "Lumarch/Components/Story/OvraGeometry.h"
#include "Lumarch/Components/Story/OvraMediaWriter.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace anim {
class Animation2Base;
}  // namespace anim

class OvraStoryItem;

// The template engine as the renderer drives it: the live player's bridge, with the album built from story items.
class OvraStoryRenderBridge : public OvraStoryBridge {
 public:
  // The album records of a story's items (installed with the story items; none: no album). The album takes the
  // template manager's caption texts.
  using ItemRecords =
      std::function<std::vector<anim::StoryMediaRecord>(const std::vector<std::shared_ptr<OvraStoryItem>>&)>;
  static void setItemRecords(ItemRecords records);

  virtual anim::AnimationAlbum* createAlbumWithStoryItems(const std::vector<std::shared_ptr<OvraStoryItem>>& items);
  // The story's own caption texts for the albums built from now on; none: the template manager's current ones.
  // Set before the load (the album is built on the render thread).
  void setCaptionTexts(std::optional<anim::CaptionTexts> texts);

 private:
  std::mutex captionsMu_;  // guards captions_
  std::shared_ptr<const anim::CaptionTexts> captions_;
};

// The renderer's GL objects and sound output (render thread, the renderer's context current, unless noted).
class OvraStoryRenderOutput {
 public:
  virtual ~OvraStoryRenderOutput() = default;
  // Derives the render context from the creator's, makes it current, gives it to the view and the movie reader
  // manager; false when the creator set none.
  virtual bool createRenderContext() = 0;
  // Takes the view out of its window (main queue), drops the current context and every movie reader.
  virtual void destroyRenderContext() = 0;
  // The view's size in pixels (its bounds times the screen's scale).
  virtual int viewPixelWidth() = 0;
  virtual int viewPixelHeight() = 0;
  // Opens the story canvas at the image size and the drawer fitting it into the view (inverse, aspect fit).
  virtual void openPreview(int viewWidth, int viewHeight, int imageWidth, int imageHeight) = 0;
  virtual void closePreview() = 0;
  // Asks the view to draw (it calls OvraStoryRender::drawInRect).
  virtual void display() = 0;
  // Preview frame: binds the story canvas (movie reading asynchronous), sets the viewport to the image, clears
  // with the current clear colour and leaves the clear colour grey (0.067).
  virtual void beginPreviewFrame(int imageWidth, int imageHeight) = 0;
  // Flushes, unbinds the canvas, clears the view transparent and draws the canvas into it.
  virtual void endPreviewFrame(int viewWidth, int viewHeight) = 0;
  // Encoding: the codec canvas at the image size, opened and bound; closed again.
  virtual bool openCodec(int width, int height) = 0;
  virtual void closeCodec() = 0;
  // One encoder frame: movie reading synchronous, viewport to the image, cleared transparent.
  virtual void beginOutputFrame(int imageWidth, int imageHeight) = 0;
  // Waits for the GL and hands out a copy of the codec canvas's pixels.
  virtual std::unique_ptr<OvraPixelBuffer> finishOutputFrame() = 0;
  // Preview sound: starts the PCM output (default description) and queues the bytes; stop stops it.
  virtual void playPcm(std::vector<std::uint8_t> bytes) = 0;
  virtual void stopPcm() = 0;
  // Drops the movie reader manager's cached files.
  virtual void clearMovieCache() = 0;
  // Main queue: the view's transform (identity; a landscape story takes scaleTransform's).
  virtual void setViewTransformIdentity(bool landscape) = 0;
};

class OvraStoryRenderManager {
 public:
  static OvraStoryRenderManager& sharedInstance();
  void createRender() { renderExsit_.store(true); }
  void destoryRender() { renderExsit_.store(false); }
  bool canCreateRender() const { return !renderExsit_.load(); }
  bool renderExsit() const { return renderExsit_.load(); }

 private:
  std::atomic<bool> renderExsit_{false};
};

class OvraStoryRender : public std::enable_shared_from_this<OvraStoryRender> {
 public:
  static constexpr const char* kDidFinishedLoadingNotification = "OvraStoryRenderDidFinishedLoadingNotification";
  // Posted by the application layer when the program goes to the background or its window hides.
  static constexpr const char* kWillResignActiveNotification = "KyApplicationWillResignActiveNotification";
  static constexpr const char* kDidHideNotification = "KyApplicationDidHideNotification";

  struct Music {
    std::string downloadFilePath;
    double musicStartTime = 0;
    double duration = 0;
  };

  // `thread`: the worker to run on (default: the shared one); `bridge` null: the engine's bridge.
  static std::shared_ptr<OvraStoryRender> create(std::unique_ptr<OvraStoryRenderOutput> output,
                                                 std::shared_ptr<OvraStoryRenderBridge> bridge = nullptr,
                                                 NXThreadTimer* thread = nullptr);
  ~OvraStoryRender();
  OvraStoryRender(const OvraStoryRender&) = delete;
  OvraStoryRender& operator=(const OvraStoryRender&) = delete;

  void loadTemplete(OvraTemplateDataPtr templete);
  // Music and filter from their items (anything with downloadFilePath(), musicStartTime(), duration() / filePath()).
  template <class MusicItem>
  void loadMusic(const std::shared_ptr<MusicItem>& music) {
    if (!music) return loadMusicValues(std::nullopt);
    loadMusicValues(Music{music->downloadFilePath(), static_cast<double>(music->musicStartTime()),
                          static_cast<double>(music->duration())});
  }
  template <class FilterItem>
  void setFilterItem(const std::shared_ptr<FilterItem>& filter) {
    setFilterPath(filter ? std::optional<std::string>(filter->filePath()) : std::nullopt);
  }
  void loadMusicValues(std::optional<Music> music);
  void setFilterPath(std::optional<std::string> path);
  void setItems(std::vector<std::shared_ptr<OvraStoryItem>> items);
  // The story's own caption texts (before the load); none: the template manager's current ones.
  void setCaptionTexts(std::optional<anim::CaptionTexts> texts);

  // Render thread: stores both and forwards them to the template player when there is one.
  void setOriginVolume(float originVolume, float musicVolume);
  // Starts the shared thread and creates the render context there.
  void createRenderContext();
  // Queued: loads the story.
  void startAnimationWithItems(std::vector<std::shared_ptr<OvraStoryItem>> items);
  // Frame tick (render thread).
  void onTimerLooping();
  // The view's draw callback (render thread): one preview frame.
  void drawInRect();
  void seekToTime(double seconds);
  void setPaused(bool paused);
  bool paused() const { return paused_.load(); }
  // Queued: tears the story down.
  void stopAnimation();
  void destoryRenderContext();

  // Encoding (render thread, between load and stop).
  void startOutput();
  // The next frame's pixels; null at the story's end or without a template player.
  std::unique_ptr<OvraPixelBuffer> outputNextFrame();
  // The sound of the last outputNextFrame; null when there is none.
  std::unique_ptr<OvraSampleBuffer> outputNextSample();
  void stopOutput();
  // 44100 Hz, 2 channels, 16-bit: a sample buffer of bytes / 4 frames.
  static std::unique_ptr<OvraSampleBuffer> createAudioSample(const std::uint8_t* bytes, std::size_t length);

  void performBlock(std::function<void()> block);

  OvraSize renderSize() const { return {static_cast<double>(imgWidth_), static_cast<double>(imgHeight_)}; }
  OvraSize outputSize() const { return {static_cast<double>(outputWidth_), static_cast<double>(outputHeight_)}; }
  float duration() const { return duration_.load(); }
  float currentTime() const { return currentTime_.load(); }
  int frameRate() const { return frameRate_.load(); }
  bool hasAnimation() const { return animation_ != nullptr; }
  static OvraSize scaleTransform() { return {1, 1}; }

 private:
  OvraStoryRender(std::unique_ptr<OvraStoryRenderOutput> output, std::shared_ptr<OvraStoryRenderBridge> bridge,
                  NXThreadTimer* thread);
  void createRender();
  void load(std::vector<std::shared_ptr<OvraStoryItem>> items);
  void destoryRender();

  std::unique_ptr<OvraStoryRenderOutput> output_;
  std::shared_ptr<OvraStoryRenderBridge> bridge_;
  NXThreadTimer* thread_;
  std::vector<platform::NotificationCenter::Token> observers_;

  // Set by the creator before the load, or on the render thread.
  OvraTemplateDataPtr currentTemplete_;
  std::optional<Music> currentMusic_;
  std::optional<std::string> filterPath_;
  std::vector<std::shared_ptr<OvraStoryItem>> items_;
  float originVolume_ = 0;
  float musicVolume_ = 0;

  // Render thread.
  bool hasContext_ = false;
  bool destory_ = false;
  anim::AnimationAlbum* albumlist_ = nullptr;
  anim::Animation2Base* animation_ = nullptr;
  bool previewOpen_ = false;
  bool codecOpen_ = false;
  int viewWidth_ = 0;
  int viewHeight_ = 0;
  int imgWidth_ = 0;
  int imgHeight_ = 0;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  std::shared_ptr<platform::RunLoopTimer> renderTimer_;
  std::optional<std::vector<std::uint8_t>> curOutputSampleData_;
  int curOutputSampleCount_ = 0;

  // Any thread.
  std::atomic<bool> paused_{true};
  std::atomic<double> needSeekTime_{-1};
  std::atomic<float> duration_{0};
  std::atomic<float> currentTime_{0};
  std::atomic<int> frameRate_{0};
};
