/*
 * Drives the slide show from a repeating timer on the main queue: a tick advances the index, fits
 * the data source's image into a layer, and on a later turn of the queue adds one animation group
 * to that layer. When the group finishes, its stop handler hides and empties the layer, so the
 * hidden flag is what marks a layer as free. Ticks come closer together than a group is long, by
 * the whole seconds of the cross-over, which makes neighbouring slides overlap. Pausing stops the
 * timer and the layers' clocks together, and the stored tick and pause times tell resume() how
 * much of the interval is left. While a timer exists, isPlaying_ also tells whether it is
 * suspended, so the two must change in step.
 */
#include "Lumarch/UserInterface/SlideShow/View/KySlideShowView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/ui/MediaClock.h"

namespace {

using platform::AnimationGroup;
using platform::ImageLayerContents;
using platform::Layer;
using platform::LayerAnimation;
using platform::LayerRect;
using platform::LayerTransaction;
using platform::MediaClock;

constexpr const char* kGroupKey = "Animation";
// The key under which a group carries its layer from scheduleAnimationOnNextCycle() to
// animationDidStop().
constexpr const char* kGroupLayerValue = "layer";

class DispatchTimerSource final : public KySlideShowTimerSource {
 public:
  DispatchTimerSource() : timer_(platform::DispatchQueue::main()) {}
  void setEventHandler(std::function<void()> handler) override { timer_.setEventHandler(std::move(handler)); }
  void schedule(double startAfterSeconds, double intervalSeconds, double leewaySeconds) override {
    timer_.schedule(startAfterSeconds, intervalSeconds, leewaySeconds);
  }
  void suspend() override { timer_.suspend(); }
  void resume() override { timer_.resume(); }
  void cancel() override { timer_.cancel(); }

 private:
  platform::DispatchTimer timer_;
};

}  // namespace

KySlideShowView::KySlideShowView(QWidget* parent) : platform::LayerHostView(parent) { configLayer(); }

KySlideShowView::~KySlideShowView() {
  releaseTimer();
  // The animations' callbacks would find the view gone anyway; dropping them here keeps the layers quiet.
  frontLayer_->removeAllAnimations();
  backLayer_->removeAllAnimations();
}

LayerRect KySlideShowView::bounds() const { return {0, 0, double(width()), double(height())}; }

void KySlideShowView::configLayer() {
  LayerTransaction tx;
  LayerTransaction::setDisableActions(true);
  layer()->setBackgroundColor(0xff000000);
  for (auto* l : {&frontLayer_, &backLayer_}) {
    // configLayer() is public and may run again; the old layers are taken out first so they don't
    // stay behind the new ones.
    if (*l) (*l)->removeFromSuperlayer();
    *l = Layer::create();
    (*l)->setHidden(true);
    (*l)->setFrame(bounds());
    layer()->addSublayer(*l);
  }
}

void KySlideShowView::reload() {
  currentIndex_ = -1;
  imageCount_ = datasource_ ? datasource_->slideViewImagesNumber(*this) : 0;
  double cross = datasource_ ? datasource_->timeCrossInSlideView(*this) : 0;
  // Converting NaN or infinity to an integer is undefined, so those count as no cross-over, as do
  // zero and negative values. The fraction is dropped: 1.9 becomes 1.
  crossDuration_ = cross > 0 && std::isfinite(cross) ? static_cast<std::uint64_t>(cross) : 0;
  if (datasource_) {
    appearDuration_ = datasource_->slideViewAnimationDurationForAnimationKind(*this, KySlideShowAnimationKindAppear);
    disappearDuration_ =
        datasource_->slideViewAnimationDurationForAnimationKind(*this, KySlideShowAnimationKindDisappear);
    displayDuration_ = datasource_->slideViewAnimationDurationForAnimationKind(*this, KySlideShowAnimationKindDisplay);
  } else {
    appearDuration_ = disappearDuration_ = displayDuration_ = 0;
  }
  // With a display time of 5 s and a cross-over of 1 s the timer ticks every 4 s, so each slide's
  // last second overlaps the next slide's first.
  setupTimer(displayDuration_ - double(crossDuration_));
  // With both layers hidden again, the first tick takes the front layer.
  clearLayers();
  timer_->resume();
  // Set only after setupTimer(), because releaseTimer() in there reads the old value to learn
  // whether the previous timer was suspended.
  isPlaying_ = true;
}

