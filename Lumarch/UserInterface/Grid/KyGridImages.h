#pragma once
// The named images of the grid cells and headers (grade tags, video badges, month buttons): the application's
// image of that name when the resources hold one, else a drawn stand-in, so that a grid never shows an empty
// button. Main thread only.
#include <string>

#include <QImage>

class KyGridImages {
 public:
  KyGridImages() = delete;
  // "good_tip", "good_hover", "bad_tip", "bad_hover", "videoIcon_small" / "_middle" / "_big" / "_bigger",
  // "open_month_images", "close_month_images"; any other name is looked up in the application's images only.
  static QImage imageNamed(const std::string& name);
};
