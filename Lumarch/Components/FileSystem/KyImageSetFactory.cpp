#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "Lumarch/Common/KyDate.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyDailyImageSet.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileNamesSort.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"

namespace {

using Records = KyImageSet::Records;
using Sets = KyImageSet::Sets;

// Lower bounds of the size levels 1 to 6, in bytes; level 0 is everything below the first.
constexpr std::array<std::int64_t, 6> kSizeLevelFloors = {1'000'000,   10'000'000,  50'000'000,
                                                          100'000'000, 500'000'000, 1'000'000'000};
constexpr std::uint64_t kTopSizeLevel = kSizeLevelFloors.size();
constexpr std::size_t kMinJpegDayGroup = 10;

// One pass over dated items, newest first: a group per calendar month or day. `make` turns each group and its
// start date into a section. Undated items end the walk in a group of their own. `dateAt(i)` and `itemAt(i)` give
// the i-th of `n` items.
template <class Item, class DateAt, class ItemAt, class Make>
void walkGroups(std::size_t n, DateAt dateAt, ItemAt itemAt, bool byDay, Make make) {
  std::vector<Item> group;
  std::optional<platform::Date> groupStart;
  bool groupDated = false;
  ky::internal::KySpanRun run(byDay);  // the month or day of the group's first (newest) date
  auto startOf = [byDay](const platform::Date& d) {
    const auto start = byDay ? ky::internal::startOfDayOfDate(d) : ky::internal::startOfMonthOfDate(d);
    return start.value_or(d);  // a date that cannot be written still groups by its own month or day
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto& date = dateAt(i);  // a std::optional or a platform::OptionalDate of a date
    if (!group.empty()) {
      bool same;
      if (!date || !groupDated) {
        same = !date && !groupDated;
      } else {
        same = run.contains(*date);
      }
      if (same) {
        group.push_back(itemAt(i));
        continue;
      }
      make(std::move(group), groupStart, false);
      group.clear();
    }
    group.push_back(itemAt(i));
    groupDated = date.has_value();
    groupStart = date ? std::optional<platform::Date>(startOf(*date)) : std::nullopt;
    if (date) run.start(*date);
  }
  if (!group.empty()) make(std::move(group), groupStart, true);
}

template <class Item, class Make>
void walkGroups(const std::vector<std::pair<Item, std::optional<platform::Date>>>& items, bool byDay, Make make) {
  walkGroups<Item>(
      items.size(), [&](std::size_t i) -> const std::optional<platform::Date>& { return items[i].second; },
      [&](std::size_t i) { return items[i].first; }, byDay, make);
}

using CalendarKey = KyImageSetFactory::CalendarKey;
using CalendarKeys = KyImageSetFactory::CalendarKeys;

// Names compare as unsigned bytes, so their first 16 bytes read big-endian in two words (a shorter name padded
// with zero bytes) order two names as their texts do wherever these differ. Camera names share their first
// 8 bytes by the thousand ("IMG_1234", "DSC01234"), and nearly all of them fit in 16.
std::uint64_t nameWord(const std::string& name, std::size_t from) {
  std::uint64_t word = 0;
  for (std::size_t i = from; i < from + 8; ++i)
    word = (word << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return word;
}

constexpr std::uint32_t kNameWordBytes = 16;

CalendarKey keyOfName(const std::string& name, std::optional<platform::Date> date) {
  CalendarKey key;
  key.date = date;
  key.namePrefix = nameWord(name, 0);
  key.nameNext = nameWord(name, 8);
  key.nameLength = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX));
  return key;
}

// What a calendar tree groups by: each record's original date (the folders' day and month views), or the month of
// its shot date, else of its creation date, ordered by creation date within the month (a city's photos).
enum class CalendarOrder { kOriginalDate, kShotMonth };

// The keys of the present records, read from them now.
CalendarKeys readCalendarKeys(const Records& records, CalendarOrder by, std::vector<std::optional<platform::Date>>* orders) {
  CalendarKeys keyed;
  keyed.revision = ky::internal::calendarKeyRevision();  // before the first read: a change meanwhile counts
  keyed.keys.reserve(records.size());
  for (const auto& r : records) {
    if (!r) continue;
    if (by == CalendarOrder::kOriginalDate) {
      keyed.keys.push_back(KyImageSetFactory::calendarKeyOfRecord(*r));
      continue;
    }
    CalendarKey key = keyOfName(r->fileName(), std::nullopt);
    const auto created = r->createdDateTime();
    auto date = r->shotDate();
    if (!date) date = created;
    if (date) key.date = ky::internal::startOfMonthOfDate(*date).value_or(*date);
    orders->push_back(created);
    keyed.keys.push_back(key);
  }
  return keyed;
}

// `keys`: taken beforehand for the original dates, one per record; empty (or no longer describing the records):
// read here.
std::shared_ptr<KyImageSet> buildCalendarTree(const Records& records, bool byDay,
                                              CalendarOrder by = CalendarOrder::kOriginalDate, CalendarKeys keys = {}) {
  if (records.empty()) return nullptr;
  // One sort in the sections' own order (newest first, equal dates by their order date then file name, undated last),
  // so each section takes its run of records as they stand. The sort moves small keys; the records stay where they
  // are. Keys handed in stand for the records only while every record has one and nothing they hold changed.
  const bool handedIn = by == CalendarOrder::kOriginalDate && !keys.keys.empty() &&
                        keys.keys.size() == records.size() &&
                        keys.revision == ky::internal::calendarKeyRevision() &&
                        std::find(records.begin(), records.end(), nullptr) == records.end();
  // The records the keys' places refer to: the present ones.
  Records present;
  const Records* listed = &records;
  if (!handedIn && std::find(records.begin(), records.end(), nullptr) != records.end()) {
    for (const auto& r : records)
      if (r) present.push_back(r);
    listed = &present;
  }
  std::vector<std::optional<platform::Date>> orders;  // the shot-month tree's creation dates, by place
  if (!handedIn) keys = readCalendarKeys(*listed, by, &orders);
  auto& keyed = keys.keys;
  if (keyed.empty()) return nullptr;
  for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i].index = static_cast<std::uint32_t>(i);
  // Names longer than the two words are read in full, and only those (a tie of 16 bytes is rare).
  std::vector<std::string> longNames;
  if (std::any_of(keyed.begin(), keyed.end(), [](const CalendarKey& k) { return k.nameLength > kNameWordBytes; })) {
    longNames.resize(keyed.size());
    for (const auto& k : keyed)
      if (k.nameLength > kNameWordBytes) longNames[k.index] = (*listed)[k.index]->fileName();
  }
  const bool byOrder = by == CalendarOrder::kShotMonth;
  // Equal keys keep the list's order (the place breaks the last tie), so the sort needs no buffer of its own.
  std::sort(keyed.begin(), keyed.end(), [&](const CalendarKey& a, const CalendarKey& b) {
    if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
    if (a.date && *a.date != *b.date) return *a.date > *b.date;
    if (byOrder && orders[a.index] != orders[b.index]) return orders[a.index] > orders[b.index];  // undated after
    if (a.namePrefix != b.namePrefix) return a.namePrefix < b.namePrefix;
    if (a.nameNext != b.nameNext) return a.nameNext < b.nameNext;
    // Both words tie. A name of at most 16 bytes, padded, then equals the other's first 16 bytes: it is a prefix
    // of the other, and the shorter one comes first. Two longer names compare in full.
    if (a.nameLength <= kNameWordBytes || b.nameLength <= kNameWordBytes) {
      if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
    } else if (const int c = longNames[a.index].compare(longNames[b.index]); c != 0) {
      return c < 0;
    }
    return a.index < b.index;
  });
  longNames = {};
  orders = {};
  Sets sections;
  // The sets know their order by the original dates (a shot-month tree orders by others).
  KyImageSet::NewestFirstOrder sorted;
  if (by == CalendarOrder::kOriginalDate) sorted.sortedAt = keys.revision;
  walkGroups<Records::value_type>(
      keyed.size(), [&](std::size_t i) -> const platform::OptionalDate& { return keyed[i].date; },
      [&](std::size_t i) {
        // The walk takes the records in the sorted order, which is not the list's: each copy's reference count is
        // a cache miss of its own. The list's entry and then the record's count (before the record, where
        // make_shared places it) are fetched ahead; a prefetch never faults, whatever the address.
        constexpr std::size_t kEntryAhead = 16, kCountAhead = 8;
        if (i + kEntryAhead < keyed.size()) __builtin_prefetch(&(*listed)[keyed[i + kEntryAhead].index]);
        if (i + kCountAhead < keyed.size()) {
          const auto* ahead = reinterpret_cast<const char*>((*listed)[keyed[i + kCountAhead].index].get());
          __builtin_prefetch(ahead - 16, 1);
        }
        return (*listed)[keyed[i].index];
      },
      byDay,
      [&](Records group, std::optional<platform::Date> start, bool /*last*/) {
        if (byDay) {
          sections.push_back(std::make_shared<KyDailyImageSet>(std::move(group), sorted, start));
        } else {
          sections.push_back(
              std::make_shared<KyMonthlyImageSet>(std::move(group), sorted, start));
        }
      });
  return std::make_shared<KyImageSet>(std::move(sections));
}

