// The favourites page: items bound to the album's images, reuse, double clicks.
#include <gtest/gtest.h>

#include <QTest>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "Lumarch/UserInterface/Favourites/KyFavouriteController.h"

namespace {

// Counts the selection reports a model passes to its delegate; the other callbacks are empty, so
// nothing else moves the counter.
struct SelectionRecorder : KyImageItemModelDelegate {
  int selections = 0;
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>&) override {}
  void onImageSelected(bool, std::int64_t) override { ++selections; }
  void onDeleteSelectedImageToTrash() override {}
  void onCopySelectedImage() override {}
  void onCopySelectDaysImage() override {}
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
};

// Stores the file name with the size of the list, so one comparison checks both arguments of a
// request.
struct Opener : KyFavouriteControllerDelegate {
  std::vector<std::pair<std::string, std::size_t>> opened;
  void showFavouriteImage(const std::shared_ptr<KyImageItemModel>& m,
                          const std::vector<std::shared_ptr<KyImageItemModel>>& all) override {
    opened.emplace_back(m->fileName(), all.size());
  }
};

TEST(KyFavouriteControllerTest, ItemsDoubleClicksAndReuse) {
  kytest::TempHome home;
  KyFavouriteController::Models album = {kysettest::record("a.jpg", kysettest::local(2024, 1, 1)),
                                         kysettest::record("b.jpg", kysettest::local(2024, 1, 2)),
                                         kysettest::record("c.jpg", kysettest::local(2024, 1, 3))};
  Opener opener;
  QWidget host;
  host.resize(600, 400);
  // The source lambda reads `album` by reference, so `album` has to be declared before the page
  // and outlive it.
  KyFavouriteController page(&host, &opener, [&] { return album; });
  host.show();
  // Runs the event loop briefly so the show and layout events are handled before items and their
  // geometry are read.
  QTest::qWait(10);
  EXPECT_EQ(page.collectionView()->numberOfItemsInSection(0), 3);
  // An index path is section, then item: {0, 1} is the second image, b.jpg.
  auto* item = dynamic_cast<KyFavouriteItem*>(page.collectionView()->itemAtIndexPath({0, 1}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size(), QSize(108, 108));
  EXPECT_EQ(item->model(), album[1]);
  // The first item starts at the section inset, left 25 and top 17.
  EXPECT_EQ(page.collectionView()->viewportRectForItem({0, 0}).topLeft(), QPoint(25, 17));

  // Selects the two other items first, so the check below fails if the double click adds to the
  // selection instead of replacing it.
  page.collectionView()->setSelectionIndexPaths({{0, 0}, {0, 2}});
  page.onDoubleClick({0, 1});
  EXPECT_EQ(page.collectionView()->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 1}}));
  // The host gets the whole album of 3, not just the selected image.
  EXPECT_EQ(opener.opened, (std::vector<std::pair<std::string, std::size_t>>{{"b.jpg", 3}}));

  // Without a host a double click only selects.
  KyFavouriteController alone(&host, nullptr, [&] { return album; });
  alone.onDoubleClick({0, 2});
  EXPECT_EQ(alone.collectionView()->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 2}}));

  // A reused item not yet bound passes no selection to its former model.
  auto recorder = std::make_shared<SelectionRecorder>();
  // Attached only after both pages made their selections, so the count starts at 0.
  album[0]->setDelegate(recorder);
  KyFavouriteItem reused;
  reused.updateModel(album[0], {0, 0});
  reused.setSelected(true);
  EXPECT_EQ(recorder->selections, 1);
  EXPECT_FALSE(reused.modelNeedChanged());
  reused.prepareForReuse();
  EXPECT_TRUE(reused.modelNeedChanged());
  // The count has to stay at 1, since prepareForReuse() cut the link to the model.
  reused.setSelected(false);  // must not reach album[0]
  EXPECT_EQ(recorder->selections, 1);
}

}  // namespace
