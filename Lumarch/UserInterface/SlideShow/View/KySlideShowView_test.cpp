// The plain slide view's ticks under a driven clock: the order of images and layers, pause and resume with the
// remainder of the interval, next and previous while playing and while paused, one and no image, the signature
// drawn into images, refitting on resize, stop; and a grab in the middle of a cross-over.
#include "Lumarch/UserInterface/SlideShow/View/KySlideShowView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/MediaClock.h"

namespace {

using platform::BasicAnimation;
using platform::ImageLayerContents;
using platform::Layer;
using platform::LayerFillMode;
using platform::LayerPoint;
using platform::LayerRect;
using platform::MediaClock;

// The tests write their times as offsets from this start, so "+4" in a comment or in
// expectScreen(4, ...) means media time 1004.
constexpr double kT0 = 1000;  // media time of reload()

// Runs every block already on the main queue (the view schedules its animation groups there).
void drainMainQueue() {
  // The queue runs its blocks in order, so once this marker has run, every block queued before it
  // has run too. Blocks that those blocks queue in turn come after the marker and may still be
  // waiting.
  bool done = false;
  platform::DispatchQueue::main().async([&] { done = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, 10));
}

// The media clock and the view's timers, moved together by the test.
class DrivenClock {
 public:
  // What the clock knows of a timer; it outlives the timer, so a test can look at a timer the view dropped.
  struct TimerState {
    // Infinity keeps a timer that was never scheduled from coming due, whatever time the test
    // moves to.
    double due = std::numeric_limits<double>::infinity();
    double interval = 0;
    double leeway = -1;
    // Suspensions nest: the timer fires again only after as many resumes as suspends.
    int suspended = 0;
    bool started = false;
    bool cancelled = false;
    bool destroyed = false;
    // A fire came due during a suspension. It is a flag and not a count, so several missed periods
    // give a single fire after the resume.
    bool pending = false;
    std::function<void()> handler;
    bool live() const { return started && !cancelled && !destroyed; }
  };

  // The view owns the Timer, but everything it does is written into the shared state, which
  // advanceTo() reads. It holds the clock by reference, so the clock has to outlive it.
  class Timer : public KySlideShowTimerSource {
   public:
    Timer(DrivenClock& clock, std::shared_ptr<TimerState> state) : clock_(clock), s_(std::move(state)) {}
    ~Timer() override { s_->destroyed = true; }
    void setEventHandler(std::function<void()> handler) override { s_->handler = std::move(handler); }
    // A start counts from the driven time, and a negative delay means now. Scheduling anew also
    // forgets a fire held back under the old schedule, so the next resume does not deliver it.
    void schedule(double startAfter, double interval, double leeway) override {
      s_->due = clock_.now_ + std::max(0.0, startAfter);
      s_->interval = interval;
      s_->leeway = leeway;
      s_->pending = false;
    }
    void suspend() override { ++s_->suspended; }
    // A new timer is inactive and its first resume starts it; later ones undo suspends. When the
    // last suspend is undone, a held fire becomes due now, but the handler runs only when the test
    // next advances the clock, if only by 0.
    void resume() override {
      if (s_->suspended == 0) {
        s_->started = true;
      } else if (--s_->suspended == 0 && s_->pending) {
        s_->pending = false;
        s_->due = clock_.now_;
      }
    }
    void cancel() override { s_->cancelled = true; }

   private:
    DrivenClock& clock_;
    std::shared_ptr<TimerState> s_;
  };

  // Drives the media clock from the same start as the timers, so layer opacities and ticks are
  // measured on one time line until the destructor releases it.
  explicit DrivenClock(double start) : now_(start) { MediaClock::drive(start); }
  ~DrivenClock() { MediaClock::release(); }

