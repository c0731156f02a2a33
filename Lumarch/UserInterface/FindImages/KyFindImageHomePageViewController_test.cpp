// The find engine's images of one day, and the find-images home page: its calendar pop-up under the moments header,
// a clicked day's images as the details page, back from the details page and from the page, its notifications,
// and the main window's search field opening it.
#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageHomePageViewController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <set>

#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNCalendarSelectManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesHomeSectionsView.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchPages.h"
#include "Lumarch/UserInterface/Shared/KyLocationViewHeader.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Appearance.h"
#include "platform/system/Calendar.h"

namespace {

constexpr const char* kToolBarGoBack = "Ky_FindImagesToolBarGoBackNotification";

// An image node whose original date is fixed (as if read from its EXIF data).
class DatedImage : public KyFSImageItem {
 public:
  DatedImage(const std::filesystem::path& path, platform::Date date) : KyFSImageItem(path), date_(date) {}
  std::optional<platform::Date> originalDate() const override { return date_; }

 private:
  platform::Date date_;
};

using Nodes = std::vector<std::shared_ptr<KyFSImageItem>>;

// Runs the main loop until `done` holds (Qt's QTRY macros would return silently from a gtest body).
template <class F>
bool eventually(F done) {
  return platform::RunLoop::main().runUntil([&] { return bool(done()); }, 10);
}

std::shared_ptr<KyFSImageItem> dated(const std::filesystem::path& path, int y, int m, int d, int h) {
  static const platform::Calendar local;
  return std::make_shared<DatedImage>(path, *local.date(y, m, d, h));
}

std::vector<std::string> names(const Nodes& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->fullPath().filename().string());
  return out;
}

TEST(KyFindImageSearchEngineDayTest, ExactlyThatDaysImagesWithoutSvgOnTheMainQueue) {
  const Nodes nodes = {
      dated("/p/a.jpg", 2019, 3, 5, 0),  dated("/p/b.png", 2019, 3, 5, 23), dated("/p/c.svg", 2019, 3, 5, 12),
      dated("/p/d.SVG", 2019, 3, 5, 12), dated("/p/e.jpg", 2019, 3, 15, 9), dated("/p/f.jpg", 2019, 3, 4, 23),
      dated("/p/g.jpg", 2018, 3, 5, 9),  dated("/p/h.jpg", 2019, 3, 6, 0),  nullptr,
  };
  KyFindImageSearchEngine engine(KyFindImageSearchEngine::ImageNodes([nodes] { return nodes; }));
  struct Case {
    const char* day;
    std::vector<std::string> want;
  };
  // "2019年3月1日" must not take the 15th (a containment test would): the day text is compared whole.
  const Case cases[] = {{"2019年3月5日", {"a.jpg", "b.png"}}, {"2019年3月1日", {}}, {"2019年3月15日", {"e.jpg"}},
                        {"2019年03月05日", {}}, {"", {}}};
  for (const Case& c : cases) {
    bool answered = false;
    Nodes answer;
    engine.searchDateDataBySingleDayStr(c.day, [&](Nodes found) {
      answer = std::move(found);
      answered = true;
    });
    EXPECT_FALSE(answered) << c.day;  // the request returns at once
    ASSERT_TRUE(eventually([&] { return answered; }));
    EXPECT_EQ(names(answer), c.want) << c.day;
  }
  // The month query reads the same nodes' dates.
  std::vector<std::string> days;
  bool answered = false;
  engine.searchDatePickerIfExistDataByDate("2019年3月", [&](std::vector<std::string> d) {
    days = std::move(d);
    answered = true;
  });
  ASSERT_TRUE(eventually([&] { return answered; }));
  EXPECT_EQ(days, (std::vector<std::string>{"2019年3月4日", "2019年3月5日", "2019年3月6日", "2019年3月15日"}));
}

// Counts the two notifications of the page's life.
struct SearchNotes {
  SearchNotes() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addTargetObserver(this, KySearchComeIn, nullptr, [this](const platform::Notification&) { ++in; });
    center.addTargetObserver(this, KySearchComeOut, nullptr, [this](const platform::Notification&) { ++out; });
  }
  ~SearchNotes() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
  int in = 0, out = 0;
};

// A fixture folder of small pictures, dated over three days of March 2019, and a pop-up whose today is 10 March.
class KyFindImageHomePageTest : public GridTestFixture {
 protected:
  // The person page on top of the find page, as the people pages made it.
  KyFaceClusterPersonImagesVC* topPersonPage() const {
    return dynamic_cast<KyFaceClusterPersonImagesVC*>(page_->personPage());
  }

  void SetUp() override {
    GridTestFixture::SetUp();
    KyFaceClusterPersonImagesVC::registerOpeners();
    JNCalendarSelectManager::sharedManager() = JNCalendarSelectManager();
    nodes_ = {dated(writePicture("morning.png", Qt::red), 2019, 3, 5, 8),
              dated(writePicture("evening.png", Qt::blue), 2019, 3, 5, 21),
              dated(writePicture("next.png", Qt::green), 2019, 3, 6, 9),
              dated(writePicture("april.png", Qt::yellow), 2019, 4, 5, 9)};
    engine_ = std::make_unique<KyFindImageSearchEngine>(KyFindImageSearchEngine::ImageNodes([this] { return nodes_; }));
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 600);
    host_->show();
  }
  void TearDown() override {
    page_.reset();
    host_.reset();
    drain();
    GridTestFixture::TearDown();
  }
  static void drain() { platform::RunLoop::main().runUntil([] { return false; }, 0.05); }

  void makePage(KyFindImagesGoBackDelegate* delegate = nullptr) {
    page_ = KyFindImageHomePageViewController::initWithParentView(host_.get(), nullptr, delegate);
    prepare(*page_);
  }
  void prepare(KyFindImageHomePageViewController& page) {
    page.setSearchEngine(engine_.get());
    page.popUp().setTodayProvider([] { return JNPopViewController::Today{2019, 3, 10}; });
    page.popUp().setDateSearch([this](const std::string& month, std::function<void(std::vector<std::string>)> done) {
      asked_.push_back(month);
      engine_->searchDatePickerIfExistDataByDate(month, std::move(done));
    });
  }
  // Clicks the cell of `day` in the shown month of the pop-up, as the user would.
  static void clickDay(JNPopViewController& popUp, int month, int day) {
    const auto& cells = popUp.contentDataSouce();
    for (int i = 0; i < int(cells.size()); ++i) {
      const auto& record = cells[i];
      if (record.valueForKey("month").int64Value() == month && record.valueForKey("day").int64Value() == day) {
        popUp.didSelectItems(*popUp.collectionView(), {platform::IndexPath{0, i}});
        return;
      }
    }
    ADD_FAILURE() << "no cell for " << month << "/" << day;
  }
  static std::vector<std::string> shownFiles(const KyFindImagesDetailsViewController& details) {
    std::vector<std::string> out;
    for (const auto& r : details.dataArray()) out.push_back(r->filePath().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  Nodes nodes_;
  std::unique_ptr<KyFindImageSearchEngine> engine_;
  std::unique_ptr<QWidget> host_;
  std::shared_ptr<KyFindImageHomePageViewController> page_;
  std::vector<std::string> asked_;
};

TEST_F(KyFindImageHomePageTest, MomentsHeaderTogglesThePopUpAndAsksForTheMarkedDays) {
  SearchNotes notes;
  makePage();
  EXPECT_EQ(notes.in, 1);
  ASSERT_NE(page_->momentsHeaderButton(), nullptr);
  EXPECT_FALSE(page_->isPopoverShown());

  // The button toggles the bubble; each showing asks the engine again.
  page_->momentsHeaderButton()->click();
  EXPECT_TRUE(page_->isPopoverShown());
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), "2019年3月");  // the first showing: today's month
  const auto askedAtFirst = asked_.size();
  page_->momentsHeaderButton()->click();
  EXPECT_FALSE(page_->isPopoverShown());
  page_->momentsHeaderButton()->click();
  EXPECT_TRUE(page_->isPopoverShown());
  EXPECT_EQ(asked_.size(), askedAtFirst + 1);
  // The days with images of the shown month are marked.
  EXPECT_TRUE(eventually([&] { return page_->popUp().dateArray() == std::vector<std::string>{"2019年3月5日", "2019年3月6日"}; }));
  EXPECT_EQ(page_->popUp().dateArray(), (std::vector<std::string>{"2019年3月5日", "2019年3月6日"}));

  // The same pop-up is shown again: the month it showed persists between showings.
  if (page_->isPopoverShown()) page_->momentsHeaderButton()->click();
  page_->popUp().nextMonthButtonClick();
  page_->momentsHeaderButton()->click();
  EXPECT_TRUE(page_->isPopoverShown());
  EXPECT_EQ(asked_.back(), "2019年4月");
  EXPECT_TRUE(eventually([&] { return page_->popUp().dateArray() == std::vector<std::string>{"2019年4月5日"}; }));
  EXPECT_EQ(page_->popUp().dateArray(), (std::vector<std::string>{"2019年4月5日"}));

  page_.reset();
  EXPECT_EQ(notes.out, 1);
}

