/*
 * Builds the tile as three nested boxes, with the note in the innermost, and restyles them with
 * one style sheet whenever the theme changes. The constructor applies the current theme and then
 * registers for changes, and the destructor unregisters under the same key.
 */
#include "Lumarch/UserInterface/People/KyFaceClusterMoreItem.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"

KyFaceClusterMoreItem::KyFaceClusterMoreItem() {
  setObjectName(kIdentifier);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  boxView_ = new QWidget(this);
  boxView_->setObjectName("boxView");
  auto* box = new QVBoxLayout(boxView_);
  box->setContentsMargins(6, 6, 6, 6);
  backView_ = new QWidget(boxView_);
  backView_->setObjectName("backView");
  auto* back = new QVBoxLayout(backView_);
  noteLabel_ = new QLabel("查看全部", backView_);
  noteLabel_->setAlignment(Qt::AlignCenter);
  noteLabel_->setWordWrap(true);
  back->addWidget(noteLabel_);
  box->addWidget(backView_);
  outer->addWidget(boxView_);
  // Registering is for later changes, so the present theme is applied by hand.
  themeChanged(KyUtils::isDarkMode());
  // The guard turns a callback that arrives after the tile is gone into a no-op.
  QPointer<KyFaceClusterMoreItem> self(this);
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [self](bool dark) {
    if (self) self->themeChanged(dark);
  });
}

KyFaceClusterMoreItem::~KyFaceClusterMoreItem() {
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
}

void KyFaceClusterMoreItem::setHiddenCount(long hidden) {
  // A count of 0 or less drops the second line; 12 gives "+12" under the note.
  noteLabel_->setText(hidden > 0 ? QString("查看全部\n+%1").arg(hidden) : QString("查看全部"));
}

void KyFaceClusterMoreItem::setZoomLevel(int level) {
  int points = 0;
  switch (level) {
    case 4: points = 24; break;
    case 6: points = 18; break;
    case 8: points = 14; break;
    case 10: points = 12; break;
    // Leaving here keeps the font as it is, rather than setting it to 0 points.
    default: return;
  }
  QFont f = noteLabel_->font();
  f.setPointSize(points);
  noteLabel_->setFont(f);
}

void KyFaceClusterMoreItem::themeChanged(bool dark) {
  dark_ = dark;
  const QString item = dark ? "rgb(17,17,17)" : "white";
  const QString back = dark ? "rgba(68,68,68,153)" : "rgb(245,245,245)";
  const QString box = dark ? "transparent" : "rgb(245,245,245)";
  const QString note = dark ? "rgba(255,255,255,153)" : "rgb(153,153,153)";
  // The sheet finds the boxes by the object names set in the constructor, so the two must change
  // together. The arguments go in as tile, outer box, inner box, text; alpha 153 of 255 is 60
  // percent.
  setStyleSheet(QString("KyFaceClusterMoreItem { background: %1; }"
                        "QWidget#boxView { background: %2; border-radius: 6px; }"
                        "QWidget#backView { background: %3; border-radius: 6px; }"
                        "QLabel { color: %4; background: transparent; }")
                    .arg(item, box, back, note));
}
