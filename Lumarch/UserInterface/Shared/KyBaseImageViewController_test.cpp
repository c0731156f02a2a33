/*
 * Checks the page's trash and preview calls and the grid view's placeholder and column changes,
 * using real PNG files and real widgets. The fixture gives the page a file-system manager, writes
 * small pictures under the test's home folder and wraps them in records. Trash results come back
 * later on the main queue, so its helper pumps that queue before a test looks at what was removed.
 * The view tests need no fixture: they build a grid view directly and read back its labels, images
 * and item frames.
 */
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/ui/KyColor.h"

namespace {

namespace fs = std::filesystem;

class KyBaseImageViewControllerTest : public kyfstest::KyFSManagerTest {
 protected:
  // The base set-up runs first, since the manager and the home folder used here come from the base
  // fixture. The page only borrows the manager, so the manager has to outlive every call the page
  // makes on it.
  void SetUp() override {
    KyFSManagerTest::SetUp();
    page_.setFileSystemManager(makeManager().get());
    fs::create_directories(folder());
  }
  fs::path folder() const { return fs::path(home_.home()) / "photos"; }
  // `library` only sets the flag on the node; the file itself is the same PNG in the same folder.
  // With `write` false the node names a path that has no file, which is how a test gets a move
  // that fails.
  std::shared_ptr<KyImageItemModel> record(const std::string& name, bool library = false, bool write = true) {
    const fs::path path = folder() / name;
    if (write) {
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(Qt::blue);
      EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    }
    auto node = std::make_shared<KyFSImageItem>(path);
    node->setIsPhotoLibraryFile(library);
    return std::make_shared<KyImageItemModel>(node);
  }
  // Runs the trash request and waits for its completion on the main queue.
  std::vector<std::shared_ptr<KyImageItemModel>> trash(const KyBaseImageViewController::Models& models,
                                                       KyBaseImageViewController::Models* library = nullptr) {
    bool done = false;
    KyBaseImageViewController::Models removed;
    page_.trashImageModels(
        models,
        [library](const KyBaseImageViewController::Models& l) {
          if (library) *library = l;
        },
        [&](const KyBaseImageViewController::Models& r) {
          removed = r;
          done = true;
        });
    EXPECT_FALSE(done);  // never inside the call
    // The completion writes to locals captured by reference, so the helper has to wait for it
    // before returning.
    EXPECT_TRUE(runUntil([&] { return done; }));
    return removed;
  }