  KySlideShowView::TimerFactory factory() {
    // Each timer made gets its own state, which stays in timers_ after the timer is gone. The
    // lambda keeps a plain pointer to the clock, so it must not be called once the clock is
    // destroyed.
    return [this] {
      timers_.push_back(std::make_shared<TimerState>());
      return std::make_unique<Timer>(*this, timers_.back());
    };
  }
  std::shared_ptr<TimerState> lastTimer() const { return timers_.empty() ? nullptr : timers_.back(); }

  // Moves time to `t` (never backwards), firing every timer that comes due on the way, in time order.
  void advanceTo(double t) {
    // One timer fires per pass and the search then starts over, because a handler may schedule,
    // cancel or create timers that change what is due before t.
    for (;;) {
      TimerState* next = nullptr;
      for (const auto& timer : timers_) {
        // The strict comparison lets the timer created first win when two are due at the same
        // time. The raw pointer stays valid if a handler adds timers, since the vector holds
        // shared pointers and never drops one.
        if (timer->live() && timer->due <= t && (!next || timer->due < next->due)) next = timer.get();
      }
      if (!next) break;
      // Time moves to the due moment before the handler runs, so the view reads the tick's own
      // time and not t. A timer already overdue fires at the present time instead of turning the
      // clock back.
      setNow(std::max(now_, next->due));
      // The next due time is set before the handler is called, so a schedule() made inside the
      // handler has the last word. With interval 4, a fire at +4 is followed by one at +8; a
      // one-shot goes back to infinity, which also ends the loop.
      next->due = next->interval > 0 ? next->due + next->interval : std::numeric_limits<double>::infinity();
      if (next->suspended > 0) {
        next->pending = true;
      } else if (next->handler) {
        const auto handler = next->handler;  // the handler may drop the timer
        handler();
      }
      // The animation groups a tick queued must be added while the clock still stands at that
      // tick; left until later, they would begin at a later time and shift every opacity.
      drainMainQueue();
    }
    setNow(std::max(now_, t));
    drainMainQueue();
  }
  // A step of 0 is useful too: it fires what is due right now and runs the blocks waiting on the
  // main queue.
  void advanceBy(double dt) { advanceTo(now_ + dt); }
  double now() const { return now_; }

 private:
  void setNow(double t) {
    now_ = t;
    MediaClock::drive(t);
  }

  double now_;
  std::vector<std::shared_ptr<TimerState>> timers_;
};

// Image i is filled with colour i % 4 and shownImage() maps the colour back to i, so a test can
// tell at most four images apart.
const QColor kColours[] = {Qt::red, Qt::blue, Qt::green, Qt::yellow};

// Answers as the plain player page does: fade in, fade out, grow with a drift; 1 s, 1 s, 5 s; cross-over 1 s.
class TestSource : public KySlideShowViewDataSource, public KySlideShowViewDelegate {
 public:
  std::int64_t count = 3;
  QSize imageSize{400, 300};
  std::optional<std::int32_t> signType;
  std::optional<std::string> signInfo;
  std::vector<std::int64_t> willShow, didShow;

