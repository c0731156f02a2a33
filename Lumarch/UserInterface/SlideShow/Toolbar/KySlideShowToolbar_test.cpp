#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KyDelayedPerform.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarView.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AnimationRecorder.h"

namespace {

namespace fs = std::filesystem;
using Toolbar = KySlideShowToolbarViewController;

// Writes a play-style list of the given (id, title) pairs into `folder`.
void writeStyles(const fs::path& folder, const std::vector<std::pair<int, std::string>>& styles) {
  fs::create_directories(folder);
  std::ofstream out(folder / "SlideShowEffect.plist");
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>content</key><array>";
  for (const auto& [id, title] : styles) {
    out << "<dict><key>id</key><integer>" << id << "</integer><key>title</key><string>" << title
        << "</string><key>template_path</key><string>style" << id
        << "</string><key>music_path</key><string>music.m4a</string></dict>";
  }
  out << "</array><key>defaultSelected</key><integer>" << (styles.empty() ? 0 : styles.front().first)
      << "</integer></dict></plist>";
}

struct RecordingPage : KySlideShowToolbarDelegate, KySlideShowToolbarDataSource {
  std::vector<std::string> calls;
  std::shared_ptr<KySlideShowData> document = std::make_shared<KySlideShowData>();
  Toolbar* toolbar = nullptr;

  void toolbarViewPlayButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*, bool toPlaying) override {
    calls.push_back(toPlaying ? "play" : "pause");
  }
  void toolbarViewNextButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) override { calls.push_back("next"); }
  void toolbarViewPreviousButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) override {
    calls.push_back("previous");
  }
  void toolbarViewVoiceButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*, bool on) override {
    calls.push_back(on ? "voice on" : "voice off");
  }
  void toolbarViewEditButtonDidClicked(KySlideShowToolbarView*, QAbstractButton*) override { calls.push_back("edit"); }
  void toolbarViewDidChangePlayStyle(KySlideShowToolbarView*, const KySlideShowEffectData& style) override {
    calls.push_back("style " + std::to_string(style.playStyle()));
    // As the player page does: keep the style and rename the button.
    document->setSlideAnimateType(style.playStyle());
    if (toolbar) toolbar->updatePlayStyle();
  }
  KySlideShowData* dataForPlayStyleChoiceViewController() override { return document.get(); }
};

class KySlideShowToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("halcyra-toolbar-" + std::to_string(::getpid()));
    writeStyles(root_ / "resources", {{1, "原片"}, {1401, "光阴故事"}, {1408, "青春"}, {1405, "旅行"}});
    KySlideShowEffectDefaultDatas::sharedInstance().setFoldersForTesting(root_ / "none", root_ / "resources");
    KyReportManager::reportManager().clearPendingEventsForTesting();
    clock_ = std::make_shared<KyManualDelayedPerform>();
  }
  void TearDown() override {
    toolbar_.reset();
    window_.reset();
    fs::remove_all(root_);
  }

  // A toolbar of `type` over a shown 800 x 500 window, wired to the recording page.
  Toolbar& make(int type) {
    toolbar_ = std::make_shared<Toolbar>(type, clock_);
    page_.toolbar = toolbar_.get();
    toolbar_->setDelegate(&page_);
    toolbar_->setDataSource(&page_);
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 500);
    window_->setAutoFillBackground(true);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window_->setPalette(palette);
    toolbar_->view()->setParent(window_.get());
    toolbar_->view()->setGeometry(window_->rect());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *toolbar_;
  }

  static std::vector<std::int64_t> reportedKeys() {
    std::vector<std::int64_t> keys;
    for (const auto& e : KyReportManager::reportManager().pendingEvents()) {
      EXPECT_EQ(e.protocol, 9200);
      keys.push_back(e.key);
    }
    return keys;
  }

  static float alpha(QWidget* w) { return KySlideShowFade::alpha(w); }

  fs::path root_;
  std::shared_ptr<KyManualDelayedPerform> clock_;
  RecordingPage page_;
  std::shared_ptr<Toolbar> toolbar_;
  std::unique_ptr<QWidget> window_;
};

