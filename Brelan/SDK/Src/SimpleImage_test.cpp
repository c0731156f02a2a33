/*
 * Pins the behaviour of the image type that carries pixels into the library: layout of the rows it
 * allocates, sharing by copy against duplication by clone, emptiness, and refusal. Sizes that
 * cannot be allocated throw, while reading from an object without a record ends the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"

namespace {

TEST(SimpleImageTest, ConstructorAllocatesDenseRowsAndCopiesShareThePixels) {
  // Arguments run height, width, channels, order, so a dense row takes 3 pixels x 4 channels = 12
  // bytes.
  SimpleImage<unsigned char> image(2, 3, 4, 1);
  EXPECT_FALSE(image.Empty());
  EXPECT_EQ(image.Step(), 12);
  EXPECT_EQ(image.Order(), 1);

  SimpleImage<unsigned char> copy = image;
  copy.Data()[5] = 42;
  EXPECT_EQ(image.Data()[5], 42);  // one buffer

  SimpleImage<float> floats(2, 3, 1, 0);
  // The step counts bytes, not elements.
  EXPECT_EQ(floats.Step(), 3 * static_cast<int32_t>(sizeof(float)));
}

TEST(SimpleImageTest, CloneOfAPaddedViewIsDenseAndIndependent) {
  // Two rows of 2 RGB pixels, each row padded to 8 bytes; the padding must not reach the copy.
  std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  SimpleImage<unsigned char> view(2, 2, 3, 8, 0, pixels.data());
  SimpleImage<unsigned char> copy = view.clone();
  ASSERT_EQ(copy.Step(), 6);
  EXPECT_EQ(std::vector<unsigned char>(copy.Data(), copy.Data() + 12),
            (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  copy.Data()[0] = 99;
  EXPECT_EQ(pixels[0], 1);
  EXPECT_EQ(copy.Order(), 0);
}

TEST(SimpleImageTest, EmptinessWithoutBufferOrWithoutData) {
  SimpleImage<unsigned char> none;
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Data(), nullptr);
  SimpleImage<unsigned char> noData(10, 10, 3, 30, 0, nullptr);
  EXPECT_TRUE(noData.Empty());
  EXPECT_EQ(noData.Width(), 10);  // the record exists, only the pixels are missing
}

TEST(SimpleImageTest, ImpossibleSizesThrowInsteadOfAllocating) {
  EXPECT_THROW(SimpleImage<unsigned char>(-1, 10, 3, 0), std::bad_array_new_length);
  // Two negative sizes have a positive product (-2 x -3 = 6), so checking the product alone would
  // let them through.
  EXPECT_THROW(SimpleImage<unsigned char>(-2, -3, 3, 0), std::bad_array_new_length);
  // A row of 2^30 float pixels has a step beyond int32.
  EXPECT_THROW(SimpleImage<float>(1, 1 << 30, 1, 0), std::bad_array_new_length);
}

TEST(SimpleImageDeathTest, AccessorWithoutBufferStopsTheProcess) {
  SimpleImage<unsigned char> none;
  // The patterns match the text of the failed conditions, so rewording those conditions breaks
  // this test.
  EXPECT_DEATH((void)none.Height(), "mImgBuf != nullptr");
  EXPECT_DEATH((void)none.clone(), "!Empty\\(\\)");
}

}  // namespace
