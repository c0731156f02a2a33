#pragma once
// Runs the three networks of the face-detection cascade on kelvo: the refine net (net2) and the output net (net3)
// are loaded once per process; the proposal net (net1) is built for a level's size, because its input size is
// written into its description, and reshaped for every smaller level. Instances of all three are kept between runs
// (one lock over the idle lists; threads take distinct instances) and dropped by init and release; a proposal net
// above a megapixel is not kept. Descriptions are stored XTEA-enciphered (the project's model key) and deciphered
// on a private copy just before kelvo parses them. Failures are one line on standard error and -1.
//
// Model list: six strings: net1 description bytes (enciphered), net1 weight path, net2 description bytes, net2
// weight path, net3 description bytes, net3 weight path. Net outputs used (layer ids): net1 9 (2 channels, channel 1
// the face score per position) and 10 (4 channels of box offsets in level pixels); net2 12 and 13, net3 15 and 16
// (first element of channel 1 the score; first element of channels 0..3 the offsets as fractions of the crop).
// The net1 description is a template with exactly two "%d": the input height, then the input width.
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

int32_t detect_face_init(const std::vector<std::string>& models);
int32_t detect_face_init(const char* text);           // does nothing
int32_t detect_face_init(const unsigned char* bytes);  // does nothing
int32_t detect_face_release();                        // frees nothing: the nets stay loaded

// Proposal net on `image` resized to w × h: the score map and the four offset maps (R × C, 32-bit float).
int32_t detect_face_p(const cv::Mat& image, int w, int h, cv::Mat& score, cv::Mat (&offsets)[4]);
// Refine (24 × 24) and output (48 × 48) nets on one crop; the offsets are written only when score >= t.
int32_t detect_face_r(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3);
int32_t detect_face_o(const cv::Mat& crop, float t, float& score, float& r0, float& r1, float& r2, float& r3);

// The network input planes of an 8-bit image: 3 × rows × cols, (byte - 127.5) / 128; for three or four channels
// plane 0 takes each pixel's third byte, plane 1 its second, plane 2 its first; any other image its one byte in all
// three planes. Exposed for the tests.
std::vector<float> detect_face_input_planes(const cv::Mat& image);

// Fills the net1 template: exactly two "%d" (height, then width); "%%" stays a percent sign. Any other conversion
// makes the template invalid (false), so a damaged description file cannot steer the formatting.
bool detect_face_format_template(const std::string& templ, int height, int width, std::string& out);
