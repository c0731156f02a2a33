#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"

#include <algorithm>
#include <ctime>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"

namespace anim {

namespace {

void fillProperties(AnimationAlbum& album, const CaptionTexts& texts, const char* defaultUser) {
  album.properties["headuser"] = texts.headUser;
  album.properties["user"] = texts.user.empty() ? defaultUser : texts.user;
  album.properties["title"] = texts.title;
  album.properties["subtitle"] = texts.subtitle;
  album.properties["words"] = texts.words;
  if (texts.date) {
    const std::time_t seconds = static_cast<std::time_t>(*texts.date);
    std::tm local{};
    char text[32] = {0};
    if (localtime_r(&seconds, &local) && std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local) > 0) {
      album.properties["time"] = text;
    }
  }
}

AnimationAlbum* build(const std::vector<StoryMediaRecord>& records, const CaptionTexts& texts, bool storyItems) {
  if (records.empty()) return nullptr;
  auto* album = new AnimationAlbum();
  for (size_t i = 0; i < records.size(); ++i) {
    const StoryMediaRecord& record = records[i];
    AlbumItem item;
    // Numbered by position: the caption map is keyed by this number, so every item keeps its own caption.
    item.number = static_cast<std::int32_t>(i);
    item.key = record.key;
    if (record.video) {
      item.kind = 2;
      const bool chosen = storyItems ? (record.sectionStart >= 0.0f && record.sectionLength > 0.0f)
                                     : record.sectionLength > 0.0f;
      if (chosen) {
        item.playStart = std::max(0.0f, record.sectionStart);
        item.playLength = record.sectionLength;
      } else {
        item.playStart = 0.0f;
        item.playLength = record.totalDuration;
      }
      item.playLength = std::min(item.playLength, kMaxVideoSection);
    }
    item.rotation = record.rotation;
    item.properties = record.info;
    album->items.push_back(std::move(item));
  }
  fillProperties(*album, texts, storyItems ? "" : "Pelora");
  return album;
}

}  // namespace

AnimationAlbum* createAlbumWithStoryItems(const std::vector<StoryMediaRecord>& items, const CaptionTexts& texts) {
  return build(items, texts, true);
}

AnimationAlbum* createAlbumWithStoryMedias(const std::vector<StoryMediaRecord>& medias, const CaptionTexts& texts) {
  return build(medias, texts, false);
}

void deleteAlbum(AnimationAlbum* album) { delete album; }

}  // namespace anim
