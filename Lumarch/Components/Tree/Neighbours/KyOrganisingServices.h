#pragma once
// The screenshot collector and the memory-album manager, as far as the sidebar's counters need them. The organising
// subsystem fills them (tests do). Until it exists no scan will ever start, so the collector reports a finished scan
// with nothing found (not "about to load", which would leave the row loading for ever), and there is no album.
// Safe from any thread.
#include <cstdint>
#include <mutex>

inline constexpr const char* Ky_OnScreenShotCountChangeNotification = "Ky_OnScreenShotCountChangeNotification";
inline constexpr const char* Ky_OnPickedAlbumCountChangeNotification = "Ky_OnPickedAlbumCountChangeNotification";

class KyScreenShotDataManager {
 public:
  static KyScreenShotDataManager& sharedManager();
  bool isLoading() const;
  bool isPrepareLoading() const;
  std::int64_t screenShotItemCount() const;
  void setState(bool prepareLoading, bool loading, std::int64_t count);

 private:
  mutable std::mutex mu_;  // guards the members below
  bool prepareLoading_ = false;
  bool loading_ = false;
  std::int64_t count_ = 0;
};

class KyPickedCollectMemoryDataManager {
 public:
  static KyPickedCollectMemoryDataManager& sharedManager();
  std::int64_t albumCount() const;
  void setAlbumCount(std::int64_t count);

 private:
  mutable std::mutex mu_;  // guards count_
  std::int64_t count_ = 0;
};
