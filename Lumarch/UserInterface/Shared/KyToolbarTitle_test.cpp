// The toolbar's reading of posted titles.
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

#include <gtest/gtest.h>

namespace {

// One title record is changed step by step, so each block depends on the fields and the mark left
// by the one before.
TEST(KyToolbarTitleTest, ReadingByPageAndMark) {
  KyToolbarTitle t;
  t.firstTitle = "2026年12月";
  t.secondTitle = "杭州";
  t.thirdTitle = "12 项";
  t.goodCount = 3;
  t.hasSelectButton = true;
  bool notChanged = false;
  auto v = KyToolbarReadTitle(&t, 0, notChanged);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, "2026年12月");
  EXPECT_EQ(v->third, "12 项");
  EXPECT_EQ(v->good, "3张好图片");
  EXPECT_FALSE(v->selectAllHidden);
  EXPECT_TRUE(v->sortHidden);

  t.goodCount = 0;
  // The same title without good images gives an empty text, not one with a zero in it.
  EXPECT_EQ(KyToolbarReadTitle(&t, 0, notChanged)->good, "");

  notChanged = true;  // the same page again: titles without a user action or delegate are ignored
  EXPECT_FALSE(KyToolbarReadTitle(&t, 0, notChanged));
  // The plain base class is enough: the reading asks only whether the delegate is alive and calls
  // none of its operations.
  auto page = std::make_shared<KyToolbarTitleDelegate>();
  t.delegate = page;
  EXPECT_TRUE(KyToolbarReadTitle(&t, 0, notChanged));
  page.reset();  // held weakly
  EXPECT_TRUE(t.delegate.expired());
  t.fromUserEvent = true;
  // The delegate is gone again, so the user action alone lets this title through, and it also
  // clears the mark.
  EXPECT_TRUE(KyToolbarReadTitle(&t, 0, notChanged));
  EXPECT_FALSE(notChanged);

  auto cleared = KyToolbarReadTitle(nullptr, 0, notChanged);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->first + cleared->second + cleared->third + cleared->good, "");
}

TEST(KyToolbarTitleTest, GradeBadge) {
  struct Case {
    unsigned type;
    long files;
    bool removeAllHidden, selectHidden;
  };
  // Only kPoor with at least one file shows remove-all. The last row has a select button in its
  // title, yet no files, so both buttons stay hidden.
  for (const Case& c : {Case{103, 5, true, false}, Case{105, 5, false, false}, Case{105, 0, true, true}}) {
    KyToolbarTitle t;
    t.treeNodeType = c.type;
    t.fileCount = c.files;
    t.hasSelectButton = true;
    bool notChanged = false;
    auto v = KyToolbarReadTitle(&t, 2, notChanged);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->gradeBadge);
    EXPECT_EQ(v->removeAllHidden, c.removeAllHidden) << c.type;
    EXPECT_EQ(v->selectAllHidden, c.selectHidden) << c.type;
  }
}

}  // namespace
