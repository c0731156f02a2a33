/*
 * Drives the shared manager through opening, replacing, refusing to close, quitting and resizing,
 * and checks the windows, the pages and the usage events. Most tests run on TestPage, a counting
 * page that the fixture's makers put in place of the program's; the last two bring the program's
 * own pages back. Because the manager and the makers are shared by the whole process, SetUp and
 * TearDown have to leave them as the next test expects. Page release and quit callbacks arrive
 * through the main queue, so tests look at the state both before and after drainMainQueue().
 */
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowWindowDelegate.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditViewController.h"
#include "Lumarch/UserInterface/SlideShow/Player/KySlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowController.h"
#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Coordinates.h"

namespace {
using Records = KySlideShowWindowManager::Records;
using Album = std::shared_ptr<KyPickedLittleThing>;

// A page as the real ones are made: no arguments, a widget tree of its own; counts what the window does to it.
class TestPage : public KyBaseSlideShowViewController, public KySlideShowWindowDelegate {
 public:
  // Counts into the fixture's alive_, so a page has to be destroyed before its fixture is.
  explicit TestPage(int* alive) : alive_(alive) { ++*alive_; }
  ~TestPage() override { --*alive_; }
  void pause() override { ++pauses; }
  bool windowShouldClose(QWidget*) override {
    ++closeQuestions;
    return allowClose;
  }
  QSizeF windowWillResize(QWidget*, QSizeF size) override {
    toldSizes.push_back(size);
    return QSizeF(1, 1);  // not used by the window
  }
  Album album;
  int pauses = 0;
  int closeQuestions = 0;
  bool allowClose = true;
  std::vector<QSizeF> toldSizes;

 private:
  int* alive_;
};

// Holds the pages weakly and counts them, so a test can tell a page that was only paused from one
// that was destroyed.
class KySlideShowWindowTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    // events() reads everything still pending, so the list must start empty for the exact
    // comparisons in the tests.
    KyReportManager::reportManager().clearPendingEventsForTesting();
    KySlideShowWindowController::PageMakers makers;
    makers.player = [this](const std::shared_ptr<KySlideShowData>& doc) {
      auto page = std::make_shared<TestPage>(&alive_);
      page->setShowData(doc);
      pages_.push_back(page);
      // The player page is handed over with a delegate too, so a null kySlideShowDelegate() on a
      // player window shows that the window leaves it out.
      return KySlideShowWindowController::Page{page, page.get()};
    };
    makers.editor = [this](const Album& album, const std::shared_ptr<KySlideShowData>& doc) {
      auto page = std::make_shared<TestPage>(&alive_);
      page->album = album;
      page->setShowData(doc);
      page->setIsNeedEdit(true);
      pages_.push_back(page);
      return KySlideShowWindowController::Page{page, page.get()};
    };
    KySlideShowWindowController::setPageMakersForTesting(makers);
    // The manager starts with editor windows off; without this every editor request would return
    // before making a page.
    manager().setEditorWindowsEnabled(true);
  }
  void TearDown() override {
    // Closing comes first and the queue is drained next, while alive_ and the makers' captured
    // `this` still exist. The close may record 801, which is why the pending events are cleared
    // only after it.
    manager().closeActiveWindow();
    drainMainQueue();
    manager().setEditorWindowsEnabled(false);
    KySlideShowWindowController::setPageMakersForTesting(std::nullopt);
    KyReportManager::reportManager().clearPendingEventsForTesting();
    KyFSTest::TearDown();
  }
  static KySlideShowWindowManager& manager() { return KySlideShowWindowManager::sharedManager(); }
  // Queues a marker and runs the loop until it has run, which gives blocks queued earlier, such as
  // a page's release, their turn. The limit of 10 keeps a stuck queue from hanging the test.
  static void drainMainQueue() {
    bool done = false;
    platform::DispatchQueue::main().async([&] { done = true; });
    platform::RunLoop::main().runUntil([&] { return done; }, 10);
  }
  // Returns the keys in the order they were recorded and does not clear them, so the expected
  // lists grow through a test: {800}, then {800, 801, 800}.
  static std::vector<std::int64_t> events() {
    std::vector<std::int64_t> keys;
    for (const auto& e : KyReportManager::reportManager().pendingEvents()) {
      EXPECT_EQ(e.protocol, 9200);
      keys.push_back(e.key);
    }
    return keys;
  }
  // Makes a new model on each call. Lists of records compare by pointer, so a test that checks a
  // document's images has to keep the records it passed in.
  std::shared_ptr<KyImageItemModel> image(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(write(name)));
  }
  // Albums with the same uuid are separate objects; the uuid is what ties one to a stored
  // document. The title and subtitle are the values expected in a document made anew.
  Album album(const std::string& uuid) {
    auto a = std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, uuid, KyPickedLittleThing::kTypePerson);
    a->setTitle("相册");
    a->setSubTitle("2024年");
    return a;
  }
  // The pointer is good only while the window still holds the page; it is null after the release,
  // and an index never made throws.
  TestPage* page(std::size_t i) { return pages_.at(i).lock().get(); }

  int alive_ = 0;
  // Weak, so that the fixture does not keep a page alive and expired() shows the real release.
  std::vector<std::weak_ptr<TestPage>> pages_;
};

