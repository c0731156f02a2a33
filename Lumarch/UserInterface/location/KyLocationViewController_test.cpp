// The places page: countries and cities from the index, names and counts, the notices, opening a city (by its
// months of shooting) and going back, and the city page following the index.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "platform/data/UserDefaults.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageManager.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/location/KyCityViewController.h"
#include "Lumarch/UserInterface/location/KyLocationViewController.h"
#include "platform/system/Calendar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/data/Value.h"

namespace {

struct CitySpec {
  std::string name;
  int files;
};

std::shared_ptr<const KyCountryList> countries(
    const std::vector<std::tuple<std::string, std::string, std::vector<CitySpec>>>& spec) {
  static std::uint64_t inode = 1000;
  KyCountryList list;
  for (const auto& [name, code, cities] : spec) {
    KyCountryCluster::Cities clusters;
    for (const auto& c : cities) {
      auto p = std::make_shared<KyPlacemark>();
      p->nation = name;
      p->countryCode = code;
      p->city = c.name;
      auto cluster = std::make_shared<KyLocationCluster>();
      cluster->setLocation(std::make_shared<KyLocation>(static_cast<double>(inode % 80), 1));
      cluster->setPlaceMark(p);
      KyLocationCluster::Files files;
      for (int i = 0; i < c.files; ++i) {
        auto f = std::make_shared<KyFSImageItem>(std::filesystem::path("/nowhere") / (std::to_string(inode) + ".jpg"));
        f->setINodeNumber(inode++);
        files.push_back(f);
      }
      cluster->setAnnotations(files);
      clusters.push_back(cluster);
    }
    auto country = KyCountryCluster::countryClusterWithCityList(clusters, name, code);
    country->sortCities();
    list.push_back(country);
  }
  return std::make_shared<const KyCountryList>(std::move(list));
}

class KyLocationViewControllerTest : public kyfstest::KyFSTest {
 protected:
  void TearDown() override {
    window_.reset();
    KyGeoIndexService::defaultService().setClusterGroups(nullptr);
    KyFSTest::TearDown();
  }
  void settle() { platform::RunLoop::main().runUntil([] { return false; }, 0.05); }
  // The index names one city of China, at (lat, lon), holding `files`.
  static void publishCity(const char* city, double lat, double lon, const KyLocationCluster::Files& files) {
    auto p = std::make_shared<KyPlacemark>();
    p->nation = "中国";
    p->countryCode = "156";
    p->city = city;
    auto cluster = std::make_shared<KyLocationCluster>();
    cluster->setLocation(std::make_shared<KyLocation>(lat, lon));
    cluster->setPlaceMark(p);
    cluster->setAnnotations(files);
    KyCountryList list{KyCountryCluster::countryClusterWithCityList({cluster}, "中国", "156")};
    KyGeoIndexService::defaultService().setClusterGroups(std::make_shared<const KyCountryList>(std::move(list)));
  }
  // A places page shown in a window of 1000 x 700, alive until the test ends.
  KyLocationViewController& showPlacesPage() {
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 700);
    auto* page = new KyLocationViewController(window_.get());
    page->resize(1000, 700);
    window_->show();
    return *page;
  }
  // Opens the places page's first city as the user does, by a click on its cell.
  void openFirstCityByAClick(KyLocationViewController& page) {
    settle();
    auto* item = page.collectionView()->itemAtIndexPath({0, 0});
    ASSERT_TRUE(item);
    QWidget* cell = item->findChild<QLabel*>("locationLabel")->parentWidget();
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return page.hasCityPage(); }, 10));
  }
  std::unique_ptr<QWidget> window_;
};

}  // namespace

TEST_F(KyLocationViewControllerTest, ShowsCountriesCitiesAndCounts) {
  KyGeoIndexService::defaultService().setClusterGroups(
      countries({{"中国", "156", {{"上海市", 5}, {"北京市", 3}}}, {"法国", "250", {{"Paris", 9}}}}));
  QWidget parent;
  parent.resize(1000, 700);
  KyLocationViewController page(&parent);
  page.resize(1000, 700);
  parent.show();
  settle();
  ASSERT_EQ(page.getCountryCount(), 2);
  EXPECT_EQ(page.getCityCount(0), 2);
  EXPECT_EQ(page.getCityCount(7), 0);
  EXPECT_FALSE(page.getCity(0, 5));
  EXPECT_EQ(KyLocationViewController::getCountryImageCount(*page.getCountry(0)), 8);
  EXPECT_EQ(page.titleLabel()->text(), "中国");
  EXPECT_EQ(page.subtitleLabel()->text(), "8 项");
  auto* item = page.collectionView()->itemAtIndexPath({0, 0});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->findChild<QLabel*>("locationLabel")->text(), "上海");  // one trailing 市 goes
  EXPECT_EQ(item->findChild<QLabel*>("countLabel")->text(), "5 项");
  EXPECT_FALSE(page.noLocationFilesBox()->isVisible());
  EXPECT_FALSE(page.noNetworkBox()->isVisible());
}

