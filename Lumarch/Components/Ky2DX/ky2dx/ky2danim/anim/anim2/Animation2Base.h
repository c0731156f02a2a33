/*
 * Turns a template and an album into a story that can be played frame by frame. prepare comes
 * first: it builds the scene through the virtual hooks that a concrete player fills and the shared
 * building operations. After that renderFrame moves the time on, draws the frame and mixes the
 * sound for the same stretch of time, and audioData hands that sound out. Captions and widgets use
 * one record type, PanelEntry, in two maps keyed by id.
 */
#pragma once
// The abstract template player: it owns everything a story needs at play time (the template, the engine and its
// camera, the caption and widget layers, the timeline, the mixer and its PCM buffer, the inputs, the caption map)
// and runs the frame loop. Concrete players (templates 2 to 6) only add scene building. One thread drives a player:
// the one that prepared it, with its GL context current.
#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

namespace bean {
class BNFilter;
class BNFrame;
class BNJson;
class BNKeyFrame;
class BNTemplate;
class BNWidget;
}  // namespace bean

namespace ky2d {
class VxBaseAnimation;
class VxEngine;
class VxFilter;
class VxInterpolator;
class VxKeyFrame;
class VxKeyFrameAnimation;
class VxElement;
class VxNode;
class VxTexturable;
class VxWorld;
struct VxRippleSource;
}  // namespace ky2d

namespace timeline {
class TimelineController;
}

namespace anim {

class Animation2Input;
class Animation2InputMedia;
class Animation2InputRichText;
class Animation2InputRipple;
struct RichViewRequest;
struct BuildContext;

// The defaults fix the sound per frame: 44100 samples a second at 30 frames a second make 1470
// sample frames, or 2940 values of 16 bits for two channels. A template that asks for 24 frames a
// second still plays at 30.
struct AnimationInfo {
  float duration = 0.0f;
  int width = 0;
  int height = 0;
  int frameRate = 30;
  int channels = 2;
  int sampleRate = 44100;
  int bitsPerSample = 16;
};

// An empty filterPath is not the same as no filter: the template's own colour filter then applies.
// emptyFilter is what asks for plain colours.
struct AnimationOptions {
  std::string filterPath;
  bool emptyFilter = false;
  AudioVolumes volumes;
};

struct MusicRange {
  float start = 0.0f;
  float length = -1.0f;
};

// item is an index into the album, and the times are in seconds. Where scenes overlap, length
// stops at the next scene's start: a 2 s scene followed by one with offset -0.5 reports 1.5.
struct SceneTime {
  int item = 0;
  float start = 0.0f;
  float length = 0.0f;
};

struct WidgetTime {
  int id = 0;
  float start = 0.0f;
  float length = 0.0f;
};

// A caption panel of an album item, or a free widget.
struct PanelEntry {
  int id = 0;
  std::string text;
  PropertyMap properties;
  std::string widgetPath;
  std::shared_ptr<bean::BNWidget> widget;
  std::shared_ptr<ky2d::VxNode> holder;
  std::shared_ptr<ky2d::VxNode> panel;
  std::shared_ptr<ky2d::VxNode> frame;
  std::vector<std::shared_ptr<Animation2Input>> missions;
  float start = 0.0f;
  float length = 0.0f;
  std::shared_ptr<ky2d::VxKeyFrameAnimation> holderAnimation;
  std::shared_ptr<ky2d::VxKeyFrameAnimation> panelAnimation;
};

class AnimationPlayer : public ky2d::VxBase {};

class Animation2Base : public AnimationPlayer {
 public:
  Animation2Base(const std::shared_ptr<bean::BNTemplate>& templ, const std::string& folder);
  ~Animation2Base() override;

