#pragma once
// Turns a flat list of image records into the set tree a grid page shows: a root KyImageSet whose children are
// the sections. Class operations only, no state; every call builds a new tree. Safe from any thread.
//
// Grouping types (the values of the grid's grouping setting):
//   2 size level   KyFileSizeImageSet per level, largest level first (levels below)
//   3 file type    KyFileTypeImageSet for the codes 0 to 11, then code 12 for every other extension
//   4 grade        KyFileGradeImageSet for 1000, 2000, 3000, then grade 0 for the rest
//   5 month        KyMonthlyImageSet per month, newest month first (the default)
//   6 file name    one KyImageSet in the file manager's name order
//   7, 8 month text of the shot date (else the creation date), "yyyy年MM月", newest text first
// Only the groups that have records appear. Months and days come from the records' creation dates; records
// without one form a last section of their own (no date).
//
// Size levels are half-open byte ranges [lower, upper) and the top level has no upper bound, so every file has a
// level: 0 below 1,000,000; 1 from 1,000,000; 2 from 10,000,000; 3 from 50,000,000; 4 from 100,000,000;
// 5 from 500,000,000; 6 from 1,000,000,000.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "platform/foundation/Date.h"

class KyFSImageItem;
class KyImageItemModel;

class KyImageSetFactory {
 public:
  using Records = KyImageSet::Records;

  static constexpr std::int64_t kGroupBySize = 2;
  static constexpr std::int64_t kGroupByFileType = 3;
  static constexpr std::int64_t kGroupByGrade = 4;
  static constexpr std::int64_t kGroupByMonth = 5;
  static constexpr std::int64_t kGroupByFileName = 6;
  static constexpr std::int64_t kGroupByModifyMonthText = 7;
  static constexpr std::int64_t kGroupByShotMonthText = 8;

  KyImageSetFactory() = delete;

  // What the month and day trees order a record by: its originalDate() and its name (the first 16 bytes in two
  // words read big-endian, a shorter name padded with zero bytes, and the name's length). Taken where the records
  // are made (the loading threads, the record and its node still in the cache), the tree's build on the main thread
  // reads no record for them.
  struct CalendarKey {
    platform::OptionalDate date;
    std::uint64_t namePrefix = 0;
    std::uint64_t nameNext = 0;
    std::uint32_t nameLength = 0;  // bytes, UINT32_MAX for any longer name
    std::uint32_t index = 0;       // the record's place in its list (the tree's build sets it)
  };
  // The keys of a list of records, one per record in the list's order, taken at `revision`.
  struct CalendarKeys {
    std::vector<CalendarKey> keys;
    std::uint64_t revision = 0;
  };
  static CalendarKey calendarKeyOfRecord(const KyImageItemModel& record);
  // Counts every change of what these keys hold (a record's creation date, node or name, a node's creation date):
  // keys taken at the revision still standing describe their records. Safe from any thread.
  static std::uint64_t calendarKeyRevision();

  // The tree of a grouping type; null for an empty list or a type other than 2 to 8.
  static std::shared_ptr<KyImageSet> buildImageSetWithModels(const Records& records, std::int64_t type);
  // The same with the keys of `records` taken beforehand (one per record, in their order): for the month tree
  // (type 5) they stand in for the records' own while they still describe them (as many as the records, and the
  // revision they were taken at still standing); otherwise, and for every other type, the records are read.
  static std::shared_ptr<KyImageSet> buildImageSetWithModels(const Records& records, std::int64_t type,
                                                             CalendarKeys keys);
  // A root of month sets, newest month first; null for an empty list.
  static std::shared_ptr<KyImageSet> buildImageSetWithModels(const Records& records);
  // A root of month sets by each record's shot date (else its creation date), newest month first; within a month
  // newest first by creation date, equal dates by file name; records with neither date last. Null for an empty
  // list. The city page's grouping: a photo copied from a camera today stays in the month it was taken.
  static std::shared_ptr<KyImageSet> buildShotMonthSetWithModels(const Records& records);
  // A root of day sets, newest day first; null for an empty list.
  static std::shared_ptr<KyImageSet> buildImageDailySetWithModels(const Records& records);
  // The JPEG files ("jpg", "jpeg", any case) grouped by day, newest day first (equal dates by path descending);
  // a day is kept only with at least 10 files, except the last one, kept whenever it has any. Empty for an empty
  // list. (No page uses it at present.)
  static std::vector<std::vector<std::shared_ptr<KyFSImageItem>>> buildImageDailySetWithFileNodes(
      const std::vector<std::shared_ptr<KyFSImageItem>>& nodes);

  // The size level of a byte count (see above).
  static std::uint64_t sizeLevelOfBytes(std::int64_t bytes);
  // Whether `b` sorts and groups exactly where `a` does in the tree of a grouping type (2 to 8; 8 also for the
  // shot-month tree): the keys the type reads are equal. For two records of one file, the old one and the one made
  // from a fresher node, this tells whether the new one can simply take the old one's place.
  static bool takesSamePlace(const KyImageItemModel& a, const KyImageItemModel& b, std::int64_t type);
};
