#pragma once
// One request to render a story into a movie for publishing: the story record, media, template, music, filter,
// target file, frame rate, size, duration, channel and cover; and its report (getExtData), a pretty-printed JSON
// object of the mission and the user's edits, Base64-encoded.
//
// Fields are guarded by the mission's lock, so any thread may read or set them. `engineExt` is kept as a copy.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Story/OvraGeometry.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "platform/data/Value.h"
#include "platform/imageio/Bitmap.h"

class OvraStoryDataItem;
class OvraMusicItem;
class OvraFilterItem;
class OvraStoryItem;

// What the report reads of the story record.
struct OvraMissionStoryFacts {
  std::vector<std::int64_t> mediaTypes;  // of the story's results, in order: 1 photo, 2 video, 3 live photo
  bool isUserChangeOrder = false;
  bool isUserAddItem = false;
  bool isUserDelItem = false;
  bool isUserEdited = false;
  bool isUserChangeTemplate = false;
  bool hasEditMusic = false;
  std::optional<std::string> musicID;
  std::optional<std::string> title;
  std::optional<std::string> tagString;
  std::int64_t storyType = 0;
};

class OvraStoryMission {
 public:
  // Reads the facts of a story record (installed with the story records).
  using StoryFactsReader = std::function<OvraMissionStoryFacts(const OvraStoryDataItem&)>;
  static void setStoryFactsReader(StoryFactsReader reader);
  // The story record's own facts (the reader the program installs).
  static OvraMissionStoryFacts storyFactsOf(const OvraStoryDataItem& story);

  OvraStoryMission() = default;

#define OVRA_MISSION_FIELD(Type, getter, setter, member, initial) \
 public:                                                         \
  Type getter() const {                                          \
    std::lock_guard lock(mu_);                                   \
    return member;                                               \
  }                                                              \
  void setter(Type value) {                                      \
    std::lock_guard lock(mu_);                                   \
    member = std::move(value);                                   \
  }                                                              \
                                                                 \
 private:                                                        \
  Type member = initial;
  OVRA_MISSION_FIELD(bool, promotion, setPromotion, promotion_, false)
  OVRA_MISSION_FIELD(float, targetFps, setTargetFps, targetFps_, 0)
  OVRA_MISSION_FIELD(float, targetDuration, setTargetDuration, targetDuration_, 0)
  OVRA_MISSION_FIELD(std::int32_t, publishChannel, setPublishChannel, publishChannel_, -1)
  OVRA_MISSION_FIELD(std::shared_ptr<OvraStoryDataItem>, storyData, setStoryData, storyData_, nullptr)
  OVRA_MISSION_FIELD(std::vector<std::shared_ptr<OvraStoryItem>>, mediaItems, setMediaItems, mediaItems_, {})
  OVRA_MISSION_FIELD(OvraTemplateDataPtr, themeData, setThemeData, themeData_, nullptr)
  OVRA_MISSION_FIELD(std::shared_ptr<OvraMusicItem>, musicData, setMusicData, musicData_, nullptr)
  OVRA_MISSION_FIELD(std::shared_ptr<OvraFilterItem>, filterData, setFilterData, filterData_, nullptr)
  OVRA_MISSION_FIELD(std::optional<platform::Value::Dictionary>, engineExt, setEngineExt, engineExt_, std::nullopt)
  OVRA_MISSION_FIELD(std::optional<std::string>, targetFile, setTargetFile, targetFile_, std::nullopt)
  OVRA_MISSION_FIELD(std::shared_ptr<const platform::Bitmap>, publishCoverImage, setPublishCoverImage,
                     publishCoverImage_, nullptr)
  OVRA_MISSION_FIELD(OvraSize, themeSize, setThemeSize, themeSize_, {})
  OVRA_MISSION_FIELD(OvraSize, targetSize, setTargetSize, targetSize_, {})
#undef OVRA_MISSION_FIELD

 public:
  // Counts the story's results by kind (video 2, photo 1, live photo 3) through the pointers given.
  void getCountWithVideo(std::int32_t* videos, std::int32_t* photos, std::int32_t* livePhotos) const;
  // 1 for a changed order, + 2 for added items, + 4 for removed items.
  std::int32_t getAlbumModifyReport() const;
  // The report: pretty-printed JSON, UTF-8, as standard Base64 without line breaks.
  std::string getExtData() const;

  // The "target" code of a publishing channel.
  static std::int32_t channelCode(std::int32_t publishChannel);

 private:
  OvraMissionStoryFacts facts() const;

  mutable std::mutex mu_;
};
