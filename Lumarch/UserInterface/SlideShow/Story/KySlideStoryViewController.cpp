#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"

#include <QEvent>
#include <QPointer>
#include <QPalette>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraStoryCommon.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// Players still being destroyed on the global queue.
struct PlayerReleases {
  std::mutex mu;
  std::condition_variable done;
  int pending = 0;  // guarded by mu
};
PlayerReleases& playerReleases() {
  static auto* releases = new PlayerReleases;  // never destroyed: a release may end after static destruction began
  return *releases;
}

constexpr int kIndicatorSide = 32;
// How far next and previous move in the story, and how close to the end a seek may go.
constexpr double kStepSeconds = 5.0;
constexpr double kEndMargin = 0.1;

}  // namespace

// The page's root view. Its holder (the editor's window) may delete it before the page goes: the toolbar is let go
// first then, while its view (inside this one) still exists, since the toolbar cleans up through that view.
class KySlideStoryRootView : public QWidget {
 public:
  std::function<void()> willBeDestroyed;
  ~KySlideStoryRootView() override {
    if (willBeDestroyed) willBeDestroyed();
  }
};

// The page's view was shown (the platform's view-did-appear).
class KySlideStoryViewController::AppearFilter : public QObject {
 public:
  explicit AppearFilter(KySlideStoryViewController& page) : page_(page) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) page_.viewDidAppear();
    return false;
  }

 private:
  KySlideStoryViewController& page_;
};

KySlideStroyView::KySlideStroyView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("slideView"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
}

void KySlideStroyView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow()) continue;
    if (w->objectName() == QStringLiteral("indicator")) {
      w->setGeometry((width() - kIndicatorSide) / 2, (height() - kIndicatorSide) / 2, kIndicatorSide, kIndicatorSide);
    } else {
      w->setGeometry(rect());
    }
  }
}

KySlideStoryViewController::KySlideStoryViewController()
    : KySlideStoryViewController([]() -> std::shared_ptr<KySlideStoryPlayer> { return KySlideStoryLivePlayer::create(); }) {}

KySlideStoryViewController::KySlideStoryViewController(PlayerFactory makePlayer, AudioFactory makeAudio)
    : makePlayer_(std::move(makePlayer)), makeAudio_(std::move(makeAudio)) {}

KySlideStoryViewController::~KySlideStoryViewController() {
  *alive_ = false;
  appearFilter_.reset();
  if (rootView_) rootView_->willBeDestroyed = nullptr;
  if (toolbarViewController_) {
    toolbarViewController_->setDelegate(nullptr);
    toolbarViewController_->setDataSource(nullptr);
  }
  if (audioCore_) audioCore_->pause();
  if (player_) {
    player_->setDelegate(nullptr);
    // Destroying waits for the render thread: not here on the main thread.
    std::shared_ptr<KySlideStoryPlayer> player = std::move(player_);
    {
      std::lock_guard lock(playerReleases().mu);
      ++playerReleases().pending;
    }
    KyDispatch::global().Default().async([player] {
      player->destroy();
      PlayerReleases& releases = playerReleases();
      std::lock_guard lock(releases.mu);
      --releases.pending;
      releases.done.notify_all();
    });
  }
}

void KySlideStoryViewController::waitForReleasedPlayers() {
  PlayerReleases& releases = playerReleases();
  std::unique_lock lock(releases.mu);
  releases.done.wait(lock, [&] { return releases.pending == 0; });
}

void KySlideStoryViewController::loadView() {
  auto* root = new KySlideStoryRootView;
  root->setObjectName(QStringLiteral("KySlideStoryViewController"));
  root->willBeDestroyed = [this] { releaseToolbar(); };
  rootView_ = root;
  root->resize(1280, 768);
  slideView_ = new KySlideStroyView(root);
  slideView_->setGeometry(root->rect());
  indicator_ = new KySpinningProgressIndicator(slideView_);
  indicator_->setObjectName(QStringLiteral("indicator"));
  indicator_->setGeometry((root->width() - kIndicatorSide) / 2, (root->height() - kIndicatorSide) / 2, kIndicatorSide,
                          kIndicatorSide);
  setView(root);
}

void KySlideStoryViewController::viewDidLoad() {
  KyBaseSlideShowViewController::viewDidLoad();
  indicator_->startAnimation();
  updateOutputFrame();
  setupPlayer();
  setupToolbar();
  setupSubviews();
  appearFilter_ = std::make_unique<AppearFilter>(*this);
  view()->installEventFilter(appearFilter_.get());
}

void KySlideStoryViewController::viewDidLayout() {
  QWidget* root = view();
  if (root && slideView_) slideView_->setGeometry(root->rect());
  updateOutputFrame();
}

