#pragma once
// The pictures of the viewer toolbars' buttons by name ("previous_normal", "good_smaller_selected", ...): the
// resource folder's picture when there is one, else a drawn stand-in (white line glyphs, brighter or tinted for the
// pressed and selected names). Main thread only.
#include <string>

#include <QImage>

class KyViewerToolbarImages {
 public:
  KyViewerToolbarImages() = delete;
  // Null only for names that are neither a resource nor drawn here.
  static QImage imageNamed(const std::string& name);
};