TEST_F(KySlideShowWindowTest, OpeningASecondSlideShowClosesTheFirstBeforeTheNewOneShows) {
  const Records first{image("a.jpg"), image("b.jpg")};
  manager().popupWindowWithImageModes(first);
  // A copy of the shared pointer keeps the first controller, and with it the window, available for
  // the checks made after the manager has replaced it.
  const auto firstController = manager().activeWindowController();
  ASSERT_TRUE(firstController);
  QWidget* firstWindow = firstController->window();
  ASSERT_TRUE(firstWindow && firstWindow->isVisible());
  EXPECT_EQ(events(), std::vector<std::int64_t>{800});
  // A fresh, unsaved document holding the records, played outside the editor.
  const auto doc = page(0)->showData();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->uuid(), "");
  EXPECT_EQ(doc->imageList(), first);
  EXPECT_FALSE(page(0)->isNeedEdit());
  EXPECT_EQ(firstController->kySlideShowDelegate(), nullptr);  // a player window never asks its page

  manager().popupWindowWithImageModes({image("c.jpg")});
  // The 801 in the middle belongs to the first window: it is closed before show() records the
  // second 800.
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801, 800}));
  EXPECT_NE(manager().activeWindowController(), firstController);
  EXPECT_FALSE(firstWindow->isVisible());
  EXPECT_EQ(firstController->contentViewController(), nullptr);
  ASSERT_FALSE(pages_[0].expired());
  EXPECT_EQ(page(0)->pauses, 1);  // stopped at once, released on the next turn
  drainMainQueue();
  EXPECT_TRUE(pages_[0].expired());
  // The one page left is the second window's.
  EXPECT_EQ(alive_, 1);
  EXPECT_TRUE(manager().activeWindowController()->window()->isVisible());

  // Closed by the user, then replaced: the close is recorded once.
  manager().activeWindowController()->window()->close();
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801, 800, 801}));
  // The manager still holds the closed controller and closes it again here; only the new 800 is
  // added, with no second 801.
  manager().popupWindowWithImageModes({image("d.jpg")});
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801, 800, 801, 800}));
}

TEST_F(KySlideShowWindowTest, AtTheProgramsEndTheWindowAndItsPageGoAtOnce) {
  // No turn of the main queue follows the end: the page (and with it a story's player) must not wait for one.
  manager().popupWindowWithEditImageModes({image("a.jpg")}, album("u1"));
  ASSERT_TRUE(manager().activeWindowController());
  // Becomes null if the widget is deleted, so the later check accepts a window that is either gone
  // or merely hidden.
  QPointer<QWidget> window = manager().activeWindowController()->window();
  manager().closeForTermination();
  EXPECT_TRUE(pages_[0].expired());
  EXPECT_EQ(alive_, 0);
  EXPECT_EQ(manager().activeWindowController(), nullptr);
  EXPECT_TRUE(!window || !window->isVisible());
  drainMainQueue();  // the queued release finds nothing left to do
  EXPECT_EQ(alive_, 0);
  manager().closeForTermination();  // nothing open: nothing happens
}

