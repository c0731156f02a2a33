#include "Lumarch/UserInterface/SlideShow/Player/KySlideShowViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <filesystem>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarView.h"
#include "Lumarch/ui/KyString.h"
#include "platform/audio/AudioOutput.h"
#include "platform/media/testing/MediaFiles.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/MediaClock.h"

namespace {

namespace fs = std::filesystem;
using Page = KySlideShowViewController;
using Keys = std::vector<std::string>;

// The slide clock, fired by the test.
class FakeTimer : public KySlideShowTimerSource {
 public:
  explicit FakeTimer(std::function<void()>* fire) : fire_(fire) {}
  ~FakeTimer() override { *fire_ = nullptr; }
  void setEventHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  void schedule(double, double, double) override {}
  void suspend() override { *fire_ = nullptr; }
  void resume() override { *fire_ = handler_; }
  void cancel() override { *fire_ = nullptr; }

 private:
  std::function<void()>* fire_;
  std::function<void()> handler_;
};

class KySlideShowViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halcyra-slide-page-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    clock_ = std::make_shared<KyManualDelayedPerform>();
    platform::MediaClock::drive(100.0);
  }
  void TearDown() override {
    page_.reset();
    platform::MediaClock::release();
    fs::remove_all(dir_);
  }

  std::shared_ptr<KyImageItemModel> picture(const std::string& name, QColor colour) {
    const fs::path path = dir_ / name;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(path));
  }

  std::shared_ptr<KySlideShowData> document(const std::string& uuid, std::int32_t signType, int images) {
    auto doc = std::make_shared<KySlideShowData>();
    doc->setUuid(uuid);
    doc->setTitle("春天的旅行");
    doc->setSubtitle("2024.04");
    doc->setSignType(signType);
    doc->setSignInfo("Design by 小林");
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < images; ++i) doc->imageList().push_back(picture("p" + std::to_string(i) + ".png", colours[i % 4]));
    return doc;
  }

  // The page over the document, its view made (not shown), its delayed steps on the test's clock.
  Page& make(std::shared_ptr<KySlideShowData> doc) {
    page_ = std::make_shared<Page>();
    page_->setDelayedPerform(clock_);
    page_->setShowData(std::move(doc));
    page_->view()->resize(640, 400);
    page_->slideView()->setTimerFactory([this] { return std::make_unique<FakeTimer>(&tick_); });
    page_->audioCore().setSinkFactory(
        [](const platform::audio::PcmFormat& format, std::string* error) -> std::unique_ptr<platform::audio::AudioSink> {
          auto sink = std::make_unique<platform::audio::NullAudioSink>(true);
          if (!sink->open(format, error)) return nullptr;
          return sink;
        });
    return *page_;
  }

  // One tick of the slide clock, and the main queue's follow-up (the shown-index calls).
  void tick(double seconds = 4.0) {
    platform::MediaClock::drive(platform::MediaClock::now() + seconds);
    ASSERT_TRUE(tick_);
    tick_();
    QApplication::processEvents();
  }

  fs::path dir_;
  std::shared_ptr<KyManualDelayedPerform> clock_;
  std::shared_ptr<Page> page_;
  std::function<void()> tick_;
};

