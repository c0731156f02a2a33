#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Players.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"

namespace anim {

namespace {

// Copies items in cyclic order until the album holds `count`.
void padCyclic(AnimationAlbum& album, size_t count) {
  const size_t n = album.items.size();
  if (n == 0) return;
  album.items.reserve(count);
  for (size_t i = 0; album.items.size() < count; ++i) album.items.push_back(album.items[i % n]);
}

AlbumItems slice(AnimationAlbum& album, size_t from, size_t count) {
  AlbumItems out;
  for (size_t i = from; i < from + count && i < album.items.size(); ++i) out.push_back(&album.items[i]);
  return out;
}

template <typename Entry>
int imagesOf(const Entry& entry) {
  return entry ? entry->images : 0;
}

// The first entry from `from` (then from the start) that fits `remaining`, preferring non-fallback entries; entries
// consuming fewer than one item are passed over (they would never finish the spreading).
template <typename List>
int chooseByCount(const List& list, size_t from, int remaining) {
  auto fits = [&](size_t i, bool allowLesser) {
    const auto& e = list[i];
    return e && e->images >= 1 && e->images <= remaining && (allowLesser || !e->lesser);
  };
  for (size_t i = from; i < list.size(); ++i) {
    if (fits(i, false)) return static_cast<int>(i);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (fits(i, false)) return static_cast<int>(i);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (fits(i, true)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// ---- template2 ---------------------------------------------------------------------------------------------------

Animation2Template2::Animation2Template2(const std::shared_ptr<bean::BNTemplate2>& templ, const std::string& folder)
    : Animation2Template(templ, folder), template2_(templ) {}

void Animation2Template2::buildTimeline(AnimationAlbum* album) {
  if (!album || album->items.empty()) return;
  const auto& t = *template2_;
  if (!t.fadeInStart || !t.fadeInEnd || !t.fadeOutStart || !t.fadeOutEnd) {
    ky2d::vxlog_error(nullptr, "template2 without its four fade key frames cannot be timed");
    rejected_ = true;
    return;
  }
  if (album->items.size() < 3) padCyclic(*album, 3);
  const size_t n = album->items.size();
  const float e = t.fadeInEnd->time, f = t.fadeOutStart->time, d = t.fadeOutEnd->time;
  const float divisor = static_cast<float>(n - 1) * e + static_cast<float>(n) * (f - e);
  if (!(divisor > 0.0f)) {
    ky2d::vxlog_error(nullptr, "template2 fade timings give no story length");
    rejected_ = true;
    return;
  }
  const float g = t.animDuration / divisor;
  const float x = e * g, y = (f - e) * g, z = (d - f) * g;
  std::map<std::string, std::shared_ptr<Animation2InputMedia>> itemInputs;
  std::vector<std::shared_ptr<Animation2Input>> fileInputs;
  static const std::shared_ptr<bean::BNScene> kNoScene;
  float s = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    AlbumItem& item = album->items[i];
    const bool fadeIn = i > 0;
    const bool fadeOut = i + 1 < n;
    auto view = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
    world_->addChild(view);
    view->setScaleMode(t.scaleMode);
    view->resize(static_cast<float>(info_.width), static_cast<float>(info_.height));
    // Each showing has its own input (the same item may come back as a cyclic copy).
    itemInputs.clear();
    BuildContext context{s, s, folder_, properties_, kNoScene, itemInputs, fileInputs};
    auto input = albumMediaInput(context, item, nullptr, view.get(), s, 0);
    input->setPlayVideo(true);
    auto animation = std::make_shared<ky2d::VxKeyFrameAnimation>(static_cast<ky2d::VxAnimableTarget*>(view.get()),
                                                                 s, 0.0f);
    animation->setPrepareTime(1.0f);
    animation->setRepeat(false);
    auto add = [&](const bean::BNKeyFrame& source, float time, int forceVisible) {
      auto frame = std::make_shared<ky2d::VxKeyFrame>();
      copyKeyFrame(*frame, source);
      frame->time = time;
      if (forceVisible >= 0) frame->visible = forceVisible != 0;
      animation->addKeyFrame(frame);
      return time;
    };
    if (fadeIn) add(*t.fadeInStart, 0.0f, -1);
    const float t1 = add(*t.fadeInEnd, fadeIn ? x : 0.0f, -1);
    const float t2 = add(*t.fadeOutStart, t1 + y, fadeOut ? 1 : 0);
    float last = t2;
    if (fadeOut) last = add(*t.fadeOutEnd, t2 + z, -1);
    animation->fitDurationToFrames();
    input->extendRange(s, animation->duration());
    engine_->animationManager()->add(animation);
    registerCaption(item, s);
    const float end = s + last;
    s = end - z;
  }
}

// ---- template4 and template5 -------------------------------------------------------------------------------------

Animation2Template4::Animation2Template4(const std::shared_ptr<bean::BNTemplate4>& templ, const std::string& folder)
    : Animation2Template(templ, folder), template4_(templ) {}

void Animation2Template4::buildTimeline(AnimationAlbum* album) {
  if (!album || album->items.empty()) return;
  const auto& t = *template4_;
  const int p = std::max(0, imagesOf(t.prefixAnim));
  const int sfx = std::max(0, imagesOf(t.suffixAnim));
  if (album->items.size() < static_cast<size_t>(p + sfx)) padCyclic(*album, static_cast<size_t>(p + sfx));
  const size_t n = album->items.size();
  auto storyEnd = [&] { return engine_->animationManager()->endTime(true); };
  buildScene(t.prefixAnim, slice(*album, 0, static_cast<size_t>(p)));
  float t0 = storyEnd();
  buildCoverScene(t.coverPrefix, 0.0f, t0);
  const size_t middle = n - static_cast<size_t>(p) - static_cast<size_t>(sfx);
  if (middle > 0) {
    spreadPrimary(slice(*album, static_cast<size_t>(p), middle));
    const float t1 = storyEnd();
    buildCoverScene(t.coverPrimary, t0, t1);
    t0 = t1;
  }
  buildScene(t.suffixAnim, slice(*album, n - static_cast<size_t>(sfx), static_cast<size_t>(sfx)));
  const float t2 = storyEnd();
  buildCoverScene(t.coverSuffix, t0, t2);
  buildCoverScene(t.bottomAnim, 0.0f, t2);
  buildCoverScene(t.coverAnim, 0.0f, t2);
}

void Animation2Template4::spreadPrimary(const AlbumItems& middle) {
  const auto& scenes = template4_->primaryAnims;
  const size_t k = scenes.size();
  size_t a = 0, b = 0;
  auto sizeOf = [&](size_t i) { return scenes[i] ? scenes[i]->images : 0; };
  auto find = [&](auto fits) -> int {
    for (size_t i = b; i < k; ++i) {
      if (fits(i)) return static_cast<int>(i);
    }
    for (size_t i = 0; i < k; ++i) {
      if (fits(i)) return static_cast<int>(i);
    }
    return -1;
  };
  auto build = [&](int index, size_t count) {
    AlbumItems items(middle.begin() + static_cast<long>(a), middle.begin() + static_cast<long>(a + count));
    buildScene(scenes[static_cast<size_t>(index)], items);
    a += count;
    b = static_cast<size_t>(index) + 1;
    if (b >= k) b = 0;
  };
  while (a < middle.size()) {
    size_t r = 0;
    while (a + r < middle.size() && middle[a + r]->kind != 2) ++r;
    if (r > 0) {
      while (r > 0) {
        const int index = find([&](size_t i) { return sizeOf(i) >= 1 && static_cast<size_t>(sizeOf(i)) <= r; });
        if (index < 0) {
          ky2d::vxlog_error(nullptr, "No match scene 1!!");
          a += r;
          break;
        }
        const size_t count = static_cast<size_t>(sizeOf(static_cast<size_t>(index)));
        build(index, count);
        r -= count;
      }
    } else {
      const int index = find([&](size_t i) { return sizeOf(i) == 1; });
      if (index < 0) {
        ky2d::vxlog_error(nullptr, "No match scene 2!!");
        ++a;
      } else {
        build(index, 1);
      }
    }
  }
}

Animation2Template5::Animation2Template5(const std::shared_ptr<bean::BNTemplate5>& templ, const std::string& folder)
    : Animation2Template4(templ, folder) {}

void Animation2Template5::spreadPrimary(const AlbumItems& middle) {
  const auto& scenes = template4_->primaryAnims;
  size_t consumed = 0, b = 0;
  while (consumed < middle.size()) {
    const int index = chooseByCount(scenes, b, static_cast<int>(middle.size() - consumed));
    if (index < 0) {
      ky2d::vxlog_error(nullptr, "No match scene 1!!");
      return;
    }
    const size_t count = static_cast<size_t>(scenes[static_cast<size_t>(index)]->images);
    AlbumItems items(middle.begin() + static_cast<long>(consumed),
                     middle.begin() + static_cast<long>(consumed + count));
    buildScene(scenes[static_cast<size_t>(index)], items);
    consumed += count;
    b = static_cast<size_t>(index) + 1;
    if (b >= scenes.size()) b = 0;
  }
}

// ---- template6 ---------------------------------------------------------------------------------------------------

Animation2Template6::Animation2Template6(const std::shared_ptr<bean::BNTemplate6>& templ, const std::string& folder)
    : Animation2Template(templ, folder), template6_(templ) {}

void Animation2Template6::buildGroup(const bean::BNSceneGroup& group, const AlbumItems& items) {
  for (const auto& scene : group.scenes) buildScene(scene, items);
}

void Animation2Template6::buildTimeline(AnimationAlbum* album) {
  if (!album || album->items.empty()) return;
  const auto& t = *template6_;
  const int p = std::max(0, imagesOf(t.prefixAnim));
  const int sfx = std::max(0, imagesOf(t.suffixAnim));
  if (album->items.size() < static_cast<size_t>(p + sfx)) padCyclic(*album, static_cast<size_t>(p + sfx));
  const size_t n = album->items.size();
  auto storyEnd = [&] { return engine_->animationManager()->endTime(true); };
  buildGroup(*t.prefixAnim, slice(*album, 0, static_cast<size_t>(p)));
  float t0 = storyEnd();
  buildCoverScene(t.coverPrefix, 0.0f, t0);
  const size_t middleCount = n - static_cast<size_t>(p) - static_cast<size_t>(sfx);
  if (middleCount > 0) {
    const AlbumItems middle = slice(*album, static_cast<size_t>(p), middleCount);
    const auto& groups = t.primaryAnims;
    if (groups.empty()) {
      ky2d::vxlog_error(nullptr, "template6 has middle items but no primary group");
      rejected_ = true;
      return;
    }
    size_t consumed = 0, c = 0;
    while (consumed < middle.size() && !groups.empty()) {
      const int index = chooseByCount(groups, c, static_cast<int>(middle.size() - consumed));
      if (index >= 0) {
        const size_t count = static_cast<size_t>(groups[static_cast<size_t>(index)]->images);
        buildGroup(*groups[static_cast<size_t>(index)],
                   AlbumItems(middle.begin() + static_cast<long>(consumed),
                              middle.begin() + static_cast<long>(consumed + count)));
        consumed += count;
        c = static_cast<size_t>(index) + 1;
        if (c >= groups.size()) c = 0;
        continue;
      }
      // Nothing fits: the group at c takes the rest, padded cyclically to its size.
      const auto& group = *groups[c];
      AlbumItems rest(middle.begin() + static_cast<long>(consumed), middle.end());
      const size_t remaining = rest.size();
      for (size_t i = 0; rest.size() < static_cast<size_t>(std::max(0, group.images)); ++i) {
        rest.push_back(rest[i % remaining]);
      }
      buildGroup(group, rest);
      break;
    }
    const float t1 = storyEnd();
    buildCoverScene(t.coverPrimary, t0, t1);
    t0 = t1;
  }
  buildGroup(*t.suffixAnim, slice(*album, n - static_cast<size_t>(sfx), static_cast<size_t>(sfx)));
  const float t2 = storyEnd();
  buildCoverScene(t.coverSuffix, t0, t2);
  buildCoverScene(t.bottomAnim, 0.0f, t2);
  buildCoverScene(t.coverAnim, 0.0f, t2);
}

}  // namespace anim