  virtual bool prepare(AnimationAlbum* album, const AnimationOptions& options);
  virtual const AnimationInfo* info() const { return &info_; }
  // Copies of an item that a template adds to fill its time are not listed: one photo in a 15 s
  // template2 gives one entry.
  virtual bool sceneTimes(std::vector<SceneTime>& out) const;
  virtual const char* toJson();
  virtual const std::int16_t* audioData() const;
  virtual float currentTime() const { return currentTime_; }
  virtual void seek(float t);
  // With advance false the current time is drawn again and audioFrames becomes 0. With advance
  // true the result turns false at the end of the story, and asking once more gives false again.
  virtual bool renderFrame(bool flipY, bool advance, int* audioFrames);
  virtual void release();
  virtual void setMusic(const std::string& path);
  virtual void setMusicRange(const MusicRange& range);
  virtual void setVolumes(const AudioVolumes& volumes);
  virtual void setFilter(const AnimationOptions& options);
  virtual void setFilterIntensity(float intensity);
  // Offline, time moves by a fixed frame step and not by the clock, so the frames do not depend on
  // how long drawing takes.
  virtual void setOfflineMode(bool offline) { offline_ = offline; }

  // Caption and widget editing (no caller in the program yet).
  virtual void setCaptionWidget(int id, const std::string& path) = 0;
  virtual void setAllCaptionWidgets(const std::string& path) = 0;
  // Positions are those of the panel's centre, measured from the middle of the story with y
  // upwards: 14 px from the left and 11 px from the top of a 160 x 90 story is (-66, 34).
  virtual void captionPosition(int id, float out[2]) = 0;
  virtual void captionSize(int id, float out[2]) = 0;
  virtual void setCaptionFrameVisible(int id, bool visible) = 0;
  virtual void setAllCaptionFramesVisible(bool visible) = 0;
  virtual void moveCaption(int id, float x, float y) = 0;
  virtual void moveAllCaptions(float x, float y) = 0;
  virtual void setCaptionText(int id, const std::string& text) = 0;
  // A negative id asks for a new one, and an id in use replaces that widget. The result is the
  // widget's id, or -1 when its file is missing.
  virtual int addWidget(int id, const std::string& path, float start) = 0;
  virtual void listWidgets(std::vector<WidgetTime>& out) = 0;
  virtual void replaceWidget(int id, const std::string& path) = 0;
  virtual void removeWidget(int id) = 0;
  virtual void widgetPosition(int id, float out[2]) = 0;
  virtual void widgetSize(int id, float out[2]) = 0;
  virtual void moveWidget(int id, float x, float y) = 0;
  virtual void setWidgetFrameVisible(int id, bool visible) = 0;
  virtual void buildTimeline(AnimationAlbum* album) = 0;
  virtual void onRelease() = 0;
  virtual void spareHook(float seconds) = 0;
  virtual void buildCaptionWidgets() = 0;