TEST_F(KySlideShowWindowTest, TheEditorUsesTheStoredDocumentOnlyWhenItHasSlides) {
  const Records given{image("given.jpg")};
  // Stored with slides: used unchanged, the given records ignored.
  KySlideShowData stored;
  stored.setUuid("with-slides");
  stored.setTitle("stored title");
  stored.setSlideAnimateType(1405);
  stored.imageList() = {image("s1.jpg"), image("s2.jpg")};
  stored.save();
  // Stored without slides: made anew from the album.
  KySlideShowData empty;
  empty.setUuid("no-slides");
  empty.setTitle("old");
  empty.save();
  // The saves have to reach the database before editorDocument looks the uuids up, or the stored
  // cases would look like new ones.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();

  struct Case {
    const char* uuid;
    const char* title;
    std::size_t slides;
  };
  // The title tells where the document came from: "stored title" with its 2 slides is the saved
  // one, while the album's title with 1 slide means it was built from `given`.
  for (const Case& c : {Case{"with-slides", "stored title", 2}, Case{"no-slides", "相册", 1},
                        Case{"never-stored", "相册", 1}}) {
    SCOPED_TRACE(c.uuid);
    const auto doc = KySlideShowWindowController::editorDocument(given, album(c.uuid));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->uuid(), c.uuid);
    EXPECT_EQ(doc->title(), c.title);
    EXPECT_EQ(doc->imageList().size(), c.slides);
    // One slide marks the two documents made anew; only those take the album's subtitle and the
    // very record that was passed in.
    if (c.slides == 1) {
      EXPECT_EQ(doc->subtitle(), "2024年");
      EXPECT_EQ(doc->imageList().front(), given.front());
    }
  }

  // The captions' date: the first photo's shot date over the album's (a copy's creation date, today's).
  {
    const auto shot = image("shot.jpg");
    KyExifInfoModel summary;
    summary.iNode = shot->iNodeNumber();
    summary.resolvedState = KyExifInfoModel::kResolved;
    summary.shotDate = platform::Date::fromTimeIntervalSince1970(1714521600);  // 2024-05-01
    ASSERT_TRUE(shot->takeShotDateFromSummary(summary));
    auto copiedToday = album("never-stored");
    copiedToday->setDate(platform::Date::now());
    // The photo's date and the album's differ here, so the result shows which of them wins.
    const auto doc = KySlideShowWindowController::editorDocument({shot}, copiedToday);
    ASSERT_TRUE(doc && doc->captionDate());
    EXPECT_EQ(doc->captionDate()->timeIntervalSince1970(), 1714521600);
    // given.jpg was given no shot date, so the album's date is used.
    const auto undated = KySlideShowWindowController::editorDocument(given, copiedToday);
    ASSERT_TRUE(undated->captionDate());
    EXPECT_EQ(undated->captionDate()->timeIntervalSince1970(), copiedToday->date().timeIntervalSince1970());
  }

  const auto a = album("with-slides");
  manager().popupWindowWithEditImageModes(given, a);
  ASSERT_TRUE(manager().activeWindowController());
  EXPECT_EQ(events(), std::vector<std::int64_t>{800});
  EXPECT_EQ(page(0)->album, a);
  EXPECT_TRUE(page(0)->isNeedEdit());
  // This value was set only on the document saved above, so finding it on the page shows that the
  // stored document went through the manager unchanged.
  EXPECT_EQ(page(0)->showData()->slideAnimateType(), 1405);
  EXPECT_EQ(manager().activeWindowController()->kySlideShowDelegate(), page(0));
}

TEST_F(KySlideShowWindowTest, TheEditorMayKeepItsWindowOpenButTheManagerClosesItAnyway) {
  manager().popupWindowWithEditImageModes({image("a.jpg")}, album("u"));
  const auto controller = manager().activeWindowController();
  ASSERT_TRUE(controller);
  page(0)->allowClose = false;
  // An ordinary close goes through the page's question. The refusal leaves the window visible and
  // no 801 is recorded.
  controller->window()->close();
  EXPECT_EQ(page(0)->closeQuestions, 1);
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_EQ(events(), std::vector<std::int64_t>{800});

  manager().popupWindowWithImageModes({image("b.jpg")});  // a plain close: the page is not asked
  EXPECT_EQ(page(0)->closeQuestions, 1);
  EXPECT_FALSE(controller->window()->isVisible());
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801, 800}));
}

