/*
 * Shows a title with a count to its right, placing both labels by hand instead of through a Qt
 * layout. New texts and size changes both end in layoutLabels(), which measures the labels and
 * then positions them, so the count follows the title's width.
 */
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"

#include <cstdio>

#include <QLabel>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kLeftMargin = 30;  // the grid's left inset: the title starts over the first column
constexpr int kCountSpacing = 10;

QLabel* makeLabel(QWidget* parent, double size, const char* colour) {
  auto* label = new QLabel(parent);
  label->setFont(KyFont::systemFont(size));
  label->setStyleSheet(QString("color: %1;").arg(colour));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

KyPersonImagesSectionHeader::KyPersonImagesSectionHeader(QWidget* parent)
    : platform::CollectionReusableView(parent),
      titleLabel_(makeLabel(this, 16, "#333333")),
      countLabel_(makeLabel(this, 12, "#999999")) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::string KyPersonImagesSectionHeader::countText(unsigned count) {
  // Large enough for any count: ten digits for a 32-bit value, three UTF-8 bytes for the character
  // and the terminator make 14.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%u项", count);
  return buffer;
}

void KyPersonImagesSectionHeader::updateHeaderTitle(const std::string& title, unsigned imageCount) {
  titleLabel_->setText(QString::fromStdString(title));
  countLabel_->setText(QString::fromStdString(countText(imageCount)));
  // Changing the texts does not resize the header, so resizeEvent() can't be relied on to move the
  // labels.
  layoutLabels();
}

void KyPersonImagesSectionHeader::prepareForReuse() {
  titleLabel_->clear();
  countLabel_->clear();
}

void KyPersonImagesSectionHeader::resizeEvent(QResizeEvent*) { layoutLabels(); }

void KyPersonImagesSectionHeader::layoutLabels() {
  titleLabel_->adjustSize();
  countLabel_->adjustSize();
  // Both on one baseline-ish line, vertically centred in the header.
  const int h = height();
  titleLabel_->move(kLeftMargin, (h - titleLabel_->height()) / 2);
  // QRect::right() is x + width - 1, hence the + 1. A title 80 wide at 30 has its right at 109, so
  // the count starts at 120; with an empty title it takes the title's place at 30.
  const int countX = titleLabel_->text().isEmpty() ? kLeftMargin : titleLabel_->geometry().right() + 1 + kCountSpacing;
  countLabel_->move(countX, (h - countLabel_->height()) / 2 + 1);
}
