/*
 * Draws the people page's scanning animation and fills its two section headers. The indicator
 * paints a face picture while a child widget, moved by a looping animation, sweeps across it; the
 * headers are passive labels that get their counts from outside and lay themselves out on resize.
 */
#include "Lumarch/UserInterface/People/KyFaceClusterHeaderViews.h"

#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

namespace {
// Positions inside the 180 by 180 indicator. As y grows downwards, the sweep starts near the
// bottom and turns near the top.
constexpr int kLineX = 27, kLineWidth = 126, kLineHeight = 4;
constexpr int kLineTop = 157, kLineEnd = 18;

// The hex colour comes without its number sign. Text is escaped because the label shows rich text,
// and both values go in with one arg() call, so a percent sign in the text is not taken for a
// placeholder.
QString span(const QString& text, const char* hex) {
  return QStringLiteral("<span style=\"color:#%1\">%2</span>").arg(QLatin1String(hex), text.toHtmlEscaped());
}
}  // namespace

KyFaceClusterProgressIndicator::KyFaceClusterProgressIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName("KyFaceClusterProgressIndicator");
  setFixedSize(180, 180);
  lineView_ = new QWidget(this);
  lineView_->setObjectName("scanLine");
  lineView_->setAutoFillBackground(true);
  QPalette p = lineView_->palette();
  p.setColor(QPalette::Window, KyColor::colorWithRed(38, 174, 249, 1));
  lineView_->setPalette(p);
  lineView_->setGeometry(kLineX, kLineTop, kLineWidth, kLineHeight);
  // One way takes 1 s; the animation runs there and back (2 s a cycle) for ever.
  animation_ = new QVariantAnimation(this);
  // The start and end values are equal, so the endless loop has no jump. At 500 ms the line is
  // halfway up, at about y = 87.
  animation_->setStartValue(kLineTop);
  animation_->setKeyValueAt(0.5, kLineEnd);
  animation_->setEndValue(kLineTop);
  animation_->setDuration(2000);
  animation_->setLoopCount(-1);
  QObject::connect(animation_, &QVariantAnimation::valueChanged, lineView_,
                   [this](const QVariant& y) { lineView_->move(kLineX, y.toInt()); });
  animation_->start();
  animation_->pause();  // built paused, as the page starts it when it needs it
}

// Acts on the state it finds: a running sweep is left alone, so repeated calls do not send the
// line back to its start.
void KyFaceClusterProgressIndicator::startAnimation() {
  if (animation_->state() == QAbstractAnimation::Paused) animation_->resume();
  else if (animation_->state() == QAbstractAnimation::Stopped) animation_->start();
}

void KyFaceClusterProgressIndicator::stopAnimation() {
  // Qt warns when a stopped animation is paused, hence the check.
  if (animation_->state() == QAbstractAnimation::Running) animation_->pause();
}

bool KyFaceClusterProgressIndicator::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

void KyFaceClusterProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage face = KyImages::imageNamed("face_icon_none", size(), devicePixelRatioF(), KyUtils::isDarkMode());
  if (!face.isNull()) painter.drawImage(rect(), face);
}

KyFaceClusterNormalHeaderView::KyFaceClusterNormalHeaderView(QWidget* parent)
    : platform::CollectionReusableView(parent), infoLabel_(new QLabel(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the grid
  infoLabel_->setObjectName("infoLabel");
  infoLabel_->setTextFormat(Qt::RichText);
  infoLabel_->setFont(KyFont::systemFont(14));
}

void KyFaceClusterNormalHeaderView::updateImagesCount(std::int64_t images, std::int64_t figures) {
  // For 120 photos and 3 persons this reads "在你的 120 张照片中识别出 3 个人物", with the numbers darker than
  // the words.
  infoLabel_->setText(span("在你的", "939393") + span(QStringLiteral(" %1 ").arg(images), "333333") +
                      span("张照片中识别出", "939393") + span(QStringLiteral(" %1 ").arg(figures), "333333") +
                      span("个人物", "939393"));
}

// A reused header must not show the former counts until it is filled again.
void KyFaceClusterNormalHeaderView::prepareForReuse() { infoLabel_->clear(); }

void KyFaceClusterNormalHeaderView::resizeEvent(QResizeEvent*) {
  // The last pixel row is left to the separator drawn in paintEvent(), which has the same margins.
  // A header 400 wide gives a label 301 wide; one under 99 gives width 0 instead of a negative
  // one.
  infoLabel_->setGeometry(48, 0, std::max(0, width() - 48 - 51), std::max(0, height() - 1));
}

void KyFaceClusterNormalHeaderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int grey = KyUtils::isDarkMode() ? 68 : 229;
  p.setPen(QColor(grey, grey, grey));
  p.drawLine(48, height() - 1, width() - 51, height() - 1);
}

KyFaceClusterFamiliarHeaderView::KyFaceClusterFamiliarHeaderView(QWidget* parent)
    : platform::CollectionReusableView(parent), countLabel_(new QLabel(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  countLabel_->setObjectName("countLabel");
  countLabel_->setFont(KyFont::systemFont(14));
}

void KyFaceClusterFamiliarHeaderView::updateFamiliarCount(std::int64_t count) {
  countLabel_->setText(QStringLiteral("%1 人").arg(count));
}

void KyFaceClusterFamiliarHeaderView::resizeEvent(QResizeEvent*) {
  countLabel_->setGeometry(45, 0, std::max(0, width() - 90), height());
}
