#pragma once
// The concrete template players: how each template kind spreads the album over its scenes. "template2" shows every
// item full screen in turn with cross-fades; "template3"/"template4" spread the middle items by media kind;
// "template5" by count; "template6" over groups of scenes.
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Template.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxMath.h"

namespace bean {
class BNTemplate2;
class BNTemplate4;
class BNTemplate5;
class BNTemplate6;
class BNSceneGroup;
}  // namespace bean

namespace anim {

class Animation2Template2 : public Animation2Template {
 public:
  Animation2Template2(const std::shared_ptr<bean::BNTemplate2>& templ, const std::string& folder);
  void buildTimeline(AnimationAlbum* album) override;
  void onRelease() override {}
  void spareHook(float) override {}

 private:
  std::shared_ptr<bean::BNTemplate2> template2_;
};

class Animation2Template4 : public Animation2Template {
 public:
  Animation2Template4(const std::shared_ptr<bean::BNTemplate4>& templ, const std::string& folder);
  void buildTimeline(AnimationAlbum* album) override;
  void onRelease() override {}
  void spareHook(float) override {}

 protected:
  // The middle items over the primary scenes; template4 by media kind, template5 by count.
  virtual void spreadPrimary(const AlbumItems& middle);
  std::shared_ptr<bean::BNTemplate4> template4_;
};

class Animation2Template5 : public Animation2Template4 {
 public:
  Animation2Template5(const std::shared_ptr<bean::BNTemplate5>& templ, const std::string& folder);

 protected:
  void spreadPrimary(const AlbumItems& middle) override;
};

class Animation2Template6 : public Animation2Template {
 public:
  Animation2Template6(const std::shared_ptr<bean::BNTemplate6>& templ, const std::string& folder);
  void buildTimeline(AnimationAlbum* album) override;
  void onRelease() override {}
  void spareHook(float) override {}

 private:
  void buildGroup(const bean::BNSceneGroup& group, const AlbumItems& items);
  std::shared_ptr<bean::BNTemplate6> template6_;
};

// A closing chapter interface; no player makes one.
class AnimationChapter : public ky2d::VxBase {};
class Animation2Suffix : public AnimationChapter {
 public:
  virtual const void* payload() const { return &payload_; }
  virtual ky2d::VxVec4 emptyValue() const { return {}; }  // all zero
  virtual void spare0() {}
  virtual int spare1() { return 0; }
  virtual void spare2() {}
  virtual int spare3() { return 0; }

 private:
  int payload_ = 0;
};

}  // namespace anim
