/*
 * Builds both variants of the toolbar, shows the one that fits type_ and turns clicks, keys and
 * mouse events into state changes, usage reports and delegate calls. loadView creates the widgets,
 * then viewDidLoad picks toolBarView_, makes the style panel and installs the observers, which
 * rely on both. Mouse events run showToolbar and scheduleHide, and the scheduled call ends in
 * hideToolbar, which also closes the panel. Play and voice state is written to the buttons of both
 * bars, so the hidden one never differs.
 */
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarViewController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarView.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Windows.h"

namespace {

constexpr const char* kImageNameProperty = "kySlideShowImageName";
constexpr int kButtonSize = 40;
constexpr int kButtonSpacing = 16;
constexpr int kBarMargin = 18;
constexpr int kPlayStyleButtonWidth = 150;
// Light strokes on the dark bar: every button image is drawn in this colour.
const QColor kButtonTint(232, 232, 232);

// Uses the image only as a stencil: SourceIn keeps its alpha and replaces its colour with the
// tint. An image that can't be found gives an empty icon, so the button stays usable but blank.
QIcon tintedIcon(const char* imageName) {
  QImage image = KyImages::imageNamed(imageName, QSize(22, 22), true);
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(0, 0), image.size()), kButtonTint);
  // Painting has to be finished before the image is read for the pixmap.
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

// No widget exists until loadView runs. Play and voice state set earlier is stored without harm,
// because setButtonImage ignores null buttons, but commonInit then overwrites it with playing and
// voice on.
KySlideShowToolbarViewController::KySlideShowToolbarViewController(std::int64_t type,
                                                                   std::shared_ptr<KyDelayedPerform> scheduler)
    : type_(type), scheduler_(scheduler ? std::move(scheduler) : KyDelayedPerform::mainRunLoop()) {}

// The notification, monitor and scheduler callbacks all capture this, so each must be withdrawn
// here or it would later run on a destroyed object. A zero hideToken_ means that no hide is
// pending.
KySlideShowToolbarViewController::~KySlideShowToolbarViewController() {
  if (stylesObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stylesObserver_);
  if (mouseEventObserver_) platform::EventMonitor::removeMonitor(mouseEventObserver_);
  if (keyEventObserver_) platform::EventMonitor::removeMonitor(keyEventObserver_);
  if (hideToken_) scheduler_->cancel(hideToken_);
  // The view may have gone first with its parent (the page's view); its children went with it.
  if (bgTrackingView_ && isViewLoaded() && view()) bgTrackingView_->setTrackingDelegate(nullptr);
  // The panel's controller is held by a shared pointer and could outlive the toolbar, so its raw
  // pointer back is cleared.
  if (styleChoiceViewController_) styleChoiceViewController_->setDelegate(nullptr);
}