TEST_F(KySlideShowViewControllerTest, AlbumCaptionsFollowTheirSchedule) {
  Page& p = make(document("album-1", KySlideShowData::kSignFirstSlide, 2));
  EXPECT_EQ(p.titleTextField()->text().toStdString(), "春天的旅行");
  EXPECT_TRUE(p.titleTextField()->isHidden());
  EXPECT_TRUE(p.bgView()->isHidden());
  p.slideViewDidShowIndex(*p.slideView(), 0);
  // 0 s: title, subtitle and signature fade in over the dimmed backdrop.
  EXPECT_FALSE(p.bgView()->isHidden());
  EXPECT_FALSE(p.titleTextField()->isHidden());
  EXPECT_FALSE(p.addtionTextField()->isHidden());
  EXPECT_EQ(p.captionAnimationKeys(p.titleTextField()), Keys{Page::kFadeInKey});
  EXPECT_EQ(p.captionAnimationKeys(p.addtionTextField()), Keys{Page::kFadeInKey});
  EXPECT_EQ(p.captionAnimationKeys(p.designFirstTextField()), Keys{Page::kFadeInKey});
  EXPECT_EQ(p.designFirstTextField()->text().toStdString(), "Design by 小林");
  clock_->advance(1.99);
  EXPECT_EQ(p.captionAnimationKeys(p.titleTextField()), Keys{Page::kFadeInKey});
  // 2 s: they fade out and the backdrop goes.
  clock_->advance(0.01);
  EXPECT_EQ(p.captionAnimationKeys(p.titleTextField()), Keys{Page::kFadeOutKey});
  EXPECT_EQ(p.captionAnimationKeys(p.designFirstTextField()), Keys{Page::kFadeOutKey});
  EXPECT_TRUE(p.bgView()->isHidden());
  EXPECT_FALSE(p.titleTextField()->isHidden());
  // 3.8 s: the title fields are hidden; 4 s: the fade-outs are gone.
  clock_->advance(1.8);
  EXPECT_TRUE(p.titleTextField()->isHidden());
  EXPECT_TRUE(p.addtionTextField()->isHidden());
  clock_->advance(0.2);
  EXPECT_TRUE(p.captionAnimationKeys(p.titleTextField()).empty());
  EXPECT_TRUE(p.captionAnimationKeys(p.designFirstTextField()).empty());
  EXPECT_EQ(clock_->pendingCount(), 0u);  // nothing left (the toolbar hid itself at 3 s)
  // Later slides show no captions.
  p.slideViewDidShowIndex(*p.slideView(), 1);
  EXPECT_TRUE(p.bgView()->isHidden());
  EXPECT_TRUE(p.titleTextField()->isHidden());
}

TEST_F(KySlideShowViewControllerTest, PlainSlideShowOnlyDimsBriefly) {
  Page& p = make(document("", KySlideShowData::kSignNone, 2));
  EXPECT_TRUE(p.titleTextField()->text().isEmpty());  // not from an album: no title
  p.slideViewDidShowIndex(*p.slideView(), 0);
  EXPECT_FALSE(p.bgView()->isHidden());
  EXPECT_TRUE(p.titleTextField()->isHidden());
  EXPECT_TRUE(p.captionAnimationKeys(p.designFirstTextField()).empty());
  clock_->advance(2.0);
  EXPECT_TRUE(p.bgView()->isHidden());
  clock_->advance(5.0);
  EXPECT_TRUE(p.bgView()->isHidden());
  EXPECT_TRUE(p.titleTextField()->isHidden());
}

TEST_F(KySlideShowViewControllerTest, ClosingSignatureShowsOnAnExtraBlackSlide) {
  Page& p = make(document("album-2", KySlideShowData::kSignClosingSlide, 3));
  ASSERT_EQ(p.slideViewImagesNumber(*p.slideView()), 4);
  EXPECT_FALSE(p.slideViewObjectAtIndex(*p.slideView(), 0).isNull());
  EXPECT_EQ(p.slideViewObjectAtIndex(*p.slideView(), 0).size(), QSize(64, 48));
  EXPECT_TRUE(p.slideViewObjectAtIndex(*p.slideView(), 3).isNull());
  // A picture larger than the screen is decoded for the screen (the zoom allowed for), never enlarged.
  QImage large(4000, 3000, QImage::Format_RGB32);
  large.fill(Qt::darkCyan);
  ASSERT_TRUE(large.save(QString::fromStdString((dir_ / "large.jpg").string())));
  const QSize need = p.slideDisplayPixels();
  ASSERT_FALSE(need.isEmpty());
  const QImage fitted = Page::slideImageForPath((dir_ / "large.jpg").string(), need);
  ASSERT_FALSE(fitted.isNull());
  EXPECT_LE(fitted.width(), need.width());
  EXPECT_LE(fitted.height(), need.height());
  EXPECT_TRUE(fitted.width() == need.width() || fitted.height() == need.height());
  EXPECT_EQ(Page::slideImageForPath((dir_ / "large.jpg").string()).size(), QSize(4000, 3000));
  EXPECT_TRUE(p.slideViewObjectAtIndex(*p.slideView(), 9).isNull());
  p.slideViewDidShowIndex(*p.slideView(), 3);
  EXPECT_FALSE(p.designByTextField()->isHidden());
  EXPECT_EQ(p.designByTextField()->text().toStdString(), "Design by 小林");
  EXPECT_FALSE(p.bgView()->isHidden());
  clock_->advance(2.4);
  EXPECT_EQ(p.captionAnimationKeys(p.designByTextField()), Keys{Page::kFadeInKey});
  clock_->advance(0.1);
  EXPECT_EQ(p.captionAnimationKeys(p.designByTextField()), Keys{Page::kFadeOutKey});
  EXPECT_TRUE(p.bgView()->isHidden());
  // Round again: the closing field goes.
  p.slideViewDidShowIndex(*p.slideView(), 0);
  EXPECT_TRUE(p.designByTextField()->isHidden());
  // Without a text of its own the signature names the product for a logged-out user.
  p.showData()->setSignInfo("");
  EXPECT_EQ(p.getDesignSignString(), KySlideShowData::alternativeSignInfo());
}

