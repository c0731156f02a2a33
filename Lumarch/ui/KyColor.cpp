#include "Lumarch/ui/KyColor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <filesystem>
#include <map>

#include "Lumarch/Common/KyUtils.h"
#include "platform/system/Bundle.h"
#include "platform/ui/HexColor.h"

namespace {

struct NamedColor {
  const char* light;
  const char* dark;
};

// Our named colours, light and dark (hex strings, alpha first when given).
const std::map<std::string, NamedColor>& colorTable() {
  static const std::map<std::string, NamedColor> table = {
      {"WindowBGColor", {"#f5f5f5", "#282828"}},
      {"scroller_hover_color", {"33000000", "4dffffff"}},
      {"menu_hover_color", {"#efefef", "#444444"}},
      {"text_primary_color", {"#333333", "#e6e6e6"}},
  };
  return table;
}

QImage drawCheckMark();

// Our named images: the file under the resources' "images" folder, and the drawing used when the file is missing
// (null when there is none).
struct NamedImage {
  const char* file;
  QImage (*draw)();
};

const std::map<std::string, NamedImage>& imageTable() {
  static const std::map<std::string, NamedImage> table = {
      {"toolbar_sort_menu_selected", {"toolbar_sort_menu_selected.png", &drawCheckMark}},
      {"set_icon", {"set_icon.png", nullptr}},
  };
  return table;
}

QImage drawCheckMark() {
  QImage img(17, 17, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 124, 247), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  path.moveTo(3.5, 9);
  path.lineTo(7, 12.5);
  path.lineTo(13.5, 4.5);
  p.drawPath(path);
  return img;
}

}  // namespace

QColor KyColor::colorWithRed(float red, float green, float blue, float alpha) {
  QColor c;
  c.setRgbF(red / 255.0f, green / 255.0f, blue / 255.0f, alpha);
  return c;
}

QColor KyColor::backButtonColor() { return colorWithRed(0, 124, 247, 1); }

QColor KyColor::namedColor(const std::string& name) { return namedColor(name, KyUtils::isDarkMode()); }

QColor KyColor::namedColor(const std::string& name, bool dark) {
  auto it = colorTable().find(name);
  if (it == colorTable().end()) return QColor();
  return hx_colorWithHexString(dark ? it->second.dark : it->second.light);
}

QFont KyFont::fontWithName(const std::string& name, double size) {
  const QString family = QString::fromStdString(name);
  if (!QFontDatabase::families().contains(family)) return systemFont(size);
  QFont f(family);
  f.setPointSizeF(size);
  return f;
}

QFont KyFont::systemFont(double size) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSizeF(size);
  return f;
}

QImage KyImages::imageNamed(const std::string& name) {
  auto it = imageTable().find(name);
  const std::string file = it != imageTable().end() ? it->second.file : name + ".png";
  // Only the named file: for a path that is not there, QImage would try it again with every image format's suffix
  // appended (loading each format's plugin to learn them) and could take "<file>.bmp" or the like in its place.
  const std::filesystem::path path = platform::Bundle::main().resourcePath() / "images" / file;
  std::error_code ec;
  QImage img;
  if (std::filesystem::is_regular_file(path, ec) && img.load(QString::fromStdString(path.string()))) return img;
  if (it != imageTable().end() && it->second.draw) return it->second.draw();
  return QImage();
}
