#pragma once
// The grouping unit of the grid pages: a set holds either image records or child sets (the sections of a root
// set), with an optional date, a ready-made date text and two display flags. KyImageSetFactory builds the trees;
// the day and month kinds (KyDailyImageSet, KyMonthlyImageSet) add covers and places. The small kinds below group
// by file type, grade, size level, year and place, and filter large files.
//
// Sets are built whole and replaced when a page's list or order changes; the only changes in place are adding,
// removing and replacing records and the display flags. Records are shared between sets and pages.
//
// Threads: safe from any thread. The month sets read their records on a background queue while pages read and
// remove on the main thread, so the lists are guarded by the set's lock and handed out as copies.
//
// Record orders (the `order` argument of the record constructors):
//   dated constructor:   0 newest first, 2 ascending size, anything else oldest first;
//   undated constructor: 0 newest first, 1 oldest first, anything else keeps the input order.
// Dates are the records' creation dates (`originalDate`), equal dates by file name ascending (plain byte order);
// equal sizes by file name ascending. Records without a creation date come after all dated ones in every date
// order, by file name.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Date.h"

class KyImageItemModel;

namespace platform {
class Coding;
}

class KyImageSet : public std::enable_shared_from_this<KyImageSet> {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Records = std::vector<Record>;
  using Sets = std::vector<std::shared_ptr<KyImageSet>>;

  // An empty set: no records, no children, no date.
  KyImageSet();
  // A set of sections: the children as given, no records; `showImageCount` false.
  explicit KyImageSet(Sets sets, std::optional<platform::Date> dateTime = std::nullopt);
  // A set of records in the dated constructor's order, with the date; `showImageCount` true.
  KyImageSet(const Records& records, std::int64_t order, std::optional<platform::Date> dateTime);
  // A set of records in the undated constructor's order, without a date; `showImageCount` true.
  KyImageSet(const Records& records, std::int64_t order);
  // Records already in the dated constructor's order 0 (the factory sorts a folder once, not once per section):
  // kept as given, with the date; `showImageCount` true. `sortedAt`: the calendar key revision
  // (KyImageSetFactory::calendarKeyRevision) the order's dates were read at, when known; while it stands, the
  // records are still in that order (the month covers search the days instead of walking them).
  struct NewestFirstOrder {
    std::optional<std::uint64_t> sortedAt;
  };
  KyImageSet(Records records, NewestFirstOrder, std::optional<platform::Date> dateTime);
  KyImageSet(const KyImageSet&) = delete;
  KyImageSet& operator=(const KyImageSet&) = delete;
  virtual ~KyImageSet();

  // --- Queries ---
  // The records (a copy of the list).
  Records images() const;
  // What the grid shows of the set: the records here; month sets show covers or all records plus a placeholder.
  virtual Records modelImages() const { return images(); }
  std::uint64_t imageCount() const;
  virtual std::uint64_t modelImagesCount() const { return imageCount(); }
  Sets childrenImageSets() const;
  std::uint64_t childrenCount() const;
  // The number of records whose grade (the tag store once grades have migrated) equals `grade`. Sets of more than
  // kGradeCountSlice records are counted in slices on several threads.
  std::uint64_t modelImagesCountWithGrade(std::int64_t grade) const;
  static constexpr std::size_t kGradeCountSlice = 2048;
  // The section title; "共 N 项" with the record count here.
  virtual std::string titleString() const;
  // The date pattern of the kind: "yyyy年M月d日" here.
  virtual std::string timeFormatString() const { return "yyyy年M月d日"; }
  // dateTime() written with timeFormatString(); the empty string without a date.
  std::string timeString() const;
  // dateTime() written with `pattern`; the empty string without a date.
  std::string timeStringWithFormat(const std::string& pattern) const;
  // Every record of `set`, then, depth first and in order, the records of each child. Empty for a null set.
  static Records traverseImageSet(const std::shared_ptr<const KyImageSet>& set);
  // Finds covers and places; nothing here (the day and month sets work here).
  virtual void updateImageGeoInfo() {}

  // --- Fields ---
  // The section is expanded (month sets then show every record); false after construction.
  bool showAll() const;
  void setShowAll(bool v);
  // The section header shows the record count.
  bool showImageCount() const;
  void setShowImageCount(bool v);
  // The place text of the section; nothing here.
  virtual std::optional<std::string> locations() const { return std::nullopt; }
  // A ready-made date text (the factory's month-text groups); nothing by default.
  std::optional<std::string> dateString() const;
  void setDateString(std::optional<std::string> text);
  Records imageModelArray() const { return images(); }
  void setImageModelArray(Records records);
  Sets subImageSetArray() const { return childrenImageSets(); }
  void setSubImageSetArray(Sets sets);
  // The set's day, month or year; nothing when it has none.
  virtual std::optional<platform::Date> dateTime() const;
  void setDateTime(std::optional<platform::Date> date);

