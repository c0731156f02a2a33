#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/KyFaceClusterDisplayRule.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterSmartCircle.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "platform/data/UserDefaults.h"

using namespace facetest;

namespace {

// n persons with labels 0..n-1, person i with sizes[i] single-face images (of their own files).
std::vector<KyPersonImages> persons(const std::string& tag, const std::vector<int>& sizes) {
  std::vector<KyPersonImages> out;
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    KyPersonImages list;
    for (int i = 0; i < sizes[p]; ++i)
      list.push_back(image(makeFile(tag + "-" + std::to_string(p) + "-" + std::to_string(i) + ".jpg"),
                           faces({static_cast<std::int64_t>(p)}, 1), static_cast<std::int64_t>(p)));
    out.push_back(std::move(list));
  }
  return out;
}

void freshModel() {
  auto& m = KyFigureModelManager::figureModelManager();
  m.clearGroupModels();
  platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
}

TEST(KyFigureModelManager, TopPersonsByResultSizeAndFamiliarTakeover) {
  auto& w = world();
  w.client->setState(KyFaceClusterDone);
  struct Row {
    std::size_t persons, top;
  } rows[] = {{1, 1}, {2, 2}, {10, 2}, {11, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.persons);
    freshModel();
    setResult(persons("top" + std::to_string(row.persons), std::vector<int>(row.persons, 1)));
    auto& m = KyFigureModelManager::figureModelManager();
    m.configModels();
    EXPECT_EQ(m.topFaces().size(), row.top);
    EXPECT_EQ(m.normalFaces().size(), row.persons - row.top);
    EXPECT_EQ(w.client->familiarImages()->size(), row.top);
  }
  // Stored familiar marks replace every group with one group of the marked persons, and go.
  freshModel();
  setResult(persons("fam", {3, 2, 1, 1}));
  auto& m = KyFigureModelManager::figureModelManager();
  m.configModels();
  w.client->addFamiliarWithLabels({2, 3});
  m.configModels();
  ASSERT_EQ(m.groupModels().size(), 1u);
  EXPECT_EQ(m.topFaces().size(), 2u);
  EXPECT_EQ(*m.topFaces()[0]->figureAvatarLabel() + *m.topFaces()[1]->figureAvatarLabel(), 5);
  EXPECT_TRUE(w.client->oldFamiliarImages().empty());
  // The groups survive a restart of the model.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  m.reloadForTesting();
  ASSERT_EQ(m.groupModels().size(), 1u);
  EXPECT_EQ(m.groupModels()[0]->figureItems().size(), 2u);
}

TEST(KyFaceClusterUtils, AvatarChoiceOrder) {
  world();
  auto gone = makeFile("avatar-gone.jpg"), two = makeFile("avatar-two.jpg"), single = makeFile("avatar-single.jpg"),
       last = makeFile("avatar-last.jpg");
  auto key = image(gone, faces({40}, 1), 40);
  std::filesystem::remove(gone->fullPath());
  KyPersonImages list = {key, image(two, faces({40, 41}, 2), 40), image(single, faces({40}, 1), 40),
                         image(last, faces({40, 42}, 2), 40)};
  // No key photo: the first existing single-face image.
  EXPECT_EQ(KyFaceClusterUtils::singleFaceImageFromModels(list)->fileNode(), single);
  // The key photo wins even when its file is gone.
  KyXPCConnectionFaceCluster::setKeyPhotoImageFile(gone, 40);
  EXPECT_EQ(KyFaceClusterUtils::singleFaceImageFromModels(list)->fileNode(), gone);
  // No single-face image: the last one.
  KyPersonImages multi = {image(two, faces({43, 41}, 2), 43), image(last, faces({43, 42}, 2), 43)};
  EXPECT_EQ(KyFaceClusterUtils::singleFaceImageFromModels(multi)->fileNode(), last);
  EXPECT_EQ(KyFaceClusterUtils::singleFaceImageFromModels({}), nullptr);
}