void KySlideShowView::setupTimer(double interval) {
  releaseTimer();
  timerInterval_ = interval;
  timer_ = timerFactory_ ? timerFactory_() : std::make_unique<DispatchTimerSource>();
  timer_->setEventHandler([weak = QPointer<KySlideShowView>(this)] {
    if (weak) weak->timerFired();
  });
  // The start delay of 0 takes effect once the timer is resumed; until then the new source is
  // suspended.
  timer_->schedule(0, interval, kTimerLeewaySeconds);
}

void KySlideShowView::releaseTimer() {
  if (!timer_) return;
  // A suspended source is resumed before it is cancelled, so its suspensions stay balanced.
  if (!isPlaying_) timer_->resume();
  timer_->cancel();
  timer_.reset();
}

// Expects a suspended timer: the resume() here pairs with the suspend() made by pause(), next() or
// previous(). After stop() there is no timer and the call does nothing.
void KySlideShowView::resumeTimerAfter(double seconds) {
  if (!timer_) return;
  timer_->schedule(seconds, timerInterval_, kTimerLeewaySeconds);
  timer_->resume();
}

void KySlideShowView::timerFired() {
  // reload() leaves the index at -1, so the first tick gives 0; three images then run 0, 1, 2, 0.
  currentIndex_ += 1;
  if (currentIndex_ == imageCount_) currentIndex_ = 0;
  // Taken before the image is fetched, so a slow data source does not distort the remainder that
  // resume() computes.
  timerStart_ = MediaClock::now();
  scheduleWork(currentIndex_, true);
}

void KySlideShowView::scheduleWork(std::int64_t index, bool appear) {
  (void)appear;  // the group of a tick always fades the image in
  if (delegate_) delegate_->slideViewWillShowIndex(*this, index);
  const QImage image = imageAtIndex(index);
  const auto target = rotatingLayer();
  applyContent(ImageLayerContents::fromImage(image), target);
  // The group is added on a later turn of the queue, after the contents and frame have been set.
  // The block holds the layer strongly, so the layer stays valid even if configLayer() has
  // replaced it by then.
  platform::DispatchQueue::main().async([weak = QPointer<KySlideShowView>(this), target, index] {
    if (!weak) return;
    weak->scheduleAnimationOnNextCycle(weak->animatonGroupAtIndex(index, true), target);
    if (weak && weak->delegate_) weak->delegate_->slideViewDidShowIndex(*weak, index);
  });
}

// Takes a layer as well as returning it: hidden means free, and unhiding marks it as in use until
// animationDidStop() or clearLayers() hides it again. The front layer is preferred, and the back
// one is returned when the front is in use.
std::shared_ptr<Layer> KySlideShowView::rotatingLayer() {
  const auto& chosen = frontLayer_->isHidden() ? frontLayer_ : backLayer_;
  chosen->setHidden(false);
  return chosen;
}

QImage KySlideShowView::imageAtIndex(std::int64_t index) {
  if (!datasource_) return {};
  QImage image = datasource_->slideViewObjectAtIndex(*this, index);
  const auto signType = datasource_->showDataSignType();
  // Without an answer for the type or the text, the image is shown as it came.
  if (signType && *signType == 2) {
    if (const auto text = datasource_->showDataSignInfo()) image = creatDesignWith(image, *text);
  }
  return image;
}

QImage KySlideShowView::creatDesignWith(const QImage& image, const std::string& text) {
  const int w = image.width();
  const int h = image.height();
  if (image.isNull() || w == 0 || h == 0) return {};
  QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Drawing into an explicit rectangle maps the image onto the canvas pixel for pixel, whatever
  // device pixel ratio it carries.
  painter.drawImage(QRect(0, 0, w, h), image);
  QFont font = QApplication::font();
  // A pixel size ties the text to the image's own pixels and not to the screen's resolution.
  font.setPixelSize(kSignatureFontSize);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255, int(std::lround(0.6 * 255))));
  // The lower right corner: y grows downwards in the image.
  const QRect box(w - kSignatureBoxWidth, h - kSignatureBoxHeight, kSignatureBoxWidth, kSignatureBoxHeight);
  // In a 1000 x 800 image the box starts at (700, 650), and the text runs from its top left
  // corner.
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(text));
  painter.end();
  return canvas;
}