  // --- Changes ---
  // Appends the records as given (no reordering).
  void addSubImageModels(const Records& records);
  // Removes every record equal (same inode and URL) to one of `records`.
  virtual void removeImageModelsInArray(const Records& records);
  // Removes the records from every child, then drops the children left without records.
  void removeImageModels(const Records& records);
  // Old record (by identity) -> the record that takes its place.
  using Replacements = std::unordered_map<const KyImageItemModel*, Record>;
  // Puts each replacement where its old record stands, here (covers included) and in every child, without
  // reordering: for a record of the same file made again from a fresher node, which sorts where the old one did.
  // Answers how many places took a replacement.
  std::size_t replaceImageModels(const Replacements& replacements);

 protected:
  // Sorts records by the dated constructor's rule (`dated` true) or the undated one.
  static Records orderedRecords(const Records& records, std::int64_t order, bool dated);
  // Removes matching records from the list; true when something was removed.
  bool removeMatchingRecords(const Records& records);
  // Replaces in the set's own lists (records, and the covers of the kinds that keep them); children are done by
  // replaceImageModels.
  virtual std::size_t replaceInOwnLists(const Replacements& replacements);
  // Replaces in one list; requires the lock that guards it.
  static std::size_t replaceInList(Records& list, const Replacements& replacements);

  mutable std::mutex mu_;  // guards every member below
  // The revision the list was known in order 0 at (NewestFirstOrder); none once records were set or added.
  std::optional<std::uint64_t> sortedAt_;
  bool showAll_ = false;
  bool showImageCount_ = false;
  std::optional<std::string> dateString_;
  Records imageModelArray_;
  Sets subImageSetArray_;
  std::optional<platform::Date> dateTime_;
};

// Records of one file type (the extension, compared in lower case).
class KyFileTypeImageSet : public KyImageSet {
 public:
  static constexpr std::uint64_t kOtherTypes = 12;  // the group of every type without a code of its own

  // Keeps the input order.
  KyFileTypeImageSet(const Records& records, std::uint64_t type);

  std::uint64_t type() const { return type_; }
  // The extension text of a code: 0 "png", 1 "jpg", 2 "bmp", 3 "gif", 4 "tif", 5 "mp3", 6 "mp4", 7 "avi",
  // 8 "wma", 9 "mov", 10 "psd", 11 "webp", 12 four backspaces and "其他", any other "不支持的类型".
  static std::string kyFileTypeStr(std::uint64_t code);
  std::string typeStr() const { return kyFileTypeStr(type_); }
  // typeStr() in upper case.
  std::string titleString() const override;

 private:
  const std::uint64_t type_;
};

// Records of one grade: 1000 good, 2000 medium, 3000 poor, anything else unmarked.
class KyFileGradeImageSet : public KyImageSet {
 public:
  // Keeps the input order.
  KyFileGradeImageSet(const Records& records, std::int64_t grade);

  std::int64_t grade() const { return grade_; }
  // "好", "中", "差" or "未标记".
  std::string gradeStr() const;
  std::string titleString() const override { return gradeStr(); }

 private:
  const std::int64_t grade_;
};

// Records of one file-size level (the byte bounds belong to the factory).
class KyFileSizeImageSet : public KyImageSet {
 public:
  // Keeps the input order (the factory hands them over sorted by size).
  KyFileSizeImageSet(const Records& records, std::uint64_t fileSizeLevel);

  std::uint64_t fileSizeLevel() const { return fileSizeLevel_; }
  // 0 "0 MB~1 MB", 1 "1 MB~10 MB", 2 "10 MB~50 MB", 3 "50 MB~100 MB", 4 "100 MB~500 MB", 5 "500 MB~1 GB",
  // 6 "1 GB~10 GB"; the empty string for any other level.
  static std::string fileSizeLevelStr(std::uint64_t level);
  std::string fileSizeLevelStr() const { return fileSizeLevelStr(fileSizeLevel_); }
  std::string titleString() const override { return fileSizeLevelStr(); }

 private:
  const std::uint64_t fileSizeLevel_;
};

// A year made of child sets (no user at present).
class KyYearlyImageSet : public KyImageSet {
 public:
  KyYearlyImageSet(Sets sets, platform::Date year);

  platform::Date year() const { return year_; }
  std::string timeFormatString() const override { return "yyyy年"; }
  std::string yearString() const;
  // The set's own records (none for a year made of sections).
  Records coverImages() const { return images(); }
  std::uint64_t coverImagesCount() const { return imageCount(); }

 private:
  const platform::Date year_;
};

// Records of one place, newest first (no user at present).
class KyLocalityImageSet : public KyImageSet {
 public:
  KyLocalityImageSet(const Records& records, std::shared_ptr<platform::Coding> placemark,
                     std::optional<platform::Date> dateTime);

  std::shared_ptr<platform::Coding> placemark() const;
  void setPlacemark(std::shared_ptr<platform::Coding> placemark);

 private:
  std::shared_ptr<platform::Coding> placemark_;  // guarded by mu_
};

// The large-file filter (no user at present).
class KyLargeFileSizeImageSet : public KyImageSet {
 public:
  using KyImageSet::KyImageSet;

  // The records whose file size in bytes (the record's stored size) is above `bytes`, in the set's order.
  Records imageModelsLargeThan(std::int64_t bytes) const;
};
