/*
 * Carries folder bookmarks between the settings and a defaults suite. Writing replaces the stored
 * dictionary as a whole and leaves memory alone; loading turns the stored bytes into existing
 * folders and swaps them in as one map. The getters read just that map, so a write shows up in
 * them only after the next loadAuthedPath().
 */
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"

#include <system_error>

#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "platform/data/UserDefaults.h"
#include "platform/data/Value.h"

KyPathAuthManager& KyPathAuthManager::sharedInstance() {
  // Never deleted, so threads still running at program exit can go on using the mutex and the map.
  static auto* shared = new KyPathAuthManager(KyUserDefaults::standardUserDefaults());
  return *shared;
}

KyPathAuthManager::KyPathAuthManager(platform::UserDefaults& suite) : suite_(suite) {}

void KyPathAuthManager::installAsBookmarkStore() {
  KySetting::setBookmarkDataDictHandler(
      [](const KySetting::BookmarkDataDict& dict) { sharedInstance().updateBookmarkDataDict(dict); });
}

void KyPathAuthManager::loadAuthedPath() {
  // Built in a local map without the lock, so slow disk checks don't hold up readers, who see
  // either the old map or the complete new one.
  std::map<std::string, std::filesystem::path> resolved;
  if (const auto stored = suite_.dictionaryForKey(kAuthedURLDictKey)) {
    for (const auto& [url, value] : *stored) {
      const platform::Data* data = value.asData();
      if (data == nullptr) continue;
      const auto path = HGBookmark::pathFromBookmarkData(*data);
      // With an error code, a folder that can't be examined counts as absent instead of throwing.
      std::error_code ec;
      if (!path || !std::filesystem::is_directory(*path, ec)) continue;
      resolved.emplace(url, *path);
    }
  }
  std::lock_guard lock(mu_);
  authedPathDict_ = std::move(resolved);
}

std::map<std::string, std::filesystem::path> KyPathAuthManager::authedPathDict() const {
  std::lock_guard lock(mu_);
  return authedPathDict_;
}

std::vector<std::string> KyPathAuthManager::authedPath() const {
  std::vector<std::string> keys;
  // Walks a copy, so no lock is held here. Keys come in map order, which authedURL() shares: equal
  // indexes match unless a load runs between the two calls.
  for (const auto& [url, path] : authedPathDict()) keys.push_back(url);
  return keys;
}

std::vector<std::filesystem::path> KyPathAuthManager::authedURL() const {
  std::vector<std::filesystem::path> folders;
  for (const auto& [url, path] : authedPathDict()) folders.push_back(path);
  return folders;
}

void KyPathAuthManager::updateBookmarkDataDict(const BookmarkDataDict& dict) {
  platform::Value::Dictionary stored;
  for (const auto& [url, data] : dict) stored.emplace(url, platform::Value(data));
  // Data and strings are always storable; the suite writes at once (it is shared between processes).
  (void)suite_.setObject(platform::Value(std::move(stored)), kAuthedURLDictKey);
}

void KyPathAuthManager::operation() const { KyLogDebug("Singleton"); }
