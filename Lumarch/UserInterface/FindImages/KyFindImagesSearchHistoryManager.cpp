#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchHistoryManager.h"

#include <algorithm>

#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"
#include "platform/foundation/NotificationCenter.h"

namespace {
void store(platform::UserDefaults& defaults, const std::vector<std::string>& texts) {
  platform::Value::Array array;
  for (const auto& text : texts) array.emplace_back(text);
  (void)defaults.setObject(platform::Value(std::move(array)), KyFindImagesSearchHistoryManager::kHistoryKey);
  (void)defaults.synchronize();
  platform::NotificationCenter::defaultCenter().post(Ky_FindImagesDataClusterNotification);
}
}  // namespace

KyFindImagesSearchHistoryManager& KyFindImagesSearchHistoryManager::sharedInstance() {
  static KyFindImagesSearchHistoryManager* manager =
      new KyFindImagesSearchHistoryManager(platform::UserDefaults::standardUserDefaults());
  return *manager;
}

KyFindImagesSearchHistoryManager::KyFindImagesSearchHistoryManager(platform::UserDefaults& defaults)
    : defaults_(defaults) {}

void KyFindImagesSearchHistoryManager::addDataWithSearchStr(const std::string& text) {
  std::vector<std::string> texts = defaults_.stringArrayForKey(kHistoryKey).value_or(std::vector<std::string>{});
  if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
    if (texts.size() >= kMaxCount) texts.erase(texts.begin(), texts.end() - (kMaxCount - 1));
    texts.push_back(text);
  }
  store(defaults_, texts);  // also when nothing changed
}

std::optional<std::vector<std::string>> KyFindImagesSearchHistoryManager::getSearchHistoryData() const {
  return defaults_.stringArrayForKey(kHistoryKey);
}

void KyFindImagesSearchHistoryManager::clearHistoryData() { store(defaults_, {}); }
