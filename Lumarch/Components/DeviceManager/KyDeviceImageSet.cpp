#include "Lumarch/Components/DeviceManager/KyDeviceImageSet.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Lumarch/Common/KyArrayAdditions.h"
#include "Lumarch/Common/KyDate.h"
#include "platform/system/Collation.h"
#include "platform/system/DateFormatter.h"

namespace {

using Files = KyDeviceImageSet::Files;
using File = KyDeviceImageSet::File;

std::int64_t dayNumber(const platform::Date& date) {
  static thread_local platform::DateFormatter f("yyyyMMdd");
  return std::stoll("0" + f.string(date));
}

std::string format(const std::string& pattern, const platform::Date& date) {
  platform::DateFormatter f(pattern);
  return f.string(date);
}

bool newerFirst(const KyDeviceImageSet::File& a, const KyDeviceImageSet::File& b) {
  if (a->creationDate() != b->creationDate()) return a->creationDate() > b->creationDate();
  return a->name() < b->name();
}

}  // namespace

KyDeviceImageSet::KyDeviceImageSet(Sets children, std::optional<platform::Date> date)
    : children_(std::move(children)), date_(date), showImageCount_(false) {}

KyDeviceImageSet::KyDeviceImageSet(const Files& files, unsigned orderType, std::optional<platform::Date> date)
    : date_(date) {
  if (orderType == 0 || orderType == 1) {
    items_ = files;
    std::stable_sort(items_.begin(), items_.end(), [orderType](const File& a, const File& b) {
      if (a->creationDate() != b->creationDate())
        return orderType == 0 ? a->creationDate() > b->creationDate() : a->creationDate() < b->creationDate();
      return a->name() < b->name();
    });
  } else if (orderType == 2 || orderType == 3 || orderType == 6) {
    items_ = files;
  }
}

std::string KyDeviceImageSet::titleString() const { return "共 " + std::to_string(imageCount()) + " 项"; }

void KyDeviceImageSet::removeImageModelsInArray(const Files& files) {
  const std::set<File> gone(files.begin(), files.end());
  std::erase_if(items_, [&](const File& f) { return gone.count(f) != 0; });
}

void KyDeviceImageSet::removeImageModels(const Files& files) {
  for (auto& child : children_) child->removeImageModelsInArray(files);
  std::erase_if(children_, [](const std::shared_ptr<KyDeviceImageSet>& c) { return c->imageCount() == 0; });
}

std::string KyDeviceImageSet::timeStringWithFormat(const std::string& pattern) const {
  return date_ ? format(pattern, *date_) : std::string();
}

