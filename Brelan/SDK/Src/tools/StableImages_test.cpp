#include "Brelan/SDK/Src/tools/StableImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

SimpleImageF32 Filled(float value) {
  SimpleImageF32 image(4, 4, 1, 0);
  std::fill_n(image.Data(), 16, value);
  return image;
}

TEST(FreezeStableImagesTest, SmallChangesAreHeldBackAndLargeOnesGoThrough) {
  bsdk::StableImageHolder holder;
  holder.threshold = 1.0f;  // a squared difference below 255 x 255 is noise
  std::vector<SimpleImageF32> frame = {Filled(100.0f)};
  bsdk::FreezeStableImages(holder, frame);
  ASSERT_EQ(holder.stored.size(), 1u);
  EXPECT_NE(holder.stored[0].Data(), frame[0].Data()) << "stored as an independent copy";

  std::vector<SimpleImageF32> noisy = {Filled(110.0f)};  // 16 x 100 < 65025
  bsdk::FreezeStableImages(holder, noisy);
  EXPECT_EQ(noisy[0].Data()[5], 100.0f);

  std::vector<SimpleImageF32> changed = {Filled(200.0f)};  // 16 x 10000 > 65025
  bsdk::FreezeStableImages(holder, changed);
  EXPECT_EQ(changed[0].Data()[5], 200.0f);
  EXPECT_EQ(holder.stored[0].Data()[5], 200.0f);

  std::vector<SimpleImageF32> resized = {SimpleImageF32(2, 2, 1, 0)};
  std::fill_n(resized[0].Data(), 4, 1.0f);
  bsdk::FreezeStableImages(holder, resized);
  EXPECT_EQ(holder.stored[0].Width(), 2) << "a new size is stored afresh, never compared";
}

}  // namespace
