#pragma once
// The entries of the slide-show editor's thumbnail strip: a plain record is a photo; the title page and the closing
// page are records of this class, whose `type` says which and whose file is the page's picture among the
// application's images. Main thread only (like the strip that holds them).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

enum KySlideEditEntryType : std::int64_t {
  KySlideEditEntryPhoto = 0,
  KySlideEditEntryHead = 1,
  KySlideEditEntryTail = 2,
};

class KyImageItemModelForSlideEdit : public KyImageItemModel {
 public:
  // An entry for the picture at `path` (no file node), of `type`.
  KyImageItemModelForSlideEdit(const std::filesystem::path& path, std::int64_t type);

  std::int64_t type() const { return type_; }
  void setType(std::int64_t type) { type_ = type; }

  // The title-page and closing-page entries, their pictures being the named images below.
  static std::shared_ptr<KyImageItemModelForSlideEdit> headEntry();
  static std::shared_ptr<KyImageItemModelForSlideEdit> tailEntry();
  // The named images of the two pages ("slideHead", "slideTail") and where they lie among the installed images.
  static constexpr const char* kHeadImageName = "slideHead";
  static constexpr const char* kTailImageName = "slideTail";
  static std::filesystem::path pagePicturePath(const std::string& imageName);

  // The type of any strip entry: that of an entry of this class, KySlideEditEntryPhoto for every other record.
  static std::int64_t entryType(const KyImageItemModel* entry);

 private:
  std::int64_t type_ = KySlideEditEntryPhoto;
};