TEST_F(KySlideShowViewControllerTest, AnswersTheSlideViewsTimingsAndAnimations) {
  Page& p = make(document("", KySlideShowData::kSignFirstSlide, 1));
  KySlideShowView& v = *p.slideView();
  const struct {
    std::int64_t kind;
    double seconds;
  } durations[] = {{0, 1.0}, {1, 1.0}, {2, 5.0}, {7, 0.0}};
  for (const auto& d : durations) {
    EXPECT_EQ(p.slideViewAnimationDurationForAnimationKind(v, static_cast<KySlideShowAnimationKind>(d.kind)),
              d.seconds)
        << d.kind;
  }
  EXPECT_EQ(p.timeCrossInSlideView(v), 1.0);
  EXPECT_EQ(p.showDataSignType(), 1);
  auto host = v.backLayer();
  auto appear = p.slideViewAnimationForAnimationKind(v, KySlideShowAnimationKindAppear, host, 0);
  ASSERT_EQ(appear.size(), 1u);
  auto* fade = dynamic_cast<platform::BasicAnimation*>(appear[0].get());
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->keyPath(), "opacity");
  EXPECT_EQ(std::get<double>(*fade->fromValue()), 0.0);
  EXPECT_EQ(std::get<double>(*fade->toValue()), 1.0);
  EXPECT_FALSE(fade->isRemovedOnCompletion());
  auto display = p.slideViewAnimationForAnimationKind(v, KySlideShowAnimationKindDisplay, host, 0);
  ASSERT_EQ(display.size(), 2u);
  auto* scale = dynamic_cast<platform::BasicAnimation*>(display[0].get());
  auto* drift = dynamic_cast<platform::BasicAnimation*>(display[1].get());
  ASSERT_TRUE(scale && drift);
  EXPECT_EQ(scale->keyPath(), "transform.scale");
  EXPECT_EQ(std::get<double>(*scale->toValue()), 1.2);
  const auto from = std::get<platform::LayerPoint>(*drift->fromValue());
  const auto to = std::get<platform::LayerPoint>(*drift->toValue());
  EXPECT_EQ(from, host->position());
  EXPECT_EQ(to.x - from.x, 30.0);
  EXPECT_EQ(from.y - to.y, 30.0);
}