LayerRect KySlideShowView::calculateAspectFitFrameWith(platform::LayerSize imageSize, LayerRect bounds) {
  const double bw = bounds.width, bh = bounds.height;
  const double iw = imageSize.width, ih = imageSize.height;
  double w = 0, h = 0;
  if (iw > 0 && ih > 0 && bw > 0 && bh > 0) {
    // The relatively larger side decides the scale. An image of 400 x 200 in bounds of 100 x 100
    // compares 4 with 2, so it gets the full width, a height of 50 and a y offset of 25. If a size
    // is not positive, the result is an empty rectangle at the centre of the bounds.
    if (iw / bw > ih / bh) {
      w = bw;
      h = ih * bw / iw;
    } else {
      w = iw * bh / ih;
      h = bh;
    }
  }
  return {bounds.x + (bw - w) / 2, bounds.y + (bh - h) / 2, w, h};
}

void KySlideShowView::applyContent(std::shared_ptr<const ImageLayerContents> contents,
                                   const std::shared_ptr<Layer>& layer) {
  LayerTransaction tx;
  LayerTransaction::setDisableActions(true);
  if (contents) {
    // The size is read before the contents are moved into the layer on the next line.
    const LayerRect fitted = calculateAspectFitFrameWith(contents->pixelSize(), bounds());
    layer->setContents(std::move(contents));
    layer->setFrame(fitted);
  } else {
    // Without contents only the frame changes; whatever the layer already holds stays.
    layer->setFrame(bounds());
  }
}

// Builds one group out of the three kinds, timed relative to the group's start. resume() passes
// false for `appear`, because the still image is already on screen and should not fade in again.
std::shared_ptr<AnimationGroup> KySlideShowView::animatonGroupAtIndex(std::int64_t index, bool appear) {
  KySlideShowViewDataSource::Animations display, appearing, disappearing;
  if (datasource_) {
    display = datasource_->slideViewAnimationForAnimationKind(*this, KySlideShowAnimationKindDisplay, rotatingLayer(),
                                                              index);
    appearing = datasource_->slideViewAnimationForAnimationKind(*this, KySlideShowAnimationKindAppear,
                                                                rotatingLayer(), index);
    disappearing = datasource_->slideViewAnimationForAnimationKind(*this, KySlideShowAnimationKindDisappear,
                                                                   rotatingLayer(), index);
  }
  AnimationGroup::Animations members;
  const auto add = [&](const KySlideShowViewDataSource::Animations& list, double begin, double duration) {
    for (const auto& a : list) {
      if (!a) continue;
      auto timed = a->clone();  // the data source's objects stay as it made them
      timed->setBeginTime(begin);
      timed->setDuration(duration);
      members.push_back(std::move(timed));
    }
  };
  if (appear) add(appearing, 0, appearDuration_);
  add(display, 0, displayDuration_);
  // The fade-out ends together with the group: with 5 s of display and 1 s of disappearing it
  // starts at 4 s.
  add(disappearing, displayDuration_ - disappearDuration_, disappearDuration_);

  auto group = AnimationGroup::create();
  group->setAnimations(std::move(members));
  group->setDuration(displayDuration_);
  // The finished group stays on the layer and holds its end state until animationDidStop() has
  // hidden the layer; otherwise the faded-out image could flash back at full strength.
  group->setRemovedOnCompletion(false);
  group->setFillMode(platform::LayerFillMode::Forwards);
  group->setStopHandler([weak = QPointer<KySlideShowView>(this)](LayerAnimation& animation, bool finished) {
    if (weak) weak->animationDidStop(animation, finished);
  });
  return group;
}

void KySlideShowView::scheduleAnimationOnNextCycle(const std::shared_ptr<AnimationGroup>& group,
                                                   const std::shared_ptr<Layer>& layer) {
  // The reference is weak because the layer owns the group; a strong one would form a cycle and
  // keep both alive.
  group->setValue(kGroupLayerValue, std::weak_ptr<Layer>(layer));
  layer->addAnimation(group, kGroupKey);
}

void KySlideShowView::animationDidStop(LayerAnimation& animation, bool finished) {
  // A group that was cut short leaves its layer alone: clearLayers() resets the layers itself, and
  // the layer may already be showing another image.
  if (!finished) return;
  const std::any value = animation.value(kGroupLayerValue);
  const auto* weak = std::any_cast<std::weak_ptr<Layer>>(&value);
  if (const auto layer = weak ? weak->lock() : nullptr) {
    LayerTransaction tx;
    LayerTransaction::setDisableActions(true);
    layer->setHidden(true);
    layer->setContents(nullptr);
    // Needed because the group is not removed on completion; left in place, it would still act on
    // the next image.
    layer->removeAllAnimations();
  }
  animation.setValue(kGroupLayerValue, {});
}

