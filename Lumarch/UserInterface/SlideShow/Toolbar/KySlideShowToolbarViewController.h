#pragma once
// The toolbar both slide-show players lay over their picture: play/pause, previous, next, music on/off and, inside
// the editor (type 1), the play-style button, which opens the play-style panel, and the edit button. The bar fades
// out 3 s after the last mouse event anywhere in the program and comes back with the next one (a local event
// monitor); each button is reported to the usage reports (protocol 9200) and forwarded to the page (the delegate);
// the page gives the document (the data source). The panel is rebuilt when the play-style list is reloaded.
//
// The view covers the page: a transparent tracking view (a click on it closes the panel), the bar centred near the
// bottom, the panel above the bar's left end. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QToolButton>

#include "Lumarch/Components/SlideShow/KySlideShowEffectData.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KyDelayedPerform.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowStyleChoiceViewController.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/ViewController.h"

class KySlideShowData;
class KySlideShowToolbarView;

class KySlideShowToolbarDelegate {
 public:
  virtual ~KySlideShowToolbarDelegate() = default;
  // `toolbar` is the bar in use, `button` the button pressed.
  virtual void toolbarViewPlayButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                               bool toPlaying) = 0;
  virtual void toolbarViewNextButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) = 0;
  virtual void toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) = 0;
  virtual void toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                                bool isVoiceOn) = 0;
  virtual void toolbarViewEditButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) = 0;
  virtual void toolbarViewDidChangePlayStyle(KySlideShowToolbarView* toolbar, const KySlideShowEffectData& style) = 0;
};

class KySlideShowToolbarDataSource {
 public:
  virtual ~KySlideShowToolbarDataSource() = default;
  // The page's document (null when it has none).
  virtual KySlideShowData* dataForPlayStyleChoiceViewController() = 0;
};

