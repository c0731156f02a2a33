/*
 * Turns detector boxes into pixel rectangles, follows one rectangle from call to call, and crops,
 * warps and aligns images. The tracker keeps state between calls and matches new rectangles to its
 * stored box through Overlaps. Other functions derive rectangles from landmark lists, or fit,
 * invert and apply 2 x 3 matrices held in float images, which ReadMatrix and WriteMatrix move to
 * and from plain arrays. Fitting and inverting rely on the form [c d a; -d c b], where the second
 * row repeats the first row's factors.
 */
#include "Brelan/SDK/Src/tools/DetRectHelp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>

namespace bsdk {
namespace {

// int(v): toward zero. Values outside int32 saturate and NaN gives 0, so that garbage coordinates stay defined.
int32_t Trunc(float v) {
  if (std::isnan(v)) return 0;
  // As a float this literal is 2147483648, so the test catches the first value that does not fit.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Nearest integer with halves away from zero; saturating like Trunc.
int32_t RoundHalfAway(float v) { return Trunc(v + (v >= 0.0f ? 0.5f : -0.5f)); }

using Converter = Rect (*)(const Bbox&, int32_t imageHeight, int32_t imageWidth);

// Keeps the order of the boxes and at most the first three. No boxes still gives one default
// rectangle with score 0, so both lists have an entry at index 0.
void ConvertBoxes(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth, std::vector<Rect>& rects,
                  std::vector<float>& scores, Converter convert) {
  rects.clear();
  scores.clear();
  if (boxes.empty()) {
    rects.push_back(Rect{});
    scores.push_back(0.0f);
    return;
  }
  const size_t count = std::min<size_t>(3, boxes.size());
  for (size_t i = 0; i < count; ++i) {
    rects.push_back(convert(boxes[i], imageHeight, imageWidth));
    scores.push_back(boxes[i].score);
  }
}

// Clips a whole-pixel extent so that it ends inside the image.
void ClipWhole(int32_t start, int32_t& extent, int32_t limit) {
  // The sum is taken in 64 bits because a saturated start plus an extent could overflow. Start 90
  // with extent 20 and limit 100 becomes extent 10; a start at or past the limit gives zero or
  // less, which CropImage turns into an empty image.
  if (int64_t{start} + extent >= limit) extent = limit - start;
}

// The insets scale with the image, not the box. In a 1000 x 1000 image, a box from 100 to 299 on
// both axes gets left 130 and width 140, top 140 and height 180: narrower on both sides, but with
// its lower edge moved down.
Rect ShrunkRect(const Bbox& b, int32_t imageHeight, int32_t imageWidth) {
  const float fw = static_cast<float>(imageWidth);
  const float fh = static_cast<float>(imageHeight);
  int32_t left = Trunc(b.x1 + 0.03f * fw);
  int32_t top = Trunc(b.y1 + 0.04f * fh);
  if (left <= 0) left = 1;
  if (top <= 0) top = 1;
  int32_t w = Trunc((b.x2 - b.x1 + 1.0f) - 0.06f * fw);
  int32_t h = Trunc((b.y2 - b.y1 + 1.0f) - 0.02f * fh);
  ClipWhole(left, w, imageWidth);
  ClipWhole(top, h, imageHeight);
  return Rect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w), static_cast<float>(h)};
}

// Works in float and keeps fractions, unlike the other two converters. The + 1 counts both end
// pixels, so x from 10 to 19 is 10 wide.
Rect ClippedRect(const Bbox& b, int32_t imageHeight, int32_t imageWidth) {
  Rect r;
  r.x = std::max(0.0f, b.x1);
  r.y = std::max(0.0f, b.y1);
  r.w = b.x2 - b.x1 + 1.0f;
  r.h = b.y2 - b.y1 + 1.0f;
  if (static_cast<float>(imageWidth) <= r.x + r.w) r.w = static_cast<float>(imageWidth) - r.x;
  if (static_cast<float>(imageHeight) <= r.y + r.h) r.h = static_cast<float>(imageHeight) - r.y;
  return r;
}

// Moves the box down by 3% of its own height without changing its size unless it is clipped: y
// from 100 to 299 gives top 106 and height 200.
Rect LoweredRect(const Bbox& b, int32_t imageHeight, int32_t imageWidth) {
  int32_t left = Trunc(b.x1);
  int32_t top = Trunc(static_cast<float>(Trunc(b.y1)) + 0.03f * static_cast<float>(Trunc(b.y2 - b.y1 + 1.0f)));
  if (left <= 0) left = 1;
  if (top <= 0) top = 1;
  int32_t w = Trunc(b.x2 - b.x1 + 1.0f);
  int32_t h = Trunc(b.y2 - b.y1 + 1.0f);
  ClipWhole(left, w, imageWidth);
  ClipWhole(top, h, imageHeight);
  return Rect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w), static_cast<float>(h)};
}

