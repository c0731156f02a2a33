#pragma once
// The live story player: one story (a template file, the user's pictures and videos, an optional colour filter and
// music settings) played in a window.
//
// Threads. Every setter, reload, play, pause and seek runs as a block on the player's render thread
// ("render-timer", OvraStoryTimer), in the order queued; the pending settings (StoryPlayerData) and the template
// player live there. The render thread has its own GL context, shared with the program's; on each tick of its frame
// timer it renders the next frame into one of three off-screen canvases and hands the finished canvas, fenced, to
// the view. The view (on the main thread, its own context) draws the newest finished canvas aspect-fit with a
// drawer and fences its own draw before the canvas is rendered into again. Neither thread ever waits for the other:
// a frame the view has not drawn yet is simply replaced by the next one. Listener notifications are always
// delivered asynchronously on the main queue.
//
// The album and the template player are made and driven only through the template engine's bridge functions
// (OvraStoryBridge; tests hand in their own).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Story/OvraStoryExport.h"
#include "Lumarch/Components/Story/OvraStoryTimer.h"
#include "Lumarch/Components/Story/StoryCanvas.h"

namespace anim {
class AnimationAlbum;
class Animation2Base;
struct CaptionTexts;
}  // namespace anim

namespace platform::gl {
class Context;
}

class PCMPlayer;

// A media range in seconds; {0, -1} is the whole media.
struct StoryRange {
  double start = 0.0;
  double duration = -1.0;
};

// What the player needs of one story asset (the item loader's asset gives it).
struct OvraStoryMediaSource {
  int type = 1;              // 1 picture, 2 video
  std::string filePath;      // the identifier the render core's item hooks answer
  StorySize size;
  double duration = 0.0;     // seconds
  double newStart = -1.0;    // the user's chosen section of a video (start < 0 or duration <= 0: none)
  double newDuration = 0.0;
  int rotationAngle = 0;
  std::map<std::string, std::string> infoDic;
};

// One media entry as handed to the album builder.
struct OvraStoryMedia {
  std::shared_ptr<const OvraStoryMediaSource> mediaAsset;
  std::int32_t mediaType = 0;
  StorySize mediaSize;
  double mediaDuration = 0.0;
  std::string ID;
  StoryRange selectRange;

  // Fills the entry from its asset.
  void fillItemData(std::shared_ptr<const OvraStoryMediaSource> asset);
};

// The pending settings with one modified bit each; touched only on the render thread.
class StoryPlayerData {
 public:
  static constexpr std::int64_t kMusicFile = 0x02;
  static constexpr std::int64_t kThemeFile = 0x04;
  static constexpr std::int64_t kOriginVolume = 0x08;
  static constexpr std::int64_t kMusicVolume = 0x10;
  static constexpr std::int64_t kMusicStartTime = 0x20;
  static constexpr std::int64_t kMediaItems = 0x40;
  static constexpr std::int64_t kFilterFile = 0x80;

  // Strings: an empty optional is the unset value, which never equals a new value.
  void setMusicFile(const std::string& value);
  void setThemeFile(const std::string& value);
  void setFilterFile(const std::string& value);
  void setOriginVolume(float value);
  void setMusicVolume(float value);
  void setMusicStartTime(float value);
  // Marks the items modified always; keeps the stored entries when the new ones have the same IDs in order.
  void setMediaItems(std::vector<OvraStoryMedia> items);

  void setModifyFlag(std::int64_t bits) { modifyFlags |= bits; }
  void clearModifyFlag(std::int64_t bits) {
    modifyFlags = static_cast<std::int64_t>(static_cast<std::uint32_t>(modifyFlags) & ~static_cast<std::uint32_t>(bits));
  }
  bool hasModifyFlag(std::int64_t bits) const { return (modifyFlags & bits & 0xFF) != 0; }

  const std::string* musicFile() const { return musicFile_ ? &*musicFile_ : nullptr; }
  const std::string* themeFile() const { return themeFile_ ? &*themeFile_ : nullptr; }
  const std::string* filterFile() const { return filterFile_ ? &*filterFile_ : nullptr; }
  float originVolume() const { return originVolume_; }
  float musicVolume() const { return musicVolume_; }
  float musicStartTime() const { return musicStartTime_; }
  bool volumesGiven() const { return volumesGiven_; }
  const std::shared_ptr<const std::vector<OvraStoryMedia>>& mediaItems() const { return mediaItems_; }
  std::int64_t modifyFlags = 0xFFFFFFFF;

