#include "Lumarch/UserInterface/location/KyFindImagesLocationViewController.h"

#include <QLabel>
#include <QVBoxLayout>

KyFindImagesLocationViewController::KyFindImagesLocationViewController(QWidget* parent,
                                                                       std::function<void(bool)> setSizeControlHidden)
    : QWidget(parent) {
  setObjectName("KyFindImagesLocationViewController");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(27, 10, 27, 0);
  title_ = new QLabel(QStringLiteral("地点"), this);
  title_->setObjectName("titleLabel");
  title_->setStyleSheet("font-size: 14pt; font-weight: 600;");
  column->addWidget(title_);
  column->addStretch(1);
  if (setSizeControlHidden) setSizeControlHidden(true);
  setGeometry(parent ? parent->rect() : QRect());
  if (parent) show();
}
