#pragma once
// A GPS position (degrees, north and east positive) with a back link to the image record it came from. The
// places subsystem reads these; the link is held without ownership. Positions compare by identity, as the places
// code expects. Safe from any thread.
#include <memory>
#include <mutex>

class KyImageItemModel;

class KyLocation {
 public:
  KyLocation(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}
  KyLocation(const KyLocation& other) : latitude_(other.latitude_), longitude_(other.longitude_) {}
  KyLocation& operator=(const KyLocation&) = delete;

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }

  std::shared_ptr<KyImageItemModel> imageModel() const {
    std::lock_guard lock(mu_);
    return imageModel_.lock();
  }
  // Null clears the link.
  void setImageModel(const std::shared_ptr<KyImageItemModel>& model) {
    std::lock_guard lock(mu_);
    imageModel_ = model;
  }

 private:
  const double latitude_;
  const double longitude_;
  mutable std::mutex mu_;  // guards imageModel_
  std::weak_ptr<KyImageItemModel> imageModel_;
};