TEST_F(KySlideShowWindowTest, TheUsersQuitWaitsForTheEditorsQuestionAndFollowsItsClose) {
  int quits = 0;
  manager().closeActiveWindowThen([&] { ++quits; });  // nothing open: at once
  EXPECT_EQ(quits, 1);

  manager().popupWindowWithEditImageModes({image("a.jpg")}, album("u"));
  const auto controller = manager().activeWindowController();
  ASSERT_TRUE(controller);
  page(0)->allowClose = false;  // the page asks first and keeps its window meanwhile
  // The refused close leaves the callback waiting in the controller. Draining the queue afterwards
  // shows that it was not queued early: quits stays at 1.
  manager().closeActiveWindowThen([&] { ++quits; });
  drainMainQueue();
  EXPECT_EQ(page(0)->closeQuestions, 1);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(controller->window()->isVisible());

  // The answer closes the window; the quit follows on the next turn, once the answer's handler has returned.
  page(0)->allowClose = true;
  // Closing runs the stored callback, which only queues the quit; the count therefore goes from 1
  // to 2 after the drain and not before.
  controller->window()->close();
  EXPECT_EQ(quits, 1);
  drainMainQueue();
  EXPECT_EQ(quits, 2);
}

TEST_F(KySlideShowWindowTest, ResizingKeepsTheHeightAtSixTenthsOfTheWidthExceptInFullScreen) {
  manager().popupWindowWithEditImageModes({image("a.jpg")}, album("u"));
  const auto controller = manager().activeWindowController();
  QWidget* window = controller->window();
  // The height of 700 breaks the ratio on purpose: 1500 * 0.6 = 900 is what the window must end
  // at, without a turn of the event loop.
  window->resize(1500, 700);
  EXPECT_EQ(window->size(), QSize(1500, 900));
  ASSERT_FALSE(page(0)->toldSizes.empty());
  // The page is told the corrected size, not the 1500 x 700 that was asked for.
  EXPECT_EQ(page(0)->toldSizes.back(), QSizeF(1500, 900));

  auto* framed = dynamic_cast<KyFullSizeContentWindow*>(window);
  ASSERT_TRUE(framed);
  // Setting the style bit is enough for the controller to treat the window as full screen, so the
  // proposed 700 is kept where 900 would otherwise result.
  framed->setStyleMask(framed->styleMask() | kKyWindowStyleFullScreen);
  EXPECT_EQ(controller->windowWillResize(window, QSizeF(1500, 700)), QSizeF(1500, 700));
  EXPECT_EQ(KySlideShowWindowController::resizedSize(QSizeF(2000, 10), false), QSizeF(2000, 1200));
}

TEST_F(KySlideShowWindowTest, WindowsAreCentredOnTheKeyWindowsScreenWithItsOrigin) {
  platform::ScreenInfo right;
  right.frame = QRectF(1920, -200, 2560, 1440);
  // Equal frames make the expected numbers hold whichever of the two the centring uses.
  right.visibleFrame = right.frame;
  const QRectF player = KySlideShowWindowController::playerContentRect(right);
  // Half of the space left over: (2560 - 1280) / 2 = 640 across and (1440 - 768) / 2 = 336 up.
  // Added to the screen's origin this gives (2560, 136).
  EXPECT_EQ(player, QRectF(1920 + 640, -200 + 336, 1280, 768));
  // Screen y grows upwards, so 15 points lower is -15.
  EXPECT_EQ(KySlideShowWindowController::editorContentRect(right), player.translated(25, -15));
  // No screen counts as an empty one at the origin: 0 - 1280 / 2 = -640 and 0 - 768 / 2 = -384.
  // The editor's shift then gives -615 and -399.
  EXPECT_EQ(KySlideShowWindowController::playerContentRect(std::nullopt), QRectF(-640, -384, 1280, 768));
  EXPECT_EQ(KySlideShowWindowController::editorContentRect(std::nullopt), QRectF(-615, -399, 1280, 768));
}

