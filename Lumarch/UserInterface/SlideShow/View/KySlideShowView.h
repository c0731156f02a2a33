#pragma once
// The view that plays a plain slide show: one image after another on two layers that take turns, each image with
// its appear, display and disappear animations, the next one starting while the last fades out. It owns the slide
// clock (a timer on the main queue) and the transport (reload, pause, resume, next, previous, stop); what to show
// and how to animate it comes from its data source, and its delegate hears about every image shown. The plain
// player page is both.
//
// Main thread only. Times come from platform::MediaClock (monotonic; tests drive it together with the timer through
// setTimerFactory). The timer's handler and the animations' callbacks hold the view weakly: after the view is gone
// they do nothing.
//
// States: stopped (after construction and stop(): no timer, both layers hidden) -> reload() -> playing (timer
// runs, isPlaying) <-> paused (pause()/resume(): timer suspended and the layers' time frozen; next and previous
// show a still image). pause() and resume() alternate: pause only a playing view, resume only a paused one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "platform/ui/LayerHostView.h"

class KySlideShowView;

// The animation kinds, as the data source is asked for them.
enum KySlideShowAnimationKind : std::int64_t {
  KySlideShowAnimationKindAppear = 0,
  KySlideShowAnimationKindDisappear = 1,
  KySlideShowAnimationKindDisplay = 2,
};

class KySlideShowViewDataSource {
 public:
  using Animations = std::vector<std::shared_ptr<platform::LayerAnimation>>;
  virtual ~KySlideShowViewDataSource() = default;

  virtual std::int64_t slideViewImagesNumber(KySlideShowView& view) = 0;
  // The image of a slide; a null image for none (the layer then keeps no contents).
  virtual QImage slideViewObjectAtIndex(KySlideShowView& view, std::int64_t index) = 0;
  // The animations of one kind for slide `index`; the view sets their begin times and durations. `hostLayer` is the
  // layer they will run on (for animations that start from its position).
  virtual Animations slideViewAnimationForAnimationKind(KySlideShowView& view, KySlideShowAnimationKind kind,
                                                        const std::shared_ptr<platform::Layer>& hostLayer,
                                                        std::int64_t index) = 0;
  virtual double slideViewAnimationDurationForAnimationKind(KySlideShowView& view, KySlideShowAnimationKind kind) = 0;
  // Seconds of the cross-over; the view keeps the whole seconds.
  virtual double timeCrossInSlideView(KySlideShowView& view) = 0;
  // Optional: the document's signature placement (2 draws the signature into every image) and the signature text.
  // Nothing means the data source does not answer.
  virtual std::optional<std::int32_t> showDataSignType() { return std::nullopt; }
  virtual std::optional<std::string> showDataSignInfo() { return std::nullopt; }
};

class KySlideShowViewDelegate {
 public:
  virtual ~KySlideShowViewDelegate() = default;
  virtual void slideViewWillShowIndex(KySlideShowView& /*view*/, std::int64_t /*index*/) {}
  virtual void slideViewDidShowIndex(KySlideShowView& /*view*/, std::int64_t /*index*/) {}
};

// The slide clock's timer source: a repeating timer on the main queue that can be suspended and resumed (made
// suspended; the first resume starts it). The view makes a platform::DispatchTimer unless a factory is set.
class KySlideShowTimerSource {
 public:
  virtual ~KySlideShowTimerSource() = default;
  virtual void setEventHandler(std::function<void()> handler) = 0;
  virtual void schedule(double startAfterSeconds, double intervalSeconds, double leewaySeconds) = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual void cancel() = 0;
};

class KySlideShowView : public platform::LayerHostView {
  Q_OBJECT

 public:
  using TimerFactory = std::function<std::unique_ptr<KySlideShowTimerSource>()>;

  static constexpr double kTimerLeewaySeconds = 0.02;
  static constexpr int kSignatureFontSize = 30;
  static constexpr int kSignatureBoxWidth = 300;
  static constexpr int kSignatureBoxHeight = 150;

  // Configures the layers (configLayer).
  explicit KySlideShowView(QWidget* parent = nullptr);
  ~KySlideShowView() override;

