#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"

#include <algorithm>

#include "Lumarch/Common/KyArrayAdditions.h"
#include "Lumarch/Common/KyDate.h"
#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyKeyedBatch.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyLocationClusterFactory.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr double kMonthClusterRadiusMeters = 8000;
constexpr std::size_t kMaxPlaceGroups = 5;
constexpr std::size_t kMaxCandidatesPerDay = 31;

std::shared_ptr<KyImageItemModel> makePlaceholder() {
  auto placeholder = std::make_shared<KyImageItemModel>();
  placeholder->setNodeType(KyImageItemModel::kNodeTypePlaceholder);
  return placeholder;
}

// Undated records count as one day of their own.
bool sameDay(const std::optional<platform::Date>& a, const std::optional<platform::Date>& b) {
  if (!a || !b) return !a && !b;
  return KyDate::isSameDay(*a, *b);
}

// The state one place finding shares with its geocoding answers.
struct PlaceSearch {
  std::size_t groupsTaken = 0;
  std::atomic<std::size_t> groupsDone{0};
  std::mutex mu;  // guards `found`
  std::vector<std::shared_ptr<platform::Coding>> found;
};

}  // namespace

KyMonthlyImageSet::KyMonthlyImageSet(const Records& records, std::optional<platform::Date> month)
    : KyImageSet(records, 0, month), month_(month) {
  placemarkArray_.reserve(kMaxPlaceGroups);
}

KyMonthlyImageSet::KyMonthlyImageSet(Records records, NewestFirstOrder order, std::optional<platform::Date> month)
    : KyImageSet(std::move(records), order, month), month_(month) {
  placemarkArray_.reserve(kMaxPlaceGroups);
}

KyMonthlyImageSet::KyMonthlyImageSet(Sets sets, std::optional<platform::Date> month)
    : KyImageSet(std::move(sets), month), month_(month) {
  placemarkArray_.reserve(kMaxPlaceGroups);
}

std::string KyMonthlyImageSet::monthString() const { return ky::internal::formatSetDate(month_, "yyyy年M月"); }

KyImageSet::Records KyMonthlyImageSet::modelImages() const {
  if (!showAll()) return coverImages();
  Records all = images();
  all.push_back(makePlaceholder());
  return all;
}

std::uint64_t KyMonthlyImageSet::modelImagesCount() const {
  return showAll() ? imageCount() + 1 : coverImagesCount();
}

KyImageSet::Records KyMonthlyImageSet::coverImages() const {
  {
    std::lock_guard lock(coverMu_);
    if (coverImages_ && coverImages_->size() > kCoverCount) return *coverImages_;
  }
  remakeCoverImages();
  std::lock_guard lock(coverMu_);
  return coverImages_ ? *coverImages_ : Records{};
}

namespace {

struct Candidate {
  KyImageSet::Record record;
  std::optional<platform::Date> date;
};

// Whether the record of `date` belongs to the run of `runDate` (the run's first; `day` started at it): both dated
// and in one day, or both undated.
bool inDayRun(const std::optional<platform::Date>& date, const std::optional<platform::Date>& runDate,
              const ky::internal::KySpanRun& day) {
  if (!date || !runDate) return !date && !runDate;
  return day.contains(*date);
}

// From each run of one day (the records are newest first): its first record and at most 30 more. Every record's
// date is read.
void walkDayRuns(const KyImageSet::Records& records, std::vector<Candidate>& candidates) {
  std::size_t inRun = 0;
  std::optional<platform::Date> runDate;
  ky::internal::KySpanRun day(true);  // the day of the run's first record; a month may hold 100,000 records
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto date = records[i]->originalDate();
    const bool sameRun = i > 0 && inDayRun(date, runDate, day);
    if (!sameRun) {
      inRun = 0;
      runDate = date;
      if (date) day.start(*date);
    }
    if (inRun < kMaxCandidatesPerDay) candidates.push_back({records[i], date});
    ++inRun;
  }
}

