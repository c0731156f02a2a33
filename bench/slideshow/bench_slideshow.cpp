// The plain slide view at 1280 x 768 during the cross-over of two 24 MP photos: paint time per frame at 60 frames a
// second of the media clock (p50, p95), next to Qt's Graphics View cross-fading the same two pixmaps with
// QGraphicsOpacityEffect and QPropertyAnimation, its items scaled to fit with fast and with smooth transformation.
// Both sides paint through repaint() on an offscreen QApplication of this bench's own; only painting is timed (the
// slide view scales each photo once when it shows it, outside the frames; that cost is reported as "show_ms").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPropertyAnimation>

#include "Lumarch/UserInterface/SlideShow/View/KySlideShowView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/MediaClock.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 768;
constexpr int kPhotoWidth = 6000;  // 24 MP, 3:2
constexpr int kPhotoHeight = 4000;
constexpr int kFramesPerSecond = 60;
constexpr double kCrossSeconds = 1.0;

using Clock = std::chrono::steady_clock;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_slideshow";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = [] {
    auto* a = new QApplication(argc, argv);
    platform::QtRunLoopDriver::install();
    return a;
  }();
  return *instance;
}

void drainMainQueue() {
  bool done = false;
  platform::DispatchQueue::main().async([&] { done = true; });
  platform::RunLoop::main().runUntil([&] { return done; }, 10);
}

// A photo-like picture: smooth colour gradients with fine detail, so scaling and blending do real work.
QImage makePhoto(int seed) {
  QImage img(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
  for (int y = 0; y < kPhotoHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < kPhotoWidth; ++x) {
      const int r = (x * 255 / kPhotoWidth + seed * 80) & 0xff;
      const int g = (y * 255 / kPhotoHeight + ((x ^ y) & 15)) & 0xff;
      const int b = ((x + y) / 40 * 7 + seed * 50) & 0xff;
      line[x] = qRgb(r, g, b);
    }
  }
  return img;
}

const QImage& photo(int i) {
  static const QImage photos[2] = {makePhoto(0), makePhoto(1)};
  return photos[i];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size())) - 1));
  return v[i];
}

double millisecondsOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The slide view's clock, fired by hand.
class ManualTimer : public KySlideShowTimerSource {
 public:
  explicit ManualTimer(std::function<void()>*& slot) { slot = &handler_; }
  void setEventHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  void schedule(double, double, double) override {}
  void suspend() override {}
  void resume() override {}
  void cancel() override { handler_ = nullptr; }

 private:
  std::function<void()> handler_;
};

// The plain player page's answers: two photos, fade in, fade out, grow by a fifth with a 30-point drift.
class PageLikeSource : public KySlideShowViewDataSource {
 public:
  std::int64_t slideViewImagesNumber(KySlideShowView&) override { return 2; }
  QImage slideViewObjectAtIndex(KySlideShowView&, std::int64_t index) override { return photo(int(index % 2)); }
  Animations slideViewAnimationForAnimationKind(KySlideShowView&, KySlideShowAnimationKind kind,
                                                const std::shared_ptr<platform::Layer>& host, std::int64_t) override {
    const auto filled = [](std::shared_ptr<platform::BasicAnimation> a) {
      a->setRemovedOnCompletion(false);
      a->setFillMode(platform::LayerFillMode::Forwards);
      return a;
    };
    const auto fade = [&](double from, double to) {
      auto a = platform::BasicAnimation::withKeyPath("opacity");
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
        auto grow = platform::BasicAnimation::withKeyPath("transform.scale");
        grow->setFromValue(1.0);
        grow->setToValue(1.2);
        auto drift = platform::BasicAnimation::withKeyPath("position");
        const platform::LayerPoint p = host->position();
        drift->setFromValue(p);
        drift->setToValue(platform::LayerPoint{p.x + 30, p.y + 30});
        return {filled(grow), filled(drift)};
      }
    }
    return {};
  }
  double slideViewAnimationDurationForAnimationKind(KySlideShowView&, KySlideShowAnimationKind kind) override {
    return kind == KySlideShowAnimationKindDisplay ? 5.0 : 1.0;
  }
  double timeCrossInSlideView(KySlideShowView&) override { return kCrossSeconds; }
};

struct FrameTimes {
  std::vector<double> paintMs;
  std::vector<double> showMs;
};

