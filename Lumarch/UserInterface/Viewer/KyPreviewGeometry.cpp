/*
 * Computes zoom, layout, rotation and placement from plain numbers, with no state outside
 * KyGifViewState. In KyPreviewGeometry the scale is a divisor, so a larger value shows a smaller
 * picture, and layout clamps it before dividing. Window and toolbar placement start from a
 * remembered position and fall back to a given screen or area. KyGifViewState uses a multiplier
 * instead, and its changes of zoom end in zoom, which holds the limits.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Image/KyImage.h"

double KyPreviewGeometry::clampScale(double v) {
  // Comparisons with not-a-number are false, so without this test min would answer kMaxScale and
  // the result would be 10 instead of 0.05.
  if (std::isnan(v)) return kMinScale;
  return std::max(std::min(kMaxScale, v), kMinScale);
}

double KyPreviewGeometry::scaleToFitContent(double imageW, double imageH, double contentW, double contentH) {
  if (imageW < contentW && imageH < contentH) return 1.0;
  if (contentW <= 0 || contentH <= 0) return 1.0;
  return std::max(1.0, std::max(imageH / contentH, imageW / contentW));
}

double KyPreviewGeometry::scaleToFitWindow(double imageW, double imageH, double windowW, double windowH) {
  // The result is not clamped: a small image gives less than 1, and a zero window gives 0, which
  // layout's clamp raises to 0.05 before dividing.
  const double sx = windowW > 0 ? imageW / windowW : 0;
  const double sy = windowH > 0 ? imageH / windowH : 0;
  return std::max(sx, sy);
}

KyPreviewGeometry::Layout KyPreviewGeometry::layout(double imageW, double imageH, double scale, double contentW,
                                                    double contentH) {
  Layout l;
  const double s = clampScale(scale);
  l.displayW = imageW / s;
  l.displayH = imageH / s;
  // The document grows to the larger of view and picture on each axis separately. A 4000 x 100
  // image at scale 2 in 800 x 600 shows as 2000 x 50 in a 2000 x 600 document, at x 0 and y 275.
  l.documentW = std::max(contentW, l.displayW);
  l.documentH = std::max(contentH, l.displayH);
  l.imageX = (l.documentW - l.displayW) / 2;
  l.imageY = (l.documentH - l.displayH) / 2;
  return l;
}

double KyPreviewGeometry::fitAndTurnFactor(double w, double h, double r) {
  if (w <= 0 || h <= 0) return 1.0;
  const double a = std::atan(h / w);
  // The corners of the turned picture lie along its diagonals, at r + a and r - a. reach gives the
  // length of the line through the box's centre in such a direction, and the shorter one over the
  // diagonal d is the factor. For 400 x 300 at a quarter turn, d is 500, both reaches are 300 /
  // 0.8 = 375, and the factor is 0.75.
  const double d = std::sqrt(w * w + h * h);
  auto reach = [&](double t) {
    const double c = std::fabs(std::cos(t)), s = std::fabs(std::sin(t));
    constexpr double kEps = 1e-12;
    // Along an axis the line meets one pair of edges only, so the near-zero divisor is left out.
    if (c < kEps) return h / s;
    if (s < kEps) return w / c;
    return std::min(w / c, h / s);
  };
  return std::min(reach(r + a) / d, reach(r - a) / d);
}

double KyPreviewGeometry::normalizeRotation(double r) {
  constexpr double kTwoPi = 2 * M_PI;
  // Infinity must be caught here: adding or subtracting a full turn would never change it, and the
  // loops would not end.
  if (!std::isfinite(r)) return 0;
  while (r < 0) r += kTwoPi;
  while (r > kTwoPi + 1e-9) r -= kTwoPi;
  return r;
}

namespace {
std::optional<KyPreviewScreen> rememberedScreen(const KyPreviewRect& remembered,
                                                const std::vector<KyPreviewScreen>& screens) {
  if (remembered.isZero()) return std::nullopt;
  std::optional<KyPreviewScreen> found;
  for (const auto& s : screens)
    if (s.frame == remembered) found = s;  // the last one wins
  return found;
}
}  // namespace

KyPreviewRect KyPreviewGeometry::targetArea(const KyPreviewRect& remembered, const std::vector<KyPreviewScreen>& screens,
                                            const KyPreviewRect& mainVisibleFrame) {
  const auto s = rememberedScreen(remembered, screens);
  return s ? s->visibleFrame : mainVisibleFrame;
}

KyPreviewRect KyPreviewGeometry::targetScreenFrame(const KyPreviewRect& remembered,
                                                   const std::vector<KyPreviewScreen>& screens,
                                                   const KyPreviewRect& mainFrame) {
  const auto s = rememberedScreen(remembered, screens);
  return s ? s->frame : mainFrame;
}

KyPreviewRect KyPreviewGeometry::windowFrame(double imageW, double imageH, const KyPreviewRect& area) {
  KySize fitted{0, 0};
  if (imageW > 0 && imageH > 0) fitted = KyImage::sizeThatFits({imageW, imageH}, {area.width, area.height});
  // The minimum is applied after fitting, so an area narrower than 400 gives a negative offset and
  // the window overhangs it equally on both sides.
  const double w = std::max(fitted.width, kMinWindowWidth);
  const double h = std::max(fitted.height, kMinWindowHeight);
  return {area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h};
}

std::optional<KyPreviewRect> KyPreviewGeometry::screenHolding(double x, double y,
                                                             const std::vector<KyPreviewScreen>& screens) {
  std::optional<KyPreviewRect> found;
  for (const auto& s : screens) {
    const auto& f = s.frame;
    if (x >= f.x && x <= f.x + f.width && y >= f.y && y <= f.y + f.height) found = f;
  }
  return found;
}

std::pair<double, double> KyPreviewGeometry::toolbarOrigin(double rememberedX, double rememberedY,
                                                           const KyPreviewRect& screen, double toolbarWidth) {
  // Cutting comes before the zero test, so a remembered (0.4, 0.7) also counts as not set.
  const double x = std::trunc(rememberedX), y = std::trunc(rememberedY);
  if (x == 0 && y == 0)
    return {std::trunc(screen.x + (screen.width - toolbarWidth) / 2), std::trunc(screen.y + 150)};
  return {x, y};
}

KyPreviewRect KyPreviewGeometry::toolbarFrameForWidth(double width, const KyPreviewRect& preferred,
                                                      const KyPreviewRect& screen) {
  const double cx = std::trunc(preferred.x + preferred.width / 2);
  const double y = std::trunc(preferred.y);
  // The test uses the centre, not the left edge, so a preferred rectangle at (0, 0) that is 600
  // wide has centre 300 and is still honoured.
  if (cx != 0 || y != 0) return {cx - width / 2, y, width, kToolbarHeight};
  return {screen.x + (screen.width - width) / 2, screen.y + 150, width, kToolbarHeight};
}

double KyGifViewState::zoom(bool smaller) {
  zoomValue = smaller ? zoomValue - zoomStep : zoomValue + zoomStep;
  // A small tolerance, so ten steps down from 1 land on the minimum despite binary fractions.
  if (zoomValue <= zoomStep + 1e-9)
    zoomValue = zoomStep;
  else if (zoomValue >= 4)
    zoomValue = 4;
  return zoomValue;
}

double KyGifViewState::oneToOne() {
  // Starts one step too high so that zoom(true) lands on 1.0 and applies the usual limits; fit
  // uses the same trick.
  zoomValue = 1.0 + zoomStep;
  return zoom(true);
}

std::optional<double> KyGifViewState::fit(double viewW, double viewH) {
  if (oriWidth <= 0 || oriHeight <= 0) return std::nullopt;
  const double rw = viewW / oriWidth, rh = viewH / oriHeight;
  // Both ratios must exceed 1. For 800 x 600 grown to 1200 x 720 they are 1.5 and 1.2, and the
  // smaller becomes the zoom.
  if (rw <= 1 || rh <= 1) return std::nullopt;
  zoomValue = std::min(rw, rh) + zoomStep;
  return zoom(true);
}

int KyGifViewState::rotate(bool left) {
  // The remainder keeps its sign in C++, so turning left from -270 gives -360 % 360 = 0.
  rotateValue = left ? (rotateValue - 90) % 360 : (rotateValue + 90) % 360;
  return rotateValue;
}
