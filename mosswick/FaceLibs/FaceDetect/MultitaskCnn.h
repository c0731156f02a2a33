#pragma once
// The cascade face search: an image pyramid scanned by the proposal net, then the refine and output nets re-score
// and re-place every candidate, with score thresholds and overlap suppression after each stage. Three searches:
// all faces, only the faces of the coarsest level that has any, and big faces first plus a bounded number of
// further levels. The network runs are DetectFaceNets.
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct multitaskcnn_param {
  int32_t min_face = 40;
  int32_t max_face = 99999999;
  float factor = 1.414f;
  float thresholds[3] = {0.85f, 0.9f, 0.9f};
  float nms_thresholds[3] = {0.3f, 0.3f, 0.3f};
  float final_threshold = 0.95f;
};

multitaskcnn_param multitaskcnn_default_param();

int32_t multitaskcnn_init(const std::vector<std::string>& models);
int32_t multitaskcnn_init(const char* text);           // does nothing
int32_t multitaskcnn_init(const unsigned char* bytes);  // does nothing
int32_t multitaskcnn_release();

// Each empties both outputs, then appends the accepted faces (rectangles in pixels of `image`) and their scores.
int32_t multitaskcnn(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<float>& scores,
                     const multitaskcnn_param& param);
int32_t multitaskcnn_bigfaceonly(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<float>& scores,
                                 const multitaskcnn_param& param);
int32_t multitaskcnn_bigfaceonly_extscales(const cv::Mat& image, std::vector<cv::Rect>& rects,
                                           std::vector<float>& scores, const multitaskcnn_param& param,
                                           int32_t extra);

// Steps shared with face detection and the tests.
struct MtcnnPyramid {
  std::vector<float> scales;      // index 0 the finest level
  std::vector<cv::Size> sizes;
};
MtcnnPyramid multitaskcnn_pyramid(int cols, int rows, const multitaskcnn_param& param);
// The crop rule of the refine and output stages and the final squaring: drop the top seventh, centre a square of
// side min(max(w, h - h/7), shorter image side), push it back inside the image.
cv::Rect square_box(const cv::Rect& box, int cols, int rows);
// Descending by score, in place, with the search's quicksort (which decides which of two equal scores comes first).
template <typename Box>
void sort_boxes_by_score(std::vector<Box>& boxes, std::vector<float>& scores, int first, int last);
