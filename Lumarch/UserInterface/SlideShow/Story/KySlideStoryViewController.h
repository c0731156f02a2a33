#pragma once
// The story slide-show page: a slide-show document played as an animated story. The document's play style names a
// story template; the story engine's player renders it with the document's pictures and videos, its filter and its
// caption texts, while the style's music plays beside it. The slide-show editor embeds the page for its preview and
// its full play mode and hears from it when the story ends.
//
// Hand-over of a document, in this order: the caption texts into the shared template manager, then the player's
// template, media and filter, then the music's file; the player rebuilds the story on its next play.
//
// States: loading (spinner, the player's view hidden) -> playing (from the first drawn frame the view shows, the
// spinner stops and hides, and the toolbar shows playing) -> paused by the user (`userControled`: showing the page again does not resume) -> ended
// (the toolbar shows play with next and previous off; the music is rewound; the editor is told).
//
// Main thread only. The player is destroyed off the main thread when the page goes.
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlidePlayerControl.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowViewControllerDelegate.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryPlayer.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarViewController.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"

class KySlideShowAudioCore;
class KySlideStoryRootView;

// The black area that holds the player's view and the toolbar; it draws nothing of its own.
class KySlideStroyView : public QWidget {
 public:
  explicit KySlideStroyView(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;  // its children fill it
};

class KySlideStoryViewController : public KyBaseSlideShowViewController,
                                   public KySlideShowToolbarDelegate,
                                   public KySlideShowToolbarDataSource,
                                   public KySlidePlayerControl,
                                   public OvraStoryPlayerDelegate {
 public:
  using PlayerFactory = std::function<std::shared_ptr<KySlideStoryPlayer>()>;
  // The music beside the story; a test's own output (empty: the program's).
  using AudioFactory = std::function<std::unique_ptr<KySlideShowAudioCore>()>;

  // The program's page: the story engine's player.
  KySlideStoryViewController();
  // A page over another player (tests).
  explicit KySlideStoryViewController(PlayerFactory makePlayer, AudioFactory makeAudio = {});
  ~KySlideStoryViewController() override;
  // Waits until the players of closed pages (destroyed off the main thread) have let their render threads and GL
  // contexts go. The program calls it before it closes its display.
  static void waitForReleasedPlayers();

  // --- state ---
  // Made when the view loads; null before.
  KySlideStoryPlayer* player() const { return player_.get(); }
  KySlideShowAudioCore* audioCore() const { return audioCore_.get(); }
  KySlideShowToolbarViewController* toolbarViewController() const { return toolbarViewController_.get(); }
  KySlideStroyView* slideView() const { return slideView_; }
  KySpinningProgressIndicator* indicator() const { return indicator_; }
  // Story time of the last drawn frame, in seconds.
  double currentTime() const { return currentTime_; }
  bool userControled() const { return userControled_; }
  // Whether the player's view shows (it stays hidden until the first frame is drawn).
  bool isPlayerViewShown() const;

  // --- the page ---
  KySlidePlayerControl* playerControl() override { return this; }
  // Holds the document and, once the player exists, hands it over again.
  void setShowData(std::shared_ptr<KySlideShowData> data) override;
  // Inside the editor the toolbar has the edit and play-style buttons; a toolbar made already is remade.
  void setIsNeedEdit(bool needEdit) override;
  // The view was shown: the story goes on unless the user paused it.
  void viewDidAppear();
  // Preview inside the editor: the toolbar hidden, the story from the start.
  void previewStorySetup();
  // Full play mode: the toolbar shown, the story from the start with the current style.
  void playStorySetup();

  // --- player control ---
  void play() override;
  void resume() override;
  void pause() override;
  void stop() override;
  void replay() override;
  void previous() override;
  void next() override;
  void volumeUp() override {}
  void volumeDown() override {}
  void silentMode(bool silent) override;
  void refreshFrame();
  bool isPlaying() const override;
  // Seeks the story and the music to `seconds`, clamped to the story (0 .. its length - 0.1 s), and plays on.
  void seekTo(double seconds);

  // --- toolbar ---
  void toolbarViewPlayButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                       bool toPlaying) override;
  void toolbarViewNextButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  void toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  void toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                        bool isVoiceOn) override;
  void toolbarViewEditButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  // The chosen style becomes the document's (in memory) and the story starts over with it.
  void toolbarViewDidChangePlayStyle(KySlideShowToolbarView* toolbar, const KySlideShowEffectData& style) override;
  KySlideShowData* dataForPlayStyleChoiceViewController() override;

  // --- story player (main queue) ---
  void storyPlayerProgressUpdate(OvraStoryPlayer& player, double seconds) override;
  void storyPlayerEnded(OvraStoryPlayer& player) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  class AppearFilter;
  void setupPlayer();
  void setupPlayerWithShowData(KySlideStoryPlayer& player, const KySlideShowData& data);
  void setupToolbar();
  void setupSubviews();
  void embedToolbar();
  // The toolbar while its view is there; null before it is made and after its view went.
  KySlideShowToolbarViewController* liveToolbar() const;
  // Lets the toolbar go (its view is about to be deleted with ours).
  void releaseToolbar();
  void updateOutputFrame();

  PlayerFactory makePlayer_;
  AudioFactory makeAudio_;
  std::shared_ptr<KySlideStoryPlayer> player_;
  std::unique_ptr<KySlideShowAudioCore> audioCore_;
  std::shared_ptr<KySlideShowToolbarViewController> toolbarViewController_;
  // Owned by the page's view, which its holder may delete before the page: guarded.
  QPointer<KySlideStoryRootView> rootView_;
  QPointer<KySlideStroyView> slideView_;
  QPointer<KySpinningProgressIndicator> indicator_;
  QPointer<QWidget> playerView_;  // owned by slideView_ once embedded
  std::unique_ptr<AppearFilter> appearFilter_;
  double currentTime_ = 0;
  bool userControled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