// The moments header's calendar button shows its picture, light and dark: ink in a grab of the button, unlike
// between the appearances.
TEST_F(KyFindImageHomePageTest, MomentsHeaderButtonShowsTheCalendarPictureInBothAppearances) {
  std::vector<QImage> looks;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    makePage();
    QToolButton* button = page_->momentsHeaderButton();
    ASSERT_NE(button, nullptr);
    const QImage picture = button->icon().pixmap(QSize(18, 18), 2.0).toImage();
    ASSERT_FALSE(picture.isNull());
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) ink += qAlpha(picture.pixel(x, y)) > 200;
    }
    EXPECT_GT(ink, 60);
    const QImage shot = button->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y) & 0xfff0f0f0);
    }
    EXPECT_GT(colours.size(), 2u);
    looks.push_back(picture);
    page_.reset();
  }
  platform::Appearance::shared().setDark(false);
  EXPECT_NE(looks[0], looks[1]);
}

TEST_F(KyFindImageHomePageTest, ClickedDayShowsExactlyThatDaysImagesAndBackTakesThemOff) {
  struct Back : KyFindImagesGoBackDelegate {
    void findImagesGoBack(platform::ViewController* c) override { calls.push_back(c); }
    std::vector<platform::ViewController*> calls;
  } back;
  makePage(&back);
  page_->momentsHeaderButton()->click();
  ASSERT_TRUE(page_->isPopoverShown());

  // A day with images: its details page, the pop-up closed.
  clickDay(page_->popUp(), 3, 5);
  ASSERT_TRUE(eventually([&] { return page_->detailsPage() != nullptr; }));
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"evening.png", "morning.png"}));
  EXPECT_FALSE(page_->isPopoverShown());
  EXPECT_TRUE(page_->detailsPage()->view()->isVisible());

  // Another day opens over it.
  page_->momentsHeaderButton()->click();
  clickDay(page_->popUp(), 3, 6);
  EXPECT_TRUE(eventually([&] {
    return page_->detailsPage() && shownFiles(*page_->detailsPage()) == std::vector<std::string>{"next.png"};
  }));
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"next.png"}));
  EXPECT_EQ(page_->childViewControllers().size(), 2u);

  // A day without images opens its page with the no-result text and closes the calendar (once the last
  // bubble's fade has ended).
  platform::RunLoop::main().runUntil([] { return false; }, 0.3);
  page_->momentsHeaderButton()->click();
  ASSERT_TRUE(page_->isPopoverShown());
  clickDay(page_->popUp(), 3, 7);
  // The day's search answers in a turn of its own: wait for its page rather than for a fixed time.
  EXPECT_TRUE(eventually([&] { return page_->childViewControllers().size() == 3u && !page_->isPopoverShown(); }));
  EXPECT_FALSE(page_->isPopoverShown());
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_TRUE(page_->detailsPage()->dataArray().empty());
  auto* none = page_->detailsPage()->view()->findChild<QLabel*>("noneResultTextField");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->isVisible());

  // Back: the details pages go one at a time, newest first, then the window is asked to close the page.
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"next.png"}));
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"evening.png", "morning.png"}));
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(page_->detailsPage(), nullptr);
  EXPECT_TRUE(back.calls.empty());
  drain();
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(back.calls, (std::vector<platform::ViewController*>{page_.get()}));
}

// The places section opens the program's map over the page; files picked on it open as the details page; back
// takes the details page off, then the map, then the page.
TEST_F(KyFindImageHomePageTest, PlacesMapOpensOverThePageAndPickedFilesOpenAsDetails) {
  struct Back : KyFindImagesGoBackDelegate {
    void findImagesGoBack(platform::ViewController* c) override { calls.push_back(c); }
    std::vector<platform::ViewController*> calls;
  } back;
  std::function<void(const std::vector<std::shared_ptr<KyFileSystemItem>>&)> picked;
  QPointer<QWidget> map;
  KyFindImageHomePageViewController::setMapOpener([&](QWidget* parent, KyMainWindowHost*, auto onPicked) {
    picked = std::move(onPicked);
    map = new QWidget(parent);
    return map.data();
  });
  makePage(&back);
  ASSERT_TRUE(page_->placesMapButton()->isVisibleTo(page_->view()));
  page_->placesMapButton()->click();
  ASSERT_TRUE(map);
  EXPECT_EQ(page_->mapView(), map.data());
  EXPECT_TRUE(map->isVisible());
  EXPECT_EQ(map->geometry(), page_->view()->rect());

  ASSERT_TRUE(picked);
  picked({nodes_[0], nodes_[2]});
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"morning.png", "next.png"}));

  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(page_->detailsPage(), nullptr);
  EXPECT_TRUE(map);
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(page_->mapView(), nullptr);
  EXPECT_FALSE(map);  // freed
  EXPECT_TRUE(back.calls.empty());
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(back.calls, (std::vector<platform::ViewController*>{page_.get()}));
  KyFindImageHomePageViewController::setMapOpener(nullptr);
}

// Typing over [map, details] takes both off: the suggestions lie over the home page, and back from them returns
// there, not to a map left underneath.
TEST_F(KyFindImageHomePageTest, TypingOverTheMapTakesItOff) {
  struct Back : KyFindImagesGoBackDelegate {
    void findImagesGoBack(platform::ViewController* c) override { calls.push_back(c); }
    std::vector<platform::ViewController*> calls;
  } back;
  std::function<void(const std::vector<std::shared_ptr<KyFileSystemItem>>&)> picked;
  QPointer<QWidget> map;
  KyFindImageHomePageViewController::setMapOpener([&](QWidget* parent, KyMainWindowHost*, auto onPicked) {
    picked = std::move(onPicked);
    map = new QWidget(parent);
    return map.data();
  });
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "results" : "suggestions");
    back.calls.clear();
    makePage(&back);
    page_->openMap();
    ASSERT_TRUE(map && picked);
    picked({nodes_[0]});
    ASSERT_NE(page_->detailsPage(), nullptr);
    if (enter)
      page_->showSearchFieldResultController("morning");
    else
      page_->showSearchFieldAssociateController("morning");
    EXPECT_EQ(page_->mapView(), nullptr);
    EXPECT_FALSE(map);
    EXPECT_EQ(page_->detailsPage(), nullptr);
    platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);  // the search page goes
    EXPECT_TRUE(page_->pageStack().empty());
    EXPECT_EQ(page_->mapView(), nullptr);
    platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
    EXPECT_EQ(back.calls, (std::vector<platform::ViewController*>{page_.get()}));
    drain();
  }
  KyFindImageHomePageViewController::setMapOpener(nullptr);
}

TEST_F(KyFindImageHomePageTest, DetailsHeaderBackAndAnAnswerAfterThePageWent) {
  makePage();
  page_->momentsHeaderButton()->click();
  clickDay(page_->popUp(), 3, 5);
  ASSERT_TRUE(eventually([&] { return page_->detailsPage() != nullptr; }));
  page_->onToolBarGoBackButtonClicked();
  EXPECT_EQ(page_->detailsPage(), nullptr);
  drain();

  // The page goes before the engine answers: the answer is dropped.
  page_->momentsHeaderButton()->click();
  clickDay(page_->popUp(), 3, 6);
  page_.reset();
  drain();
  SUCCEED();
}

