#include "Lumarch/Components/Story/OvraStoryMission.h"

#include <openssl/evp.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Story/OvraStoryDataItem.h"
#include "platform/system/Bundle.h"

namespace {

std::mutex readerMu;
OvraStoryMission::StoryFactsReader& reader() {
  static auto* r = new OvraStoryMission::StoryFactsReader();
  return *r;
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void writeString(Writer& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

// Writes what JSON can hold; other values (data, dates, nulls, archived objects) are left out and logged.
bool writeValue(Writer& w, const platform::Value& value);

void writeDictionary(Writer& w, const platform::Value::Dictionary& dictionary) {
  w.StartObject();
  for (const auto& [key, value] : dictionary) {
    if (!value.isBool() && !value.isNumber() && !value.isString() && !value.isArray() && !value.isDictionary()) {
      KyLogWarn("Story report: the engine value \"%s\" has no JSON form", key.c_str());
      continue;
    }
    writeString(w, key);
    writeValue(w, value);
  }
  w.EndObject();
}

bool writeValue(Writer& w, const platform::Value& value) {
  if (value.isBool()) return w.Bool(value.boolValue());
  if (value.isUnsignedInteger()) return w.Uint64(value.uint64Value());
  if (value.isInteger()) return w.Int64(value.int64Value());
  if (value.isReal()) return w.Double(value.doubleValue());
  if (const auto* s = value.asString()) {
    writeString(w, *s);
    return true;
  }
  if (const auto* a = value.asArray()) {
    w.StartArray();
    for (const auto& element : *a) {
      if (element.isBool() || element.isNumber() || element.isString() || element.isArray() ||
          element.isDictionary()) {
        writeValue(w, element);
      }
    }
    w.EndArray();
    return true;
  }
  if (const auto* d = value.asDictionary()) {
    writeDictionary(w, *d);
    return true;
  }
  return w.Null();
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace

void OvraStoryMission::setStoryFactsReader(StoryFactsReader r) {
  std::lock_guard lock(readerMu);
  reader() = std::move(r);
}

OvraMissionStoryFacts OvraStoryMission::storyFactsOf(const OvraStoryDataItem& story) {
  OvraMissionStoryFacts facts;
  if (story.results) {
    for (const auto& asset : *story.results) {
      if (asset) facts.mediaTypes.push_back(asset->mediaType());
    }
  }
  facts.isUserChangeOrder = story.isUserChangeOrder;
  facts.isUserAddItem = story.isUserAddItem;
  facts.isUserDelItem = story.isUserDelItem;
  facts.isUserEdited = story.isUserEdited;
  facts.isUserChangeTemplate = story.isUserChangeTemplate;
  facts.hasEditMusic = story.hasEditMusic;
  facts.musicID = story.musicID;
  facts.title = story.title;
  facts.tagString = story.tagString;
  facts.storyType = story.storyType;
  return facts;
}

OvraMissionStoryFacts OvraStoryMission::facts() const {
  const auto story = storyData();
  if (!story) return {};
  std::lock_guard lock(readerMu);
  if (!reader()) return {};
  return reader()(*story);
}

std::int32_t OvraStoryMission::channelCode(std::int32_t publishChannel) {
  switch (publishChannel) {
    case 1: return 1;
    case 3: return 4;
    case 4: return 3;
    case 8: return 2;
    default: return 0;
  }
}

void OvraStoryMission::getCountWithVideo(std::int32_t* videos, std::int32_t* photos, std::int32_t* livePhotos) const {
  std::int32_t counts[4] = {0, 0, 0, 0};
  for (const auto type : facts().mediaTypes) {
    if (type >= 1 && type <= 3) ++counts[type];
  }
  if (videos != nullptr) *videos = counts[2];
  if (photos != nullptr) *photos = counts[1];
  if (livePhotos != nullptr) *livePhotos = counts[3];
}

std::int32_t OvraStoryMission::getAlbumModifyReport() const {
  const auto f = facts();
  return (f.isUserChangeOrder ? 1 : 0) + (f.isUserAddItem ? 2 : 0) + (f.isUserDelItem ? 4 : 0);
}

std::string OvraStoryMission::getExtData() const {
  const OvraMissionStoryFacts f = facts();
  std::int32_t videos = 0, photos = 0, livePhotos = 0;
  getCountWithVideo(&videos, &photos, &livePhotos);
  const OvraSize size = targetSize();
  const auto ext = engineExt();

  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("version");
  w.String("2");
  w.Key("vendor");
  writeString(w, "ovra-ios-" + platform::Bundle::main().shortVersion());
  w.Key("encoder");
  w.String("VT");
  w.Key("frame_rate");
  w.Int(static_cast<int>(targetFps()));
  w.Key("width");
  w.Int64(static_cast<std::int64_t>(size.width));
  w.Key("height");
  w.Int64(static_cast<std::int64_t>(size.height));
  w.Key("duration");
  w.Double(targetDuration());
  w.Key("target");
  w.Int(channelCode(publishChannel()));
  w.Key("opengl");
  w.Int(3);
  if (f.musicID) {
    w.Key("song_id");
    writeString(w, *f.musicID);
  }
  w.Key("song_modify");
  w.Bool(f.hasEditMusic);
  w.Key("album");
  w.StartObject();
  if (f.title) {
    w.Key("name");
    writeString(w, *f.title);
  }
  w.Key("status");
  w.Bool(f.isUserEdited);
  w.Key("desc");
  w.String("");
  w.Key("type");
  w.Int64(f.storyType);
  if (f.tagString) {
    w.Key("tags");
    writeString(w, *f.tagString);
  }
  w.Key("images");
  writeString(w, std::to_string(photos));
  w.Key("videos");
  writeString(w, std::to_string(videos + livePhotos));
  w.Key("modify");
  w.Int(getAlbumModifyReport());
  w.Key("dirs");
  w.StartObject();
  w.Key("camera");
  w.Uint64(f.mediaTypes.size());
  w.Key("other_dir");
  w.Int(0);
  w.EndObject();
  w.EndObject();
  w.Key("template_modify");
  w.Bool(f.isUserChangeTemplate);
  if (ext) {
    w.Key("template");
    writeDictionary(w, *ext);
  }
  w.EndObject();
  return base64(std::string(buffer.GetString(), buffer.GetSize()));
}