  // Borrowed: each must outlive the view or be unset first.
  KySlideShowViewDataSource* datasource() const { return datasource_; }
  void setDatasource(KySlideShowViewDataSource* datasource) { datasource_ = datasource; }
  KySlideShowViewDelegate* delegate() const { return delegate_; }
  void setDelegate(KySlideShowViewDelegate* delegate) { delegate_ = delegate; }
  // Tests: how the next timer is made (empty: a DispatchTimer on the main queue).
  void setTimerFactory(TimerFactory factory) { timerFactory_ = std::move(factory); }

  bool isPlaying() const { return isPlaying_; }
  const std::shared_ptr<platform::Layer>& frontLayer() const { return frontLayer_; }
  const std::shared_ptr<platform::Layer>& backLayer() const { return backLayer_; }
  double timerInterval() const { return timerInterval_; }
  double timerStart() const { return timerStart_; }  // media-clock time of the last tick
  double timerPause() const { return timerPause_; }  // of the last pause; 0 after next or previous while paused
  std::uint64_t crossDuration() const { return crossDuration_; }
  double appearDuration() const { return appearDuration_; }
  double disappearDuration() const { return disappearDuration_; }
  double displayDuration() const { return displayDuration_; }
  std::int64_t currentIndex() const { return currentIndex_; }  // the image shown last; -1 before the first tick
  std::int64_t imageCount() const { return imageCount_; }      // read at reload

  // Makes the view's layer black and adds the two hidden image layers, front then back (the back one above it).
  void configLayer();
  // Plays from the first image: reads the count and durations, makes the timer (interval: display − cross) and
  // starts it; the first image shows at once.
  void reload();
  void pause();
  void resume();
  void next();
  void previous();
  // Cancels the timer for good and clears both layers; isPlaying stays as it was.
  void stop();

  // The rectangle of an image of `imageSize` fitted into `bounds` (touching two opposite edges, centred).
  static platform::LayerRect calculateAspectFitFrameWith(platform::LayerSize imageSize, platform::LayerRect bounds);
  // A copy of `image` with `text` drawn into its lower right corner (a 300 x 150 box in the image's pixels), white
  // at 0.6 in the system font at 30 pixels; a null image for an image without pixels.
  static QImage creatDesignWith(const QImage& image, const std::string& text);

 protected:
  // Refits both layers' contents to the new size, without animation.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupTimer(double interval);
  void releaseTimer();
  void resumeTimerAfter(double seconds);
  void timerFired();
  void scheduleWork(std::int64_t index, bool appear);
  std::shared_ptr<platform::Layer> rotatingLayer();
  QImage imageAtIndex(std::int64_t index);
  void applyContent(std::shared_ptr<const platform::ImageLayerContents> contents,
                    const std::shared_ptr<platform::Layer>& layer);
  std::shared_ptr<platform::AnimationGroup> animatonGroupAtIndex(std::int64_t index, bool appear);
  void scheduleAnimationOnNextCycle(const std::shared_ptr<platform::AnimationGroup>& group,
                                    const std::shared_ptr<platform::Layer>& layer);
  void animationDidStop(platform::LayerAnimation& animation, bool finished);
  void clearLayers();
  void showStill();
  static void pauseLayer(platform::Layer& layer);
  static void resumeLayer(platform::Layer& layer);
  platform::LayerRect bounds() const;

  KySlideShowViewDataSource* datasource_ = nullptr;
  KySlideShowViewDelegate* delegate_ = nullptr;
  TimerFactory timerFactory_;
  std::shared_ptr<platform::Layer> frontLayer_;
  std::shared_ptr<platform::Layer> backLayer_;
  std::unique_ptr<KySlideShowTimerSource> timer_;
  bool isPlaying_ = false;
  double timerInterval_ = 0;
  double timerStart_ = 0;
  double timerPause_ = 0;
  std::uint64_t crossDuration_ = 0;
  double appearDuration_ = 0;
  double disappearDuration_ = 0;
  double displayDuration_ = 0;
  std::int64_t currentIndex_ = -1;
  std::int64_t imageCount_ = 0;
};