// The same for records known to be in order (newest first, undated last): a run's end past its first 31 records is
// found by binary search, so a month of 100,000 records reads a few hundred dates.
void searchDayRuns(const KyImageSet::Records& records, std::vector<Candidate>& candidates) {
  ky::internal::KySpanRun day(true);
  std::size_t i = 0;
  while (i < records.size()) {
    const auto runDate = records[i]->originalDate();
    if (runDate) day.start(*runDate);
    candidates.push_back({records[i], runDate});
    std::size_t end = i + 1;
    for (; end < records.size() && end - i < kMaxCandidatesPerDay; ++end) {
      auto date = records[end]->originalDate();
      if (!inDayRun(date, runDate, day)) break;
      candidates.push_back({records[end], std::move(date)});
    }
    if (end - i == kMaxCandidatesPerDay && end < records.size()) {
      // The run's records form a prefix of the rest: the first one outside it ends the run.
      std::size_t lo = end, hi = records.size();
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (inDayRun(records[mid]->originalDate(), runDate, day))
          lo = mid + 1;
        else
          hi = mid;
      }
      end = lo;
    }
    i = end;
  }
}

}  // namespace

void KyMonthlyImageSet::remakeCoverImages() const {
  Records records;
  std::vector<Candidate> candidates;
  std::size_t count = 0;
  {
    // A month still in the order its dates were sorted in is searched in place, under the set's lock (a copy of
    // its list would touch every record); any other is copied and walked.
    std::lock_guard lock(mu_);
    count = imageModelArray_.size();
    if (count > kCellCount && sortedAt_ && *sortedAt_ == ky::internal::calendarKeyRevision())
      searchDayRuns(imageModelArray_, candidates);
    else
      records = imageModelArray_;
  }
  Records covers;
  if (count <= kCellCount) {
    covers = std::move(records);
  } else {
    if (candidates.empty()) walkDayRuns(records, candidates);
    // Rounds: each takes the first remaining candidate of every day.
    std::vector<Candidate> picked;
    while (picked.size() < kCoverCount && picked.size() < count && !candidates.empty()) {
      std::vector<Candidate> rest;
      bool pickedInRound = false;
      std::optional<platform::Date> lastPickedDate;
      for (auto& c : candidates) {
        if (pickedInRound && sameDay(lastPickedDate, c.date)) {
          rest.push_back(std::move(c));
          continue;
        }
        lastPickedDate = c.date;
        pickedInRound = true;
        picked.push_back(std::move(c));
      }
      candidates = std::move(rest);
    }
    if (picked.size() > kCoverCount) picked.resize(kCoverCount);
    // Newest first; equal dates by file name descending; undated last.
    std::vector<std::pair<Candidate, std::string>> keyed;
    keyed.reserve(picked.size());
    for (auto& c : picked) keyed.emplace_back(c, c.record->fileName());
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      const auto& da = a.first.date;
      const auto& db = b.first.date;
      if (da.has_value() != db.has_value()) return da.has_value();
      if (da && *da != *db) return *da > *db;
      return a.second > b.second;
    });
    for (auto& k : keyed) covers.push_back(std::move(k.first.record));
    covers.push_back(makePlaceholder());
  }
  std::lock_guard lock(coverMu_);
  coverImages_ = std::move(covers);
}

std::vector<std::shared_ptr<platform::Coding>> KyMonthlyImageSet::placemarkArray() const {
  std::lock_guard lock(lock_);
  return placemarkArray_;
}

std::optional<std::string> KyMonthlyImageSet::locations() const {
  std::vector<std::string> cities;
  {
    std::lock_guard lock(lock_);
    for (const auto& placemark : placemarkArray_) {
      const auto city = KyRecordPlacemark::localityOf(placemark);
      if (city && std::find(cities.begin(), cities.end(), *city) == cities.end()) cities.push_back(*city);
    }
  }
  if (cities.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < cities.size(); ++i) {
    if (i > 0) text += " · ";
    text += cities[i];
  }
  return text;
}

void KyMonthlyImageSet::removeImageModelsInArray(const Records& records) {
  KyImageSet::removeImageModelsInArray(records);
  const Records remaining = images();
  Records covers = StepPicker::pickObjectsByCount(remaining, remaining.size() <= kCellCount ? kCellCount : kCoverCount);
  std::lock_guard lock(coverMu_);
  coverImages_ = std::move(covers);
}

std::size_t KyMonthlyImageSet::replaceInOwnLists(const Replacements& replacements) {
  std::size_t n = KyImageSet::replaceInOwnLists(replacements);
  std::lock_guard lock(coverMu_);
  if (coverImages_) n += replaceInList(*coverImages_, replacements);
  return n;
}

