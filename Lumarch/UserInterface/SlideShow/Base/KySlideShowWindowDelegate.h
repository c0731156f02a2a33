#pragma once
// The page of a slide-show window that decides about closing and hears about resizing (the editor). The window
// controller asks it; it holds the delegate without owning it (the window owns the page). Main thread only.
#include <QSizeF>

class QWidget;

class KySlideShowWindowDelegate {
 public:
  virtual ~KySlideShowWindowDelegate() = default;
  // False keeps the window open (the page may ask the user first and close the window itself later).
  virtual bool windowShouldClose(QWidget* window) = 0;
  // Told the size the window takes; the answer is not used.
  virtual QSizeF windowWillResize(QWidget* window, QSizeF size) = 0;
};
