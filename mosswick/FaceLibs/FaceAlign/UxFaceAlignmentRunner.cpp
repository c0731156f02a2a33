/*
 * Finds landmarks on a face by cutting a 112 × 112 gray crop, running the shared network and
 * mapping the points back to the image. The runner offers two ways in: a detected rectangle, which
 * is simply stretched, or the previous shape, which gives a crop turned so that the pupils are
 * level. Both end in finish(), which stabilises the points and converts them to the 90-point
 * shape. UFA::SetNetworkDescription and then UFA::Init must run before a runner is constructed,
 * because the network instance is created in the UFA constructor.
 */
#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"

#include "mosswick/FaceLibs/FaceAlign/FaceShapeConversion.h"
#include "mosswick/FaceLibs/KelvoNetRegistry.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// The statics sit inside functions so that each is built on first use, whatever order other static
// objects are initialised in.
KelvoNetRegistry& registry() {
  static KelvoNetRegistry r;
  return r;
}

std::string& description() {
  static std::string d;
  return d;
}

std::string& modelDirectoryKept() {
  static std::string d;
  return d;
}

constexpr int kSide = 112;

// Maps bytes to roughly -1..1 by (v - 128) / 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
// The input must be a single-channel 8-bit image of at least 112 × 112, as the size is not checked
// here.
cv::Mat normalise(const cv::Mat& gray112) {
  cv::Mat input(kSide, kSide, CV_32F);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      input.at<float>(y, x) = static_cast<float>((gray112.at<unsigned char>(y, x) - 128) * 0.0078125);
  return input;
}

}  // namespace

int UFA::Init(const std::string& dir) {
  // While a network is set, a second call succeeds without looking at `dir`; Release comes first
  // when switching to another model.
  if (registry().isSet()) {
    std::puts("face tracking sdk already initialized.");
    return 0;
  }
  const bool slash = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  const std::string path = dir + (slash ? "" : "/") + "net_align.kelvomodel";
  // Opening the file first gives a missing model its own message and -1, apart from the codes that
  // load returns.
  if (!std::ifstream(path, std::ios::binary)) {
    std::printf("UFA::Init open fail: %s\n", path.c_str());
    return -1;
  }
  const int r = registry().load(description(), path);
  if (r != 0) std::printf("UFA::Init init failed ret:0x%x\n", static_cast<unsigned>(r));
  return r;
}

int UFA::Release() {
  registry().release();
  return 0;
}

void UFA::SetNetworkDescription(const std::string& text) { description() = text; }

UFA::UFA() {
  // An object built before Init keeps a null instance for good; a later Init does not repair it.
  if (!registry().isSet()) {
    std::fputs("UFA() failed: UFA::net null", stdout);
    return;
  }
  int32_t code = 0;
  inst_ = registry().createInstance(&code);
  if (!inst_) std::printf("create_inst failed ret:0x%x\n\n", static_cast<unsigned>(code));
}

UFA::~UFA() { registry().destroyInstance(inst_); }

int UFA::forwardAndDecode(const cv::Mat& crop, std::vector<float>& landmarks, float& score) {
  cv::Mat input = normalise(crop);
  kelvo::kvo_blob<float> blob;
  blob.set_shape(1, 1, kSide, kSide);
  // The blob only borrows the pixels of `input`, so `input` has to outlive the forward call. A
  // freshly allocated Mat is continuous, so one pointer covers all rows.
  blob.data_ = input.ptr<float>();
  kelvo::shared_blob_lists out;
  const int32_t r = registry().withInstance(
      inst_, true, [&](kelvo::kelvo* net) { return kelvo::forward_inst(net, inst_, &blob, {22, 32}, &out); });
  if (r != 0) {
    std::printf("forward fail image, ret:0x%x\n", static_cast<unsigned>(r));
    return r;
  }
  // A network without the landmark or score blob fails without writing anything.
  if (out.size() != 2 || out[0].empty() || out[1].empty() || out[1][0]->count() < 2) return -1;
  const auto& marks = out[0][0];
  landmarks.assign(marks->data.get(), marks->data.get() + marks->count());
  // Entry 1 of the two-class output is the score handed out, which is why at least two values are
  // required above.
  score = out[1][0]->data.get()[1];
  return 0;
}

