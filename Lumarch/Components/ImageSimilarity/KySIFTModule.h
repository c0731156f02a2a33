#pragma once
// The C interface of the image-similarity module (KySIFTModule.cpp, built as lib/halcyra/libkysift.so beside the
// program's lib folder). The module holds every call into OpenCV, so OpenCV and the libraries it pulls in are loaded
// on the first comparison instead of at the program's start. Plain C types only: no C++ object or exception crosses
// it. Pixels come decoded by the image layer: 4 bytes a pixel, red, green, blue and an ignored fourth byte.
#include <cstddef>
#include <cstdint>

extern "C" {

// SIFT descriptors of a picture: scaled with linear interpolation so its longer side is 300 pixels, turned grey
// with the blue-green-red rule (so red weighs 0.114 and blue 0.299), at most 100 features (3 octave layers,
// contrast 0.04, edge 10, sigma 1.6), key points on pixels of grey 0 discarded (the grey picture is the mask).
// `*rows` descriptors of 128 floats in `*values` (malloc'ed; free with kysift_free). 0, or -1 on failure.
int kysift_describe_pixels(const std::uint8_t* pixels, int width, int height, int bytesPerRow, float** values,
                           int* rows, int* cols);
typedef int (*KySIFTDescribePixelsFunction)(const std::uint8_t*, int, int, int, float**, int*, int*);

void kysift_free(void* values);
typedef void (*KySIFTFreeFunction)(void*);

// Rows of `a` whose two nearest rows of `b` (FLANN k-d tree, 5 trees, 50 checks) pass the ratio test
// (d1 / d2 < ratio). -1 on failure.
int kysift_good_matches(const float* a, int rowsA, const float* b, int rowsB, int cols, double ratio);
typedef int (*KySIFTGoodMatchesFunction)(const float*, int, const float*, int, int, double);

// ORB descriptors (100 features, scale 1.2, 8 levels, edge 31, Harris score, patch 31) of the grey 300-pixel
// picture as above, masked the same way: `*rows` rows of `*cols` bytes in `*descriptors` and the key points' x, y
// pairs in `*points` (both malloc'ed; free with kysift_free). 0, or -1 on failure.
int kyorb_describe_pixels(const std::uint8_t* pixels, int width, int height, int bytesPerRow,
                          std::uint8_t** descriptors, int* rows, int* cols, float** points);
typedef int (*KyORBDescribePixelsFunction)(const std::uint8_t*, int, int, int, std::uint8_t**, int*, int*, float**);

// Brute-force Hamming matching, one match per row of `a`: query index, train index and distance per match, in
// arrays of at least rowsA entries. Returns the number of matches, -1 on failure.
int kyorb_match(const std::uint8_t* a, int rowsA, const std::uint8_t* b, int rowsB, int cols, int* query, int* train,
                float* distance);
typedef int (*KyORBMatchFunction)(const std::uint8_t*, int, const std::uint8_t*, int, int, int*, int*, float*);

// A homography from the `count` points `from` to `to` (x, y pairs) with RANSAC (reprojection threshold 3): the
// inlier mask in `mask` (count bytes). Returns the number of inliers, -1 when none can be estimated.
int kyorb_inliers(const float* from, const float* to, int count, unsigned char* mask);
typedef int (*KyORBInliersFunction)(const float*, const float*, int, unsigned char*);
}

inline constexpr const char* kKySIFTModuleFileName = "libkysift.so";
