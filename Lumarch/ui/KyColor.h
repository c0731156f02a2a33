#pragma once
// The application's colours, fonts and named resources: colours from 0..255 components, the back-button colour,
// fonts by name with the system font as fallback, and the one table each of our named colours (light and dark
// values) and named images. Main thread only (fonts and images need the application object).
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>

class KyColor {
 public:
  KyColor() = delete;
  // Red, green, blue 0..255 (divided by 255, not clamped first), alpha 0..1.
  static QColor colorWithRed(float red, float green, float blue, float alpha);
  // (0, 124, 247), opaque.
  static QColor backButtonColor();
  // A named colour of ours in the current appearance ("WindowBGColor", "scroller_hover_color"); an invalid colour
  // for an unknown name.
  static QColor namedColor(const std::string& name);
  static QColor namedColor(const std::string& name, bool dark);
};

class KyFont {
 public:
  KyFont() = delete;
  // The named font at `size` points; the system font of that size when no such family is installed.
  static QFont fontWithName(const std::string& name, double size);
  static QFont systemFont(double size);
};

class KyImages {
 public:
  KyImages() = delete;
  // A named image of ours ("toolbar_sort_menu_selected", "set_icon", ...): the resource folder's images/<name>.png
  // when present, else our drawn stand-in, else a null image.
  static QImage imageNamed(const std::string& name);
};