Records nonNull(const Records& records) {
  Records out;
  out.reserve(records.size());
  for (const auto& r : records)
    if (r) out.push_back(r);
  return out;
}

std::shared_ptr<KyImageSet> buildSizeTree(const Records& records) {
  KyLogDebug("Building the size groups of %zu records", records.size());
  // Ascending size, equal sizes in input order; every selection below keeps this order.
  struct Sized {
    Records::value_type record;
    std::optional<std::int64_t> size;
    std::uint64_t level;
  };
  std::vector<Sized> sized;
  for (const auto& r : records)
    if (r) sized.push_back({r, r->size(), KyImageSetFactory::sizeLevelOfBytes(r->fileSize())});
  std::stable_sort(sized.begin(), sized.end(), [](const Sized& a, const Sized& b) { return a.size < b.size; });
  std::array<Records, kTopSizeLevel + 1> byLevel;
  for (auto& s : sized) byLevel[s.level].push_back(std::move(s.record));
  Sets sections;
  for (std::uint64_t level = kTopSizeLevel + 1; level-- > 0;)
    if (!byLevel[level].empty()) sections.push_back(std::make_shared<KyFileSizeImageSet>(byLevel[level], level));
  KyLogDebug("Built %zu size groups", sections.size());
  return std::make_shared<KyImageSet>(std::move(sections));
}

