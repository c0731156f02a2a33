#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/KyCloudServices.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"

namespace {

using Calls = std::vector<std::string>;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Records what the page asks of its player, in order; plays a story of `storyLength` seconds.
class RecordingPlayer : public KySlideStoryPlayer {
 public:
  void setDelegate(OvraStoryPlayerDelegate* d) override {
    delegate = d;
    calls.push_back(d ? "delegate" : "delegate none");
  }
  QWidget* playerView() override { return view; }
  void setThemeFile(const std::string& path) override { calls.push_back("theme " + path); }
  void setMediaItems(std::vector<std::shared_ptr<OvraStoryAsset>> assets) override {
    std::string line = "media";
    for (const auto& a : assets)
      line += std::string(a->type() == 2 ? " video:" : " picture:") + std::filesystem::path(a->filePath()).filename().string();
    calls.push_back(line);
  }
  void setFilter(const std::string& path) override { calls.push_back("filter " + path); }
  void play() override {
    calls.push_back("play");
    playing = true;
  }
  void pause() override {
    calls.push_back("pause");
    playing = false;
  }
  void seekTo(float seconds) override {
    char text[32];
    std::snprintf(text, sizeof text, "seek %.1f", static_cast<double>(seconds));
    calls.push_back(text);
  }
  void refreshFrame() override { calls.push_back("refresh"); }
  bool isPlaying() const override { return playing; }
  double duration() const override { return storyLength; }
  void destroy() override { *destroyed = true; }

  Calls take() { return std::exchange(calls, {}); }

  Calls calls;
  OvraStoryPlayerDelegate* delegate = nullptr;
  QWidget* view = new QWidget;  // handed to the page, which owns it once embedded
  bool playing = false;
  double storyLength = 60;
  std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
};

struct RecordingEditor : KySlideShowViewControllerDelegate {
  Calls calls;
  OvraStoryPlayer* endedPlayer = nullptr;
  void enterEditPlayerMode() override { calls.push_back("edit"); }
  void storyPlayerEnded(OvraStoryPlayer& player) override {
    calls.push_back("ended");
    endedPlayer = &player;
  }
};

// A story player that is never played: the identity the engine's callbacks carry.
std::shared_ptr<OvraStoryPlayer> idlePlayer() {
  static auto* player = [] {
    OvraStoryPlayer::Options options;
    options.bridge = std::make_shared<OvraStoryBridge>();
    return new std::shared_ptr<OvraStoryPlayer>(OvraStoryPlayer::create(std::move(options)));
  }();
  return *player;
}

class StoryPageTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KySlideShowEffectDefaultDatas::sharedInstance().setFoldersForTesting({}, HALCYRA_STORY_RESOURCES);
    KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateNone, {});
  }
  void TearDown() override {
    if (page_) {
      page_->setDelegate(nullptr);
      page_.reset();
    }
    KyFSTest::TearDown();
  }

  std::shared_ptr<KyImageItemModel> picture(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(write(name)));
  }
  std::shared_ptr<KyImageItemModel> clip(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSVideoItem::createNewFileNodeWithURL(write(name)));
  }

  std::shared_ptr<KySlideShowData> document(KySlideShowData::Slides slides, std::int64_t style = 1401) {
    auto doc = std::make_shared<KySlideShowData>();
    doc->setUuid("album-1");
    doc->setTitle("夏天");
    doc->setSubtitle("海边");
    doc->setHeadSignInfo("封面");
    doc->setSignInfo("Design by 小明");
    doc->setSignDescription("Thanks for watching !");
    doc->setSlideAnimateType(style);
    doc->imageList() = std::move(slides);
    return doc;
  }

  // A page over a recording player, with its view loaded (as the editor makes it: document first).
  void makePage(std::shared_ptr<KySlideShowData> doc, bool inEditor = true) {
    page_ = std::make_shared<KySlideStoryViewController>(
        [this] {
          auto p = std::make_shared<RecordingPlayer>();
          player_ = p.get();
          return p;
        },
        [] { return std::make_unique<KySlideShowAudioCore>(); });
    page_->setDelegate(&editor_);
    page_->setShowData(std::move(doc));
    page_->setIsNeedEdit(inEditor);
    page_->view()->resize(1280, 768);
    settle();
  }

  Calls handOver(const KySlideShowData& doc) {
    return {"theme " + doc.templateFilePath(), "media", "filter " + doc.filterFilePath()};
  }

  RecordingEditor editor_;
  RecordingPlayer* player_ = nullptr;  // owned by the page
  std::shared_ptr<KySlideStoryViewController> page_;
};