TEST(KyFaceClusterDisplayRule, PersonCountTitlesAndMonths) {
  auto withFaces = [](std::size_t n) {
    std::vector<std::int64_t> labels(n, 1);
    return image(makeFile("count" + std::to_string(n) + ".jpg"), faces(labels, n), 1);
  };
  struct Row {
    std::int64_t expected;
    std::size_t faces;
    const char* title;
  } rows[] = {{1, 1, "单人照"},   {1, 3, "2~5人"},    {3, 3, "3~5人"},        {5, 5, "5人"},
              {7, 7, "7~10人"},   {10, 10, "10人"},   {1, 8, "6~10人"},       {1, 30, "10~30人"},
              {12, 12, "12~30人"}, {30, 30, "30人"},  {1, 31, "30人及以上"}, {6, 3, "1~5人"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    auto s = KyFaceClusterDisplayRule::personCountGroupedImageListFromImages({withFaces(row.faces)}, row.expected);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].DisplayTitle, row.title);
  }
  auto at = [](const char* name, double t) {
    auto m = image(makeFile(name), faces({1}, 1), 1);
    m->setCreatedDateTime(platform::Date::fromTimeIntervalSince1970(t));
    return m;
  };
  // 2019-03-10, 2018-12-15, 2019-03-20 (noon UTC: the same month in every time zone)
  auto a = at("m1.jpg", 1552219200), b = at("m2.jpg", 1544875200), c = at("m3.jpg", 1553083200);
  auto s = KyFaceClusterDisplayRule::createdTimeGroupedImageListFromImages({a, b, c});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].DisplayTitle, "2019年03月");
  EXPECT_EQ(s[0].ImageList, (KyPersonImages{a, c}));
  EXPECT_EQ(s[1].DisplayTitle, "2018年12月");
}

TEST(KyFaceClusterSmartCircle, BestPairsAndTheirUnion) {
  auto& w = world();
  // Persons 0..3: 0 and 1 share two photos, 2 and 3 share one; person 3 is the last, never in a pair.
  auto p01a = makeFile("c01a.jpg"), p01b = makeFile("c01b.jpg"), p12 = makeFile("c12.jpg");
  auto f01a = faces({0, 1}, 2), f01b = faces({0, 1}, 2), f12 = faces({1, 2}, 2);
  std::vector<KyPersonImages> r = {
      {image(p01a, f01a, 0), image(p01b, f01b, 0), image(makeFile("c0.jpg"), faces({0}, 1), 0)},
      {image(p01a, f01a, 1), image(p01b, f01b, 1), image(p12, f12, 1)},
      {image(p12, f12, 2)},
      {image(makeFile("c3.jpg"), faces({3}, 1), 3)}};
  setResult(r);
  KyFaceClusterSmartCircle circle;
  auto labels = circle.calculationFirstGroupFaceLabels();
  ASSERT_TRUE(labels.has_value());
  // The best pairs (0,1) and (1,2) never share one photo all three: the best pair alone.
  EXPECT_EQ(*labels, (std::vector<std::int64_t>{0, 1}));
  EXPECT_FALSE(circle.needQueryGroup({1, 0}));
  EXPECT_FALSE(circle.needQueryGroup({2, 2}));
  // Three persons on one photo: the union of the three best pairs shares it, the four best do not.
  auto x = makeFile("cx.jpg"), x01 = makeFile("cx01.jpg"), y = makeFile("cy.jpg");
  auto fx = faces({0, 1, 2}, 3), fx01 = faces({0, 1}, 2), fy = faces({2, 3}, 2);
  setResult(std::vector<KyPersonImages>{{image(x, fx, 0), image(x01, fx01, 0)},
                                        {image(x, fx, 1), image(x01, fx01, 1)},
                                        {image(x, fx, 2), image(y, fy, 2)},
                                        {image(y, fy, 3)},
                                        {image(makeFile("c4.jpg"), faces({4}, 1), 4)}});
  KyFaceClusterSmartCircle three;
  EXPECT_EQ(three.calculationFirstGroupFaceLabels(), (std::vector<std::int64_t>{0, 1, 2}));
  // Fewer than three persons: no pair at all.
  setResult(std::vector<KyPersonImages>{r[0], r[1]});
  KyFaceClusterSmartCircle small;
  EXPECT_FALSE(small.calculationFirstGroupFaceLabels().has_value());
  (void)w;
}

