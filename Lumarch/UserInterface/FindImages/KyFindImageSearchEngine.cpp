#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"

#include <algorithm>
#include <cctype>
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
  ImageNodes imageNodes;  // when set, the dates come from these nodes
  platform::DispatchQueue queue = platform::DispatchQueue::serial("KyFindImageSearchEngineQueue");
};

KyFindImageSearchEngine& KyFindImageSearchEngine::sharedSearchEngine() {
  static KyFindImageSearchEngine* engine = new KyFindImageSearchEngine(ImageNodes([] {
    std::vector<std::shared_ptr<KyFSImageItem>> nodes;
    if (const auto images = KyFSManager::sharedManager().totalImages()) nodes.assign(images->begin(), images->end());
    return nodes;
  }));
  return *engine;  // lives for the process: requests may still be queued at exit
}

KyFindImageSearchEngine::KyFindImageSearchEngine(ImageDates imageDates) : impl_(std::make_shared<Impl>()) {
  impl_->imageDates = std::move(imageDates);
}

KyFindImageSearchEngine::KyFindImageSearchEngine(ImageNodes imageNodes) : impl_(std::make_shared<Impl>()) {
  impl_->imageNodes = std::move(imageNodes);
  impl_->imageDates = [nodes = impl_->imageNodes] {
    std::vector<platform::Date> dates;
    for (const auto& node : nodes ? nodes() : std::vector<std::shared_ptr<KyFSImageItem>>{})
      if (node)
        if (const auto date = node->originalDate()) dates.push_back(*date);
    return dates;
  };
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

void KyFindImageSearchEngine::searchDateDataBySingleDayStr(
    std::string dayText, std::function<void(std::vector<std::shared_ptr<KyFSImageItem>>)> complete) {
  if (!complete) return;
  std::shared_ptr<Impl> impl = impl_;
  impl->queue.async([impl, wanted = std::move(dayText), complete = std::move(complete)]() mutable {
    std::vector<std::shared_ptr<KyFSImageItem>> answer;
    for (auto& node : impl->imageNodes ? impl->imageNodes() : std::vector<std::shared_ptr<KyFSImageItem>>{}) {
      if (!node) continue;
      std::string extension = node->fullPath().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      if (extension == ".svg") continue;
      const auto date = node->originalDate();
      if (date && wanted == KyFindImageSearchEngine::dayText(*date)) answer.push_back(std::move(node));
    }
    platform::DispatchQueue::main().async(
        [complete = std::move(complete), answer = std::move(answer)]() mutable { complete(std::move(answer)); });
  });
}
