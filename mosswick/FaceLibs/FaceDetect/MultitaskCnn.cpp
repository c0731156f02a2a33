/*
 * Searches an image for faces at several scales with three networks in turn. The pyramid lists the
 * levels, the proposal stage yields boxes for one level, and these are scaled to image pixels,
 * then re-scored and moved by the refine and output stages, each of which suppresses overlaps. The
 * three searches share these steps and differ in how levels are fed in: all pooled, one at a time
 * until a face is accepted, or one at a time with a tolerance for levels that find nothing. The
 * nets must be set up through multitaskcnn_init first.
 */
#include "mosswick/FaceLibs/FaceDetect/MultitaskCnn.h"

#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"

#include <algorithm>
#include <utility>

namespace {

using FBox = cv::Rect_<float>;

// Indexed by the stage argument of run_crop_stage; the shared signature lets one function serve
// both crop nets.
int32_t (*const kStageRun[2])(const cv::Mat&, float, float&, float&, float&, float&, float&) = {detect_face_r,
                                                                                               detect_face_o};

// Negative when the intervals are apart: 0..10 and 15..20 give -5. Callers must test both axes for
// > 0 before multiplying, since two negatives would make a positive area.
float overlapOf(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Stage 1 at one pyramid level: float boxes in level pixels, sorted and suppressed by union.
void run_pnet(const cv::Mat& image, cv::Size level, float t, float n, std::vector<FBox>& boxes,
              std::vector<float>& scores) {
  boxes.clear();
  scores.clear();
  cv::Mat p, d[4];
  // A failed net run leaves the outputs empty, so this level adds no candidates and the search
  // goes on with the others.
  if (detect_face_p(image, level.width, level.height, p, d) != 0) return;
  const float W = static_cast<float>(level.width), H = static_cast<float>(level.height);
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.cols; ++c) {
      const float s = p.at<float>(r, c);
      // Written as a negated >= so that a NaN score is rejected as well.
      if (!(s >= t)) continue;
      // Each map position stands for a 12 × 12 window at stride 2, corrected by the offsets: row
      // 1, column 2 with zero offsets gives (4, 2, 12, 12).
      FBox b(2.0f * c + d[0].at<float>(r, c), 2.0f * r + d[1].at<float>(r, c), 12.0f + d[2].at<float>(r, c),
             12.0f + d[3].at<float>(r, c));
      if (b.x < 0) b.x = 0;
      if (b.y < 0) b.y = 0;
      if (b.x + b.width > W) b.x = W - b.width;
      if (b.y + b.height > H) b.y = H - b.height;
      // A box larger than the level ends up with a negative origin after the pushes above and is
      // dropped: width 14 in a level 12 wide gives x = -2.
      if (b.x >= 0 && b.y >= 0) {
        boxes.push_back(b);
        scores.push_back(s);
      }
    }
  if (boxes.empty()) return;
  // The suppression below is greedy and relies on descending scores: a box can only be removed by
  // a kept one that scores at least as high.
  sort_boxes_by_score(boxes, scores, 0, static_cast<int>(boxes.size()) - 1);
  std::vector<char> suppressed(boxes.size(), 0);
  std::vector<FBox> keptBoxes;
  std::vector<float> keptScores;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (suppressed[i]) continue;
    keptBoxes.push_back(boxes[i]);
    keptScores.push_back(scores[i]);
    const FBox& a = boxes[i];
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      if (suppressed[j]) continue;
      const FBox& b = boxes[j];
      const float ow = overlapOf(a.x, a.x + a.width, b.x, b.x + b.width);
      const float oh = overlapOf(a.y, a.y + a.height, b.y, b.y + b.height);
      const float inter = ow > 0 && oh > 0 ? ow * oh : 0.0f;
      // Compares intersection with union without dividing. Two 12 × 12 boxes 2 pixels apart share
      // 120 of a union of 168, so the later one goes when n is below about 0.71.
      if (inter > (a.width * a.height + b.width * b.height - inter) * n) suppressed[j] = 1;
    }
  }
  boxes = std::move(keptBoxes);
  scores = std::move(keptScores);
}

