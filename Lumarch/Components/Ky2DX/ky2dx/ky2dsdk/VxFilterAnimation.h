#pragma once
// Key-frame animations of filter parameters (blur radius, grey strength, track streak) and of effect views (haze,
// twist, various, incise, roller), and VxCrossFrame, a transform key frame that moves along a circular arc. They
// run on the timeline of VxBaseAnimation; each keeps its frames sorted lazily and, in apply, interpolates the two
// frames around the local time and pushes the values into the target through its setters (whose thresholds apply).
// A filter animation marks its filter dynamic, so whatever consumes the output re-renders it every frame.
#include <memory>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"

namespace ky2d {

class VxFilter;
class VxEffect;
class VxBlurFilter;
class VxGrayFilter;
class VxTrackFilter;
class VxHazeEffect;
class VxTwistEffect;
class VxVariousEffect;
class VxInciseEffect;
class VxRollerEffect;

class VxFilterFrame : public VxBaseFrame {
 public:
  bool enabled = true;
};

class VxEffectFrame : public VxBaseFrame {
 public:
  bool enabled = true;
};

class VxBlurFilterFrame : public VxFilterFrame {
 public:
  float radius = 3.0f;
};

class VxGrayFilterFrame : public VxFilterFrame {
 public:
  float strength = 1.0f;
};

class VxTrackFilterFrame : public VxFilterFrame {
 public:
  float orientation = 0.0f;  // radians
  float length = 10.0f;
  int sections = 5;
};

class VxHazeFrame : public VxEffectFrame {
 public:
  float value = 0.0f;
};

class VxTwistFrame : public VxEffectFrame {
 public:
  float value = 0.0f;
};

class VxVariousFrame : public VxEffectFrame {
 public:
  float value = 0.0f;
};

class VxInciseFrame : public VxEffectFrame {
 public:
  float horiRate = 1.0f;
  float vertRate = 1.0f;
};

class VxRollerFrame : public VxEffectFrame {
 public:
  VxVec2 startPosition{-10001.0f, -10001.0f};
  VxVec2 endPosition{-10000.0f, -10000.0f};
};

// The frame list shared by the animations of this file.
template <typename Frame>
class VxFramedAnimation : public VxBaseAnimation {
 public:
  using VxBaseAnimation::VxBaseAnimation;
  void addFrame(const std::shared_ptr<Frame>& frame) {
    if (!frame) return;
    frames_.push_back(frame);
    sorted_ = false;
  }
  int frameCount() const override { return static_cast<int>(frames_.size()); }
  VxBaseFrame* frameAt(int index) const override {
    if (index < 0 || static_cast<size_t>(index) >= frames_.size()) return nullptr;
    return frames_[static_cast<size_t>(index)].get();
  }
  void clearFrames() override {
    frames_.clear();
    sorted_ = false;
  }
  void update(float dt) override {
    if (!sorted_) {
      vxsort_frames(frames_, sortedFrames_, lastFrameTime_, duration_);
      sorted_ = true;
    }
    autoReverse_ = false;
    interpolator_ = nullptr;
    VxBaseAnimation::update(dt);
  }

 protected:
  // prev and next around `time`, with the eased fraction; false without frames.
  bool around(float time, Frame*& prev, Frame*& next, float& k) const {
    vxfind_frames(sortedFrames_, time, prev, next);
    k = 0.0f;
    if (prev && next) k = vxframe_fraction(*prev, *next, time);
    return prev || next;
  }

  std::vector<std::shared_ptr<Frame>> frames_;
  std::vector<std::shared_ptr<Frame>> sortedFrames_;
  float lastFrameTime_ = 0.0f;
  bool sorted_ = false;
};

template <typename Frame>
class VxFilterAnimation : public VxFramedAnimation<Frame> {
 public:
  // Takes the filter itself and marks it dynamic.
  VxFilterAnimation(VxFilter* filter, float delay, float duration);
  VxFilter* filter() const;
};

template <typename Frame>
class VxEffectAnimation : public VxFramedAnimation<Frame> {
 public:
  using VxFramedAnimation<Frame>::VxFramedAnimation;
};

class VxBlurFilterAnimation : public VxFilterAnimation<VxBlurFilterFrame> {
 public:
  using VxFilterAnimation::VxFilterAnimation;
  void apply(VxTarget* target, float duration, float time) override;
};

class VxGrayFilterAnimation : public VxFilterAnimation<VxGrayFilterFrame> {
 public:
  using VxFilterAnimation::VxFilterAnimation;
  void apply(VxTarget* target, float duration, float time) override;
};

class VxTrackFilterAnimation : public VxFilterAnimation<VxTrackFilterFrame> {
 public:
  using VxFilterAnimation::VxFilterAnimation;
  void apply(VxTarget* target, float duration, float time) override;
};

class VxHazeAnimation : public VxEffectAnimation<VxHazeFrame> {
 public:
  VxHazeAnimation(VxHazeEffect* target, float delay, float duration);
  void apply(VxTarget* target, float duration, float time) override;
};

class VxTwistAnimation : public VxEffectAnimation<VxTwistFrame> {
 public:
  VxTwistAnimation(VxTwistEffect* target, float delay, float duration);
  void apply(VxTarget* target, float duration, float time) override;
};

class VxVariousAnimation : public VxEffectAnimation<VxVariousFrame> {
 public:
  VxVariousAnimation(VxVariousEffect* target, float delay, float duration);
  void apply(VxTarget* target, float duration, float time) override;
};

class VxInciseAnimation : public VxEffectAnimation<VxInciseFrame> {
 public:
  VxInciseAnimation(VxInciseEffect* target, float delay, float duration);
  void apply(VxTarget* target, float duration, float time) override;
};

class VxRollerAnimation : public VxEffectAnimation<VxRollerFrame> {
 public:
  VxRollerAnimation(VxRollerEffect* target, float delay, float duration);
  void apply(VxTarget* target, float duration, float time) override;
};

// A transform key frame whose position moves along the circle through this frame's position, `controlPoint` and the
// next frame's position (computed once, on first use). Collinear points have no circle: the frame then moves along
// the straight line.
class VxCrossFrame : public VxKeyFrame {
 public:
  void interpolate(VxKeyFrame& out, const VxKeyFrame& next, float fraction) override;

  VxVec3 controlPoint{0, 0, 0};
  bool clockwise = true;

  const VxVec2& centre() const { return centre_; }
  float radius() const { return radius_; }
  float startAngle() const { return startAngle_; }
  float endAngle() const { return endAngle_; }
  bool isStraight() const { return straight_; }

 private:
  const VxKeyFrame* nextFrame_ = nullptr;  // the frame the arc was computed for; not owned
  VxVec2 centre_{0, 0};
  float radius_ = 0.0f;
  float startAngle_ = 0.0f;
  float endAngle_ = 0.0f;
  bool straight_ = false;
};

}  // namespace ky2d
