#pragma once
// How a person's page and a group-photo result divide their images into titled sections: by month of creation,
// by month of shooting (creation standing in), or by the number of persons on the image.
// Threads: pure functions of their input (the shot-date rule reads each file's EXIF summary); any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"

struct KyFaceClusterSection {
  std::string DisplayTitle;
  KyPersonImages ImageList;  // in input order
};

class KyFaceClusterDisplayRule {
 public:
  KyFaceClusterDisplayRule() = delete;
  // Newest month first; titles "yyyy年MM月" in the local time zone. Images without a date are left out.
  static std::vector<KyFaceClusterSection> createdTimeGroupedImageListFromImages(const KyPersonImages& images);
  static std::vector<KyFaceClusterSection> shotTimeGroupedImageListFromImages(const KyPersonImages& images);
  // Sections single, up to 5, up to 10, up to 30, more, non-empty ones only; `expected` is 1 on a person's page
  // and the number of queried persons on a group-photo result.
  static std::vector<KyFaceClusterSection> personCountGroupedImageListFromImages(const KyPersonImages& images,
                                                                                 std::int64_t expected);
  static std::string monthTitle(double secondsSince1970);
};
