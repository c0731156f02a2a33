#include "platform/ui/AnimationRecorder.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"

namespace platform {

namespace {

enum class Property { kPosition, kBounds, kOpacity };

struct Recorded {
  Property property;
  QVariant from;
  QVariant to;
};

// One view's group: the animations, the deferred changes and the caller's completion. Runs its end once.
class RecorderGroup : public QParallelAnimationGroup {
 public:
  RecorderGroup(QWidget* view, std::vector<std::function<void()>> deferred, AnimationRecorder::Completion done)
      : QParallelAnimationGroup(view), view_(view), deferred_(std::move(deferred)), done_(std::move(done)) {
    setObjectName(QStringLiteral("_platform_recorder_group"));
    connect(this, &QAbstractAnimation::finished, this, [this] { end(true); });
  }
  // A group whose view goes away ends unfinished (its changes have nothing left to apply to).
  ~RecorderGroup() override { end(false, false); }

  // Applies the deferred changes in order, then the completion; at most once. Posted, so that a group that ends
  // at once never calls back inside animate().
  void end(bool finished, bool release = true) {
    if (ended_) return;
    ended_ = true;
    auto deferred = std::move(deferred_);
    auto done = std::move(done_);
    QTimer::singleShot(0, qApp, [deferred = std::move(deferred), done = std::move(done), finished] {
      for (auto& apply : deferred) apply();
      if (done) done(finished);
    });
    if (release) deleteLater();
  }
  bool ended() const { return ended_; }

 private:
  QPointer<QWidget> view_;
  std::vector<std::function<void()>> deferred_;
  AnimationRecorder::Completion done_;
  bool ended_ = false;
};

void applyValue(QWidget* view, Property p, const QVariant& v) {
  switch (p) {
    case Property::kPosition: AnimationRecorder::applyPosition(view, v.toPointF()); break;
    case Property::kBounds: AnimationRecorder::applyBounds(view, v.toRectF()); break;
    case Property::kOpacity: AnimationRecorder::applyOpacity(view, v.toFloat()); break;
  }
}

}  // namespace

struct AnimationRecorder::Recording {
  struct Entry {
    QPointer<QWidget> view;
    std::vector<Recorded> animations;  // in the order each property was first changed
    std::vector<std::function<void()>> deferred;
  };
  std::vector<Entry> entries;  // in the order views were first changed

  Entry& entry(QWidget* view) {
    for (auto& e : entries) {
      if (e.view == view) return e;
    }
    entries.push_back(Entry{view, {}, {}});
    return entries.back();
  }
  void record(QWidget* view, Property p, QVariant current, QVariant value) {
    Entry& e = entry(view);
    auto it = std::find_if(e.animations.begin(), e.animations.end(), [p](const Recorded& r) { return r.property == p; });
    if (it == e.animations.end()) {
      e.animations.push_back(Recorded{p, std::move(current), value});
    } else {
      it->to = value;
    }
    QPointer<QWidget> guard(view);
    e.deferred.push_back([guard, p, value] {
      if (guard) applyValue(guard, p, value);
    });
  }
};

void AnimationRecorder::animate(double duration, const Animations& animations, Completion completion) {
  if (!isMainThread()) {
    DispatchQueue::main().sync([&] { animate(duration, animations, completion); });
    return;
  }
  Recording recording;
  AnimationRecorder recorder(recording);
  if (animations) animations(recorder);
  const int ms = std::max(0, static_cast<int>(duration * 1000.0 + 0.5));
  for (auto& e : recording.entries) {
    if (!e.view || e.animations.empty()) continue;
    auto* group = new RecorderGroup(e.view, std::move(e.deferred), completion);
    for (const Recorded& r : e.animations) {
      auto* anim = new QVariantAnimation(group);
      anim->setDuration(ms);
      anim->setStartValue(r.from);
      anim->setEndValue(r.to);
      QPointer<QWidget> view = e.view;
      const Property p = r.property;
      QObject::connect(anim, &QVariantAnimation::valueChanged, group, [view, p](const QVariant& v) {
        if (view) applyValue(view, p, v);
      });
      group->addAnimation(anim);
    }
    group->start();
  }
}

void AnimationRecorder::animateAfter(double duration, double delay, Animations animations, Completion completion) {
  DispatchQueue::main().after(delay, [duration, animations = std::move(animations),
                                      completion = std::move(completion)]() mutable {
    animate(duration, animations, std::move(completion));
  });
}

void AnimationRecorder::setPosition(QWidget* view, QPointF p) {
  if (view) recording_.record(view, Property::kPosition, position(view), p);
}

void AnimationRecorder::setBounds(QWidget* view, QRectF b) {
  if (view) recording_.record(view, Property::kBounds, bounds(view), b);
}

void AnimationRecorder::setOpacity(QWidget* view, float o) {
  if (view) recording_.record(view, Property::kOpacity, opacity(view), o);
}

QPointF AnimationRecorder::position(const QWidget* view) { return QRectF(view->geometry()).center(); }

QRectF AnimationRecorder::bounds(const QWidget* view) { return QRectF(view->rect()); }

float AnimationRecorder::opacity(const QWidget* view) {
  if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) return static_cast<float>(e->opacity());
  return 1.0f;
}

void AnimationRecorder::applyPosition(QWidget* view, QPointF p) {
  view->move(QPointF(p.x() - view->width() / 2.0, p.y() - view->height() / 2.0).toPoint());
}

void AnimationRecorder::applyBounds(QWidget* view, QRectF b) {
  // Like a layer, a new size keeps the centre where it is.
  const QPointF centre = position(view);
  const QSize size = b.size().toSize();
  view->setGeometry(QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(),
                           size.height()).toRect());
}

void AnimationRecorder::applyOpacity(QWidget* view, float o) {
  auto* e = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
  if (!e) {
    e = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(e);
  }
  e->setOpacity(std::clamp(o, 0.0f, 1.0f));
}

void AnimationRecorder::removeAllAnimations(QWidget* view) {
  if (!view) return;
  for (auto* g : view->findChildren<RecorderGroup*>(QStringLiteral("_platform_recorder_group"),
                                                    Qt::FindDirectChildrenOnly)) {
    if (g->ended()) continue;
    g->end(false);
    g->stop();
  }
}

int AnimationRecorder::runningGroups(const QWidget* view) {
  if (!view) return 0;
  int n = 0;
  for (auto* g : view->findChildren<RecorderGroup*>(QStringLiteral("_platform_recorder_group"),
                                                    Qt::FindDirectChildrenOnly)) {
    if (!g->ended()) ++n;
  }
  return n;
}

}  // namespace platform
