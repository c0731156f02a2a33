#pragma once
// The places page's loading globe: a world map sliding 220 points to the right every 5 s behind a round mask,
// under the globe's rim. Shown while the places index is collected for the first time. Main thread only.
#include <QWidget>

class QVariantAnimation;

class KyGeoLoadingAnimationView : public QWidget {
 public:
  static constexpr int kSlidePoints = 220;
  static constexpr int kSlideMs = 5000;

  explicit KyGeoLoadingAnimationView(QWidget* parent = nullptr);

  // The slide repeats without end from startAnimation until stopAnimation.
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const;
  // The map's offset in points from its start (0 to 220).
  double slideOffset() const { return offset_; }
  QSize sizeHint() const override { return QSize(160, 160); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* moveAnimation_;
  double offset_ = 0;
};