struct IntOverlap {
  float inter, areaA, areaB;
};
IntOverlap intOverlap(const cv::Rect& a, const cv::Rect& b) {
  const int ow = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int oh = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return {ow > 0 && oh > 0 ? static_cast<float>(ow * oh) : 0.0f, static_cast<float>(a.width * a.height),
          static_cast<float>(b.width * b.height)};
}

// Stage 2 (refine, stage 0 here) or 3 (output, stage 1): re-score and re-place every box, then suppress.
void run_crop_stage(int stage, const cv::Mat& image, const std::vector<cv::Rect>& in, float t, float n,
                    std::vector<cv::Rect>& boxes, std::vector<float>& scores) {
  boxes.clear();
  scores.clear();
  const cv::Rect whole(0, 0, image.cols, image.rows);
  for (const cv::Rect& box : in) {
    const cv::Rect q = square_box(box, image.cols, image.rows);
    // Also guards image(q) below, which raises an error for a rectangle reaching outside the
    // image.
    if (q.width <= 0 || q.height <= 0 || (q & whole) != q) continue;  // an empty or outside crop gives no face
    const cv::Mat crop = image(q);  // a view: the stage resizes it into its own input
    float score = 0, r[4] = {0, 0, 0, 0};
    if (kStageRun[stage](crop, t, score, r[0], r[1], r[2], r[3]) != 0) continue;
    // The nets write the offsets only at or above t, so r may be used only past this check.
    if (!(score >= t)) continue;
    const float qx = static_cast<float>(q.x), qy = static_cast<float>(q.y);
    const float qw = static_cast<float>(q.width), qh = static_cast<float>(q.height);
    // Offsets are fractions of the squared crop, not of the incoming box: crop (0, 0, 40, 40) with
    // (0.1, 0.1, -0.2, -0.2) gives (4, 4, 32, 32).
    cv::Rect b(static_cast<int>(qx + r[0] * qw), static_cast<int>(qy + r[1] * qh), static_cast<int>(qw + r[2] * qw),
               static_cast<int>(qh + r[3] * qh));
    if (b.x < 0) b.x = 0;
    if (b.y < 0) b.y = 0;
    if (b.x + b.width > image.cols) b.x = image.cols - b.width;
    if (b.y + b.height > image.rows) b.y = image.rows - b.height;
    if (b.x >= 0 && b.y >= 0) {
      boxes.push_back(b);
      scores.push_back(score);
    }
  }
  if (boxes.empty()) return;
  sort_boxes_by_score(boxes, scores, 0, static_cast<int>(boxes.size()) - 1);
  std::vector<char> suppressed(boxes.size(), 0);
  std::vector<cv::Rect> keptBoxes;
  std::vector<float> keptScores;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (suppressed[i]) continue;
    keptBoxes.push_back(boxes[i]);
    keptScores.push_back(scores[i]);
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      if (suppressed[j]) continue;
      const IntOverlap o = intOverlap(boxes[i], boxes[j]);
      const float uni = static_cast<float>(static_cast<int>(o.areaA + o.areaB - o.inter));
      if (stage == 0) {
        if (o.inter > uni * n) suppressed[j] = 1;
      } else {
        // The smaller-area test catches nested boxes that the union test misses: a 10 × 10 box
        // inside a 40 × 40 one shares 100 of a union of 1600, far below 0.2, yet its whole own
        // area.
        const float minArea = static_cast<float>(static_cast<int>(std::min(o.areaA, o.areaB)));
        if (o.inter > uni * 0.2f || o.inter > minArea * n) suppressed[j] = 1;
      }
    }
  }
  boxes = std::move(keptBoxes);
  scores = std::move(keptScores);
}

// Stage 1 at level `k`, boxes scaled to pixels of the searched image and appended to `candidates`.
void pnetCandidates(const cv::Mat& image, const MtcnnPyramid& pyr, size_t k, const multitaskcnn_param& param,
                    std::vector<cv::Rect>& candidates) {
  std::vector<FBox> boxes;
  std::vector<float> scores;
  run_pnet(image, pyr.sizes[k], param.thresholds[0], param.nms_thresholds[0], boxes, scores);
  // The scale is image pixels per level pixel: at 40/12 a box (0, 0, 12, 12) becomes (0, 0, 40,
  // 40).
  const float s = pyr.scales[k];
  for (const FBox& b : boxes)
    candidates.emplace_back(static_cast<int>(b.x * s), static_cast<int>(b.y * s), static_cast<int>(b.width * s),
                            static_cast<int>(b.height * s));
}

