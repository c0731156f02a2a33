/*
 * Keeps a lazily made pair of good and poor buttons on a thumbnail and decides when they show. The
 * pair is created together and dropped together, so testing good_ alone tells whether both exist.
 * update and updateState place the pair and show the button that matches the grade; hover and the
 * two after-click methods then change images and visibility without moving an existing pair.
 */
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"

#include <QPainter>

#include "Lumarch/UserInterface/Shared/KyGridImages.h"
#include "platform/data/UserDefaults.h"

KyTagButton::KyTagButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void KyTagButton::setImageName(const std::string& name) {
  if (name == imageName_) return;
  imageName_ = name;
  update();
}

void KyTagButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QImage image = KyGridImages::imageNamed(imageName_);
  // The image is scaled to the widget, so one picture serves both button sizes; a null image
  // paints nothing.
  if (!image.isNull()) p.drawImage(rect(), image);
}

KyGradeTagButtons::KyGradeTagButtons(QWidget* host, QWidget* cell, std::function<void()> onGood,
                                     std::function<void()> onPoor)
    : host_(host), cell_(cell), onGood_(std::move(onGood)), onPoor_(std::move(onPoor)) {}

bool KyGradeTagButtons::allowed(bool needShowTagButton) { return needShowTagButton; }

bool KyGradeTagButtons::marksOnly() {
  // Read anew on each call, so a changed setting takes effect at the next place() or hover().
  return platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind") <= 0;
}

KyTagButton* KyGradeTagButtons::make(std::function<void()> action) {
  auto* button = new KyTagButton(host_);
  button->resize(kSize, kSize);
  button->hide();
  QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

KyTagButton* KyGradeTagButtons::good() {
  if (!good_) {
    good_ = make(onGood_);
    poor_ = make(onPoor_);
    // Has to follow both assignments, since place() moves the two buttons together.
    place();
  }
  return good_;
}

KyTagButton* KyGradeTagButtons::poor() {
  good();
  return poor_;
}

void KyGradeTagButtons::place() {
  if (!good_) return;
  // Good: bottom edge 4 above the thumbnail's bottom, right edge 4 inside the cell's right edge. Poor: top edge 4
  // below the cell's top, left edge 4 inside the cell's left edge. Cell edges are mapped into the thumbnail.
  // On the smallest thumbnails the buttons would cover much of the picture: the grade shows as a small mark that
  // takes no clicks (the menu and the keys still grade).
  const bool marks = marksOnly();
  const int size = marks ? kMarkSize : kSize;
  // mapFrom() requires cell_ to be an ancestor of host_. With the thumbnail 10 from the left of a
  // 200 wide cell, x is -10, cellRight is 190 and the good button's right edge lands at 186.
  const QPoint cellTopLeft = host_->mapFrom(cell_, QPoint(0, 0));
  const int cellRight = cellTopLeft.x() + cell_->width();
  good_->setGeometry(cellRight - kInset - size, host_->height() - kInset - size, size, size);
  poor_->setGeometry(cellTopLeft.x() + kInset, cellTopLeft.y() + kInset, size, size);
  for (KyTagButton* button : {good_, poor_}) {
    // Set both ways each time, because the same widgets can switch between mark and button when
    // the setting changes.
    button->setAttribute(Qt::WA_TransparentForMouseEvents, marks);
    button->setCursor(marks ? Qt::ArrowCursor : Qt::PointingHandCursor);
    button->raise();
  }
}

void KyGradeTagButtons::update(std::int64_t grade, bool allowed) {
  if (!allowed) {
    hideBoth();
    return;
  }
  good();
  place();
  good_->setImageName(grade == kGood ? "good_tip" : "good_hover");
  good_->setVisible(grade == kGood);
  poor_->setImageName(grade == kPoor ? "bad_tip" : "bad_hover");
  poor_->setVisible(grade == kPoor);
}

void KyGradeTagButtons::updateState(std::int64_t grade, bool allowed) {
  if (!allowed) {
    hideBoth();
    return;
  }
  good();
  place();
  good_->hide();
  poor_->hide();
  if (grade == kGood) {
    good_->setImageName("good_tip");
    good_->show();
  }
  if (grade == kPoor) {
    poor_->setImageName("bad_tip");
    poor_->show();
  }
}

void KyGradeTagButtons::hover(std::int64_t grade, bool inside, bool allowed) {
  if (!allowed || marksOnly()) return;  // a mark stays as the grade left it; there is nothing to click
  // A graded cell ignores inside: its one button stays whether the pointer enters or leaves.
  // Calling good() first makes the pair if needed, so poor_ can be used directly after it.
  if (grade != 0) {
    good()->setVisible(grade == kGood);
    poor_->setVisible(grade == kPoor);
    return;
  }
  good()->setImageName("good_hover");
  poor_->setImageName("bad_hover");
  good_->setVisible(inside);
  poor_->setVisible(inside);
}

void KyGradeTagButtons::afterGoodClick(std::int64_t grade) {
  if (grade == kGood) {
    good()->setImageName("good_tip");
    good_->show();
    poor_->hide();
  } else {
    good()->setImageName("good_hover");
    good_->show();
    poor_->show();
  }
}

void KyGradeTagButtons::afterPoorClick(std::int64_t grade) {
  if (grade == kPoor) {
    poor()->setImageName("bad_tip");
    poor_->show();
    good_->hide();
  } else {
    poor()->setImageName("bad_hover");
    poor_->show();
    good_->show();
  }
}

void KyGradeTagButtons::hideBoth() {
  // Returns without making the pair, so a cell that is not allowed buttons costs no widgets.
  if (!good_) return;
  good_->hide();
  poor_->hide();
}

void KyGradeTagButtons::drop() {
  delete good_;
  delete poor_;
  // Cleared so that the next good() builds a fresh pair. drop() has to run while host_ is alive,
  // since Qt deletes the buttons with it.
  good_ = nullptr;
  poor_ = nullptr;
}
