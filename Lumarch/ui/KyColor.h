#pragma once
// The application's colours, fonts and named resources: colours from 0..255 components, the back-button colour,
// fonts by name with the system font as fallback, and the one table each of our named colours (light and dark
// values) and named images. Main thread only (fonts and images need the application object).
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>

class QPainter;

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

// Named images of ours ("toolbar_sort_menu_selected", "set_icon", "tree_favor", ...), from the resources' images
// folder: a picture file <name>.png, our own drawing <name>.svg (<name>.dark.svg for the dark appearance when there
// is one), or a glyph of the icon package that images/glyphs.txt names, in that table's colour for the appearance.
// An SVG's "currentColor" is the appearance's text colour. Drawn stand-ins in code remain only where no file exists.
// SVG images are drawn once per name, size, scale and appearance and kept for the life of the process; with a disk
// cache folder set, the drawn pixels are also kept there as files, so that the next start reads them back
// instead of drawing them again.
class KyImages {
 public:
  KyImages() = delete;
  // The image at its own size (an SVG's size, a glyph's table size) in the current appearance, drawn for the
  // screens: screenScale() pixels a point (the result's device pixel ratio); a null image for a name the resources
  // do not hold and no stand-in draws.
  static QImage imageNamed(const std::string& name);
  // The image at `size` points (its own size when `size` is empty) with `scale` pixels a point (the result's device
  // pixel ratio), in the light or dark appearance. A picture file is scaled smoothly; an SVG is drawn at that size.
  static QImage imageNamed(const std::string& name, QSize size, qreal scale, bool dark);
  // The image for a view: `size` points (its own size when empty), screenScale() pixels a point, in the light or
  // dark appearance.
  static QImage imageNamed(const std::string& name, QSize size, bool dark);
  // Pixels a point that views draw images with: the highest device pixel ratio of the screens (1 without a GUI
  // application), so that an image stays sharp on a high-density screen.
  static qreal screenScale();
  // Whether the resources hold `name` (a file or a glyph of the table); drawn stand-ins do not count.
  static bool hasImage(const std::string& name);
  // Forgets the SVG images drawn so far (they are drawn again, or read back from the disk cache, when next asked
  // for); for benchmarks of the first paint.
  static void clearDrawnImages();
  // Where drawn SVG images are kept between runs (created when needed); empty turns the disk cache off (the
  // default). A file there is named by a digest of the image's name, size, scale, appearance and the SVG's bytes as
  // drawn, so a changed resource or colour is drawn anew; a file that does not read back as a picture of the
  // expected size is drawn again and replaced. Files are written whole or not at all.
  static void setDiskCacheFolder(const std::string& folder);
  static std::string diskCacheFolder();
  // Fills `rect` with `material` where the named mask image is opaque: the mask stretched over the rectangle, its
  // corners (`caps` points from each edge) kept at their size. A plain fill when the resources lack the mask. The
  // last filling of each mask is kept, so a view repainting at one size does not draw it again.
  static void fillThroughMask(QPainter& painter, const QRect& rect, const std::string& maskName, const QColor& material,
                              const QMargins& caps);
};