// The position of a file on a details page, or nothing.
std::optional<platform::IndexPath> positionOf(const KyFindImagesDetailsViewController& details, const std::string& name) {
  const auto& model = details.detailsModel();
  for (std::size_t s = 0; s < model.numberOfSections(); ++s)
    for (std::size_t i = 0; i < model.numberOfItems(s); ++i)
      if (auto r = model.recordAt({s, i}); r && r->filePath().filename() == name) return platform::IndexPath{int(s), int(i)};
  return std::nullopt;
}

// The details page is lent the folder grid's trash and toolbar state: its context menu offers the grade row and
// trash; grading from it changes the record's grade; trash asks the user, goes through the grid's trasher, and what
// moved leaves the grid's list too; the records go back to the grid when the details page goes.
TEST_F(KyFindImageHomePageTest, DetailsPageGradesAndTrashesThroughTheFolderGrid) {
  using Records = KyImagesController::Records;
  QWidget gridHost;
  gridHost.resize(900, 600);
  auto grid = KyImagesController::create(&gridHost, nullptr);
  grid->view()->setGeometry(gridHost.rect());
  grid->setApplyDelayMs(0);
  grid->setRecordMaker([](const KyImagesController::FileItems& items, auto, auto done) {
    Records out;
    for (const auto& item : items)
      if (auto r = KyImageItemModel::recordForNode(item)) {
        r->setNodeType(KyImageItemModel::kNodeTypeImage);
        out.push_back(r);
      }
    done(out);
  });
  std::vector<std::string> prompted, trashed;
  grid->setTrasher([&](const Records& records, std::function<void(Records)> done) {
    for (const auto& r : records) trashed.push_back(r->filePath().filename().string());
    done(records);
  });
  gridHost.show();
  KyImagesController::UserInfo info;
  info["path"] = dir_.string();
  info["type"] = 101;
  info["node_title"] = std::string("pictures");
  info["image_models"] = KyImagesController::FileItems(nodes_.begin(), nodes_.end());
  grid->updateImages(info, false);
  auto gridFiles = [&] {
    std::vector<std::string> out;
    for (const auto& r : grid->imageManager()->getAllModels())
      if (r && r->nodeType() != KyImageItemModel::kNodeTypePlaceholder)
        out.push_back(r->filePath().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_TRUE(eventually([&] { return gridFiles().size() == nodes_.size(); }));

  makePage();
  KyDayPageHooks hooks;
  hooks.release = [&](const Records& records) { grid->takeBackRecords(records); };
  hooks.trash = [&](const Records& records, std::function<void(Records)> done) {
    grid->trashForPage(records, std::move(done));
    return true;
  };
  std::vector<bool> toolbarStates;
  hooks.toolbarState = [&](bool any) { toolbarStates.push_back(any); };
  page_->setDetailsPageHooks(hooks);
  page_->momentsHeaderButton()->click();
  clickDay(page_->popUp(), 3, 5);
  ASSERT_TRUE(eventually([&] { return page_->detailsPage() != nullptr; }));
  KyFindImagesDetailsViewController* details = page_->detailsPage();
  details->setRemovePrompt([&](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    for (const auto& r : records) prompted.push_back(r->filePath().filename().string());
    confirmed(records);
  });
  auto* cells = details->collectionView();
  ASSERT_NE(cells->delegate(), nullptr);
  const auto morning = positionOf(*details, "morning.png");
  ASSERT_TRUE(morning);
  const auto morningRecord = details->itemModelForIndexPath(*morning);

  // The grade row ("好", "中", "差") and trash are offered; "好" grades the clicked record.
  QMenu* menu = cells->delegate()->menuForItem(*cells, *morning);
  ASSERT_NE(menu, nullptr);
  QStringList grades;
  for (auto* b : menu->findChildren<QPushButton*>()) grades << b->text();
  EXPECT_EQ(grades, (QStringList{"好", "中", "差"}));
  const auto trashAction = [](QMenu* m) -> QAction* {
    for (QAction* a : m->actions())
      if (a->data().toInt() == KyItemMenuTag::kTrash && a->isVisible() && a->isEnabled()) return a;
    return nullptr;
  };
  ASSERT_NE(trashAction(menu), nullptr);
  // The right click selected the clicked image; the toolbar heard of it.
  EXPECT_EQ(cells->selectionIndexPaths(), (std::set<platform::IndexPath>{*morning}));
  ASSERT_FALSE(toolbarStates.empty());
  EXPECT_TRUE(toolbarStates.back());
  morningRecord->setGrade(0);
  menu->findChildren<QPushButton*>().front()->click();
  EXPECT_EQ(morningRecord->grade(), 1000);

  // Trash from the menu: the selected record, through the confirmation and the grid's trasher; it leaves both
  // lists, and the page tells the clean-up pages.
  int countChanged = 0;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_LargeFileCountChangedNotification, nullptr, [&](const platform::Notification&) { ++countChanged; });
  menu = cells->delegate()->menuForItem(*cells, *morning);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(trashAction(menu), nullptr);
  trashAction(menu)->trigger();
  EXPECT_EQ(prompted, (std::vector<std::string>{"morning.png"}));
  EXPECT_EQ(trashed, (std::vector<std::string>{"morning.png"}));
  ASSERT_TRUE(eventually([&] { return !details->isDeleting(); }));
  EXPECT_EQ(shownFiles(*details), (std::vector<std::string>{"evening.png"}));
  EXPECT_EQ(cells->numberOfItemsInSection(0), 1);
  EXPECT_EQ(countChanged, 1);
  EXPECT_EQ(gridFiles(), (std::vector<std::string>{"april.png", "evening.png", "next.png"}));
  platform::NotificationCenter::defaultCenter().removeObserver(this);

  // The details page goes: its records have the grid as their delegate again.
  const auto evening = details->dataArray().front();
  page_->onToolBarGoBackButtonClicked();
  EXPECT_EQ(page_->detailsPage(), nullptr);
  EXPECT_EQ(evening->delegate().get(), static_cast<KyImageItemModelDelegate*>(grid.get()));
  drain();
}

// The details page on screen: month sections newest first under 46-point month headers, the title field, a month of
// more than thirty folded behind its "more" tile (opened by it, folded again by the fold tile), a grid starting 30
// points in, and the no-result text once everything went to the trash.
TEST_F(KyFindImageHomePageTest, DetailsPageShowsMonthsAndFoldsALongMonthBehindItsMoreTile) {
  std::vector<std::shared_ptr<KyFileSystemItem>> nodes;
  for (int i = 0; i < 31; ++i)
    nodes.push_back(dated(dir_ / ("may" + std::to_string(i) + ".png"), 2019, 5, 1 + i % 28, 10));
  nodes.push_back(dated(writePicture("june.png", Qt::red), 2019, 6, 2, 10));
  auto details = KyFindImagesDetailsViewController::initWithParentView(host_.get(), nodes, nullptr);
  details->setTitleString("杭州");
  details->changeCollectionStyle(KyFindImagesDetailsModel::kStylePlaces);
  drain();
  auto* cells = details->collectionView();
  EXPECT_EQ(details->titleTextField()->text(), QStringLiteral("杭州"));
  EXPECT_TRUE(details->titleTextField()->isVisible());
  EXPECT_FALSE(details->noneResultTextField()->isVisible());
  ASSERT_EQ(cells->numberOfSections(), 2);
  EXPECT_EQ(cells->numberOfItemsInSection(0), 1);   // June
  EXPECT_EQ(cells->numberOfItemsInSection(1), 30);  // May: 29 images and the "more" tile
  auto* june = dynamic_cast<KyCollectionHeaderView*>(
      cells->supplementaryView(platform::kCollectionElementKindSectionHeader, platform::IndexPath{0, 0}));
  ASSERT_NE(june, nullptr);
  EXPECT_EQ(june->sectionTitle()->text(), QStringLiteral("2019年6月"));
  EXPECT_EQ(june->height(), 46);
  EXPECT_EQ(cells->viewportRectForItem(platform::IndexPath{0, 0}).x(), 30);

  cells->scrollToItem(platform::IndexPath{1, 29}, platform::CollectionScrollPosition::NearestEdge);
  drain();
  auto* more = dynamic_cast<KyDotMoreItemViewController*>(cells->itemAtIndexPath(platform::IndexPath{1, 29}));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->dotMoreInfo()->text(), QStringLiteral("31 项"));
  // The keyboard and Quick Look pass the "more" tile by; copy takes the selected files.
  auto* keys = dynamic_cast<KyCollectionViewDelegate*>(cells->delegate());
  ASSERT_NE(keys, nullptr);
  EXPECT_FALSE(keys->canItemViewSelectedInIndexPath(platform::IndexPath{1, 29}));
  EXPECT_EQ(keys->itemFilePathForIndexPath(platform::IndexPath{1, 29}), std::nullopt);
  EXPECT_EQ(keys->itemFilePathForIndexPath(platform::IndexPath{0, 0}), (dir_ / "june.png").string());
  cells->setSelectionIndexPaths({platform::IndexPath{0, 0}});
  keys->copySelectionIndexPathsItems();
  ASSERT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 1);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls()[0].toLocalFile().toStdString(), (dir_ / "june.png").string());
  cells->setSelectionIndexPaths({});
  more->onClickDotMoreButton();
  drain();
  EXPECT_EQ(cells->numberOfItemsInSection(1), 32);  // every image and the fold tile
  cells->scrollToItem(platform::IndexPath{1, 31}, platform::CollectionScrollPosition::NearestEdge);
  drain();
  auto* fold = dynamic_cast<KyDotMoreItemViewController*>(cells->itemAtIndexPath(platform::IndexPath{1, 31}));
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(fold->dotMoreInfo()->text(), QStringLiteral("收起"));
  fold->onClickDotMoreButton();
  drain();
  EXPECT_EQ(cells->numberOfItemsInSection(1), 30);

  // Select all reaches the shown images only: a folded month is never all selected.
  EXPECT_EQ(details->toggleSelectAll(), std::optional<bool>(false));
  EXPECT_EQ(details->selectedRecords().size(), 30u);
  // Everything to the trash: the page shows its no-result text and no title.
  details->setRemovePrompt([](QWidget*, const KyFindImagesDetailsViewController::Records& records,
                              std::function<void(KyFindImagesDetailsViewController::Records)> confirmed) {
    confirmed(records);
  });
  details->setTrasher([](const KyFindImagesDetailsViewController::Records& records,
                         std::function<void(KyFindImagesDetailsViewController::Records)> done) { done(records); });
  details->deleteSelectedImages();
  EXPECT_EQ(details->dataArray().size(), 2u);  // the two May images behind the "more" tile stay
  ASSERT_EQ(cells->numberOfSections(), 1);
  EXPECT_EQ(cells->numberOfItemsInSection(0), 2);
  details->selectAllImages();
  details->deleteSelectedImages();
  EXPECT_TRUE(details->dataArray().empty());
  EXPECT_TRUE(details->noneResultTextField()->isVisible());
  EXPECT_FALSE(details->titleTextField()->isVisible());
  details.reset();
  drain();
}

