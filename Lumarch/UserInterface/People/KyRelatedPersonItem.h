#pragma once
// A person shown by its round avatar and name: the related persons of a person page and the queried persons of a
// group-photo result. The avatar is cut on the page's queue; a reused item cancels the cut of its previous person.
//
// Threads: main thread only.
#include <memory>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "platform/ui/CollectionView.h"

class QLabel;
namespace platform {
class Operation;
class OperationQueue;
}  // namespace platform

class KyRelatedPersonItem : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyRelatedPersonItem";
  KyRelatedPersonItem();
  // `showName`: the name line under the avatar (the group-photo result shows avatars only).
  void bind(const KyFaceLabelItem& person, platform::OperationQueue& queue, bool showName = true);
  void prepareForReuse() override;
  QLabel* avatarView() const { return avatar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* avatar_;
  QLabel* name_;
  std::shared_ptr<platform::Operation> op_;
};