void KySlideShowToolbarViewController::loadView() {
  auto* view = new QWidget;
  view->resize(800, 500);
  // Created before the bars, so it lies beneath them: it gets the clicks that miss the bars, and
  // the buttons keep theirs.
  bgTrackingView_ = new KyTrackingView(view);
  bgTrackingView_->setGeometry(view->rect());

  toolbarWithoutEdit_ = new KySlideShowToolbarView(view);
  toolbarWithoutEdit_->resize(kBarWidthWithoutEdit, kBarHeight);
  showPreviousButtonNormal_ = makeButton(toolbarWithoutEdit_, "slide_show_previous",
                                         &KySlideShowToolbarViewController::showPreviousButtonClicked);
  pauseButtonNormal_ = makeButton(toolbarWithoutEdit_, "pause", &KySlideShowToolbarViewController::pauseButtonClicked);
  showNextButtonNormal_ =
      makeButton(toolbarWithoutEdit_, "slide_show_next", &KySlideShowToolbarViewController::showNextButtonClicked);
  voiceButtonNormal_ =
      makeButton(toolbarWithoutEdit_, "voice_on", &KySlideShowToolbarViewController::voiceButtonClicked);
  // The four buttons start at x = 18, 74, 130 and 186. The last ends at 226, which leaves the same
  // 18 margin in the 244 wide bar. A change to a size, the spacing or the number of buttons needs
  // a new kBarWidthWithoutEdit.
  int x = kBarMargin;
  for (QToolButton* b : {showPreviousButtonNormal_, pauseButtonNormal_, showNextButtonNormal_, voiceButtonNormal_}) {
    b->setGeometry(x, (kBarHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
    x += kButtonSize + kButtonSpacing;
  }

  toolbarWithEdit_ = new KySlideShowToolbarView(view);
  toolbarWithEdit_->resize(kBarWidthWithEdit, kBarHeight);
  playStyleButton_ = new QToolButton(toolbarWithEdit_);
  playStyleButton_->setAutoRaise(true);
  playStyleButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  playStyleButton_->setFocusPolicy(Qt::NoFocus);
  playStyleButton_->setCursor(Qt::PointingHandCursor);
  playStyleButton_->setStyleSheet("QToolButton { color: white; border: none; background: transparent; }");
  playStyleButton_->setFont(KyFont::systemFont(18));
  playStyleButton_->setGeometry(kBarMargin, (kBarHeight - kButtonSize) / 2, kPlayStyleButtonWidth, kButtonSize);
  QObject::connect(playStyleButton_, &QToolButton::clicked, [this] { playStyleButtonClicked(); });
  showPreviousButton_ = makeButton(toolbarWithEdit_, "slide_show_previous",
                                   &KySlideShowToolbarViewController::showPreviousButtonClicked);
  pauseButton_ = makeButton(toolbarWithEdit_, "pause", &KySlideShowToolbarViewController::pauseButtonClicked);
  showNextButton_ =
      makeButton(toolbarWithEdit_, "slide_show_next", &KySlideShowToolbarViewController::showNextButtonClicked);
  voiceButton_ = makeButton(toolbarWithEdit_, "voice_on", &KySlideShowToolbarViewController::voiceButtonClicked);
  editButton_ = makeButton(toolbarWithEdit_, "slide_show_edit", &KySlideShowToolbarViewController::editButtonClicked);
  // Counted back from the right edge: 460 - 18 - 200 - 64 = 178. The play-style button ends at 18
  // + 150 = 168, so 10 points remain between them; a sixth button or a wider style button would
  // overlap.
  x = kBarWidthWithEdit - kBarMargin - 5 * kButtonSize - 4 * kButtonSpacing;
  for (QToolButton* b : {showPreviousButton_, pauseButton_, showNextButton_, voiceButton_, editButton_}) {
    b->setGeometry(x, (kBarHeight - kButtonSize) / 2, kButtonSize, kButtonSize);
    x += kButtonSize + kButtonSpacing;
  }
  setView(view);
}

QToolButton* KySlideShowToolbarViewController::makeButton(QWidget* bar, const char* imageName,
                                                          void (KySlideShowToolbarViewController::*action)()) {
  auto* button = new QToolButton(bar);
  button->setAutoRaise(true);
  // Without a focus policy a click leaves the keyboard focus where it was, so a text field being
  // edited goes on receiving its keys, and handleKey still sees it as focused.
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(22, 22));
  button->setStyleSheet(
      "QToolButton { border: none; background: transparent; }"
      "QToolButton:hover { background: rgba(255,255,255,28); border-radius: 8px; }"
      "QToolButton:disabled { background: transparent; }");
  setButtonImage(button, imageName);
  QObject::connect(button, &QToolButton::clicked, [this, action] { (this->*action)(); });
  return button;
}

void KySlideShowToolbarViewController::setButtonImage(QToolButton* button, const char* imageName) {
  if (!button) return;
  // A QIcon built from a pixmap doesn't know its source, so the name is kept beside it for
  // imageNameOf.
  button->setProperty(kImageNameProperty, QString::fromLatin1(imageName));
  button->setIcon(tintedIcon(imageName));
}

std::string KySlideShowToolbarViewController::imageNameOf(const QAbstractButton* button) {
  return button ? button->property(kImageNameProperty).toString().toStdString() : std::string();
}

// commonInit comes first because the callbacks registered after it use toolBarView_ and the style
// panel.
void KySlideShowToolbarViewController::viewDidLoad() {
  commonInit();
  stylesObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kStylesChangedNotification, nullptr, [this](const platform::Notification&) { slideStoryStyleCMSDataDidChanged(); });
  startMouseObserver();
  bgTrackingView_->setTrackingDelegate(this);
}

