#pragma once
// One media file of a story. `OvraStoryPHAsset` is a picture, `OvraStoryAVAsset` a movie; the slide-show document
// makes one per file. The album builders read an asset's info dictionary (the date texts of captions, and the
// city when the location cache knows the place) and its rotation.
//
// An asset's facts (the picture's shot date, place and size; the movie's facts) are read from its file once, on
// first use. Assets are shared between the loader's queues and the render thread: every field is guarded.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Lumarch/Components/Story/OvraStoryCommon.h"
#include "Lumarch/Components/Story/OvraStoryDataPOI.h"
#include "platform/foundation/Date.h"

// What the story front end knows of a movie file: the stand-in of a platform movie asset.
struct OvraStoryMediaSource;

struct OvraMovieAsset {
  std::string path;
  double duration = 0;       // seconds
  bool hasVideoTrack = false;
  double width = 0;          // natural size of the first video track
  double height = 0;
  int degree = 0;            // its display rotation, clockwise
  std::optional<platform::Date> creationDate;
  std::optional<OvraCoordinate> location;
  // The facts of the movie at `path`; null when it is no media file.
  static std::shared_ptr<const OvraMovieAsset> load(const std::string& path);
};

class OvraStoryAsset {
 public:
  virtual ~OvraStoryAsset() = default;

  std::string filePath() const;
  void setFilePath(std::string path);
  std::optional<std::string> userCreateAssetID() const;
  void setUserCreateAssetID(std::optional<std::string> id);
  double newStart() const;
  void setNewStart(double seconds);
  double newDuration() const;
  void setNewDuration(double seconds);
  double offset() const;
  void setOffset(double offset);
  std::int64_t rotationAngle() const;
  void setRotationAngle(std::int64_t degrees);
  void setIsUserCreateVideo(bool flag);

  // What each kind answers.
  virtual std::int32_t type() const = 0;
  virtual std::int32_t mediaType() const = 0;
  virtual std::string localIdentifier() const = 0;
  virtual OvraImage photoTypeImage() const { return nullptr; }
  // "mm:ss" of the chosen section; each kind falls back on its own text.
  virtual std::optional<std::string> photoTypeString() const;
  virtual bool isUserCreateVideo() const = 0;
  virtual double duration() const = 0;
  virtual OvraSize size() const = 0;
  virtual std::optional<platform::Date> creationDate() const = 0;
  virtual std::optional<OvraCoordinate> location() const = 0;

  // Minutes and seconds of `seconds`, "%02ld:%02ld"; hours are dropped.
  static std::string stringForTime(std::int64_t seconds);
  std::string photoTypeStringForSeconds() const;
  // The caption texts of the asset, built once: "city" when the location cache knows the asset's place, and the
  // date texts ("datetime", "longdate", ...) of its creation date in the current locale and time zone.
  std::map<std::string, std::string> infoDic() const;
  static void initDateFormatter() {}
  // What the live player takes of the asset; its identifier is the item key the template item loader answers.
  std::shared_ptr<const OvraStoryMediaSource> storyMediaSource() const;

 protected:
  mutable std::mutex mu_;  // guards the fields below
  std::string filePath_;
  std::optional<std::string> userCreateAssetID_;
  double newStart_ = 0;
  double newDuration_ = 0;
  double offset_ = 0;
  bool isUserCreateVideo_ = false;
  std::int64_t rotationAngle_ = 0;
  mutable std::optional<std::map<std::string, std::string>> infoDict_;
};

class OvraStoryPHAsset : public OvraStoryAsset {
 public:
  explicit OvraStoryPHAsset(std::string filePath);
  std::int32_t type() const override { return 1; }
  std::int32_t mediaType() const override { return 1; }
  std::string localIdentifier() const override { return filePath(); }
  std::optional<std::string> photoTypeString() const override;
  bool isUserCreateVideo() const override { return false; }
  double duration() const override { return 0; }
  // The picture's upright pixel size; (0, 0) when it cannot be read.
  OvraSize size() const override;
  // The shot date of the picture's EXIF, else the file's modification date; nothing when neither is known.
  std::optional<platform::Date> creationDate() const override;
  // The GPS position of the picture's EXIF.
  std::optional<OvraCoordinate> location() const override;

 private:
  struct Facts {
    OvraSize size;
    std::optional<platform::Date> date;
    std::optional<OvraCoordinate> location;
  };
  const Facts& facts() const;
  mutable std::once_flag factsOnce_;
  mutable Facts facts_;
};

class OvraStoryAVAsset : public OvraStoryAsset {
 public:
  explicit OvraStoryAVAsset(std::string filePath);
  explicit OvraStoryAVAsset(std::shared_ptr<const OvraMovieAsset> asset);
  std::int32_t type() const override { return 2; }
  std::int32_t mediaType() const override { return 2; }
  // The creator's id when set, else an id unique to this object.
  std::string localIdentifier() const override;
  std::optional<std::string> photoTypeString() const override;
  bool isUserCreateVideo() const override;
  double duration() const override;
  // The first track's natural size; (200, 100) without a video track.
  OvraSize size() const override;
  std::optional<platform::Date> creationDate() const override;
  std::optional<OvraCoordinate> location() const override;
  // The movie; null when the file is no media file.
  std::shared_ptr<const OvraMovieAsset> avAsset() const { return asset_; }

 private:
  std::shared_ptr<const OvraMovieAsset> asset_;
};
