#include "Lumarch/ui/KySpinningProgressIndicator.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTableView>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>
#include <cmath>

#include "Lumarch/ui/KyColor.h"

namespace {
constexpr double kFadeSeconds = 0.7;
constexpr int kTickMs = 50;
}  // namespace

KySpinningProgressIndicator::KySpinningProgressIndicator(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setColor(Qt::black);
}

KySpinningProgressIndicator::~KySpinningProgressIndicator() { stopPacing(); }

void KySpinningProgressIndicator::setColor(const QColor& color) {
  color_ = color;
  for (int k = 0; k < 12; ++k) {
    QColor c = color_;
    c.setAlphaF(float(alphaValueForPosition(k)));
    finColors_[k] = c;
  }
  update();
}

void KySpinningProgressIndicator::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void KySpinningProgressIndicator::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  update();
}

void KySpinningProgressIndicator::setDisplayedWhenStopped(bool displayed) {
  displayedWhenStopped_ = displayed;
  if (!animating_) setVisible(displayed);
}

void KySpinningProgressIndicator::setUsesThreadedAnimation(bool threaded) {
  if (threaded == usesThreadedAnimation_) return;
  usesThreadedAnimation_ = threaded;
  if (animating_) {
    stopAnimation();
    startAnimation();
  }
}

void KySpinningProgressIndicator::setIsIndeterminate(bool indeterminate) {
  indeterminate_ = indeterminate;
  if (!indeterminate && animating_) stopAnimation();
  update();
}

void KySpinningProgressIndicator::setCurrentValue(double value) {
  if (indeterminate_) setIndeterminate(false);  // a running animation keeps running
  currentValue_ = value;
  update();
}

void KySpinningProgressIndicator::setMaxValue(double value) {
  maxValue_ = value;
  update();
}

void KySpinningProgressIndicator::startAnimation() {
  if (!indeterminate_) return;
  if (!animating_ || fadingOut_) actuallyStartAnimation();
}

void KySpinningProgressIndicator::stopAnimation() {
  fadingOut_ = true;
  fadeOutStart_.start();
}

double KySpinningProgressIndicator::secondsSinceStop() const {
  return fadeOutStart_.isValid() ? fadeOutStart_.elapsed() / 1000.0 : 0.0;
}

double KySpinningProgressIndicator::alphaValueForPosition(int fin) const {
  double alpha = std::pow(0.85, (fin + position_) % 12);
  if (fadingOut_) alpha *= std::max(0.0, kFadeSeconds - secondsSinceStop());
  return alpha;
}

void KySpinningProgressIndicator::actuallyStartAnimation() {
  stopPacing();
  animating_ = true;
  fadingOut_ = false;
  position_ = 0;
  if (!displayedWhenStopped_) setVisible(true);
  if (!window() || !window()->isVisible()) return;  // showing the window starts it
  if (usesThreadedAnimation_) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    threadCancelled_ = cancelled;
    QPointer<KySpinningProgressIndicator> self(this);
    thread_ = std::thread([cancelled, self] {
      while (!cancelled->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        if (cancelled->load()) break;
        // The state and the drawing stay on the main thread; this thread only times the ticks.
        QMetaObject::invokeMethod(qApp, [cancelled, self] {
          if (!cancelled->load() && self) self->updateFrameFromTimer();
        }, Qt::QueuedConnection);
      }
    });
  } else {
    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, [this] { updateFrameFromTimer(); });
    timer_->start();
  }
}

void KySpinningProgressIndicator::stopPacing() {
  if (threadCancelled_) threadCancelled_->store(true);
  if (thread_.joinable()) thread_.join();
  threadCancelled_.reset();
  if (timer_) {
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
  }
}

void KySpinningProgressIndicator::actuallyStopAnimation() {
  animating_ = false;
  fadingOut_ = false;
  if (!displayedWhenStopped_) setVisible(false);
  stopPacing();
  update();
}

