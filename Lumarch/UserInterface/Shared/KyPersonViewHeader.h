#pragma once
// The section header of a person among search results: the person's avatar as a circle, the name (when there is
// one) and the image count, "%ld项" (when above 0). Made by the collection view under the identifier
// "KyPersonViewHeader"; clicks on it reach the collection view.
//
// Threads: main thread only.
#include <QImage>
#include <string>

#include "platform/ui/CollectionView.h"

class QLabel;

class KyPersonViewHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyPersonViewHeader";
  static constexpr int kAvatarSide = 40;

  explicit KyPersonViewHeader(QWidget* parent = nullptr);

  void updatePersonheaderWithImage(const QImage& image, const std::string& name, long imageCount);
  // "%ld项" for a count above 0, else "".
  static std::string countText(long count);

  QWidget* avatarView() const { return avatar_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* countLabel() const { return countLabel_; }

  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutViews();

  QWidget* avatar_;  // children, owned by Qt
  QLabel* nameLabel_;
  QLabel* countLabel_;
};