TEST_F(StoryPageTest, HandsTheDocumentToTheStoryEngineInOrder) {
  auto doc = document({picture("a.jpg"), clip("b.mp4"), std::make_shared<KyImageItemModel>(), picture("c.png"),
                       clip("d.mov")});
  makePage(doc);
  ASSERT_TRUE(player_);
  const Calls expected = {"delegate",
                          "pause",
                          "refresh",
                          "theme " + doc->templateFilePath(),
                          "media picture:a.jpg video:b.mp4 picture:c.png video:d.mov",
                          "filter " + doc->filterFilePath()};
  EXPECT_EQ(player_->take(), expected);
  EXPECT_NE(doc->templateFilePath().find("guangyingushi/template.json"), std::string::npos);
  EXPECT_NE(doc->filterFilePath().find("guangyingushi/filter.png"), std::string::npos);
  // The captions the template reads, and the style's music beside the story.
  const anim::CaptionTexts captions = OvraTempleteManager::sharedInstance().captionTexts();
  EXPECT_EQ(captions.title, "夏天");
  EXPECT_EQ(captions.subtitle, "海边");
  EXPECT_EQ(captions.headUser, "封面");
  EXPECT_EQ(captions.user, "Design by 小明");
  EXPECT_EQ(captions.words, "Thanks for watching !");
  // No album date: the opening caption's date is the first slide's shot date.
  const auto shot = doc->imageAssets().front()->creationDate();
  ASSERT_TRUE(shot);
  ASSERT_TRUE(captions.date);
  EXPECT_EQ(*captions.date, static_cast<std::int64_t>(shot->timeIntervalSince1970()));
  EXPECT_EQ(page_->audioCore()->audioFileURL(), doc->musicFileURL().string());
  EXPECT_FALSE(page_->userControled());

  // A new document is handed over to the same player; a memory's own date wins over its slides'.
  auto other = document({picture("e.jpg")}, 1408);
  other->setAlbumDate(platform::Date::fromTimeIntervalSince1970(1735639509));
  page_->setShowData(other);
  EXPECT_EQ(player_->take(), (Calls{"theme " + other->templateFilePath(), "media picture:e.jpg",
                                    "filter " + other->filterFilePath()}));
  EXPECT_EQ(page_->audioCore()->audioFileURL(), other->musicFileURL().string());
  EXPECT_EQ(OvraTempleteManager::sharedInstance().captionTexts().date, std::optional<std::int64_t>(1735639509));
}

