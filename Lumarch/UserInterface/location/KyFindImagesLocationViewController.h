#pragma once
// The find page's location view: a panel laid over its parent's bounds that names the find page's places section.
// Making it hides the main toolbar's thumbnail-size control. Main thread only.
#include <functional>

#include <QWidget>

class QLabel;

class KyFindImagesLocationViewController : public QWidget {
 public:
  // The view over `parent`'s bounds (a zero rectangle without a parent). `setSizeControlHidden` is the main
  // toolbar's size control (may be empty); the window controller's own.
  KyFindImagesLocationViewController(QWidget* parent, std::function<void(bool hidden)> setSizeControlHidden);

  QLabel* titleLabel() const { return title_; }

 private:
  QLabel* title_;
};