// Every type other than 1 gets the bar without edit buttons. toolBarView_ is set here once and
// stays the bar in use, so the rest of the class needs no choice of bar to fade or to name to the
// delegate.
void KySlideShowToolbarViewController::commonInit() {
  if (type_ == 1) {
    toolBarView_ = toolbarWithEdit_;
    toolbarWithoutEdit_->hide();
    toolbarWithEdit_->changeBackgroundMask(true);
  } else {
    toolBarView_ = toolbarWithoutEdit_;
    toolbarWithoutEdit_->changeBackgroundMask(false);
    toolbarWithEdit_->hide();
  }
  toolBarView_->show();
  // Records an alpha of exactly 1, the value hideToolbar needs to see before it starts a fade.
  KySlideShowFade::setAlpha(toolBarView_, 1.0f, false);
  // The panel has to exist before updatePlayStyle, which would otherwise name the button but leave
  // the panel's selection unset.
  styleChoiceViewControllerInit();
  if (type_ == 1) updatePlayStyle();
  setIsPlaying(true);
  setIsVoiceOn(true);
  layoutParts();
}

void KySlideShowToolbarViewController::styleChoiceViewControllerInit() {
  // An existing panel is kept, so a rebuild has to reset the pointer first, as
  // slideStoryStyleCMSDataDidChanged does.
  if (styleChoiceViewController_) return;
  styleChoiceViewController_ = std::make_shared<KySlideShowStyleChoiceViewController>();
  QWidget* panel = styleChoiceViewController_->view();
  // The panel becomes a child of the toolbar's view: it is placed in that view's coordinates and
  // deleted along with it.
  panel->setParent(view());
  panel->hide();
  KySlideShowFade::setAlpha(panel, 0.0f, false);
  layoutParts();
}

void KySlideShowToolbarViewController::viewDidLayout() { layoutParts(); }

// Places everything from the root's current size, and does nothing until the view is loaded and a
// bar is chosen. In an 800 x 500 view the edit bar gets x = (800 - 460) / 2 = 170 and y = 500 - 56
// - 40 = 404, and the panel y = 404 - 7 - 110 = 287. A view narrower than the bar gives a negative
// x, so the bar is cut off equally at both sides.
void KySlideShowToolbarViewController::layoutParts() {
  QWidget* root = isViewLoaded() ? view() : nullptr;
  if (!root || !toolBarView_) return;
  bgTrackingView_->setGeometry(root->rect());
  for (KySlideShowToolbarView* bar : {toolbarWithEdit_, toolbarWithoutEdit_}) {
    const int width = bar == toolbarWithEdit_ ? kBarWidthWithEdit : kBarWidthWithoutEdit;
    bar->setGeometry((root->width() - width) / 2, root->height() - kBarHeight - kBarBottomMargin, width, kBarHeight);
  }
  if (styleChoiceViewController_) {
    // Left edge on the bar's, bottom edge 7 points above the bar's top.
    const QRect bar = toolBarView_->geometry();
    styleChoiceViewController_->view()->setGeometry(bar.left(), bar.top() - kPanelGap - kPanelHeight, kPanelWidth,
                                                    kPanelHeight);
    styleChoiceViewController_->view()->raise();
  }
}

// --- states ---

