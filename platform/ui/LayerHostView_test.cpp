// The painting view: a cross-fade of two layers grabbed half way, a scaled layer, hidden layers, the pixmaps
// scaled once per contents and size, and frames drawn in one pass against QPainter's own drawing of the same tree.
#include "platform/ui/LayerHostView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "platform/ui/MediaClock.h"

namespace {

using platform::BasicAnimation;
using platform::ImageLayerContents;
using platform::Layer;
using platform::LayerFillMode;
using platform::LayerHostView;
using platform::LayerTransaction;
using platform::MediaClock;

// Opaque by format, so layers with these pictures qualify for the one-pass frame. The default size
// differs from the fixture's layers, which makes the view scale the picture; one plain colour
// stays the same through that.
QImage solid(QColor c, int w = 400, int h = 300) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// Holds its last value after the end: fade(1, 0) keeps a layer invisible until the animation is
// removed, whatever the layer's own opacity is.
std::shared_ptr<BasicAnimation> fade(double from, double to) {
  auto a = BasicAnimation::withKeyPath("opacity");
  a->setFromValue(from);
  a->setToValue(to);
  a->setDuration(1);
  a->setFillMode(LayerFillMode::Forwards);
  a->setRemovedOnCompletion(false);
  return a;
}

// Allows three levels per channel for rounding in scaling and blending. Alpha is not compared.
void expectColour(const QImage& img, QPoint at, QColor want, const char* what) {
  const QColor got = img.pixelColor(at);
  EXPECT_NEAR(got.red(), want.red(), 3) << what;
  EXPECT_NEAR(got.green(), want.green(), 3) << what;
  EXPECT_NEAR(got.blue(), want.blue(), 3) << what;
}

class LayerHostViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands at 10 until a test drives it on, so animations added before that begin at
    // 10 and the times in the tests can be exact.
    MediaClock::drive(10);
    view_.resize(200, 100);
    view_.layer()->setBackgroundColor(0xff000000);
    // Order matters: sublayers are painted in the order they were added, so above_ covers below_.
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
    // Contents and fades reach the view as one change when the transaction closes; that change
    // starts the frame timer, which isAnimating reports.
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
  // Driving the clock calls the view's observer at once, so the tree is advanced and the timer
  // stopped before the checks below, without an event loop.
  MediaClock::drive(11);
  expectColour(view_.grab().toImage(), {100, 50}, QColor(0, 0, 255), "after the fade");
  EXPECT_FALSE(view_.isAnimating()) << "both fades have ended";
  above_->setHidden(true);
  // The ended fade still holds below_ at 0. Only its removal brings back the layer's own opacity,
  // and with above_ hidden the red shows in full.
  below_->removeAllAnimations();
  expectColour(view_.grab().toImage(), {100, 50}, QColor(255, 0, 0), "hidden layer, own opacity");
}

TEST_F(LayerHostViewTest, ScaledLayerGrowsAboutItsCentreAndPixmapsAreScaledOncePerContentsAndSize) {
  const int before = view_.scaledPixmapCount();
  {
    // Without the transaction the picture would first be scaled to the old 200 x 100 frame and
    // then again to 40 x 40, and the count would rise by two.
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
  // One of two seconds has passed, so the scale is 1.5 and the 40 wide layer spans 60 about its
  // centre at 100: columns 70 to 130. Column 73 is inside, 67 outside.
  MediaClock::drive(11);
  const QImage img = view_.grab().toImage();
  expectColour(img, {100, 50}, Qt::green, "centre");
  expectColour(img, {73, 50}, Qt::green, "inside 1.5 x 40");
  expectColour(img, {67, 50}, Qt::black, "outside 1.5 x 40");
  EXPECT_EQ(view_.scaledPixmapCount(), before + 1) << "animating scales nothing again";
  above_->setFrame({0, 0, 100, 100});
  EXPECT_EQ(view_.scaledPixmapCount(), before + 2) << "a new size scales once";
}

TEST_F(LayerHostViewTest, MarkedOpaqueOnlyWhileTheRootPaintsEveryPixel) {
  view_.grab();  // delivers the pending resize, after which the root is as large as the widget
  EXPECT_TRUE(view_.testAttribute(Qt::WA_OpaquePaintEvent)) << "opaque black root";
  view_.layer()->setBackgroundColor(0x80000000);
  EXPECT_FALSE(view_.testAttribute(Qt::WA_OpaquePaintEvent)) << "translucent root colour";
  view_.layer()->setBackgroundColor(0xff000000);
  // The fade begins at full opacity, yet the mark must go at once: having an animation on the root
  // is enough, whatever it shows at the moment.
  view_.layer()->addAnimation(fade(1, 0.5), "fade");
  EXPECT_FALSE(view_.testAttribute(Qt::WA_OpaquePaintEvent)) << "the root itself fades";
  view_.layer()->removeAllAnimations();
  EXPECT_TRUE(view_.testAttribute(Qt::WA_OpaquePaintEvent));
  view_.layer()->setBackgroundColor(std::nullopt);
  EXPECT_FALSE(view_.testAttribute(Qt::WA_OpaquePaintEvent)) << "no root colour";
}

// Smooth gradients with fine detail, so that a sampling off by a pixel or a wrong weight shows.
QImage photoLike(int w, int h, int seed, bool translucent = false) {
  // The translucent picture uses plain, not premultiplied, ARGB because setPixel is given
  // unmultiplied colours. The view premultiplies its own copy.
  QImage img(w, h, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Runs from 80 at the left to below 250 at the right, so no pixel is opaque and the view
      // keeps the alpha format.
      const int alpha = translucent ? 80 + (x * 170 / w) : 255;
      // The seed shifts red and blue so that the two layers of a case differ. The masks wrap
      // values above 255, which puts hard edges between the gradients.
      img.setPixel(x, y, qRgba((x * 255 / w + seed * 70) & 0xff, (y * 255 / h + ((x ^ y) & 15) * 4) & 0xff,
                               ((x + y) / 7 * 9 + seed * 40) & 0xff, alpha));
    }
  }
  return img;
}