  std::int64_t slideViewImagesNumber(KySlideShowView&) override { return count; }
  QImage slideViewObjectAtIndex(KySlideShowView&, std::int64_t index) override {
    // With count 0 even index 0 gets a null image, which is how the test without images makes the
    // view tick with nothing to show.
    if (index < 0 || index >= count) return {};
    QImage img(imageSize, QImage::Format_RGB32);
    img.fill(kColours[index % 4]);
    return img;
  }
  Animations slideViewAnimationForAnimationKind(KySlideShowView&, KySlideShowAnimationKind kind,
                                                const std::shared_ptr<Layer>& host, std::int64_t) override {
    // Holds the end value after an animation has run. Without it a layer would fall back to its
    // own opacity when the one-second fade ends, long before its group does.
    const auto filled = [](std::shared_ptr<BasicAnimation> a) {
      a->setRemovedOnCompletion(false);
      a->setFillMode(LayerFillMode::Forwards);
      return a;
    };
    const auto fade = [&](double from, double to) {
      auto a = BasicAnimation::withKeyPath("opacity");
      a->setFromValue(from);
      a->setToValue(to);
      return filled(a);
    };
    switch (kind) {
      case KySlideShowAnimationKindAppear:
        return {fade(0, 1)};
      case KySlideShowAnimationKindDisappear:
        return {fade(1, 0)};
      case KySlideShowAnimationKindDisplay: {
        auto grow = BasicAnimation::withKeyPath("transform.scale");
        grow->setFromValue(1.0);
        grow->setToValue(1.2);
        auto drift = BasicAnimation::withKeyPath("position");
        // The drift starts where the view has placed the layer, so it moves the fitted image by 30
        // points each way and does not jump first.
        const LayerPoint p = host->position();
        drift->setFromValue(p);
        drift->setToValue(LayerPoint{p.x + 30, p.y + 30});
        return {filled(grow), filled(drift)};
      }
    }
    return {};
  }
  double slideViewAnimationDurationForAnimationKind(KySlideShowView&, KySlideShowAnimationKind kind) override {
    switch (kind) {
      case KySlideShowAnimationKindAppear:
      case KySlideShowAnimationKindDisappear:
        return 1.0;
      case KySlideShowAnimationKindDisplay:
        return 5.0;
    }
    return 0;
  }
  // The fraction is there to show that it is dropped: the cross-over is 1 s and the interval 5 - 1
  // = 4 s. Rounding would give 2 s and 3 s.
  double timeCrossInSlideView(KySlideShowView&) override { return 1.6; }  // whole seconds count: 1
  std::optional<std::int32_t> showDataSignType() override { return signType; }
  std::optional<std::string> showDataSignInfo() override { return signInfo; }
  void slideViewWillShowIndex(KySlideShowView&, std::int64_t index) override { willShow.push_back(index); }
  void slideViewDidShowIndex(KySlideShowView&, std::int64_t index) override { didShow.push_back(index); }
};

// Which test image a layer shows (by its colour), -1 for none.
int shownImage(const Layer& layer) {
  // Both a layer without contents and one with contents of another kind give a null pointer here,
  // hence -1.
  const auto* image = dynamic_cast<const ImageLayerContents*>(layer.contents().get());
  if (!image) return -1;
  const QColor c = image->image().pixelColor(0, 0);
  for (int i = 0; i < 4; ++i) {
    if (c == kColours[i]) return i;
  }
  // Kept apart from -1, so an image of an unexpected colour cannot pass for an empty layer.
  return -2;
}

class KySlideShowViewTest : public ::testing::Test {
 protected:
  KySlideShowViewTest() {
    view_.resize(800, 600);
    view_.show();  // a hidden widget gets its resize events only when shown
    // Set before any reload(), so that playback runs on the driven clock from its first tick.
    view_.setTimerFactory(clock_.factory());
    view_.setDatasource(&source_);
    view_.setDelegate(&source_);
  }

  // What is on screen: for each layer the image it shows (-1 none or hidden) and its painted opacity.
  struct Screen {
    // Front and back name the two fixed layers, not the newer and the older image: the images take
    // turns in them, so the incoming one is in front on one tick and at the back on the next.
    int front, back;
    double frontOpacity, backOpacity;
  };
  Screen screen() const {
    const auto show = [&](const Layer& l) { return l.isHidden() ? -1 : shownImage(l); };
    const double now = MediaClock::now();
    // The opacity is taken from the presentation at the driven time, as the animations make it,
    // not from the value set on the layer.
    return {show(*view_.frontLayer()), show(*view_.backLayer()), view_.frontLayer()->presentation(now).opacity,
            view_.backLayer()->presentation(now).opacity};
  }
  // Moves the clock to +at and then compares, so calls have to come with rising times. Where -1 is
  // expected the opacity beside it is not checked; the 0 in those calls only fills the place.
  void expectScreen(double at, int front, double frontOpacity, int back, double backOpacity) {
    clock_.advanceTo(kT0 + at);
    SCOPED_TRACE(testing::Message() << "at +" << at << " s");
    const Screen s = screen();
    EXPECT_EQ(s.front, front) << "front image";
    EXPECT_EQ(s.back, back) << "back image";
    if (front >= 0) {
      EXPECT_NEAR(s.frontOpacity, frontOpacity, 1e-6) << "front opacity";
    }
    if (back >= 0) {
      EXPECT_NEAR(s.backOpacity, backOpacity, 1e-6) << "back opacity";
    }
  }

