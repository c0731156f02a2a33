#pragma once
// The section model of the device page: a root set whose children are the sections (months, size ranges, file
// types, or one section by name), each holding camera files in display order. A month of more than 30 files first
// shows 29 covers spread over its days and the more marker (KyICCameraMoreFile). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraFile.h"
#include "platform/foundation/Date.h"

class KyDeviceImageSet {
 public:
  using File = std::shared_ptr<KyCameraFile>;
  using Files = std::vector<File>;
  using Sets = std::vector<std::shared_ptr<KyDeviceImageSet>>;

  explicit KyDeviceImageSet(Sets children, std::optional<platform::Date> date = {});
  // Order types: 0 newest first, 1 oldest first (equal dates by name), 2, 3 and 6 as given; others: no items.
  KyDeviceImageSet(Files files, unsigned orderType, std::optional<platform::Date> date = {});
  virtual ~KyDeviceImageSet() = default;

  const Files& images() const { return items_; }
  std::size_t imageCount() const { return items_.size(); }
  // The items the grid shows (folded months: covers and the marker).
  virtual Files modelImages() const { return items_; }
  std::size_t modelImagesCount() const { return modelImages().size(); }
  virtual Files allModelImages() const { return items_; }
  const Sets& childrenImageSets() const { return children_; }
  std::size_t childrenCount() const { return children_.size(); }
  virtual std::string titleString() const;
  virtual bool isNeedDotMore() const { return items_.size() > 30; }
  virtual bool expandable() const { return false; }
  const std::optional<platform::Date>& dateTime() const { return date_; }
  bool showAll() const { return showAll_; }
  void setShowAll(bool v) { showAll_ = v; }
  bool showImageCount() const { return showImageCount_; }
  void setShowImageCount(bool v) { showImageCount_ = v; }

  void updateImages(const Files& files) { items_ = files; }
  void addSubImageModels(const Files& files) { items_.insert(items_.end(), files.begin(), files.end()); }
  virtual void removeImageModelsInArray(const Files& files);
  // On a root set: removes the files from every section and drops sections left empty.
  void removeImageModels(const Files& files);
  // The set's date in its kind's format ("yyyy年M月d日" here), or "" without a date.
  std::string timeString() const { return timeStringWithFormat(timeFormatString()); }
  virtual std::string timeFormatString() const { return "yyyy年M月d日"; }
  std::string timeStringWithFormat(const std::string& format) const;
  static Files traverseImageSet(const KyDeviceImageSet& set);

 protected:
  Files items_;
  Sets children_;
  std::optional<platform::Date> date_;
  bool showAll_ = false;
  bool showImageCount_ = true;
};

class KyDeviceMonthlyImageSet final : public KyDeviceImageSet {
 public:
  KyDeviceMonthlyImageSet(Files files, const platform::Date& month);
  std::string titleString() const override { return timeString(); }
  std::string timeFormatString() const override { return "yyyy年M月"; }
  std::string monthString() const { return timeString(); }
  bool expandable() const override { return items_.size() > 30; }
  const Files& coverImages() const;
  Files modelImages() const override;
  Files allModelImages() const override { return items_; }
  void removeImageModelsInArray(const Files& files) override;

 private:
  void computeCovers(bool evenly) const;
  mutable std::optional<Files> covers_;
};

class KyDeviceFileSizeImageSet final : public KyDeviceImageSet {
 public:
  KyDeviceFileSizeImageSet(Files files, unsigned level) : KyDeviceImageSet(std::move(files), 2), level_(level) {}
  static std::string fileSizeLevelStr(unsigned level);
  std::string titleString() const override { return fileSizeLevelStr(level_); }
  bool isNeedDotMore() const override { return false; }
  unsigned fileSizeLevel() const { return level_; }

 private:
  unsigned level_;
};

class KyDeviceFileTypeImageSet final : public KyDeviceImageSet {
 public:
  KyDeviceFileTypeImageSet(Files files, unsigned type) : KyDeviceImageSet(std::move(files), 3), type_(type) {}
  static std::string kyFileTypeStr(unsigned type);
  std::string typeStr() const { return kyFileTypeStr(type_); }
  std::string titleString() const override;
  bool isNeedDotMore() const override { return false; }
  unsigned type() const { return type_; }

 private:
  unsigned type_;
};

// One day's files (no grouping makes it; the kind is there for day sections). No covers of its own.
class KyDeviceDailyImageSet final : public KyDeviceImageSet {
 public:
  KyDeviceDailyImageSet(Files files, unsigned orderType, const platform::Date& day)
      : KyDeviceImageSet(std::move(files), orderType, day) {}
  const platform::Date& day() const { return *date_; }
  const Files& coverImages() const { return covers_; }
  // The last item; null for an empty day.
  File dailyImage() const { return items_.empty() ? nullptr : items_.back(); }
  std::string dayString() const { return timeString(); }

 private:
  Files covers_;  // always empty
};

// A year of month sets (no grouping makes it; the kind is there for year sets). Its covers are its own items.
class KyDeviceYearlyImageSet final : public KyDeviceImageSet {
 public:
  KyDeviceYearlyImageSet(Sets monthSets, const platform::Date& year) : KyDeviceImageSet(std::move(monthSets), year) {}
  const platform::Date& year() const { return *date_; }
  const Files& coverImages() const { return items_; }
  std::size_t coverImagesCount() const { return items_.size(); }
  std::string timeFormatString() const override { return "yyyy年"; }
  std::string yearString() const { return timeString(); }
};

namespace KyDeviceImageSetFactory {
// The root set for the grouping type (2 size, 3 file type, 5 month, 6 name); nothing for an empty list or another
// type.
std::shared_ptr<KyDeviceImageSet> buildImageSetWithModels(const KyDeviceImageSet::Files& files, unsigned type = 5);
// The level of a size, or nothing (0 bytes, 10 GB and more).
std::optional<unsigned> sizeLevelOf(std::uint64_t bytes);
// The start of the file's month in local time.
platform::Date monthStart(const platform::Date& date);
}  // namespace KyDeviceImageSetFactory