// One cross-over of the slide view: the tick at 4 s shows the second photo, then 60 frames to 5 s.
void slideViewCrossOver(FrameTimes& out) {
  PageLikeSource source;
  KySlideShowView view;
  std::function<void()>* tick = nullptr;
  view.setTimerFactory([&] { return std::make_unique<ManualTimer>(tick); });
  view.setDatasource(&source);
  view.resize(kViewWidth, kViewHeight);
  view.show();
  QApplication::processEvents();
  platform::MediaClock::drive(100);
  view.reload();
  (*tick)();
  drainMainQueue();
  platform::MediaClock::drive(104);
  const auto shown = Clock::now();
  (*tick)();
  drainMainQueue();
  out.showMs.push_back(millisecondsOf(Clock::now() - shown));
  for (int f = 0; f < kFramesPerSecond; ++f) {
    platform::MediaClock::drive(104 + kCrossSeconds * f / kFramesPerSecond);
    const auto start = Clock::now();
    view.repaint();
    out.paintMs.push_back(millisecondsOf(Clock::now() - start));
  }
  view.stop();
  platform::MediaClock::release();
}

// The same cross-fade with Qt's Graphics View.
void graphicsViewCrossFade(bool smooth, FrameTimes& out) {
  static const QPixmap pixmaps[2] = {QPixmap::fromImage(photo(0)), QPixmap::fromImage(photo(1))};
  QGraphicsScene scene(0, 0, kViewWidth, kViewHeight);
  scene.setBackgroundBrush(Qt::black);
  QGraphicsView view(&scene);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (smooth) view.setRenderHint(QPainter::SmoothPixmapTransform, true);
  view.resize(kViewWidth, kViewHeight);
  QPropertyAnimation* animations[2];
  for (int i = 0; i < 2; ++i) {
    auto* item = scene.addPixmap(pixmaps[i]);
    item->setTransformationMode(smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    const double scale = std::min(double(kViewWidth) / kPhotoWidth, double(kViewHeight) / kPhotoHeight);
    item->setScale(scale);
    item->setPos((kViewWidth - kPhotoWidth * scale) / 2, (kViewHeight - kPhotoHeight * scale) / 2);
    auto* effect = new QGraphicsOpacityEffect;  // owned by the item
    item->setGraphicsEffect(effect);
    animations[i] = new QPropertyAnimation(effect, "opacity", &view);
    animations[i]->setDuration(int(kCrossSeconds * 1000));
    animations[i]->setStartValue(i == 0 ? 1.0 : 0.0);
    animations[i]->setEndValue(i == 0 ? 0.0 : 1.0);
    animations[i]->start();
    animations[i]->pause();  // stepped by hand below
  }
  view.show();
  QApplication::processEvents();
  for (int f = 0; f < kFramesPerSecond; ++f) {
    for (auto* a : animations) a->setCurrentTime(int(1000 * kCrossSeconds * f / kFramesPerSecond));
    const auto start = Clock::now();
    view.viewport()->repaint();
    out.paintMs.push_back(millisecondsOf(Clock::now() - start));
  }
}

void report(benchmark::State& state, const FrameTimes& t) {
  state.counters["p50_ms"] = percentile(t.paintMs, 0.5);
  state.counters["p95_ms"] = percentile(t.paintMs, 0.95);
  state.counters["frames"] = double(t.paintMs.size());
  if (!t.showMs.empty()) state.counters["show_ms"] = percentile(t.showMs, 0.5);
}

void setIterationTime(benchmark::State& state, const FrameTimes& t, size_t from) {
  double sum = 0;
  for (size_t i = from; i < t.paintMs.size(); ++i) sum += t.paintMs[i];
  state.SetIterationTime(sum / 1000);
}

void BM_SlideViewCrossOver(benchmark::State& state) {
  app();
  FrameTimes ours, fast, smooth;
  for (auto _ : state) {
    const size_t from = ours.paintMs.size();
    slideViewCrossOver(ours);
    setIterationTime(state, ours, from);
    // The baselines in the same iteration (untimed here), so that the machine's load weighs on both sides alike.
    graphicsViewCrossFade(false, fast);
    graphicsViewCrossFade(true, smooth);
  }
  report(state, ours);
  // Goal: at most 1.
  state.counters["x_gv_fast_p50"] = percentile(ours.paintMs, 0.5) / percentile(fast.paintMs, 0.5);
  state.counters["x_gv_fast_p95"] = percentile(ours.paintMs, 0.95) / percentile(fast.paintMs, 0.95);
  state.counters["x_gv_smooth_p50"] = percentile(ours.paintMs, 0.5) / percentile(smooth.paintMs, 0.5);
  state.counters["x_gv_smooth_p95"] = percentile(ours.paintMs, 0.95) / percentile(smooth.paintMs, 0.95);
}
BENCHMARK(BM_SlideViewCrossOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GraphicsViewCrossFade(benchmark::State& state) {
  app();
  const bool smooth = state.range(0) != 0;
  FrameTimes theirs;
  for (auto _ : state) {
    const size_t from = theirs.paintMs.size();
    graphicsViewCrossFade(smooth, theirs);
    setIterationTime(state, theirs, from);
  }
  report(state, theirs);
  state.SetLabel(smooth ? "smooth" : "fast");
}
BENCHMARK(BM_GraphicsViewCrossFade)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
