#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/Calendar.h"

namespace {

class KyImageDayInfoModelTest : public GridTestFixture {
 protected:
  static platform::Date day(int y, int m, int d) { return *platform::Calendar().date(y, m, d, 12); }
};

// The selection's type follows its kinds, as the device page reports it; nothing selected reads as videos.
TEST_F(KyImageDayInfoModelTest, SelectedTypeFollowsTheSelection) {
  auto img = picture("a.png"), img2 = picture("b.png");
  auto vid = video("v.png", "00:05");
  struct Row {
    const char* name;
    KyDayRecords selection;
    const char* type;
  };
  const Row rows[] = {
      {"nothing", {}, "video"},
      {"images only", {img, img2}, "image"},
      {"videos only", {vid}, "video"},
      {"images and videos", {img, vid}, "file"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(KyDaySelectedType(row.selection), row.type) << row.name;
    const auto info = KyDaySelectionInfo(row.selection);
    EXPECT_EQ(std::any_cast<std::string>(info.at("selected_type")), row.type) << row.name;
    EXPECT_EQ(std::any_cast<std::int64_t>(info.at("selected_images_count")), std::int64_t(row.selection.size()));
    EXPECT_EQ(info.count("selected_image_model"), row.selection.size() == 1 ? 1u : 0u) << row.name;
  }
}

TEST_F(KyImageDayInfoModelTest, SelectionInfoSumsTheSizes) {
  auto a = picture("a.png"), b = picture("b.png");
  a->setSize(1500);
  b->setSize(std::nullopt);
  const auto info = KyDaySelectionInfo({a, b});
  EXPECT_EQ(std::any_cast<std::string>(info.at("images_memory")), platform::formatByteCount(1500));
  EXPECT_EQ(std::any_cast<KyDayRecords>(info.at("seleced_itemArray")).size(), 2u);
}

TEST_F(KyImageDayInfoModelTest, TitlesCarryDateCountAndLunarDate) {
  struct Row {
    int y, m, d;
    const char* date;
    const char* lunar;
  };
  const Row rows[] = {
      {2027, 2, 6, "2月6日", "农历正月初一 春节"},
      {1987, 1, 29, "1月29日", "农历正月初一 春节"},
      {2024, 6, 21, "6月21日", "农历五月十六 夏至"},
      {2019, 5, 20, "5月20日", "农历四月十六"},
  };
  for (const auto& row : rows) {
    auto m = picture("d.png");
    m->setCreatedDateTime(day(row.y, row.m, row.d));
    KyImageDayInfoModel model({m, picture("e.png")});
    EXPECT_EQ(model.firstTitle(), row.date);
    EXPECT_EQ(model.lunarTitle(), row.lunar) << row.date;
    EXPECT_EQ(model.secondTitle(), "2 项");
  }
  KyImageDayInfoModel empty;
  EXPECT_EQ(empty.firstTitle(), "");
  EXPECT_EQ(empty.lunarTitle(), "");
  EXPECT_TRUE(empty.isSelectAll(0));
  EXPECT_EQ(KyDayLunarText(std::nullopt), "");
}

TEST_F(KyImageDayInfoModelTest, ItemsLookupSelectAllAndTrash) {
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png");
  KyImageDayInfoModel model({a, b, moreRecord(), c});
  EXPECT_EQ(model.at(1), b);
  EXPECT_EQ(model.at(4), nullptr);
  EXPECT_EQ(model.at(-1), nullptr);
  EXPECT_TRUE(model.canSelect(0));
  EXPECT_FALSE(model.canSelect(2));  // placeholder
  EXPECT_FALSE(model.canSelect(9));
  EXPECT_EQ(model.recordsAt({3, 0, 7}), (KyDayRecords{a, c}));
  EXPECT_EQ(model.selectAllTitle(4), "取消全选");
  EXPECT_EQ(model.selectAllTitle(1), "选择全部");
  // A record of the same file counts as trashed; the rest keeps its order.
  auto sameFileAsB = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(b->filePath()), delegate_);
  EXPECT_EQ(KyDayWithoutTrashed({a, b, c}, {sameFileAsB}), (KyDayRecords{a, c}));
  EXPECT_EQ(KyDayWithoutTrashed({a, b, c}, {}), (KyDayRecords{a, b, c}));
}

}  // namespace