// At speed 0 the layer's time stands still at its time offset, so the offset is set to the local
// time of this moment and the picture does not jump.
void KySlideShowView::pauseLayer(Layer& layer) {
  const double paused = layer.convertTime(MediaClock::now());
  layer.setSpeed(0);
  layer.setTimeOffset(paused);
}

void KySlideShowView::resumeLayer(Layer& layer) {
  const double paused = layer.timeOffset();
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  // convertTime() depends on the begin time, so the old one is cleared before the new one is
  // computed. A layer frozen at local time 10 and resumed at clock time 14 gets a begin time of 4
  // and continues from 10.
  layer.setBeginTime(0);
  layer.setBeginTime(layer.convertTime(MediaClock::now()) - paused);
}

void KySlideShowView::pause() {
  if (timer_) timer_->suspend();
  timerPause_ = MediaClock::now();
  {
    LayerTransaction tx;
    pauseLayer(*frontLayer_);
    pauseLayer(*backLayer_);
  }
  isPlaying_ = false;
}

void KySlideShowView::resume() {
  {
    LayerTransaction tx;
    resumeLayer(*frontLayer_);
    resumeLayer(*backLayer_);
  }
  // Zero means that showStill() ran during the pause, so there is no interrupted slide to finish.
  // Otherwise the rest of the interval is waited out: with an interval of 4 s, a tick at 100 and a
  // pause at 101.5, the next tick comes after 2.5 s.
  if (timerPause_ != 0) {
    // A negative remainder (paused again after a long wait within one interval) fires at once.
    resumeTimerAfter(timerInterval_ - (timerPause_ - timerStart_));
  } else {
    if (delegate_) delegate_->slideViewWillShowIndex(*this, currentIndex_);
    // The front layer is the one showStill() filled.
    scheduleAnimationOnNextCycle(animatonGroupAtIndex(currentIndex_, false), frontLayer_);
    if (delegate_) delegate_->slideViewDidShowIndex(*this, currentIndex_);
    resumeTimerAfter(timerInterval_);
  }
  isPlaying_ = true;
}

void KySlideShowView::next() {
  if (isPlaying_) {
    if (timer_) timer_->suspend();
    clearLayers();
    // The index is left alone here, since the immediate tick advances it.
    resumeTimerAfter(0);
    return;
  }
  currentIndex_ += 1;
  // Wraps to the first image, and also gives 0 when there are no images.
  if (currentIndex_ >= imageCount_) currentIndex_ = 0;
  showStill();
}

void KySlideShowView::previous() {
  if (isPlaying_) {
    // Two steps back, because the immediate tick adds one: from 3 the index goes to 1 and the tick
    // shows 2. The floor of -1 makes the tick show image 0, so going back does not wrap to the
    // last image.
    currentIndex_ = std::max<std::int64_t>(currentIndex_ - 2, -1);
    if (timer_) timer_->suspend();
    clearLayers();
    resumeTimerAfter(0);
    return;
  }
  currentIndex_ = std::max<std::int64_t>(currentIndex_ - 1, 0);
  showStill();
}

void KySlideShowView::showStill() {
  clearLayers();
  // Tells resume() to start this image afresh for a full interval.
  timerPause_ = 0;
  timerStart_ = 0;
  LayerTransaction tx;
  LayerTransaction::setDisableActions(true);
  frontLayer_->setHidden(false);
  applyContent(ImageLayerContents::fromImage(imageAtIndex(currentIndex_)), frontLayer_);
}

void KySlideShowView::clearLayers() {
  LayerTransaction tx;
  LayerTransaction::setDisableActions(true);
  for (const auto& l : {frontLayer_, backLayer_}) {
    l->removeAllAnimations();
    l->setContents(nullptr);
    l->setHidden(true);
    // Undoes the freeze of pauseLayer(); otherwise animations added after a reload() from the
    // paused state would stand still.
    l->setSpeed(1);
  }
}

// Only reload() makes a new timer afterwards; the index is kept until then.
void KySlideShowView::stop() {
  releaseTimer();
  clearLayers();
}

void KySlideShowView::resizeEvent(QResizeEvent* event) {
  platform::LayerHostView::resizeEvent(event);
  LayerTransaction tx;
  LayerTransaction::setDisableActions(true);
  for (const auto& l : {frontLayer_, backLayer_}) {
    // Setting the same contents again serves to recompute the frame; an empty layer takes the full
    // bounds.
    applyContent(std::dynamic_pointer_cast<const ImageLayerContents>(l->contents()), l);
  }
}
