#include "Lumarch/Components/DeviceManager/KyDeviceImageSet.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string_view>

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

// Positions of `count` files in the order `compare` gives them (negative: the first goes first), equal ones in their
// given order (a stable sort); the caller reads the sort keys once per file rather than once per comparison.
template <typename Compare>
std::vector<std::uint32_t> orderOf(std::size_t count, Compare compare) {
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

}  // namespace

KyDeviceImageSet::KyDeviceImageSet(Sets children, std::optional<platform::Date> date)
    : children_(std::move(children)), date_(date), showImageCount_(false) {}

KyDeviceImageSet::KyDeviceImageSet(Files files, unsigned orderType, std::optional<platform::Date> date) : date_(date) {
  if (orderType == 0 || orderType == 1) {
    items_ = std::move(files);
    const auto order = [orderType](const File& a, const File& b) {
      if (a->creationDate() != b->creationDate())
        return orderType == 0 ? a->creationDate() > b->creationDate() : a->creationDate() < b->creationDate();
      return a->name() < b->name();
    };
    // The month sections come already in order.
    if (!std::is_sorted(items_.begin(), items_.end(), order)) std::stable_sort(items_.begin(), items_.end(), order);
  } else if (orderType == 2 || orderType == 3 || orderType == 6) {
    items_ = std::move(files);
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

KyDeviceMonthlyImageSet::KyDeviceMonthlyImageSet(Files files, const platform::Date& month)
    : KyDeviceImageSet(std::move(files), 0, month) {}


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
    // Newest first, equal dates by name; each file's date read once.
    std::vector<double> times(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) times[i] = input[i]->creationDate().timeIntervalSince1970();
    const auto order = orderOf(input.size(), [&](std::uint32_t a, std::uint32_t b) {
      if (times[a] != times[b]) return times[a] > times[b] ? -1 : 1;
      return input[a]->name().compare(input[b]->name());
    });
    std::optional<platform::Date> month;
    std::optional<platform::Date> next;  // the start of the month after `month`
    Files run;
    for (const auto i : order) {
      const auto date = platform::Date::fromTimeIntervalSince1970(times[i]);
      // Newest first: a file at or after the current month's start (and before the next month's) stays in it.
      if (month && date >= *month && (!next || date < *next)) {
        run.push_back(input[i]);
        continue;
      }
      if (month) sections.push_back(std::make_shared<KyDeviceMonthlyImageSet>(std::move(run), *month));
      run.clear();
      month = monthStart(date);
      next = std::nullopt;
      if (KyDate::isSameMonth(*month, date)) {
        // The next month's start: a day past the 28th of this month, then its own month start.
        next = monthStart(month->addingTimeInterval(32 * 86400.0));
      }
      run.push_back(input[i]);
    }
    if (!run.empty()) sections.push_back(std::make_shared<KyDeviceMonthlyImageSet>(std::move(run), *month));
  } else if (type == 2) {
    // Largest first, each size range a section from the largest range down.
    std::vector<std::uint64_t> sizes(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) sizes[i] = input[i]->fileSize();
    const auto order = orderOf(input.size(), [&](std::uint32_t a, std::uint32_t b) {
      return sizes[a] == sizes[b] ? 0 : (sizes[a] > sizes[b] ? -1 : 1);
    });
    Files levels[7];
    for (const auto i : order)
      if (const auto level = sizeLevelOf(sizes[i])) levels[*level].push_back(input[i]);
    for (int level = 6; level >= 0; --level)
      if (!levels[level].empty())
        sections.push_back(std::make_shared<KyDeviceFileSizeImageSet>(std::move(levels[level]), static_cast<unsigned>(level)));
  } else if (type == 3) {
    // One section per known type in the type order, then the others; each in the given order.
    std::string texts[12];
    for (unsigned t = 0; t < 12; ++t) texts[t] = KyDeviceFileTypeImageSet::kyFileTypeStr(t);
    Files of[13];
    for (const auto& f : input) {
      const std::string ext = f->fileExtension();
      unsigned t = 0;
      while (t < 12 && ext != texts[t]) ++t;
      of[t].push_back(f);
    }
    for (unsigned t = 0; t < 13; ++t)
      if (!of[t].empty()) sections.push_back(std::make_shared<KyDeviceFileTypeImageSet>(std::move(of[t]), t));
  } else if (type == 6) {
    // One collation key per name, then plain byte order: the keys' first bytes past what all of them share, read
    // as one number, settle most comparisons without touching the keys.
    std::string bytes;  // every key, one after another
    bytes.reserve(input.size() * 24);
    std::vector<std::string_view> keys(input.size());
    {
      std::vector<std::pair<std::size_t, std::size_t>> spans(input.size());
      for (std::size_t i = 0; i < input.size(); ++i) {
        const std::size_t start = bytes.size();
        spans[i] = {start, platform::appendFileNameSortKey(input[i]->name(), bytes)};
      }
      for (std::size_t i = 0; i < input.size(); ++i) keys[i] = std::string_view(bytes).substr(spans[i].first, spans[i].second);
    }
    std::size_t shared = keys[0].size();
    for (const auto& k : keys) {
      std::size_t n = 0;
      while (n < shared && n < k.size() && k[n] == keys[0][n]) ++n;
      shared = n;
    }
    struct Keyed {
      std::uint64_t head;  // the 8 key bytes after the shared ones, big-endian, zero-padded
      std::uint32_t index;
    };
    std::vector<Keyed> keyed(input.size());
    for (std::uint32_t i = 0; i < keyed.size(); ++i) {
      std::uint64_t head = 0;
      for (std::size_t b = 0; b < 8; ++b)
        head = head << 8 | (shared + b < keys[i].size() ? static_cast<unsigned char>(keys[i][shared + b]) : 0u);
      keyed[i] = {head, i};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      if (a.head != b.head) return a.head < b.head;
      // Equal heads: the rest of the keys (a key that ended inside the head is shorter, hence first), then the
      // given order.
      const int c = keys[a.index].substr(shared).compare(keys[b.index].substr(shared));
      return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<std::uint32_t> order(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
    Files sorted;
    sorted.reserve(order.size());
    for (const auto i : order) sorted.push_back(input[i]);
    auto section = std::make_shared<KyDeviceImageSet>(std::move(sorted), 6);
    section->setShowImageCount(false);
    sections.push_back(section);
  } else {
    return nullptr;
  }
  return std::make_shared<KyDeviceImageSet>(std::move(sections));
}

}  // namespace KyDeviceImageSetFactory
