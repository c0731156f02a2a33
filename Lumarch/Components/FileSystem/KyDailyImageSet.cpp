/*
 * Works out up to six cover images and a place name for one day's records. updateImageGeoInfo
 * groups the known positions, takes covers and place from the largest group and, if no position is
 * known yet, reads the remaining records in the background to find the place.
 * updateImageSetLocation is a separate route that settles the place from a single record. The
 * mutex guards the lists and the placemark and is released before lookups and notifications, and
 * background work holds the set weakly until it runs.
 */
#include "Lumarch/Components/FileSystem/KyDailyImageSet.h"

#include <algorithm>
#include <deque>

#include "Lumarch/Common/KyArrayAdditions.h"
#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyLocationClusterFactory.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr double kDayClusterRadiusMeters = 1000;
constexpr std::size_t kDayCoverCount = 6;

// The group with the most positions; the earlier one on a tie. Null without groups.
const KyLocationGroup* bestGroupOf(const std::vector<KyLocationGroup>& groups) {
  // The result points into the caller's vector, so it is valid only while that vector lives
  // unchanged.
  const KyLocationGroup* best = nullptr;
  for (const auto& g : groups)
    if (best == nullptr || g.count() > best->count()) best = &g;
  return best;
}

void storeRecord(const std::shared_ptr<KyImageItemModel>& record) {
  const auto node = record->fileNode();
  // Records are stored under their file's identifier, so one without a file node, or whose inode
  // number is 0, is skipped.
  if (node && node->iNodeNumber() != 0) KyDatabaseManager::sharedDB().setObject(record, node->iNodeIdentifier());
}

// A position points back to its record only during one pass over the records. Each pass that sets
// these links has to call this on every way out, cancellation included.
void clearBackLinks(const std::vector<std::shared_ptr<KyLocation>>& positions) {
  for (const auto& p : positions) p->setImageModel(nullptr);
}

}  // namespace

KyDailyImageSet::KyDailyImageSet(const Records& records, std::optional<platform::Date> day) : KyImageSet(records, 0, day), day_(day) {}

KyDailyImageSet::KyDailyImageSet(Records records, NewestFirstOrder order, std::optional<platform::Date> day)
    : KyImageSet(std::move(records), order, day), day_(day) {}

// Starts with an existing but empty cover list. The difference counts in updateImageGeoInfo, which
// adds covers from the largest group only if the list exists.
KyDailyImageSet::KyDailyImageSet(const Records& records, std::int64_t order, std::optional<platform::Date> day)
    : KyImageSet(records, order, day), day_(day), coverImages_(Records{}) {
  coverImages_->reserve(kDayCoverCount);
}

std::string KyDailyImageSet::dayString() const { return ky::internal::formatSetDate(day_, "yyyy年M月d日"); }

std::size_t KyDailyImageSet::replaceInOwnLists(const Replacements& replacements) {
  // Both lists change under one lock, so a reader never sees the new record in one and the old one
  // in the other. The result adds up both lists.
  std::lock_guard lock(mu_);
  std::size_t n = replaceInList(imageModelArray_, replacements);
  if (coverImages_) n += replaceInList(*coverImages_, replacements);
  return n;
}

KyImageSet::Records KyDailyImageSet::coverImages() const {
  std::lock_guard lock(mu_);
  return coverImages_ ? *coverImages_ : Records{};
}

std::shared_ptr<platform::Coding> KyDailyImageSet::placemark() const {
  std::lock_guard lock(mu_);
  return placemark_;
}

void KyDailyImageSet::setPlacemark(std::shared_ptr<platform::Coding> placemark) {
  std::lock_guard lock(mu_);
  placemark_ = std::move(placemark);
}

// Goes through placemark(), so the lock is held only while the pointer is copied and not while the
// name is worked out.
std::optional<std::string> KyDailyImageSet::location() const { return KyRecordPlacemark::nameOf(placemark()); }

std::optional<std::string> KyDailyImageSet::city() const { return KyRecordPlacemark::localityOf(placemark()); }

KyImageSet::Record KyDailyImageSet::dailyImage() const {
  std::lock_guard lock(mu_);
  // The day is represented by the last record in list order; an empty day gives null.
  return imageModelArray_.empty() ? nullptr : imageModelArray_.back();
}