  // ---- building operations (during preparation, on the preparing thread) ----
  void copyKeyFrame(ky2d::VxKeyFrame& out, const bean::BNKeyFrame& in);
  std::shared_ptr<ky2d::VxInterpolator> interpolatorFor(const bean::BNFrame* frame);
  float applyElement(ky2d::VxNode& view, const bean::BNJson& object);
  void applyElementStyle(ky2d::VxElement& node, const bean::BNJson& object);
  std::shared_ptr<ky2d::VxKeyFrameAnimation> makeDefaultAnimation(const std::shared_ptr<ky2d::VxNode>& node,
                                                                  float delay);
  std::shared_ptr<ky2d::VxKeyFrameAnimation> makeVisibleSpan(const std::shared_ptr<ky2d::VxNode>& node, float a,
                                                             float b);
  // a and b are start and end, not start and length, and key-frame times count from a. For 2 to 6
  // the delay is 2 and the alphas 0, 1, 1, 0 stand at 0, 0.6, 3.4 and 4.
  std::shared_ptr<ky2d::VxKeyFrameAnimation> makeFadeSpan(const std::shared_ptr<ky2d::VxNode>& node, float a,
                                                          float b);
  // Lengthens the animation to the shorter of the item's play length and its media, and returns
  // the new end, delay included. A 3 s animation with delay 1, a play length of 8 s and 10 s of
  // media grows by 5 s and ends at 9.
  float stretchForVideo(ky2d::VxBaseAnimation& animation, const AlbumItem& item, Animation2Input* input);
  float applyBind(ky2d::VxBaseAnimation& animation, float stretch);
  std::shared_ptr<Animation2InputMedia> albumMediaInput(BuildContext& context, AlbumItem& item,
                                                        const bean::BNJson* object, ky2d::VxTexturable* target,
                                                        float start, int slot);
  std::shared_ptr<Animation2InputMedia> templateMediaInput(BuildContext& context, const std::string& path,
                                                           bool hollow, bool split, bool rgb2a,
                                                           ky2d::VxTexturable* target, int slot);
  std::shared_ptr<Animation2InputRipple> rippleInput(BuildContext& context,
                                                     const std::vector<ky2d::VxRippleSource>& waves,
                                                     ky2d::VxTexturable* target, int slot);
  std::shared_ptr<Animation2InputRichText> richTextInput(BuildContext& context, const RichViewRequest& request,
                                                         ky2d::VxTexturable* target, int slot);
  std::shared_ptr<ky2d::VxFilter> makeMediaFilter(const AlbumItem& item, Animation2Input* input,
                                                  const bean::BNFilter* filter, int width, int height, float start);
  std::shared_ptr<ky2d::VxFilter> makeRenderFilter(const std::string& folder, const bean::BNFilter* filter,
                                                   int width, int height, float start);

  // For tests and the bridge.
  ky2d::VxEngine* engine() const { return engine_.get(); }
  timeline::TimelineController* timelineController() const { return timeline_.get(); }
  AudioMixerInput* mixer() const { return mixer_.get(); }
  const std::vector<std::shared_ptr<Animation2Input>>& inputs() const { return inputs_; }
  const std::map<int, PanelEntry>& captions() const { return captions_; }
  const std::shared_ptr<bean::BNTemplate>& templateObject() const { return template_; }
  const std::string& folder() const { return folder_; }
  bool isOffline() const { return offline_; }
  float timeStep(bool advance);

 protected:
  int mixAudio(float dt);
  // The colour-table path the filter rule gives (options' path, else the template's colour filter), or empty.
  std::string lookupPath(const std::string& optionsPath) const;
  std::shared_ptr<ky2d::VxFilter> colourFilterFor(Animation2Input& input, const std::string& path);
  void hideAll(ky2d::VxNode& node);

  AnimationInfo info_;
  std::shared_ptr<bean::BNTemplate> template_;
  std::string folder_;
  PropertyMap properties_;
  std::string filterPath_;
  bool emptyFilter_ = false;
  AudioVolumes volumes_;
  rapidjson::Document document_;
  std::string json_;
  std::shared_ptr<timeline::TimelineController> timeline_;
  std::shared_ptr<ky2d::VxInterpolator> interpolators_[10];
  std::shared_ptr<AudioMixerInput> mixer_;
  std::shared_ptr<AudioBuffer> pcm_;
  ky2d::VxOpenGL glState_;
  // Whatever release has not dropped by then is destroyed in reverse order of declaration:
  // widgets, captions and inputs first, then the world, the engine and last glState_. A new member
  // that uses the engine while it is destroyed therefore belongs below this line.
  std::shared_ptr<ky2d::VxEngine> engine_;
  std::shared_ptr<ky2d::VxWorld> world_;
  std::vector<std::shared_ptr<Animation2Input>> inputs_;
  std::shared_ptr<ky2d::VxNode> captionLayer_;
  std::map<int, PanelEntry> captions_;
  std::shared_ptr<ky2d::VxNode> widgetLayer_;
  int widgetCounter_ = 0;
  std::map<int, PanelEntry> widgets_;
  // Set by a player whose template cannot lay out this album; prepare then fails.
  bool rejected_ = false;
  std::int64_t lastStepMs_ = 0;
  float currentTime_ = 0.0f;
  bool offline_ = false;
};

}  // namespace anim