Files KyDeviceImageSet::traverseImageSet(const KyDeviceImageSet& set) {
  Files out = set.items_;
  for (const auto& c : set.children_) {
    const auto sub = traverseImageSet(*c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

KyDeviceMonthlyImageSet::KyDeviceMonthlyImageSet(const Files& files, const platform::Date& month)
    : KyDeviceImageSet(files, 0, month) {}

std::string KyDeviceMonthlyImageSet::titleString() const { return timeStringWithFormat("yyyy年M月"); }

void KyDeviceMonthlyImageSet::computeCovers(bool evenly) const {
  if (items_.size() <= 30) {
    covers_ = items_;
    return;
  }
  Files picked;
  if (evenly) {
    picked = StepPicker::pickObjectsByCount(items_, 29);
  } else {
    // Each walk takes the newest remaining file of every day, so covers spread over the days first.
    Files remaining = items_;
    while (picked.size() < 29 && !remaining.empty()) {
      std::optional<std::int64_t> lastDay;
      Files taken;
      for (const auto& f : remaining) {
        const auto day = dayNumber(f->creationDate());
        if (lastDay && *lastDay == day) continue;
        taken.push_back(f);
        lastDay = day;
      }
      const std::set<File> t(taken.begin(), taken.end());
      std::erase_if(remaining, [&](const File& f) { return t.count(f) != 0; });
      picked.insert(picked.end(), taken.begin(), taken.end());
    }
    if (picked.size() > 29) picked.resize(29);
    std::stable_sort(picked.begin(), picked.end(), [](const File& a, const File& b) {
      if (a->creationDate() != b->creationDate()) return a->creationDate() > b->creationDate();
      return a->name() > b->name();
    });
  }
  picked.push_back(std::make_shared<KyICCameraMoreFile>());
  covers_ = std::move(picked);
}

const Files& KyDeviceMonthlyImageSet::coverImages() const {
  if (!covers_) computeCovers(false);
  return *covers_;
}

Files KyDeviceMonthlyImageSet::modelImages() const {
  if (showAll_) {
    Files all = items_;
    all.push_back(std::make_shared<KyICCameraMoreFile>());
    return all;
  }
  return coverImages();
}

void KyDeviceMonthlyImageSet::removeImageModelsInArray(const Files& files) {
  KyDeviceImageSet::removeImageModelsInArray(files);
  computeCovers(true);
}

std::string KyDeviceFileSizeImageSet::fileSizeLevelStr(unsigned level) {
  static const char* titles[] = {"0 MB~1 MB",     "1 MB~10 MB",  "10 MB~50 MB", "50 MB~100 MB",
                                 "100 MB~500 MB", "500 MB~1 GB", "1 GB~10 GB"};
  return level < 7 ? titles[level] : "";
}

std::string KyDeviceFileTypeImageSet::kyFileTypeStr(unsigned type) {
  static const char* texts[] = {"png", "jpg", "bmp", "gif", "tif", "mp3", "mp4",
                                "avi", "wma", "mov", "psd", "webp", "其他"};
  return type < 13 ? texts[type] : "不支持的类型";
}

std::string KyDeviceFileTypeImageSet::titleString() const {
  std::string s = typeStr();
  if (type_ == 12) return s;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

namespace KyDeviceImageSetFactory {

std::optional<unsigned> sizeLevelOf(std::uint64_t bytes) {
  static const std::uint64_t bounds[] = {0,          1000000,     10000000,   50000000,
                                         100000000, 500000000, 1000000000, 10000000000ULL};
  // A size on a shared bound belongs to the lower level.
  for (unsigned level = 0; level < 7; ++level)
    if (bytes > bounds[level] && bytes <= bounds[level + 1] && bytes < 10000000000ULL) return level;
  return std::nullopt;
}

platform::Date monthStart(const platform::Date& date) {
  static thread_local platform::DateFormatter f("yyyy-MM");
  const auto d = f.date(f.string(date));
  return d ? *d : date;
}

std::shared_ptr<KyDeviceImageSet> buildImageSetWithModels(const Files& input, unsigned type) {
  if (input.empty()) return nullptr;
  KyDeviceImageSet::Sets sections;
  if (type == 5) {
    Files sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), newerFirst);
    std::optional<platform::Date> month;
    std::optional<platform::Date> next;  // the start of the month after `month`
    Files run;
    for (const auto& f : sorted) {
      // Newest first: a file at or after the current month's start (and before the next month's) stays in it.
      if (month && f->creationDate() >= *month && (!next || f->creationDate() < *next)) {
        run.push_back(f);
        continue;
      }
      if (month) sections.push_back(std::make_shared<KyDeviceMonthlyImageSet>(run, *month));
      run.clear();
      month = monthStart(f->creationDate());
      next = std::nullopt;
      if (KyDate::isSameMonth(*month, f->creationDate())) {
        // The next month's start: a day past the 28th of this month, then its own month start.
        next = monthStart(month->addingTimeInterval(32 * 86400.0));
      }
      run.push_back(f);
    }
    if (!run.empty()) sections.push_back(std::make_shared<KyDeviceMonthlyImageSet>(run, *month));
  } else if (type == 2) {
    Files sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const File& a, const File& b) { return a->fileSize() > b->fileSize(); });
    for (int level = 6; level >= 0; --level) {
      Files of;
      for (const auto& f : sorted)
        if (sizeLevelOf(f->fileSize()) == static_cast<unsigned>(level)) of.push_back(f);
      if (!of.empty()) sections.push_back(std::make_shared<KyDeviceFileSizeImageSet>(of, static_cast<unsigned>(level)));
    }
  } else if (type == 3) {
    Files remaining = input;
    for (unsigned t = 0; t < 12; ++t) {
      Files of;
      const std::string text = KyDeviceFileTypeImageSet::kyFileTypeStr(t);
      std::erase_if(remaining, [&](const File& f) {
        if (f->fileExtension() != text) return false;
        of.push_back(f);
        return true;
      });
      if (!of.empty()) sections.push_back(std::make_shared<KyDeviceFileTypeImageSet>(of, t));
    }
    if (!remaining.empty()) sections.push_back(std::make_shared<KyDeviceFileTypeImageSet>(remaining, 12));
  } else if (type == 6) {
    // One collation key per name, then plain byte order.
    std::vector<std::pair<std::string, File>> keyed;
    keyed.reserve(input.size());
    for (const auto& f : input) keyed.emplace_back(platform::fileNameSortKey(f->name()), f);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Files sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, f] : keyed) sorted.push_back(std::move(f));
    auto section = std::make_shared<KyDeviceImageSet>(sorted, 6);
    section->setShowImageCount(false);
    sections.push_back(section);
  } else {
    return nullptr;
  }
  return std::make_shared<KyDeviceImageSet>(std::move(sections));
}

}  // namespace KyDeviceImageSetFactory