void KyDailyImageSet::notifyLocationUpdate() {
  auto self = weak_from_this().lock();
  const void* object = this;
  // The lock yields nothing when no shared_ptr owns the set; the notification then carries the
  // bare address. Callers set the placemark first, so observers that read it find the new value.
  if (self) {
    platform::NotificationCenter::defaultCenter().post(KyNDailyPhotoSetLocationsUpdate, std::shared_ptr<void>(self));
  } else {
    platform::NotificationCenter::defaultCenter().post(KyNDailyPhotoSetLocationsUpdate, object);
  }
}

void KyDailyImageSet::takePlaceOfRecords(const Records& records, const std::shared_ptr<KyLocation>& bestLocation) {
  std::weak_ptr<KyImageSet> weak = weak_from_this();
  for (const auto& record : records) {
    // Compares the pointers and not the coordinates: only a record that holds this very location
    // object counts, and another one taken at the same spot is passed over.
    if (record->imageLocation() != bestLocation) continue;
    if (auto placemark = record->placeMark()) {
      setPlacemark(std::move(placemark));
      notifyLocationUpdate();
      continue;
    }
    // The handler holds the record strongly but the set weakly, so a slow lookup doesn't keep the
    // set alive.
    KyImageItemModelGeo::updateGeoInfomationWithCompleteHandler(
        record, [weak, record](std::shared_ptr<platform::Coding> placemark) {
          if (!placemark) return;
          // The record keeps what was found even when its page has gone meanwhile.
          storeRecord(record);
          const auto self = std::static_pointer_cast<KyDailyImageSet>(weak.lock());
          if (!self) return;
          self->setPlacemark(std::move(placemark));
          self->notifyLocationUpdate();
        });
  }
}

void KyDailyImageSet::updateImageGeoInfo() {
  {
    std::lock_guard lock(mu_);
    // Covers that are already there end the call, so repeated calls don't group the records again.
    if (coverImages_ && !coverImages_->empty()) return;
  }
  const Records records = images();
  std::vector<std::shared_ptr<KyLocation>> positions;
  Records unresolved;
  for (const auto& record : records) {
    // A record whose info hasn't been read says nothing yet about its position, so it is set aside
    // instead of being treated as having none.
    if (!record->hasResolvedInfo()) {
      unresolved.push_back(record);
      continue;
    }
    if (auto position = record->imageLocation()) {
      // Grouping works on positions alone; this link is how the cover step below gets from a
      // position back to its record.
      position->setImageModel(record);
      positions.push_back(std::move(position));
    }
  }
  const auto groups = KyLocationClusterFactory::buildGroupsFromLocations(positions, kDayClusterRadiusMeters);
  const KyLocationGroup* best = bestGroupOf(groups);

  {
    std::lock_guard lock(mu_);
    if (best != nullptr && coverImages_) {
      for (const auto& position : best->locationsInGroup()) {
        if (coverImages_->size() >= kDayCoverCount) break;
        if (auto record = position->imageModel()) coverImages_->push_back(std::move(record));
      }
    }
    const std::size_t current = coverImages_ ? coverImages_->size() : 0;
    if (current < kDayCoverCount) {
      // The covers found so far, topped up with evenly spread records, without repeating a record.
      Records collection = coverImages_ ? *coverImages_ : Records{};
      // Asks for six more than it has, so that skipping repeats still leaves enough. With 2 covers
      // it asks for 8; at most 2 of those are already present, and 4 of the other 6 fill the list.
      for (const auto& record : StepPicker::pickObjectsByCount(records, current + kDayCoverCount)) {
        const bool present = std::any_of(collection.begin(), collection.end(),
                                         [&](const Record& c) { return c->isEqualToRecord(*record); });
        if (present) continue;
        collection.push_back(record);
        // The topped-up list replaces the covers only when it reaches six. If the records run out
        // earlier, the covers stay as the largest group left them.
        if (collection.size() == kDayCoverCount) {
          coverImages_ = std::move(collection);
          break;
        }
      }
    }
  }

  if (best != nullptr) {
    takePlaceOfRecords(records, best->location());
    clearBackLinks(positions);
    // The place is settled from the records already read, so the others are just passed to the
    // resolve service and this call doesn't wait for them.
    for (const auto& record : unresolved)
      if (const auto node = record->fileNode())
        KyImageExifDataResolveService::defaultService().resolveImagesExif({node});
    return;
  }
  clearBackLinks(positions);
  if (unresolved.empty()) return;

  std::weak_ptr<KyImageSet> weak = weak_from_this();
  KyDispatch::global().Default().async([weak, unresolved] {
    // Background work of the model: the program's end stops it between two records (see KyFSBackgroundWork).
    auto& work = KyFSBackgroundWork::program();
    const auto scope = work.enter();
    if (!scope) return;
    // A set that went away while the job was queued ends it here. From now on the strong pointer
    // keeps the set alive until the job is done.
    const auto self = std::static_pointer_cast<KyDailyImageSet>(weak.lock());
    if (!self) return;
    std::vector<std::shared_ptr<KyLocation>> found;
    for (const auto& record : unresolved) {
      if (work.cancelled()) {
        clearBackLinks(found);
        return;
      }
      // Reads the file's info on this background thread, so the position can be asked for right
      // after it.
      record->updateImageInfo();
      if (auto position = record->imageLocation()) {
        position->setImageModel(record);
        found.push_back(std::move(position));
      }
    }
    const auto groups = KyLocationClusterFactory::buildGroupsFromLocations(found, kDayClusterRadiusMeters);
    // This second pass settles only the place; the covers chosen earlier are left alone.
    if (const KyLocationGroup* best = bestGroupOf(groups)) self->takePlaceOfRecords(unresolved, best->location());
    clearBackLinks(found);
  });
}