void KySlideShowToolbarViewController::setIsPlaying(bool playing) {
  isPlaying_ = playing;
  setButtonImage(pauseButton_, playing ? "pause" : "play");
  setButtonImage(pauseButtonNormal_, playing ? "pause" : "play");
  // Only playing touches the step buttons. Pausing leaves them as they are, so after
  // setIsEnd(true) they stay disabled until playback starts again.
  if (playing) {
    for (QToolButton* b : {showNextButton_, showPreviousButton_, showNextButtonNormal_, showPreviousButtonNormal_}) {
      if (b) b->setEnabled(true);
    }
  }
}

void KySlideShowToolbarViewController::setIsVoiceOn(bool on) {
  isVoiceOn_ = on;
  setButtonImage(voiceButton_, on ? "voice_on" : "voice_off");
  setButtonImage(voiceButtonNormal_, on ? "voice_on" : "voice_off");
}

// Passing false only records the flag; the step buttons are enabled again by setIsPlaying(true).
void KySlideShowToolbarViewController::setIsEnd(bool end) {
  isEnd_ = end;
  if (!end) return;
  for (QToolButton* b : {showNextButton_, showPreviousButton_, showNextButtonNormal_, showPreviousButtonNormal_}) {
    if (b) b->setEnabled(false);
  }
}

// --- play style ---

const std::vector<KySlideShowEffectData>& KySlideShowToolbarViewController::showEffectDefaultStyles() {
  // Read once and cached until the styles-changed notification clears it. The returned reference
  // is valid only up to that reset, so callers shouldn't keep it.
  if (!showEffectDefaultStyles_) showEffectDefaultStyles_ = KySlideShowEffectDefaultDatas::sharedInstance().allEffectDatas();
  return *showEffectDefaultStyles_;
}

// Looks up the document's style id in the cached list, and the first match wins. Without a data
// source, a document or a match, the button's title and the panel's selection both stay as they
// were.
void KySlideShowToolbarViewController::updatePlayStyle() {
  KySlideShowData* data = dataSource_ ? dataSource_->dataForPlayStyleChoiceViewController() : nullptr;
  if (!data) return;
  const std::int64_t type = data->slideAnimateType();
  for (const KySlideShowEffectData& style : showEffectDefaultStyles()) {
    if (style.playStyle() != type) continue;
    if (playStyleButton_) playStyleButton_->setText(QString::fromStdString(style.title()));
    if (styleChoiceViewController_) styleChoiceViewController_->updateSelectType(type);
    return;
  }
}

// Only passes the choice on. The button keeps its old title until the page has stored the style in
// the document and called updatePlayStyle.
void KySlideShowToolbarViewController::styleCollectionViewDidSelectedData(platform::CollectionView*,
                                                                          const KySlideShowEffectData& data) {
  if (delegate_) delegate_->toolbarViewDidChangePlayStyle(toolBarView_, data);
}

void KySlideShowToolbarViewController::slideStoryStyleCMSDataDidChanged() {
  // Dropped before updatePlayStyle below, which would otherwise look up titles in the old list.
  showEffectDefaultStyles_.reset();
  if (styleChoiceViewController_) {
    styleChoiceViewController_->setDelegate(nullptr);
    // Fetched before the reset, after which the controller can no longer be asked for its view.
    QWidget* old = styleChoiceViewController_->view();
    styleChoiceViewController_.reset();
    delete old;  // the panel's view belongs to the toolbar's view: removed here
  }
  // The new panel starts hidden, so a panel that was open during the reload counts as closed.
  showPlaybackStylePanel_ = false;
  styleChoiceViewControllerInit();
  updatePlayStyle();
}

