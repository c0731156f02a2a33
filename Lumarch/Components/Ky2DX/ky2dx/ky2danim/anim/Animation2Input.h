#pragma once
// The inputs of a template player: objects that produce one texture for the views of a scene, live on the timeline
// as missions, may sound through the mixer, and may split their preparation between the looper thread and the
// render thread. Media inputs show an album item or a template file (picture or video); the ripple input draws
// water rings for a twist effect; the rich-text input rasterises a rich view's text over its background.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLooper.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Timeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextSource.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

namespace bean {
class BNTemplate;
struct BNRippleWave;
}  // namespace bean

namespace ky2d {
class VxCanvas1;
class VxCliper;
class VxDrawer;
class VxFilter;
class VxFuller;
class VxRippler;
}  // namespace ky2d

namespace anim {

struct InputTarget {
  std::shared_ptr<ky2d::VxFilter> filter;
  std::shared_ptr<ky2d::VxFuller> fuller;
  std::shared_ptr<ky2d::VxCliper> cliper;
  ky2d::VxTexturable* target = nullptr;
  int slot = 0;
};

class Animation2Input : public timeline::TimelineMission,
                        public timeline::TimelineTask,
                        public AnimationTask,
                        public AudioInput,
                        public ky2d::VxTextureSource,
                        public std::enable_shared_from_this<Animation2Input> {
 public:
  // 1 picture, 2 video, 4 ripple, 5 rich text.
  virtual int inputKind() const = 0;
  virtual const ky2d::VxMediaFormat* sourceFormat() const { return &noFormat_; }
  virtual bool playVideo() const { return true; }
  virtual void setPlayVideo(bool) {}
  void addTarget(const InputTarget& target);
  void clearTargets() { targets_.clear(); }
  const ky2d::VxTextureInfo& textureInfo() override { return published_; }
  size_t targetCount() const { return targets_.size(); }

  // Silent by default.
  const char* name() override { return nullptr; }
  void open(const AudioFormat&) override {}
  int kind() override { return 0; }
  AudioRange range() override { return {0.0f, 0.0f}; }
  void seek(float now) override = 0;
  int read(void*, int) override { return 0; }
  void close() override {}

  // Both task interfaces share run/cancel names; inputs that post tasks tell them apart through these.
  void run() override {}
  void cancel() override {}

 protected:
  // Hands `texture` to every target (through its filter, fuller and cliper when `withStages`).
  void publishTo(const ky2d::VxTextureInfo& texture, bool withStages);
  void clearTargetTextures();

  std::map<ky2d::VxTexturable*, InputTarget> targets_;
  ky2d::VxTextureInfo published_;
  ky2d::VxOpenGL glState_;
  ky2d::VxMediaFormat noFormat_;
};

// The still frame of a video album item, shared by every input of the item.
class Animation2SourceCache : public ky2d::VxBase {
 public:
  std::shared_ptr<ky2d::GLTexture> texture;
  ky2d::VxTextureInfo info;
};

class Animation2InputMedia : public Animation2Input {
 public:
  struct Options {
    bool playVideo = false;
    bool loop = false;
    bool hollow = false;
    bool split = false;
    bool rgb2a = false;
  };

  // Probes the item (once per album item: the result is written back into it) and sizes the output.
  Animation2InputMedia(const std::shared_ptr<bean::BNTemplate>& templ, AlbumItem& item, const AudioFormat& output,
                       const Options& options);
  ~Animation2InputMedia() override;

  int inputKind() const override { return item_.kind; }
  const ky2d::VxMediaFormat* sourceFormat() const override { return &source_; }
  bool playVideo() const override { return options_.playVideo; }
  void setPlayVideo(bool play) override { options_.playVideo = play; }
  void setFilter(const std::shared_ptr<ky2d::VxFilter>& filter);
  void setFilterIntensity(float intensity);
  const std::shared_ptr<ky2d::VxFilter>& filter() const { return filter_; }
  int effectiveKind() const { return effectiveKind_; }
  int mediaState() const { return mediaState_; }
  const AlbumItem& item() const { return item_; }
  const Options& options() const { return options_; }
  bool needsCanvas() const { return needsCanvas_; }