TEST_F(KySlideShowViewControllerTest, CommandsDriveTheSlidesAndTheMusic) {
  Page& p = make(document("", KySlideShowData::kSignNone, 3));
  // The music: a short tone in place of the installed background music.
  platform::media::testing::MediaSpec music;
  music.tones.push_back({});
  ASSERT_TRUE(platform::media::testing::writeMedia((dir_ / "music.wav").string(), "wav", music));
  p.audioCore().setAudioFileURL((dir_ / "music.wav").string());
  p.silentMode(true);  // before the music starts: it starts silent
  EXPECT_FALSE(p.loadOnce());
  p.viewDidAppear();
  EXPECT_TRUE(p.loadOnce());
  EXPECT_TRUE(p.isPlaying());
  EXPECT_EQ(p.playerControl(), &p);
  ASSERT_NE(p.audioCore().player(), nullptr);
  EXPECT_TRUE(p.audioCore().isPlaying());
  EXPECT_FLOAT_EQ(p.audioCore().player()->volume(), 0.0f);
  EXPECT_EQ(p.audioCore().musicLevel(), 0.0f);
  tick();
  EXPECT_EQ(p.slideView()->currentIndex(), 0);
  KySlideShowToolbarViewController* t = p.toolbarViewController();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type(), 0);
  // Pause from the toolbar: slides and music hold.
  t->pauseButtonNormal()->click();
  EXPECT_FALSE(p.isPlaying());
  EXPECT_FALSE(p.audioCore().isPlaying());
  // Pausing again changes nothing; next while paused shows the next slide still, the music stays paused.
  p.pause();
  EXPECT_FALSE(p.isPlaying());
  p.next();
  QApplication::processEvents();
  EXPECT_EQ(p.slideView()->currentIndex(), 1);
  EXPECT_FALSE(p.isPlaying());
  EXPECT_FALSE(p.audioCore().isPlaying());
  p.previous();
  QApplication::processEvents();
  EXPECT_EQ(p.slideView()->currentIndex(), 0);
  // Play from the toolbar.
  t->pauseButtonNormal()->click();
  EXPECT_TRUE(p.isPlaying());
  EXPECT_TRUE(p.audioCore().isPlaying());
  p.play();  // already playing: nothing
  EXPECT_TRUE(p.isPlaying());
  // The voice button (the toolbar still shows the music on): off, then on again.
  EXPECT_TRUE(t->isVoiceOn());
  t->voiceButtonNormal()->click();
  EXPECT_TRUE(p.audioCore().slientMode());
  t->voiceButtonNormal()->click();
  EXPECT_FALSE(p.audioCore().slientMode());
  EXPECT_FLOAT_EQ(p.audioCore().player()->volume(), 1.0f);
  // The window's pause shows on the toolbar too.
  p.pause();
  EXPECT_FALSE(t->isPlaying());
  // Closing releases the page: the slides stop, the music pauses.
  page_.reset();
}

// Offscreen grab of the playing page: the first slide fills the middle, the toolbar lies over the bottom.
TEST_F(KySlideShowViewControllerTest, GrabShowsTheSlideUnderTheToolbar) {
  Page& p = make(document("", KySlideShowData::kSignNone, 2));
  p.view()->show();  // the first showing starts the slides
  EXPECT_TRUE(p.loadOnce());
  tick(0.0);
  platform::MediaClock::drive(platform::MediaClock::now() + 2.0);  // past the 1 s fade-in
  QApplication::processEvents();
  const QImage shot = p.view()->grab().toImage();
  const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 3);
  EXPECT_GT(middle.red(), 200);  // the red first slide
  EXPECT_LT(middle.green(), 60);
  const QRect bar = p.toolbarViewController()->toolBarView()->geometry();
  const QColor panel = shot.pixelColor(bar.left() + 12, bar.top() + 28);
  EXPECT_LT(panel.red(), 150);  // the dark bar over the slide
  EXPECT_FALSE(p.bgView()->isHidden());  // the first slide dims briefly
}

TEST_F(KySlideShowViewControllerTest, ChosenStyleIsKeptInTheDocument) {
  auto doc = document("album-3", KySlideShowData::kSignNone, 1);
  Page& p = make(doc);
  EXPECT_EQ(p.dataForPlayStyleChoiceViewController(), doc.get());
  KySlideShowEffectData style;
  style.setIdentifier(1405);
  p.toolbarViewDidChangePlayStyle(p.toolbarViewController()->toolBarView(), style);
  EXPECT_EQ(doc->storedSlideAnimateType(), 1405);
}

}  // namespace
