#pragma once
// Grouping of GPS positions by distance, as the day and month sets use it to find the places of their pictures
// (the places subsystem owns it and builds its pages on it). Stateless; safe from any thread.
#include <memory>
#include <mutex>
#include <vector>

class KyLocation;

// One group: the position that started it and every position that joined it, in the order they joined. Adding and
// removing hold the group's own mutex, so several threads may add to one group.
class KyLocationGroup {
 public:
  explicit KyLocationGroup(std::shared_ptr<KyLocation> first) : location_(first), locationsInGroup_{std::move(first)} {}
  KyLocationGroup(const KyLocationGroup& other) : location_(other.location_), locationsInGroup_(other.locationsInGroup()) {}
  KyLocationGroup& operator=(const KyLocationGroup&) = delete;

  // The first position of the group: the very object that started it.
  const std::shared_ptr<KyLocation>& location() const { return location_; }
  // A copy of the group's positions, the first included.
  std::vector<std::shared_ptr<KyLocation>> locationsInGroup() const {
    std::lock_guard lock(mu_);
    return locationsInGroup_;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return locationsInGroup_.size();
  }
  void addLocation(std::shared_ptr<KyLocation> location) {
    std::lock_guard lock(mu_);
    locationsInGroup_.push_back(std::move(location));
  }
  // Removes every member that is this very position.
  void removeLocation(const std::shared_ptr<KyLocation>& location) {
    std::lock_guard lock(mu_);
    std::erase(locationsInGroup_, location);
  }

 private:
  const std::shared_ptr<KyLocation> location_;
  mutable std::mutex mu_;  // guards locationsInGroup_
  std::vector<std::shared_ptr<KyLocation>> locationsInGroup_;
};

class KyLocationClusterFactory {
 public:
  KyLocationClusterFactory() = delete;

  // Takes the positions in order: each joins the first group whose first position lies within `clusterRadius`
  // metres (great-circle distance, at most the radius), otherwise it starts a new group. The groups come back in
  // the order they were started; null positions are passed over; an empty input gives no groups.
  static std::vector<KyLocationGroup> buildGroupsFromLocations(const std::vector<std::shared_ptr<KyLocation>>& locations,
                                                               double clusterRadius);
  // Great-circle distance in metres on the mean Earth sphere.
  static double distanceMeters(const KyLocation& a, const KyLocation& b);
};
