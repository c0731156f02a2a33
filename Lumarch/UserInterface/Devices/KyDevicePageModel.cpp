/*
 * Turns a camera's file list into the sections and items that a grid asks for by index path. Files
 * enter through setMediaFiles, which drops duplicates and builds a tree of image sets; the section
 * and item queries then read that tree. While a day is open, the same queries answer from a
 * separate, flat list of that day's files instead. Deleting files therefore has to update the full
 * list, the day's list and the tree together. Queries with an index path that no longer exists
 * return null, zero or empty text.
 */
#include "Lumarch/UserInterface/Devices/KyDevicePageModel.h"

#include <algorithm>
#include <cmath>

#include "platform/system/DateFormatter.h"

// Files and sections stay as they are until the next setMediaFiles; only the status text goes when
// the device becomes null.
void KyDevicePageModel::setDevice(std::shared_ptr<KyCameraDevice> device) {
  device_ = std::move(device);
  if (!device_) status_.clear();
}

void KyDevicePageModel::setMediaFiles(const Files& files, unsigned orderType) {
  // One entry per file identity: twin names in different camera folders are two files.
  mediaFiles_.clear();
  // The first file with a given identity wins and the incoming order is kept. Null entries are
  // dropped here, so the loops over mediaFiles_ elsewhere can dereference without a check.
  std::set<std::string> seen;
  for (const auto& f : files)
    if (f && seen.insert(f->identity()).second) mediaFiles_.push_back(f);
  regroup(orderType);
}

// Builds a new tree from the files already held, so a change of order needs no new read of the
// device. An open day keeps its own list.
void KyDevicePageModel::regroup(unsigned orderType) {
  orderType_ = orderType;
  root_ = KyDeviceImageSetFactory::buildImageSetWithModels(mediaFiles_, orderType);
}

void KyDevicePageModel::openDay(const std::shared_ptr<KyCameraFile>& file) {
  if (!file || file->isMoreMarker()) return;
  platform::DateFormatter day("yyyyMMdd"), title("yyyy年M月d日");
  // Comparing formatted days ignores the time: files taken at 08:00 and 23:00 on 1 May 2019 both
  // give "20190501".
  const std::string key = day.string(file->creationDate());
  dayFiles_.clear();
  for (const auto& f : mediaFiles_)
    if (day.string(f->creationDate()) == key) dayFiles_.push_back(f);
  // The sort is stable, so files with the same creation time keep their order from mediaFiles_.
  std::stable_sort(dayFiles_.begin(), dayFiles_.end(), [](const auto& a, const auto& b) {
    return a->creationDate() > b->creationDate();
  });
  dayTitle_ = title.string(file->creationDate());
  dayView_ = true;
}

std::string KyDevicePageModel::dayHeaderDate() const {
  if (!dayView_ || dayFiles_.empty()) return {};
  return platform::DateFormatter("M月d日").string(dayFiles_.front()->creationDate());
}

void KyDevicePageModel::closeDay() {
  dayView_ = false;
  dayFiles_.clear();
}

int KyDevicePageModel::sectionCount() const {
  if (dayView_) return dayFiles_.empty() ? 0 : 1;
  return root_ ? static_cast<int>(root_->childrenCount()) : 0;
}

// Counts grid cells, not files: a month of 31 photos has 30 cells while folded (29 photos and the
// fold tile) and 32 when unfolded, the tile staying last.
int KyDevicePageModel::itemCount(int section) const {
  if (dayView_) return section == 0 ? static_cast<int>(dayFiles_.size()) : 0;
  if (section < 0 || section >= sectionCount()) return 0;
  return static_cast<int>(root_->childrenImageSets()[static_cast<std::size_t>(section)]->modelImagesCount());
}

std::shared_ptr<KyCameraFile> KyDevicePageModel::item(platform::IndexPath path) const {
  if (dayView_) {
    if (path.section != 0 || path.item < 0 || path.item >= static_cast<int>(dayFiles_.size())) return nullptr;
    return dayFiles_[static_cast<std::size_t>(path.item)];
  }
  if (path.section < 0 || path.section >= sectionCount()) return nullptr;
  // This must be the list that itemCount counts, fold tile included, or cells and files would no
  // longer line up.
  const auto items = root_->childrenImageSets()[static_cast<std::size_t>(path.section)]->modelImages();
  if (path.item < 0 || path.item >= static_cast<int>(items.size())) return nullptr;
  return items[static_cast<std::size_t>(path.item)];
}

std::string KyDevicePageModel::sectionTitle(int section) const {
  if (dayView_) return section == 0 ? dayTitle_ : std::string();
  if (section < 0 || section >= sectionCount()) return {};
  return root_->childrenImageSets()[static_cast<std::size_t>(section)]->titleString();
}

