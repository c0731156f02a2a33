#pragma once
// Grouping of the alignment network's flat 82-point list into a landmark shape, and the widening of an 82-point
// shape to the 90-point shape that detection hands out and the face records carry.
#include "SharedFaceRecords/FaceShapeTypes.h"

#include <vector>

// Points per component in the network's 82-point layout and in the 90-point layout, in component order.
inline constexpr int kUxShape82Counts[Ux_FaceShapeComponentCount] = {19, 8, 8, 8, 8, 11, 18, 2};
inline constexpr int kUxShape90Counts[Ux_FaceShapeComponentCount] = {21, 8, 8, 8, 8, 13, 22, 2};

// True when every component of `shape` holds the counts of `counts`.
bool UxFaceShapeHasLayout(const Ux_FaceShape& shape, const int (&counts)[Ux_FaceShapeComponentCount]);

// Fills `shape` (every component emptied first) from a flat 82-point list in the network's order: eyebrows, eyes,
// nose, mouth, profile, pupils. A list of another size leaves `shape` empty and answers false.
bool UxGroupFlat82Points(const std::vector<cv::Point2f>& points, Ux_FaceShape& shape);

// Widens an 82-point shape to 90 points: eyebrows, eyes and pupils copied; profile resampled from 19 to 21 points;
// nose and mouth completed with points a third of the way between their neighbours. Every component of `out` is
// replaced. An input that is not in the 82-point layout leaves `out` empty (nothing is read outside a component).
void Convert82ptsTo90pts(const Ux_FaceShape& in, Ux_FaceShape& out);