  // Members are destroyed in reverse order: the view goes first, while the clock its timer refers
  // to and the source it calls still exist.
  DrivenClock clock_{kT0};
  TestSource source_;
  KySlideShowView view_;
};

// Ticks fall at 0, 4, 8 and 12, and each image's group runs 5 s from its tick. Image 0 is up from
// 0 to 5 and image 1 from 4 to 9, so neighbours overlap for the one second of the cross-over.
TEST_F(KySlideShowViewTest, TicksEveryDisplayMinusCrossAndTheLayersTakeTurns) {
  view_.reload();
  EXPECT_TRUE(view_.isPlaying());
  EXPECT_EQ(view_.crossDuration(), 1u);
  EXPECT_DOUBLE_EQ(view_.timerInterval(), 4.0);
  EXPECT_DOUBLE_EQ(clock_.lastTimer()->leeway, 0.02);
  expectScreen(0, 0, 0.0, -1, 0);
  expectScreen(0.5, 0, 0.5, -1, 0);
  expectScreen(3, 0, 1.0, -1, 0);
  expectScreen(4, 0, 1.0, 1, 0.0);   // the cross-over begins
  expectScreen(4.5, 0, 0.5, 1, 0.5);
  expectScreen(5, -1, 0, 1, 1.0);    // the first group ended: its layer is hidden and emptied
  EXPECT_EQ(view_.frontLayer()->contents(), nullptr);
  // The third image went into the emptied front layer at +8, so a quarter of a second later it is
  // at 0.25 and the second, in the back layer, is down to 0.75.
  expectScreen(8.25, 2, 0.25, 1, 0.75);
  expectScreen(12, 2, 1.0, 0, 0.0);  // wraps to the first image
  EXPECT_EQ(source_.willShow, (std::vector<std::int64_t>{0, 1, 2, 0}));
  EXPECT_EQ(source_.didShow, source_.willShow);
  EXPECT_EQ(view_.currentIndex(), 0);
  EXPECT_DOUBLE_EQ(view_.timerStart(), kT0 + 12);
}

TEST_F(KySlideShowViewTest, ResumeWaitsForTheRestOfTheIntervalAndTheLayersGoOnWhereTheyStood) {
  view_.reload();
  clock_.advanceTo(kT0 + 1);
  view_.pause();
  EXPECT_FALSE(view_.isPlaying());
  expectScreen(0.5 + 9, 0, 1.0, -1, 0);  // frozen: no tick at +4, no fade
  expectScreen(10, 0, 1.0, -1, 0);
  view_.resume();
  expectScreen(12.9, 0, 1.0, -1, 0);
  EXPECT_EQ(source_.willShow, (std::vector<std::int64_t>{0}));
  // The pause came 1 s after the tick at 0, which leaves 4 - 1 = 3 s, counted from the resume at
  // +10.
  expectScreen(13, 0, 1.0, 1, 0.0);  // 3 s after the resume
  expectScreen(13.5, 0, 0.5, 1, 0.5);
  // The layers' time stood still for the 9 s between +1 and +10, so the group that began at 0 ends
  // at 0 + 5 + 9 = +14.
  expectScreen(14, -1, 0, 1, 1.0);  // the first image's group ends 5 s of its own time after it began

  // Paused again within the same interval: each remainder counts from the last tick (+13), not from the resume.
  clock_.advanceTo(kT0 + 14);
  view_.pause();
  clock_.advanceTo(kT0 + 15);
  view_.resume();  // 4 - (14 - 13) = 3 s left: due at +18
  clock_.advanceTo(kT0 + 16);
  view_.pause();
  clock_.advanceTo(kT0 + 30);
  view_.resume();  // 4 - (16 - 13) = 1 s left: at +31
  clock_.advanceTo(kT0 + 30.9);
  EXPECT_EQ(source_.willShow.size(), 2u);
  clock_.advanceTo(kT0 + 31);
  EXPECT_EQ(source_.willShow, (std::vector<std::int64_t>{0, 1, 2}));

  // Paused past the interval since the last tick (+31): the next image comes at once on the resume.
  clock_.advanceTo(kT0 + 32);
  view_.pause();
  clock_.advanceTo(kT0 + 33);
  view_.resume();  // due at +36
  clock_.advanceTo(kT0 + 35.5);
  // 4 - (35.5 - 31) = -0.5 s, so nothing of the interval is left to wait for.
  view_.pause();
  clock_.advanceTo(kT0 + 50);
  EXPECT_EQ(source_.willShow.size(), 3u);
  view_.resume();
  // The resume only makes the timer due; this step of 0 lets it fire, and timerStart() then
  // becomes +50.
  clock_.advanceBy(0);
  EXPECT_EQ(source_.willShow.size(), 4u);
  EXPECT_DOUBLE_EQ(view_.timerStart(), kT0 + 50);
}

TEST_F(KySlideShowViewTest, NextAndPreviousWhilePlayingShowAtOnce) {
  struct Row {
    const char* name;
    int ticksFirst;  // ticks before the move (1: the first image shows)
    bool forward;
    int shows;
  };
  // The two directions differ at the ends: next wraps from the last image to the first, while
  // previous stops at the first and shows it again.
  const Row rows[] = {
      {"next from the first", 1, true, 1},
      {"next from the last wraps", 3, true, 0},
      {"previous from the first stays", 1, false, 0},
      {"previous from the last", 3, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DrivenClock clock(kT0);
    TestSource source;
    KySlideShowView view;
    view.resize(800, 600);
    view.show();
    view.setTimerFactory(clock.factory());
    view.setDatasource(&source);
    view.setDelegate(&source);
    view.reload();
    // One second after the last of the wanted ticks, when its cross-over is over: three ticks give
    // 4 * 2 + 1 = +9, with the third tick at +8.
    clock.advanceTo(kT0 + 4 * (row.ticksFirst - 1) + 1);
    ASSERT_EQ(source.willShow.size(), size_t(row.ticksFirst));
    row.forward ? view.next() : view.previous();
    clock.advanceBy(0);
    ASSERT_EQ(source.willShow.size(), size_t(row.ticksFirst + 1)) << "shows at once";
    EXPECT_EQ(source.willShow.back(), row.shows);
    EXPECT_EQ(shownImage(*view.frontLayer()), row.shows) << "both layers were cleared; the front one takes it";
    EXPECT_TRUE(view.backLayer()->isHidden() || view.backLayer()->contents() == nullptr);
    EXPECT_NEAR(view.frontLayer()->presentation(MediaClock::now()).opacity, 0.0, 1e-6) << "and fades it in";
    // 3.9 s and then 0.1 s enclose the full 4 s after the move. Had the old schedule gone on, the
    // next tick would have come 3 s after it.
    clock.advanceBy(3.9);
    EXPECT_EQ(source.willShow.size(), size_t(row.ticksFirst + 1));
    clock.advanceBy(0.1);
    EXPECT_EQ(source.willShow.size(), size_t(row.ticksFirst + 2)) << "the interval starts again from the move";
    view.stop();
  }
}

TEST_F(KySlideShowViewTest, NextAndPreviousWhilePausedShowStillImagesAndResumeGoesOnFromThem) {
  view_.reload();
  clock_.advanceTo(kT0 + 8.5);  // the third image is fading in, the second fading out
  view_.pause();
  const struct {
    bool forward;
    int shows;
  } moves[] = {{true, 0}, {true, 1}, {false, 0}, {false, 0}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.shows);
    m.forward ? view_.next() : view_.previous();
    clock_.advanceBy(1);
    EXPECT_EQ(shownImage(*view_.frontLayer()), m.shows);
    EXPECT_FALSE(view_.frontLayer()->isHidden());
    EXPECT_TRUE(view_.backLayer()->isHidden());
    EXPECT_FALSE(view_.frontLayer()->hasAnimations()) << "a still image";
    EXPECT_NEAR(view_.frontLayer()->presentation(MediaClock::now()).opacity, 1.0, 1e-6);
    EXPECT_EQ(view_.frontLayer()->frame(), (LayerRect{0, 0, 800, 600}));
  }
  EXPECT_EQ(source_.willShow, (std::vector<std::int64_t>{0, 1, 2})) << "moving while paused tells nobody";
  // The move discards what was left of the paused interval, so the later resume counts a whole
  // one.
  EXPECT_DOUBLE_EQ(view_.timerPause(), 0);

  const double resumedAt = clock_.now() + 2;
  clock_.advanceTo(resumedAt);
  view_.resume();
  // The queue alone is drained and no timer is fired: the resume itself queues the group of the
  // still image, and only now is the delegate told of it.
  drainMainQueue();
  EXPECT_EQ(source_.willShow.back(), 0);
  EXPECT_EQ(source_.didShow.back(), 0);
  EXPECT_NEAR(view_.frontLayer()->presentation(resumedAt).opacity, 1.0, 1e-6) << "no fade in for a still image";
  clock_.advanceTo(resumedAt + 4);
  EXPECT_EQ(source_.willShow.back(), 1) << "a full interval after the resume";
  EXPECT_EQ(shownImage(*view_.backLayer()), 1);
  EXPECT_NEAR(screen().frontOpacity, 1.0, 1e-6);
  // The still image's group began at the resume and also lasts 5 s. It has no fade in but the
  // usual fade out in its last second, so at 4.5 s it is half gone.
  clock_.advanceTo(resumedAt + 4.5);
  EXPECT_NEAR(screen().frontOpacity, 0.5, 1e-6);
  clock_.advanceTo(resumedAt + 5);
  EXPECT_TRUE(view_.frontLayer()->isHidden());
}

TEST_F(KySlideShowViewTest, OneImageCrossesOverItselfAndNoImageShowsNothing) {
  source_.count = 1;
  view_.reload();
  // The image after 0 is (0 + 1) % 1 = 0, so both layers hold the same picture and cross over as
  // two different ones would.
  expectScreen(4.5, 0, 0.5, 0, 0.5);
  expectScreen(8.5, 0, 0.5, 0, 0.5);
  EXPECT_EQ(source_.willShow, (std::vector<std::int64_t>{0, 0, 0}));

  view_.stop();
  source_.count = 0;
  source_.willShow.clear();
  view_.reload();
  // Ticks at 0, 4 and 8 s after the reload make the three that are counted below.
  clock_.advanceBy(8);
  EXPECT_EQ(source_.willShow.size(), 3u) << "ticks go on; the data source has no image for any of them";
  for (const auto& l : {view_.frontLayer(), view_.backLayer()}) {
    EXPECT_EQ(l->contents(), nullptr);
    EXPECT_EQ(l->frame(), (LayerRect{0, 0, 800, 600}));
  }
}

TEST_F(KySlideShowViewTest, SignatureIsDrawnIntoEveryImageOnlyForPlacementTwoWithAText) {
  source_.imageSize = QSize(1000, 800);
  const struct {
    const char* name;
    std::optional<std::int32_t> type;
    std::optional<std::string> text;
    bool drawn;
  } rows[] = {
      {"placement 2 with a text", 2, "Design by Pelora", true},
      {"placement 2 without a text", 2, std::nullopt, false},
      {"placement 1", 1, "Design by Pelora", false},
      {"no answer", std::nullopt, "Design by Pelora", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    source_.signType = row.type;
    source_.signInfo = row.text;
    view_.stop();
    view_.reload();
    clock_.advanceBy(0);
    const auto* contents = dynamic_cast<const ImageLayerContents*>(view_.frontLayer()->contents().get());
    ASSERT_NE(contents, nullptr);
    const QImage& img = contents->image();
    ASSERT_EQ(img.size(), QSize(1000, 800));
    int brightInBox = 0, changedOutside = 0;
    for (int y = 0; y < img.height(); y += 2) {
      for (int x = 0; x < img.width(); x += 2) {
        const QColor c = img.pixelColor(x, y);
        // White at 0.6 over pure red lifts green and blue from 0 to about 153, so a limit of 40
        // finds the text and passes over its faintest edges.
        const bool changed = c.green() > 40 || c.blue() > 40;  // the image is pure red
        // The signature belongs in the bottom right corner of the image itself, measured in image
        // pixels and not in the view's.
        const bool inBox = x >= 700 && y >= 650;
        if (changed && inBox) ++brightInBox;
        if (changed && !inBox) ++changedOutside;
      }
    }
    EXPECT_EQ(brightInBox > 0, row.drawn);
    EXPECT_EQ(changedOutside, 0);
  }
  QImage dark(600, 400, QImage::Format_RGB32);
  dark.fill(Qt::black);
  const QImage signedDark = KySlideShowView::creatDesignWith(dark, "Design by Pelora");
  int maxGrey = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) maxGrey = std::max(maxGrey, qGray(signedDark.pixel(x, y)));
  }
  EXPECT_GT(maxGrey, 100);
  // Full white at 0.6 over black is 153, with a little room for rounding; the lower limit of 100
  // makes sure that the text is there at all.
  EXPECT_LE(maxGrey, 160) << "white at 0.6";
  EXPECT_TRUE(KySlideShowView::creatDesignWith(QImage(), "x").isNull());
}

