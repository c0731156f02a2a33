// The location section header's texts and the find page's location view.
#include <gtest/gtest.h>

#include <QLabel>

#include "Lumarch/UserInterface/location/KyFindImagesLocationViewController.h"
#include "Lumarch/UserInterface/Shared/KyLocationViewHeader.h"

TEST(KyLocationViewHeaderTest, ShowsWhatIsGivenAndKeepsTheRest) {
  KyLocationViewHeader header;
  struct Row {
    const char* name;
    std::string location, date;
    std::int64_t count;
    const char *wantLocation, *wantDate, *wantCount;
  };
  const Row rows[] = {
      {"all given", "北京", "2019年3月", 12, "北京", "2019年3月", "12项"},
      {"empty place keeps the place", "", "2019年4月", 3, "北京", "2019年4月", "3项"},
      {"count 0 keeps the count", "上海", "", 0, "上海", "2019年4月", "3项"},
      {"a large count, no space", "", "", 1234, "上海", "2019年4月", "1234项"},
  };
  for (const auto& r : rows) {
    header.updateHeaderWithLocationString(r.location, r.date, r.count);
    EXPECT_EQ(header.locationTextField()->text(), QString::fromUtf8(r.wantLocation)) << r.name;
    EXPECT_EQ(header.dateTextField()->text(), QString::fromUtf8(r.wantDate)) << r.name;
    EXPECT_EQ(header.countTextField()->text(), QString::fromUtf8(r.wantCount)) << r.name;
  }
}

TEST(KyFindImagesLocationViewControllerTest, CoversTheParentAndHidesTheSizeControl) {
  QWidget parent;
  parent.resize(640, 480);
  bool hidden = false;
  auto* view = new KyFindImagesLocationViewController(&parent, [&](bool h) { hidden = h; });
  EXPECT_TRUE(hidden);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 640, 480));
  EXPECT_EQ(view->parentWidget(), &parent);

  KyFindImagesLocationViewController alone(nullptr, nullptr);
  EXPECT_EQ(alone.geometry().size(), QSize(0, 0));
}
