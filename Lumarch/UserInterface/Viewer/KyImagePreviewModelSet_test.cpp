#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {

namespace fs = std::filesystem;
using Proxy = KyImagePreviewModelProxy;

std::shared_ptr<KyImageItemModel> model(const std::string& name) {
  auto m = std::make_shared<KyImageItemModel>();
  m->setFilePath(fs::path("/nowhere/viewer-ring") / name);
  return m;
}

std::vector<std::shared_ptr<KyImageItemModel>> models(int n) {
  std::vector<std::shared_ptr<KyImageItemModel>> list;
  for (int i = 0; i < n; ++i) list.push_back(model(std::to_string(i) + ".jpg"));
  return list;
}

// The file names walking `steps` times along next from p (p included).
std::vector<std::string> walk(std::shared_ptr<Proxy> p, int steps, bool forward = true) {
  std::vector<std::string> names;
  for (int i = 0; i <= steps && p; ++i) {
    names.push_back(p->filePath().filename().string());
    p = forward ? p->next() : p->previous();
  }
  return names;
}

class KyImagePreviewModelSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyImagePreviewLoadingTask::setDisplaySizeForTesting({800, 600});
    Proxy::setPreloadObserverForTesting([this](const fs::path& p) { preloads_.push_back(p.filename().string()); });
  }
  void TearDown() override {
    Proxy::setPreloadObserverForTesting(nullptr);
    // Let the preloads of missing files deliver their nothing before the next test.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 50) QCoreApplication::processEvents();
  }
  std::vector<std::string> preloads_;
};

TEST_F(KyImagePreviewModelSetTest, RingsOfOneTwoAndMore) {
  auto one = models(1);
  auto set1 = KyImagePreviewModelSet::create(one, one[0]);
  auto p = set1->modelWithImageModel(*one[0]);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->next());
  EXPECT_FALSE(p->previous());

  auto two = models(2);
  auto set2 = KyImagePreviewModelSet::create(two, two[0]);
  auto a = set2->modelWithImageModel(*two[0]);
  EXPECT_EQ(walk(a, 4), (std::vector<std::string>{"0.jpg", "1.jpg", "0.jpg", "1.jpg", "0.jpg"}));
  EXPECT_EQ(walk(a, 2, false), (std::vector<std::string>{"0.jpg", "1.jpg", "0.jpg"}));

  auto four = models(4);
  auto set4 = KyImagePreviewModelSet::create(four, four[2]);
  EXPECT_EQ(walk(set4->modelWithImageModel(*four[3]), 2), (std::vector<std::string>{"3.jpg", "0.jpg", "1.jpg"}));
  EXPECT_EQ(walk(set4->modelWithImageModel(*four[0]), 1, false), (std::vector<std::string>{"0.jpg", "3.jpg"}));
}

TEST_F(KyImagePreviewModelSetTest, TheCurrentModelJoinsTheListOrIsAppended) {
  auto list = models(3);
  auto outsider = model("x.jpg");
  auto set = KyImagePreviewModelSet::create(list, outsider);
  EXPECT_EQ(set->count(), 4u);
  EXPECT_EQ(walk(set->modelWithImageModel(*outsider), 1), (std::vector<std::string>{"x.jpg", "0.jpg"}));
  // A proxy already shown keeps its identity when the folder list arrives.
  auto shown = Proxy::create(model("1.jpg"));
  auto folder = KyImagePreviewModelSet::create(list, shown);
  EXPECT_EQ(folder->modelWithImageModel(*list[1]), shown);
  EXPECT_EQ(shown->models(), folder);
  EXPECT_EQ(walk(shown, 2), (std::vector<std::string>{"1.jpg", "2.jpg", "0.jpg"}));
}

TEST_F(KyImagePreviewModelSetTest, DuplicateURLsKeepOnlyTheLaterEntry) {
  auto list = models(3);
  list.push_back(model("1.jpg"));  // 0 1 2 1'
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  EXPECT_EQ(set->count(), 3u);
  auto later = set->modelWithImageModel(*list[3]);
  EXPECT_EQ(later->originalModel(), list[3]);
  EXPECT_EQ(walk(set->modelWithImageModel(*list[0]), 3), (std::vector<std::string>{"0.jpg", "2.jpg", "1.jpg", "0.jpg"}));
}