struct Placement {
  double x, y;  // the frame's top left (the contents are made at its size, so nothing is scaled beforehand)
  int w, h;
  // The scale acts about the centre of the frame, so x and y give the corner before scaling.
  double scale, opacity;
  bool translucent;
};

// QPainter's drawing of the same tree: the backdrop, then each layer with smooth transformation at its opacity.
QImage drawnByQt(QSize size, const std::vector<Placement>& layers, const std::vector<QImage>& images) {
  QImage out(size, QImage::Format_RGB32);
  QPainter painter(&out);
  painter.fillRect(out.rect(), Qt::black);
  for (size_t i = 0; i < layers.size(); ++i) {
    const Placement& l = layers[i];
    painter.save();
    painter.setOpacity(l.opacity);
    if (l.scale == 1) {
      // A picture at its own size lands on whole pixels.
      painter.drawImage(QPointF(std::round(l.x), std::round(l.y)), images[i]);
      painter.restore();
      continue;
    }
    // Moves the origin to the layer's centre before scaling, so that the picture grows about its
    // middle as a layer does.
    painter.translate(l.x + l.w / 2.0, l.y + l.h / 2.0);
    painter.scale(l.scale, l.scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(-l.w / 2.0, -l.h / 2.0, l.w, l.h),
                      images[i].convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.restore();
  }
  return out;
}

TEST_F(LayerHostViewTest, FramesMatchQPaintersDrawingOfTheSameLayersWithinFourLevels) {
  struct Case {
    const char* what;
    std::vector<Placement> layers;
  };
  // The opaque cases take the view's one-pass frame, and the translucent one makes it fall back to
  // QPainter, so both ways are held to the same limit.
  const Case cases[] = {
      {"cross-over: both grown and drifted, one fading out, one in",
       {{-6.3, -3.7, 200, 100, 1.17, 0.35, false}, {2.6, 1.2, 200, 100, 1.04, 0.7, false}}},
      {"smaller than the view: black margins, edges inside the view",
       {{30.4, 12.2, 120, 70, 1.09, 1.0, false}, {51.7, 20.3, 90, 60, 0.83, 0.5, false}}},
      {"still picture at its own size, placed between pixels", {{20.4, 10.6, 160, 80, 1.0, 1.0, false}}},
      {"translucent picture", {{10.5, 5.5, 180, 90, 1.1, 0.8, true}}},
  };
  view_.resize(320, 240);  // large enough for the frame to be split over threads where the process has cores
  for (const Case& c : cases) {
    std::vector<QImage> images;
    {
      LayerTransaction tx;
      // Goes over both layers even when a case has one, hiding the spare, since the layers keep
      // the contents and values of the case before.
      for (size_t i = 0; i < 2; ++i) {
        const auto& layer = i == 0 ? below_ : above_;
        layer->setHidden(i >= c.layers.size());
        if (i >= c.layers.size()) continue;
        const Placement& l = c.layers[i];
        // The same picture goes to the layer and to drawnByQt. It has the layer's size, so neither
        // side scales it beforehand.
        images.push_back(photoLike(l.w, l.h, int(i), l.translucent));
        layer->setContents(ImageLayerContents::fromImage(images.back()));
        layer->setFrame({l.x, l.y, double(l.w), double(l.h)});
        layer->setScale(l.scale);
        layer->setOpacity(l.opacity);
      }
    }
    const QImage got = view_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage want = drawnByQt(got.size(), c.layers, images);
    // Keeps the largest difference of any channel and the first place it occurs, so a bad case
    // fails once with a position instead of once per pixel.
    int worst = 0;
    QPoint at;
    for (int y = 0; y < got.height(); ++y) {
      for (int x = 0; x < got.width(); ++x) {
        const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
        const int d = std::max({std::abs(qRed(g) - qRed(w)), std::abs(qGreen(g) - qGreen(w)),
                                std::abs(qBlue(g) - qBlue(w))});
        if (d > worst) {
          worst = d;
          at = {x, y};
        }
      }
    }
    EXPECT_LE(worst, 4) << c.what << ": at " << at.x() << "," << at.y() << " got " << std::hex
                        << got.pixel(at) << " want " << want.pixel(at);
  }
}

}  // namespace