// Opens the panel or, if it is open, closes it. The panel's delegate is set only here, so a
// rebuilt panel reports no choice until it has been opened once.
void KySlideShowToolbarViewController::playStyleButtonClicked() {
  if (!styleChoiceViewController_) return;
  if (showPlaybackStylePanel_) {
    hidePlaybackStylePanel();
    return;
  }
  showPlaybackStylePanel_ = true;
  styleChoiceViewController_->setDelegate(this);
  // The document may have changed since the last opening, so the selection is read from it again.
  if (KySlideShowData* data = dataSource_ ? dataSource_->dataForPlayStyleChoiceViewController() : nullptr) {
    styleChoiceViewController_->updateSelectType(data->slideAnimateType());
  }
  QWidget* panel = styleChoiceViewController_->view();
  layoutParts();
  panel->show();
  panel->raise();
  // The panel's widget is shown directly, so its controller is told of the appearance by hand.
  styleChoiceViewController_->viewDidAppear();
  // Set without a fade, which also ends a fade-out still running from a quick close and reopen.
  KySlideShowFade::setAlpha(panel, 1.0f, false);
}

// --- showing and hiding ---

void KySlideShowToolbarViewController::showToolbar() {
  if (!toolBarView_) return;
  // The test uses the target alpha, not the drawn one. During a fade-in it already reads 1, so a
  // stream of mouse moves doesn't restart the animation; during a fade-out it reads 0, so the
  // first move brings the bar back.
  if (KySlideShowFade::alpha(toolBarView_) <= 0.0f) KySlideShowFade::setAlpha(toolBarView_, 1.0f, true);
  if (showPlaybackStylePanel_ && styleChoiceViewController_) {
    QWidget* panel = styleChoiceViewController_->view();
    if (KySlideShowFade::alpha(panel) <= 0.0f) KySlideShowFade::setAlpha(panel, 1.0f, true);
  }
}

void KySlideShowToolbarViewController::hideToolbar() {
  // The scheduled call has been used up once it gets here; zero keeps scheduleHide and the
  // destructor from cancelling it.
  hideToken_ = 0;
  if (!toolBarView_) return;
  if (KySlideShowFade::alpha(toolBarView_) >= 1.0f) KySlideShowFade::setAlpha(toolBarView_, 0.0f, true);
  // This clears the open flag as well, so the next showToolbar brings back the bar alone.
  hidePlaybackStylePanel();
}

void KySlideShowToolbarViewController::hidePlaybackStylePanel() {
  if (!showPlaybackStylePanel_ || !styleChoiceViewController_) return;
  QWidget* panel = styleChoiceViewController_->view();
  // The panel is faded but hide() is not called, so its widget still counts as shown. Use
  // showPlaybackStylePanel_, not isVisible(), to tell whether it is open.
  if (KySlideShowFade::alpha(panel) >= 1.0f) KySlideShowFade::setAlpha(panel, 0.0f, true);
  showPlaybackStylePanel_ = false;
}

void KySlideShowToolbarViewController::onClick(QWidget*) { hidePlaybackStylePanel(); }

// Cancelling first leaves one pending hide at most. With events at 0 s and 2 s the bar goes at 5
// s, not at 3 s.
void KySlideShowToolbarViewController::scheduleHide() {
  if (hideToken_) scheduler_->cancel(hideToken_);
  hideToken_ = scheduler_->perform(kAutoHideSeconds, [this] { hideToolbar(); });
}