void KySlideStoryViewController::updateOutputFrame() {
  if (QWidget* root = view()) OvraStoryCommon::sharedInstance().initialStoryOutputFrame(root->width(), root->height());
}

void KySlideStoryViewController::viewDidAppear() {
  if (!userControled_) resume();
}

void KySlideStoryViewController::setShowData(std::shared_ptr<KySlideShowData> data) {
  KyBaseSlideShowViewController::setShowData(std::move(data));
  if (player_ && showData()) setupPlayerWithShowData(*player_, *showData());
}

void KySlideStoryViewController::setupPlayer() {
  player_ = makePlayer_ ? makePlayer_() : nullptr;
  if (!player_) return;
  player_->setDelegate(this);
  player_->pause();
  player_->refreshFrame();
  audioCore_ = makeAudio_ ? makeAudio_() : std::make_unique<KySlideShowAudioCore>();
  if (showData()) setupPlayerWithShowData(*player_, *showData());
}

void KySlideStoryViewController::setupPlayerWithShowData(KySlideStoryPlayer& player, const KySlideShowData& data) {
  userControled_ = false;
  // The template's caption views read these texts when the story is built.
  OvraTempleteManager& templates = OvraTempleteManager::sharedInstance();
  templates.setCurrentHeadUserSign(data.headSignInfo());
  templates.setCurrentUserSign(data.signInfo());
  templates.setCurrentTitle(data.title());
  templates.setCurrentSubtitle(data.subtitle());
  templates.setCurrentWords(data.signDescription());
  // The opening caption writes the album's date; a story without one must not keep the last story's.
  templates.setCurrentDate(data.captionDate());
  player.setThemeFile(data.templateFilePath());
  player.setMediaItems(data.imageAssets());
  player.setFilter(data.filterFilePath());
  // A different file stops the old music; the next play starts the new one from its beginning.
  if (audioCore_) audioCore_->setAudioFileURL(data.musicFileURL().string());
}

void KySlideStoryViewController::setupToolbar() {
  toolbarViewController_ = std::make_shared<KySlideShowToolbarViewController>(isNeedEdit() ? 1 : 0);
  toolbarViewController_->setDelegate(this);
  toolbarViewController_->setDataSource(this);
}

void KySlideStoryViewController::setupSubviews() {
  // The player's view waits hidden until the first frame is drawn; the toolbar lies above it.
  if (player_) playerView_ = player_->playerView();
  if (playerView_ && slideView_) {
    playerView_->setParent(slideView_);
    playerView_->setGeometry(slideView_->rect());
    playerView_->hide();
  }
  embedToolbar();
}

void KySlideStoryViewController::embedToolbar() {
  if (!slideView_) return;
  if (QWidget* bar = toolbarViewController_->view()) {
    bar->setParent(slideView_);
    bar->setGeometry(slideView_->rect());
    bar->show();
    bar->raise();
  }
}

void KySlideStoryViewController::setIsNeedEdit(bool needEdit) {
  KyBaseSlideShowViewController::setIsNeedEdit(needEdit);
  // A page whose toolbar was made already takes the bar of its new kind, shown or hidden as the old one was.
  if (!liveToolbar() || !slideView_ || toolbarViewController_->type() == (needEdit ? 1 : 0)) return;
  QPointer<QWidget> old = toolbarViewController_->view();
  const bool hidden = old && old->isHidden();
  toolbarViewController_->setDelegate(nullptr);
  toolbarViewController_->setDataSource(nullptr);
  toolbarViewController_.reset();
  delete old.data();
  setupToolbar();
  embedToolbar();
  if (hidden) toolbarViewController_->view()->hide();
}

void KySlideStoryViewController::releaseToolbar() {
  if (!toolbarViewController_) return;
  toolbarViewController_->setDelegate(nullptr);
  toolbarViewController_->setDataSource(nullptr);
  toolbarViewController_.reset();
}

KySlideShowToolbarViewController* KySlideStoryViewController::liveToolbar() const {
  // The toolbar keeps plain pointers to its buttons: talk to it only while its view (inside ours) is there.
  if (!toolbarViewController_ || !toolbarViewController_->isViewLoaded() || !toolbarViewController_->view())
    return nullptr;
  return toolbarViewController_.get();
}

bool KySlideStoryViewController::isPlayerViewShown() const { return playerView_ && !playerView_->isHidden(); }

void KySlideStoryViewController::previewStorySetup() {
  if (auto* bar = liveToolbar()) bar->view()->hide();
  if (player_ && showData()) setupPlayerWithShowData(*player_, *showData());
  replay();
}

