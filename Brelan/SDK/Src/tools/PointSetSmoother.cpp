/*
 * Steadies a sequence of detected point sets and lowers the confidence of points that look hidden.
 * Push corrects the incoming points against the newest stored set and puts them in a ring of
 * historyLength slots; Smooth then replaces the newest slot with a weighted average over the ring
 * and appends it to the output. A set smoothed this way is what the next Push compares with, so
 * the order of calls affects later results. MarkPointVisibility uses only pointCount from the
 * smoother, to choose the rules for the point layout.
 */
#include "Brelan/SDK/Src/tools/PointSetSmoother.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bsdk {
namespace {

// Points of the 59- and 61-point contours that stay as detected: corners and joints where a kink is real.
constexpr uint64_t kFixedContourPoints = 0x0249414CA9941492ull;

float& Axis(Point2f& p, int axis) { return axis == 0 ? p.x : p.y; }
float Axis(const Point2f& p, int axis) { return axis == 0 ? p.x : p.y; }

float Distance(const Point2f& a, const Point2f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Pulls points whose movement since `newest` is out of step with a neighbour's onto the line of their neighbours.
// Positions are judged on the incoming coordinates, not on ones already corrected in this pass.
void CorrectContour(PointList& points, const PointList& newest, size_t summedPoints, size_t lastExamined) {
  float total = 0.0f;
  for (size_t i = 0; i < summedPoints; ++i) {
    total += std::fabs(points[i].x - newest[i].x) + std::fabs(points[i].y - newest[i].y);
  }
  // Below this total movement the contour stays as it is. The negated comparison also returns when
  // the total is NaN.
  if (!(total >= 0.01f)) return;
  const PointList incoming = points;
  for (int axis = 0; axis < 2; ++axis) {
    // Only the size of the change counts, so neighbours moving equally far in opposite directions
    // are in step. Each axis is judged separately.
    auto change = [&](size_t i) { return std::fabs(Axis(incoming[i], axis) - Axis(newest[i], axis)); };
    for (size_t i = 1; i <= lastExamined; ++i) {
      // The index stays at 57 or below with the callers' limits, inside the 64 bits of the mask.
      if ((kFixedContourPoints >> i) & 1u) continue;
      const float own = change(i);
      bool outOfStep = false;
      for (const float other : {change(i - 1), change(i + 1)}) {
        // One differing neighbour is enough. Against a neighbour that moved 5, changes from about
        // 3.85 to 6.5 are in step. If neither moved, both tests are false; if only one did, the
        // point is out of step.
        if (own > 1.3f * other || own < other / 1.3f) outOfStep = true;
      }
      if (!outOfStep) continue;
      const float prev = Axis(incoming[i - 1], axis);
      const float cur = Axis(incoming[i], axis);
      const float next = Axis(incoming[i + 1], axis);
      const float toPrev = std::fabs(prev - cur);
      const float toNext = std::fabs(next - cur);
      // The nearer neighbour weighs more, and the added 4 draws the point towards the midpoint.
      // With prev 0, cur 2 and next 10 the result is (10 * 6 + 0 * 12) / 18 = 3.33; without the 4
      // it would stay at 2. The 8 also keeps the divisor above zero when all three coincide.
      Axis(points[i], axis) = (next * (toPrev + 4.0f) + prev * (toNext + 4.0f)) / (toPrev + toNext + 8.0f);
    }
  }
}

// Points outside the image count as near the border too.
bool NearBorder(const Point2f& p, float margin, int32_t width, int32_t height) {
  return p.x < margin || p.x > static_cast<float>(width) - margin || p.y < margin ||
         p.y > static_cast<float>(height) - margin;
}

void MarkBorder(std::vector<float>& conf, const PointList& points, size_t n, float margin, int32_t width,
                int32_t height, float value) {
  for (size_t i = 0; i < n; ++i) {
    if (NearBorder(points[i], margin, width, height)) conf[i] = value;
  }
}

// The steps build on each other: border points are marked first, then bunched outline points in a
// wider zone, and the spread to neighbours works from both results.
void MarkContour(std::vector<float>& conf, const PointList& points, size_t n, float margin, int32_t width,
                 int32_t height, float threshold) {
  MarkBorder(conf, points, n, margin, width, height, 0.1f);
  const size_t outline = std::min<size_t>(55, n);
  for (size_t i = 0; i < outline; ++i) {
    if (!NearBorder(points[i], 5.0f * margin, width, height)) continue;
    // A gap below 0.3 of the following gap counts as bunched: a gap of 2 before one of 10
    // qualifies, since 2 < 3. The index tests keep both gaps inside the outline.
    const bool bunchedAfter =
        i + 2 < outline && Distance(points[i], points[i + 1]) < 0.3f * Distance(points[i + 1], points[i + 2]);
    const bool bunchedBefore =
        i >= 2 && Distance(points[i], points[i - 1]) < 0.3f * Distance(points[i - 1], points[i - 2]);
    if (bunchedAfter || bunchedBefore) conf[i] = 0.1f;
  }
  // A hidden point hides its neighbours along the outline too.
  const std::vector<float> before(conf.begin(), conf.begin() + static_cast<ptrdiff_t>(outline));
  // Reading the snapshot limits the spread to one step. Read from conf, a point just lowered to
  // 0.1 could fall below the threshold and pass the mark on along the whole outline.
  for (size_t i = 0; i < outline; ++i) {
    if (!(before[i] < threshold)) continue;
    if (i > 0) conf[i - 1] = std::min(conf[i - 1], 0.1f);
    if (i + 1 < outline) conf[i + 1] = std::min(conf[i + 1], 0.1f);
  }
}

// Skeleton of 17 key points: 5/6 shoulders, 7/8 elbows, 9/10 wrists, 11/12 hips, 13/14 knees, 15/16 ankles.
void MarkSkeleton(std::vector<float>& conf, const PointList& p, float margin, int32_t width, int32_t height,
                  float threshold) {
  for (size_t i = 0; i < 17; ++i) {
    if (NearBorder(p[i], margin, width, height) || conf[i] < threshold) conf[i] = 0.0f;
  }
  struct Limb {
    int base, middle, tip;
  };
  constexpr Limb kLimbs[] = {{5, 7, 9}, {6, 8, 10}, {11, 13, 15}, {12, 14, 16}};
  // The distance between points 5 and 11 is the yardstick for all four limbs, on both sides of the
  // body.
  const float torso = Distance(p[5], p[11]);
  for (const Limb& l : kLimbs) {
    // With a torso of 100, a middle joint closer than 30 to its base is dropped.
    if (Distance(p[l.middle], p[l.base]) < 0.3f * torso) conf[l.middle] = 0.0f;
  }
  // Comes after the length test so that a middle joint dropped there also takes its tip with it,
  // given a positive threshold.
  for (const Limb& l : kLimbs) {
    if (conf[l.middle] < threshold) {
      conf[l.middle] = 0.0f;
      conf[l.tip] = 0.0f;
    }
  }
  for (const Limb& l : kLimbs) {
    const float upper = Distance(p[l.middle], p[l.base]);
    const float lower = Distance(p[l.tip], p[l.middle]);
    // With an upper part of 50, the tip is kept for a lower part from 15 to 65.
    if (lower > 1.3f * upper || lower < 0.3f * upper) conf[l.tip] = 0.0f;
  }
}

}  // namespace

// The length is at least 1, so the ring arithmetic has no zero divisor. Members are initialised in
// declaration order, so historyLength must be declared before entries and timestamps, which take
// their size from it.
PointSetSmoother::PointSetSmoother(int32_t historyLength_, int32_t pointCount_, double timeUnit_,
                                   float spatialSigma_, float temporalSigma_)
    : historyLength(std::max(1, historyLength_)),
      entries(static_cast<size_t>(historyLength)),
      timeUnit(timeUnit_),
      timestamps(static_cast<size_t>(historyLength), 0.0),
      pointCount(pointCount_),
      spatialSigma(spatialSigma_),
      temporalSigma(temporalSigma_) {}

// Head is the slot written next, so the newest is the one before it: head 0 in a ring of 5 gives
// slot 4. Adding the length keeps the remainder from going negative. Callers make sure head is not
// negative.
int32_t PointSetSmoother::NewestSlot() const { return (head - 1 + historyLength) % historyLength; }

// Changes the caller's points as well as storing them, and returns the timestamp in units of
// timeUnit. A unit of 0 counts as 1.
double PointSetSmoother::Push(PointList& points, double timestamp) {
  // A single timestamp that is zero, negative or NaN switches Smooth to counting slots, and later
  // pushes do not switch it back.
  if (!(timestamp > 0.0)) useTimestamps = false;
  const double value = timestamp / (timeUnit != 0.0 ? timeUnit : 1.0);
  if (head < 0) {
    // The first set fills every slot, so Smooth finds a full history at once and returns that set
    // unchanged.
    for (int32_t s = 0; s < historyLength; ++s) {
      entries[s] = points;
      timestamps[s] = value;
    }
    head = 0;
    return value;
  }
  // Must run before the new set is stored and head moves, while NewestSlot still refers to the
  // previous set.
  CorrectAgainst(points, entries[NewestSlot()]);
  entries[head] = points;
  timestamps[head] = value;
  head = (head + 1) % historyLength;
  return value;
}

// Missing coordinates are filled in first, for whatever points both sets share. The layout rules
// after that index by fixed positions, so they need equal sizes and at least pointCount points.
void PointSetSmoother::CorrectAgainst(PointList& points, const PointList& newest) const {
  const size_t common = std::min(points.size(), newest.size());
  for (size_t i = 0; i < common; ++i) {
    if (std::isnan(points[i].x)) points[i].x = newest[i].x;
    if (std::isnan(points[i].y)) points[i].y = newest[i].y;
  }
  if (points.size() != newest.size() || points.size() < static_cast<size_t>(std::max(pointCount, 0))) return;
  switch (pointCount) {
    case 59:
      CorrectContour(points, newest, 59, 57);
      break;
    case 61:
      CorrectContour(points, newest, 59, 56);
      break;
    case 106:
      for (size_t i = 0; i < points.size(); ++i) {
        // A fixed blend: a new 10 after an old 20 gives 7 + 6 = 13.
        points[i].x = 0.7f * points[i].x + 0.3f * newest[i].x;
        points[i].y = 0.7f * points[i].y + 0.3f * newest[i].y;
      }
      break;
    default:
      break;
  }
}

// Appends to `out` without clearing it, and appends nothing before the first push.
PointList& PointSetSmoother::Smooth(PointList& out) {
  if (head < 0) return out;
  const int32_t newest = NewestSlot();
  PointList result = entries[newest];
  for (size_t i = 0; i < result.size(); ++i) {
    for (int axis = 0; axis < 2; ++axis) {
      const float current = Axis(entries[newest][i], axis);
      // Averaging the differences from the newest value keeps an unchanged coordinate exactly as it is.
      double weightedDiff = 0.0;
      double weightSum = 0.0;
      for (int32_t s = 0; s < historyLength; ++s) {
        if (entries[s].size() <= i) continue;
        // Without timestamps the age is the number of pushes back around the ring: with 5 slots
        // and the newest in slot 1, slot 4 has age (1 - 4 + 5) % 5 = 2.
        const double age = useTimestamps ? timestamps[newest] - timestamps[s]
                                         : static_cast<double>((newest - s + historyLength) % historyLength);
        const double d = static_cast<double>(Axis(entries[s][i], axis)) - current;
        // The weight falls with both age and distance, so a real jump is hardly held back by old
        // positions. The sigmas multiply the squares, so larger values mean less smoothing. With
        // both at 0.5, age 1 and d = 2 give about 0.61 * 0.14 = 0.08, against 1 for the newest
        // value itself.
        const double w = std::exp(-age * age * temporalSigma) * std::exp(-d * d * spatialSigma);
        weightedDiff += w * d;
        weightSum += w;
      }
      if (weightSum > 0.0) Axis(result[i], axis) = static_cast<float>(current + weightedDiff / weightSum);
    }
  }
  // The smoothed set goes back into the ring, so a second call without a push in between smooths
  // it again.
  entries[newest] = result;
  out.insert(out.end(), result.begin(), result.end());
  return out;
}

void MarkPointVisibility(const PointSetSmoother& set, std::vector<float>& confidences, const PointList& points,
                         int32_t width, int32_t height, float threshold) {
  const size_t n = std::min(points.size(), confidences.size());
  // The margin is 1/27 of the shorter side, 40 pixels for 1920 x 1080.
  const float margin = static_cast<float>(std::min(width, height)) / 27.0f;
  const int32_t layout = set.pointCount;
  // The layout rules use fixed indices, so a set with fewer points or confidences than its layout
  // needs gets the plain border rule.
  if ((layout == 59 || layout == 61) && n >= static_cast<size_t>(layout)) {
    MarkContour(confidences, points, n, margin, width, height, threshold);
  } else if (layout == 17 && n >= 17) {
    MarkSkeleton(confidences, points, margin, width, height, threshold);
  } else {
    MarkBorder(confidences, points, n, margin, width, height, 0.1f);
  }
}

}  // namespace bsdk
