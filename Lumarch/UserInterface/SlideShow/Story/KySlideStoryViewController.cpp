#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"

#include <QEvent>
#include <QPalette>

#include <algorithm>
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

constexpr int kIndicatorSide = 32;
// How far next and previous move in the story, and how close to the end a seek may go.
constexpr double kStepSeconds = 5.0;
constexpr double kEndMargin = 0.1;

}  // namespace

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
  if (toolbarViewController_) {
    toolbarViewController_->setDelegate(nullptr);
    toolbarViewController_->setDataSource(nullptr);
  }
  if (audioCore_) audioCore_->pause();
  if (player_) {
    player_->setDelegate(nullptr);
    // Destroying waits for the render thread: not here on the main thread.
    std::shared_ptr<KySlideStoryPlayer> player = std::move(player_);
    KyDispatch::global().Default().async([player] { player->destroy(); });
  }
}

void KySlideStoryViewController::loadView() {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("KySlideStoryViewController"));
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
  if (QWidget* root = view()) slideView_->setGeometry(root->rect());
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
  if (playerView_) {
    playerView_->setParent(slideView_);
    playerView_->setGeometry(slideView_->rect());
    playerView_->hide();
  }
  if (QWidget* bar = toolbarViewController_->view()) {
    bar->setParent(slideView_);
    bar->setGeometry(slideView_->rect());
    bar->show();
    bar->raise();
  }
}

bool KySlideStoryViewController::isPlayerViewShown() const { return playerView_ && !playerView_->isHidden(); }

void KySlideStoryViewController::previewStorySetup() {
  if (toolbarViewController_ && toolbarViewController_->view()) toolbarViewController_->view()->hide();
  if (player_ && showData()) setupPlayerWithShowData(*player_, *showData());
  replay();
}

void KySlideStoryViewController::playStorySetup() {
  if (toolbarViewController_ && toolbarViewController_->view()) toolbarViewController_->view()->show();
  if (player_ && showData()) setupPlayerWithShowData(*player_, *showData());
  replay();
  if (toolbarViewController_) toolbarViewController_->updatePlayStyle();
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
  toolbarViewController_->updatePlayStyle();
  pause();
  if (player_) setupPlayerWithShowData(*player_, *showData());
  replay();
  toolbarViewController_->updatePlayStyle();
}

KySlideShowData* KySlideStoryViewController::dataForPlayStyleChoiceViewController() { return showData().get(); }

// --- story player ---

void KySlideStoryViewController::storyPlayerProgressUpdate(OvraStoryPlayer&, double seconds) {
  if (playerView_ && playerView_->isHidden()) {
    playerView_->show();
    if (toolbarViewController_ && toolbarViewController_->view()) toolbarViewController_->view()->raise();
  }
  currentTime_ = seconds;
  if (toolbarViewController_) toolbarViewController_->setIsPlaying(true);
}

void KySlideStoryViewController::storyPlayerEnded(OvraStoryPlayer& player) {
  if (toolbarViewController_) {
    toolbarViewController_->setIsPlaying(false);
    toolbarViewController_->setIsEnd(true);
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
