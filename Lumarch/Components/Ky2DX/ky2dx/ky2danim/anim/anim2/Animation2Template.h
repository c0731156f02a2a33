#pragma once
// The scene builders shared by the template players: a template scene plus the album items handed to it become a
// subtree of render-core nodes and a set of timed animations, laid out one after another on the story's time
// line. Also the caption panels and free widgets over the story.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"

namespace bean {
class BNAnimation;
class BNKeyFrameAnimation;
class BNScene;
class BNSection;
}  // namespace bean

namespace ky2d {
class VxElement;
}

namespace anim {

struct BuildContext {
  float sceneStart = 0.0f;
  float cursor = 0.0f;
  const std::string& folder;
  const PropertyMap& properties;
  const std::shared_ptr<bean::BNScene>& scene;
  std::map<std::string, std::shared_ptr<Animation2InputMedia>>& itemInputs;
  std::vector<std::shared_ptr<Animation2Input>>& fileInputs;
};

using AlbumItems = std::vector<AlbumItem*>;

class Animation2Template : public Animation2Base {
 public:
  Animation2Template(const std::shared_ptr<bean::BNTemplate>& templ, const std::string& folder);

  void buildScene(const std::shared_ptr<bean::BNScene>& scene, const AlbumItems& items);
  void buildCoverScene(const std::shared_ptr<bean::BNScene>& cover, float start, float end);
  float buildSceneViews(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& node,
                        const std::vector<std::shared_ptr<bean::BNJson>>& views, const AlbumItems& items);
  float buildElement(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                     const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items);
  float buildChildElements(float parentStart, BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                           const std::vector<std::shared_ptr<bean::BNJson>>& children, const AlbumItems& items);
  float sectionStart(const BuildContext& context, const ky2d::VxNode& parent, const bean::BNSection& section);
  float namedEndTime(const ky2d::VxNode& parent, const std::string& name);
  float boundStretch(const ky2d::VxNode& parent, const std::string& name);
  float stretchToChildren(ky2d::VxNode& node, ky2d::VxBaseAnimation& animation);
  void registerCaption(const AlbumItem& item, float start);
  std::shared_ptr<ky2d::VxKeyFrameAnimation> makeElementAnimation(const BuildContext& context, float start,
                                                                  const bean::BNKeyFrameAnimation& object,
                                                                  ky2d::VxElement& target);
  std::shared_ptr<ky2d::VxKeyFrameAnimation> makeSceneAnimation(float start, const bean::BNKeyFrameAnimation& object,
                                                                ky2d::VxElement& target);
  void addKeyFrames(ky2d::VxKeyFrameAnimation& animation, const std::vector<std::shared_ptr<bean::BNKeyFrame>>& frames);

  // Captions and widgets.
  void setCaptionWidget(int id, const std::string& path) override;
  void setAllCaptionWidgets(const std::string& path) override;
  void captionPosition(int id, float out[2]) override;
  void captionSize(int id, float out[2]) override;
  void setCaptionFrameVisible(int id, bool visible) override;
  void setAllCaptionFramesVisible(bool visible) override;
  void moveCaption(int id, float x, float y) override;
  void moveAllCaptions(float x, float y) override;
  void setCaptionText(int id, const std::string& text) override;
  int addWidget(int id, const std::string& path, float start) override;
  void listWidgets(std::vector<WidgetTime>& out) override;
  void replaceWidget(int id, const std::string& path) override;
  void removeWidget(int id) override;
  void widgetPosition(int id, float out[2]) override;
  void widgetSize(int id, float out[2]) override;
  void moveWidget(int id, float x, float y) override;
  void setWidgetFrameVisible(int id, bool visible) override;
  void buildCaptionWidgets() override;

  // The position a widget's placement flags and margins give, clamped to the story.
  void placement(int flags, int marginH, int marginV, float out[2]) const;
  void clampPosition(float& x, float& y) const;

 protected:
  // The end time of an element made by the per-kind builders below.
  float finishView(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                   const std::shared_ptr<ky2d::VxNode>& view, const bean::BNJson& object, float start,
                   Animation2Input* albumInput, AlbumItem* item, Animation2Input* fileInput, bool fedByMedia);
  float buildComplex(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                     const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items, float start);
  float buildEffectView(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                        const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items, float start);
  std::string expandedPath(const BuildContext& context, const std::string& name) const;
  std::string expand(const BuildContext& context, const std::string& text, const PropertyMap* properties) const;
  void buildPanel(PanelEntry& entry, float start, float end, const PropertyMap& properties, bool caption);
  void clearPanel(PanelEntry& entry);
  void moveEntry(PanelEntry& entry, float x, float y);
  void reapplyCurrentTime();
};

}  // namespace anim
