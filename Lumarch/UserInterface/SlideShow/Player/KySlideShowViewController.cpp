#include "Lumarch/UserInterface/SlideShow/Player/KySlideShowViewController.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStringList>
#include <cmath>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowViewControllerDelegate.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "Lumarch/ui/KyString.h"
#include "platform/ui/LayerAnimation.h"

namespace {

constexpr const char* kCaptionKeysProperty = "kySlideCaptionKeys";
constexpr const char* kOwnAlphaProperty = "kySlideCaptionOwnAlpha";

// The page's root view: tells the page each time it is shown and when its size changed.
class PageView : public QWidget {
 public:
  explicit PageView(std::function<void()> shown) : shown_(std::move(shown)) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (shown_ && !event->spontaneous()) shown_();
  }

 private:
  std::function<void()> shown_;
};

KyTextField* makeCaption(QWidget* parent, double pointSize, bool bold) {
  auto* field = new KyTextField(parent);
  field->setReadOnly(true);
  field->setFrame(false);
  field->setFocusPolicy(Qt::NoFocus);
  field->setAlignment(Qt::AlignCenter);
  field->setAttribute(Qt::WA_TransparentForMouseEvents);
  field->setStyleSheet("QLineEdit { background: transparent; color: white; border: none; }");
  QFont font = KyFont::systemFont(pointSize);
  font.setBold(bold);
  field->setFont(font);
  field->setProperty(kOwnAlphaProperty, 1.0);
  field->hide();
  return field;
}

QGraphicsOpacityEffect* opacityEffect(QWidget* field) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(field->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(field);
    effect->setOpacity(field->property(kOwnAlphaProperty).toDouble());
    field->setGraphicsEffect(effect);
  }
  return effect;
}

std::shared_ptr<platform::BasicAnimation> opacityAnimation(double from, double to) {
  auto a = platform::BasicAnimation::withKeyPath("opacity");
  a->setFromValue(from);
  a->setToValue(to);
  a->setRemovedOnCompletion(false);
  a->setFillMode(platform::LayerFillMode::Forwards);
  return a;
}

}  // namespace

KySlideShowViewController::KySlideShowViewController() : audioCore_(std::make_unique<KySlideShowAudioCore>()) {}

KySlideShowViewController::KySlideShowViewController(KySlideEditViewController* parent)
    : KySlideShowViewController() {
  parentController_ = parent;
}

KySlideShowViewController::~KySlideShowViewController() {
  for (KyDelayedPerform::Token token : pending_) scheduler_->cancel(token);
  if (slideView_) {
    slideView_->stop();
    slideView_->setDatasource(nullptr);
    slideView_->setDelegate(nullptr);
  }
  if (audioCore_) audioCore_->pause();
  if (toolbarViewController_) {
    toolbarViewController_->setDelegate(nullptr);
    toolbarViewController_->setDataSource(nullptr);
    // The toolbar's widgets call into it: they go with it even when the page's view outlives the page.
    if (toolbarViewController_->isViewLoaded()) delete toolbarViewController_->view();
  }
}

// --- set-up ---

void KySlideShowViewController::setShowData(std::shared_ptr<KySlideShowData> data) {
  KyBaseSlideShowViewController::setShowData(std::move(data));
  tempTitle_ = showData() ? showData()->title() : std::string();
  tempAddtion_ = showData() ? showData()->subtitle() : std::string();
  // A document given after the view was made replaces the slides and captions until the slides start.
  if (isViewLoaded() && !loadOnce_) {
    updateDataImageModels();
    updateCaptionTexts();
  }
}

void KySlideShowViewController::loadView() {
  auto* root = new PageView([this] { viewDidAppear(); });
  root->resize(1280, 768);
  slideView_ = new KySlideShowView(root);
  bgView_ = new QWidget(root);
  bgView_->setAutoFillBackground(true);
  titleTextField_ = makeCaption(root, 40, true);
  addtionTextField_ = makeCaption(root, 22, false);
  designFirstTextField_ = makeCaption(root, 20, false);
  designByTextField_ = makeCaption(root, 30, false);
  setView(root);
}