void KySlideStoryViewController::playStorySetup() {
  if (auto* bar = liveToolbar()) bar->view()->show();
  if (player_ && showData()) setupPlayerWithShowData(*player_, *showData());
  replay();
  if (auto* bar = liveToolbar()) bar->updatePlayStyle();
}

// --- player control ---

void KySlideStoryViewController::play() { resume(); }

void KySlideStoryViewController::resume() {
  if (!player_) return;
  player_->play();
  if (audioCore_) audioCore_->play();
}

void KySlideStoryViewController::pause() {
  userControled_ = true;
  if (player_) player_->pause();
  if (audioCore_) audioCore_->pause();
}

void KySlideStoryViewController::stop() {
  if (player_) player_->pause();
  if (audioCore_) audioCore_->pause();
}

void KySlideStoryViewController::replay() {
  pause();
  if (player_) player_->seekTo(0.0f);
  if (audioCore_) audioCore_->seekTo(0.0);
  play();
}

void KySlideStoryViewController::next() { seekTo(currentTime_ + kStepSeconds); }

void KySlideStoryViewController::previous() { seekTo(currentTime_ - kStepSeconds); }

void KySlideStoryViewController::seekTo(double seconds) {
  if (!player_) return;
  const double duration = player_->duration();
  double t = seconds < 0 ? 0 : seconds;
  if (t > duration) t = duration - kEndMargin;
  // A story shorter than the margin (or not built yet) starts at 0, never before it.
  t = std::max(t, 0.0);
  player_->seekTo(static_cast<float>(t));
  if (audioCore_) audioCore_->seekTo(t);
  if (!player_->isPlaying()) resume();
}

void KySlideStoryViewController::silentMode(bool silent) {
  if (audioCore_) audioCore_->enableSilentMode(silent);
}

void KySlideStoryViewController::refreshFrame() {
  if (player_) player_->refreshFrame();
}

bool KySlideStoryViewController::isPlaying() const { return player_ && player_->isPlaying(); }

// --- toolbar ---

void KySlideStoryViewController::toolbarViewPlayButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*,
                                                                 bool toPlaying) {
  if (toPlaying)
    resume();
  else
    pause();
}

void KySlideStoryViewController::toolbarViewNextButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) { next(); }

void KySlideStoryViewController::toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) {
  previous();
}

void KySlideStoryViewController::toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*,
                                                                  bool isVoiceOn) {
  silentMode(!isVoiceOn);
}

void KySlideStoryViewController::toolbarViewEditButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) {
  if (auto* d = delegate()) d->enterEditPlayerMode();
}

void KySlideStoryViewController::toolbarViewDidChangePlayStyle(KySlideShowToolbarView*,
                                                               const KySlideShowEffectData& style) {
  if (!showData()) return;
  showData()->setSlideAnimateType(style.identifier());
  if (auto* bar = liveToolbar()) bar->updatePlayStyle();
  pause();
  if (player_) setupPlayerWithShowData(*player_, *showData());
  replay();
  if (auto* bar = liveToolbar()) bar->updatePlayStyle();
}

KySlideShowData* KySlideStoryViewController::dataForPlayStyleChoiceViewController() { return showData().get(); }

// --- story player ---

void KySlideStoryViewController::storyPlayerProgressUpdate(OvraStoryPlayer&, double seconds) {
  if (playerView_ && playerView_->isHidden()) {
    playerView_->show();
    if (auto* bar = liveToolbar()) bar->view()->raise();
  }
  // The story now covers the spinner. Left turning, each of its ticks would have the window composed anew around
  // the story's GL view, as long as the page lives (after the story's end too).
  if (indicator_ && indicator_->isAnimating() && !indicator_->isFadingOut()) {
    indicator_->stopAnimation();
    indicator_->hide();
  }
  currentTime_ = seconds;
  if (auto* bar = liveToolbar()) bar->setIsPlaying(true);
}

void KySlideStoryViewController::storyPlayerEnded(OvraStoryPlayer& player) {
  if (auto* bar = liveToolbar()) {
    bar->setIsPlaying(false);
    bar->setIsEnd(true);
  }
  if (audioCore_) {
    audioCore_->pause();
    audioCore_->seekTo(0.0);
  }
  KySlideShowViewControllerDelegate* d = delegate();
  if (!d) return;
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    d->storyPlayerEnded(player);
    return;
  }
  // Off the main thread: pass it on there, while the page and its player are still alive.
  std::weak_ptr<bool> alive = alive_;
  platform::DispatchQueue::main().async([this, alive, &player] {
    if (!alive.lock()) return;
    if (auto* holder = delegate()) holder->storyPlayerEnded(player);
  });
}