// On the details page a video's right click opens the video menu; keys the grid leaves to the page go no further.
TEST_F(KyFindImageHomePageTest, DetailsPageGivesVideosTheirMenuAndKeepsItsKeys) {
  auto clip = std::make_shared<KyFSVideoItem>(writePicture("clip.png", Qt::green));
  clip->setCreatedTime(nodes_[0]->originalDate());
  std::vector<std::shared_ptr<KyFileSystemItem>> nodes = {nodes_[0], clip};
  struct Keys : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++seen;
      return false;
    }
  } behind;
  host_->installEventFilter(&behind);
  auto details = KyFindImagesDetailsViewController::initWithParentView(host_.get(), nodes, nullptr);
  details->view()->setGeometry(host_->rect());
  details->view()->show();
  drain();
  auto* cells = details->collectionView();
  auto menuAt = [&](bool video) -> QMenu* {
    for (platform::CollectionViewItem* cell : cells->visibleItems()) {
      if (video != (dynamic_cast<KyVideoItemViewController*>(cell) != nullptr)) continue;
      if (!video && !dynamic_cast<KyImageItemViewController*>(cell)) continue;
      QTest::mouseClick(cells->viewport(), Qt::RightButton, {}, cell->mapTo(cells->viewport(), cell->rect().center()));
      QMenu* menu = nullptr;
      eventually([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
      return menu;
    }
    return nullptr;
  };
  QMenu* menu = menuAt(true);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "KyVideoItemMenu");
  menu->hide();
  drain();
  menu = menuAt(false);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "KyImageItemMenu");
  menu->hide();
  drain();

  QTest::keyClick(details->view(), Qt::Key_F);
  QTest::keyClick(cells, Qt::Key_F);  // not one of the grid's keys: it reaches the page
  EXPECT_EQ(behind.seen, 0);
  host_->removeEventFilter(&behind);
  details.reset();
  drain();
}

// The details page's background follows the appearance: 17/255 grey when dark, white when light, on the page and
// under its grid.
TEST_F(KyFindImageHomePageTest, DetailsPageBackgroundFollowsTheAppearance) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    auto details = KyFindImagesDetailsViewController::initWithParentView(
        host_.get(), std::vector<std::shared_ptr<KyFileSystemItem>>{nodes_[0]}, nullptr);
    details->setTitleString("红");
    details->changeCollectionStyle(KyFindImagesDetailsModel::kStyleDefault);
    drain();
    const QColor want = dark ? QColor(17, 17, 17) : QColor(Qt::white);
    const QImage page = details->view()->grab().toImage();
    const qreal r = page.devicePixelRatio();
    EXPECT_EQ(page.pixelColor(int((page.width() / r - 5) * r), int(5 * r)), want);  // beside the title
    const QImage grid = details->collectionView()->grab().toImage();
    const qreal g = grid.devicePixelRatio();
    EXPECT_EQ(grid.pixelColor(int((grid.width() / g - 20) * g), int((grid.height() / g - 20) * g)), want);
    details.reset();
    drain();
  }
}

// The main window: the search field opens the page over the page area; the toolbar's back closes the details
// page, then the page; a page switch closes it too.
// A source answering at once: a history, two people (avatars are the fixture's pictures), moments, no scenes and
// a group of others; scenes never answer, so the others section must still show.
KyFindImagesHomeSource fixtureSource(const Nodes& nodes, int* cleared) {
  auto image = [](const std::shared_ptr<KyFSImageItem>& node) {
    return KyFindImagesImage{node->fullPath().string(), node};
  };
  KyFindImagesHomeSource source;
  source.history = [cleared] {
    return *cleared ? std::vector<std::string>{} : std::vector<std::string>{"2019年", std::string(60, 'x')};
  };
  source.clearHistory = [cleared] { ++*cleared; };
  source.people = [=](auto done) {
    done(std::vector<KyFindImagesPerson>{{"红", image(nodes[0]), {image(nodes[0]), image(nodes[1])}},
                                         {"蓝", image(nodes[1]), {image(nodes[1])}}});
  };
  source.moments = [=](auto done) {
    done(std::vector<KyFindImagesGroup>{{"2019年3月5日", {image(nodes[0]), image(nodes[1])}}});
  };
  source.moreDates = [](auto done) { done(std::vector<KyFindImagesGroup>{}); };
  source.others = [=](auto done) { done(std::vector<KyFindImagesGroup>{{"GIF", {image(nodes[2])}}}); };
  return source;
}