TEST_F(KySlideShowWindowTest, WithoutPagesNothingOpens) {
  // An earlier test may have left its closed controller in the shared manager, so the check is for
  // no change and not for null.
  const auto before = manager().activeWindowController();
  // Two empty makers mean that no page exists at all; std::nullopt would bring the program's pages
  // back.
  KySlideShowWindowController::setPageMakersForTesting(KySlideShowWindowController::PageMakers{});
  EXPECT_FALSE(manager().canPlaySlideShows());
  // Editor windows are still on from SetUp, so the false comes from the missing editor page.
  EXPECT_FALSE(manager().canEditAlbums());
  manager().popupWindowWithImageModes({image("a.jpg")});
  manager().popupWindowWithEditImageModes({image("a.jpg")}, album("u"));
  EXPECT_EQ(manager().activeWindowController(), before);
  EXPECT_TRUE(events().empty());

  // A stand-in editor (the memory page's tests) opens in the window's place.
  int opened = 0;
  manager().setAlbumEditor([&](const Records&, const Album&) { ++opened; });
  EXPECT_TRUE(manager().canEditAlbums());
  manager().popupWindowWithEditImageModes({}, album("u"));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(events(), std::vector<std::int64_t>{800});
  // The editor captures the local `opened` by reference and the manager outlives this test, so it
  // has to be removed before returning.
  manager().setAlbumEditor({});
}

TEST_F(KySlideShowWindowTest, TheProgramsPlayWindowHoldsThePlainPlayerOverAFreshDocument) {
  // Takes the fixture's makers away again; pages_ stays empty, so the page is reached through the
  // controller.
  KySlideShowWindowController::setPageMakersForTesting(std::nullopt);
  EXPECT_TRUE(manager().canPlaySlideShows());
  const Records images{image("a.jpg"), image("b.jpg")};
  manager().popupWindowWithImageModes(images);
  const auto controller = manager().activeWindowController();
  ASSERT_TRUE(controller);
  auto* player = dynamic_cast<KySlideShowViewController*>(controller->contentViewController());
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(player->isNeedEdit());
  ASSERT_TRUE(player->showData());
  EXPECT_EQ(player->showData()->uuid(), "");
  EXPECT_EQ(player->showData()->imageList(), images);
  EXPECT_EQ(controller->kySlideShowDelegate(), nullptr);
  manager().closeActiveWindow();
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801}));
  drainMainQueue();
}

TEST_F(KySlideShowWindowTest, TheProgramsEditorWindowHoldsTheEditorPage) {
  KySlideShowWindowController::setPageMakersForTesting(std::nullopt);
  EXPECT_TRUE(KySlideShowWindowController::hasEditorPage());
  EXPECT_TRUE(manager().canEditAlbums());
  // The editor's story page needs the story engine's display; a plain page plays in its place here.
  (void)KySlideShowWindowController::programPageMakers().editor(album("warm-up"), std::make_shared<KySlideShowData>());
  // The factory is shared by all editor pages and captures this fixture, so it is taken out again
  // at the end of the test.
  KySlideEditViewController::setPlayerPageFactory([this](KySlideEditViewController&) {
    KySlideEditViewController::PlayerPage page;
    page.page = std::make_shared<TestPage>(&alive_);
    page.previewStorySetup = [] {};
    page.playStorySetup = [] {};
    return page;
  });

  const auto a = album("album-9");
  manager().popupWindowWithEditImageModes({image("a.jpg"), image("b.jpg")}, a);
  const auto controller = manager().activeWindowController();
  ASSERT_TRUE(controller);
  auto* editor = dynamic_cast<KySlideEditViewController*>(controller->contentViewController());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(controller->kySlideShowDelegate(), static_cast<KySlideShowWindowDelegate*>(editor));
  EXPECT_EQ(editor->littleThing(), a);
  ASSERT_TRUE(editor->showData());
  // Nothing was saved under album-9 here, so the document is a new one that carries the album's
  // uuid and both images.
  EXPECT_EQ(editor->showData()->uuid(), "album-9");
  EXPECT_EQ(editor->showData()->imageList().size(), 2u);
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_EQ(events(), std::vector<std::int64_t>{800});

  manager().closeActiveWindow();
  EXPECT_FALSE(controller->window()->isVisible());
  EXPECT_EQ(events(), (std::vector<std::int64_t>{800, 801}));
  // Lets the closed editor page be released while the factory and the fixture it captures are
  // still in place.
  drainMainQueue();
  KySlideEditViewController::setPlayerPageFactory(nullptr);
}

}  // namespace