TEST_F(StoryPageTest, SeeksStayInsideTheStory) {
  makePage(document({picture("a.jpg")}));
  struct Row {
    const char* what;
    double storyLength;
    double now;
    bool next;
    const char* seek;
  };
  const Row rows[] = {
      {"next in the middle", 60, 30, true, "seek 35.0"},
      {"next 3 s before the end", 60, 57, true, "seek 59.9"},
      {"previous in the middle", 60, 30, false, "seek 25.0"},
      {"previous in the first 5 s", 60, 3, false, "seek 0.0"},
      {"next before a story is built", 0, 0, true, "seek 0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    player_->storyLength = row.storyLength;
    player_->playing = true;
    page_->storyPlayerProgressUpdate(*idlePlayer(), row.now);
    player_->take();
    row.next ? page_->next() : page_->previous();
    EXPECT_EQ(player_->take(), Calls{row.seek});
  }
  // A paused story plays on after a seek.
  player_->storyLength = 60;
  page_->pause();
  player_->take();
  page_->next();
  EXPECT_EQ(player_->take(), (Calls{"seek 5.0", "play"}));
  EXPECT_TRUE(page_->audioCore()->isPlaying() || page_->audioCore()->audioFileURL().empty());
}

TEST_F(StoryPageTest, TheViewShowsFromTheFirstFrameAndTheEndIsPassedOn) {
  makePage(document({picture("a.jpg"), picture("b.jpg")}));
  EXPECT_FALSE(page_->isPlayerViewShown());
  EXPECT_TRUE(page_->indicator()->isAnimating());
  // Until the story draws, the area is black around the spinner.
  const QImage loading = page_->slideView()->grab().toImage();
  EXPECT_EQ(loading.pixelColor(4, 4), QColor(Qt::black));
  EXPECT_EQ(loading.pixelColor(loading.width() - 4, 4), QColor(Qt::black));
  auto* toolbar = page_->toolbarViewController();
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->type(), 1);
  EXPECT_EQ(player_->view->parentWidget(), page_->slideView());

  page_->storyPlayerProgressUpdate(*idlePlayer(), 1.5);
  EXPECT_TRUE(page_->isPlayerViewShown());
  EXPECT_DOUBLE_EQ(page_->currentTime(), 1.5);
  EXPECT_TRUE(toolbar->isPlaying());

  page_->audioCore()->play();
  page_->storyPlayerEnded(*idlePlayer());
  EXPECT_FALSE(toolbar->isPlaying());
  EXPECT_TRUE(toolbar->isEnd());
  EXPECT_FALSE(toolbar->showNextButton()->isEnabled());
  EXPECT_FALSE(page_->audioCore()->isPlaying());
  EXPECT_EQ(editor_.calls, Calls{"ended"});
  EXPECT_EQ(editor_.endedPlayer, idlePlayer().get());

  // The edit button asks the editor to edit.
  page_->toolbarViewEditButtonDidClicked(toolbar->toolBarView(), toolbar->editButton());
  EXPECT_EQ(editor_.calls, (Calls{"ended", "edit"}));
}

// A turning spinner repaints the window every tick: it stops for good once the story covers it.
TEST_F(StoryPageTest, TheSpinnerStopsWhenTheStoryShows) {
  makePage(document({picture("a.jpg")}));
  page_->view()->show();
  settle();
  KySpinningProgressIndicator* spinner = page_->indicator();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_FALSE(spinner->isFadingOut());

  page_->storyPlayerProgressUpdate(*idlePlayer(), 0.1);
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_TRUE(!spinner->isAnimating() || spinner->isFadingOut());

  // Neither later frames, the story's end nor showing the page again bring it back.
  page_->storyPlayerProgressUpdate(*idlePlayer(), 0.2);
  page_->storyPlayerEnded(*idlePlayer());
  page_->view()->hide();
  page_->view()->show();
  settle();
  EXPECT_FALSE(spinner->isVisible());
  page_->view()->hide();
}

