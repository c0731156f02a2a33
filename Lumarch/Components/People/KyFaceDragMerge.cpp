#include "Lumarch/Components/People/KyFaceDragMerge.h"

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

namespace {
std::string storedName(const std::shared_ptr<KyFigureItemModel>& p) {
  if (!p || !p->figureAvatarLabel()) return {};
  return KyFaceClusterUtils::faceLabelDispalyNameForLabel(*p->figureAvatarLabel()).value_or("");
}

std::string cleaned(const std::string& field, const std::shared_ptr<KyFigureItemModel>& person) {
  if (field.empty()) return storedName(person);
  const auto trimmed = KyFaceDragMerge::trimSpacesAndTabs(field);
  return trimmed.empty() ? field : trimmed;
}
}  // namespace

std::string KyFaceDragMerge::trimSpacesAndTabs(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

KyFaceDragMerge::Names KyFaceDragMerge::updateDisplayName(const std::string& leftField,
                                                          const std::string& rightField) const {
  if (!isPair()) return {leftField, rightField};
  Names n;
  n.right = cleaned(rightField, figureList_[1]);
  n.left = cleaned(leftField, figureList_[0]);
  if (!n.left.empty() && n.right.empty()) n.right = n.left;
  return n;
}

bool KyFaceDragMerge::merge(const std::string& rightName) const {
  if (!isPair() || !figureList_[0]->figureAvatarLabel() || !figureList_[1]->figureAvatarLabel()) return false;
  const std::int64_t dragged = *figureList_[0]->figureAvatarLabel();
  const std::int64_t target = *figureList_[1]->figureAvatarLabel();
  if (dragged == target) return false;
  if (!KyFaceClusterUtils::mergePersonLabels({dragged, target}, target)) return false;
  if (!rightName.empty()) KyFaceClusterUtils::setFaceLabelDisplayName(rightName, static_cast<std::int32_t>(target));
  return true;
}
