/*
 * Drops negative labels and the person's own from an answer; one entry gives nullopt, none or all
 * filtered gives an empty list.
 */
#include "Lumarch/Components/People/KyRelatedPersons.h"

std::optional<std::vector<KyFaceLabelItem>> KyRelatedPersons::fromAnswer(const std::vector<KyFaceLabelItem>& answer,
                                                                         std::int64_t ownLabel) {
  if (answer.size() == 1) return std::nullopt;
  std::vector<KyFaceLabelItem> out;
  for (const auto& e : answer)
    if (e.faceLabel >= 0 && e.faceLabel != ownLabel) out.push_back(e);
  return out;
}
