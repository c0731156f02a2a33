#pragma once
// The section header of the image grids of a person's images (the person page, the group-photo result page): the
// section's title and its image count, "%u项". Made by the collection view under the identifier
// "KyPersonImagesSectionHeader"; clicks on it reach the collection view.
//
// Threads: main thread only.
#include <string>

#include "platform/ui/CollectionView.h"

class QLabel;

class KyPersonImagesSectionHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyPersonImagesSectionHeader";

  explicit KyPersonImagesSectionHeader(QWidget* parent = nullptr);

  // The title as given (an empty one too: a reused header keeps nothing of its last section) and the count.
  void updateHeaderTitle(const std::string& title, unsigned imageCount);
  // "%u项" with `count`.
  static std::string countText(unsigned count);

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* countLabel() const { return countLabel_; }

  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutLabels();

  QLabel* titleLabel_;  // children, owned by Qt
  QLabel* countLabel_;
};
