#pragma once
// The related persons of a person: the other persons whose faces show in that person's images, from the face
// query's answer (named first, then by shared faces). Faces that are not a person (negative labels: not
// clustered, or removed from their person) are never related persons.
#include <cstdint>
#include <optional>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

class KyRelatedPersons {
 public:
  // Nothing when the answer holds only one person; else the answer's persons other than `ownLabel`, in order.
  static std::optional<std::vector<KyFaceLabelItem>> fromAnswer(const std::vector<KyFaceLabelItem>& answer,
                                                                std::int64_t ownLabel);
};
