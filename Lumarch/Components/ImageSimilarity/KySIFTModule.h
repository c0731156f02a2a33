#pragma once
// The C interface of the SIFT module (KySIFTModule.cpp, built as lib/halcyra/libkysift.so beside the program's
// lib folder). The module holds every call into OpenCV, so OpenCV and the libraries it pulls in are loaded on the
// first comparison instead of at the program's start. Plain C types only: no C++ object or exception crosses it.
#include <cstddef>

extern "C" {

// The SIFT descriptors of the image file at `path`, read in grey and scaled so its longer side is at most `maxSide`:
// `*rows` descriptors of `*cols` floats in `*values` (malloc'ed; free with kysift_free). An image without keypoints
// gives 0 rows of 128. Returns 0, or -1 when the file does not decode (outputs untouched).
int kysift_describe(const char* path, int maxSide, float** values, int* rows, int* cols);
typedef int (*KySIFTDescribeFunction)(const char*, int, float**, int*, int*);

void kysift_free(float* values);
typedef void (*KySIFTFreeFunction)(float*);

// How many of a's descriptors have a nearest neighbour in b clearly nearer than the second (distance < ratio x the
// second's; brute force, L2). Both hold `cols` floats per row. -1 on failure.
int kysift_good_matches(const float* a, int rowsA, const float* b, int rowsB, int cols, float ratio);
typedef int (*KySIFTGoodMatchesFunction)(const float*, int, const float*, int, int, float);
}

inline constexpr const char* kKySIFTModuleFileName = "libkysift.so";
