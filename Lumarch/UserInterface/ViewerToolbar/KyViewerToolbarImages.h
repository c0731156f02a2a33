#pragma once
// The pictures of the viewer toolbars' buttons by name ("previous_normal", "good_smaller_selected", ...), drawn from
// the application's named images at twice the resolution so they stay crisp on either kind of screen. Main thread
// only.
#include <string>

#include <QImage>

class KyViewerToolbarImages {
 public:
  KyViewerToolbarImages() = delete;
  static constexpr qreal kScale = 2;
  // Null for a name the resources do not hold.
  static QImage imageNamed(const std::string& name);
};