 private:
  static bool setString(std::optional<std::string>& stored, const std::string& value);
  static bool differs(float stored, float value);

  std::optional<std::string> musicFile_;
  std::optional<std::string> themeFile_;
  std::optional<std::string> filterFile_;
  float originVolume_ = 0.0f;
  float musicVolume_ = 0.0f;
  float musicStartTime_ = 0.0f;
  bool volumesGiven_ = false;
  std::shared_ptr<const std::vector<OvraStoryMedia>> mediaItems_;
};

// The template engine as the player drives it. The default forwards to the engine's bridge functions.
class OvraStoryBridge {
 public:
  virtual ~OvraStoryBridge() = default;
  // `captions`: the story's own caption texts; null: the installed provider's (the template manager's current).
  virtual anim::AnimationAlbum* createAlbumWithStoryMedias(const std::vector<OvraStoryMedia>& medias,
                                                          const anim::CaptionTexts* captions = nullptr);
  virtual void deleteAlbum(anim::AnimationAlbum* album);
  virtual anim::Animation2Base* createTemplateAnimation(const char* path, anim::AnimationAlbum* album,
                                                        const char* filterPath, int emptyFilter);
  virtual void destroyTemplateAnimation(anim::Animation2Base* player);
  virtual float animationDuration(anim::Animation2Base* player);
  virtual float animationCurrentTime(anim::Animation2Base* player);
  virtual int animationWidth(anim::Animation2Base* player);
  virtual int animationHeight(anim::Animation2Base* player);
  virtual int animationFrameRate(anim::Animation2Base* player);
  virtual bool animationRenderFrame(anim::Animation2Base* player, bool advance, bool flipY, int* audioFrames);
  virtual const std::int16_t* animationAudioData(anim::Animation2Base* player);
  virtual void animationSeek(anim::Animation2Base* player, float seconds);
  virtual void animationSetMusic(anim::Animation2Base* player, const std::string& path);
  virtual void animationSetMusicRange(anim::Animation2Base* player, float start, float length);
  virtual void animationSetVolumes(anim::Animation2Base* player, float originalVolume, float musicVolume);
  virtual void animationSetFilter(anim::Animation2Base* player, const char* filterPath, int emptyFilter);
  // Off-line mode (exports): every frame advances by one frame time, whatever the clock.
  virtual void animationSetOfflineMode(anim::Animation2Base* player, bool offline);
  // The PCM the template player mixes (channels, sample rate, bits per sample).
  virtual tag_OvraAudioFormat animationAudioFormat(anim::Animation2Base* player);

  // The caption texts the album builder takes (the template manager installs its own; none: empty texts).
  static void setCaptionTextsProvider(std::function<anim::CaptionTexts()> provider);
};

// The view's draw callback.
class KyOpenGLViewDelegate {
 public:
  virtual ~KyOpenGLViewDelegate() = default;
  // On the main thread with the view's context current and its frame buffer bound; the output in pixels.
  virtual void NSOpenGLViewDrawInRect(int pixelWidth, int pixelHeight) = 0;
};

// The player's view as the player sees it (the UI layer's KyOpenGLView; tests use their own).
class OvraStoryViewSurface {
 public:
  virtual ~OvraStoryViewSurface() = default;
  // Sets or clears the draw delegate. Clearing returns after a draw in progress finished.
  virtual void setDelegate(KyOpenGLViewDelegate* delegate) = 0;
  // Asks for a draw soon, on the main thread (any thread; never waits).
  virtual void setNeedsDisplay() = 0;
  // Leaves the window it is embedded in (main thread, or queued there).
  virtual void removeFromSuperview() {}
};

class OvraStoryPlayer;

