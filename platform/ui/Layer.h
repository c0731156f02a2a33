#pragma once
// Layers: a tree of rectangles that show contents with an opacity and a scale, and the animations attached to
// them (LayerAnimation.h). A painting view (LayerHostView) draws a tree from its root; the model itself is plain
// C++ and knows nothing of painting beyond the contents' pixel size.
//
// Geometry: a layer's position is its centre in its superlayer's coordinates (y down); its frame is the rectangle
// of its bounds size around that centre, before its scale. The scale and the opacity apply to the layer and its
// sublayers; an opacity multiplies with the superlayers'.
//
// Time: a layer's time is its superlayer's time (the media clock's for a root) run through the layer's own
// beginTime, speed and timeOffset: (parent − beginTime) × speed + timeOffset. Setting speed 0 and timeOffset to
// the layer's current time freezes its animations there; speed 1, timeOffset 0 and a beginTime that accounts for
// the frozen stretch lets them go on.
//
// Changes never animate by themselves: a property set is painted as set at the next paint. Changes made inside a
// LayerTransaction reach the root's change handler once, when the outermost transaction ends.
//
// Main thread only. Sublayers are held by their superlayer; a layer keeps a plain pointer to its superlayer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/LayerAnimation.h"

namespace platform {

// What a layer shows. The painting view knows the concrete kinds; the model needs only the pixel size. Contents
// are immutable once made, so layers can share them.
class LayerContents {
 public:
  virtual ~LayerContents() = default;
  virtual LayerSize pixelSize() const = 0;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  using ChangeHandler = std::function<void()>;

  static std::shared_ptr<Layer> create();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  // Attached animations go with the layer without their stop handlers being called.
  ~Layer();

  // Geometry.
  LayerRect frame() const;
  void setFrame(const LayerRect& frame);  // sets the bounds size and the position
  LayerSize boundsSize() const { return boundsSize_; }
  void setBoundsSize(LayerSize size);
  LayerPoint position() const { return props_.position; }
  void setPosition(LayerPoint p);

  // Appearance. Defaults: opacity 1, scale 1, shown, no contents, no background.
  double opacity() const { return props_.opacity; }
  void setOpacity(double o);
  double scale() const { return props_.scale; }
  void setScale(double s);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  const std::shared_ptr<const LayerContents>& contents() const { return contents_; }
  // The contents fill the bounds (stretched); none shows nothing but the background.
  void setContents(std::shared_ptr<const LayerContents> contents);
  // 0xAARRGGBB, painted under the contents; nothing by default.
  std::optional<std::uint32_t> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<std::uint32_t> argb);

  // Tree. A sublayer added later lies above the earlier ones.
  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);  // moves it from its current superlayer
  void removeFromSuperlayer();

  // Timing (see above). Defaults: beginTime 0, speed 1, timeOffset 0.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t);
  double speed() const { return speed_; }
  void setSpeed(double s);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t);
  // The layer's own time at a time of the media clock.
  double convertTime(double mediaTime) const;

  // Animations. addAnimation attaches a copy under `key`, replacing (and stopping) one already there; an empty key
  // never replaces anything. A copy with beginTime 0 begins at the layer's current time (MediaClock::now()).
  void addAnimation(const std::shared_ptr<LayerAnimation>& animation, const std::string& key);
  std::shared_ptr<const LayerAnimation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;  // in the order attached; empty keys included
  bool hasAnimations() const { return !animations_.empty(); }
  // Stops the animations (stop handlers with false, for those not yet ended) and drops them.
  void removeAnimation(const std::string& key);
  void removeAllAnimations();

  // The layer's own values, and what is painted at a media time (its animations applied in the order attached).
  LayerProperties properties() const { return props_; }
  LayerProperties presentation(double mediaTime) const;

  // Brings the tree under this layer to a media time: animations whose time has run out end (stop handlers with
  // true, run after the whole tree was looked at) and those removed on completion go. Returns whether an
  // animation in the tree still moves (its time runs and it has not ended), i.e. whether painting must go on.
  bool advance(double mediaTime);
  // Whether advance() has work in the tree under this layer: an animation that has not ended and whose time runs.
  // Changes nothing.
  bool hasRunningAnimations() const;

  // Told of changes in the tree under this layer (meant for a root: the painting view). Changes of sublayers reach
  // the handler of the nearest layer above them that has one.
  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

 private:
  struct Attached {
    std::string key;
    std::shared_ptr<LayerAnimation> animation;
    bool ended = false;  // its stop handler has run with true
  };
  using Stopped = std::vector<std::pair<std::shared_ptr<LayerAnimation>, bool>>;

  Layer() = default;
  void changed();
  double effectiveSpeed() const;
  bool collectEnded(double mediaTime, Stopped& out);
  static void notifyStopped(const Stopped& stopped);

  LayerSize boundsSize_;
  LayerProperties props_;
  bool hidden_ = false;
  std::shared_ptr<const LayerContents> contents_;
  std::optional<std::uint32_t> background_;
  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  double beginTime_ = 0;
  double speed_ = 1;
  double timeOffset_ = 0;
  std::vector<Attached> animations_;
  ChangeHandler changeHandler_;

  friend class LayerTransaction;
};

// Groups layer changes: the change handlers run once, when the outermost transaction ends. There are no implicit
// animations to turn off; setDisableActions only records the caller's intent. Main thread only; nests.
class LayerTransaction {
 public:
  LayerTransaction();
  ~LayerTransaction();
  LayerTransaction(const LayerTransaction&) = delete;
  LayerTransaction& operator=(const LayerTransaction&) = delete;

  static void setDisableActions(bool disable);
  static bool disableActions();
};

}  // namespace platform