  void prepare(bool sync, float now) override;
  void start(float) override {}
  void update(float dt) override;
  void seek(float now) override;
  void stop() override {}
  void release() override;

  const char* name() override;
  void open(const AudioFormat& output) override;
  int kind() override { return 2; }
  AudioRange range() override { return {start_, duration_}; }
  int read(void* buffer, int frames) override;
  void close() override;

 private:
  void openSource();
  void startSource();
  void publish();
  void drawIntoCanvas(std::uint32_t texture);

  AlbumItem item_;
  int effectiveKind_ = 1;
  Options options_;
  ky2d::VxMediaFormat source_;
  ky2d::VxTextureInfo sourceTexture_;
  bool needsCanvas_ = false;
  bool dirty_ = true;
  int mediaState_ = 0;
  int rotation_ = 0;
  std::shared_ptr<ky2d::VxFilter> filter_;
  std::shared_ptr<ky2d::VxDrawer> drawer_;
  std::shared_ptr<ky2d::VxCanvas1> canvas_;
  std::shared_ptr<ky2d::VxVideoDecoder> decoder_;
  std::shared_ptr<AudioPipe> pipe_;
  std::shared_ptr<AudioBuffer> conversion_;
  std::shared_ptr<AudioResampler> resampler_;
  AudioFormat output_;
  bool ownsSourceTexture_ = false;
};

class Animation2InputRipple : public Animation2Input {
 public:
  Animation2InputRipple(const std::shared_ptr<bean::BNTemplate>& templ, std::vector<ky2d::VxRippleSource> sources);
  ~Animation2InputRipple() override;
  int inputKind() const override { return 4; }
  void prepare(bool sync, float now) override;
  void start(float) override {}
  void update(float dt) override;
  void seek(float now) override;
  void stop() override {}
  void release() override;
  float time() const { return time_; }

 private:
  std::vector<ky2d::VxRippleSource> sources_;
  std::shared_ptr<ky2d::VxCanvas1> canvas_;
  std::shared_ptr<ky2d::VxRippler> rippler_;
  float time_ = 0.0f;
};

// What a rich view asks of its input.
struct RichViewRequest {
  int sizeMode = 1;  // 1 fixed size, 2 the text's size
  float width = 0.0f;
  float height = 0.0f;
  int orientation = 1;  // 2 vertical
  float paddingTop = 0, paddingLeft = 0, paddingBottom = 0, paddingRight = 0;
  ky2d::VxTextureInfo background;
  float insetsH[2] = {1.0f / 3, 1.0f / 3};
  float insetsV[2] = {1.0f / 3, 1.0f / 3};
  ky2d::VxRichText text;
};

class Animation2InputRichText : public Animation2Input {
 public:
  Animation2InputRichText(std::string folder, const RichViewRequest& request);
  ~Animation2InputRichText() override;
  int inputKind() const override { return 5; }
  void prepare(bool sync, float now) override;
  void start(float) override {}
  void update(float dt) override { time_ += dt; }
  void seek(float now) override;
  void stop() override {}
  void release() override;
  // Looper side: rasterise, then hand the composing to the render thread.
  void run() override;
  int state() const { return state_; }
  int boxWidth() const { return boxWidth_; }
  int boxHeight() const { return boxHeight_; }

 private:
  // Both task interfaces name their operation run; the timeline's is reached through this adapter.
  class ComposeTask : public timeline::TimelineTask {
   public:
    explicit ComposeTask(Animation2InputRichText* owner) : owner_(owner) {}
    void run() override { owner_->compose(); }
    void cancel() override {}

   private:
    Animation2InputRichText* owner_;
  };

  void layout();
  void compose();

  std::string folder_;
  RichViewRequest request_;
  int state_ = 0;
  std::shared_ptr<ky2d::GLTexture> textTexture_;
  int textWidth_ = 64, textHeight_ = 64;
  int boxWidth_ = 0, boxHeight_ = 0;
  std::shared_ptr<ky2d::VxCanvas1> canvas_;
  std::shared_ptr<ComposeTask> composeTask_;
  float time_ = 0.0f;
};

}  // namespace anim
