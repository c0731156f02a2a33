#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"

#include <set>
#include <tuple>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/Calendar.h"

namespace {
std::string dayTextOf(int year, int month, int day) {
  return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
}
}  // namespace

struct KyFindImageSearchEngine::Impl {
  ImageDates imageDates;
  platform::DispatchQueue queue = platform::DispatchQueue::serial("KyFindImageSearchEngineQueue");
};

KyFindImageSearchEngine& KyFindImageSearchEngine::sharedSearchEngine() {
  static KyFindImageSearchEngine* engine = new KyFindImageSearchEngine([] {
    std::vector<platform::Date> dates;
    if (const auto images = KyFSManager::sharedManager().totalImages()) {
      dates.reserve(images->size());
      for (const auto& image : *images)
        if (image)
          if (const auto date = image->originalDate()) dates.push_back(*date);
    }
    return dates;
  });
  return *engine;  // lives for the process: requests may still be queued at exit
}

KyFindImageSearchEngine::KyFindImageSearchEngine(ImageDates imageDates) : impl_(std::make_shared<Impl>()) {
  impl_->imageDates = std::move(imageDates);
}

KyFindImageSearchEngine::~KyFindImageSearchEngine() = default;

std::string KyFindImageSearchEngine::dayText(const platform::Date& date) {
  static const platform::Calendar local;
  const auto c = local.components(date);
  return dayTextOf(c.year, c.month, c.day);
}

void KyFindImageSearchEngine::searchDatePickerIfExistDataByDate(
    std::string monthText, std::function<void(std::vector<std::string>)> complete) {
  if (!complete) return;
  // The queued work holds the engine's state, so an engine that goes away first leaves it valid.
  std::shared_ptr<Impl> impl = impl_;
  impl->queue.async([impl, monthText = std::move(monthText), complete = std::move(complete)]() mutable {
    static const platform::Calendar local;
    std::set<std::tuple<int, int, int>> days;
    for (const platform::Date& date : impl->imageDates ? impl->imageDates() : std::vector<platform::Date>{}) {
      const auto c = local.components(date);
      days.emplace(c.year, c.month, c.day);
    }
    std::vector<std::string> answer;
    for (const auto& [y, m, d] : days) {
      std::string text = dayTextOf(y, m, d);
      if (text.find(monthText) != std::string::npos) answer.push_back(std::move(text));
    }
    platform::DispatchQueue::main().async(
        [complete = std::move(complete), answer = std::move(answer)]() mutable { complete(std::move(answer)); });
  });
}