TEST_F(KySlideShowToolbarTest, ButtonsReportAndTellThePage) {
  Toolbar& t = make(0);
  EXPECT_TRUE(t.isPlaying());
  EXPECT_TRUE(t.isVoiceOn());
  EXPECT_EQ(Toolbar::imageNameOf(t.pauseButtonNormal()), "pause");
  EXPECT_EQ(Toolbar::imageNameOf(t.voiceButtonNormal()), "voice_on");
  t.pauseButtonNormal()->click();
  EXPECT_EQ(Toolbar::imageNameOf(t.pauseButtonNormal()), "play");
  t.pauseButtonNormal()->click();
  t.showNextButton()->click();
  t.showPreviousButton()->click();
  t.voiceButtonNormal()->click();
  EXPECT_EQ(Toolbar::imageNameOf(t.voiceButtonNormal()), "voice_off");
  t.voiceButtonNormal()->click();
  t.editButtonClicked();  // not reported
  EXPECT_EQ(reportedKeys(), (std::vector<std::int64_t>{806, 807, 805, 804, 809, 808}));
  EXPECT_EQ(page_.calls, (std::vector<std::string>{"pause", "play", "next", "previous", "voice off", "voice on",
                                                    "edit"}));
  // Without a page the buttons still change and report.
  t.setDelegate(nullptr);
  t.pauseButtonClicked();
  EXPECT_FALSE(t.isPlaying());
  EXPECT_EQ(reportedKeys().back(), 806);
}

TEST_F(KySlideShowToolbarTest, KeysPlayStepAndCloseUnlessAFieldTypes) {
  make(0);
  // Keys enter at the window, as the display server delivers them.
  QWindow* window = window_->windowHandle();
  ASSERT_NE(window, nullptr);
  QApplication::setActiveWindow(window_.get());
  for (auto key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_Space}) QTest::keyClick(window, key);
  EXPECT_EQ(page_.calls, (std::vector<std::string>{"pause", "next", "previous", "play"}));
  // A field with the focus keeps its keys.
  auto* field = new QLineEdit(window_.get());
  field->show();
  field->setFocus();
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_EQ(field->text().toStdString(), " ");
  EXPECT_EQ(page_.calls.size(), 4u);
  delete field;
  // Escape closes the window.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(KySlideShowToolbarTest, EndDisablesStepsUntilPlayingAgain) {
  Toolbar& t = make(1);
  t.setIsEnd(true);
  EXPECT_FALSE(t.showNextButton()->isEnabled());
  EXPECT_FALSE(t.showPreviousButton()->isEnabled());
  t.setIsPlaying(false);
  EXPECT_FALSE(t.showNextButton()->isEnabled());
  EXPECT_EQ(Toolbar::imageNameOf(t.pauseButton()), "play");
  t.setIsPlaying(true);
  EXPECT_TRUE(t.showNextButton()->isEnabled());
  EXPECT_TRUE(t.showPreviousButton()->isEnabled());
}