TEST_F(KyImagePreviewModelSetTest, RemovingLinksTheNeighbours) {
  auto list = models(3);
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  auto middle = set->modelWithImageModel(*list[1]);
  EXPECT_EQ(set->removeImageModel(middle), middle);
  EXPECT_FALSE(middle->next());
  EXPECT_EQ(walk(set->modelWithImageModel(*list[0]), 2), (std::vector<std::string>{"0.jpg", "2.jpg", "0.jpg"}));
  EXPECT_EQ(set->removeImageModel(middle), nullptr);  // no longer held: nothing changes
  EXPECT_EQ(set->count(), 2u);
  auto last = set->modelWithImageModel(*list[2]);
  set->removeImageModel(last);
  auto alone = set->modelWithImageModel(*list[0]);
  // In a ring of two, the one left is its own neighbour on both sides.
  EXPECT_EQ(alone->next(), alone);
  EXPECT_EQ(alone->previous(), alone);
}

TEST_F(KyImagePreviewModelSetTest, PreloadsFiveOnEachSideNearestFirstAndDropsTheOldWindow) {
  auto list = models(20);
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  auto at = [&](int i) { return set->modelWithImageModel(*list[i]); };
  at(10)->loadPreviewImages(nullptr, 5);
  EXPECT_EQ(preloads_, (std::vector<std::string>{"11.jpg", "9.jpg", "12.jpg", "8.jpg", "13.jpg", "7.jpg", "14.jpg",
                                                 "6.jpg", "15.jpg", "5.jpg"}));
  // One step on: the newcomer and the old current image (which had no preload of its own) are loaded; the
  // proxy that fell out is dropped.
  preloads_.clear();
  at(11)->loadPreviewImages(at(10), 5);
  EXPECT_EQ(preloads_, (std::vector<std::string>{"10.jpg", "16.jpg"}));
  EXPECT_FALSE(at(5)->hasPreloadTask());
  EXPECT_TRUE(at(6)->hasPreloadTask());
  // A far jump drops every preview around the old place except the old image's own.
  preloads_.clear();
  at(0)->loadPreviewImages(at(11), 5);
  EXPECT_FALSE(at(12)->hasPreloadTask());
  EXPECT_FALSE(at(10)->hasPreloadTask());
  EXPECT_FALSE(at(7)->hasPreloadTask());
  EXPECT_TRUE(at(11)->hasPreloadTask());  // the old image keeps its own
  EXPECT_TRUE(at(16)->hasPreloadTask());  // in both windows: kept, not loaded again
  EXPECT_EQ(preloads_, (std::vector<std::string>{"1.jpg", "19.jpg", "2.jpg", "18.jpg", "3.jpg", "17.jpg", "4.jpg",
                                                 "5.jpg"}));
}

// The load the viewer waits for makes the same picture a pending preload would: that preload goes (queued, it
// never runs; under way, it stops at its next rows), and a preview already made stays.
TEST_F(KyImagePreviewModelSetTest, TheShownPicturesLoadReplacesItsUnfinishedPreload) {
  auto list = models(3);
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  auto at = [&](int i) { return set->modelWithImageModel(*list[i]); };
  KyImagePreviewLoadingTask::suspendPreloadsForTesting();
  at(0)->loadPreviewImages(nullptr, 5);
  ASSERT_TRUE(at(1)->hasPreloadTask());
  auto shown = at(1)->loadImageWithImmediately(true, nullptr, nullptr);
  EXPECT_FALSE(at(1)->hasPreloadTask());
  EXPECT_TRUE(at(2)->hasPreloadTask());  // a neighbour's stays
  auto background = at(2)->loadImageWithImmediately(false, nullptr, nullptr);
  EXPECT_TRUE(at(2)->hasPreloadTask());  // only a load the viewer waits for replaces it
  KyImagePreviewLoadingTask::resumePreloadsForTesting();
}

TEST_F(KyImagePreviewModelSetTest, AShortRingPreloadsEachProxyOnce) {
  auto list = models(2);
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  set->modelWithImageModel(*list[0])->loadPreviewImages(nullptr, 5);
  // The walks meet both images several times, the current one included; each is loaded once.
  EXPECT_EQ(preloads_, (std::vector<std::string>{"1.jpg", "0.jpg"}));
}

TEST_F(KyImagePreviewModelSetTest, SortingByNameRelinksTheRing) {
  std::vector<std::shared_ptr<KyImageItemModel>> list = {model("img10.jpg"), model("img2.jpg"), model("img1.jpg")};
  auto set = KyImagePreviewModelSet::create(list, list[0]);
  set->sortModels([](const Proxy& a, const Proxy& b) { return a.compareLikeFinder(b) < 0; });
  EXPECT_EQ(walk(set->modelWithImageModel(*list[2]), 3),
            (std::vector<std::string>{"img1.jpg", "img2.jpg", "img10.jpg", "img1.jpg"}));
}

}  // namespace
