#pragma once
// Keeps an overlay over the whole of its container as the container is resized (the gesture overlays).
#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QWidget>

class OverlayFollow final : public QObject {
 public:
  // Owned by the overlay; watches `container`.
  OverlayFollow(QWidget* container, QWidget* overlay) : QObject(overlay), overlay_(overlay) {
    container->installEventFilter(this);
    overlay->setGeometry(QRect(QPoint(0, 0), container->size()));
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) overlay_->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(e)->size()));
    return false;
  }

 private:
  QWidget* overlay_;
};
