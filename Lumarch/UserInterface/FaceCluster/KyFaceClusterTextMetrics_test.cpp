/*
 * Checks the text measurement by its limits and by comparing results with each other, so that no
 * expected size depends on the installed system font.
 */
#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

namespace {

// Each row breaks one precondition and keeps the others valid, so a failing row name points at one
// condition of the guard. That guard returns before a font is read.
TEST(KyFaceClusterTextMetrics, EmptyTextsAndSizesMeasureZero) {
  struct Row {
    const char* name;
    std::string text;
    std::int64_t fontSize;
    KySize maxSize;
  } rows[] = {
      {"empty text", "", 28, {600, 34}},
      {"font size 0", "张三", 0, {600, 34}},
      {"negative font size", "张三", -3, {600, 34}},
      {"no room", "张三", 28, {0, 34}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(KyFaceClusterUtils::getStringSizeWithString(row.text, row.fontSize, row.maxSize).isZero());
  }
}

TEST(KyFaceClusterTextMetrics, GrowsWithTextAndFontAndStaysInsideTheMaximum) {
  const KySize wide{2000, 400};
  const auto two = KyFaceClusterUtils::getStringSizeWithString("张三", 28, wide);
  const auto four = KyFaceClusterUtils::getStringSizeWithString("张三李四", 28, wide);
  const auto small = KyFaceClusterUtils::getStringSizeWithString("张三", 14, wide);
  EXPECT_GT(two.width, 0);
  EXPECT_GT(two.height, 0);
  // At a width of 2000 neither name needs to wrap, so two more characters add width and leave the
  // height alone.
  EXPECT_GT(four.width, two.width);
  EXPECT_NEAR(four.height, two.height, 0.5) << "one line";
  EXPECT_LT(small.width, two.width);
  EXPECT_LT(small.height, two.height);

  // A long name wraps within a narrow width: several lines, never wider than the maximum.
  const std::string longName = "一个很长很长很长很长很长很长很长的名字 with words";
  const auto wrapped = KyFaceClusterUtils::getStringSizeWithString(longName, 28, {120, 400});
  EXPECT_LE(wrapped.width, 120);
  // The factor 1.5 lies between one line and two, so passing it shows wrapping without fixing the
  // line spacing.
  EXPECT_GT(wrapped.height, 1.5 * two.height);
  // The height is cut at the maximum, as the name field's one line is.
  const auto cut = KyFaceClusterUtils::getStringSizeWithString(longName, 28, {120, 34});
  EXPECT_LE(cut.width, 120);
  EXPECT_LE(cut.height, 34);
}

}  // namespace