// Recognises the default rectangle that BestMatch returns for "no match". Anything with all four
// values below 2 counts as well.
bool IsZeroRect(const Rect& r) { return r.x < 2.0f && r.y < 2.0f && r.w < 2.0f && r.h < 2.0f; }

// Reads a 2 x 3 matrix; false when the image is too small to hold one.
bool ReadMatrix(const SimpleImageF32& image, float m[6]) {
  // A row may hold its three values as three columns or as three channels of one column, so the
  // product is tested.
  if (image.Empty() || image.Height() < 2 || int64_t{image.Width()} * image.Channels() < 3) return false;
  for (int r = 0; r < 2; ++r) {
    // Step counts bytes, so the row address is computed on a byte pointer before going back to
    // float.
    const auto* row = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(image.Data()) +
                                                     static_cast<ptrdiff_t>(r) * image.Step());
    for (int c = 0; c < 3; ++c) m[r * 3 + c] = row[c];
  }
  return true;
}

void WriteMatrix(SimpleImageF32& image, const float m[6]) {
  for (int r = 0; r < 2; ++r) {
    auto* row = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(image.Data()) +
                                         static_cast<ptrdiff_t>(r) * image.Step());
    for (int c = 0; c < 3; ++c) row[c] = m[r * 3 + c];
  }
}

// Inverse of a similarity [c d a; -d c b].
void InvertSimilarityValues(const float m[6], float k[6]) {
  // m[3] and m[4] are not read: they are taken to be -m[1] and m[0]. Any other matrix gives a
  // result that is not its inverse.
  const float c = m[0];
  const float d = m[1];
  const float a = m[2];
  const float b = m[5];
  // The squared scale, which must not be zero. With c 2, d 0, a 10, b 20 it is 4, and the inverse
  // has factor 0.5 and shifts -5 and -10.
  const float e = c * c + d * d;
  k[0] = c / e;
  k[1] = -d / e;
  k[2] = -(a * c - b * d) / e;
  k[3] = d / e;
  k[4] = c / e;
  k[5] = -(b * c + a * d) / e;
}

// `count` must be at least 1, since the sums are divided by it; the callers here test for that
// first.
Point2f Mean(const PointList& points, size_t count) {
  Point2f m;
  for (size_t i = 0; i < count; ++i) {
    m.x += points[i].x;
    m.y += points[i].y;
  }
  m.x /= static_cast<float>(count);
  m.y /= static_cast<float>(count);
  return m;
}

// Sample standard deviations (divisor n - 1) about `mean`.
Point2f SampleStdDev(const PointList& points, const std::vector<size_t>& indices, const Point2f& mean) {
  Point2f s;
  for (size_t i : indices) {
    s.x += (points[i].x - mean.x) * (points[i].x - mean.x);
    s.y += (points[i].y - mean.y) * (points[i].y - mean.y);
  }
  // At least two indices are needed, or the divisor is zero.
  const float n = static_cast<float>(indices.size() - 1);
  return Point2f{std::sqrt(s.x / n), std::sqrt(s.y / n)};
}