void KySlideShowViewController::viewDidLoad() {
  if (!scheduler_) scheduler_ = KyDelayedPerform::mainRunLoop();
  designFirstTextField_->setProperty(kOwnAlphaProperty, 0.0);
  opacityEffect(designFirstTextField_)->setOpacity(0.0);
  designFirstTextField_->show();
  KyBaseSlideShowViewController::viewDidLoad();
  commonInit();
}

void KySlideShowViewController::commonInit() {
  // Music.
  audioCore_->setAudioFileURL(KySlideShowAudioCore::backgroundMusicPath());
  // Slides.
  updateDataImageModels();
  slideView_->setDatasource(this);
  slideView_->setDelegate(this);
  // Captions.
  updateCaptionTexts();
  // Backdrop.
  QPalette p = bgView_->palette();
  p.setColor(QPalette::Window, QColor(0, 0, 0, 51));
  bgView_->setPalette(p);
  bgView_->hide();
  // Toolbar.
  toolbarInit();
  layoutCaptions();
}

void KySlideShowViewController::updateDataImageModels() {
  imageModels_.clear();
  if (!showData()) return;
  imageModels_ = showData()->imageList();
  if (showData()->signType() == KySlideShowData::kSignClosingSlide) {
    // The blank closing slide the signature shows on.
    imageModels_.push_back(std::make_shared<KyImageItemModel>());
  }
}

bool KySlideShowViewController::isFormAlbum() const { return showData() && !showData()->uuid().empty(); }

void KySlideShowViewController::updateCaptionTexts() {
  if (isFormAlbum()) {
    if (!tempTitle_.empty()) titleTextField_->setText(QString::fromStdString(tempTitle_));
    if (!tempAddtion_.empty()) addtionTextField_->setText(QString::fromStdString(tempAddtion_));
  }
  titleTextField_->hide();
  addtionTextField_->hide();
}

void KySlideShowViewController::toolbarInit() {
  toolbarViewController_ = std::make_shared<KySlideShowToolbarViewController>(isNeedEdit() ? 1 : 0, scheduler_);
  toolbarViewController_->setDelegate(this);
  toolbarViewController_->setDataSource(this);
  QWidget* bar = toolbarViewController_->view();
  bar->setParent(view());
  bar->setGeometry(view()->rect());
  bar->show();
  bar->raise();
}

void KySlideShowViewController::viewDidLayout() { layoutCaptions(); }

void KySlideShowViewController::layoutCaptions() {
  QWidget* root = view();
  if (!root || !slideView_) return;
  const QRect r = root->rect();
  slideView_->setGeometry(r);
  bgView_->setGeometry(r);
  const int width = std::max(0, r.width() - 80);
  titleTextField_->setGeometry(40, r.height() * 2 / 5 - 30, width, 60);
  addtionTextField_->setGeometry(40, r.height() * 2 / 5 + 36, width, 36);
  designFirstTextField_->setGeometry(40, r.height() * 2 / 5 + 84, width, 32);
  designByTextField_->setGeometry(40, r.height() / 2 - 24, width, 48);
  if (toolbarViewController_ && toolbarViewController_->isViewLoaded()) {
    toolbarViewController_->view()->setGeometry(r);
    toolbarViewController_->view()->raise();
  }
}

void KySlideShowViewController::viewDidAppear() {
  if (!loadOnce_) {
    loadOnce_ = true;
    if (slideView_) slideView_->reload();
    audioCore_->play();
  }
  if (isNeedEdit() && toolbarViewController_) toolbarViewController_->updatePlayStyle();
}

// --- player control ---

bool KySlideShowViewController::isPlaying() const { return slideView_ && slideView_->isPlaying(); }

void KySlideShowViewController::play() { resume(); }