void KySlideShowToolbarViewController::startMouseObserver() {
  // Starts the first countdown, so the bar also goes away if the mouse never moves.
  scheduleHide();
  if (mouseEventObserver_) platform::EventMonitor::removeMonitor(mouseEventObserver_);
  // Removed in the destructor, so the handler never outlives the toolbar.
  mouseEventObserver_ = platform::EventMonitor::addLocalMonitor(
      platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp | platform::kEventMaskMouseMoved |
          platform::kEventMaskLeftMouseDragged,
      [this](QWidget*, QEvent*) {
        // The window isn't checked, so a mouse event in another window of the program also keeps
        // the bar visible.
        showToolbar();
        scheduleHide();
        // False leaves the event to the widget it was meant for; the monitor only watches.
        return false;
      });
  if (keyEventObserver_) platform::EventMonitor::removeMonitor(keyEventObserver_);
  keyEventObserver_ = platform::EventMonitor::addLocalMonitor(
      platform::kEventMaskKeyDown, [this](QWidget* window, QEvent* event) {
        // Unlike the mouse, keys count only in the toolbar's own window, so Space in another
        // window doesn't pause the show.
        if (!isViewLoaded() || !view() || window != view()->window() || !toolBarView_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations such as Ctrl+Right are left to others. Shift is not in the mask, so
        // Shift+Space still pauses.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        return handleKey(key->key());
      });
}

bool KySlideShowToolbarViewController::handleKey(int key) {
  // Typing in the editor's fields keeps its keys.
  QWidget* focus = QApplication::focusWidget();
  // qobject_cast accepts null, so with no focused widget the key goes on to the switch. The text
  // classes are tested one by one because they don't derive from each other.
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
      qobject_cast<QAbstractSpinBox*>(focus))
    return false;
  switch (key) {
    case Qt::Key_Space: pauseButtonClicked(); break;
    case Qt::Key_Right:
      // At the end of the show the button is disabled and no step is made, but the key still
      // counts as handled and brings up the bar.
      if (showNextButton() && showNextButton()->isEnabled()) showNextButtonClicked();
      break;
    case Qt::Key_Left:
      if (showPreviousButton() && showPreviousButton()->isEnabled()) showPreviousButtonClicked();
      break;
    // Returns on its own, past showToolbar and scheduleHide, so leaving full screen by key doesn't
    // itself bring the bar back.
    case Qt::Key_Escape: {
      QWidget* window = isViewLoaded() && view() ? view()->window() : nullptr;
      if (!window) return false;
      if (platform::Windows::isFullScreen(window)) platform::Windows::toggleFullScreen(window);
      else window->close();  // as the close button: the editor may ask first
      return true;
    }
    default: return false;
  }
  showToolbar();
  scheduleHide();
  return true;
}

// --- buttons ---

void KySlideShowToolbarViewController::pauseButtonClicked() {
  // Flipped first, so the report and the delegate both get the new state: a click while playing
  // reports 806 and passes false. The report is sent even without a delegate.
  setIsPlaying(!isPlaying_);
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, isPlaying_ ? kReportPlaying : kReportPaused);
  if (delegate_) {
    delegate_->toolbarViewPlayButtonDidClicked(toolBarView_, type_ == 1 ? pauseButton_ : pauseButtonNormal_,
                                               isPlaying_);
  }
}

// Doesn't check that the step is allowed: a disabled button emits no click, and handleKey tests
// isEnabled() before calling. Another caller has to do the same.
void KySlideShowToolbarViewController::showNextButtonClicked() {
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportNext);
  if (delegate_) delegate_->toolbarViewNextButtonDidClicked(toolBarView_, showNextButton());
}

void KySlideShowToolbarViewController::showPreviousButtonClicked() {
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, kReportPrevious);
  if (delegate_) delegate_->toolbarViewPreviousButtonDidClicked(toolBarView_, showPreviousButton());
}

void KySlideShowToolbarViewController::voiceButtonClicked() {
  // As with pause, the new state is what gets reported: switching off sends 809, switching on 808.
  setIsVoiceOn(!isVoiceOn_);
  KyReportManager::reportManager().reportWithProtocol(kReportProtocol, isVoiceOn_ ? kReportVoiceOn : kReportVoiceOff);
  if (delegate_) {
    delegate_->toolbarViewVoiceButtonDidClicked(toolBarView_, type_ == 1 ? voiceButton_ : voiceButtonNormal_,
                                                isVoiceOn_);
  }
}

// Unlike the play, step and voice actions, this sends no usage report; without a delegate it does
// nothing.
void KySlideShowToolbarViewController::editButtonClicked() {
  if (delegate_) delegate_->toolbarViewEditButtonDidClicked(toolBarView_, editButton_);
}
