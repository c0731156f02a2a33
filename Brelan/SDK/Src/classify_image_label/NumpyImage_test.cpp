#include "Brelan/SDK/Src/classify_image_label/NumpyImage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using bsdk::ImageFromNpyArray;
using bsdk::NpyImageArray;

std::vector<unsigned char> Iota(size_t n) {
  std::vector<unsigned char> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(NumpyImageTest, CAndFortranOrderGiveTheSameImage) {
  // Shape (1, 2, 3, 3), bytes 0..17 in C order: a 2 x 3 image with 3 channels, step 9.
  const std::vector<unsigned char> cOrder = Iota(18);
  // The same array stored first axis fastest: element (0, h, w, c) at h + 2 (w + 3 c).
  std::vector<unsigned char> fortran(18);
  for (int h = 0; h < 2; ++h)
    for (int w = 0; w < 3; ++w)
      for (int c = 0; c < 3; ++c) fortran[h + 2 * (w + 3 * c)] = cOrder[(h * 3 + w) * 3 + c];

  for (const bool isFortran : {false, true}) {
    SCOPED_TRACE(isFortran ? "fortran" : "C");
    const NpyImageArray array{isFortran ? fortran.data() : cOrder.data(), 18, {1, 2, 3, 3}, isFortran};
    SimpleImage<unsigned char> image;
    ASSERT_TRUE(ImageFromNpyArray(array, 1, image));
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Channels(), 3);
    EXPECT_EQ(image.Step(), 9);
    EXPECT_EQ(image.Order(), 1);
    EXPECT_EQ(std::vector<unsigned char>(image.Data(), image.Data() + 18), cOrder);
  }
}

TEST(NumpyImageTest, OnlyTheFirstItemOfABatchIsKept) {
  const std::vector<unsigned char> bytes = Iota(36);
  SimpleImage<unsigned char> image;
  ASSERT_TRUE(ImageFromNpyArray({bytes.data(), 36, {2, 2, 3, 3}, false}, 0, image));
  EXPECT_EQ(std::vector<unsigned char>(image.Data(), image.Data() + 18), Iota(18));

  // In Fortran order the first item's samples are spread over the whole array (every second byte).
  std::vector<unsigned char> fortran(36);
  for (int n = 0; n < 2; ++n)
    for (int i = 0; i < 18; ++i) fortran[n + 2 * i] = static_cast<unsigned char>(n * 100 + i);
  // Element (0, h, w, c) sits at 2 (h + 2 (w + 3 c)); its value is that C-order index when n is 0.
  std::vector<unsigned char> expected(18);
  for (int h = 0; h < 2; ++h)
    for (int w = 0; w < 3; ++w)
      for (int c = 0; c < 3; ++c) expected[(h * 3 + w) * 3 + c] = static_cast<unsigned char>(h + 2 * (w + 3 * c));
  ASSERT_TRUE(ImageFromNpyArray({fortran.data(), 36, {2, 2, 3, 3}, true}, 0, image));
  EXPECT_EQ(std::vector<unsigned char>(image.Data(), image.Data() + 18), expected);
}

TEST(NumpyImageTest, ArraysThatAreNotImagesLeaveTheImageAlone) {
  const std::vector<unsigned char> bytes = Iota(64);
  struct Case {
    const char* name;
    size_t byteCount;
    std::vector<int64_t> shape;
  };
  const Case cases[] = {
      {"three dimensions", 64, {4, 4, 4}},
      {"nine dimensions", 64, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"zero height", 64, {1, 0, 4, 4}},
      {"negative size", 64, {1, -2, 4, 4}},
      {"fewer bytes than the shape", 40, {1, 4, 4, 3}},
      {"later item missing", 63, {2, 2, 4, 4}},
      {"overflowing shape", 64, {1, 1LL << 40, 1LL << 40, 1LL << 40}},
  };
  SimpleImage<unsigned char> image(1, 1, 3, 0);
  const unsigned char* before = image.Data();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ImageFromNpyArray({bytes.data(), c.byteCount, c.shape, false}, 0, image));
    EXPECT_EQ(image.Data(), before);
  }
}

}  // namespace
