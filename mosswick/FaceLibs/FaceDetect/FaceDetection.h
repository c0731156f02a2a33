#pragma once
// The face-detection library's public face: the three cascade networks loaded once per process from a bundle
// folder, the detection settings, the detection call and the release.
//
// Bundle folder files (outside the program): "/net1_bin.kelvoproto", "/net2_bin.kelvoproto",
// "/net3_bin.kelvoproto" (enciphered net descriptions, read whole) and "/net1.kelvomodel", "/net2.kelvomodel",
// "/net3.kelvomodel" (kelvo weight streams, read by the engine by path).
#include "SharedFaceRecords/FaceShapeTypes.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct FaceDetectionParam {
  FaceDetectionParam();
  int32_t min_face;
  int32_t max_face;
  float factor;
  bool bigfaceonly = false;
  float threshold;
  float nms_threshold;
  float final_threshold;
  int32_t pre_resize = 0;
  bool keep_raw_rect = false;
  int32_t extscales = 0;
};

// 0 on success or when already initialised; -1 null path; -1004 a description file unreadable; else the list form.
int32_t facedetection_init(const char* bundlePath);
// 0 on success or when already initialised; -1 when the list is not six strings or the nets cannot be set up.
int32_t facedetection_init(const std::vector<std::string>& models);
int32_t facedetection_release();
// Frees the detection's idle network instances and their buffers, kept between images; the nets stay loaded and
// the next detection makes what it needs again. Safe beside a running detection: only idle instances go.
void facedetection_release_idle();

// The number of faces found (>= 0), or -2000 before a successful init. `faces` is emptied first; the image (8-bit,
// one, three or four channels) is not modified.
int32_t facedetection(const cv::Mat& image, std::vector<FaceRect>& faces);
int32_t facedetection(const cv::Mat& image, std::vector<FaceRect>& faces, const FaceDetectionParam& param);

const char* facedetect_version();
const char* nzfacepro_sdk_version();