float Distance(const Point2f& a, const Point2f& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Centre of the first 43 points (or all, when fewer), each weighted by its distance from their mean, so that the
// outline counts more than the inner features. Falls back to the mean when all points coincide.
Point2f DistanceWeightedCentre(const PointList& points) {
  const size_t n = std::min<size_t>(43, points.size());
  const Point2f m = Mean(points, n);
  Point2f c;
  float total = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float d = Distance(points[i], m);
    c.x += points[i].x * d;
    c.y += points[i].y * d;
    total += d;
  }
  // Written as a negation so that a NaN total also takes the mean.
  if (!(total > 0.0f)) return m;
  return Point2f{c.x / total, c.y / total};
}

// Inverts a 4 x 4 matrix by Gauss-Jordan elimination with partial pivoting; a singular matrix gives non-finite values.
void Invert4(double a[4][4], double inv[4][4]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) inv[r][c] = r == c ? 1.0 : 0.0;
  }
  for (int col = 0; col < 4; ++col) {
    // The largest entry at or below the diagonal becomes the pivot. Both arrays swap the same
    // rows, which keeps inv in step with the elimination.
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    std::swap(inv[col], inv[pivot]);
    // Copied first because the loop overwrites a[col][col] with 1 while later columns still need
    // the old value; f below is kept for the same reason.
    const double p = a[col][col];
    for (int c = 0; c < 4; ++c) {
      a[col][c] /= p;
      inv[col][c] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int c = 0; c < 4; ++c) {
        a[r][c] -= f * a[col][c];
        inv[r][c] -= f * inv[col][c];
      }
    }
  }
}

}  // namespace

void BboxesToRectsShrunk(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                         std::vector<Rect>& rects, std::vector<float>& scores) {
  ConvertBoxes(boxes, imageHeight, imageWidth, rects, scores, &ShrunkRect);
}

void BboxesToRectsClipped(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                          std::vector<Rect>& rects, std::vector<float>& scores) {
  ConvertBoxes(boxes, imageHeight, imageWidth, rects, scores, &ClippedRect);
}

void BboxesToRectsLowered(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                          std::vector<Rect>& rects, std::vector<float>& scores) {
  ConvertBoxes(boxes, imageHeight, imageWidth, rects, scores, &LoweredRect);
}

