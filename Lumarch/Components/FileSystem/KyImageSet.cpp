/*
 * Keeps image records and child sets as a tree, with each set's lists and settings behind its own
 * mutex. Constructors sort the records or accept a ready order, and getters hand out copies, so
 * longer work such as counting grades, walking the tree or filtering by size runs on a snapshot
 * without holding the set's lock. Edits lock one set at a time or go from parent to child, and
 * from set to record, an order new code must keep to avoid deadlock. Derived sets mostly add a
 * grouping value with its display text and choose the sort order they pass to the base.
 */
#include "Lumarch/Components/FileSystem/KyImageSet.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <iterator>
#include <span>
#include <unordered_map>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"
#include "platform/data/Coding.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// The sort keys of one record, read once: every field read takes the record's lock.
struct SortKey {
  // Only the field the rule needs is filled in: date for the date orders, size for the size order.
  std::optional<platform::Date> date;
  std::optional<std::int64_t> size;
  std::string name;
  std::size_t index = 0;
};

// Dated before undated; among dated, `newestFirst` decides; equal dates by name ascending.
bool dateBefore(const SortKey& a, const SortKey& b, bool newestFirst) {
  // When exactly one side has a date, that side wins in both directions, so undated records end up
  // last even with oldest first.
  if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
  if (a.date && *a.date != *b.date) return newestFirst ? *a.date > *b.date : *a.date < *b.date;
  return a.name < b.name;
}

// Ascending size (records without a size first), equal sizes by name ascending.
bool sizeBefore(const SortKey& a, const SortKey& b) {
  // An empty optional compares less than any value, so a record of unknown size precedes one of
  // size 0.
  if (a.size != b.size) return a.size < b.size;
  return a.name < b.name;
}

}  // namespace

KyImageSet::KyImageSet() = default;

KyImageSet::KyImageSet(Sets sets, std::optional<platform::Date> dateTime)
    : subImageSetArray_(std::move(sets)), dateTime_(dateTime) {}

// Passing a date argument, even an empty one, selects the dated reading of the order code in
// orderedRecords.
KyImageSet::KyImageSet(const Records& records, std::int64_t order, std::optional<platform::Date> dateTime)
    : showImageCount_(true), imageModelArray_(orderedRecords(records, order, true)), dateTime_(dateTime) {}

// Here codes other than 0 and 1 keep the input order; the sets by type, grade and size pass 3 or 2
// and rely on that.
KyImageSet::KyImageSet(const Records& records, std::int64_t order)
    : showImageCount_(true), imageModelArray_(orderedRecords(records, order, false)) {}

// The list is moved in without sorting, so the caller must already have it newest first. The time
// in sortedAt_ vouches for that order until records are set or added.
KyImageSet::KyImageSet(Records records, NewestFirstOrder order, std::optional<platform::Date> dateTime)
    : sortedAt_(order.sortedAt), showImageCount_(true), imageModelArray_(std::move(records)), dateTime_(dateTime) {}

KyImageSet::~KyImageSet() = default;

// The same code means different things by `dated`: 0 is newest first in both; with a date, 2 is by
// size and the rest oldest first; without one, 1 is oldest first and the rest leave the input
// order.
KyImageSet::Records KyImageSet::orderedRecords(const Records& records, std::int64_t order, bool dated) {
  enum class Rule { Newest, Oldest, Size, Input };
  Rule rule;
  if (order == 0) {
    rule = Rule::Newest;
  } else if (dated) {
    rule = order == 2 ? Rule::Size : Rule::Oldest;
  } else {
    rule = order == 1 ? Rule::Oldest : Rule::Input;
  }
  Records out;
  out.reserve(records.size());
  for (const auto& r : records)
    if (r) out.push_back(r);  // a null entry has no place in any order
  if (rule == Rule::Input) return out;

  std::vector<SortKey> keys(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    keys[i].index = i;
    keys[i].name = out[i]->fileName();
    if (rule == Rule::Size) {
      keys[i].size = out[i]->size();
    } else {
      keys[i].date = out[i]->originalDate();
    }
  }
  // Sorting the small keys avoids calling into the records during comparisons. Stability keeps
  // records with equal date or size and equal name in input order.
  std::stable_sort(keys.begin(), keys.end(), [rule](const SortKey& a, const SortKey& b) {
    if (rule == Rule::Size) return sizeBefore(a, b);
    return dateBefore(a, b, rule == Rule::Newest);
  });
  Records sorted;
  sorted.reserve(out.size());
  // Each index occurs once, so every record can be moved out of `out` without being needed again.
  for (const auto& k : keys) sorted.push_back(std::move(out[k.index]));
  return sorted;
}