std::shared_ptr<KyImageSet> buildFileTypeTree(const Records& records) {
  KyLogDebug("Building the file-type groups of %zu records", records.size());
  std::vector<std::pair<Records::value_type, std::string>> typed;
  for (const auto& r : records)
    if (r) typed.emplace_back(r, r->fileExtensionType());
  std::array<Records, KyFileTypeImageSet::kOtherTypes + 1> byCode;
  for (auto& [record, ext] : typed) {
    std::uint64_t code = KyFileTypeImageSet::kOtherTypes;
    for (std::uint64_t c = 0; c < KyFileTypeImageSet::kOtherTypes; ++c) {
      if (ext == KyFileTypeImageSet::kyFileTypeStr(c)) {
        code = c;
        break;
      }
    }
    byCode[code].push_back(std::move(record));
  }
  Sets sections;
  for (std::uint64_t code = 0; code <= KyFileTypeImageSet::kOtherTypes; ++code)
    if (!byCode[code].empty()) sections.push_back(std::make_shared<KyFileTypeImageSet>(byCode[code], code));
  KyLogDebug("Built %zu file-type groups", sections.size());
  return std::make_shared<KyImageSet>(std::move(sections));
}

std::shared_ptr<KyImageSet> buildGradeTree(const Records& records) {
  KyLogDebug("Building the grade groups of %zu records", records.size());
  // A grade may be read from the store: each record's grade is read once.
  std::vector<std::pair<Records::value_type, std::int64_t>> graded;
  for (const auto& r : records)
    if (r) graded.emplace_back(r, r->grade());
  Sets sections;
  for (const std::int64_t grade : {1000, 2000, 3000}) {
    Records group;
    for (const auto& [record, g] : graded)
      if (g == grade) group.push_back(record);
    if (!group.empty()) sections.push_back(std::make_shared<KyFileGradeImageSet>(group, grade));
  }
  Records unmarked;
  for (const auto& [record, g] : graded)
    if (g != 1000 && g != 2000 && g != 3000) unmarked.push_back(record);
  if (!unmarked.empty()) sections.push_back(std::make_shared<KyFileGradeImageSet>(unmarked, 0));
  KyLogDebug("Built %zu grade groups", sections.size());
  return std::make_shared<KyImageSet>(std::move(sections));
}

std::shared_ptr<KyImageSet> buildFileNameTree(const Records& records) {
  std::vector<std::pair<Records::value_type, std::string>> named;
  for (const auto& r : records)
    if (r) named.emplace_back(r, r->fileName());
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return KyFileNamesSort::compareLikeFinder(a.second, b.second) < 0;
  });
  Records sorted;
  sorted.reserve(named.size());
  for (auto& n : named) sorted.push_back(std::move(n.first));
  auto section = std::make_shared<KyImageSet>(sorted, KyImageSetFactory::kGroupByFileName);
  section->setShowImageCount(false);
  return std::make_shared<KyImageSet>(Sets{section});
}