TEST(KyFaceGroupManager, SavesQueriesOnceWithPlainTitlesAndRealTimes) {
  auto& w = world();
  auto& g = KyFaceGroupManager::faceGroupManager();
  g.clearGroupItems();
  auto photo = image(makeFile("group.jpg"), faces({1, 3, 5}, 3), 1);
  const auto before = platform::Date::now();
  auto item = g.saveGroupPhotoLabels({3, 1, 5}, {photo});
  EXPECT_EQ(item->title(), "三人行");
  ASSERT_TRUE(item->createTime().has_value());
  EXPECT_GE(item->createTime()->timeIntervalSince1970(), before.timeIntervalSince1970() - 1);
  EXPECT_LE(item->createTime()->timeIntervalSince1970(), platform::Date::now().timeIntervalSince1970() + 1);
  // The same persons in another order: the saved item, nothing added.
  EXPECT_EQ(g.saveGroupPhotoLabels({5, 3, 1}, {photo}), item);
  EXPECT_EQ(g.faceGroupItems().size(), 1u);
  // One label or no photos: not saved.
  EXPECT_EQ(g.saveGroupPhotoLabels({1}, {photo})->createTime(), std::nullopt);
  EXPECT_EQ(g.faceGroupItems().size(), 1u);
  EXPECT_EQ(KyFaceGroupItem({1, 2, 3, 4}, {}).title(), "四人帮");
  const auto& titles = KyFaceGroupManager::defaultTitleList();
  EXPECT_NE(std::find(titles.begin(), titles.end(), KyFaceGroupItem({1, 2}, {}).title()), titles.end());
  // Stored and read back.
  g.saveFaceGroupPhotoItemsToDB(true);
  g.reloadForTesting();
  ASSERT_EQ(g.faceGroupItems().size(), 1u);
  EXPECT_EQ(g.faceGroupItems()[0]->title(), "三人行");
  // Its photo is still there, so the list keeps it.
  ASSERT_EQ(g.faceGroupItems()[0]->imageList().size(), 1u);
  EXPECT_EQ(g.faceGroupItems()[0]->imageList()[0]->filePath(), photo->filePath());
  EXPECT_EQ(g.provideDataSource().size(), 1u);
  // Progress before the service has a result (a start) keeps the saved queries.
  setResult(std::nullopt);
  g.faceClusterResultChangedNSNotification();
  EXPECT_EQ(g.faceGroupItems().size(), 1u);
  // A result in which the persons are no longer together removes the item.
  setResult(std::vector<KyPersonImages>{{image(makeFile("alone.jpg"), faces({1}, 1), 1)}});
  g.faceClusterResultChangedNSNotification();
  EXPECT_TRUE(g.faceGroupItems().empty());
  (void)w;
}