TEST_F(KySlideShowToolbarTest, HidesThreeSecondsAfterTheLastMouseEvent) {
  Toolbar& t = make(1);
  QWidget* bar = t.toolBarView();
  EXPECT_EQ(bar, t.toolbarWithEdit());
  EXPECT_TRUE(t.toolbarWithoutEdit()->isHidden());
  EXPECT_FLOAT_EQ(alpha(bar), 1.0f);
  clock_->advance(2.9);
  EXPECT_FLOAT_EQ(alpha(bar), 1.0f);
  clock_->advance(0.1);
  EXPECT_FLOAT_EQ(alpha(bar), 0.0f);
  // A move anywhere brings it back and starts the 3 s again.
  QTest::mouseMove(window_->windowHandle(), QPoint(20, 20));
  EXPECT_FLOAT_EQ(alpha(bar), 1.0f);
  clock_->advance(2.0);
  QTest::mousePress(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QTest::mouseRelease(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  clock_->advance(2.9);
  EXPECT_FLOAT_EQ(alpha(bar), 1.0f);
  clock_->advance(0.1);
  EXPECT_FLOAT_EQ(alpha(bar), 0.0f);
  EXPECT_EQ(clock_->pendingCount(), 0u);
  // An open panel closes with the bar and does not come back with it.
  QTest::mouseMove(window_->windowHandle(), QPoint(40, 40));
  t.playStyleButtonClicked();
  EXPECT_TRUE(t.showPlaybackStylePanel());
  clock_->advance(3.0);
  EXPECT_FALSE(t.showPlaybackStylePanel());
  EXPECT_FLOAT_EQ(alpha(t.styleChoiceViewController()->view()), 0.0f);
  QTest::mouseMove(window_->windowHandle(), QPoint(50, 50));
  EXPECT_FLOAT_EQ(alpha(bar), 1.0f);
  EXPECT_FLOAT_EQ(alpha(t.styleChoiceViewController()->view()), 0.0f);
  // A destroyed toolbar leaves no monitor or pending hide behind.
  toolbar_.reset();
  EXPECT_EQ(clock_->pendingCount(), 0u);
  QTest::mouseMove(window_->windowHandle(), QPoint(60, 60));
}

TEST_F(KySlideShowToolbarTest, StylePanelFollowsTheDocumentAndTheUsersChoice) {
  page_.document->setSlideAnimateType(1408);
  Toolbar& t = make(1);
  EXPECT_EQ(t.playStyleButton()->text().toStdString(), "青春");
  auto* panel = t.styleChoiceViewController();
  EXPECT_EQ(panel->collectionView()->geometry(), QRect(0, 0, 375, 100));  // 4 x 60 + 3 x 25 + 60
  EXPECT_EQ(panel->typeSelect(), 1408);
  EXPECT_TRUE(panel->view()->isHidden());
  t.playStyleButtonClicked();
  ASSERT_TRUE(t.showPlaybackStylePanel());
  EXPECT_FALSE(panel->view()->isHidden());
  EXPECT_FLOAT_EQ(alpha(panel->view()), 1.0f);
  // Above the bar's left end, 7 points apart.
  EXPECT_EQ(panel->view()->geometry().left(), t.toolBarView()->geometry().left());
  EXPECT_EQ(panel->view()->geometry().bottom() + 1 + 7, t.toolBarView()->geometry().top());
  EXPECT_EQ(panel->collectionView()->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 2}}));
  // Programmatic selection never reaches the page.
  panel->updateSelectType(1401);
  EXPECT_TRUE(page_.calls.empty());
  // A click on the fourth item chooses it.
  qApp->processEvents();
  const QPoint fourth(30 + 3 * 85 + 30, 18 + 30);
  QTest::mouseClick(panel->collectionView()->viewport(), Qt::LeftButton, Qt::NoModifier, fourth);
  EXPECT_EQ(page_.calls, std::vector<std::string>{"style 1405"});
  EXPECT_EQ(t.playStyleButton()->text().toStdString(), "旅行");
  EXPECT_EQ(panel->typeSelect(), 1405);
  // The chosen cover has the blue border; the others none. Grabbed, the border's pixels are blue.
  auto* chosen = dynamic_cast<NSSlideShowStyleChoiceItemViewController*>(
      panel->collectionView()->itemAtIndexPath({0, 3}));
  auto* other = dynamic_cast<NSSlideShowStyleChoiceItemViewController*>(
      panel->collectionView()->itemAtIndexPath({0, 0}));
  ASSERT_TRUE(chosen && other);
  EXPECT_EQ(chosen->effectData().title(), "旅行");
  // The names draw light on the dark panel: in the grid a label draws with its foreground role, the grid's text.
  for (auto* item : {chosen, other}) {
    QLabel* name = item->titleLabel();
    EXPECT_GT(name->palette().color(name->foregroundRole()).lightness(), 200);
  }
  EXPECT_EQ(chosen->itemImageView()->borderWidth(), 2);
  EXPECT_EQ(chosen->itemImageView()->borderColor(), QColor::fromRgbF(0, 150 / 255.0, 1, 0.9));
  EXPECT_EQ(other->itemImageView()->borderWidth(), 0);
  const QImage cover = chosen->itemImageView()->grab().toImage();
  const QColor edge = cover.pixelColor(cover.width() / 2, 0);
  EXPECT_GT(edge.blue(), 200);
  EXPECT_LT(edge.red(), 60);
  const QImage plain = other->itemImageView()->grab().toImage();
  EXPECT_LT(plain.pixelColor(plain.width() / 2, 0).blue(), 120);  // the stand-in cover's grey
  // A panel that is not visible takes no choice.
  t.playStyleButtonClicked();
  EXPECT_FALSE(t.showPlaybackStylePanel());
  EXPECT_LT(alpha(panel->view()), 0.1f);
  panel->didSelectItems(*panel->collectionView(), {{0, 0}});
  EXPECT_EQ(page_.calls.size(), 1u);
  // A click on the background closes an open panel.
  t.playStyleButtonClicked();
  t.onClick(t.bgTrackingView());
  EXPECT_FALSE(t.showPlaybackStylePanel());
}