TEST_F(KyFindImageHomePageTest, SectionsShowTheirTilesAndEmptyOnesTakeNoRoom) {
  int cleared = 0;
  makePage();
  page_->fillSections(fixtureSource(nodes_, &cleared));
  KyFindImagesHomeSectionsView* sections = page_->sectionsView();
  ASSERT_NE(sections, nullptr);
  drain();
  // Scenes never answered: their header and tiles are gone, the others below them show.
  EXPECT_FALSE(sections->header(4)->isVisibleTo(page_->view()));
  EXPECT_TRUE(sections->header(5)->isVisibleTo(page_->view()));
  EXPECT_EQ(sections->header(5)->titleLabel()->text(), QStringLiteral("其他"));
  ASSERT_NE(sections->tile(5, 0), nullptr);
  EXPECT_TRUE(sections->tile(5, 0)->isVisibleTo(page_->view()));
  EXPECT_TRUE(sections->header(0)->clearButton()->isVisibleTo(page_->view()));
  EXPECT_FALSE(sections->header(1)->clearButton()->isVisibleTo(page_->view()));

  // A long history text is cut to a 200-point tile; tiles of one line sit 10 points apart.
  QWidget* longTile = sections->tile(0, 1);
  ASSERT_NE(longTile, nullptr);
  EXPECT_EQ(longTile->width(), 200);
  EXPECT_EQ(longTile->height(), 25);
  EXPECT_EQ(sections->tile(0, 0)->x(), 30);
  EXPECT_EQ(longTile->x(), sections->tile(0, 0)->geometry().right() + 1 + 10);
  const QImage tileShot = longTile->grab().toImage();
  const qreal r = tileShot.devicePixelRatio();
  EXPECT_EQ(tileShot.pixelColor(int(100 * r), int(2 * r)), QColor(0xf1, 0xf1, 0xf1));  // the light tile fill
  EXPECT_EQ(tileShot.pixelColor(0, 0), QColor(Qt::white));                            // rounded corner: the page

  // People: round avatars with a blue ring; only the last one carries the more button.
  auto* first = dynamic_cast<KyFindImagesFigureItem*>(sections->tile(1, 0));
  auto* last = dynamic_cast<KyFindImagesFigureItem*>(sections->tile(1, 1));
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->size(), QSize(60, 60));
  EXPECT_FALSE(first->moreButtonShown());
  EXPECT_TRUE(last->moreButtonShown());
  const QImage avatar = first->grab().toImage();
  const qreal a = avatar.devicePixelRatio();
  EXPECT_EQ(avatar.pixelColor(int(30 * a), int(30 * a)), QColor(Qt::red));  // morning.png is red
  EXPECT_EQ(avatar.pixelColor(int(2 * a), int(2 * a)), QColor(Qt::white));  // outside the circle: the page
  const QColor ring = avatar.pixelColor(int(30 * a), int(1 * a));
  EXPECT_GT(ring.blue(), 200);
  EXPECT_LT(ring.red(), 60);

  // A moments tile opens its images as the details page, titled with the tile's text, one month section with
  // its header; back takes it off.
  QTest::mouseClick(sections->tile(2, 0), Qt::LeftButton);
  KyFindImagesDetailsViewController* details = page_->detailsPage();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(shownFiles(*details), (std::vector<std::string>{"evening.png", "morning.png"}));
  EXPECT_EQ(details->titleTextField()->text(), QStringLiteral("2019年3月5日"));
  EXPECT_TRUE(details->titleTextField()->isVisibleTo(details->view()));
  EXPECT_FALSE(details->noneResultTextField()->isVisibleTo(details->view()));
  EXPECT_EQ(details->detailsModel().type(), KyFindImagesDetailsModel::kStyleDefault);
  EXPECT_EQ(details->collectionView()->numberOfSections(), 1);
  EXPECT_EQ(details->detailsModel().header(0).title, "2019年3月");
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  drain();
  // The others tile likewise, in the default style.
  QTest::mouseClick(sections->tile(5, 0), Qt::LeftButton);
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(page_->detailsPage()->titleString(), "GIF");
  EXPECT_EQ(shownFiles(*page_->detailsPage()), std::vector<std::string>{"next.png"});
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  drain();
  // A person opens the person page, without the images whose files went; back takes it off.
  std::filesystem::remove(nodes_[1]->fullPath());
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_EQ(page_->detailsPage(), nullptr);
  ASSERT_NE(topPersonPage(), nullptr);
  ASSERT_EQ(topPersonPage()->pageModel().personImages().size(), 1u);
  EXPECT_EQ(topPersonPage()->pageModel().personImages()[0]->filePath().filename(), "morning.png");
  EXPECT_TRUE(topPersonPage()->view()->isVisible());
  std::weak_ptr<platform::ViewController> personPage = page_->childViewControllers().back();
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(topPersonPage(), nullptr);
  drain();
  EXPECT_TRUE(personPage.expired());  // freed with its view

  // The file system finished loading: the vanished file leaves the moments, the person whose avatar it was goes.
  platform::NotificationCenter::defaultCenter().post(Ky_FileSystemFinishLoadingNotification);
  ASSERT_TRUE(eventually([&] { return page_->sections().people().size() == 1; }));
  EXPECT_EQ(page_->sections().moments()[0].images.size(), 1u);
  EXPECT_TRUE(page_->sectionsView()->tile(1, 0) != nullptr);
  EXPECT_TRUE(dynamic_cast<KyFindImagesFigureItem*>(page_->sectionsView()->tile(1, 0))->moreButtonShown());

  // The clear button empties the history, and its section goes.
  sections->header(0)->clearButton()->click();
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(sections->header(0)->isVisibleTo(page_->view()));
  EXPECT_EQ(sections->tile(0, 0), nullptr);
}

// The face analysis moving on while the people section is empty: nothing is asked until the analysis is done;
// then the people are asked for again and their tiles show.
TEST_F(KyFindImageHomePageTest, PeopleComeOnceTheFaceAnalysisIsDone) {
  int cleared = 0;
  KyFindImagesHomeSource source = fixtureSource(nodes_, &cleared);
  auto done = std::make_shared<bool>(false);
  auto asked = std::make_shared<int>(0);
  const auto people = source.people;
  source.people = [people, done, asked](auto answer) {
    ++*asked;
    if (*done)
      people(answer);
    else
      answer(std::vector<KyFindImagesPerson>{});
  };
  source.faceAnalysisDone = [done] { return *done; };
  makePage();
  page_->fillSections(source);
  drain();
  ASSERT_EQ(*asked, 1);
  EXPECT_TRUE(page_->sections().people().empty());
  EXPECT_EQ(page_->sectionsView()->tile(1, 0), nullptr);
  platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated);
  drain();
  EXPECT_EQ(*asked, 1) << "the analysis is still going";
  *done = true;
  platform::NotificationCenter::defaultCenter().post(KyNFaceClusterProgressUpdated);
  ASSERT_TRUE(eventually([&] { return page_->sections().people().size() == 2; }));
  EXPECT_EQ(*asked, 2);
  EXPECT_NE(page_->sectionsView()->tile(1, 0), nullptr);
}

TEST_F(KyFindImageHomePageTest, HistoryTileSearchesAgainAndMorePeopleGoesToThePeoplePage) {
  int cleared = 0;
  makePage();
  page_->fillSections(fixtureSource(nodes_, &cleared));
  std::vector<std::string> searched;
  std::vector<std::uint64_t> nodes;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, "Ky_FindImagesToolBarShowSearchFieldResultNotification", nullptr,
                           [&](const platform::Notification& n) { searched.push_back(*n.objectAs<std::string>()); });
  center.addTargetObserver(this, Ky_GotoTreeNodeNotification, nullptr, [&](const platform::Notification& n) {
    auto it = n.userInfo.find("type");
    if (it != n.userInfo.end()) nodes.push_back(std::any_cast<KyTreeNodeType>(it->second));
  });
  QTest::mouseClick(page_->sectionsView()->tile(0, 0), Qt::LeftButton);
  EXPECT_EQ(searched, std::vector<std::string>{"2019年"});
  auto* last = dynamic_cast<KyFindImagesFigureItem*>(page_->sectionsView()->tile(1, 1));
  ASSERT_NE(last, nullptr);
  last->figureMoreBtn()->click();
  EXPECT_EQ(nodes, std::vector<std::uint64_t>{110});
  center.removeObserver(this);
}

