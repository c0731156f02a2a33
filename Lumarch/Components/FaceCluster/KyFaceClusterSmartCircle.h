#pragma once
// The figure group the program proposes by itself: the persons who appear together most often, searched among
// the persons with the most images (pairs of the first 27 persons, each unordered pair asked once), then the union
// of the 4 (else 3) best pairs when those persons share a photo, else the best pair. Reads the face client only.
// Threads: runs on the caller's thread (the people model's, the main thread); a new instance per computation.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

// One queried label set and the photos that show all of its persons.
struct KyQueryItem {
  std::vector<std::int64_t> labels;
  KyPersonImages imageModels;
};

class KyFaceClusterSmartCircle {
 public:
  static constexpr std::int64_t kQueryMaxIndex = 25;

  // The labels of the first circle, or nothing.
  std::optional<std::vector<std::int64_t>> calculationFirstGroupFaceLabels();
  // Queries the pair once; true when it has more photos than `nextFaceImagesCount`.
  bool queryGroupFaceWithLabels(const std::vector<std::int64_t>& pair, std::int64_t nextFaceImagesCount);
  // Whether the pair still has to be queried (recorded when it has).
  bool needQueryGroup(const std::vector<std::int64_t>& pair);
  std::optional<std::vector<std::int64_t>> queryGroupWithCount(std::size_t n);

  const std::vector<std::vector<std::int64_t>>& queryGroupLabels() const { return queried_; }
  const std::vector<KyQueryItem>& queryItems() const { return items_; }

 private:
  std::vector<std::vector<std::int64_t>> queried_;
  std::vector<KyQueryItem> items_;
};