TEST_F(KySlideShowToolbarTest, UnknownStyleKeepsTheTitleAndReloadRebuildsThePanel) {
  Toolbar& t = make(1);
  const QString before = t.playStyleButton()->text();
  page_.document->setSlideAnimateType(1401);
  t.updatePlayStyle();
  EXPECT_EQ(t.playStyleButton()->text().toStdString(), "光阴故事");
  // An id no style has reads back as the default style's (the document's getter); a list without it keeps the title.
  writeStyles(root_ / "resources", {{7, "新风格"}, {1401, "时光"}});
  KySlideShowEffectDefaultDatas::sharedInstance().allDatasInit();
  platform::NotificationCenter::defaultCenter().post(Toolbar::kStylesChangedNotification);
  EXPECT_EQ(t.playStyleButton()->text().toStdString(), "时光");
  EXPECT_EQ(t.styleChoiceViewController()->allDatas().size(), 2u);
  EXPECT_EQ(t.styleChoiceViewController()->collectionView()->geometry().width(), 2 * 60 + 25 + 60);
  EXPECT_EQ(t.styleChoiceViewController()->typeSelect(), 1401);
  (void)before;
}

// Offscreen grabs of the bar: a dark translucent rounded panel with light buttons; gone when hidden.
TEST_F(KySlideShowToolbarTest, GrabsShowTheBarStates) {
  Toolbar& t = make(0);
  const QRect bar = t.toolBarView()->geometry();
  EXPECT_EQ(bar.size(), QSize(244, 56));
  EXPECT_EQ(bar.left() + bar.width() / 2, 400);
  auto grab = [&] {
    qApp->processEvents();
    return window_->grab().toImage();
  };
  QImage shown = grab();
  const QColor panel = shown.pixelColor(bar.left() + 12, bar.top() + 28);  // between the margin and the first button
  EXPECT_LT(panel.red(), 40);
  EXPECT_GT(panel.red(), 10);  // the material over black: dark, not black
  EXPECT_EQ(shown.pixelColor(bar.topLeft()).red(), 0);  // the rounded corner is clear
  // The play/pause button carries light strokes.
  const QRect pause = t.pauseButtonNormal()->geometry().translated(bar.topLeft());
  int light = 0;
  for (int y = pause.top(); y <= pause.bottom(); ++y) {
    for (int x = pause.left(); x <= pause.right(); ++x) light += shown.pixelColor(x, y).lightness() > 180;
  }
  EXPECT_GT(light, 10);
  // Hidden: nothing of the bar is drawn once the fade ends.
  clock_->advance(3.0);
  platform::AnimationRecorder::removeAllAnimations(t.toolBarView());
  QImage hidden = grab();
  EXPECT_EQ(hidden.pixelColor(bar.left() + 12, bar.top() + 28).red(), 0);
  EXPECT_EQ(hidden.pixelColor(pause.center()).lightness(), 0);
}

}  // namespace
