#pragma once
// The application's style with its standard icons (the menu bar's extension arrow, the file icons' folder, ...)
// read on first use instead of when they are asked for. Asking the style for such an icon makes Qt read the icon's
// file, and the first read of an image file loads every image-format plugin Qt has: widgets built at launch (the
// menu bar among them) would pay for that before the main window is first painted, for icons that mostly are not
// shown then. The icons this style hands out read the base style's icon on their first size, pixmap or paint;
// drawn, they are the base style's.
#include <QProxyStyle>

namespace platform::ui {

class DeferredIconStyle : public QProxyStyle {
 public:
  // Over `base` (taken over), or over the application's default style when null.
  explicit DeferredIconStyle(QStyle* base = nullptr);

  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace platform::ui