// The city tiles' text grows with the largest tiles of the size control and shrinks back.
TEST_F(KyLocationViewControllerTest, CityTileFontsFollowTheSizeControl) {
  KyGeoIndexService::defaultService().setClusterGroups(countries({{"中国", "156", {{"上海市", 5}}}}));
  auto& page = showPlacesPage();
  settle();
  auto* item = page.collectionView()->itemAtIndexPath({0, 0});
  ASSERT_TRUE(item);
  auto* name = item->findChild<QLabel*>("locationLabel");
  auto* count = item->findChild<QLabel*>("countLabel");
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  for (const std::int64_t kind : {3, 1}) {
    SCOPED_TRACE(kind);
    defaults.setInteger(kind, "KyRowItemCountKind");
    platform::NotificationCenter::defaultCenter().post("Ky_UpdateRowItemCountNotification");
    settle();
    EXPECT_EQ(name->font().pointSizeF(), KyFont::fontWithName("Arial", kind == 3 ? 22 : 16).pointSizeF());
    EXPECT_EQ(count->font().pointSizeF(), KyFont::fontWithName("Arial", kind == 3 ? 16 : 14).pointSizeF());
  }
  defaults.setInteger(0, "KyRowItemCountKind");
}

TEST_F(KyLocationViewControllerTest, EmptyIndexShowsTheNoLocationNotice) {
  KyGeoIndexService::defaultService().setClusterGroups(nullptr);
  QWidget parent;
  parent.resize(800, 600);
  KyLocationViewController page(&parent);
  parent.show();
  settle();
  EXPECT_TRUE(page.noLocationFilesBox()->isVisible());
  EXPECT_FALSE(page.noNetworkBox()->isVisible());
  EXPECT_FALSE(page.loadingTextLabel()->isVisible());
  EXPECT_FALSE(page.hasCityPage());
  EXPECT_FALSE(page.selectAllImages());
}

TEST_F(KyLocationViewControllerTest, ACityOpensOverTheGridFollowsTheIndexAndGoesBack) {
  KyGeoIndexService::defaultService().setClusterGroups(countries({{"中国", "156", {{"上海市", 4}, {"北京市", 2}}}}));
  QWidget parent;
  parent.resize(1000, 700);
  KyLocationViewController page(&parent);
  page.resize(1000, 700);
  parent.show();
  settle();
  page.collectionView()->selectItems({{0, 1}}, platform::CollectionScrollPosition::None);
  page.collectionView()->delegate()->didSelectItems(*page.collectionView(), {{0, 1}});
  ASSERT_TRUE(page.hasCityPage());
  auto* city = page.cityController();
  EXPECT_EQ(city->cityNameLabel()->text(), "北京");
  EXPECT_EQ(city->itemCountLabel()->text(), "2 项");
  EXPECT_EQ(city->fileItems().size(), 2u);
  EXPECT_TRUE(page.collectionView()->isHidden());

  // The index changes and keeps the city with one file less: the page follows.
  auto next = countries({{"中国", "156", {{"上海市", 4}, {"北京市", 1}}}});
  KyGeoIndexService::defaultService().setClusterGroups(next);
  EXPECT_EQ(city->itemCountLabel()->text(), "1 项");
  // The city is gone: the page goes back to the grid.
  KyGeoIndexService::defaultService().setClusterGroups(countries({{"中国", "156", {{"上海市", 4}}}}));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return page.cityController() == nullptr; }, 10));
  EXPECT_FALSE(page.collectionView()->isHidden());
  EXPECT_TRUE(page.collectionView()->selectionIndexPaths().empty());
}

