#pragma once
// The document of one slide show: its slides in play order, the play style, and the caption texts (title, subtitle,
// signature and its placement, closing words, cover signature). A plain slide show plays a fresh, unsaved
// document; a memory album's slide show keeps its document in the key-value database under "slideshow_<uuid>"
// (archived with the keys in README.md), which the editor saves and the album upload reads for its cover texts.
//
// Main thread only (pages own their document). Reading a stored document never writes records: a slide's stored
// record is used when it still describes the file, otherwise a new record is made and left unstored.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Coding.h"
#include "platform/foundation/Date.h"

class KyImageItemModel;
class OvraStoryAsset;

class KySlideShowData : public platform::Coding {
 public:
  static constexpr const char* kClassName = "KySlideShowData";
  static constexpr const char* kStorageKeyPrefix = "slideshow_";
  // Where the signature shows.
  enum SignType : std::int32_t { kSignNone = 0, kSignFirstSlide = 1, kSignEverySlide = 2, kSignClosingSlide = 3 };
  static constexpr const char* kProductName = "Pelora";
  static constexpr const char* kClosingWords[2] = {"美好时刻，值得好好纪念", "Thanks for watching !"};

  using Slides = std::vector<std::shared_ptr<KyImageItemModel>>;

  // Makes the class known to the archive readers (once; any thread).
  static void registerClass();

  // A document with the defaults (defaultConfig).
  KySlideShowData();
  ~KySlideShowData() override;

  // Every field to its default: empty uuid, texts and cover signature, the default play style, signType 1, the
  // default signature and closing words, no slides, cover inode 0.
  void defaultConfig();
  // defaultConfig, then `models` as the slides.
  void changeToDefaultConfigForImages(const Slides& models);

  // --- Fields ---
  const std::string& uuid() const { return uuid_; }
  void setUuid(std::string v) { uuid_ = std::move(v); }
  const std::string& title() const { return title_; }
  void setTitle(std::string v) { title_ = std::move(v); }
  const std::string& subtitle() const { return subtitle_; }
  void setSubtitle(std::string v) { subtitle_ = std::move(v); }
  // The play style: the stored id when the play-style list has it, else the default style's id.
  std::int64_t slideAnimateType() const;
  // Stores the id as given (an unknown id reads back as the default).
  void setSlideAnimateType(std::int64_t v) { slideAnimateType_ = v; }
  std::int64_t storedSlideAnimateType() const { return slideAnimateType_; }
  std::int32_t signType() const { return signType_; }
  void setSignType(std::int32_t v) { signType_ = v; }
  const std::string& signInfo() const { return signInfo_; }
  void setSignInfo(std::string v) { signInfo_ = std::move(v); }
  const std::string& signDescription() const { return signDescription_; }
  void setSignDescription(std::string v) { signDescription_ = std::move(v); }
  const std::string& headSignInfo() const { return headSignInfo_; }
  void setHeadSignInfo(std::string v) { headSignInfo_ = std::move(v); }
  // The slides, in play order; pages edit the list in place.
  Slides& imageList() { return imageList_; }
  const Slides& imageList() const { return imageList_; }
  void setImageList(Slides v) { imageList_ = std::move(v); }
  std::uint64_t iCoverNodeNumber() const { return iCoverNodeNumber_; }
  void setICoverNodeNumber(std::uint64_t v) { iCoverNodeNumber_ = v; }
  // The date of the memory album the slides come from (not stored: the album keeps it); none for a plain show.
  const std::optional<platform::Date>& albumDate() const { return albumDate_; }
  void setAlbumDate(std::optional<platform::Date> v) { albumDate_ = v; }
  // The date the captions show: the album's, else the shot date of the first slide that has one.
  std::optional<platform::Date> captionDate() const;

  // --- Storage ---
  // "slideshow_" and the uuid.
  static std::string storageKey(const std::string& uuid) { return kStorageKeyPrefix + uuid; }
  // Stores the document under its key (queued on the database's queue); nothing for an empty uuid.
  void save() const;
  // Deletes the stored document; nothing for an empty uuid.
  void remove() const;
  // The stored document of `uuid`; null for an empty uuid or when none is stored (or it cannot be read).
  static std::shared_ptr<KySlideShowData> dataOfUUID(const std::string& uuid);

  // Same class and the same uuid, texts, effective play style, cover inode and slides (records compared by inode
  // and path). The signature placement does not count.
  bool isEqual(const platform::Coding& other) const override;
  bool isEqualToData(const KySlideShowData& other) const;
  // A copy of every field; the slides are the same records.
  std::shared_ptr<KySlideShowData> copy() const;

  // --- Defaults ---
  static std::string alternativeHeadSignInfo() { return {}; }
  // "Design by " and the logged-in account's nickname, else the product name.
  static std::string alternativeSignInfo();
  // One of the two closing texts, at random.
  static std::string alternativesignDescription();

  // --- Files of the play style ---
  std::string templateFilePath() const;
  static std::string templateFilePathWithAnimateType(std::int64_t type);
  std::string filterFilePath() const;
  // The style's music; empty when the style has none.
  std::filesystem::path musicFileURL() const;
  static std::filesystem::path musicFilePathWithAnimateType(std::int64_t type);

  // --- Slides ---
  // The path a slide plays from: its image node's, else its video node's; empty when it has neither.
  static std::filesystem::path slidePath(const KyImageItemModel& slide);
  // The story media of the slides in order: a movie asset for a video (by the program's video test), a picture
  // asset otherwise; slides without a path are skipped.
  std::vector<std::shared_ptr<OvraStoryAsset>> imageAssets() const;
  // The record of a stored path: a video node for a video, an image node otherwise; the stored record of that
  // inode when it still describes the file, else a new record. Nothing is written to the database.
  static std::shared_ptr<KyImageItemModel> imageItemForPath(const std::string& path);

  // --- Coding ---
  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 private:
  struct Undecoded {};
  // Base initialisation only (decoding): every field empty or 0.
  explicit KySlideShowData(Undecoded) {}

  std::string uuid_;
  std::string title_;
  std::string subtitle_;
  std::int64_t slideAnimateType_ = 0;
  std::int32_t signType_ = 0;
  std::string signInfo_;
  std::string signDescription_;
  std::string headSignInfo_;
  Slides imageList_;
  std::uint64_t iCoverNodeNumber_ = 0;
  std::optional<platform::Date> albumDate_;
};
