/*
 * Keeps the viewer's pictures in a closed ring of proxies, looked up by file path, and decides
 * which of them hold a decoded screen-sized preview. The set's map owns the proxies; ring links,
 * the link back to the set and the callbacks' captures are weak, so none of these keeps a proxy
 * alive. On paging, loadPreviewImages() records the current picture, cleans previews out of reach
 * and starts preloads of the near ones. A preload that yields a picture, or a shown picture given
 * to keepShownPicture(), is listed in the shared picture budget, which may drop it again through
 * cleanPreviewImage().
 */
#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <set>

#include "Lumarch/Components/FileSystem/KyFileNamesSort.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Viewer/KyViewerPictureBudget.h"

namespace {
// Built on first use. An empty function tests false, so loadPreviewImage() skips the call until an
// observer is set.
std::function<void(const std::filesystem::path&)>& preloadObserver() {
  static std::function<void(const std::filesystem::path&)> observer;
  return observer;
}

// Relaxed order is enough: the number stands alone and no other data is read on the strength of
// it.
std::atomic<std::int64_t> gLiveProxies{0};

}  // namespace

KyImagePreviewModelProxy::KyImagePreviewModelProxy(std::shared_ptr<KyImageItemModel> model)
    : originalModel_(std::move(model)) {
  gLiveProxies.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<KyImagePreviewModelProxy> KyImagePreviewModelProxy::create(std::shared_ptr<KyImageItemModel> model) {
  // A shared_ptr has to own the proxy from the start, because weak_from_this() and
  // shared_from_this() need such an owner.
  return std::shared_ptr<KyImagePreviewModelProxy>(new KyImagePreviewModelProxy(std::move(model)));
}

KyImagePreviewModelProxy::~KyImagePreviewModelProxy() {
  // The budget lists this proxy by its raw address, so the entry has to go before the address can
  // be reused.
  forgetPreview();
  gLiveProxies.fetch_sub(1, std::memory_order_relaxed);
  auto p = previous_.lock();
  auto n = next_.lock();
  // A proxy already taken out of the ring has empty links, so nothing is joined for it here.
  if (p && n) {
    p->next_ = n;
    n->previous_ = p;
  }
}

std::int64_t KyImagePreviewModelProxy::liveCount() { return gLiveProxies.load(std::memory_order_relaxed); }

std::uint64_t KyImagePreviewModelProxy::heldPreviewBytes() { return KyViewerPictureBudget::shared().total(); }

void KyImagePreviewModelProxy::setPreviewBudgetForTesting(std::uint64_t bytes) {
  KyViewerPictureBudget::setBudgetForTesting(bytes);
}

// Touches the proxies within reach from the farthest to the nearest, then the current one, so that
// the current picture counts as the most recently used. With a reach of 2 in the ring A B C D E
// and C current, the list is D, B, E, A and the touches run A, E, B, D, C.
void KyImagePreviewModelProxy::rankPreviewsByDistance() const {
  const auto set = models();
  const auto current = set ? set->current_.lock() : nullptr;
  if (!current) return;
  std::vector<const KyImagePreviewModelProxy*> nearestFirst;
  auto forward = current->next(), backward = current->previous();
  for (int i = 0; i < set->preloadReach_; ++i) {
    if (forward) nearestFirst.push_back(forward.get()), forward = forward->next();
    if (backward) nearestFirst.push_back(backward.get()), backward = backward->previous();
  }
  auto& budget = KyViewerPictureBudget::shared();
  // Walking backwards also settles small rings, where a proxy is listed once from each side: its
  // nearest position is touched last and decides its rank.
  for (auto it = nearestFirst.rbegin(); it != nearestFirst.rend(); ++it) budget.touch(*it);
  budget.touch(current.get());
}

void KyImagePreviewModelProxy::notePreview() {
  // Any former entry goes first, so a proxy has at most one in the budget and a changed picture is
  // counted with its own size. Without a preview the proxy stays unlisted.
  forgetPreview();
  if (!previewImage_) return;
  rankPreviewsByDistance();  // before this one joins as the newest, so a trim takes the farthest of the others
  budgeted_ = true;
  std::weak_ptr<KyImagePreviewModelProxy> weak = weak_from_this();
  // A preview that a view shows (or a decode still uses) is held there anyway: dropping it would free nothing.
  // The screen-sized picture only: a full decode of it is counted by the view that shows it in full.
  const CGImagePtr screenSized = previewImage_->thumbnailImage();
  KyViewerPictureBudget::add(
      this, screenSized ? screenSized.get()->pixels.size() : previewImage_->memoryCostBytes(),
      [weak] {
        // Locking raises the count of the proxy, not of the picture. previewImageRef_ shares only
        // the thumbnail bitmap, so a use_count() of 1 below means that this proxy alone holds the
        // KyImage.
        const auto proxy = weak.lock();
        if (!proxy || !proxy->previewImage_) return KyPictureBudget::Hold::Gone;
        return proxy->previewImage_.use_count() > 1 ? KyPictureBudget::Hold::Held : KyPictureBudget::Hold::Free;
      },
      [weak] {
        if (const auto proxy = weak.lock()) proxy->cleanPreviewImage();
      },
      KyPictureBudget::Kind::ScreenSized);
}

void KyImagePreviewModelProxy::trimToBudget() { KyViewerPictureBudget::trim(); }

void KyImagePreviewModelProxy::forgetPreview() {
  // The flag makes repeated calls harmless: notePreview(), releasePreviewImage() and the
  // destructor all call this without knowing whether an entry exists.
  if (!budgeted_) return;
  budgeted_ = false;
  KyViewerPictureBudget::shared().remove(this);
}

void KyImagePreviewModelProxy::trimPreviews() { KyViewerPictureBudget::shared().trimAll(); }

std::filesystem::path KyImagePreviewModelProxy::filePath() const {
  return originalModel_ ? originalModel_->filePath() : std::filesystem::path();
}

KySize KyImagePreviewModelProxy::imageSize() const {
  if (!originalModel_) return {};
  return {static_cast<double>(originalModel_->width()), static_cast<double>(originalModel_->height())};
}

bool KyImagePreviewModelProxy::isEqualTo(const KyImageItemModel& model) const { return filePath() == model.filePath(); }

// Moves the preloaded window from n pictures either side of `old` to n either side of this one,
// cleaning only what falls outside the new window. Paging from 4 to 5 in a ring of ten with n = 2
// marks 3, 2, 5, 6 for release and keeps 6, 4, 7, 3, 5, so only 2 is cleaned.
void KyImagePreviewModelProxy::loadPreviewImages(const std::shared_ptr<KyImagePreviewModelProxy>& old, int n) {
  // The old picture was shown until now, this one from now on: both become the most recently shown.
  if (old) KyViewerPictureBudget::shared().touch(old.get());
  if (const auto set = models()) {
    // Stored before the ranking below, which reads both the current proxy and the reach from the
    // set.
    set->current_ = weak_from_this();
    set->preloadReach_ = n;
  }
  rankPreviewsByDistance();
  // The ranking returns early when the proxy belongs to no living set; this touch still marks the
  // picture as the newest.
  KyViewerPictureBudget::shared().touch(this);
  std::set<KyImagePreviewModelProxy*> release, keep;
  std::vector<std::shared_ptr<KyImagePreviewModelProxy>> hold;  // keeps the marked proxies alive meanwhile
  if (old) {
    auto p = old->previous();
    for (int i = 0; i < n && p; ++i, p = p->previous()) release.insert(p.get()), hold.push_back(p);
    auto q = old->next();
    for (int i = 0; i < n && q; ++i, q = q->next()) release.insert(q.get()), hold.push_back(q);
  }
  std::vector<std::shared_ptr<KyImagePreviewModelProxy>> loads;
  auto forward = next(), backward = previous();
  for (int i = 0; i < n; ++i) {
    if (forward) {
      keep.insert(forward.get());
      // Next and previous alternate outwards. Preloads run one at a time in the order asked, so
      // the nearest pictures are decoded first.
      loads.push_back(forward);
      forward = forward->next();
    }
    if (backward) {
      keep.insert(backward.get());
      loads.push_back(backward);
      backward = backward->previous();
    }
  }
  keep.insert(this);
  for (auto& proxy : hold)
    if (!keep.count(proxy.get()) && release.count(proxy.get())) {
      // In a small ring `hold` can contain the same proxy twice, reached from both sides.
      release.erase(proxy.get());  // once per proxy
      proxy->cleanPreviewImage();
    }
  // Runs after the cleaning, so old previews are let go before new ones are asked for. A proxy
  // listed twice is loaded once, since loadPreviewImage() returns when a task exists.
  for (auto& proxy : loads) proxy->loadPreviewImage();
}

void KyImagePreviewModelProxy::loadPreviewImage() {
  // The task is kept after it has finished, also when it gave no picture. A file that failed to
  // decode is therefore not tried again until the preview is released.
  if (preloadTask_ || previewImage_) return;
  const auto url = filePath();
  if (preloadObserver()) preloadObserver()(url);
  std::weak_ptr<KyImagePreviewModelProxy> weak = weak_from_this();
  preloadTask_ = KyImagePreviewLoadingTask::previewImageWithURL(
      url, false, [weak](const std::shared_ptr<KyImage>& image, const std::filesystem::path&) {
        auto self = weak.lock();
        if (!self) return;
        self->previewImage_ = image;
        if (!image) return;
        self->drawPreviewBitmap(image);
        self->notePreview();
      });
}

// The platform's readers hand out decoded pixels, so the preview needs no drawing of its own to be ready on
// screen: its bitmap is the preview's thumbnail, shared rather than copied.
void KyImagePreviewModelProxy::drawPreviewBitmap(const std::shared_ptr<KyImage>& image) {
  previewImageRef_ = image->thumbnailImage();
}

void KyImagePreviewModelProxy::cleanPreviewImage() {
  // Releases only what a preload or keepShownPicture() brought. A picture made by
  // previewImage(true) sets neither mark and stays until releasePreviewImage().
  if (preloadTask_ || previewFromLoad_) releasePreviewImage();
}

void KyImagePreviewModelProxy::releasePreviewImage() {
  // Cancelling comes before letting go, so a delivery already waiting on the main queue is dropped
  // even if something else still holds the task.
  if (preloadTask_) preloadTask_->cancel();
  preloadTask_.reset();
  previewFromLoad_ = false;
  previewImage_.reset();
  previewImageRef_.reset();
  forgetPreview();
}

// With `make` false this returns what is held now, possibly null. Otherwise a missing preview is
// decoded on the calling thread, which waits for it.
std::shared_ptr<KyImage> KyImagePreviewModelProxy::previewImage(bool make) {
  if (previewImage_ || !make) return previewImage_;
  if (preloadTask_) {
    // Left running, the preload would later overwrite the picture made here with its own result.
    preloadTask_->cancel();
    preloadTask_.reset();
  }
  previewImage_ = KyImageFactory::thumbnailImageWithContentsOfURL(filePath(), {0, 0});
  return previewImage_;
}

std::shared_ptr<KyImagePreviewLoadingTask> KyImagePreviewModelProxy::loadImageWithImmediately(bool immediately,
                                                                                              Completion original,
                                                                                              Completion thumbnail) {
  // The load the viewer waits for makes the same screen-sized picture first: a preload of this file still queued
  // or under way would only repeat that decode after it.
  if (immediately && preloadTask_ && !previewImage_) {
    preloadTask_->cancel();
    preloadTask_.reset();
  }
  // The two completions change places: this method takes the original's first, loadImageWithURL()
  // the thumbnail's. The caller has to hold the returned task, or nothing is delivered.
  return KyImagePreviewLoadingTask::loadImageWithURL(filePath(), immediately, std::move(thumbnail),
                                                     std::move(original));
}

// Adopts the picture the viewer loaded itself as this proxy's preview, saving a second decode when
// the user pages back. A preview already held wins, and a picture without a thumbnail is ignored.
void KyImagePreviewModelProxy::keepShownPicture(const std::shared_ptr<KyImage>& picture) {
  if (previewImage_ || !picture || !picture->thumbnailImage()) return;
  if (preloadTask_) preloadTask_->cancel();
  preloadTask_.reset();
  previewImage_ = picture;
  // Marks the picture as one cleanPreviewImage() may release, since no preload task stands for it.
  previewFromLoad_ = true;
  drawPreviewBitmap(picture);
  notePreview();
}

std::shared_ptr<KyImagePreviewLoadingTask> KyImagePreviewModelProxy::loadImageWithImmediatelyCompletion(
    bool immediately, Completion completion) {
  // The completion is not called when the screen-sized picture turns out to be the full one
  // already.
  return KyImagePreviewLoadingTask::originalImageWithURL(filePath(), immediately, std::move(completion));
}

void KyImagePreviewModelProxy::removeFromModelSet() {
  // The pointer passed keeps this proxy alive during the call, as the set's map may hold the only
  // other reference.
  if (auto set = models()) set->removeImageModel(shared_from_this());
}

int KyImagePreviewModelProxy::compareLikeFinder(const KyImagePreviewModelProxy& other) const {
  return KyFileNamesSort::compareLikeFinder(filePath().string(), other.filePath().string());
}

void KyImagePreviewModelProxy::setPreloadObserverForTesting(std::function<void(const std::filesystem::path&)> o) {
  preloadObserver() = std::move(o);
}

// --- The set ---

std::shared_ptr<KyImagePreviewModelSet> KyImagePreviewModelSet::create(
    const std::vector<std::shared_ptr<KyImageItemModel>>& models, const std::shared_ptr<KyImageItemModel>& current) {
  std::shared_ptr<KyImagePreviewModelSet> set(new KyImagePreviewModelSet());
  set->build(models, current ? set->createModelWithImageModel(current) : nullptr);
  return set;
}

std::shared_ptr<KyImagePreviewModelSet> KyImagePreviewModelSet::create(
    const std::vector<std::shared_ptr<KyImageItemModel>>& models, const std::shared_ptr<Proxy>& current) {
  std::shared_ptr<KyImagePreviewModelSet> set(new KyImagePreviewModelSet());
  // The proxy itself moves into the new set, so the preview and preload it already holds carry
  // over.
  if (current) current->models_ = set;
  set->build(models, current);
  return set;
}

// Puts `current` in the place of the first model with its path, or at the end when none matches.
// Models a, b, c with current b give a, current, c; with current z they give a, b, c, z. Null
// models are skipped.
void KyImagePreviewModelSet::build(const std::vector<std::shared_ptr<KyImageItemModel>>& models,
                                   std::shared_ptr<Proxy> current) {
  std::vector<std::shared_ptr<Proxy>> proxies;
  proxies.reserve(models.size() + 1);
  bool pending = current != nullptr;
  for (const auto& m : models) {
    if (!m) continue;
    if (pending && current->isEqualTo(*m)) {
      proxies.push_back(current);
      pending = false;
      continue;
    }
    auto proxy = createModelWithImageModel(m);
    if (proxy) proxies.push_back(proxy);
  }
  if (pending) proxies.push_back(current);
  setModels(proxies);
}

// Links the proxies into a ring in the order given and rebuilds the path map. For A, B, C the loop
// leaves A's previous at C, and the step after it sets C's next to A. A single proxy gets no
// neighbours.
void KyImagePreviewModelSet::setModels(const std::vector<std::shared_ptr<Proxy>>& proxies) {
  std::map<std::filesystem::path, std::shared_ptr<Proxy>> fresh;
  std::shared_ptr<Proxy> previous;
  for (const auto& x : proxies) {
    x->previous_.reset();
    x->next_.reset();
  }
  for (const auto& x : proxies) {
    if (previous) {
      previous->next_ = x;
      x->previous_ = previous;
      // Moved on at every step, so after the loop the first proxy's previous is the last one.
      proxies.front()->previous_ = x;
    }
    x->models_ = weak_from_this();
    previous = x;
    fresh[x->filePath()] = x;  // a later proxy of the same URL takes the key over
  }
  if (!proxies.empty() && proxies.front()->next_.lock()) proxies.back()->next_ = proxies.front();
  // Proxies that lost their key to a later duplicate leave the ring, their neighbours joined.
  for (const auto& x : proxies) {
    auto it = fresh.find(x->filePath());
    if (it != fresh.end() && it->second != x) {
      auto p = x->previous_.lock(), n = x->next_.lock();
      if (p && n) {
        p->next_ = n;
        n->previous_ = p;
      }
      // With its links cleared, the duplicate's destructor cannot join these neighbours again
      // later, when the ring may have changed.
      x->previous_.reset();
      x->next_.reset();
    }
  }
  models_ = std::move(fresh);
}

std::shared_ptr<KyImagePreviewModelProxy> KyImagePreviewModelSet::createModelWithImageModel(
    const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return nullptr;
  // A path already in the map returns its existing proxy. A new one is neither in the map nor
  // linked until setModels() runs, so the caller has to hold it.
  if (auto held = modelWithURL(model->filePath())) return held;
  std::shared_ptr<Proxy> proxy(new Proxy(model));
  proxy->models_ = weak_from_this();
  return proxy;
}

std::shared_ptr<KyImagePreviewModelProxy> KyImagePreviewModelSet::modelWithImageModel(
    const KyImageItemModel& model) const {
  return modelWithURL(model.filePath());
}

std::shared_ptr<KyImagePreviewModelProxy> KyImagePreviewModelSet::modelWithURL(const std::filesystem::path& url) const {
  // Paths are compared as written, not resolved on disk: "a/b" and "a/./b" are different keys.
  auto it = models_.find(url);
  return it == models_.end() ? nullptr : it->second;
}

std::shared_ptr<KyImagePreviewModelProxy> KyImagePreviewModelSet::removeImageModel(const std::shared_ptr<Proxy>& q) {
  if (!q) return nullptr;
  auto it = models_.find(q->filePath());
  if (it == models_.end()) return nullptr;
  auto keep = it->second;  // alive until the links are mended
  models_.erase(it);
  auto p = q->previous_.lock(), n = q->next_.lock();
  if (p && n) {
    p->next_ = n;
    n->previous_ = p;
  }
  // The caller may keep the removed proxy; empty links stop it from reaching the ring or mending
  // it again when destroyed.
  q->previous_.reset();
  q->next_.reset();
  return q;
}

// Relinks the whole ring in the new order. `less` has to be a strict weak ordering; proxies it
// treats as equal stay in path order, because allModels() delivers them that way.
void KyImagePreviewModelSet::sortModels(const std::function<bool(const Proxy&, const Proxy&)>& less) {
  auto all = allModels();
  std::stable_sort(all.begin(), all.end(),
                   [&](const std::shared_ptr<Proxy>& a, const std::shared_ptr<Proxy>& b) { return less(*a, *b); });
  setModels(all);
}

std::vector<std::shared_ptr<KyImagePreviewModelProxy>> KyImagePreviewModelSet::allModels() const {
  std::vector<std::shared_ptr<Proxy>> all;
  all.reserve(models_.size());
  // The map iterates in path order, which need not be the order of the ring.
  for (const auto& [url, proxy] : models_) all.push_back(proxy);
  return all;
}