// --- Queries ---

KyImageSet::Records KyImageSet::images() const {
  // The copy lets callers iterate without the lock and is unaffected by later changes to the list,
  // though the records themselves are shared.
  std::lock_guard lock(mu_);
  return imageModelArray_;
}

std::uint64_t KyImageSet::imageCount() const {
  std::lock_guard lock(mu_);
  return imageModelArray_.size();
}

KyImageSet::Sets KyImageSet::childrenImageSets() const {
  std::lock_guard lock(mu_);
  return subImageSetArray_;
}

std::uint64_t KyImageSet::childrenCount() const {
  std::lock_guard lock(mu_);
  return subImageSetArray_.size();
}

std::uint64_t KyImageSet::modelImagesCountWithGrade(std::int64_t grade) const {
  // The grade may be read from the store: not under the set's lock. Each slice's tags are one batch read of the
  // store; a large set (a month of a big folder) is counted in slices by the calling thread and helpers on the
  // global queue; the caller waits for the slices only, never for a helper that has not started yet.
  struct Count {
    Records records;
    std::int64_t grade = 0;
    std::size_t slices = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mu;  // guards done and total
    std::condition_variable allDone;
    std::size_t done = 0;
    std::uint64_t total = 0;
    void work() {
      // fetch_add hands each slice number to one thread only. A helper starting after all slices
      // are claimed gets a number past the end and leaves at once.
      for (std::size_t slice; (slice = next.fetch_add(1)) < slices;) {
        const std::size_t first = slice * kGradeCountSlice;
        const std::size_t last = std::min(records.size(), first + kGradeCountSlice);
        std::uint64_t n = 0;
        for (const auto g : KyImageItemModel::gradesOfRecords(std::span(records).subspan(first, last - first)))
          n += g == grade ? 1 : 0;
        // Taken only after the batch read, so slices are read in parallel and the lock covers just
        // the addition.
        std::lock_guard lock(mu);
        total += n;
        if (++done == slices) allDone.notify_all();
      }
    }
  };
  // Shared ownership keeps the state alive for helpers that start after the caller has returned.
  auto count = std::make_shared<Count>();
  count->records = images();
  count->grade = grade;
  // Rounds up: with slices of 100, 250 records give (250 + 99) / 100 = 3 slices, the last holding
  // 50.
  count->slices = (count->records.size() + kGradeCountSlice - 1) / kGradeCountSlice;
  // One fewer than the slices, since the caller works too, and one fewer than the cores. Three
  // slices on 8 cores give 2 helpers; an unknown core count reported as 0 gives 1. The zero check
  // stops the unsigned subtraction from wrapping for an empty set.
  const std::size_t helpers =
      std::min<std::size_t>(count->slices > 0 ? count->slices - 1 : 0, std::max(2u, std::thread::hardware_concurrency()) - 1);
  const auto queue = platform::DispatchQueue::global(platform::QualityOfService::UserInitiated);
  for (std::size_t i = 0; i < helpers; ++i) queue.async([count] { count->work(); });
  // The caller claims slices itself, so the count completes even if the queue runs no helper.
  count->work();
  std::unique_lock lock(count->mu);
  // Waits for slices still being read by helpers. With no records both numbers are 0 and it
  // returns immediately.
  count->allDone.wait(lock, [&] { return count->done == count->slices; });
  return count->total;
}

// Counts this set's own records, not those of its children: 12 records read "共 12 项".
std::string KyImageSet::titleString() const {
  char text[64];
  std::snprintf(text, sizeof text, "共 %ld 项", static_cast<long>(imageCount()));
  return text;
}

std::string KyImageSet::timeString() const { return ky::internal::formatSetDate(dateTime(), timeFormatString()); }

std::string KyImageSet::timeStringWithFormat(const std::string& pattern) const {
  return ky::internal::formatSetDate(dateTime(), pattern);
}

KyImageSet::Records KyImageSet::traverseImageSet(const std::shared_ptr<const KyImageSet>& set) {
  Records all;
  if (!set) return all;
  // Depth first without recursion: a deep or damaged tree cannot exhaust the stack.
  std::vector<std::shared_ptr<const KyImageSet>> pending{set};
  while (!pending.empty()) {
    // Copied before the pop, which would destroy the element a reference points to; the copy also
    // keeps the set alive while it is read.
    const auto current = pending.back();
    pending.pop_back();
    const Records own = current->images();
    all.insert(all.end(), own.begin(), own.end());
    const Sets children = current->childrenImageSets();
    // Pushed in reverse so the first child is popped first: for children A and B the result is own
    // records, then A with its descendants, then B. A set listed as its own child is skipped, as
    // it would be walked forever.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it && *it != current) pending.push_back(*it);
  }
  return all;
}

