#pragma once
// Temporal smoothing and visibility marks for point sets (landmarks, key points, box corners) tracked over video
// frames. Not on the label path. A smoother belongs to its caller and is used from one thread at a time.
#include <cstdint>
#include <vector>

namespace bsdk {

struct Point2f {
  float x = 0.0f;
  float y = 0.0f;
};
using PointList = std::vector<Point2f>;

// A ring of the last `historyLength` point sets with their time values. Each new set is first corrected against the
// newest one (missing coordinates filled in; 59- and 61-point contours: jittering points pulled into line; 106-point
// sets: blended 0.7 new to 0.3 old), then Smooth averages every coordinate over the ring, weighting slots by age
// and by closeness.
//
// States: empty (head == -1) --Push--> filled: the first Push copies its set into every slot.
struct PointSetSmoother {
  PointSetSmoother(int32_t historyLength, int32_t pointCount, double timeUnit = 1.0, float spatialSigma = 0.01f,
                   float temporalSigma = 0.5f);

  // Corrects `points` in place against the newest slot, stores them with the time value timestamp / timeUnit
  // (timeUnit 0 counts as 1) and returns that value. A time stamp not above 0 switches the time values off for good:
  // the temporal weights then use each slot's distance from the newest slot instead.
  double Push(PointList& points, double timestamp);

  // Replaces the newest slot with its smoothed version and appends that to `out`; returns `out`. Does nothing on an
  // empty ring.
  PointList& Smooth(PointList& out);

  int32_t NewestSlot() const;

  int32_t historyLength;         // slots in the ring, at least 1
  int32_t head = -1;             // slot the next set goes to; -1 while the ring is empty
  std::vector<PointList> entries;
  double timeUnit;
  std::vector<double> timestamps;
  int32_t pointCount;            // 59, 61 and 106 get a shape correction, other counts none
  bool useTimestamps = true;
  float spatialSigma;
  float temporalSigma;

 private:
  void CorrectAgainst(PointList& points, const PointList& newest) const;
};

// Lowers the confidences of points that are likely hidden or misplaced, by the layout of `set.pointCount`: points
// within min(width, height) / 27 of the image border get 0.1 (17-point skeletons: 0, with further limb checks; 59-
// and 61-point contours: also tightly bunched points near the border, and the neighbours of points below
// `threshold`). Only the first min(points, confidences) entries are looked at; a set shorter than its layout is
// treated by the border rule alone.
void MarkPointVisibility(const PointSetSmoother& set, std::vector<float>& confidences, const PointList& points,
                         int32_t width, int32_t height, float threshold);

}  // namespace bsdk
