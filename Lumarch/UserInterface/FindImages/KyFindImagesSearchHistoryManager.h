#pragma once
// The last five texts the user searched for, oldest first, kept in the standard user defaults under
// "KyFDSearchHistory"; the first section of the find home page. Main thread.
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

// Ky_FindImagesDataClusterNotification, posted by the history's changes.
#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"

class KyFindImagesSearchHistoryManager {
 public:
  static constexpr const char* kHistoryKey = "KyFDSearchHistory";
  static constexpr std::size_t kMaxCount = 5;

  static KyFindImagesSearchHistoryManager& sharedInstance();
  // Over another defaults suite (tests); the shared one uses the standard suite.
  explicit KyFindImagesSearchHistoryManager(platform::UserDefaults& defaults);

  // Records a search: a text not yet kept is appended (the oldest leaves when five are kept); a text already kept
  // keeps its place. Writes, synchronises and posts Ky_FindImagesDataClusterNotification (no object) in any case.
  void addDataWithSearchStr(const std::string& text);
  // The kept texts, oldest first; nothing when the key holds nothing.
  std::optional<std::vector<std::string>> getSearchHistoryData() const;
  // Keeps an empty list; posts the notification.
  void clearHistoryData();

 private:
  platform::UserDefaults& defaults_;
};
