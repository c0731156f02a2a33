// The painting view: a cross-fade of two layers grabbed half way, a scaled layer, hidden layers, and the pixmaps
// scaled once per contents and size.
#include "platform/ui/LayerHostView.h"

#include <gtest/gtest.h>

#include "platform/ui/MediaClock.h"

namespace {

using platform::BasicAnimation;
using platform::ImageLayerContents;
using platform::Layer;
using platform::LayerFillMode;
using platform::LayerHostView;
using platform::LayerTransaction;
using platform::MediaClock;

QImage solid(QColor c, int w = 400, int h = 300) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

std::shared_ptr<BasicAnimation> fade(double from, double to) {
  auto a = BasicAnimation::withKeyPath("opacity");
  a->setFromValue(from);
  a->setToValue(to);
  a->setDuration(1);
  a->setFillMode(LayerFillMode::Forwards);
  a->setRemovedOnCompletion(false);
  return a;
}

void expectColour(const QImage& img, QPoint at, QColor want, const char* what) {
  const QColor got = img.pixelColor(at);
  EXPECT_NEAR(got.red(), want.red(), 3) << what;
  EXPECT_NEAR(got.green(), want.green(), 3) << what;
  EXPECT_NEAR(got.blue(), want.blue(), 3) << what;
}

class LayerHostViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MediaClock::drive(10);
    view_.resize(200, 100);
    view_.layer()->setBackgroundColor(0xff000000);
    for (auto* l : {&below_, &above_}) {
      *l = Layer::create();
      (*l)->setFrame({0, 0, 200, 100});
      view_.layer()->addSublayer(*l);
    }
  }
  void TearDown() override { MediaClock::release(); }

  LayerHostView view_;
  std::shared_ptr<Layer> below_, above_;
};

TEST_F(LayerHostViewTest, CrossFadeHalfWayBlendsBothImagesOverTheBackdrop) {
  {
    LayerTransaction tx;
    below_->setContents(ImageLayerContents::fromImage(solid(Qt::red)));
    above_->setContents(ImageLayerContents::fromImage(solid(Qt::blue)));
    below_->addAnimation(fade(1, 0), "out");
    above_->addAnimation(fade(0, 1), "in");
  }
  EXPECT_TRUE(view_.isAnimating());
  MediaClock::drive(10.5);
  // Red at 0.5 over black, then blue at 0.5 over that.
  expectColour(view_.grab().toImage(), {100, 50}, QColor(64, 0, 128), "half way");
  MediaClock::drive(11);
  expectColour(view_.grab().toImage(), {100, 50}, QColor(0, 0, 255), "after the fade");
  EXPECT_FALSE(view_.isAnimating()) << "both fades have ended";
  above_->setHidden(true);
  below_->removeAllAnimations();
  expectColour(view_.grab().toImage(), {100, 50}, QColor(255, 0, 0), "hidden layer, own opacity");
}

TEST_F(LayerHostViewTest, ScaledLayerGrowsAboutItsCentreAndPixmapsAreScaledOncePerContentsAndSize) {
  const int before = view_.scaledPixmapCount();
  {
    LayerTransaction tx;
    above_->setContents(ImageLayerContents::fromImage(solid(Qt::green, 1600, 1200)));
    above_->setFrame({80, 30, 40, 40});
  }
  EXPECT_EQ(view_.scaledPixmapCount(), before + 1);
  auto grow = BasicAnimation::withKeyPath("transform.scale");
  grow->setFromValue(1.0);
  grow->setToValue(2.0);
  grow->setDuration(2);
  above_->addAnimation(grow, "grow");
  MediaClock::drive(11);
  const QImage img = view_.grab().toImage();
  expectColour(img, {100, 50}, Qt::green, "centre");
  expectColour(img, {73, 50}, Qt::green, "inside 1.5 x 40");
  expectColour(img, {67, 50}, Qt::black, "outside 1.5 x 40");
  EXPECT_EQ(view_.scaledPixmapCount(), before + 1) << "animating scales nothing again";
  above_->setFrame({0, 0, 100, 100});
  EXPECT_EQ(view_.scaledPixmapCount(), before + 2) << "a new size scales once";
}

}  // namespace