// --- Fields ---

bool KyImageSet::showAll() const {
  std::lock_guard lock(mu_);
  return showAll_;
}

void KyImageSet::setShowAll(bool v) {
  std::lock_guard lock(mu_);
  showAll_ = v;
}

bool KyImageSet::showImageCount() const {
  std::lock_guard lock(mu_);
  return showImageCount_;
}

void KyImageSet::setShowImageCount(bool v) {
  std::lock_guard lock(mu_);
  showImageCount_ = v;
}

std::optional<std::string> KyImageSet::dateString() const {
  std::lock_guard lock(mu_);
  return dateString_;
}

void KyImageSet::setDateString(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  dateString_ = std::move(text);
}

void KyImageSet::setImageModelArray(Records records) {
  std::lock_guard lock(mu_);
  // The new list may be in any order, so the earlier sort time no longer holds.
  sortedAt_.reset();
  imageModelArray_ = std::move(records);
}

void KyImageSet::setSubImageSetArray(Sets sets) {
  std::lock_guard lock(mu_);
  subImageSetArray_ = std::move(sets);
}

std::optional<platform::Date> KyImageSet::dateTime() const {
  std::lock_guard lock(mu_);
  return dateTime_;
}

void KyImageSet::setDateTime(std::optional<platform::Date> date) {
  std::lock_guard lock(mu_);
  dateTime_ = date;
}

// --- Changes ---

void KyImageSet::addSubImageModels(const Records& records) {
  std::lock_guard lock(mu_);
  // Records are appended at the end without regard to date, which voids the known order.
  // Duplicates are not filtered out.
  sortedAt_.reset();
  for (const auto& r : records)
    if (r) imageModelArray_.push_back(r);
}

bool KyImageSet::removeMatchingRecords(const Records& records) {
  // Equal records hash equally, so the records to remove are looked up by hash and then compared.
  std::unordered_multimap<std::size_t, const KyImageItemModel*> doomed;
  doomed.reserve(records.size());
  // The map holds raw pointers, valid because `records` outlives it. Being a multimap, it keeps
  // different records that share a hash.
  for (const auto& r : records)
    if (r) doomed.emplace(r->hash(), r.get());
  if (doomed.empty()) return false;

  // Record locks are taken under the set's lock, never the other way round.
  std::lock_guard lock(mu_);
  Records kept;
  kept.reserve(imageModelArray_.size());
  for (const auto& r : imageModelArray_) {
    bool match = false;
    const auto [first, last] = doomed.equal_range(r->hash());
    for (auto it = first; it != last && !match; ++it) match = r->isEqualToRecord(*it->second);
    if (!match) kept.push_back(r);
  }
  // With nothing matched the list stays untouched and the result is false. Otherwise the survivors
  // keep their relative order, so sortedAt_ needs no reset.
  if (kept.size() == imageModelArray_.size()) return false;
  imageModelArray_ = std::move(kept);
  return true;
}

void KyImageSet::removeImageModelsInArray(const Records& records) { removeMatchingRecords(records); }

void KyImageSet::removeImageModels(const Records& records) {
  // Works on a copy of the children, so this set is not locked while they compare records. This
  // set's own record list is left alone.
  const Sets children = childrenImageSets();
  for (const auto& child : children)
    if (child) child->removeImageModelsInArray(records);
  // Parent before child, as everywhere in a tree.
  std::lock_guard lock(mu_);
  // Drops null children and those whose own list is empty, including ones that were empty before
  // the call.
  Sets kept;
  kept.reserve(subImageSetArray_.size());
  for (const auto& child : subImageSetArray_)
    if (child && child->imageCount() > 0) kept.push_back(child);
  if (kept.size() != subImageSetArray_.size()) subImageSetArray_ = std::move(kept);
}

// Matches by address, not by record equality, and swaps in place, so length and positions stay the
// same. The result counts slots: a record listed twice counts as 2.
std::size_t KyImageSet::replaceInList(Records& list, const Replacements& replacements) {
  std::size_t n = 0;
  for (auto& r : list) {
    const auto it = r ? replacements.find(r.get()) : replacements.end();
    // A null entry was mapped to end() above, and a null replacement leaves the old record in
    // place.
    if (it == replacements.end() || !it->second) continue;
    r = it->second;
    ++n;
  }
  return n;
}

