#pragma once
// The user's media and caption texts as a template player reads them: one record per picture or video in the
// order the front end chose, and the album's caption properties. The album rules of the front end (item kinds, the
// 60-second cap on a video's section, the properties and their defaults, item numbers) take plain records here;
// the story front end adapts its own objects to them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"

namespace anim {

class Animation2SourceCache;

inline constexpr const char* kTempleteItemImagePrefix = "kTempleteItemImagePrefix_";
inline constexpr const char* kTempleteItemVideoPrefix = "kTempleteItemVideoPrefix_";

using PropertyMap = std::map<std::string, std::string>;

struct AlbumItem {
  std::int32_t number = 0;
  std::string key;
  std::int32_t kind = 1;  // 1 picture, 2 video
  ky2d::VxMediaFormat media;  // probed once by the first media input of the item
  PropertyMap properties;
  std::string captionText;
  std::string captionWidget;
  float playStart = 0.0f;
  float playLength = -1.0f;
  std::int32_t rotation = 0;
  std::shared_ptr<Animation2SourceCache> sourceCache;
};

class AnimationAlbum : public ky2d::VxBase {
 public:
  std::int64_t reserved = 0;
  std::vector<AlbumItem> items;
  PropertyMap properties;
};

// One story item or story media as the front end describes it.
struct StoryMediaRecord {
  std::string key;
  bool video = false;
  // The chosen section: used when `sectionLength` > 0 (and, for story items, `sectionStart` >= 0).
  float sectionStart = -1.0f;
  float sectionLength = 0.0f;
  float totalDuration = 0.0f;
  std::int32_t rotation = 0;
  PropertyMap info;
};

// The caption texts of the template manager.
struct CaptionTexts {
  std::string headUser;
  std::string user;
  std::string title;
  std::string subtitle;
  std::string words;
  // Seconds since 1970 (UTC) of the story's date, when there is one.
  std::optional<std::int64_t> date;
};

// The longest section of a video a story plays.
inline constexpr float kMaxVideoSection = 60.0f;

// Albums of story items (their section needs start >= 0 and length > 0; "user" has no default) and of story medias
// (a length > 0 suffices; "user" defaults to "Pelora"). Items are numbered by album position, so every caption keeps
// its item. Null for an empty list.
AnimationAlbum* createAlbumWithStoryItems(const std::vector<StoryMediaRecord>& items, const CaptionTexts& texts);
AnimationAlbum* createAlbumWithStoryMedias(const std::vector<StoryMediaRecord>& medias, const CaptionTexts& texts);
void deleteAlbum(AnimationAlbum* album);

}  // namespace anim