std::shared_ptr<KyImageSet> buildMonthTextTree(const Records& records, std::int64_t type) {
  // Descending texts: the newest month first for four-digit years. Undated records fall under "" (last).
  std::map<std::string, Records, std::greater<>> groups;
  for (const auto& r : records) {
    if (!r) continue;
    auto date = r->shotDate();
    if (!date) date = r->createdDateTime();
    groups[ky::internal::formatSetDate(date, "yyyy年MM月")].push_back(r);
  }
  Sets sections;
  for (auto& [text, group] : groups) {
    auto section = std::make_shared<KyImageSet>(group, type);
    section->setShowImageCount(true);
    section->setDateString(text);
    sections.push_back(std::move(section));
  }
  return std::make_shared<KyImageSet>(std::move(sections));
}

}  // namespace

std::uint64_t KyImageSetFactory::sizeLevelOfBytes(std::int64_t bytes) {
  std::uint64_t level = 0;
  while (level < kSizeLevelFloors.size() && bytes >= kSizeLevelFloors[level]) ++level;
  return level;
}

bool KyImageSetFactory::takesSamePlace(const KyImageItemModel& a, const KyImageItemModel& b, std::int64_t type) {
  if (a.fileName() != b.fileName()) return false;  // every order breaks ties by name
  switch (type) {
    case kGroupBySize:
      return a.size() == b.size() && a.fileSize() == b.fileSize();
    case kGroupByFileType:
    case kGroupByFileName:
      return true;
    case kGroupByGrade:
      return a.grade() == b.grade();
    case kGroupByMonth:
    case kGroupByModifyMonthText:
    case kGroupByShotMonthText:
      // The month sets also pick their covers by these dates.
      return a.originalDate() == b.originalDate() && a.createdDateTime() == b.createdDateTime() &&
             a.shotDate() == b.shotDate();
    default:
      return false;
  }
}

KyImageSetFactory::CalendarKey KyImageSetFactory::calendarKeyOfRecord(const KyImageItemModel& record) {
  return keyOfName(record.fileName(), record.originalDate());
}

std::uint64_t KyImageSetFactory::calendarKeyRevision() { return ky::internal::calendarKeyRevision(); }

std::shared_ptr<KyImageSet> KyImageSetFactory::buildImageSetWithModels(const Records& records, std::int64_t type) {
  return buildImageSetWithModels(records, type, CalendarKeys{});
}

std::shared_ptr<KyImageSet> KyImageSetFactory::buildImageSetWithModels(const Records& records, std::int64_t type,
                                                                       CalendarKeys keys) {
  // A list without null records (the loads' lists) is used as it stands, not copied.
  Records copied;
  const bool hasNull = std::find(records.begin(), records.end(), nullptr) != records.end();
  if (hasNull) copied = nonNull(records);
  const Records& present = hasNull ? copied : records;
  if (present.empty()) return nullptr;
  switch (type) {
    case kGroupBySize:
      return buildSizeTree(present);
    case kGroupByFileType:
      return buildFileTypeTree(present);
    case kGroupByGrade:
      return buildGradeTree(present);
    case kGroupByMonth:
      return buildCalendarTree(present, false, CalendarOrder::kOriginalDate, hasNull ? CalendarKeys{} : std::move(keys));
    case kGroupByFileName:
      return buildFileNameTree(present);
    case kGroupByModifyMonthText:
    case kGroupByShotMonthText:
      return buildMonthTextTree(present, type);
    default:
      return nullptr;
  }
}

std::shared_ptr<KyImageSet> KyImageSetFactory::buildImageSetWithModels(const Records& records) {
  return buildCalendarTree(records, false);
}

std::shared_ptr<KyImageSet> KyImageSetFactory::buildShotMonthSetWithModels(const Records& records) {
  return buildCalendarTree(records, false, CalendarOrder::kShotMonth);
}

std::shared_ptr<KyImageSet> KyImageSetFactory::buildImageDailySetWithModels(const Records& records) {
  return buildCalendarTree(records, true);
}

std::vector<std::vector<std::shared_ptr<KyFSImageItem>>> KyImageSetFactory::buildImageDailySetWithFileNodes(
    const std::vector<std::shared_ptr<KyFSImageItem>>& nodes) {
  using Node = std::shared_ptr<KyFSImageItem>;
  std::vector<std::pair<Node, std::optional<platform::Date>>> items;
  for (const auto& n : nodes) {
    if (!n) continue;
    std::string ext = n->localPath().extension().string();
    for (auto& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".jpg" || ext == ".jpeg") items.emplace_back(n, n->originalDate());
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    if (a.second.has_value() != b.second.has_value()) return a.second.has_value();
    if (a.second && *a.second != *b.second) return *a.second > *b.second;
    return a.first->fullPathText() > b.first->fullPathText();
  });
  std::vector<std::vector<Node>> days;
  walkGroups(items, true, [&](std::vector<Node> group, std::optional<platform::Date>, bool last) {
    if (last || group.size() >= kMinJpegDayGroup) days.push_back(std::move(group));
  });
  return days;
}