// A text search that answers only when the test says so, in any order.
struct FakeTextSearch {
  std::vector<std::pair<std::string, std::function<void(KyFindImagesSearchResult)>>> asked;
  std::vector<std::string> history;
  void install(KyFindImagesHomeSource& source) {
    source.search = [this](const std::string& text, auto done) { asked.emplace_back(text, std::move(done)); };
    source.addHistory = [this](const std::string& text) { history.insert(history.begin(), text); };
    source.history = [this] { return history; };
  }
};

KyFindImagesSearchResult searchResult(const Nodes& nodes) {
  auto image = [](const std::shared_ptr<KyFSImageItem>& node) { return KyFindImagesImage{node->fullPath().string(), node}; };
  KyFindImagesSearchResult result;
  result[KySearchType::File] = {{"2019年3月5日", {{{image(nodes[0]), image(nodes[1])}, ""}}}};
  result[KySearchType::Geo] = {{"浙江", {{{image(nodes[2])}, "杭州"}}}};
  return result;
}

void post(const char* name, const std::string& text) {
  platform::NotificationCenter::defaultCenter().post(name, std::static_pointer_cast<void>(std::make_shared<std::string>(text)));
}

TEST_F(KyFindImageHomePageTest, SuggestionsComeInPlaceAndOpenTheirImages) {
  FakeTextSearch search;
  KyFindImagesHomeSource source;
  search.install(source);
  makePage();
  page_->fillSections(source);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "2019");
  KySearchFieldAssociateController* suggestions = page_->suggestionPage();
  ASSERT_NE(suggestions, nullptr);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "2019年3");
  EXPECT_EQ(page_->suggestionPage(), suggestions);  // reused on top
  ASSERT_EQ(search.asked.size(), 2u);
  // The newer answer shows; the older one, arriving last, is dropped.
  search.asked[1].second(searchResult(nodes_));
  search.asked[0].second({});
  drain();
  EXPECT_FALSE(suggestions->noResultField()->isVisible());
  ASSERT_NE(suggestions->sectionTitle(1), nullptr);
  EXPECT_EQ(suggestions->sectionTitle(0)->text(), QStringLiteral("地点"));  // places before files
  EXPECT_EQ(suggestions->sectionTitle(1)->text(), QStringLiteral("文件"));
  QWidget* place = suggestions->cell(0, 0);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->size(), QSize(80, 129));
  EXPECT_EQ(place->findChild<QLabel*>("imageTitle")->text(), QStringLiteral("杭州"));
  EXPECT_EQ(place->findChild<QLabel*>("imageCount")->text(), QStringLiteral("1张"));

  // A click opens the images over the list (a place in the place style); a new text closes that page again.
  QTest::mouseClick(suggestions->cell(0, 0), Qt::LeftButton);
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(page_->detailsPage()->detailsModel().type(), KyFindImagesDetailsModel::kStylePlaces);
  EXPECT_EQ(page_->detailsPage()->titleString(), "杭州");
  QTest::mouseClick(suggestions->cell(1, 0), Qt::LeftButton);  // a later suggestion opens over it
  ASSERT_NE(page_->detailsPage(), nullptr);
  EXPECT_EQ(page_->detailsPage()->detailsModel().type(), KyFindImagesDetailsModel::kStyleDefault);
  EXPECT_EQ(shownFiles(*page_->detailsPage()), (std::vector<std::string>{"evening.png", "morning.png"}));
  ASSERT_EQ(page_->pageStack().pages().size(), 1u);
  EXPECT_EQ(page_->pageStack().pages()[0].children.size(), 2u);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "2019年");
  EXPECT_EQ(page_->detailsPage(), nullptr);
  EXPECT_EQ(page_->suggestionPage(), suggestions);
  search.asked.back().second({});
  drain();
  EXPECT_TRUE(suggestions->noResultField()->isVisible());
  EXPECT_EQ(suggestions->cell(0, 0), nullptr);

  // A person suggestion opens the person page over the list; back takes it off, then the list.
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "红");
  KyFindImagesSearchResult people;
  auto image = [](const std::shared_ptr<KyFSImageItem>& node) { return KyFindImagesImage{node->fullPath().string(), node}; };
  people[KySearchType::Figure] = {{"红", {{{image(nodes_[0]), image(nodes_[2])}, ""}}}};
  search.asked.back().second(people);
  drain();
  ASSERT_NE(suggestions->cell(0, 0), nullptr);
  QTest::mouseClick(suggestions->cell(0, 0), Qt::LeftButton);
  EXPECT_EQ(page_->detailsPage(), nullptr);
  ASSERT_NE(topPersonPage(), nullptr);
  EXPECT_EQ(topPersonPage()->pageModel().personImages().size(), 2u);
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(topPersonPage(), nullptr);
  EXPECT_EQ(page_->suggestionPage(), suggestions);
}

// A suggestion's title too wide for its tile keeps its start: the year of a day stays visible.
TEST_F(KyFindImageHomePageTest, ASuggestionTitleKeepsItsYear) {
  FakeTextSearch search;
  KyFindImagesHomeSource source;
  search.install(source);
  makePage();
  page_->fillSections(source);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "2024");
  KySearchFieldAssociateController* suggestions = page_->suggestionPage();
  ASSERT_NE(suggestions, nullptr);
  auto image = [](const std::shared_ptr<KyFSImageItem>& node) { return KyFindImagesImage{node->fullPath().string(), node}; };
  const std::string title = "2024年10月31日 星期四";
  KyFindImagesSearchResult result;
  result[KySearchType::File] = {{title, {{{image(nodes_[0])}, ""}}}};
  ASSERT_EQ(search.asked.size(), 1u);
  search.asked[0].second(result);
  drain();
  QWidget* tile = suggestions->cell(0, 0);
  ASSERT_NE(tile, nullptr);
  const QString shown = tile->findChild<QLabel*>("imageTitle")->text();
  EXPECT_NE(shown.toStdString(), title);  // too wide: cut
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("2024年"))) << shown.toStdString();
}

// A search without a match says so over the whole page, also when the page was sized after the answer came.
TEST_F(KyFindImageHomePageTest, ASearchWithoutAMatchSaysSo) {
  FakeTextSearch search;
  KyFindImagesHomeSource source;
  search.install(source);
  makePage();
  page_->fillSections(source);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "没有的词");
  KySearchFieldAssociateController* suggestions = page_->suggestionPage();
  ASSERT_NE(suggestions, nullptr);
  suggestions->view()->resize(0, 0);  // not laid out yet
  ASSERT_EQ(search.asked.size(), 1u);
  search.asked[0].second({});
  drain();
  suggestions->view()->resize(700, 500);
  QLabel* none = suggestions->noResultField();
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->geometry(), QRect(0, 0, 700, 500));
  EXPECT_EQ(none->text(), QString::fromUtf8("没有找到相关的图片"));
}

// A place header filled for a result section: a place entry gives its place, the days its photos span and its count;
// an entry of another kind keeps the header's place.
TEST_F(KyFindImageHomePageTest, APlaceHeaderTakesASectionsPlaceDaysAndCount) {
  auto image = [](const std::shared_ptr<KyFSImageItem>& node) { return KyFindImagesImage{node->fullPath().string(), node}; };
  KyFindImagesSearchResult answer;
  answer[KySearchType::Geo] = {{"浙江省杭州市", {{{image(nodes_[3]), image(nodes_[0]), image(nodes_[2])}, "杭州"}}},
                               {"上海市", {{{image(nodes_[1])}, "上海"}}}};
  answer[KySearchType::File] = {{"morning", {{{image(nodes_[0]), image(nodes_[1])}, ""}}}};
  auto results = KySearchFieldResultViewController::initWithParentView(
      host_.get(), [&](const std::string&, auto done) { done(answer); });
  results->refreshWithInputStr("x");
  drain();
  ASSERT_EQ(results->results().currentSearchType(), KySearchType::Geo);
  KyLocationViewHeader header;
  struct Row {
    std::size_t tab, section;
    const char *place, *days, *count;
  };
  const Row rows[] = {{0, 0, "浙江省杭州市", "2019年3月5日 - 2019年4月5日", "3项"},
                      {0, 1, "上海市", "2019年3月5日", "1项"},
                      {1, 0, "上海市", "2019年3月5日", "2项"}};
  for (const auto& r : rows) {
    results->selectTab(r.tab);
    results->updateLocationHeaderInfo(header, r.section);
    EXPECT_EQ(header.locationTextField()->text(), QString::fromUtf8(r.place)) << r.tab << r.section;
    EXPECT_EQ(header.dateTextField()->text(), QString::fromUtf8(r.days)) << r.tab << r.section;
    EXPECT_EQ(header.countTextField()->text(), QString::fromUtf8(r.count)) << r.tab << r.section;
  }
}