// Returns three ratios of intersection to union: by area, along x and along y. The shared extents
// are truncated, so less than one whole pixel counts as none. (0, 0, 10, 10) and (5, 0, 10, 10)
// share 5 x 10, giving 50 / 150, 5 / 15 and 10 / 10.
std::vector<float> Overlaps(const Rect& a, const Rect& b) {
  const int32_t iw = Trunc(std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
  const int32_t ih = Trunc(std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
  if (iw <= 0 || ih <= 0) return {0.0f, 0.0f, 0.0f};
  const float fiw = static_cast<float>(iw);
  const float fih = static_cast<float>(ih);
  const float inter = fiw * fih;
  return {inter / (a.w * a.h + b.w * b.h - inter), fiw / (a.w + b.w - fiw), fih / (a.h + b.h - fih)};
}

// holdFrames_ is the number of unmatched updates that keep the old box, the overlap limits apply
// to the per-axis ratios from Overlaps, startScore_ begins tracking and fallbackScore_ permits a
// jump to a rectangle elsewhere.
BoxTracker::BoxTracker(int32_t holdFrames_, float minOverlapX_, float minOverlapY_, float startScore_,
                       float fallbackScore_)
    : holdFrames(holdFrames_),
      minOverlapX(minOverlapX_),
      minOverlapY(minOverlapY_),
      startScore(startScore_),
      fallbackScore(fallbackScore_),
      holdLeft(holdFrames_),
      smoother(4, 2) {}

// Chooses by area overlap but accepts by the two axis ratios. If the choice fails, the first
// rectangle is taken when its score is above fallbackScore. Ties keep the earlier rectangle, and
// scores[0] is the one score read.
Rect BoxTracker::BestMatch(const std::vector<Rect>& rects, const std::vector<float>& scores) const {
  if (rects.empty() || scores.empty()) return Rect{};
  size_t best = 0;
  std::vector<float> bestOverlap = Overlaps(box, rects[0]);
  for (size_t i = 1; i < rects.size(); ++i) {
    std::vector<float> o = Overlaps(box, rects[i]);
    if (o[0] > bestOverlap[0]) {
      best = i;
      bestOverlap = o;
    }
  }
  if (bestOverlap[1] > minOverlapX && bestOverlap[2] > minOverlapY) return rects[best];
  if (scores[0] > fallbackScore) return rects[0];
  return Rect{};
}

Rect BoxTracker::Update(const std::vector<Rect>& rects, const std::vector<float>& scores) {
  return UpdateWith(rects, scores, false);
}

Rect BoxTracker::UpdateSmoothed(const std::vector<Rect>& rects, const std::vector<float>& scores) {
  return UpdateWith(rects, scores, true);
}

Rect BoxTracker::UpdateWith(const std::vector<Rect>& rects, const std::vector<float>& scores, bool smoothed) {
  // Empty lists return the stored box without using up a hold frame, whereas a default rectangle
  // without a match does use one.
  if (rects.empty() || scores.empty()) return tracking ? box : Rect{};
  if (!tracking) {
    if (!(scores[0] > startScore)) return Rect{};
    box = rects[0];
    tracking = true;
    return box;
  }
  const Rect r = BestMatch(rects, scores);
  // With holdFrames 3, three unmatched updates in a row return the old box. The fourth goes on
  // and, with non-negative overlap limits, stores the zero rectangle. Tracking stays on, so a
  // later rectangle is accepted on fallbackScore rather than startScore.
  if (IsZeroRect(r) && holdLeft > 0) {
    --holdLeft;
    return box;
  }
  const std::vector<float> o = Overlaps(box, r);
  // Tested again because BestMatch may have returned the fallback rectangle, which need not
  // overlap. A rectangle on the box is averaged in when smoothing, and otherwise leaves the box
  // unchanged to avoid jitter: 100 and 110 give 105 or 100. One elsewhere replaces the box in both
  // modes.
  const bool onBox = o[1] > minOverlapX && o[2] > minOverlapY;
  if (smoothed) {
    box = onBox ? Rect{(box.x + r.x) * 0.5f, (box.y + r.y) * 0.5f, (box.w + r.w) * 0.5f, (box.h + r.h) * 0.5f} : r;
  } else if (!onBox) {
    box = r;
  }
  holdLeft = holdFrames;
  if (!smoothed) return box;

  PointList centreAndSize = {{box.x + box.w * 0.5f, box.y + box.h * 0.5f}, {box.w, box.h}};
  // The smoother gets centre and size instead of corners. Its result is returned but not stored in
  // box, so the next match is made against the unsmoothed position.
  smoother.Push(centreAndSize, -1.0);
  PointList out;
  smoother.Smooth(out);
  if (out.size() < 2) return box;
  const Point2f centre = out[0];
  const Point2f size = out[1];
  return Rect{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, size.x, size.y};
}

// Counts calls made while tracking and alternates its answer, so it should be called once per
// frame.
bool BoxTracker::IsEvenFrame() {
  if (!tracking) return false;
  ++frameCount;
  return frameCount % 2 == 0;
}

void CalcCropRect(int32_t imageHeight, int32_t imageWidth, Rect& out, int32_t targetHeight, int32_t targetWidth,
                  bool pad, const Rect& box, float marginX, float marginY) {
  if (targetHeight < 1 || targetWidth < 1) {
    out = Rect{};
    return;
  }
  // The padding is a quarter of the shorter side, added around the image. The sums below use
  // padded coordinates, and subtracting t at the end returns to image coordinates, so the origin
  // may be negative.
  const int32_t t = pad ? std::min(imageHeight, imageWidth) / 4 : 0;
  const float ft = static_cast<float>(t);
  const float tw = static_cast<float>(targetWidth);
  const float th = static_cast<float>(targetHeight);
  const float cx = box.x + ft + box.w * 0.5f;
  const float cy = box.y + ft + box.h * 0.5f;
  const float ew = (2.0f * marginX + 1.0f) * box.w;
  const float eh = (2.0f * marginY + 1.0f) * box.h;
  float s = ew;
  float d = tw;
  // The axis that needs the larger scale governs, so the other gets extra room. A 200 x 200 area
  // for a target 100 wide and 200 high is governed by width: r is 1 and the crop spans about 200 x
  // 400.
  if (eh / th > ew / tw) {
    s = eh;
    d = th;
  }
  const float paddedW = static_cast<float>(imageWidth + 2 * t);
  const float paddedH = static_cast<float>(imageHeight + 2 * t);
  // Each term is the extent at which the crop would reach one edge of the padded image. Taking the
  // smallest shrinks the crop about its centre instead of shifting it, and the single factor r
  // keeps the target's proportions.
  s = std::min({s, 2.0f * (cx / tw) * d - 1.0f, 2.0f * ((paddedW - cx) / tw) * d - 1.0f,
                2.0f * (cy / th) * d - 1.0f, 2.0f * ((paddedH - cy) / th) * d - 1.0f});
  const float r = s * 0.5f / d;
  const int32_t x0 = Trunc(cx - tw * r);
  const int32_t x1 = Trunc(cx + tw * r);
  const int32_t y0 = Trunc(cy - th * r);
  const int32_t y1 = Trunc(cy + th * r);
  // Both end pixels belong to the crop, hence the + 1.
  out = Rect{static_cast<float>(x0 - t), static_cast<float>(y0 - t), static_cast<float>(x1 - x0 + 1),
             static_cast<float>(y1 - y0 + 1)};
}

// A source without data leaves `dst` as it was, while a rectangle without area empties it. The
// result is built apart and assigned last, so `src` and `dst` may be the same object.
void CropImage(const SimpleImageU8& src, const Rect& rect, SimpleImageU8& dst, bool checkBuffer) {
  if (checkBuffer ? src.Empty() : src.Data() == nullptr) return;
  const int32_t rows = Trunc(rect.h);
  const int32_t cols = Trunc(rect.w);
  if (rows <= 0 || cols <= 0) {
    dst = SimpleImageU8();
    return;
  }
  SimpleImageU8 out(rows, cols, src.Channels(), src.Order());
  const size_t pixelBytes = static_cast<size_t>(src.Channels());
  const int32_t x0 = Trunc(rect.x);
  const int32_t y0 = Trunc(rect.y);
  const int64_t srcWidth = src.Width();
  // Destination columns [copyFirst, copyEnd) come from source columns x0 + j; the rest stays zero.
  const int64_t copyFirst = std::clamp<int64_t>(-int64_t{x0}, 0, cols);
  // With a 10-column source and 6 columns wanted, x0 = -2 copies into columns 2 to 5, and x0 = 8
  // into columns 0 and 1.
  const int64_t copyEnd = std::clamp<int64_t>(srcWidth - x0, copyFirst, cols);
  // A rectangle reaching past the right edge is zero from column int(width - x) on, which for a fractional x can be
  // one column before the copied part ends.
  const int64_t zeroFrom = rect.x + rect.w > static_cast<float>(srcWidth)
                               ? std::clamp<int64_t>(Trunc(static_cast<float>(srcWidth) - rect.x), 0, cols)
                               : cols;
  for (int32_t k = 0; k < rows; ++k) {
    unsigned char* d = out.Data() + static_cast<ptrdiff_t>(k) * out.Step();
    std::memset(d, 0, static_cast<size_t>(cols) * pixelBytes);
    const int64_t i = int64_t{y0} + k;
    // Rows outside the source stay at the zeros just written.
    if (i < 0 || i >= src.Height()) continue;
    const unsigned char* s = src.Data() + static_cast<ptrdiff_t>(i) * src.Step();
    // With x 8.5 and width 4 on a 10-column source, copyEnd is 2 but zeroFrom is 1, so one column
    // is copied.
    const int64_t end = std::min(copyEnd, zeroFrom);
    if (end > copyFirst) {
      std::memcpy(d + copyFirst * pixelBytes, s + (x0 + copyFirst) * static_cast<int64_t>(pixelBytes),
                  static_cast<size_t>(end - copyFirst) * pixelBytes);
    }
  }
  dst = out;
}

Rect RectFrom43Points(const PointList& points) {
  if (points.size() < 43) return Rect{};
  const Point2f mean = Mean(points, points.size());
  std::vector<size_t> all(points.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const Point2f sd = SampleStdDev(points, all, mean);
  const Point2f c = DistanceWeightedCentre(points);
  // The geometric mean of the two deviations gives a square whatever the shape of the point cloud:
  // deviations 10 and 40 give 4.7 * 20 = 94. The spread uses all points, the centre at most the
  // first 43.
  const float side = 4.7f * std::sqrt(sd.x * sd.y);
  return Rect{c.x - side / 2.0f, c.y - side / 2.0f, side, side};
}

Rect RectFrom5Points(const PointList& landmarks) {
  if (landmarks.size() < 106) return Rect{};
  // The highest index used is 105, which is why the list must hold 106 points although five are
  // read.
  const std::vector<size_t> idx = {104, 105, 46, 84, 90};
  Point2f m;
  for (size_t i : idx) {
    m.x += landmarks[i].x;
    m.y += landmarks[i].y;
  }
  m.x /= 5.0f;
  m.y /= 5.0f;
  const Point2f sd = SampleStdDev(landmarks, idx, m);
  const Point2f a{m.x - 0.8093f * sd.x - 1.9363f * sd.y, m.y - 0.5941f * sd.x - 2.0962f * sd.y};
  const Point2f b{m.x + 0.7402f * sd.x + 1.9872f * sd.y, m.y + 0.9554f * sd.x + 1.8272f * sd.y};
  // s comes from the sum of the sides of the box a to b. The result is s high and 0.7 s wide,
  // centred on the mean in x, with 0.55 s above the mean and 0.45 s below.
  const float s = 0.45f * ((b.x - a.x) + (b.y - a.y));
  return Rect{m.x - 0.35f * s, m.y - 0.05f * s - 0.5f * s, static_cast<float>(0.7 * s), s};
}

Rect RectFromLandmarkSpread(const PointList& landmarks) {
  if (landmarks.size() < 106) return Rect{};
  const PointList& l = landmarks;
  auto mid = [&](size_t a, size_t b) { return Point2f{(l[a].x + l[b].x) * 0.5f, (l[a].y + l[b].y) * 0.5f}; };
  const PointList spread = {l[33],  mid(35, 65), mid(37, 67), mid(38, 68), mid(40, 70), l[42],  l[52],
                            l[55],  l[58],       l[61],       l[82],       l[49],       l[83],  mid(98, 102),
                            l[93],  l[104],      l[105],      l[46],       l[84],       l[90]};
  float widest = 0.0f;
  for (size_t i = 0; i < spread.size(); ++i) {
    // The largest distance among all pairs of the 20 points is used as a diameter, which does not
    // change when the landmarks rotate.
    for (size_t j = i + 1; j < spread.size(); ++j) widest = std::max(widest, Distance(spread[i], spread[j]));
  }
  const float r = widest * 0.5f;
  const float ux = (l[82].x + l[49].x + l[83].x + l[84].x) / 4.0f;
  const float uy = (l[82].y + l[49].y + l[83].y + l[84].y) / 4.0f;
  const float rTall = static_cast<float>(1.4 * r);
  // For a widest distance of 100, r is 50 and rTall 70: the rectangle is 100 x 140, reaching 84
  // above the anchor and 56 below it.
  return Rect{ux - r, uy - 1.2f * rTall, 2.0f * r, 2.0f * rTall};
}

// `out` must be a different list from `points`, because it is cleared before the points are read.
// An unreadable matrix leaves it empty.
void TransformPoints(const SimpleImageF32& matrix, const PointList& points, PointList& out) {
  out.clear();
  float m[6];
  if (!ReadMatrix(matrix, m)) return;
  out.reserve(points.size());
  for (const Point2f& p : points) out.push_back({m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]});
}

SimpleImageF32 InvertSimilarity(const SimpleImageF32& matrix) {
  float m[6];
  if (!ReadMatrix(matrix, m)) return SimpleImageF32();
  float k[6];
  InvertSimilarityValues(m, k);
  SimpleImageF32 inverse = matrix.clone();
  WriteMatrix(inverse, k);
  return inverse;
}

float RotationAngle(const SimpleImageF32& matrix) {
  float m[6];
  if (!ReadMatrix(matrix, m)) return 0.0f;
  // Dividing by the row's length removes the scale; the row must not be zero. acos covers 0 to pi,
  // so the sign comes from m[1]: a first row of 0, 1 gives -pi / 2.
  const float theta = std::acos(m[0] / std::sqrt(m[0] * m[0] + m[1] * m[1]));
  return m[1] > 0.0f ? -theta : theta;
}

// Walks the destination and looks up the nearest source pixel through the inverse matrix, so each
// destination pixel is written once and no holes appear. The caller sets the output size by
// passing an allocated three-channel image.
void affineTransform(const SimpleImageF32& aff_mat, const SimpleImageU8& img_src, SimpleImageU8& img_dst) {
  if (img_dst.Empty() || img_dst.Channels() != 3) {
    std::cout << "[Error]: void affineTransform(const SimpleImageF32 aff_mat, const SimpleImageU8 img_src, "
                 "SimpleImageU8& img_dst) in File DetRectHelp !"
              << std::endl;
    return;
  }
  float m[6];
  if (!ReadMatrix(aff_mat, m) || img_src.Empty() || img_src.Channels() < 3) return;
  float k[6];
  InvertSimilarityValues(m, k);
  const int64_t srcH = img_src.Height();
  const int64_t srcW = img_src.Width();
  if (srcH < 1 || srcW < 1) return;
  const int64_t border = srcW / 20;
  const size_t srcPixel = static_cast<size_t>(img_src.Channels());
  for (int32_t i = 0; i < img_dst.Height(); ++i) {
    unsigned char* d = img_dst.Data() + static_cast<ptrdiff_t>(i) * img_dst.Step();
    for (int32_t j = 0; j < img_dst.Width(); ++j, d += 3) {
      const float fj = static_cast<float>(j);
      const float fi = static_cast<float>(i);
      int64_t sx = RoundHalfAway(k[0] * fj + k[1] * fi + k[2]);
      int64_t sy = RoundHalfAway(k[3] * fj + k[4] * fi + k[5]);
      // Tested before clamping, which would hide the distance. For a source 200 wide the border is
      // 10 on both axes: column -10 repeats the edge pixel, column -11 becomes grey 127.
      if (sx < -border || sx > srcW - 1 + border || sy < -border || sy > srcH - 1 + border) {
        d[0] = d[1] = d[2] = 127;
        continue;
      }
      sx = std::clamp<int64_t>(sx, 0, srcW - 1);
      sy = std::clamp<int64_t>(sy, 0, srcH - 1);
      const unsigned char* s = img_src.Data() + sy * img_src.Step() + sx * static_cast<int64_t>(srcPixel);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

SimpleImageF32 FitSimilarity(PointList& src, const PointList& dst, const std::vector<int32_t>& weights,
                             const Rect& rect) {
  // A rectangle whose four values add up to more than 1 counts as given. The caller's `src` is
  // then shifted in place so that its weighted centre falls on the rectangle's centre, and the fit
  // uses the shifted points.
  if (rect.x + rect.y + rect.w + rect.h > 1.0f && !src.empty()) {
    const Point2f c = DistanceWeightedCentre(src);
    const float dx = rect.x + rect.w * 0.5f - c.x;
    const float dy = rect.y + rect.h * 0.5f - c.y;
    for (Point2f& p : src) {
      p.x += dx;
      p.y += dy;
    }
  }
  // Normal equations of min sum w |(a x + b y + e - u, -b x + a y + f - v)|^2 over (a, b, e, f).
  float sw = 0.0f, sx = 0.0f, sy = 0.0f, sr = 0.0f, su = 0.0f, sv = 0.0f, sa = 0.0f, sb = 0.0f;
  // Extra points in the longer list are ignored, and points without a weight count as 1.
  const size_t n = std::min(src.size(), dst.size());
  for (size_t i = 0; i < n; ++i) {
    const float w = i < weights.size() ? static_cast<float>(weights[i]) : 1.0f;
    const float x = src[i].x;
    const float y = src[i].y;
    const float u = dst[i].x;
    const float v = dst[i].y;
    sw += w;
    sx += w * x;
    sy += w * y;
    sr += w * (x * x + y * y);
    su += w * u;
    sv += w * v;
    sa += w * (x * u + y * v);
    sb += w * (y * u - x * v);
  }
  // The unknowns are in the order a, b, e, f. At least two distinct points with positive weight
  // are needed, or the matrix is singular and the result not finite. Mapping (0, 0) and (1, 0) to
  // (10, 20) and (12, 20) gives a 2, b 0, e 10, f 20.
  double normal[4][4] = {{sr, 0.0, sx, sy}, {0.0, sr, sy, -sx}, {sx, sy, sw, 0.0}, {sy, -sx, 0.0, sw}};
  double inv[4][4];
  Invert4(normal, inv);
  const float rhs[4] = {sa, sb, su, sv};
  float theta[4];
  for (int r = 0; r < 4; ++r) {
    float acc = 0.0f;
    for (int c = 0; c < 4; ++c) acc += static_cast<float>(inv[r][c]) * rhs[c];
    theta[r] = acc;
  }
  SimpleImageF32 matrix(2, 3, 1, 0);
  // The second row repeats a and -b, the form that InvertSimilarityValues relies on.
  const float values[6] = {theta[0], theta[1], theta[2], -theta[1], theta[0], theta[3]};
  WriteMatrix(matrix, values);
  return matrix;
}

void PrintPoints(const PointList& points) {
  for (const Point2f& p : points) std::cout << "(" << p.x << "," << p.y << ") ";
  std::cout << std::endl;
}

void PrintMatrix(const SimpleImageF32& matrix) {
  BSDK_HEADER_CHECK(!matrix.Empty());
  std::cout << "[";
  // Channels are printed as further values of the row, so three columns and three channels of one
  // column look alike.
  const int64_t values = int64_t{matrix.Width()} * matrix.Channels();
  for (int32_t r = 0; r < matrix.Height(); ++r) {
    const auto* row = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(matrix.Data()) +
                                                     static_cast<ptrdiff_t>(r) * matrix.Step());
    std::cout << "[";
    for (int64_t c = 0; c < values; ++c) std::cout << (c == 0 ? "" : ", ") << row[c];
    std::cout << "]," << std::endl;
  }
  std::cout << std::endl;
}

void PrintRect(const Rect& rect) {
  std::cout << "Rect(" << rect.x << "," << rect.y << "," << rect.w << "," << rect.h << ")" << std::endl;
}

// The sizes shown here are plain differences, one less than the converters' widths, which count
// both end pixels.
void PrintBbox(float x1, float y1, float x2, float y2) {
  std::cout << "Bbox(" << x1 << "," << y1 << "," << x2 << "," << y2 << ") \t inRect(" << x1 << "," << y1 << ","
            << x2 - x1 << "," << y2 - y1 << ")" << std::endl;
}

void PrintBboxes(const std::vector<Bbox>& boxes) {
  std::cout << "----- bboxes ------" << std::endl;
  for (const Bbox& b : boxes) PrintBbox(b.x1, b.y1, b.x2, b.y2);
}

}  // namespace bsdk
