/*
 * Lays out a single bold title label inside 30-pixel side margins, leaving its text blank until
 * updateTitleString first receives a non-empty string.
 */
#include "Lumarch/UserInterface/People/KyRelatedHeader.h"

#include <QHBoxLayout>
#include <QLabel>

KyRelatedHeader::KyRelatedHeader() {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(30, 10, 30, 0);
  title_ = new QLabel(this);
  title_->setStyleSheet("font-size: 15px; font-weight: bold;");
  l->addWidget(title_);
}

void KyRelatedHeader::updateTitleString(const std::string& title) {
  if (!title.empty()) title_->setText(QString::fromStdString(title));
}
