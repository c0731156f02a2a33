#pragma once
// The folder access shared with the face service: the settings hand over the bookmark of every favourite folder,
// stored here under "D_AUTHED_URL_DICT" of the app-group defaults suite; the face service, which carries the same
// class, turns them back into folders when it accepts a connection and whenever the application asks it to.
// Bookmarks on this desktop are plain absolute paths (HGBookmark). Safe from any thread.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform {
class UserDefaults;
}

class KyPathAuthManager {
 public:
  static constexpr const char* kAuthedURLDictKey = "D_AUTHED_URL_DICT";
  // Folder URL text ("file:///home/u/Pictures/") to its bookmark data.
  using BookmarkDataDict = std::map<std::string, platform::Data>;

  // The shared store over the app-group suite, created once.
  static KyPathAuthManager& sharedInstance();
  // A store over `suite` (tests); `suite` must outlive it.
  explicit KyPathAuthManager(platform::UserDefaults& suite);
  KyPathAuthManager(const KyPathAuthManager&) = delete;
  KyPathAuthManager& operator=(const KyPathAuthManager&) = delete;

  // Makes the settings hand their favourite-folder bookmarks to the shared store (once, at launch, before the
  // settings re-open the favourites).
  static void installAsBookmarkStore();

  // Re-reads "D_AUTHED_URL_DICT" and replaces authedPathDict() with the entries whose bookmark still resolves to an
  // existing folder (others are left out silently; a missing or malformed entry leaves the dictionary empty).
  void loadAuthedPath();
  // URL text to resolved folder, as of the last loadAuthedPath(); empty before it.
  std::map<std::string, std::filesystem::path> authedPathDict() const;
  // The keys and the folders of authedPathDict().
  std::vector<std::string> authedPath() const;
  std::vector<std::filesystem::path> authedURL() const;
  // Replaces "D_AUTHED_URL_DICT" with `dict` (written at once: the face service may read it right after).
  // authedPathDict() is not touched.
  void updateBookmarkDataDict(const BookmarkDataDict& dict);
  // Kept for the callers of the shared interface; they do nothing.
  void addAuthedPathURL(const std::filesystem::path& url) { (void)url; }
  void removeAuthedPathURL(const std::filesystem::path& url) { (void)url; }
  void operation() const;

 private:
  platform::UserDefaults& suite_;  // borrowed
  mutable std::mutex mu_;          // guards authedPathDict_
  std::map<std::string, std::filesystem::path> authedPathDict_;
};
