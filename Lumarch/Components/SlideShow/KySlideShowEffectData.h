#pragma once
// One play style of the slide shows: an animated story template with its music, colour filter and cover picture.
// The file names are relative to the style's folder, which is relative to the resource roots of the play-style
// list (KySlideShowEffectDefaultDatas resolves them). A plain value: copy it freely, use it on any thread.
#include <cstdint>
#include <string>

class KySlideShowEffectData {
 public:
  static constexpr const char* kFilterFileName = "filter.png";
  static constexpr const char* kCoverFileName = "cover_image.png";

  std::int64_t identifier() const { return identifier_; }
  void setIdentifier(std::int64_t v) { identifier_ = v; }
  const std::string& title() const { return title_; }
  void setTitle(std::string v) { title_ = std::move(v); }
  const std::string& templatePath() const { return templatePath_; }
  void setTemplatePath(std::string v) { templatePath_ = std::move(v); }
  const std::string& filterPath() const { return filterPath_; }
  void setFilterPath(std::string v) { filterPath_ = std::move(v); }
  const std::string& musicPath() const { return musicPath_; }
  void setMusicPath(std::string v) { musicPath_ = std::move(v); }
  const std::string& imagePath() const { return imagePath_; }
  void setImagePath(std::string v) { imagePath_ = std::move(v); }

  // The id as documents store it.
  std::int64_t playStyle() const { return identifier_; }
  // The resolved path of the cover picture (the shared play-style list's imageFilePathWithAnimateType).
  std::string coverImageFilePath() const;

  bool operator==(const KySlideShowEffectData&) const = default;

 private:
  std::int64_t identifier_ = 0;
  std::string title_;
  std::string templatePath_;
  std::string filterPath_ = kFilterFileName;
  std::string musicPath_;
  std::string imagePath_ = kCoverFileName;
};