int UFA::TrackWithCls(const cv::Mat& gray, const cv::Rect& rect, std::vector<cv::Point2f>& points, float& score) {
  cv::Mat crop;
  // `rect` must lie inside the image, or OpenCV throws; doFaceAlignmentWithCls checks this
  // beforehand.
  cv::resize(gray(rect), crop, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
  std::vector<float> v;
  float s = 0;
  const int r = forwardAndDecode(crop, v, s);
  if (r != 0) return r;
  points.resize(v.size() / 2);
  // Width and height are scaled separately, undoing the stretch of the crop. With rect.x = 30 and
  // width 200, a network x of 56 becomes 56 / 112 * 200 + 30 = 130.
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {v[2 * i] / 112.0f * static_cast<float>(rect.width) + static_cast<float>(rect.x),
                 v[2 * i + 1] / 112.0f * static_cast<float>(rect.height) + static_cast<float>(rect.y)};
  score = s;
  return 0;
}

int UFA::TrackWithCls(const cv::Mat& gray, const cv::Mat& transform, std::vector<cv::Point2f>& points, float& score) {
  cv::Mat crop;
  // `transform` leads from image to crop, since the inverse-map flag is not given; crop pixels
  // that fall outside the image become black.
  cv::warpAffine(gray, crop, transform, cv::Size(kSide, kSide), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
  std::vector<float> v;
  float s = 0;
  const int r = forwardAndDecode(crop, v, s);
  if (r != 0) return r;
  points.resize(v.size() / 2);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {v[2 * i], v[2 * i + 1]};
  score = s;
  return 0;
}

Ux_FaceAlignmentRunner::Ux_FaceAlignmentRunner() : ufa_(std::make_unique<UFA>()), stabiliser_(std::make_unique<PtsPostProc>()) {}
Ux_FaceAlignmentRunner::~Ux_FaceAlignmentRunner() = default;

void Ux_FaceAlignmentRunner::iOS_setupEnvironment(const std::string& dir, const unsigned char*) {
  std::string kept = dir;
  if (kept.empty() || (kept.back() != '/' && kept.back() != '\\')) kept += '/';
  modelDirectoryKept() = kept;
  UFA::Init(kept);
}

int Ux_FaceAlignmentRunner::Release() { return UFA::Release(); }

int Ux_FaceAlignmentRunner::finish(const std::vector<cv::Point2f>& points, Ux_FaceShape& shape) {
  if (points.size() != 82) return -1;
  // After the reset the history holds just this set, so the mean equals the input and the points
  // pass through without smoothing over time.
  stabiliser_->Reset();
  std::vector<cv::Point2f> stable;
  stabiliser_->GetStablizedPts(points, stable);
  Ux_FaceShape shape82;
  if (!UxGroupFlat82Points(stable, shape82)) return -1;
  Convert82ptsTo90pts(shape82, shape);
  return 0;
}

int Ux_FaceAlignmentRunner::doFaceAlignmentWithCls(const cv::Mat& image, const cv::Rect& rect, Ux_FaceShape& shape,
                                                   float& score) {
  if (image.rows < 1 || image.cols < 1 || image.channels() != 3 || image.depth() != CV_8U) return -1;
  // Intersecting with the image bounds changes any rectangle that sticks out, so equality means
  // wholly inside.
  if (rect.width <= 0 || rect.height <= 0 || (rect & cv::Rect(0, 0, image.cols, image.rows)) != rect) return -1;
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
  std::vector<cv::Point2f> points;
  float s = score;
  const int r = ufa_->TrackWithCls(gray, rect, points, s);
  if (r != 0) return r;
  if (points.size() != 82) return -1;
  score = s;
  return finish(points, shape);
}

int Ux_FaceAlignmentRunner::doFaceAlignmentTrackWithCls(const cv::Mat& image, const Ux_FaceShape& previous,
                                                        Ux_FaceShape& shape, float& score) {
  if (image.empty() || image.channels() != 3 || image.depth() != CV_8U || previous.empty()) return -10001;
  // Two pupil points are needed below to measure the tilt of the face.
  if (previous[Ux_Pupil].size() < 2) return -10001;
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
  std::vector<cv::Point2f> all;
  for (const auto& c : previous.components) all.insert(all.end(), c.begin(), c.end());
  float minX = all[0].x, maxX = all[0].x, minY = all[0].y, maxY = all[0].y;
  for (const auto& p : all) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const int x = static_cast<int>(minX), y = static_cast<int>(minY);
  const int w = static_cast<int>(maxX - minX), h = static_cast<int>(maxY - minY);
  const double m = std::max(w, h) * 1.3;
  // A square 1.3 times the longer side, centred on the box, used only for the overlap test. A box
  // at (100, 100) of 100 × 80 gives side 130 at (85, 75).
  const cv::Rect square(static_cast<int>(x - (m - w) * 0.5), static_cast<int>(y - (m - h) * 0.5), static_cast<int>(m),
                        static_cast<int>(m));
  if ((square & cv::Rect(0, 0, image.cols, image.rows)).area() <= 0) return -10002;

  const cv::Point2f p0 = previous[Ux_Pupil][0], p1 = previous[Ux_Pupil][1];
  // The tilt of the line through the pupils, in degrees. Rotating by it levels that line: pupils
  // at (100, 100) and (140, 140) give 45, and both end on the same y.
  const double theta = std::atan2(p1.y - p0.y, p1.x - p0.x) * 180.0 / 3.14159265;
  const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(0, 0), theta, 1.0);
  std::vector<cv::Point2f> turned;
  cv::transform(all, turned, rot);
  float X0 = turned[0].x, X1 = turned[0].x, Y0 = turned[0].y, Y1 = turned[0].y;
  for (const auto& p : turned) {
    X0 = std::min(X0, p.x), X1 = std::max(X1, p.x);
    Y0 = std::min(Y0, p.y), Y1 = std::max(Y1, p.y);
  }
  const float W = X1 - X0, H = Y1 - Y0, a = std::max(W, H);
  const int S = static_cast<int>(a);
  // Guards the division by S below; a previous shape less than a pixel across ends here.
  if (S <= 0) return -10002;
  const double cx = static_cast<int>(W * 0.5 + X0 - a * 0.5) + S * 0.5;
  const double cy = static_cast<int>(H * 0.5 + Y0 - a * 0.5) + S * 0.5;
  cv::Mat back;
  cv::invertAffineTransform(rot, back);
  std::vector<cv::Point2f> centre;
  // The centre was measured among the rotated points, so it is turned back into image coordinates
  // before the crop matrix is built around it.
  cv::transform(std::vector<cv::Point2f>{cv::Point2f(static_cast<float>(cx), static_cast<float>(cy))}, centre, back);
  const float fx = centre[0].x, fy = centre[0].y;
  // Scales the longer side of the levelled face to 82 / 1.05, about 78 of the 112 crop pixels,
  // leaving a margin for movement. For S = 164 the factor is about 0.476.
  const float k = static_cast<float>(82.0 / S / static_cast<double>(1.05f));
  cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(fx, fy), theta, k);
  // The rotation leaves (fx, fy) where it is, so this shift moves the face centre to (56, 56), the
  // middle of the crop.
  M.at<double>(0, 2) += 56.0 - fx;
  M.at<double>(1, 2) += 56.0 - fy;

  std::vector<cv::Point2f> points;
  float s = score;
  const int r = ufa_->TrackWithCls(gray, M, points, s);
  if (r != 0) return r;
  if (points.size() != 82) return -1;
  cv::Mat inv;
  cv::invertAffineTransform(M, inv);
  std::vector<cv::Point2f> mapped;
  // This overload returns crop pixels, so the inverse of the same M is needed to carry the points
  // back into the image.
  cv::transform(points, mapped, inv);
  score = s;
  return finish(mapped, shape);
}