// The player's listener; every operation is optional and runs on the main thread.
class OvraStoryPlayerDelegate {
 public:
  virtual ~OvraStoryPlayerDelegate() = default;
  virtual void storyPlayerPlaying(OvraStoryPlayer&) {}
  virtual void storyPlayerPaused(OvraStoryPlayer&) {}
  virtual void storyPlayerEnded(OvraStoryPlayer&) {}
  virtual void storyPlayerProgressUpdate(OvraStoryPlayer&, double) {}
  virtual void storyPlayerSizeChanged(OvraStoryPlayer&, StorySize) {}
  virtual void storyPlayerReady(OvraStoryPlayer&, float) {}  // declared; never sent
};

class OvraStoryPlayer final : public std::enable_shared_from_this<OvraStoryPlayer>,
                              public OvraStoryTimerProtocol,
                              public KyOpenGLViewDelegate {
 public:
  static constexpr int kMaxMediaItems = 100;
  enum PlayState : int { kInitial = 0, kPlaying = 1, kPaused = 2, kEnded = 3 };

  struct Options {
    std::shared_ptr<OvraStoryBridge> bridge;          // null: the engine's bridge
    std::unique_ptr<OvraStoryViewSurface> view;       // null: the installed view factory's
    const platform::gl::Context* shareContext = nullptr;  // the render context shares with it (null: the program's)
    std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer;  // null: the default PCM output
    // Plays the sound the template player mixes (music and videos) through the PCM output while the story plays;
    // off: the window plays the music itself.
    bool playsSound = false;
  };

  // The UI layer's view (KyOpenGLView); none installed: a player without a view.
  static void setViewFactory(std::function<std::unique_ptr<OvraStoryViewSurface>()> factory);

  // Builds the settings, the render thread and the view and starts the thread.
  static std::shared_ptr<OvraStoryPlayer> create(Options options);
  static std::shared_ptr<OvraStoryPlayer> create();
  ~OvraStoryPlayer() override;

  OvraStoryViewSurface* playerView() const;
  void setThemeFile(const std::string& path);
  void setMediaItems(const std::vector<std::shared_ptr<const OvraStoryMediaSource>>& assets);
  // The caption texts (title, date, signatures) of the items given next with setMediaItems; none (the default):
  // the template manager's current ones, which the slide show sets for the story it shows.
  void setCaptionTexts(std::optional<anim::CaptionTexts> texts);
  void setFilter(const std::string& path);
  void setMusicFile(const std::string& path);
  void setAudioVolumes(float originVolume, float musicVolume);
  void setMusicStartTime(std::uint64_t seconds);
  // Applies the pending settings; `done` then runs on the render thread.
  void reloadChange(std::function<void()> done);
  void play();
  void pause();
  void seekTo(float seconds);
  // Shows the current frame again (it is rendered anew when the story is not playing).
  void refreshFrame();
  bool isPlaying() const;
  int playState() const { return playState_.load(); }
  float duration() const { return duration_.load(); }
  StorySize renderSize() const;
  // Tears everything down; a second call does nothing. Not from a listener callback of this player.
  void destroy();

  void setDelegate(OvraStoryPlayerDelegate* delegate) { delegate_.store(delegate); }
  void setBuildDelegate(OvraAnimationBuildDelegate* delegate) { buildDelegate_.store(delegate); }
  bool buildTarget() const { return buildTarget_.load(); }
  bool isBuilding() const { return buildTarget_.load(); }
  // Exports the story into an MPEG-4 movie at `target` on the render thread (OvraStoryExport); `handler` hears of it
  // on the main queue. Nothing happens (the handler is never called) without a render thread or a template player,
  // or while an export runs. `exportOptions` is for tests (the writer, the main queue).
  void buildFile(const std::string& target, OvraBuildHandler handler);
  void buildFile(const std::string& target, OvraBuildHandler handler, OvraStoryExport::Job exportOptions);
  // Stops a running export after its current frame; `done` then runs on the main queue at once (before the export
  // has wound down). Nothing happens when no export runs.
  void cancelBuilding(std::function<void()> done);

  // OvraStoryTimerProtocol (render thread).
  void onTimerStart(OvraStoryTimer& timer) override;
  void onTimerLooping(OvraStoryTimer& timer) override;
  void onTimerStop(OvraStoryTimer& timer) override;
  // KyOpenGLViewDelegate (main thread).
  void NSOpenGLViewDrawInRect(int pixelWidth, int pixelHeight) override;

  // Runs `block` on the render thread after the blocks queued before it (inline when called there); the player is
  // held weakly until then. Without a render thread the block is dropped and logged. Exports run this way.
  void runBlockInRenderThread(std::function<void(OvraStoryPlayer&)> block);

  void initAudioSession() {}
  void cleanBuildTarget() {}
  // Clears the current colour buffer to transparent black.
  static void clearColor();

  // For tests: the frames the render thread finished, and the PCM output (render thread only).
  std::uint64_t renderedFrames() const { return renderedFrames_.load(); }
  PCMPlayer* audioPlayerForTesting() const { return audioPlayer_.get(); }
  const StoryPlayerData& playDataForTesting() const { return playData_; }

 private:
  explicit OvraStoryPlayer(Options options);
  void start();

  void runBlockInCallbackThread(std::function<void(OvraStoryPlayer&, OvraStoryPlayerDelegate&)> block);

  void reloadAnimationIfNeeed();
  void doCreateAnimation();
  void reloadItemDatasIfNeed();
  void reloadMusicIfNeed();
  void reloadFilterIfNeed();
  bool emptyFilter() const;
  void doPlay();
  void doPause();
  void setPlayState(int state);
  // Renders the template player's frame into a free canvas and hands it to the view (render thread).
  void renderFrameToView(bool advance);
  void releaseRenderObjects();

  // One of the canvases handed between the render thread and the view.
  struct FrameSlot {
    std::unique_ptr<ScaleCanvas> canvas;  // render thread
    StorySize size;                       // of the rendered frame
    std::uint32_t texture = 0;
    bool hasFrame = false;
    void* renderFence = nullptr;  // the render thread's commands that drew the frame
    void* drawFence = nullptr;    // the view's commands that sampled it
  };

  std::shared_ptr<OvraStoryBridge> bridge_;
  std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer_;
  const platform::gl::Context* shareContext_;
  const bool playsSound_;

  // Render thread only.
  StoryPlayerData playData_;
  std::unique_ptr<platform::gl::Context> renderContext_;
  std::unique_ptr<PCMPlayer> audioPlayer_;
  anim::AnimationAlbum* albumObject_ = nullptr;
  std::shared_ptr<const anim::CaptionTexts> captions_;  // the story's own; null: the provider's
  anim::Animation2Base* animnObject_ = nullptr;
  int audioSamples_ = 0;

  // Main thread only (the view's context).
  std::unique_ptr<ScaleDrawer> renderDrawer_;
  StorySize drawnImageSize_;

  std::shared_ptr<OvraStoryTimer> timer() const;
  std::shared_ptr<OvraStoryTimer> renderTimer_;
  std::unique_ptr<OvraStoryViewSurface> renderView_;
  mutable std::mutex lifecycleMu_;  // renderTimer_ and renderView_ against destroy

  class ExportSource;
  friend class ExportSource;

  // The frame hand-over: slot indices and fences change hands under frameMu_.
  std::mutex frameMu_;
  FrameSlot slots_[3];
  int backIndex_ = 0;   // the render thread's
  int readyIndex_ = 1;  // the newest finished frame
  int frontIndex_ = 2;  // the view's
  bool fresh_ = false;  // the ready slot holds a frame the view has not taken

  std::atomic<bool> hasAnimation_{false};
  std::atomic<int> playState_{kInitial};
  std::atomic<int> renderMode_{0};
  std::atomic<int> lastFrameBufferWidth_{0};
  std::atomic<int> lastFrameBufferHeight_{0};
  std::atomic<bool> buildTarget_{false};
  std::atomic<float> duration_{0.0f};
  mutable std::mutex sizeMu_;
  StorySize animtonSize_;
  std::atomic<OvraStoryPlayerDelegate*> delegate_{nullptr};
  std::atomic<OvraAnimationBuildDelegate*> buildDelegate_{nullptr};
  std::atomic<std::uint64_t> renderedFrames_{0};
  std::atomic<bool> destroyed_{false};
};