void KyMonthlyImageSet::updateImageGeoInfo() {
  if (placesStarted_.exchange(true)) return;
  std::weak_ptr<KyImageSet> weak = weak_from_this();
  KyDispatch::global().Default().async([weak] { findPlaces(weak); });
}

void KyMonthlyImageSet::findPlaces(const std::weak_ptr<KyImageSet>& weak) {
  // A month may hold thousands of records, each read from its file. The search holds the set weakly and stops
  // between two records once the set is gone (its page was left: nobody shows these places) or the program ends;
  // the program's end waits for the record being read. The scope covers the reads only: publishing waits for the
  // main thread, which may be the one ending the work.
  auto& work = KyFSBackgroundWork::program();
  Records records;
  std::vector<std::shared_ptr<KyLocation>> positions;
  {
    const auto scope = work.enter();
    if (!scope) return;
    if (const auto set = weak.lock()) records = set->images();
    // The records' stored copies are read a batch at a time, in one look-up each (bounded: a batch's copies and
    // their headers are held together).
    constexpr std::size_t kStoredBatch = 256;
    std::vector<Record> stored;
    for (std::size_t from = 0; from < records.size(); from += kStoredBatch) {
      if (work.cancelled() || weak.expired()) return;
      const std::size_t to = std::min(records.size(), from + kStoredBatch);
      stored.assign(to - from, nullptr);
      lookUpKeyedBatch(
          from, to, [&](std::size_t i) { return records[i]->storedInfoKey(); },
          [](const std::vector<std::string>& keys) { return KyDatabaseManager::sharedDB().objectsForKeys(keys); },
          [&](std::size_t i, auto& value) { stored[i - from] = value.template object<KyImageItemModel>(); });
      for (std::size_t i = from; i < to; ++i) {
        if (work.cancelled() || weak.expired()) return;
        const auto& record = records[i];
        // The header is read for the position only: a record that did not hold it before lets it go again (a
        // month of a large folder would otherwise keep every record's).
        const bool held = record->holdsImageHeader();
        record->updateImageInfoFromStored(stored[i - from]);
        stored[i - from].reset();
        if (auto position = record->imageLocation()) positions.push_back(std::move(position));
        if (!held) record->releaseImageHeader();
      }
    }
  }
  if (work.cancelled() || weak.expired()) return;
  const auto groups = KyLocationClusterFactory::buildGroupsFromLocations(positions, kMonthClusterRadiusMeters);
  // One representative per group: the record whose position started it.
  Records representatives;
  for (std::size_t g = 0; g < groups.size() && g < kMaxPlaceGroups; ++g) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const Record& r) { return r->imageLocation() == groups[g].location(); });
    if (it != records.end()) representatives.push_back(*it);
  }
  if (representatives.empty()) return;

  auto search = std::make_shared<PlaceSearch>();
  search->groupsTaken = representatives.size();
  // Counts one group done; the last one publishes the places.
  auto groupDone = [search, weak](std::shared_ptr<platform::Coding> placemark) {
    if (placemark) {
      std::lock_guard lock(search->mu);
      search->found.push_back(std::move(placemark));
    }
    if (search->groupsDone.fetch_add(1) + 1 != search->groupsTaken) return;
    const auto self = std::static_pointer_cast<KyMonthlyImageSet>(weak.lock());
    if (!self) return;
    {
      std::lock_guard lock(search->mu);
      std::lock_guard placesLock(self->lock_);
      self->placemarkArray_ = search->found;
    }
    self->notifyLocationsFetchComplete();
  };
  for (const auto& record : representatives) {
    if (auto placemark = record->placeMark()) {
      groupDone(std::move(placemark));
      continue;
    }
    const bool started = KyImageItemModelGeo::updateGeoInfomationWithCompleteHandler(
        record, [record, groupDone](std::shared_ptr<platform::Coding> placemark) {
          if (placemark) {
            if (const auto key = record->getIdentifier()) KyDatabaseManager::sharedDB().setObject(record, *key);
          }
          groupDone(std::move(placemark));
        });
    // The record got a placemark from elsewhere between the two looks.
    if (!started) groupDone(record->placeMark());
  }
}

void KyMonthlyImageSet::notifyLocationsFetchComplete() {
  auto self = weak_from_this().lock();
  const void* object = this;
  platform::DispatchQueue::runOnMainSync([&] {
    if (self) {
      platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, std::shared_ptr<void>(self));
    } else {
      platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, object);
    }
  });
}
