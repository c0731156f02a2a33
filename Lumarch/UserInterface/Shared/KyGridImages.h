#pragma once
// The named images of the grid cells and headers (grade tags "good_tip", "good_hover", "bad_tip", "bad_hover", video
// badges "videoIcon_small" / "_middle" / "_big" / "_bigger", month buttons "open_month_images" and
// "close_month_images"), drawn from the application's images at twice the resolution in the current appearance.
// Main thread only.
#include <string>

#include <QImage>

class KyGridImages {
 public:
  KyGridImages() = delete;
  static constexpr qreal kScale = 2;
  // Null for a name the resources do not hold.
  static QImage imageNamed(const std::string& name);
};