class KySlideShowToolbarViewController : public platform::ViewController,
                                         public KySlideShowStyleChoiceDelegate,
                                         public NSViewTrackingAreaDelegate {
 public:
  static constexpr std::int64_t kReportProtocol = 9200;
  static constexpr std::int64_t kReportPrevious = 804;
  static constexpr std::int64_t kReportNext = 805;
  static constexpr std::int64_t kReportPaused = 806;
  static constexpr std::int64_t kReportPlaying = 807;
  static constexpr std::int64_t kReportVoiceOn = 808;
  static constexpr std::int64_t kReportVoiceOff = 809;
  static constexpr double kAutoHideSeconds = 3.0;
  static constexpr int kBarHeight = 56;
  static constexpr int kBarWidthWithEdit = 460;
  static constexpr int kBarWidthWithoutEdit = 244;
  static constexpr int kBarBottomMargin = 40;
  static constexpr int kPanelWidth = 460;
  static constexpr int kPanelHeight = 110;
  static constexpr int kPanelGap = 7;
  static constexpr const char* kStylesChangedNotification = "KySlideStoryStyleCMSDataDidChanged";

  // type 1: with the edit and play-style buttons (inside the editor); 0: without them. `scheduler` runs the
  // auto-hide (the main run loop's by default).
  explicit KySlideShowToolbarViewController(std::int64_t type,
                                            std::shared_ptr<KyDelayedPerform> scheduler = nullptr);
  ~KySlideShowToolbarViewController() override;

  std::int64_t type() const { return type_; }
  // Held without ownership: the page clears them (or outlives the toolbar).
  void setDelegate(KySlideShowToolbarDelegate* delegate) { delegate_ = delegate; }
  void setDataSource(KySlideShowToolbarDataSource* dataSource) { dataSource_ = dataSource; }
  KySlideShowToolbarDelegate* delegate() const { return delegate_; }
  KySlideShowToolbarDataSource* dataSource() const { return dataSource_; }

  bool isPlaying() const { return isPlaying_; }
  void setIsPlaying(bool playing);
  bool isVoiceOn() const { return isVoiceOn_; }
  void setIsVoiceOn(bool on);
  bool isEnd() const { return isEnd_; }
  void setIsEnd(bool end);

  // Names the play-style button after the document's style and selects it in the panel.
  void updatePlayStyle();
  void showToolbar();
  void hideToolbar();
  void hidePlaybackStylePanel();
  bool showPlaybackStylePanel() const { return showPlaybackStylePanel_; }

  // Button actions (what a click on each does).
  void pauseButtonClicked();
  // A key pressed in the toolbar's window, unless a text field has the focus: Space pauses or plays, Left and
  // Right step, Escape leaves full screen or closes the window. True when the key was one of these.
  bool handleKey(int key);
  void showNextButtonClicked();
  void showPreviousButtonClicked();
  void voiceButtonClicked();
  void editButtonClicked();
  void playStyleButtonClicked();

  // Parts, for the page and for tests.
  KySlideShowToolbarView* toolBarView() const { return toolBarView_; }
  KySlideShowToolbarView* toolbarWithEdit() const { return toolbarWithEdit_; }
  KySlideShowToolbarView* toolbarWithoutEdit() const { return toolbarWithoutEdit_; }
  QToolButton* pauseButton() const { return pauseButton_; }
  QToolButton* pauseButtonNormal() const { return pauseButtonNormal_; }
  QToolButton* voiceButton() const { return voiceButton_; }
  QToolButton* voiceButtonNormal() const { return voiceButtonNormal_; }
  // Next and previous of the bar in use.
  QToolButton* showNextButton() const { return type_ == 1 ? showNextButton_ : showNextButtonNormal_; }
  QToolButton* showPreviousButton() const { return type_ == 1 ? showPreviousButton_ : showPreviousButtonNormal_; }
  QToolButton* editButton() const { return editButton_; }
  QToolButton* playStyleButton() const { return playStyleButton_; }
  KyTrackingView* bgTrackingView() const { return bgTrackingView_; }
  KySlideShowStyleChoiceViewController* styleChoiceViewController() const { return styleChoiceViewController_.get(); }
  // The name of the image a button shows ("play", "pause", "voice_on", "voice_off", ...).
  static std::string imageNameOf(const QAbstractButton* button);

  // Tracking view and panel delegates.
  void onClick(QWidget* view) override;
  void styleCollectionViewDidSelectedData(platform::CollectionView* collectionView,
                                          const KySlideShowEffectData& data) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  void commonInit();
  void styleChoiceViewControllerInit();
  void startMouseObserver();
  void scheduleHide();
  void slideStoryStyleCMSDataDidChanged();
  void layoutParts();
  QToolButton* makeButton(QWidget* bar, const char* imageName, void (KySlideShowToolbarViewController::*action)());
  void setButtonImage(QToolButton* button, const char* imageName);
  const std::vector<KySlideShowEffectData>& showEffectDefaultStyles();

  const std::int64_t type_;
  std::shared_ptr<KyDelayedPerform> scheduler_;
  KySlideShowToolbarDelegate* delegate_ = nullptr;
  KySlideShowToolbarDataSource* dataSource_ = nullptr;
  bool isPlaying_ = false;
  bool isVoiceOn_ = false;
  bool isEnd_ = false;
  bool showPlaybackStylePanel_ = false;

  KySlideShowToolbarView* toolbarWithEdit_ = nullptr;
  KySlideShowToolbarView* toolbarWithoutEdit_ = nullptr;
  KySlideShowToolbarView* toolBarView_ = nullptr;
  QToolButton* pauseButton_ = nullptr;
  QToolButton* pauseButtonNormal_ = nullptr;
  QToolButton* voiceButton_ = nullptr;
  QToolButton* voiceButtonNormal_ = nullptr;
  QToolButton* showNextButton_ = nullptr;
  QToolButton* showPreviousButton_ = nullptr;
  QToolButton* showNextButtonNormal_ = nullptr;
  QToolButton* showPreviousButtonNormal_ = nullptr;
  QToolButton* editButton_ = nullptr;
  QToolButton* playStyleButton_ = nullptr;
  KyTrackingView* bgTrackingView_ = nullptr;
  std::shared_ptr<KySlideShowStyleChoiceViewController> styleChoiceViewController_;
  std::optional<std::vector<KySlideShowEffectData>> showEffectDefaultStyles_;
  platform::EventMonitor::Token mouseEventObserver_ = 0;
  platform::EventMonitor::Token keyEventObserver_ = 0;
  KyDelayedPerform::Token hideToken_ = 0;
  platform::NotificationCenter::Token stylesObserver_;
};
