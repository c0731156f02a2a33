/*
 * Orders key frames by time and finds the pair around a moment; the search stops at the first
 * later frame, so it relies on a list already sorted.
 */
#pragma once
// Template helpers of VxAnimation.h.
#include <algorithm>
#include <cmath>

namespace ky2d {

template <typename Frame>
void vxsort_frames(const std::vector<std::shared_ptr<Frame>>& frames, std::vector<std::shared_ptr<Frame>>& sorted,
                   float& lastFrameTime, float& duration) {
  sorted = frames;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::shared_ptr<Frame>& a, const std::shared_ptr<Frame>& b) { return a->time < b->time; });
  lastFrameTime = sorted.empty() ? 0.0f : sorted.back()->time;
  if (!std::isnan(lastFrameTime) && lastFrameTime > duration) duration = lastFrameTime;
}

template <typename Frame>
void vxfind_frames(const std::vector<std::shared_ptr<Frame>>& sorted, float time, Frame*& prev, Frame*& next) {
  prev = nullptr;
  next = nullptr;
  for (const auto& frame : sorted) {
    // A frame exactly at time counts as prev: frames 0, 1, 2 at time 1 give prev 1, next 2.
    if (frame->time <= time) {
      prev = frame.get();
    } else {
      next = frame.get();
      break;
    }
  }
}

}  // namespace ky2d