std::size_t KyImageSet::replaceInOwnLists(const Replacements& replacements) {
  std::lock_guard lock(mu_);
  return replaceInList(imageModelArray_, replacements);
}

std::size_t KyImageSet::replaceImageModels(const Replacements& replacements) {
  if (replacements.empty()) return 0;
  // The lock is released before descending, so each set is updated on its own rather than the
  // whole tree at once. The self check below prevents endless recursion.
  std::size_t n = replaceInOwnLists(replacements);
  for (const auto& child : childrenImageSets())
    if (child && child.get() != this) n += child->replaceImageModels(replacements);
  return n;
}

// --- File types ---

KyFileTypeImageSet::KyFileTypeImageSet(const Records& records, std::uint64_t type)
    : KyImageSet(records, 3), type_(type) {}

std::string KyFileTypeImageSet::kyFileTypeStr(std::uint64_t code) {
  static const char* const kTexts[] = {"png", "jpg", "bmp", "gif", "tif", "mp3", "mp4",
                                       "avi", "wma", "mov", "psd", "webp"};
  // Codes 0 to 11 index the table directly, so entries must keep their positions: 1 is "jpg", 11
  // is "webp".
  if (code < std::size(kTexts)) return kTexts[code];
  if (code == kOtherTypes) return "\b\b\b\b其他";
  return "不支持的类型";
}

std::string KyFileTypeImageSet::titleString() const {
  std::string title = typeStr();
  // Changes only ASCII a to z, so "jpg" becomes "JPG" while the bytes of Chinese text and control
  // characters pass through unchanged.
  for (auto& c : title)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return title;
}

// --- Grades ---

KyFileGradeImageSet::KyFileGradeImageSet(const Records& records, std::int64_t grade)
    : KyImageSet(records, 3), grade_(grade) {}

std::string KyFileGradeImageSet::gradeStr() const {
  // Grades match exactly; any other value, such as 0 or 1500, counts as unmarked.
  switch (grade_) {
    case 1000:
      return "好";
    case 2000:
      return "中";
    case 3000:
      return "差";
    default:
      return "未标记";
  }
}

// --- Size levels ---

KyFileSizeImageSet::KyFileSizeImageSet(const Records& records, std::uint64_t fileSizeLevel)
    : KyImageSet(records, 2), fileSizeLevel_(fileSizeLevel) {}

std::string KyFileSizeImageSet::fileSizeLevelStr(std::uint64_t level) {
  static const char* const kTexts[] = {"0 MB~1 MB",     "1 MB~10 MB",  "10 MB~50 MB", "50 MB~100 MB",
                                       "100 MB~500 MB", "500 MB~1 GB", "1 GB~10 GB"};
  // Levels 0 to 6 have a text, for example 2 gives "10 MB~50 MB"; the bound check keeps higher
  // levels from reading past the table.
  return level < std::size(kTexts) ? kTexts[level] : "";
}

// --- Years ---

KyYearlyImageSet::KyYearlyImageSet(Sets sets, platform::Date year) : KyImageSet(std::move(sets), year), year_(year) {}

// Formats year_, which starts equal to the base date but does not follow later setDateTime calls.
std::string KyYearlyImageSet::yearString() const { return ky::internal::formatSetDate(year_, "yyyy年"); }

// --- Places ---

KyLocalityImageSet::KyLocalityImageSet(const Records& records, std::shared_ptr<platform::Coding> placemark,
                                       std::optional<platform::Date> dateTime)
    : KyImageSet(records, 0, dateTime), placemark_(std::move(placemark)) {}

std::shared_ptr<platform::Coding> KyLocalityImageSet::placemark() const {
  // Uses the base set's mutex. It guards the pointer only; the object behind it is shared with the
  // caller.
  std::lock_guard lock(mu_);
  return placemark_;
}

void KyLocalityImageSet::setPlacemark(std::shared_ptr<platform::Coding> placemark) {
  std::lock_guard lock(mu_);
  placemark_ = std::move(placemark);
}

// --- Large files ---

KyImageSet::Records KyLargeFileSizeImageSet::imageModelsLargeThan(std::int64_t bytes) const {
  Records large;
  for (const auto& r : images()) {
    const auto size = r->size();
    // Strictly larger: with a limit of 100, a size of 100 is left out and 101 kept. Records of
    // unknown size are left out, and the set's order is preserved.
    if (size && *size > bytes) large.push_back(r);
  }
  return large;
}