void KySpinningProgressIndicator::updateFrameFromTimer() {
  const double floor = displayedWhenStopped_ ? 0.15 : 0.0;
  for (int k = 0; k < 12; ++k) {
    QColor c = color_;
    c.setAlphaF(float(std::max(alphaValueForPosition(k), floor)));
    finColors_[k] = c;
  }
  if (fadingOut_ && secondsSinceStop() > kFadeSeconds) {
    // Stopping joins the pacing thread; not from inside its own tick.
    QTimer::singleShot(0, this, [this] { actuallyStopAnimation(); });
  }
  update();
  if (!fadingOut_) position_ = (position_ + 1) % 12;
}

void KySpinningProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (animating_ && !timer_ && !thread_.joinable()) {
    const bool fading = fadingOut_;
    actuallyStartAnimation();
    fadingOut_ = fading;
  }
}

void KySpinningProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (animating_) stopPacing();  // keeps the animating state: showing again resumes
}

void KySpinningProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(width(), height());
  if (drawsBackground_) p.fillRect(rect(), backgroundColor_);
  p.translate(width() / 2.0, height() / 2.0);
  if (indeterminate_) {
    for (int k = 0; k < 12; ++k) {
      QColor c = animating_ ? finColors_[k] : color_;
      if (!animating_) c.setAlphaF(0.15f);
      p.setPen(QPen(c, 0.0859375 * s, Qt::SolidLine, Qt::RoundCap));
      // Bottom-up drawing: the fin points up from the centre, turning counter-clockwise.
      p.drawLine(QPointF(0, -0.234375 * s), QPointF(0, -0.421875 * s));
      p.rotate(-30);
    }
  } else {
    const double w = 0.01 * s + 1;
    const double r = (s - w) / 2.1;
    p.setPen(QPen(color_, w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), r, r);
    const double fraction = maxValue_ > 0 ? std::clamp(currentValue_ / maxValue_, 0.0, 1.0) : 0.0;
    if (fraction > 0) {
      QPainterPath pie;
      pie.moveTo(0, 0);
      // Qt's angles run counter-clockwise from 3 o'clock with y down: 90° is the top, negative sweeps clockwise.
      pie.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90, -360 * fraction);
      pie.closeSubpath();
      p.fillPath(pie, color_);
    }
  }
}

KyThinProgressIndicator::KyThinProgressIndicator(QWidget* parent) : QWidget(parent) {}

void KyThinProgressIndicator::setProgress(double percent) {
  const bool forward = percent > progress_;
  progress_ = percent;
  updateProgress(forward);
}

void KyThinProgressIndicator::updateProgress(bool animate) {
  const double target = std::clamp(progress_, 0.0, 100.0) / 100.0 * width();
  if (animation_) {
    animation_->stop();
    animation_->deleteLater();
    animation_ = nullptr;
  }
  if (!(animate && animated_)) {
    shownWidth_ = target;
    update();
    return;
  }
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(int((duration_ > 0 ? duration_ : 0.2) * 1000));
  animation_->setStartValue(shownWidth_);
  animation_->setEndValue(target);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shownWidth_ = v.toDouble();
    update();
  });
  animation_->start();
}

void KyThinProgressIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateProgress(false);
}

void KyThinProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (borderColor_.isValid()) p.fillRect(rect(), borderColor_);
  if (progressColor_.isValid()) p.fillRect(QRectF(0, 0, shownWidth_, height()), progressColor_);
}

KyScroller::KyScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  setMouseTracking(true);
  knobHoverColor_ = KyColor::namedColor("scroller_hover_color");
  effect_ = new QGraphicsOpacityEffect(this);
  effect_->setOpacity(0.0);
  setGraphicsEffect(effect_);
  fadeTimer_ = new QTimer(this);
  fadeTimer_->setSingleShot(true);
  fadeTimer_->setInterval(1500);
  connect(fadeTimer_, &QTimer::timeout, this, [this] {
    if (!hover_) fadeOut();
  });
}

void KyScroller::setKnobHoverColor(const QColor& color, double width) {
  if (!color.isValid()) return;
  knobHoverColor_ = color;
  knobWidth_ = width;
  update();
}

double KyScroller::visibility() const { return effect_->opacity(); }

void KyScroller::animateAlpha(double to, int ms) {
  if (alphaAnimation_) alphaAnimation_->stop();
  if (ms <= 0) {
    effect_->setOpacity(to);
    return;
  }
  alphaAnimation_ = new QPropertyAnimation(effect_, "opacity", this);
  alphaAnimation_->setDuration(ms);
  alphaAnimation_->setEndValue(to);
  alphaAnimation_->start(QAbstractAnimation::DeleteWhenStopped);
}