// Stages 2 and 3 and the final threshold over `candidates`, appended to the outputs.
void refineAndAccept(const cv::Mat& image, const std::vector<cv::Rect>& candidates, const multitaskcnn_param& param,
                     std::vector<cv::Rect>& rects, std::vector<float>& scores) {
  std::vector<cv::Rect> r, o;
  std::vector<float> rs, os;
  // Refine's survivors are the output stage's input; an empty list passes through both stages and
  // adds nothing.
  run_crop_stage(0, image, candidates, param.thresholds[1], param.nms_thresholds[1], r, rs);
  run_crop_stage(1, image, r, param.thresholds[2], param.nms_thresholds[2], o, os);
  for (size_t i = 0; i < o.size(); ++i)
    if (os[i] >= param.final_threshold) {
      rects.push_back(o[i]);
      scores.push_back(os[i]);
    }
}

// Rule O: a candidate overlapping an accepted face by union (0.2) or by the smaller area (t).
bool overlapsAccepted(const cv::Rect& c, const std::vector<cv::Rect>& accepted, float t) {
  for (const cv::Rect& f : accepted) {
    const IntOverlap o = intOverlap(c, f);
    if (o.inter > (o.areaA + o.areaB - o.inter) * 0.2f || o.inter > std::min(o.areaA, o.areaB) * t) return true;
  }
  return false;
}

}  // namespace

