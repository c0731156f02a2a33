/*
 * Runs the day page against recorders that take the place of the grid. The prompt and trash hooks
 * answer within the call, so a test can check the outcome of a trash on the next line without
 * waiting. The header delegate counts the ways back, and an observer keeps the info of the latest
 * selection notification. Tests build a page from the fixture's records, set the selection by
 * index path where one matters, call the page's operation directly and check records, grades or
 * recorders.
 */
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Calendar.h"

namespace {

// Takes the part of the grid without closing anything, so a test can go on using the page after it
// went back.
struct Back : KyImageDayInfoHeaderViewDelegate {
  int backs = 0;
  void goBack() override { ++backs; }
  void onSelectButtonClicked() override {}
};

class KyImageDayInfoControllerTest : public GridTestFixture {
 protected:
  // The page borrows back_ and its hooks capture the fixture; tests hold the page in a local, so
  // it goes before both.
  std::shared_ptr<KyImageDayInfoController> page(const KyDayRecords& models) {
    auto p = KyImageDayInfoController::initWithParentView(nullptr, models);
    p->view()->resize(800, 600);
    p->setHeaderDelegate(&back_);
    p->setRemovePrompt([this](QWidget*, const KyDayRecords& r, std::function<void(KyDayRecords)> ok) {
      prompted_ = r.size();
      ok(r);
    });
    p->setTrasher([this](const KyDayRecords& r, std::function<void(KyDayRecords)> done) {
      // With keep_ the last record is left out of the moved ones: of {a, c} only {a} is reported.
      // For an empty r, r.size() - 1 wraps to the largest value and std::min brings it back to 0.
      KyDayRecords moved(r.begin(), r.begin() + std::min(r.size(), keep_ ? r.size() - 1 : r.size()));
      done(moved);
    });
    return p;
  }
  // A missing key gives an empty std::any, and casting that throws, so a notification that never
  // came fails the test.
  std::any lastInfo(const char* key) {
    return selectionInfo_.count(key) ? selectionInfo_.at(key) : std::any();
  }
  void SetUp() override {
    GridTestFixture::SetUp();
    // The fixture's address is the key under which TearDown removes the observer; the callback
    // writes to a member and must not outlive it.
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        this, "Ky_UpdateImagesSelectedNotification", nullptr,
        [this](const platform::Notification& n) { selectionInfo_ = n.userInfo; });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    GridTestFixture::TearDown();
  }
  Back back_;
  std::size_t prompted_ = 0;
  bool keep_ = false;  // the trash leaves the last record in place (a failed move)
  std::map<std::string, std::any> selectionInfo_;
};

TEST_F(KyImageDayInfoControllerTest, SelectionTypeFollowsTheSelectedKinds) {
  auto a = picture("a.png"), b = picture("b.png");
  auto v = video("v.png", "00:03");
  auto p = page({a, v, b});
  auto* cv = p->collectionView();
  struct Row {
    std::set<platform::IndexPath> sel;
    const char* type;
  };
  // With {a, v, b}, items 0 and 2 are images and item 1 is the video. No selection counts as
  // "video", because that is the answer whenever no image is found.
  const Row rows[] = {{{}, "video"}, {{{0, 0}, {0, 2}}, "image"}, {{{0, 1}}, "video"}, {{{0, 0}, {0, 1}}, "file"}};
  for (const auto& row : rows) {
    cv->setSelectionIndexPaths(row.sel);
    p->updateSelectedInfo();
    EXPECT_EQ(std::any_cast<std::string>(lastInfo("selected_type")), row.type);
    EXPECT_EQ(std::any_cast<std::int64_t>(lastInfo("selected_images_count")), std::int64_t(row.sel.size()));
  }
  // The last row left two of three selected, so the first toggle selects everything and the second
  // clears it.
  EXPECT_FALSE(*p->isSelectAll());
  EXPECT_TRUE(*p->toggleSelectAll());
  EXPECT_FALSE(*p->toggleSelectAll());
}