// Photos copied today from a trip: a click on their city opens it by the months they were taken, newest first,
// not all under the month they were copied in.
TEST_F(KyLocationViewControllerTest, ACityClickedOpensByTheMonthsItsPhotosWereTaken) {
  auto photo = [&](const std::string& name, std::uint64_t inode, int year, int month, int day) {
    auto f = std::make_shared<KyFSImageItem>(write(name));
    f->setINodeNumber(inode);
    auto exif = std::make_shared<KyExifInfoModel>();
    exif->iNode = inode;
    exif->resolvedState = KyExifInfoModel::kResolved;
    exif->shotDate = platform::Calendar().date(year, month, day, 12, 0, 0);  // local noon
    exif->location = std::make_shared<KyExifLocation>(39.9, 116.4);
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(exif), exif->databaseKey());
    return f;
  };
  publishCity("北京市", 39.9, 116.4,
              {photo("a.jpg", 8101, 2024, 5, 1), photo("b.jpg", 8102, 2024, 7, 20), photo("c.jpg", 8103, 2024, 5, 2)});
  auto& page = showPlacesPage();
  openFirstCityByAClick(page);
  if (HasFatalFailure()) return;
  const auto& months = *page.cityController()->grid().imageManager();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return months.imageSectionCount() > 0; }, 10));
  ASSERT_EQ(months.imageSectionCount(), 2);
  EXPECT_EQ(months.imageSetForSection(0)->timeString(), "2024年7月");
  EXPECT_EQ(months.imageSetForSection(0)->imageCount(), 1);
  EXPECT_EQ(months.imageSetForSection(1)->timeString(), "2024年5月");
  EXPECT_EQ(months.imageSetForSection(1)->imageCount(), 2);
}

// The city page's columns follow the places pages' size control, not the folders' one: a city opened by a click
// with the places at 4 a row shows four cells a row (the folders being at 10), and six once the control says 6.
TEST_F(KyLocationViewControllerTest, TheCityPageTakesThePlacesSizeControl) {
  auto& settings = KySetting::sharedInstance();
  const auto places = settings.locationRowItemCount(), folders = settings.imageRowCount();
  struct Restore {
    KySetting& settings;
    std::int64_t places, folders;
    ~Restore() {
      settings.setLocationRowItemCount(places);
      settings.setImageRowCount(folders);
    }
  } restore{settings, places, folders};
  settings.setLocationRowItemCount(4);
  settings.setImageRowCount(10);
  KyLocationCluster::Files files;
  for (int i = 0; i < 3; ++i) {
    auto f = std::make_shared<KyFSImageItem>(write("s" + std::to_string(i) + ".jpg"));
    f->setINodeNumber(8201 + i);
    files.push_back(f);
  }
  publishCity("上海市", 31.2, 121.5, files);
  auto& page = showPlacesPage();
  openFirstCityByAClick(page);
  if (HasFatalFailure()) return;
  auto* cells = page.cityController()->grid().collectionView();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cells->itemAtIndexPath({0, 0}) != nullptr; }, 10));
  settle();
  const int rowWidth = cells->width();
  const int fourWide = cells->itemAtIndexPath({0, 0})->width();
  EXPECT_GT(fourWide, rowWidth / 5) << "four a row in " << rowWidth;
  EXPECT_LT(fourWide, rowWidth / 4);

  settings.setLocationRowItemCount(6);
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateRowItemCountNotification");
  settle();
  const int sixWide = cells->itemAtIndexPath({0, 0})->width();
  EXPECT_GT(sixWide, rowWidth / 8) << "six a row in " << rowWidth;
  EXPECT_LT(sixWide, rowWidth / 6);
}

// The city page's cells offer "打印" after compress for an image; it prints the pressed file. A video's menu has
// no such entry.
TEST_F(KyLocationViewControllerTest, CityCellsOfferPrintForImages) {
  auto image = std::make_shared<KyFSImageItem>(write("print.jpg"));
  image->setINodeNumber(7001);
  QWidget parent;
  parent.resize(1000, 700);
  KyCityViewController city(&parent);
  city.resize(1000, 700);
  std::vector<std::filesystem::path> printed;
  city.printFile = [&](const std::filesystem::path& f) { printed.push_back(f); };
  parent.show();
  city.updateFileItems({image}, "北京", "北京市");
  auto* cells = city.grid().collectionView();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cells->numberOfSections() > 0; }, 10));
  QMenu* menu = cells->delegate()->menuForItem(*cells, {0, 0});
  ASSERT_NE(menu, nullptr);
  int compressAt = -1, printAt = -1;
  const auto actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i) {
    if (actions[i]->data().toInt() == KyItemMenuTag::kCompress) compressAt = i;
    if (actions[i]->data().toInt() == KyCityViewController::kPrintTag) printAt = i;
  }
  ASSERT_GE(compressAt, 0);
  EXPECT_EQ(printAt, compressAt + 1);
  EXPECT_EQ(actions[printAt]->text(), "打印");
  actions[printAt]->trigger();
  EXPECT_EQ(printed, (std::vector<std::filesystem::path>{image->fullPath()}));
}