void KySlideShowViewController::pause() {
  if (!slideView_ || !slideView_->isPlaying()) return;
  slideView_->pause();
  audioCore_->pause();
  if (toolbarViewController_ && toolbarViewController_->isPlaying()) toolbarViewController_->setIsPlaying(false);
}

void KySlideShowViewController::resume() {
  // Only a show that started and is paused goes on.
  if (!slideView_ || !loadOnce_ || slideView_->isPlaying()) return;
  slideView_->resume();
  audioCore_->resume();
  if (toolbarViewController_ && !toolbarViewController_->isPlaying()) toolbarViewController_->setIsPlaying(true);
}

void KySlideShowViewController::next() {
  if (slideView_) slideView_->next();
}

void KySlideShowViewController::previous() {
  if (slideView_) slideView_->previous();
}

void KySlideShowViewController::silentMode(bool silent) { audioCore_->enableSilentMode(silent); }

// --- toolbar ---

void KySlideShowViewController::toolbarViewPlayButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*,
                                                                bool toPlaying) {
  if (toPlaying) {
    resume();
  } else {
    pause();
  }
}

void KySlideShowViewController::toolbarViewNextButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) { next(); }

void KySlideShowViewController::toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) {
  previous();
}

void KySlideShowViewController::toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*,
                                                                 bool isVoiceOn) {
  silentMode(!isVoiceOn);
}

void KySlideShowViewController::toolbarViewEditButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) {
  if (delegate()) delegate()->enterEditPlayerMode();
}

void KySlideShowViewController::toolbarViewDidChangePlayStyle(KySlideShowToolbarView*,
                                                              const KySlideShowEffectData& style) {
  if (showData()) showData()->setSlideAnimateType(style.playStyle());
  if (toolbarViewController_) toolbarViewController_->updatePlayStyle();
}

KySlideShowData* KySlideShowViewController::dataForPlayStyleChoiceViewController() { return showData().get(); }

// --- slide view ---

std::int64_t KySlideShowViewController::slideViewImagesNumber(KySlideShowView&) {
  return static_cast<std::int64_t>(imageModels_.size());
}

QSize KySlideShowViewController::slideDisplayPixels() const {
  if (!slideView_ || slideView_->width() <= 0 || slideView_->height() <= 0) return {};
  const double scale = slideView_->devicePixelRatioF() * kDisplayScale;
  return QSize(static_cast<int>(std::ceil(slideView_->width() * scale)),
               static_cast<int>(std::ceil(slideView_->height() * scale)));
}

