#pragma once
// The face-analysis client and the group-photo store, as far as the sidebar's people rows need them: the analysis
// state, the person groups and familiar persons (counted here by their labels), marking persons familiar, and the
// number of saved group photos. The face-cluster subsystem fills them (tests do); until then nothing is analysed.
// Safe from any thread.
#include <cstdint>
#include <mutex>
#include <vector>

inline constexpr const char* KyNFaceClusterProgressUpdated = "KyNFaceClusterProgressUpdated";
inline constexpr const char* KyNFaceClusterFamiliarUpdated = "KyNFaceClusterFamiliarUpdated";
inline constexpr const char* Ky_OnFaceGroupPhotoCountChangeNotification = "Ky_OnFaceGroupPhotoCountChangeNotification";

class KyXPCConnectionFaceCluster {
 public:
  // 0 not determined, 1 stopped, 2 analysing, 3 paused, 4 done.
  enum State : std::int64_t { kNotDetermined = 0, kStopped = 1, kInProcess = 2, kPaused = 3, kDone = 4 };
  using PersonLabels = std::vector<std::int32_t>;  // one entry per person group

  static KyXPCConnectionFaceCluster& sharedConnection();

  std::int64_t state() const;
  bool isPending() const;
  PersonLabels clusterImages() const;
  PersonLabels familiarImages() const;
  // Marks each person familiar (once) and posts KyNFaceClusterFamiliarUpdated.
  void addFamiliarWithLabels(const std::vector<std::int32_t>& labels);

  // The face-cluster subsystem and tests.
  void setState(std::int64_t state);
  void setClusterImages(PersonLabels groups);

 private:
  mutable std::mutex mu_;  // guards the members below
  std::int64_t state_ = kNotDetermined;
  PersonLabels clusters_;
  PersonLabels familiar_;
};

class KyFaceGroupManager {
 public:
  static KyFaceGroupManager& faceGroupManager();
  std::int64_t faceGroupItemCount() const;
  void setFaceGroupItemCount(std::int64_t count);

 private:
  mutable std::mutex mu_;  // guards count_
  std::int64_t count_ = 0;
};
