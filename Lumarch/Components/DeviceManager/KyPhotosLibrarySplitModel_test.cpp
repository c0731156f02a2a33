#include "Lumarch/Components/DeviceManager/KyPhotosLibrarySplitModel.h"

#include <gtest/gtest.h>

#include "platform/system/DateFormatter.h"

namespace {

struct Item : KySplitDataItem {
  platform::Date d;
  std::int64_t size;
  Item(const char* text, std::int64_t s) : d(*platform::DateFormatter::parse(text, "yyyy-MM-dd")), size(s) {}
  std::string year() const override { return platform::DateFormatter("yyyy").string(d); }
  std::string month() const override { return platform::DateFormatter("yyyyMM").string(d); }
  std::int64_t fileSize() const override { return size; }
  std::string sizeString() const override { return {}; }
  std::optional<platform::Date> date() const override { return d; }
};

TEST(KyPhotosLibrarySplitModel, YearsSharesAndTexts) {
  std::vector<std::shared_ptr<KySplitDataItem>> items = {
      std::make_shared<Item>("2017-03-01", 5), std::make_shared<Item>("2019-01-02", 900),
      std::make_shared<Item>("2019-12-30", 90), std::make_shared<Item>("2018-06-01", 5)};
  KyPhotosLibrarySplitModel model(items);
  ASSERT_EQ(model.totalYearCount(), 3u);
  EXPECT_EQ(model.items()[0].yearString(), "2019");
  EXPECT_EQ(model.items()[0].countString(), "2项");
  EXPECT_EQ(model.items()[0].percent, 99);
  EXPECT_EQ(model.items()[1].percent, 0);  // below one per cent
  EXPECT_EQ(model.describeText(), "请选择要切分的年份");
  EXPECT_FALSE(model.canConfirm());

  model.setSelected(1, true);
  EXPECT_EQ(model.selectedYearsString(), "2018年");
  EXPECT_NE(model.describeText().find("占原图库不到1%"), std::string::npos);
  model.setSelected(2, true);
  EXPECT_EQ(model.selectedYearsString(), "2017年和2018年");
  model.toggleSelectAll();
  EXPECT_EQ(model.selectAllTitle(), "取消全选");
  EXPECT_EQ(model.selectedYearsString(), "2017年等3年");
  EXPECT_NE(model.describeText().find("占原图库100%"), std::string::npos);
  EXPECT_EQ(model.selectedItems().size(), 4u);
  model.toggleSelectAll();
  EXPECT_EQ(model.selectAllTitle(), "全选");
}

}  // namespace