TEST(KyFaceClusterUtils, MergeRelabelsOnceAndKeepsThirdPersonsFaces) {
  auto& w = world();
  freshModel();
  w.client->setState(KyFaceClusterDone);
  auto& db = KyDatabaseManager::sharedDB();
  // A = 10, B = 11, C = 12. ab shows A and B; bc shows B and C; a1, b1 alone.
  auto a1 = makeFile("merge-a1.jpg"), ab = makeFile("merge-ab.jpg"), b1 = makeFile("merge-b1.jpg"),
       bc = makeFile("merge-bc.jpg");
  auto fa1 = faces({10}, 1), fab = faces({10, 11}, 2), fb1 = faces({11}, 1), fbc = faces({11, 12}, 2);
  for (auto& [file, info] : std::vector<std::pair<std::shared_ptr<KyFSImageItem>, std::shared_ptr<KyImageFaceInfo>>>{
           {a1, fa1}, {ab, fab}, {b1, fb1}, {bc, fbc}})
    db.syncSetObject(platform::Value(info), "f_info_v2_" + std::to_string(file->iNodeNumber()));
  setResult(std::vector<KyPersonImages>{
      {image(b1, fb1, 11), image(ab, fab, 11), image(bc, fbc, 11)},
      {image(a1, fa1, 10), image(ab, fab, 10)},
      {image(bc, fbc, 12)}});
  KyFigureModelManager::figureModelManager().configModels();

  ASSERT_TRUE(KyFaceClusterUtils::mergePersonLabels({10, 11}, 10));
  const auto r = *w.client->clusterImages();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 4u);  // A: a1, ab, b1, bc, one per file
  for (const auto& m : r[0]) EXPECT_EQ(KyImageItemModelFace::personLabel(*m), 10);
  EXPECT_EQ(r[1].size(), 1u);
  EXPECT_EQ(KyImageItemModelFace::personLabel(*r[1][0]), 12);
  db.waitForQueuedWrites();
  auto stored = [&](const std::shared_ptr<KyFSImageItem>& f) {
    return *db.objectForKey("f_info_v2_" + std::to_string(f->iNodeNumber())).object<KyImageFaceInfo>()->faceIDs();
  };
  EXPECT_EQ(stored(ab), (KyImageFaceInfo::Labels{10}));      // A once
  EXPECT_EQ(stored(bc), (KyImageFaceInfo::Labels{10, 12}));  // B's face kept, now A's; C's face kept
  EXPECT_EQ(stored(b1), (KyImageFaceInfo::Labels{10}));
  // B left every figure group.
  for (const auto& g : KyFigureModelManager::figureModelManager().groupModels())
    for (const auto& p : g->figureItems()) EXPECT_NE(p->figureAvatarLabel(), 11);
  // Unknown target, or not in the finished state: nothing changes.
  EXPECT_FALSE(KyFaceClusterUtils::mergePersonLabels({12}, 99));
  w.client->setState(KyFaceClusterPause);
  EXPECT_FALSE(KyFaceClusterUtils::mergePersonLabels({12}, 10));
  EXPECT_EQ(w.client->clusterImages()->size(), 2u);
}

}  // namespace

#include "Lumarch/Components/FaceCluster/KyQueryFacesService.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

TEST(FaceClusterHooks, DoneStateRebuildsGroupsBeforeTheProgressNoticeAndEditsRefreshThem) {
  auto& w = world();
  freshModel();
  w.client->setState(KyFaceClusterPause);
  auto r = persons("hook", {3, 2, 1});
  setResult(r);
  std::size_t groupsAtNotice = 0;
  bool noticed = false;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      KyNFaceClusterProgressUpdated, nullptr, [&](const platform::Notification&) {
        if (w.client->state() != KyFaceClusterDone) return;
        groupsAtNotice = KyFigureModelManager::figureModelManager().groupModels().size();
        noticed = true;
      });
  w.client->stateChanged(KyFaceClusterDone);  // as the service's report, from another queue
  ASSERT_TRUE(runUntil([&] { return noticed; }));
  EXPECT_EQ(groupsAtNotice, 1u);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  auto& m = KyFigureModelManager::figureModelManager();
  ASSERT_EQ(m.topFaces().size(), 2u);
  // A new result without person 1: it leaves group 0 at once.
  w.client->updateClusterImages(std::vector<KyPersonImages>{r[0], r[2]});
  ASSERT_EQ(m.groupModels()[0]->figureItems().size(), 1u);
  EXPECT_EQ(m.groupModels()[0]->figureItems()[0]->figureAvatarLabel(), 0);
}

