#pragma once
// Sizes of the story front end, in pixels (two doubles, as the slide show's geometry is kept).

struct OvraSize {
  double width = 0;
  double height = 0;
  bool operator==(const OvraSize&) const = default;
};

// A rectangle: origin and size, in pixels.
struct OvraRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const OvraRect&) const = default;
};