TEST_F(KyFindImageHomePageTest, EnterShowsTabsOverTheResultsAndBackGoesPageByPage) {
  struct Back : KyFindImagesGoBackDelegate {
    void findImagesGoBack(platform::ViewController*) override { ++calls; }
    int calls = 0;
  } back;
  FakeTextSearch search;
  KyFindImagesHomeSource source;
  search.install(source);
  makePage(&back);
  std::vector<bool> toolbarStates;  // the window's delete button follows the result page's selection
  KyDayPageHooks hooks;
  hooks.toolbarState = [&](bool any) { toolbarStates.push_back(any); };
  page_->setDetailsPageHooks(hooks);
  page_->fillSections(source);
  post("Ky_FindImagesToolBarShowSearchFieldAssociateNotification", "2019");
  post("Ky_FindImagesToolBarShowSearchFieldResultNotification", "2019");
  EXPECT_EQ(page_->suggestionPage(), nullptr);  // replaced by the result page
  KySearchFieldResultViewController* results = page_->resultPage();
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(page_->pageStack().pages().size(), 1u);
  EXPECT_EQ(search.history, std::vector<std::string>{"2019"});
  EXPECT_EQ(page_->sections().history(), std::vector<std::string>{"2019"});
  // The suggestion answer arriving after Enter changes nothing.
  search.asked[0].second(searchResult(nodes_));
  search.asked[1].second(searchResult(nodes_));
  drain();
  KySearchFieldResultCollectionHeader* tabs = results->headerCollectionView();
  ASSERT_EQ(tabs->count(), 2u);
  EXPECT_EQ(tabs->tab(0)->typeTitle()->text(), QStringLiteral("地点"));
  EXPECT_EQ(tabs->tab(1)->typeTitle()->text(), QStringLiteral("文件"));
  EXPECT_EQ(tabs->tab(1)->countLabel()->text(), QStringLiteral("1"));
  EXPECT_EQ(results->results().currentSearchType(), KySearchType::Geo);
  // The selected tab is underlined in blue; the others are not.
  auto underline = [](SearchFiledHeaderItem* tab) {
    const QImage shot = tab->grab().toImage();
    const qreal r = shot.devicePixelRatio();
    return shot.pixelColor(int(32 * r), int((tab->height() - 2) * r));
  };
  EXPECT_EQ(underline(tabs->tab(0)), QColor(0x00, 0x76, 0xff));
  EXPECT_NE(underline(tabs->tab(1)), QColor(0x00, 0x76, 0xff));
  QTest::mouseClick(tabs->tab(1), Qt::LeftButton);
  EXPECT_EQ(results->results().currentSearchType(), KySearchType::File);
  EXPECT_EQ(underline(tabs->tab(1)), QColor(0x00, 0x76, 0xff));
  EXPECT_NE(underline(tabs->tab(0)), QColor(0x00, 0x76, 0xff));
  ASSERT_NE(results->cell(0, 1), nullptr);
  EXPECT_EQ(results->cell(0, 1)->objectName(), QStringLiteral("KySearchResultFileItem"));
  EXPECT_EQ(results->cell(0, 1)->findChild<QLabel*>("fileName")->text(), QStringLiteral("evening.png"));

  // Selection and the cell menu: a right click outside the selection selects that image alone; copy takes the
  // selected files, copy-day the clicked image's section; a grade goes to every selected image.
  results->clickCell({0, 0}, false);
  results->clickCell({0, 1}, true);
  EXPECT_EQ(results->selectionIndexPaths().size(), 2u);
  ASSERT_FALSE(toolbarStates.empty());
  EXPECT_TRUE(toolbarStates.back());
  KyItemMenu* menu = results->menuForCell({0, 1});
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(results->selectionIndexPaths().size(), 2u);  // inside the selection: kept
  EXPECT_TRUE(menu->action(KyItemMenuTag::kShare)->isVisible());
  ASSERT_NE(menu->action(KyItemMenuTag::kPrint), nullptr);
  EXPECT_TRUE(menu->action(KyItemMenuTag::kPrint)->isVisible());
  {
    // Every entry reports its usage event, whether or not it can act; print takes the clicked file.
    auto& reports = KyReportManager::reportManager();
    std::vector<std::filesystem::path> printed;
    results->setPrintFile([&](const std::filesystem::path& f) { printed.push_back(f); });
    auto sent = [&] {
      std::vector<int> keys;
      for (const auto& e : reports.pendingEvents())
        if (e.protocol == 9200 && e.key >= 400 && e.key <= 415) keys.push_back(int(e.key));
      return keys;
    };
    reports.clearPendingEventsForTesting();
    menu->action(KyItemMenuTag::kPrint)->trigger();
    EXPECT_EQ(sent(), std::vector<int>{415});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].filename(), "evening.png");
    const struct {
      int tag;
      int key;
    } rows[] = {{KyItemMenuTag::kOpenInDefault, 402}, {KyItemMenuTag::kShowInfo, 404},
                {KyItemMenuTag::kShare, -1}, {KyItemMenuTag::kCompress, -1}};
    for (const auto& row : rows) EXPECT_EQ(KySearchResultCommandReportKey(row.tag).value_or(-1), row.key) << row.tag;
    for (const auto& [grade, key] : std::vector<std::pair<std::int64_t, int>>{{1000, 405}, {2000, 406}, {3000, 407}})
      EXPECT_EQ(KySearchResultGradeReportKey(grade), key);
    EXPECT_EQ(KySearchResultShareReportKey(KySharingService::kComposeEmail), 411);
    EXPECT_EQ(KySearchResultShareReportKey(KySharingService::kComposeMessage), 414);
    reports.clearPendingEventsForTesting();
  }
  KyMigrationManager::setFileTagMigrated(true);  // grades live in the tag store, as after the first launch
  results->gradeSelection(1000);
  for (int i : {0, 1}) {
    const auto tag = KyFSItemUtitlity::storedFileTagWithINode(nodes_[i]->iNodeNumber());
    ASSERT_TRUE(tag.has_value()) << i;
    EXPECT_EQ(KyFSItemUtitlity::imageGradeFromFileTag(*tag), 1000) << i;
  }
  {
    // A grade from the menu reports the grade chosen, also when choosing it again clears it.
    auto& reports = KyReportManager::reportManager();
    reports.clearPendingEventsForTesting();
    results->gradeSelection(0);  // good again on a good image: cleared
    bool good = false;
    for (const auto& e : reports.pendingEvents()) good = good || (e.protocol == 9200 && e.key == 405);
    EXPECT_TRUE(good);
    results->gradeSelection(1000);
  }
  KyMigrationManager::setFileTagMigrated(false);
  auto& usage = KyReportManager::reportManager();
  usage.clearPendingEventsForTesting();
  results->runMenuCommand(KyItemMenuTag::kCopy);
  {
    bool copyReported = false;
    for (const auto& e : usage.pendingEvents()) copyReported = copyReported || (e.protocol == 9200 && e.key == 410);
    EXPECT_TRUE(copyReported);
  }
  auto copied = [] {
    std::vector<std::string> out;
    for (const QUrl& url : QGuiApplication::clipboard()->mimeData()->urls())
      out.push_back(std::filesystem::path(url.toLocalFile().toStdString()).filename().string());
    return out;
  };
  EXPECT_EQ(copied(), (std::vector<std::string>{"morning.png", "evening.png"}));
  results->menuForCell({0, 0});
  results->clickCell({0, 1}, false);
  ASSERT_NE(results->menuForCell({0, 0}), nullptr);  // outside the selection now
  EXPECT_EQ(results->selectionIndexPaths(), (std::vector<KyFindImagesResults::IndexPath>{{0, 0}}));
  results->runMenuCommand(KyItemMenuTag::kCopyDays);
  EXPECT_EQ(copied(), (std::vector<std::string>{"morning.png", "evening.png"}));
  results->runMenuCommand(KyItemMenuTag::kCopy);
  EXPECT_EQ(copied(), std::vector<std::string>{"morning.png"});

  // Trash: the selected images, after the confirmation; only what really moved leaves its section.
  using Records = KySearchFieldResultViewController::Records;
  std::vector<std::string> prompted, trashed;
  bool confirm = false, moves = false;
  results->setRemovePrompt([&](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    for (const auto& r : records) prompted.push_back(r->filePath().filename().string());
    if (confirm) confirmed(records);
  });
  results->setTrasher([&](const Records& records, std::function<void(Records)> done) {
    for (const auto& r : records) trashed.push_back(r->filePath().filename().string());
    done(moves ? records : Records{});
  });
  menu = results->menuForCell({0, 0});
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->action(KyItemMenuTag::kTrash), nullptr);
  EXPECT_TRUE(menu->action(KyItemMenuTag::kTrash)->isVisible());
  results->runMenuCommand(KyItemMenuTag::kTrash);  // cancelled: nothing moves
  EXPECT_EQ(prompted, std::vector<std::string>{"morning.png"});
  EXPECT_TRUE(trashed.empty());
  confirm = true;
  results->runMenuCommand(KyItemMenuTag::kTrash);  // the move failed: the image stays listed
  EXPECT_EQ(trashed, std::vector<std::string>{"morning.png"});
  EXPECT_EQ(results->results().numberOfItems(0), 2u);
  moves = true;
  results->clickCell({0, 1}, true);
  page_->deleteSelectedImages();  // the window's delete comes to the result page on top
  EXPECT_EQ(trashed, (std::vector<std::string>{"morning.png", "morning.png", "evening.png"}));
  EXPECT_EQ(results->results().numberOfItems(0), 0u);
  EXPECT_EQ(results->cell(0, 0), nullptr);
  EXPECT_FALSE(toolbarStates.back());

  // Back: the result page goes, then the find page closes.
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(page_->resultPage(), nullptr);
  EXPECT_EQ(back.calls, 0);
  drain();
  platform::NotificationCenter::defaultCenter().post(kToolBarGoBack);
  EXPECT_EQ(back.calls, 1);
}