  KyBaseImageViewController page_;
};

TEST_F(KyBaseImageViewControllerTest, PhotosLibraryRecordsAreSplitOffAndAnnounced) {
  // Created before the request, so that no announcement is missed.
  kyfstest::NotificationCounter counter({Ky_DeleteLibraryImageNotification});
  auto inLibrary = record("lib.png", true);
  KyBaseImageViewController::Models library;
  auto removed = trash({inLibrary}, &library);
  // A library record goes to the library block alone: the completion still runs, but with an empty
  // list, and the file stays on disk.
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(library, (KyBaseImageViewController::Models{inLibrary}));
  EXPECT_EQ(counter.count(Ky_DeleteLibraryImageNotification), 1);
  EXPECT_TRUE(fs::exists(folder() / "lib.png"));
}

TEST_F(KyBaseImageViewControllerTest, OnlyRecordsWhoseFilesMovedLeaveThePage) {
  auto kept = record("a.png");
  auto gone = record("vanished.png", false, false);  // its file is missing: the move fails
  auto bare = std::make_shared<KyImageItemModel>();  // no file node at all
  // Set before the request and read again after it, to show that a failed move leaves the record's
  // grade alone.
  gone->setGrade(1000);
  auto removed = trash({kept, gone, bare});
  EXPECT_EQ(removed, (KyBaseImageViewController::Models{kept}));
  EXPECT_FALSE(fs::exists(folder() / "a.png"));
  EXPECT_EQ(gone->grade(), 1000);
}

// An empty list must still call the completion; without that call the helper's wait would fail.
TEST_F(KyBaseImageViewControllerTest, AnEmptyListStillHearsBack) { EXPECT_TRUE(trash({}).empty()); }

TEST_F(KyBaseImageViewControllerTest, PreviewOpensTheFirstRecordInQuickLookMode) {
  std::vector<std::tuple<KyImageItemModel*, bool, bool, std::size_t>> calls;
  KyBaseImageViewController::setPreviewOpener(
      [&](const std::shared_ptr<KyImageItemModel>& m, bool finder, bool quick, const auto& all) {
        calls.emplace_back(m.get(), finder, quick, all.size());
      });
  auto a = record("p1.png");
  auto b = record("p2.png");
  page_.togglePreviewWithModels({a, b});
  page_.togglePreviewWithModels({});
  // The opener is static and captures `calls` by reference. It is cleared before the first ASSERT,
  // which could leave the test early and let the opener outlive the vector.
  KyBaseImageViewController::setPreviewOpener(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(a.get(), false, true, std::size_t(2)));
  EXPECT_EQ(std::get<0>(calls[1]), nullptr);
}

TEST(KyImageCollectionViewTest, PlaceholderReadsHiddenOnlyWhenBothPartsAre) {
  KyImageCollectionView view;
  view.resize(600, 400);
  // At creation only the picture is hidden (the text is hidden with it), so the pair does not read hidden.
  EXPECT_FALSE(view.placeholderHidden());
  EXPECT_FALSE(view.placeholderTextField()->isVisible());
  view.setPlaceholderText("没有图片");
  view.setPlaceholderHidden(false);
  EXPECT_FALSE(view.placeholderHidden());
  EXPECT_EQ(view.placeholderText(), "没有图片");
  view.setPlaceholderHidden(true);
  EXPECT_TRUE(view.placeholderHidden());
}

// An empty page's picture is ours, drawn for the screens, centred above the text, and drawn again for the other
// appearance.
TEST(KyImageCollectionViewTest, PlaceholderPictureFollowsTheAppearance) {
  KyImageCollectionView view;
  view.resize(600, 400);
  view.setPlaceholderImageName("empty_photos");
  view.setPlaceholderText("没有图片");
  view.setPlaceholderHidden(false);
  view.themeChanged(false);
  const QImage light = view.placeholderImage();
  ASSERT_FALSE(light.isNull());
  // The size is in points: at a screen scale of 2 the picture is 240 pixels wide and still
  // measures 120 here.
  EXPECT_EQ(light.deviceIndependentSize(), QSizeF(120, 120));
  EXPECT_DOUBLE_EQ(light.devicePixelRatio(), KyImages::screenScale());
  // The picture's top: 70 points above the middle, less half its height in points (not in pixels).
  EXPECT_EQ(view.placeholderImageView()->contentsMargins().top(), view.viewport()->height() / 2 - 70 - 60);
  view.themeChanged(true);
  EXPECT_NE(view.placeholderImage(), light);
  view.themeChanged(false);
  // Going back to the light appearance must give the very same picture as before, so the drawing
  // depends on the appearance and not on how often it was switched.
  EXPECT_EQ(view.placeholderImage(), light);
  view.setPlaceholderImageName("");
  EXPECT_TRUE(view.placeholderImage().isNull());
}

class CountingSource : public platform::CollectionViewDataSource {
 public:
  int numberOfItemsInSection(platform::CollectionView&, int) override { return 24; }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    return view.makeItem("cell", p);
  }
};

TEST(KyImageCollectionViewTest, AColumnChangeLaysTheGridOutAgainAndKeepsTheSelection) {
  KyImageCollectionView view;
  CountingSource source;
  view.registerItem("cell", [] { return new platform::CollectionViewItem; });
  view.setDataSource(&source);
  view.resize(1000, 600);
  auto layout = std::make_shared<KyFixedColumnLayout>();
  layout->setColumn(4);
  layout->setHWScale(1);
  view.setGridGeometry(layout);
  view.reloadData();
  view.setSelectionIndexPaths({{0, 5}});
  const double before = view.collectionViewLayout()->attributesForItem({0, 1})->frame.width;
  layout->setColumn(8);
  const double after = view.collectionViewLayout()->attributesForItem({0, 1})->frame.width;
  // Twice the columns in the same width give about half the item width; the extra point leaves
  // room for gaps and rounding. Without gaps, 1000 / 4 is 250 and 1000 / 8 is 125, which is below
  // 126. No reload is called in between, so the new width comes from the layout's own
  // invalidation.
  EXPECT_LT(after, before / 2 + 1);
  EXPECT_EQ(view.selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 5}}));
  EXPECT_EQ(view.gridGeometry(), layout);
}

}  // namespace
