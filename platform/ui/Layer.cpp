/*
 * Keeps a tree of layers, works out their local times and painted values, and reports changes
 * upwards. Setters store a value and call changed(), which looks for the nearest layer with a
 * handler, starting at the layer itself, and either calls it at once or, while a LayerTransaction
 * is open, queues it in shared state until the outermost transaction ends. presentation() lays the
 * attached animations over a copy of the stored properties. advance() first walks the tree to
 * collect the animations that have ended, then calls their stop handlers, so these run after the
 * walk.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/MediaClock.h"

namespace platform {
namespace {

struct TransactionState {
  int depth = 0;
  bool disableActions = false;
  std::vector<std::weak_ptr<Layer>> pending;  // layers whose change handler runs at the outermost end
};

TransactionState& transaction() {
  static TransactionState state;  // main thread only
  return state;
}

}  // namespace

std::shared_ptr<Layer> Layer::create() { return std::shared_ptr<Layer>(new Layer()); }

Layer::~Layer() {
  // A sublayer can outlive this layer when someone else holds a reference, so its plain back
  // pointer must be cleared here or it would dangle.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

LayerRect Layer::frame() const {
  return {props_.position.x - boundsSize_.width / 2, props_.position.y - boundsSize_.height / 2, boundsSize_.width,
          boundsSize_.height};
}

void Layer::setFrame(const LayerRect& frame) {
  boundsSize_ = frame.size();
  // A frame at (10, 20) of 100 by 40 gives position (60, 40); frame() gets back x = 60 - 50 = 10.
  props_.position = frame.center();
  changed();
}

void Layer::setBoundsSize(LayerSize size) {
  boundsSize_ = size;
  changed();
}

void Layer::setPosition(LayerPoint p) {
  props_.position = p;
  changed();
}

void Layer::setOpacity(double o) {
  props_.opacity = std::clamp(o, 0.0, 1.0);
  changed();
}

void Layer::setScale(double s) {
  props_.scale = s;
  changed();
}

void Layer::setHidden(bool hidden) {
  hidden_ = hidden;
  changed();
}

void Layer::setContents(std::shared_ptr<const LayerContents> contents) {
  contents_ = std::move(contents);
  changed();
}

void Layer::setBackgroundColor(std::optional<std::uint32_t> argb) {
  background_ = argb;
  changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer || layer.get() == this) return;
  // Detaching first keeps a layer in one list at a time. Adding a layer that is already here
  // therefore moves it to the top.
  layer->removeFromSuperlayer();
  layer->superlayer_ = this;
  sublayers_.push_back(layer);
  changed();
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  auto keep = shared_from_this();  // the superlayer's reference may be the last one
  auto& subs = parent->sublayers_;
  subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
  superlayer_ = nullptr;
  // The parent has to report this: the layer's own upward link is already cut, so its changed()
  // would no longer reach the handlers above.
  parent->changed();
}

void Layer::setBeginTime(double t) {
  beginTime_ = t;
  changed();
}

void Layer::setSpeed(double s) {
  speed_ = s;
  changed();
}

void Layer::setTimeOffset(double t) {
  timeOffset_ = t;
  changed();
}

double Layer::convertTime(double mediaTime) const {
  // The recursion climbs to the root and applies the conversions from there down. For a root with
  // beginTime 2, speed 0.5 and timeOffset 1, media time 10 becomes (10 - 2) * 0.5 + 1 = 5.
  const double parent = superlayer_ ? superlayer_->convertTime(mediaTime) : mediaTime;
  return (parent - beginTime_) * speed_ + timeOffset_;
}

double Layer::effectiveSpeed() const { return speed_ * (superlayer_ ? superlayer_->effectiveSpeed() : 1.0); }

void Layer::addAnimation(const std::shared_ptr<LayerAnimation>& animation, const std::string& key) {
  if (!animation) return;
  auto copy = animation->clone();
  // The begin time is stored in this layer's time, not media time, because presentation() and
  // collectEnded() pass layer time to the animation.
  if (copy->beginTime() == 0) copy->setBeginTime(convertTime(MediaClock::now()));
  Stopped stopped;
  if (!key.empty()) {
    const auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Attached& a) { return a.key == key; });
    if (it != animations_.end()) {
      // An ended animation that was kept has already been reported with true, so it is not
      // reported a second time.
      if (!it->ended) stopped.emplace_back(it->animation, false);
      animations_.erase(it);
    }
  }
  animations_.push_back({key, std::move(copy), false});
  changed();
  // Handlers run last because they may add or remove animations on this layer, which would
  // invalidate the iterator used above.
  notifyStopped(stopped);
}

std::shared_ptr<const LayerAnimation> Layer::animationForKey(const std::string& key) const {
  if (key.empty()) return nullptr;
  for (const auto& a : animations_) {
    if (a.key == key) return a.animation;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& a : animations_) keys.push_back(a.key);
  return keys;
}

void Layer::removeAnimation(const std::string& key) {
  if (key.empty()) return;
  Stopped stopped;
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->key != key) continue;
    if (!it->ended) stopped.emplace_back(it->animation, false);
    animations_.erase(it);
    changed();
    break;
  }
  notifyStopped(stopped);
}

void Layer::removeAllAnimations() {
  if (animations_.empty()) return;
  Stopped stopped;
  for (auto& a : animations_) {
    if (!a.ended) stopped.emplace_back(a.animation, false);
  }
  animations_.clear();
  changed();
  notifyStopped(stopped);
}

LayerProperties Layer::presentation(double mediaTime) const {
  LayerProperties values = props_;
  if (animations_.empty()) return values;
  const double t = convertTime(mediaTime);
  // Each animation gets the unanimated props_ as its base, while the results build up in values;
  // for the same property the later one wins.
  for (const auto& a : animations_) a.animation->apply(t, props_, values);
  return values;
}

bool Layer::collectEnded(double mediaTime, Stopped& out) {
  bool moving = false;
  if (!animations_.empty()) {
    const double t = convertTime(mediaTime);
    // Speeds multiply up the tree, so a speed of 0 on any superlayer stops this layer's animations
    // too.
    const bool timeRuns = effectiveSpeed() != 0;
    bool removed = false;
    for (auto it = animations_.begin(); it != animations_.end();) {
      if (!it->ended && it->animation->hasEnded(t)) {
        // Set before the handler runs. It keeps an animation that stays attached after completion
        // from being collected again on the next advance().
        it->ended = true;
        out.emplace_back(it->animation, true);
        if (it->animation->isRemovedOnCompletion()) {
          it = animations_.erase(it);
          removed = true;
          continue;
        }
      }
      if (!it->ended && timeRuns && it->animation->speed() != 0) moving = true;
      ++it;
    }
    if (removed) changed();
  }
  // A copy: a sublayer's removal from the tree during the walk must not invalidate it.
  const auto subs = sublayers_;
  // The call stands left of the || on purpose: the other way round, one moving animation would
  // short-circuit the walk and skip the remaining sublayers.
  for (const auto& s : subs) moving = s->collectEnded(mediaTime, out) || moving;
  return moving;
}

bool Layer::hasRunningAnimations() const {
  if (!animations_.empty() && effectiveSpeed() != 0) {
    for (const auto& a : animations_) {
      if (!a.ended && a.animation->speed() != 0) return true;
    }
  }
  for (const auto& s : sublayers_) {
    if (s->hasRunningAnimations()) return true;
  }
  return false;
}

bool Layer::advance(double mediaTime) {
  Stopped stopped;
  const bool moving = collectEnded(mediaTime, stopped);
  notifyStopped(stopped);
  return moving;
}

void Layer::notifyStopped(const Stopped& stopped) {
  // The list shares ownership, so an animation already erased from its layer stays alive while its
  // handler runs.
  for (const auto& [animation, finished] : stopped) {
    if (const auto& h = animation->stopHandler()) h(*animation, finished);
  }
}

void Layer::changed() {
  Layer* owner = this;
  while (owner && !owner->changeHandler_) owner = owner->superlayer_;
  if (!owner) return;
  auto& tx = transaction();
  if (tx.depth > 0) {
    auto self = owner->weak_from_this();
    const bool known = std::any_of(tx.pending.begin(), tx.pending.end(), [&](const std::weak_ptr<Layer>& w) {
      // Weak pointers have no equality operator; two that order neither before the other share the
      // same owner. This queues a layer once however many changes it gets.
      return !w.owner_before(self) && !self.owner_before(w);
    });
    if (!known) tx.pending.push_back(std::move(self));
    return;
  }
  const ChangeHandler h = owner->changeHandler_;  // a copy: the handler may replace itself
  h();
}

LayerTransaction::LayerTransaction() { ++transaction().depth; }

LayerTransaction::~LayerTransaction() {
  auto& tx = transaction();
  // An inner transaction ends here with the pending list and the disableActions flag untouched.
  if (--tx.depth > 0) return;
  tx.disableActions = false;
  // The list is moved out first because a handler may open a transaction of its own, which would
  // add to the list during the loop.
  auto pending = std::move(tx.pending);
  tx.pending.clear();
  for (const auto& w : pending) {
    // Pending entries are weak, so a layer destroyed before the transaction ended is skipped.
    if (auto layer = w.lock()) {
      if (const Layer::ChangeHandler h = layer->changeHandler_) h();
    }
  }
}

void LayerTransaction::setDisableActions(bool disable) { transaction().disableActions = disable; }

bool LayerTransaction::disableActions() { return transaction().disableActions; }

}  // namespace platform