TEST_F(KyImageDayInfoControllerTest, MenuGradingGradesTheWholeSelection) {
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png"), d = picture("d.png");
  auto p = page({a, b, c, d});
  p->collectionView()->setSelectionIndexPaths({{0, 0}, {0, 1}, {0, 3}});
  // The menu grades one record first and then reports it; the page carries that grade to the rest
  // of the selection, here a and d, and leaves the unselected c at 0.
  b->setGrade(1000);
  p->updateImageModelGrade(b);
  EXPECT_EQ(a->grade(), 1000);
  EXPECT_EQ(d->grade(), 1000);
  EXPECT_EQ(c->grade(), 0);
  // Tag-button grading grades that record only.
  c->setGrade(3000);
  p->updateSelfImageModelGrade(c);
  EXPECT_EQ(a->grade(), 1000);
}

TEST_F(KyImageDayInfoControllerTest, TrashKeepsTheRestAndGoesBackWhenEmpty) {
  auto a = picture("a.png"), b = picture("b.png"), c = picture("c.png");
  auto p = page({a, b, c});
  p->collectionView()->setSelectionIndexPaths({{0, 0}, {0, 2}});
  keep_ = true;  // c's move fails: it stays on the page
  p->onDeleteSelectedImageToTrash();
  EXPECT_EQ(prompted_, 2u);
  EXPECT_EQ(p->dataModels(), (KyDayRecords{b, c}));
  EXPECT_FALSE(p->isDeleting());
  // A trash that moved only part of the selection must still end the deleting state, or the page
  // would stay unselectable.
  EXPECT_TRUE(p->collectionView()->isSelectable());
  EXPECT_EQ(back_.backs, 0);
  keep_ = false;
  p->collectionView()->selectAll();
  p->onDeleteSelectedImageToTrash();
  EXPECT_TRUE(p->dataModels().empty());
  EXPECT_EQ(back_.backs, 1);
  // Nothing selected: no prompt.
  prompted_ = 0;
  p->onDeleteSelectedImageToTrash();
  EXPECT_EQ(prompted_, 0u);
}

TEST_F(KyImageDayInfoControllerTest, SlideShowTakesTheSelectedImagesOnly) {
  auto a = picture("a.png");
  auto v = video("v.png", "00:03");
  auto p = page({a, v});
  std::vector<KyDayRecords> shows;
  KyImageDayInfoController::setSlideShow([&](const KyDayRecords& r) { shows.push_back(r); });
  // Only the video is selected, so no image is left to show and the hook must not be called.
  p->collectionView()->setSelectionIndexPaths({{0, 1}});
  p->onSlideShowSelectedImages();
  EXPECT_TRUE(shows.empty());
  p->collectionView()->selectAll();
  p->onSlideShowSelectedImages();
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0], (KyDayRecords{a}));
  // The hook is static and refers to the local `shows`, so it is cleared before that goes away.
  KyImageDayInfoController::setSlideShow({});
}

TEST_F(KyImageDayInfoControllerTest, ToolbarTitleCarriesTheDayAndTheLookupsStayInside) {
  std::shared_ptr<KyToolbarTitle> title;
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      &title, Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { title = n.objectAs<KyToolbarTitle>(); });
  auto a = picture("a.png");
  a->setCreatedDateTime(*platform::Calendar().date(2027, 2, 6, 9));
  // The second record cannot be selected, as checked below, yet it counts in the title's "2 项".
  auto p = page({a, moreRecord()});
  p->view()->show();
  GridTestFixture::waitForThumbnails();
  EXPECT_EQ(p->getItemModelWithIndex(std::nullopt), nullptr);
  EXPECT_EQ(p->getItemModelWithIndex(platform::IndexPath{0, 5}), nullptr);
  EXPECT_TRUE(p->canItemViewSelectedInIndexPath(platform::IndexPath{0, 0}));
  EXPECT_FALSE(p->canItemViewSelectedInIndexPath(platform::IndexPath{0, 1}));
  // Removed ahead of the ASSERT, which may leave the test early while the callback still refers to
  // the local `title`.
  platform::NotificationCenter::defaultCenter().removeObserver(&title);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->firstTitle, "2月6日");
  EXPECT_EQ(title->secondTitle, "2 项");
  EXPECT_TRUE(title->hasBackButton && title->hasSelectButton && !title->hasSortButton);
  EXPECT_EQ(title->delegate.lock().get(), static_cast<KyToolbarTitleDelegate*>(p.get()));
  p->goBack();
  EXPECT_EQ(back_.backs, 1);
}

}  // namespace