// Quicksort that moves each box together with its score. It needs a non-empty range, as the pivot
// is read at once, and equal scores may change their relative order.
template <typename Box>
void sort_boxes_by_score(std::vector<Box>& boxes, std::vector<float>& scores, int first, int last) {
  while (true) {
    const float pivot = scores[static_cast<size_t>((first + last) / 2)];
    int i = first, j = last;
    // Strict comparisons stop both scans on values equal to the pivot, which keeps them inside the
    // range; swapping at i == j still moves the indexes past each other, so the loop ends.
    do {
      while (scores[i] > pivot) ++i;
      while (scores[j] < pivot) --j;
      if (i <= j) {
        std::swap(boxes[i], boxes[j]);
        std::swap(scores[i], scores[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops on the right one.
    if (first < j) sort_boxes_by_score(boxes, scores, first, j);
    if (i < last)
      first = i;
    else
      return;
  }
}
// The template body is visible only in this source, so a further box type used elsewhere needs its
// own instantiation here.
template void sort_boxes_by_score<cv::Rect>(std::vector<cv::Rect>&, std::vector<float>&, int, int);
template void sort_boxes_by_score<cv::Rect_<float>>(std::vector<cv::Rect_<float>>&, std::vector<float>&, int, int);

multitaskcnn_param multitaskcnn_default_param() { return multitaskcnn_param(); }

int32_t multitaskcnn_init(const std::vector<std::string>& models) { return detect_face_init(models); }
// Reports success without loading a net; the list form above does the loading.
int32_t multitaskcnn_init(const char*) { return 0; }
int32_t multitaskcnn_init(const unsigned char*) { return 0; }
int32_t multitaskcnn_release() { return detect_face_release(); }

// Scales grow with the index, so the last level finds the largest faces; the searches depend on
// that by walking from the end. With min_face 40 the first scale is 40/12, and 500 × 375 becomes
// 150 × 112.
MtcnnPyramid multitaskcnn_pyramid(int cols, int rows, const multitaskcnn_param& param) {
  MtcnnPyramid pyr;
  const float maxScale = static_cast<float>(param.max_face) / 12.0f;
  float s = static_cast<float>(param.min_face) / 12.0f;
  if (!(s > 0)) return pyr;  // a minimum face of 0 or less would never end the pyramid
  auto sizeAt = [&](float scale) {
    return cv::Size(static_cast<int>(static_cast<float>(cols) / scale), static_cast<int>(static_cast<float>(rows) / scale));
  };
  // Sizes are cut to whole pixels before the test against 12: a side of 39 at scale 40/12 gives 11
  // and therefore no level.
  for (cv::Size sz = sizeAt(s); std::min(sz.width, sz.height) >= 12 && !(s > maxScale); sz = sizeAt(s)) {
    pyr.scales.push_back(s);
    pyr.sizes.push_back(sz);
    s = s * param.factor;
    if (!(param.factor > 1.0f)) break;  // a factor of 1 or less would repeat the level forever
  }
  return pyr;
}

// Leaves out the top seventh of the box's height and centres a square on the rest: (100, 50, 30,
// 35) in 640 × 480 loses 5 rows and becomes (100, 55, 30, 30).
cv::Rect square_box(const cv::Rect& box, int cols, int rows) {
  const int m = std::min(cols, rows);
  const int side = std::min(std::max(box.width, box.height - box.height / 7), m);
  int x = box.x + (box.width - side) / 2;
  int y = box.y + box.height / 7 + (box.height - box.height / 7 - side) / 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // The side never exceeds the shorter image side, so this push cannot make x or y negative again.
  if (x + side > cols) x = cols - side;
  if (y + side > rows) y = rows - side;
  return {x, y, side, side};
}

int32_t multitaskcnn(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<float>& scores,
                     const multitaskcnn_param& param) {
  const MtcnnPyramid pyr = multitaskcnn_pyramid(image.cols, image.rows, param);
  rects.clear();
  scores.clear();
  std::vector<cv::Rect> candidates;
  // Candidates of all levels are pooled, so duplicates of one face found at different scales meet
  // in the suppression of the crop stages.
  for (size_t k = pyr.scales.size(); k-- > 0;) pnetCandidates(image, pyr, k, param, candidates);
  refineAndAccept(image, candidates, param, rects, scores);
  return 0;
}

int32_t multitaskcnn_bigfaceonly(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<float>& scores,
                                 const multitaskcnn_param& param) {
  const MtcnnPyramid pyr = multitaskcnn_pyramid(image.cols, image.rows, param);
  rects.clear();
  scores.clear();
  // Goes from the largest faces down and ends at the first level with an accepted face, so smaller
  // faces at later levels are not looked for.
  for (size_t k = pyr.scales.size(); k-- > 0 && rects.empty();) {
    std::vector<cv::Rect> candidates;
    pnetCandidates(image, pyr, k, param, candidates);
    refineAndAccept(image, candidates, param, rects, scores);
  }
  return 0;
}

int32_t multitaskcnn_bigfaceonly_extscales(const cv::Mat& image, std::vector<cv::Rect>& rects,
                                           std::vector<float>& scores, const multitaskcnn_param& param,
                                           int32_t extra) {
  const MtcnnPyramid pyr = multitaskcnn_pyramid(image.cols, image.rows, param);
  rects.clear();
  scores.clear();
  for (size_t k = pyr.scales.size(); k-- > 0;) {
    std::vector<cv::Rect> candidates, kept;
    pnetCandidates(image, pyr, k, param, candidates);
    // Drops candidates on faces accepted at earlier levels before they cost a refine run. The test
    // is repeated after each crop stage because the nets move the boxes.
    for (const cv::Rect& c : candidates)
      if (!overlapsAccepted(c, rects, param.nms_thresholds[0])) kept.push_back(c);
    std::vector<cv::Rect> r, o;
    std::vector<float> rs, os;
    run_crop_stage(0, image, kept, param.thresholds[1], param.nms_thresholds[1], r, rs);
    std::vector<cv::Rect> r2;
    for (const cv::Rect& b : r)
      if (!overlapsAccepted(b, rects, param.nms_thresholds[1])) r2.push_back(b);
    run_crop_stage(1, image, r2, param.thresholds[2], param.nms_thresholds[2], o, os);
    for (size_t i = 0; i < o.size(); ++i) {
      if (overlapsAccepted(o[i], rects, param.nms_thresholds[2])) continue;
      if (os[i] >= param.final_threshold) {
        rects.push_back(o[i]);
        scores.push_back(os[i]);
      }
    }
    // Counts levels without an output box once a face is accepted; empty levels before that are
    // free. With extra 2 the first such level lowers it to 1 and the second ends the search.
    if (!rects.empty() && o.empty()) {
      if (extra <= 1) break;
      --extra;
    }
  }
  return 0;
}