TEST_F(KySlideShowViewTest, AspectFitAndResizeRefitBothLayersWithoutAnimation) {
  const struct {
    LayerRect bounds;
    double iw, ih;
    LayerRect fitted;
  } rows[] = {
      {{0, 0, 800, 600}, 400, 300, {0, 0, 800, 600}},
      {{0, 0, 800, 600}, 6000, 2000, {0, 166.66666666666666, 800, 266.66666666666669}},
      {{0, 0, 800, 600}, 300, 600, {250, 0, 300, 600}},
      {{0, 0, 1280, 768}, 6000, 4000, {64, 0, 1152, 768}},
      {{0, 0, 800, 600}, 0, 300, {400, 300, 0, 0}},
  };
  for (const auto& row : rows) {
    const LayerRect r = KySlideShowView::calculateAspectFitFrameWith({row.iw, row.ih}, row.bounds);
    EXPECT_NEAR(r.x, row.fitted.x, 1e-9);
    EXPECT_NEAR(r.y, row.fitted.y, 1e-9);
    EXPECT_NEAR(r.width, row.fitted.width, 1e-9);
    EXPECT_NEAR(r.height, row.fitted.height, 1e-9);
  }

  view_.reload();
  clock_.advanceTo(kT0 + 4.5);
  // Taken in mid cross-over, when both layers are animated, so an animation added by the resize
  // would show up as an extra key.
  const auto keys = view_.backLayer()->animationKeys();
  view_.resize(800, 300);
  // 400 x 300 fits the new height at scale 1, which leaves (800 - 400) / 2 = 200 on each side.
  EXPECT_EQ(view_.frontLayer()->frame(), (LayerRect{200, 0, 400, 300}));
  EXPECT_EQ(view_.backLayer()->frame(), (LayerRect{200, 0, 400, 300}));
  EXPECT_EQ(view_.backLayer()->animationKeys(), keys) << "refitting adds no animation";
  clock_.advanceTo(kT0 + 5);
  view_.resize(1000, 500);
  EXPECT_EQ(view_.frontLayer()->frame(), (LayerRect{0, 0, 1000, 500})) << "no contents: the view's bounds";
}

