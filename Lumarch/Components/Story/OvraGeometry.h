#pragma once
// Sizes of the story front end, in pixels (two doubles, as the slide show's geometry is kept).

struct OvraSize {
  double width = 0;
  double height = 0;
};