TEST(FaceClusterHooks, NameLookUpsAreCaseSensitiveAndOnlyWhenDone) {
  auto& w = world();
  auto r = persons("names", {2, 1, 1});
  setResult(r);
  w.client->setState(KyFaceClusterPause);
  KyFaceClusterUtils::setFaceLabelDisplayName("Alice", 0);  // stored in any state; looked up only when done
  EXPECT_TRUE(w.client->getFaceClusterForFindImages().empty());
  w.client->setState(KyFaceClusterDone);
  KyFaceClusterUtils::setFaceLabelDisplayName("Alice", 0);
  KyFaceClusterUtils::setFaceLabelDisplayName("Alan", 1);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_TRUE(w.client->searchByKyXPCConnectionFaceClusterwithInputStr("al").empty());
  EXPECT_EQ(w.client->searchByKyXPCConnectionFaceClusterwithInputStr("Al").size(), 2u);
  EXPECT_TRUE(w.client->searchByKyXPCConnectionFaceClusterwithInputStr("").empty());
  auto all = w.client->getFaceClusterForFindImages();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all["Alice"].size(), 2u);
  // Named persons sort first in the people model.
  auto sorted = KyFigureModelManager::figureModelManager().sortedFaceClusterImages();
  EXPECT_EQ(KyImageItemModelFace::personLabel(*sorted->back().front()), 2);
  // Two persons of one name: the name holds the images of both, in order, each once.
  KyFaceClusterUtils::setFaceLabelDisplayName("Alice", 2);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  all = w.client->getFaceClusterForFindImages();
  EXPECT_EQ(all.size(), 2u);
  KyPersonImages alice = r[0];
  alice.insert(alice.end(), r[2].begin(), r[2].end());
  EXPECT_EQ(all["Alice"], alice);
  const auto found = w.client->searchByKyXPCConnectionFaceClusterwithInputStr("Alice");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("Alice").size(), 2u);
}

TEST(KyQueryFacesService, PersonsOfASetOfImagesBySquareCropsAndNames) {
  world();
  namespace t = platform::imageio::testing;
  auto photo = [](const std::string& name, std::vector<std::int64_t> labels, std::vector<KyFaceRect> rects) {
    const auto path = home().home() / name;
    EXPECT_TRUE(t::writeJpegPixels(path, 1000, 600, t::quadrants(1000, 600)));
    auto info = faces(labels, labels.size());
    std::vector<std::shared_ptr<KyFaceRect>> r;
    for (auto& x : rects) r.push_back(std::make_shared<KyFaceRect>(x));
    info->setFaceRects(r);
    return image(std::make_shared<KyFSImageItem>(path), info, labels.front());
  };
  const KyFaceRect mid(100, 100, 20, 20, 1), mid2(300, 100, 20, 20, 1), edge(0, 100, 20, 20, 1);
  // A (20) on three faces, B (21) on one, C (22) only at the edge (not square: left out).
  KyPersonImages images = {photo("set1.jpg", {20, 21}, {mid, mid2}), photo("set2.jpg", {20, 22}, {mid, edge}),
                           photo("set3.jpg", {20}, {mid})};
  auto items = KyFaceClusterUtils::queryFaceLabesWithImages(images);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].faceLabel, 20);
  EXPECT_EQ(items[0].labelShowCount, 3);
  EXPECT_EQ(items[1].faceLabel, 21);
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value("B"), KyFaceClusterUtils::displayFaceNameKey(21));
  std::vector<KyFaceLabelItem> answer;
  std::string uuid;
  KyQueryFacesService::queryFacesService().queryFacesWithImages(images, "req-1", [&](const std::string& u, const auto& a) {
    uuid = u;
    answer = a;
  });
  ASSERT_TRUE(runUntil([&] { return !uuid.empty(); }));
  EXPECT_EQ(uuid, "req-1");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].faceLabel, 21);  // named first
  // Nothing to do: no operation, no answer.
  EXPECT_EQ(KyQueryFacesService::queryFacesService().queryFacesWithImages({}, "none", [](auto&&...) { FAIL(); }), nullptr);
}

}  // namespace