TEST_F(KySlideShowViewTest, StopCancelsTheClockForGood) {
  view_.reload();
  clock_.advanceTo(kT0 + 4.5);
  view_.pause();
  // The state is fetched before stop() and shared, so it can still be read if the view lets go of
  // its timer.
  const auto timer = clock_.lastTimer();
  view_.stop();
  EXPECT_TRUE(timer->cancelled);
  // A dispatch source must not be released while it is suspended, so stopping a paused view has to
  // balance the suspend first.
  EXPECT_EQ(timer->suspended, 0) << "resumed before it was cancelled";
  EXPECT_TRUE(view_.frontLayer()->isHidden());
  EXPECT_TRUE(view_.backLayer()->isHidden());
  EXPECT_FALSE(view_.frontLayer()->hasAnimations());
  clock_.advanceBy(20);
  // Only the ticks at 0 and +4 ever happened.
  EXPECT_EQ(source_.willShow.size(), 2u);
}

TEST_F(KySlideShowViewTest, GrabInTheMiddleOfACrossOverShowsBothImagesHalfBlended) {
  view_.reload();
  clock_.advanceTo(kT0 + 4.5);
  const QImage img = view_.grab().toImage();
  // Red (first image) below at alpha a over black, blue above at alpha b: R = 255 a (1 − b), B = 255 b.
  const QColor c = img.pixelColor(400, 300);
  const double b = c.blueF();
  // At half way red is 0.5 * (1 - 0.5) = 0.25 and blue 0.5, so a = 0.25 / 0.5 = 0.5. Dividing by 1
  // - b takes out what the upper layer covers.
  const double a = c.redF() / (1 - b);
  EXPECT_NEAR(b, 0.5, 0.02) << "the incoming image";
  EXPECT_NEAR(a, 0.5, 0.02) << "the outgoing image";
  EXPECT_EQ(c.green(), 0);
  clock_.advanceTo(kT0 + 5);
  const QColor after = view_.grab().toImage().pixelColor(400, 300);
  // Once the cross-over is over the red layer is hidden and blue is opaque, so nothing of the
  // first image may shine through.
  EXPECT_EQ(after.red(), 0);
  EXPECT_EQ(after.blue(), 255);
}

TEST(KySlideShowViewRealClockTest, TheDispatchTimerDrivesTheSlides) {
  // Wiring only: the first image shows at once, and next while playing shows the following one at once; no
  // assertion depends on how long anything took.
  TestSource source;
  // No timer factory is set here, so the view runs on its own timer and the real media clock.
  KySlideShowView view;
  view.resize(800, 600);
  view.setDatasource(&source);
  view.setDelegate(&source);
  view.reload();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !source.didShow.empty(); }, 10));
  view.pause();
  const std::int64_t before = view.currentIndex();
  view.next();
  // While paused, next() puts the still image into the front layer before it returns; the run loop
  // need not turn.
  EXPECT_EQ(shownImage(*view.frontLayer()), (before + 1) % 3);
  // The paused move has told the delegate nothing, so the entries from this position on come from
  // the resume and the next() below.
  const size_t shown = source.didShow.size();
  view.resume();
  view.next();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return source.didShow.size() >= shown + 2; }, 10));
  EXPECT_EQ(source.didShow[shown], (before + 1) % 3) << "the still image's group on resume";
  EXPECT_EQ(source.didShow[shown + 1], (before + 2) % 3);
  view.pause();
  view.stop();
}

}  // namespace