TEST_F(KyFindImageHomePageTest, MainWindowSearchFieldOpensAndBackCloses) {
  KyFindImageHomePageViewController::registerWithMainWindow();
  SearchNotes notes;
  KyWindowController window;
  window.window()->show();
  auto* searchStandIn = window.window()->findChild<QAbstractButton*>("goBackButton");
  auto* back = window.window()->findChild<QAbstractButton*>("goBackImageButton");
  auto* field = window.window()->findChild<QWidget*>("searchField");
  ASSERT_TRUE(searchStandIn && back && field);
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(window.isSearchingImages());

  const QString titleBefore = window.window()->findChild<QLabel*>("firstLabel")->text();
  searchStandIn->click();
  ASSERT_NE(window.findImagesController(), nullptr);
  EXPECT_EQ(notes.in, 1);
  EXPECT_TRUE(window.isSearchingImages());
  EXPECT_TRUE(field->isEnabled());
  EXPECT_TRUE(searchStandIn->isHidden());
  EXPECT_TRUE(back->isEnabled());
  auto* page = dynamic_cast<KyFindImageHomePageViewController*>(window.findImagesController());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->view()->parentWidget(), window.customContainerView());
  EXPECT_TRUE(page->view()->isVisible());
  prepare(*page);

  // A second find command raises the same page.
  window.showFindImagesViewController();
  EXPECT_EQ(window.findImagesController(), page);
  EXPECT_EQ(notes.in, 1);

  // A history text is sent again: the field shows it and the result page opens.
  {
    FakeTextSearch search;
    search.history = {"海边"};
    KyFindImagesHomeSource source;
    search.install(source);
    page->fillSections(source);
    ASSERT_NE(page->sectionsView()->tile(0, 0), nullptr);
    QTest::mouseClick(page->sectionsView()->tile(0, 0), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<QLineEdit*>(field)->text(), QStringLiteral("海边"));
    EXPECT_NE(page->resultPage(), nullptr);
    back->click();  // the result page goes
    EXPECT_EQ(page->resultPage(), nullptr);
    drain();
  }

  page->momentsHeaderButton()->click();
  clickDay(page->popUp(), 3, 5);
  ASSERT_TRUE(eventually([&] { return page->detailsPage() != nullptr; }));
  // The details page's count is shown meanwhile.
  EXPECT_EQ(window.window()->findChild<QLabel*>("thirdLabel")->text(), QStringLiteral("2 项"));

  // The window's delete (toolbar, menu, keyboard) is for the shown images: the details page's selection is
  // offered for trash, and the folder grid underneath, with a selection of its own, is not asked.
  int folderDeletes = 0;
  window.setFolderGridActions({{}, [&] { ++folderDeletes; }, {}, {}, {}, {}});
  std::vector<std::string> prompted;
  KyFindImagesDetailsViewController* details = page->detailsPage();
  details->setRemovePrompt([&](QWidget*, const KyFindImagesDetailsViewController::Records& records, auto) {
    for (const auto& r : records) prompted.push_back(r->filePath().filename().string());
  });
  details->collectionView()->setSelectionIndexPaths({platform::IndexPath{0, 0}});
  window.deleteImage();
  EXPECT_EQ(folderDeletes, 0);
  EXPECT_EQ(prompted,
            (std::vector<std::string>{details->itemModelForIndexPath(platform::IndexPath{0, 0})->filePath().filename().string()}));

  back->click();  // the details page goes; the page stays
  EXPECT_EQ(page->detailsPage(), nullptr);
  window.deleteImage();  // the home page shows no images: nothing to delete, and still not the grid's
  EXPECT_EQ(folderDeletes, 0);
  EXPECT_EQ(prompted.size(), 1u);
  EXPECT_TRUE(window.isSearchingImages());
  EXPECT_TRUE(field->isEnabled());
  drain();
  back->click();  // now the page goes
  EXPECT_EQ(window.findImagesController(), nullptr);
  EXPECT_FALSE(window.isSearchingImages());
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(searchStandIn->isHidden());
  window.deleteImage();  // with the find page gone, the folder grid's again
  EXPECT_EQ(folderDeletes, 1);
  // The title of the page under the find page is back (the details page's date went with it).
  auto* firstLabel = window.window()->findChild<QLabel*>("firstLabel");
  ASSERT_NE(firstLabel, nullptr);
  EXPECT_EQ(firstLabel->text(), titleBefore);
  drain();
  EXPECT_EQ(notes.out, 1);

  // Opened again, a page switch closes it.
  searchStandIn->click();
  ASSERT_NE(window.findImagesController(), nullptr);
  window.showManagerViewWithType(107);
  EXPECT_EQ(window.findImagesController(), nullptr);
  drain();
  EXPECT_EQ(notes.out, 2);

  // The more-people tile clears the scene: the current page and the find page go, the field narrows again.
  searchStandIn->click();
  ASSERT_NE(window.findImagesController(), nullptr);
  window.cleanCurrentScene();
  EXPECT_EQ(window.findImagesController(), nullptr);
  EXPECT_EQ(window.currentPageView(), nullptr);
  EXPECT_FALSE(window.isSearchingImages());
  EXPECT_FALSE(field->isEnabled());
  drain();
  EXPECT_EQ(notes.out, 3);
  KyWindowController::setFindImagesPageMaker({});
}

}  // namespace