// Completion runs once a candidate has been found and dealt with. It isn't called when the work is
// cancelled, the set is gone or no record has a position.
void KyDailyImageSet::updateImageSetLocation(std::function<void()> completion) {
  std::weak_ptr<KyImageSet> weak = weak_from_this();
  KyDispatch::global().high().async([weak, completion = std::move(completion)] {
    auto& work = KyFSBackgroundWork::program();
    const auto scope = work.enter();
    if (!scope) return;
    const auto self = std::static_pointer_cast<KyDailyImageSet>(weak.lock());
    if (!self) return;
    // Records with a placemark go to the front, other located ones to the back.
    std::deque<Record> candidates;
    std::vector<std::shared_ptr<KyLocation>> linked;
    for (const auto& record : self->images()) {
      if (work.cancelled()) {
        clearBackLinks(linked);
        return;
      }
      if (record->hasResolvedInfo()) {
        if (!record->imageLocation()) continue;
        // Each record with a placemark goes in front of the earlier ones, so the last of them
        // wins. For A with a position only, then B and C with placemarks, the order is C, B, A and
        // C is used.
        if (record->placeMark()) {
          candidates.push_front(record);
        } else {
          candidates.push_back(record);
        }
        continue;
      }
      record->updateImageInfo();
      if (auto position = record->imageLocation()) {
        position->setImageModel(record);
        linked.push_back(std::move(position));
        // Joins at the back even if it has a placemark, so it is used only when no earlier read
        // record stands before it.
        candidates.push_back(record);
      }
    }
    clearBackLinks(linked);
    if (candidates.empty()) return;
    const Record first = candidates.front();
    // A known placemark needs no lookup, so the set takes it at once and completion is posted to
    // the main queue.
    if (auto placemark = first->placeMark()) {
      self->setPlacemark(std::move(placemark));
      if (completion) KyDispatch::main().async(completion);
      return;
    }
    const bool started = KyImageItemModelGeo::updateGeoInfomationWithCompleteHandler(
        first, [weak, completion](std::shared_ptr<platform::Coding> placemark) {
          if (const auto set = std::static_pointer_cast<KyDailyImageSet>(weak.lock()))
            set->setPlacemark(std::move(placemark));
          // Called directly from the lookup's handler, whether or not a place was found, while the
          // two other paths post it to the main queue.
          if (completion) completion();
        });
    // The record got a placemark from elsewhere between the two looks: that is the day's place.
    if (!started) {
      self->setPlacemark(first->placeMark());
      if (completion) KyDispatch::main().async(completion);
    }
  });
}

std::int64_t KyDayNumberOfDate(const platform::Date& date) { return ky::internal::dayNumberOfDate(date); }

// Expects the records newest first, since it stops at the first one from an earlier day. For
// records of the 12th, 12th and 10th and a date on the 11th it returns 2. Whole days are compared,
// so the time of day has no influence. Null records and those without a date are passed over, and
// -1 means that none is earlier.
std::int64_t KyIndexOfFirstModelBeforeDay(const KyImageSet::Records& records, const platform::Date& date) {
  const std::int64_t day = KyDayNumberOfDate(date);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i]) continue;
    const auto created = records[i]->originalDate();
    if (created && KyDayNumberOfDate(*created) < day) return static_cast<std::int64_t>(i);
  }
  return -1;
}
