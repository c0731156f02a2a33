#pragma once
// The record of one music track of a story: its id and names, remote addresses, the section a story may use and
// where its file lies. Made from a music list's dictionary, copied from another item, or read back from a keyed
// archive. A track whose id marks a template's own music describes itself by that template's name and plays the
// template's "music.m4a"; any other track's file is "music/<id>" in the story data folder.
//
// Plain record: one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Coding.h"
#include "platform/data/Value.h"

class OvraMusicItem : public platform::Coding {
 public:
  static constexpr const char* kClassName = "OvraMusicItem";
  static void registerClass();

  // What the music needs of a story template: its name and the path of its "template.json" (empty when the
  // template is not on disk). The template manager installs the look-up; none installed: no template is known.
  struct TemplateInfo {
    std::string name;
    std::string path;
  };
  using TemplateLookup = std::function<std::optional<TemplateInfo>(const std::string& templateId)>;
  static void setTemplateLookup(TemplateLookup lookup);

  OvraMusicItem() = default;
  // "musicId", "name", "url", "poster", "expose", "templateid", "remoteMusicid".
  explicit OvraMusicItem(const platform::Value::Dictionary& dic);
  static std::shared_ptr<OvraMusicItem> itemWithItem(OvraMusicItem& item);
  static std::string kvtType() { return "Hox.MusicItem"; }

  bool expose = false;
  bool isDownloading = false;
  std::string ID;
  std::string name;
  std::string author;
  std::string url;
  std::string urlBackup;
  std::string poster;
  std::int64_t subject = 0;
  std::int64_t allowBeginTime = 0;
  std::int64_t allowEndTime = 0;
  std::int64_t fileSize = 0;
  std::int64_t flag = 0;
  std::optional<std::string> backupURL;
  std::optional<std::string> templateId;
  std::optional<std::string> remoteMusicId;

  bool isEmptyItem() const { return ID == "-1"; }
  bool isLocalDefaultMusic() const;
  // "<template name>主题默认配乐" for a template's own music; nothing otherwise.
  std::optional<std::string> localMusicDescription() const;
  // The track's file: the template's "music.m4a" for its own music, else "music/<ID>" in the story data folder;
  // empty when there is no such place (an id that is empty or not a plain file name).
  std::string downloadFilePath() const;
  std::string musicLocalURL() const { return {}; }
  bool musicExistInLocal() const;
  // The stored length when known; else the file's length in whole seconds (1 when that is 0 or unreadable), kept.
  std::int64_t duration();
  void setDuration(std::int64_t seconds) { duration_ = seconds; }
  // A negative start becomes `allowBeginTime` (kept).
  double musicStartTime();
  void setMusicStartTime(double seconds) { musicStartTime_ = seconds; }

  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  std::int64_t duration_ = 0;
  double musicStartTime_ = 0.0;
};
