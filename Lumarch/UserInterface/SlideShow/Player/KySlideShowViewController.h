#pragma once
// The page of the plain slide-show window: plays the document's images on a KySlideShowView with fixed animations
// (fade in 1 s, a slow zoom by a fifth with a 30-point drift over 5 s, fade out 1 s; a new image every 4 s), shows
// the title and signature captions at their moments on a dimmed backdrop, loops the background music, and answers
// the player toolbar. It is the slide view's data source and delegate and carries out the play commands.
//
// Made with no arguments (the slide-show window), or with the editor page that holds it. The document is set before
// the view is first asked for. The first time the view shows, the slides start and the music plays.
// Main thread only; delayed caption steps run on a KyDelayedPerform (the main run loop's unless a test gives one).
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlidePlayerControl.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KyDelayedPerform.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarViewController.h"
#include "Lumarch/UserInterface/SlideShow/View/KySlideShowView.h"

class KyImageItemModel;
class KySlideEditViewController;
class KyTextField;

class KySlideShowViewController : public KyBaseSlideShowViewController,
                                  public KySlideShowToolbarDelegate,
                                  public KySlideShowToolbarDataSource,
                                  public KySlidePlayerControl,
                                  public KySlideShowViewDataSource,
                                  public KySlideShowViewDelegate {
 public:
  static constexpr double kAppearDuration = 1.0;
  static constexpr double kDisappearDuration = 1.0;
  static constexpr double kDisplayDuration = 5.0;
  static constexpr double kCrossDuration = 1.0;
  static constexpr double kTitleShowSeconds = 2.0;
  static constexpr double kTitleHideSeconds = 1.8;
  static constexpr double kDesignByShowSeconds = 2.5;
  static constexpr double kCaptionFadeSeconds = 2.0;
  static constexpr double kDisplayScale = 1.2;
  static constexpr double kDisplayDrift = 30.0;
  static constexpr const char* kFadeInKey = "SlideShowTitleFadeIn";
  static constexpr const char* kFadeOutKey = "SlideShowTitleFadeOut";

  KySlideShowViewController();
  // Inside the slide-show editor: keeps the editor (not owned).
  explicit KySlideShowViewController(KySlideEditViewController* parent);
  ~KySlideShowViewController() override;

  // Before the view loads: where the delayed caption steps and the toolbar's auto-hide run.
  void setDelayedPerform(std::shared_ptr<KyDelayedPerform> scheduler) { scheduler_ = std::move(scheduler); }

  void setShowData(std::shared_ptr<KySlideShowData> data) override;
  KySlidePlayerControl* playerControl() override { return this; }
  bool isPlaying() const override;

  // Shown: the first time the slides start and the music plays; inside the editor the toolbar names the style.
  void viewDidAppear();

  // Parts.
  KySlideShowView* slideView() const { return slideView_; }
  KyTextField* titleTextField() const { return titleTextField_; }
  KyTextField* addtionTextField() const { return addtionTextField_; }
  KyTextField* designFirstTextField() const { return designFirstTextField_; }
  KyTextField* designByTextField() const { return designByTextField_; }
  QWidget* bgView() const { return bgView_; }
  KySlideShowAudioCore& audioCore() { return *audioCore_; }
  KySlideShowToolbarViewController* toolbarViewController() const { return toolbarViewController_.get(); }
  const std::vector<std::shared_ptr<KyImageItemModel>>& imageModels() const { return imageModels_; }
  const std::string& tempTitle() const { return tempTitle_; }
  const std::string& tempAddtion() const { return tempAddtion_; }
  bool loadOnce() const { return loadOnce_; }
  KySlideEditViewController* parentController() const { return parentController_; }
  // The caption animation keys on a field ("SlideShowTitleFadeIn", "SlideShowTitleFadeOut"), as the captions run.
  std::vector<std::string> captionAnimationKeys(const QWidget* field) const;

  // The signature: the document's text, else "Design by" and the account's nickname (or the product name).
  std::string getDesignSignString() const;

  // Player control.
  void play() override;
  void pause() override;
  void resume() override;
  void stop() override {}
  void replay() override {}
  void previous() override;
  void next() override;
  void volumeUp() override {}
  void volumeDown() override {}
  void silentMode(bool silent) override;

  // Toolbar.
  void toolbarViewPlayButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                       bool toPlaying) override;
  void toolbarViewNextButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  void toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  void toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button,
                                        bool isVoiceOn) override;
  void toolbarViewEditButtonDidClicked(KySlideShowToolbarView* toolbar, QAbstractButton* button) override;
  void toolbarViewDidChangePlayStyle(KySlideShowToolbarView* toolbar, const KySlideShowEffectData& style) override;
  KySlideShowData* dataForPlayStyleChoiceViewController() override;

  // Slide view.
  std::int64_t slideViewImagesNumber(KySlideShowView& view) override;
  QImage slideViewObjectAtIndex(KySlideShowView& view, std::int64_t index) override;
  Animations slideViewAnimationForAnimationKind(KySlideShowView& view, KySlideShowAnimationKind kind,
                                                const std::shared_ptr<platform::Layer>& hostLayer,
                                                std::int64_t index) override;
  double slideViewAnimationDurationForAnimationKind(KySlideShowView& view, KySlideShowAnimationKind kind) override;
  double timeCrossInSlideView(KySlideShowView& view) override;
  std::optional<std::int32_t> showDataSignType() override;
  std::optional<std::string> showDataSignInfo() override;
  void slideViewWillShowIndex(KySlideShowView& view, std::int64_t index) override;
  void slideViewDidShowIndex(KySlideShowView& view, std::int64_t index) override;

  // The picture of a file as the slides show it: decoded to fit `displayPixels` (never enlarged; an embedded preview
  // serves when large enough; empty: the full picture), as large as its pixels.
  static QImage slideImageForPath(const std::string& path, QSize displayPixels = {});
  // The pixels a slide needs: the slide view's size on the screen, grown by the display zoom (1.2).
  QSize slideDisplayPixels() const;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  void commonInit();
  void updateDataImageModels();
  void updateCaptionTexts();
  void toolbarInit();
  void layoutCaptions();
  bool isFormAlbum() const;

  void titleAndAddtionTextFieldAnimation();
  void hideTitleTextField();
  void hideTitleView();
  void showDesignFirstTextField();
  void hideDesignFirstTextField();
  void showDesignByTextField();
  void hideDesignBytextField();
  void addCaptionAnimation(KyTextField* field, const char* key);
  void removeCaptionAnimations(KyTextField* field);
  void performAfter(double seconds, std::function<void()> step);

  std::shared_ptr<KyDelayedPerform> scheduler_;
  std::set<KyDelayedPerform::Token> pending_;
  KySlideEditViewController* parentController_ = nullptr;
  QPointer<KySlideShowView> slideView_;
  KyTextField* titleTextField_ = nullptr;
  KyTextField* addtionTextField_ = nullptr;
  KyTextField* designFirstTextField_ = nullptr;
  KyTextField* designByTextField_ = nullptr;
  QWidget* bgView_ = nullptr;
  std::unique_ptr<KySlideShowAudioCore> audioCore_;
  std::shared_ptr<KySlideShowToolbarViewController> toolbarViewController_;
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels_;
  std::string tempTitle_;
  std::string tempAddtion_;
  bool loadOnce_ = false;
};