TEST_F(StoryPageTest, ShowingThePageAgainLeavesAUserPauseAlone) {
  makePage(document({picture("a.jpg")}), false);
  EXPECT_EQ(page_->toolbarViewController()->type(), 0);
  // Asked for inside the editor after the view was made: the bar with the edit button replaces it.
  page_->setIsNeedEdit(true);
  ASSERT_EQ(page_->toolbarViewController()->type(), 1);
  EXPECT_EQ(page_->toolbarViewController()->view()->parentWidget(), page_->slideView());
  EXPECT_EQ(page_->slideView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
  page_->setIsNeedEdit(false);
  player_->take();
  page_->viewDidAppear();
  EXPECT_EQ(player_->take(), Calls{"play"});

  page_->toolbarViewPlayButtonDidClicked(nullptr, nullptr, false);
  EXPECT_TRUE(page_->userControled());
  page_->viewDidAppear();
  EXPECT_EQ(player_->take(), Calls{"pause"});

  // Replay goes through pause, so it too leaves the page to the user.
  page_->toolbarViewPlayButtonDidClicked(nullptr, nullptr, true);
  page_->replay();
  EXPECT_EQ(player_->take(), (Calls{"play", "pause", "seek 0.0", "play"}));
  EXPECT_TRUE(page_->userControled());
  // Music: the voice button's state silences it or gives it back.
  page_->toolbarViewVoiceButtonDidClicked(nullptr, nullptr, false);
  EXPECT_TRUE(page_->audioCore()->slientMode());
  page_->toolbarViewVoiceButtonDidClicked(nullptr, nullptr, true);
  EXPECT_FALSE(page_->audioCore()->slientMode());
}

TEST_F(StoryPageTest, AnotherStyleRestartsTheStoryWithItsFilesAndTheSameCaptions) {
  auto doc = document({picture("a.jpg"), clip("b.mp4")});
  makePage(doc);
  player_->take();
  const std::string oldMusic = page_->audioCore()->audioFileURL();
  const std::string oldTemplate = doc->templateFilePath();
  const KySlideShowEffectData* style = KySlideShowEffectDefaultDatas::sharedInstance().effectData(1408);
  ASSERT_TRUE(style);
  page_->toolbarViewDidChangePlayStyle(page_->toolbarViewController()->toolBarView(), *style);
  EXPECT_EQ(doc->slideAnimateType(), 1408);
  const Calls expected = {"pause",
                          "theme " + doc->templateFilePath(),
                          "media picture:a.jpg video:b.mp4",
                          "filter " + doc->filterFilePath(),
                          "pause",
                          "seek 0.0",
                          "play"};
  EXPECT_EQ(player_->take(), expected);
  EXPECT_NE(doc->templateFilePath(), oldTemplate);
  EXPECT_NE(page_->audioCore()->audioFileURL(), oldMusic);
  EXPECT_EQ(OvraTempleteManager::sharedInstance().captionTexts().title, "夏天");
  EXPECT_TRUE(page_->userControled());
  // The toolbar reads the page's document.
  EXPECT_EQ(page_->dataForPlayStyleChoiceViewController(), doc.get());
}

TEST_F(StoryPageTest, PreviewHidesTheToolbarAndPlayModeShowsIt) {
  auto doc = document({picture("a.jpg")});
  makePage(doc);
  page_->view()->show();
  settle();
  player_->take();
  page_->previewStorySetup();
  EXPECT_TRUE(page_->toolbarViewController()->view()->isHidden());
  Calls expected = handOver(*doc);
  expected[1] = "media picture:a.jpg";
  for (const char* c : {"pause", "seek 0.0", "play"}) expected.push_back(c);
  EXPECT_EQ(player_->take(), expected);
  page_->playStorySetup();
  EXPECT_FALSE(page_->toolbarViewController()->view()->isHidden());
  EXPECT_EQ(player_->take(), expected);
}

TEST_F(StoryPageTest, APageWhoseViewWentFirstStaysQuiet) {
  makePage(document({picture("a.jpg")}));
  // The editor may delete the page's view before it lets the page go; the player still calls back.
  delete page_->view();
  page_->storyPlayerProgressUpdate(*idlePlayer(), 2.0);
  page_->storyPlayerEnded(*idlePlayer());
  page_->setIsNeedEdit(false);
  page_->setShowData(document({picture("b.jpg")}));
  EXPECT_DOUBLE_EQ(page_->currentTime(), 2.0);
  EXPECT_EQ(editor_.calls, Calls{"ended"});
  EXPECT_EQ(page_->toolbarViewController(), nullptr);
}

TEST_F(StoryPageTest, ThePlayerIsDestroyedOffTheMainThreadWhenThePageGoes) {
  makePage(document({picture("a.jpg")}));
  const auto destroyed = player_->destroyed;
  page_->setDelegate(nullptr);
  page_.reset();
  // The program's end waits for it before the display closes.
  KySlideStoryViewController::waitForReleasedPlayers();
  EXPECT_TRUE(*destroyed);
}

}  // namespace