QImage KySlideShowViewController::slideImageForPath(const std::string& path, QSize displayPixels) {
  if (path.empty()) return {};
  // Kept at the screen's size rather than the file's: a large photo would otherwise hold far more memory (and
  // painting time) than the slide needs; an embedded preview large enough for the screen is decoded instead of the
  // full picture. The zoom is allowed for, so nothing is enlarged on screen.
  const KySize display = displayPixels.isEmpty() ? KySize{0, 0}
                                                 : KySize{static_cast<double>(displayPixels.width()),
                                                          static_cast<double>(displayPixels.height())};
  std::shared_ptr<KyImage> image = KyImageFactory::thumbnailImageWithContentsOfURL(path, display);
  // Files without a quick thumbnail (DNG) show their full picture.
  if (!image) image = KyImageFactory::originalImageWithContentsOfURL(path);
  if (!image) return {};
  image->makeImage();
  CGImagePtr bitmap = image->thumbnailImage();
  if (!bitmap) bitmap = image->CGImage();
  const QImage picture = KyQImageFromCGImage(bitmap);
  if (picture.isNull()) return {};
  const bool larger = picture.width() > displayPixels.width() || picture.height() > displayPixels.height();
  if (!displayPixels.isEmpty() && larger) {
    return picture.scaled(displayPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  // Copied: the decoded picture goes with its image object.
  return picture.copy();
}

QImage KySlideShowViewController::slideViewObjectAtIndex(KySlideShowView&, std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(imageModels_.size())) return {};
  const auto& model = imageModels_[static_cast<std::size_t>(index)];
  if (!model) return {};
  return slideImageForPath(KySlideShowData::slidePath(*model).string(), slideDisplayPixels());
}

KySlideShowViewDataSource::Animations KySlideShowViewController::slideViewAnimationForAnimationKind(
    KySlideShowView&, KySlideShowAnimationKind kind, const std::shared_ptr<platform::Layer>& hostLayer,
    std::int64_t) {
  switch (kind) {
    case KySlideShowAnimationKindAppear:
      return {opacityAnimation(0.0, 1.0)};
    case KySlideShowAnimationKindDisappear:
      return {opacityAnimation(1.0, 0.0)};
    case KySlideShowAnimationKindDisplay: {
      auto scale = platform::BasicAnimation::withKeyPath("transform.scale");
      scale->setFromValue(1.0);
      scale->setToValue(kDisplayScale);
      scale->setRemovedOnCompletion(false);
      scale->setFillMode(platform::LayerFillMode::Forwards);
      const platform::LayerPoint from = hostLayer ? hostLayer->position() : platform::LayerPoint{};
      auto drift = platform::BasicAnimation::withKeyPath("position");
      drift->setFromValue(from);
      // 30 points right and up (y grows downwards here).
      drift->setToValue(platform::LayerPoint{from.x + kDisplayDrift, from.y - kDisplayDrift});
      drift->setRemovedOnCompletion(false);
      drift->setFillMode(platform::LayerFillMode::Forwards);
      return {scale, drift};
    }
  }
  return {};
}

double KySlideShowViewController::slideViewAnimationDurationForAnimationKind(KySlideShowView&,
                                                                           KySlideShowAnimationKind kind) {
  switch (kind) {
    case KySlideShowAnimationKindAppear:
      return kAppearDuration;
    case KySlideShowAnimationKindDisappear:
      return kDisappearDuration;
    case KySlideShowAnimationKindDisplay:
      return kDisplayDuration;
  }
  return 0.0;
}

double KySlideShowViewController::timeCrossInSlideView(KySlideShowView&) { return kCrossDuration; }

std::optional<std::int32_t> KySlideShowViewController::showDataSignType() {
  if (!showData()) return std::nullopt;
  return showData()->signType();
}

std::optional<std::string> KySlideShowViewController::showDataSignInfo() { return getDesignSignString(); }

std::string KySlideShowViewController::getDesignSignString() const {
  if (showData() && !showData()->signInfo().empty()) return showData()->signInfo();
  return KySlideShowData::alternativeSignInfo();
}

void KySlideShowViewController::slideViewWillShowIndex(KySlideShowView&, std::int64_t) {}

void KySlideShowViewController::slideViewDidShowIndex(KySlideShowView&, std::int64_t index) {
  const std::int32_t signType = showData() ? showData()->signType() : 0;
  if (index == 0) {
    titleAndAddtionTextFieldAnimation();
    if (signType == KySlideShowData::kSignFirstSlide) showDesignFirstTextField();
  }
  const auto count = static_cast<std::int64_t>(imageModels_.size());
  if (index == count - 1 && signType == KySlideShowData::kSignClosingSlide) {
    showDesignByTextField();
  } else {
    designByTextField_->hide();
  }
}

// --- captions ---

void KySlideShowViewController::performAfter(double seconds, std::function<void()> step) {
  auto token = std::make_shared<KyDelayedPerform::Token>(0);
  *token = scheduler_->perform(seconds, [this, token, step = std::move(step)] {
    pending_.erase(*token);
    step();
  });
  pending_.insert(*token);
}

std::vector<std::string> KySlideShowViewController::captionAnimationKeys(const QWidget* field) const {
  std::vector<std::string> keys;
  if (!field) return keys;
  for (const QString& k : field->property(kCaptionKeysProperty).toStringList()) keys.push_back(k.toStdString());
  return keys;
}

void KySlideShowViewController::addCaptionAnimation(KyTextField* field, const char* key) {
  QStringList keys = field->property(kCaptionKeysProperty).toStringList();
  keys.removeAll(QString::fromLatin1(key));
  keys.append(QString::fromLatin1(key));
  field->setProperty(kCaptionKeysProperty, keys);
  QGraphicsOpacityEffect* effect = opacityEffect(field);
  auto* fade = new QPropertyAnimation(effect, "opacity", field);
  fade->setObjectName(QString::fromLatin1(key));
  fade->setDuration(static_cast<int>(kCaptionFadeSeconds * 1000));
  fade->setEasingCurve(QEasingCurve::OutCubic);
  const bool fadeIn = std::string(key) == kFadeInKey;
  // Fade-in: 0.5 to 1, held. Fade-out: from the page's opacity (1) to 0, then the field's own alpha shows again.
  fade->setStartValue(fadeIn ? 0.5 : 1.0);
  fade->setEndValue(fadeIn ? 1.0 : 0.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
  if (!fadeIn) {
    QPointer<KyTextField> guard(field);
    performAfter(kCaptionFadeSeconds, [guard, key] {
      if (!guard) return;
      QStringList remaining = guard->property(kCaptionKeysProperty).toStringList();
      if (!remaining.removeAll(QString::fromLatin1(key))) return;
      guard->setProperty(kCaptionKeysProperty, remaining);
      for (auto* running : guard->findChildren<QPropertyAnimation*>(QString::fromLatin1(key))) running->stop();
      opacityEffect(guard)->setOpacity(guard->property(kOwnAlphaProperty).toDouble());
    });
  }
}

void KySlideShowViewController::removeCaptionAnimations(KyTextField* field) {
  field->setProperty(kCaptionKeysProperty, QStringList());
  for (auto* running : field->findChildren<QPropertyAnimation*>()) running->stop();
  opacityEffect(field)->setOpacity(field->property(kOwnAlphaProperty).toDouble());
}

void KySlideShowViewController::titleAndAddtionTextFieldAnimation() {
  bgView_->show();
  for (KyTextField* field : {titleTextField_, addtionTextField_}) {
    if (field->text().isEmpty()) continue;
    field->show();
    addCaptionAnimation(field, kFadeInKey);
  }
  performAfter(kTitleShowSeconds, [this] { hideTitleTextField(); });
}

void KySlideShowViewController::hideTitleTextField() {
  for (KyTextField* field : {titleTextField_, addtionTextField_}) {
    removeCaptionAnimations(field);
    addCaptionAnimation(field, kFadeOutKey);
  }
  bgView_->hide();
  performAfter(kTitleHideSeconds, [this] { hideTitleView(); });
}

void KySlideShowViewController::hideTitleView() {
  bgView_->hide();
  titleTextField_->hide();
  addtionTextField_->hide();
}

void KySlideShowViewController::showDesignFirstTextField() {
  designFirstTextField_->setText(QString::fromStdString(getDesignSignString()));
  bgView_->show();
  addCaptionAnimation(designFirstTextField_, kFadeInKey);
  performAfter(kTitleShowSeconds, [this] { hideDesignFirstTextField(); });
}

void KySlideShowViewController::hideDesignFirstTextField() {
  removeCaptionAnimations(designFirstTextField_);
  addCaptionAnimation(designFirstTextField_, kFadeOutKey);
  bgView_->hide();
}

void KySlideShowViewController::showDesignByTextField() {
  designByTextField_->setText(QString::fromStdString(getDesignSignString()));
  designByTextField_->show();
  bgView_->show();
  addCaptionAnimation(designByTextField_, kFadeInKey);
  performAfter(kDesignByShowSeconds, [this] { hideDesignBytextField(); });
}

void KySlideShowViewController::hideDesignBytextField() {
  removeCaptionAnimations(designByTextField_);
  addCaptionAnimation(designByTextField_, kFadeOutKey);
  bgView_->hide();
}