void KyScroller::fadeOut() { animateAlpha(0.0, 300); }

QRectF KyScroller::knobRect() const {
  const double span = maximum() - minimum() + pageStep();
  const bool vertical = orientation() == Qt::Vertical;
  const double length = vertical ? height() : width();
  const double knobLen = span > 0 ? std::max(20.0, length * pageStep() / span) : length;
  const double pos = (maximum() > minimum()) ? (value() - minimum()) / double(maximum() - minimum()) * (length - knobLen) : 0;
  QRectF k = vertical ? QRectF(0, pos, width(), knobLen) : QRectF(pos, 0, knobLen, height());
  const double w = knobWidth_ > 0 ? knobWidth_ + 4 : 10;
  // The knob hugs the far edge with a 2-point margin and is knobWidth wide.
  if (vertical) {
    if (k.width() > w) k.moveLeft(k.x() + k.width() - w - 2);
    k.setWidth(knobWidth_);
  } else {
    if (k.height() > w) k.moveTop(k.y() + k.height() - w - 2);
    k.setHeight(knobWidth_);
  }
  return k;
}

void KyScroller::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(knobRect(), radius_, radius_);
  p.fillPath(path, knobHoverColor_);  // the knob only, no track
}

void KyScroller::enterEvent(QEnterEvent* event) {
  QScrollBar::enterEvent(event);
  hover_ = true;
  fadeTimer_->stop();
  animateAlpha(1.0, 100);
}

void KyScroller::leaveEvent(QEvent* event) {
  QScrollBar::leaveEvent(event);
  hover_ = false;
  fadeOut();
}

void KyScroller::mouseMoveEvent(QMouseEvent* event) {
  QScrollBar::mouseMoveEvent(event);
  hover_ = true;
  animateAlpha(1.0, 0);
}

void KyScroller::sliderChange(SliderChange change) {
  QScrollBar::sliderChange(change);
  if (change != SliderValueChange) return;
  animateAlpha(1.0, 0);
  fadeTimer_->start();  // a new fade 1.5 s after the last step
}

KyScrollView::KyScrollView(QWidget* parent) : QScrollArea(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_ = new KyScroller(Qt::Vertical, this);
  follow(verticalScrollBar());
}

void KyScrollView::follow(QScrollBar* bar) {
  for (const auto& link : links_) disconnect(link);
  links_.clear();
  followed_ = bar;
  // With nothing to scroll the scroller goes: an invisible one would still take the clicks at the right edge.
  links_.push_back(connect(bar, &QScrollBar::rangeChanged, scroller_, [this](int min, int max) {
    scroller_->setRange(min, max);
    scroller_->setVisible(max > min);
  }));
  links_.push_back(connect(bar, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue));
  links_.push_back(connect(scroller_, &QScrollBar::valueChanged, bar, &QScrollBar::setValue));
  scroller_->setRange(bar->minimum(), bar->maximum());
  scroller_->setValue(bar->value());
  scroller_->setPageStep(bar->pageStep());
  scroller_->setVisible(bar->maximum() > bar->minimum());
}

void KyScrollView::setDocumentView(QAbstractScrollArea* view) {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(view);
  follow(view->verticalScrollBar());
  tile();
}

void KyScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (auto* table = findChild<QTableView*>()) {
    headerOffset_ = table->horizontalHeader() && table->horizontalHeader()->isVisible()
                        ? table->horizontalHeader()->height()
                        : 0;
  }
  tile();
}

void KyScrollView::tile() {
  const int w = 15;  // the overlay's hit width (a standard scroller's); its drawing is the slim knob
  if (followed_) scroller_->setPageStep(followed_->pageStep());
  scroller_->setGeometry(width() - w, int(headerOffset_), w, height() - int(headerOffset_));
  scroller_->raise();
}

namespace {
class ThinHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), KySplitView::dividerColor());
  }
};
}  // namespace

KySplitView::KySplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setHandleWidth(1);
}

QSplitterHandle* KySplitView::createHandle() { return new ThinHandle(orientation(), this); }