std::string KyDevicePageModel::sectionCountText(int section) const {
  if (dayView_) return section == 0 ? std::to_string(dayFiles_.size()) + " 项" : std::string();
  if (section < 0 || section >= sectionCount()) return {};
  const auto& set = root_->childrenImageSets()[static_cast<std::size_t>(section)];
  return set->showImageCount() ? std::to_string(set->imageCount()) + " 项" : std::string();
}

// The section's item count changes with this, so the grid has to reload that section afterwards.
void KyDevicePageModel::showSectionImages(int section, bool all) {
  if (dayView_) return;
  if (section < 0 || section >= sectionCount()) return;
  root_->childrenImageSets()[static_cast<std::size_t>(section)]->setShowAll(all);
}

std::size_t KyDevicePageModel::photoCount() const {
  return static_cast<std::size_t>(std::count_if(mediaFiles_.begin(), mediaFiles_.end(), [](const auto& f) { return f->isImage(); }));
}
// Whatever is not an image counts as a video.
std::size_t KyDevicePageModel::videoCount() const { return mediaFiles_.size() - photoCount(); }

std::string KyDevicePageModel::deviceTitle() const {
  return device_ && !device_->name.empty() ? device_->name : std::string("外接设备");
}

KyDevicePageModel::Files KyDevicePageModel::filesAt(const std::set<platform::IndexPath>& paths) const {
  Files out;
  for (const auto& p : paths)
    if (auto f = item(p); f && !f->isMoreMarker()) out.push_back(f);
  return out;
}

std::string KyDevicePageModel::importTitle(std::size_t selected) {
  return "导入所选 " + std::to_string(selected) + " 项到电脑";
}

KyDevicePageModel::Files KyDevicePageModel::filesInPageOrder() const {
  if (dayView_) return dayFiles_;
  Files out;
  if (!root_) return out;
  // Reads images() rather than the modelImages() behind item(), because the latter leaves out the
  // files that a folded month hides.
  for (const auto& set : root_->childrenImageSets())
    for (const auto& f : set->images())
      if (f && !f->isMoreMarker()) out.push_back(f);
  return out;
}

void KyDevicePageModel::removeFiles(const Files& files) {
  // Files are matched by object, not by identity, so pass the pointers this model handed out.
  const std::set<std::shared_ptr<KyCameraFile>> gone(files.begin(), files.end());
  std::erase_if(mediaFiles_, [&](const auto& f) { return gone.count(f) != 0; });
  std::erase_if(dayFiles_, [&](const auto& f) { return gone.count(f) != 0; });
  if (dayView_ && dayFiles_.empty()) closeDay();  // the last file of the day went: back to the overview
  if (root_) root_->removeImageModels(files);
}

std::string KyDevicePageModel::cellIdentifier(const KyCameraFile& file, unsigned orderType, bool dayView) {
  if (dayView || orderType != 5) return "KyDeviceImageCVItem";
  if (file.isMoreMarker()) return "KyDeviceDotMoreItem";
  return file.isImage() ? "KyDeviceImageDailyCVItem" : "KyDeviceVideoDailyCVItem";
}

// A path without a file still gets a valid cell class.
std::string KyDevicePageModel::cellIdentifier(platform::IndexPath path) const {
  const auto file = item(path);
  return file ? cellIdentifier(*file, orderType_, dayView_) : std::string("KyDeviceImageCVItem");
}

KyDevicePageModel::Geometry KyDevicePageModel::geometry(unsigned orderType, bool dayView, double width, int rowCount,
                                                        double scrollBarWidth) {
  Geometry g;
  const int rows = std::max(1, rowCount);
  // For 900 points, 6 a row and a 12-point scroll bar: (900 - 60 - 12 - 15) / 6 = 135.5, floored
  // to 135. Rounding down keeps the row within the width; narrow pages stop at 40.
  g.itemEdge = std::max(40.0, std::floor((width - 60 - scrollBarWidth - (rows * 3 - 3)) / rows));
  const bool months = !dayView && orderType == 5;
  g.insets = {0, 27, months ? 26.0 : 0.0, 27};
  if (dayView) {
    g.headerHeight = g.firstHeaderHeight = 65;
  } else if (months) {
    g.headerHeight = g.firstHeaderHeight = 44;
  } else {
    g.firstHeaderHeight = 70;
    g.headerHeight = 50;
  }
  return g;
}

// Works through filesAt, so stale paths add nothing. A 9-byte movie and a 9-byte photo give count
// 2, 18 bytes and "file".
KyDevicePageModel::SelectionReport KyDevicePageModel::selectionReport(const std::set<platform::IndexPath>& paths) const {
  SelectionReport r;
  bool images = false, videos = false;
  for (const auto& f : filesAt(paths)) {
    ++r.count;
    r.bytes += f->fileSize();
    (f->isImage() ? images : videos) = true;
  }
  // Nothing or only videos: "video" (the bar then counts videos); only images: "image"; both: "file".
  r.type = !images ? "video" : !videos ? "image" : "file";
  return r;
}
