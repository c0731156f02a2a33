#pragma once
// Detection and face-geometry helpers of the SDK: detector boxes to pixel rectangles, a single-box tracker, crop
// rectangles and zero-padded crops, face rectangles from landmarks, 2 x 3 similarity transforms and text dumps.
// Not on the label path. Plain functions over caller-owned data (safe from any thread); a BoxTracker belongs to its
// caller and serves one thread at a time. Single-precision arithmetic unless a comment says otherwise.
//
// A 2 x 3 matrix is a SimpleImageF32 of 2 rows, 3 columns and 1 channel, [m0 m1 m2; m3 m4 m5], mapping (x, y) to
// (m0 x + m1 y + m2, m3 x + m4 y + m5). Routines given anything smaller treat it as missing.
#include <cstdint>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"
#include "Brelan/SDK/Src/tools/PointSetSmoother.h"

namespace bsdk {

struct Rect {
  float x = 0.0f;  // left
  float y = 0.0f;  // top
  float w = 0.0f;
  float h = 0.0f;
};

// One detector output.
struct Bbox {
  float label = 0.0f;  // not read by these routines
  float score = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
};

// Converters of up to the first 3 boxes to rectangles and scores (both outputs replaced). An empty box list gives
// one all-zero rectangle with score 0, so the outputs are never empty.
// Shrunk: inset by 3 % of the width on the left and 4 % of the height on top, narrowed by 6 % of the width and
// lowered by 2 % of the height, whole pixels, left and top at least 1, clipped to the image.
void BboxesToRectsShrunk(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                         std::vector<Rect>& rects, std::vector<float>& scores);
// Clipped: left and top raised to 0, size clipped to the image; fractions stay.
void BboxesToRectsClipped(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                          std::vector<Rect>& rects, std::vector<float>& scores);
// Lowered: moved down by 3 % of the box height, whole pixels, left and top at least 1, clipped to the image.
void BboxesToRectsLowered(const std::vector<Bbox>& boxes, int32_t imageHeight, int32_t imageWidth,
                          std::vector<Rect>& rects, std::vector<float>& scores);

// {IoU, horizontal overlap ratio, vertical overlap ratio} of two rectangles; all 0 when they do not overlap by at
// least a whole pixel on both axes.
std::vector<float> Overlaps(const Rect& a, const Rect& b);

// Follows one box (a face) over video frames: holds it for a few frames when the detector misses it and keeps it
// steady while detections stay on it. Each call takes one frame's rectangles and scores (from the converters above;
// empty lists give the all-zero rectangle and change nothing).
class BoxTracker {
 public:
  BoxTracker(int32_t holdFrames, float minOverlapX, float minOverlapY, float startScore, float fallbackScore);

  // The first detection with the largest IoU against the tracked box when it overlaps enough on both axes; else the
  // first detection when its score beats fallbackScore; else the all-zero rectangle.
  Rect BestMatch(const std::vector<Rect>& rects, const std::vector<float>& scores) const;
  // The tracked box after this frame, or the all-zero rectangle while nothing is tracked.
  Rect Update(const std::vector<Rect>& rects, const std::vector<float>& scores);
  // Update that averages a matching detection into the box and returns a temporally smoothed box; the stored box
  // stays unsmoothed.
  Rect UpdateSmoothed(const std::vector<Rect>& rects, const std::vector<float>& scores);
  // True on every second call while tracking; false, without counting, while not tracking.
  bool IsEvenFrame();
  Rect GetBox() const { return box; }
  bool IsTracking() const { return tracking; }
  int32_t HoldLeft() const { return holdLeft; }

 private:
  Rect UpdateWith(const std::vector<Rect>& rects, const std::vector<float>& scores, bool smoothed);

  int32_t holdFrames;
  float minOverlapX;
  float minOverlapY;
  float startScore;
  float fallbackScore;
  int32_t holdLeft;
  Rect box;
  bool tracking = false;
  PointSetSmoother smoother;
  int32_t frameCount = 0;
};

// The crop rectangle of aspect targetWidth : targetHeight around `box` widened by the margins (each side by margin x
// the box size), shrunk so that it stays inside the image, which may first be padded by min(H, W) / 4 on every side
// (`pad`); in unpadded coordinates. A target size below 1 gives the all-zero rectangle.
void CalcCropRect(int32_t imageHeight, int32_t imageWidth, Rect& out, int32_t targetHeight, int32_t targetWidth,
                  bool pad, const Rect& box, float marginX, float marginY);

// `dst` becomes a new image of the rectangle's whole-pixel size with `src`'s channels and order; the parts of the
// rectangle outside `src` are zero. An empty `src` leaves `dst` untouched; a rectangle without area gives an empty
// image. `checkBuffer` picks one of two equivalent emptiness checks.
void CropImage(const SimpleImageU8& src, const Rect& rect, SimpleImageU8& dst, bool checkBuffer);

// Face rectangles from landmark points; too few points give the all-zero rectangle.
Rect RectFrom43Points(const PointList& points);        // at least 43 points
Rect RectFrom5Points(const PointList& landmarks);       // at least 106 landmarks; uses 104, 105, 46, 84, 90
Rect RectFromLandmarkSpread(const PointList& landmarks);  // at least 106 landmarks

// Replaces `out` with the transformed points; a missing matrix leaves it empty.
void TransformPoints(const SimpleImageF32& matrix, const PointList& points, PointList& out);
// The inverse of a similarity [c d a; -d c b] as a new matrix; an empty image for a missing matrix.
SimpleImageF32 InvertSimilarity(const SimpleImageF32& matrix);
// Rotation of a similarity in radians.
float RotationAngle(const SimpleImageF32& matrix);
// Fills the 3-channel `img_dst` (size unchanged) by sampling `img_src` (at least 3 channels) through the inverse of
// `aff_mat`: nearest pixel, edge pixels repeated over a border of width / 20 pixels, grey (127) beyond. A missing or
// non-3-channel destination prints an error line and changes nothing.
void affineTransform(const SimpleImageF32& aff_mat, const SimpleImageU8& img_src, SimpleImageU8& img_dst);
// The similarity [a b e; -b a f] that best maps `src` onto `dst` (weighted least squares). When the rectangle is set
// (x + y + w + h > 1), `src` is first moved so that the distance-weighted centre of its first 43 points sits at the
// rectangle's centre.
SimpleImageF32 FitSimilarity(PointList& src, const PointList& dst, const std::vector<int32_t>& weights,
                             const Rect& rect);

// Text dumps to standard output, each line flushed.
void PrintPoints(const PointList& points);
void PrintMatrix(const SimpleImageF32& matrix);  // Requires: !matrix.Empty()
void PrintRect(const Rect& rect);
void PrintBbox(float x1, float y1, float x2, float y2);
void PrintBboxes(const std::vector<Bbox>& boxes);

}  // namespace bsdk
