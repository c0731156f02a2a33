#include "Lumarch/Components/Story/OvraMusicItem.h"

#include <filesystem>
#include <mutex>

#include "Lumarch/Common/FileUtils.h"
#include "Lumarch/Common/NSPathEx.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/imageio/VideoInfo.h"

namespace {

std::mutex gLookupMutex;  // guards gLookup
OvraMusicItem::TemplateLookup gLookup;

std::optional<OvraMusicItem::TemplateInfo> templateWithId(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  OvraMusicItem::TemplateLookup lookup;
  {
    std::lock_guard lock(gLookupMutex);
    lookup = gLookup;
  }
  return lookup ? lookup(*id) : std::nullopt;
}

std::string textOf(const platform::Value::Dictionary& dic, const char* key, const std::string& fallback) {
  const auto it = dic.find(key);
  if (it == dic.end()) return fallback;
  if (const std::string* s = it->second.asString()) return *s;
  if (it->second.isNumber()) return it->second.stringValue();
  return fallback;
}

std::optional<std::string> optionalTextOf(const platform::Value::Dictionary& dic, const char* key) {
  if (dic.find(key) == dic.end()) return std::nullopt;
  return textOf(dic, key, std::string());
}

// A music id names a file of its own only when it is a plain file name.
bool isPlainName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

}  // namespace

void OvraMusicItem::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<OvraMusicItem>(kClassName); });
}

void OvraMusicItem::setTemplateLookup(TemplateLookup lookup) {
  std::lock_guard lock(gLookupMutex);
  gLookup = std::move(lookup);
}

OvraMusicItem::OvraMusicItem(const platform::Value::Dictionary& dic) {
  ID = textOf(dic, "musicId", ID);
  name = textOf(dic, "name", name);
  url = textOf(dic, "url", url);
  poster = textOf(dic, "poster", poster);
  if (const auto it = dic.find("expose"); it != dic.end()) {
    // A list may give the flag as a number, a boolean or a text holding a number.
    if (const std::string* s = it->second.asString()) {
      expose = std::atoi(s->c_str()) != 0 || *s == "true" || *s == "YES";
    } else {
      expose = it->second.boolValue(it->second.int64Value(0) != 0);
    }
  }
  templateId = optionalTextOf(dic, "templateid");
  remoteMusicId = optionalTextOf(dic, "remoteMusicid");
  musicStartTime_ = 0.0;
}

std::shared_ptr<OvraMusicItem> OvraMusicItem::itemWithItem(OvraMusicItem& item) {
  auto copy = std::make_shared<OvraMusicItem>();
  copy->ID = item.ID;
  copy->name = item.name;
  copy->url = item.url;
  copy->poster = item.poster;
  copy->expose = item.expose;
  copy->musicStartTime_ = item.musicStartTime();
  copy->remoteMusicId = item.remoteMusicId;
  return copy;
}

bool OvraMusicItem::isLocalDefaultMusic() const {
  return isEmptyItem() || ID.rfind("localMusic", 0) == 0 || ID == "MusicLibraryId";
}

std::optional<std::string> OvraMusicItem::localMusicDescription() const {
  if (!isLocalDefaultMusic()) return std::nullopt;
  const auto found = templateWithId(templateId);
  if (!found) return std::nullopt;
  return found->name + "主题默认配乐";
}

std::string OvraMusicItem::downloadFilePath() const {
  if (isLocalDefaultMusic()) {
    if (const auto found = templateWithId(templateId); found && !found->path.empty()) {
      return (std::filesystem::path(found->path).parent_path() / "music.m4a").string();
    }
  }
  if (!isPlainName(ID)) return {};
  const auto folder = NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId);
  if (!folder) return {};
  return (std::filesystem::path(*folder) / "music" / ID).string();
}

bool OvraMusicItem::musicExistInLocal() const { return FileUtils::isFileExisted(downloadFilePath()); }

std::int64_t OvraMusicItem::duration() {
  if (duration_ != 0) return duration_;
  std::int64_t seconds = 0;
  const std::string path = downloadFilePath();
  if (!path.empty() && FileUtils::isFileExisted(path)) {
    if (const auto info = platform::readVideoInfo(path)) seconds = static_cast<std::int64_t>(info->durationSeconds());
  }
  duration_ = seconds == 0 ? 1 : seconds;
  return duration_;
}

double OvraMusicItem::musicStartTime() {
  if (musicStartTime_ < 0) musicStartTime_ = static_cast<double>(allowBeginTime);
  return musicStartTime_;
}

void OvraMusicItem::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // The getters fill in what is not known yet; encoding works on a copy so that this item is left as it is.
  OvraMusicItem self = *this;
  coder.encodeString(ID, "ID");
  coder.encodeString(name, "name");
  coder.encodeString(author, "author");
  coder.encodeInt64(self.duration(), "duration");
  coder.encodeString(url, "url");
  coder.encodeString(poster, "poster");
  coder.encodeInt64(subject, "subject");
  coder.encodeInt64(allowBeginTime, "allowBeginTime");
  coder.encodeInt64(allowEndTime, "allowEndTime");
  coder.encodeInt64(fileSize, "fileSize");
  coder.encodeInt64(flag, "flag");
  if (backupURL) coder.encodeString(*backupURL, "backupURL");
  coder.encodeBool(expose, "expose");
  coder.encodeBool(isDownloading, "isDownloading");
  coder.encodeDouble(self.musicStartTime(), "musicStartTime");
  if (remoteMusicId) coder.encodeString(*remoteMusicId, "remoteMusicid");
}

bool OvraMusicItem::initWithCoder(platform::KeyedUnarchiver& coder) {
  ID = coder.decodeString("ID").value_or(std::string());
  name = coder.decodeString("name").value_or(std::string());
  author = coder.decodeString("author").value_or(std::string());
  setDuration(coder.decodeInt64("duration"));
  url = coder.decodeString("url").value_or(std::string());
  poster = coder.decodeString("poster").value_or(std::string());
  subject = coder.decodeInt64("subject");
  allowBeginTime = coder.decodeInt64("allowBeginTime");
  allowEndTime = coder.decodeInt64("allowEndTime");
  fileSize = coder.decodeInt64("fileSize");
  flag = coder.decodeInt64("flag");
  backupURL = coder.decodeString("backupURL");
  expose = coder.decodeBool("expose");
  isDownloading = coder.decodeBool("isDownloading");
  setMusicStartTime(coder.decodeDouble("musicStartTime"));
  remoteMusicId = coder.decodeString("remoteMusicid");
  return true;
}
