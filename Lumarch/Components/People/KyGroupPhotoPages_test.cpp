#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/People/KyFaceDragMerge.h"
#include "Lumarch/Components/People/KyGroupPhotoGeometry.h"
#include "Lumarch/Components/People/KyGroupPhotoResultModel.h"

using namespace facetest;

namespace {

using Model = KyGroupPhotoResultModel;

// Images on which persons 0 and 1 appear together (two faces each), as the client returns a group query.
KyPersonImages together(const std::string& tag, int n) {
  KyPersonImages out;
  for (int i = 0; i < n; ++i)
    out.push_back(image(makeFile(tag + "-" + std::to_string(i) + ".jpg", 16 + static_cast<std::size_t>(i)),
                        faces({0, 1}, 2), 0));
  return out;
}

std::vector<std::pair<std::string, std::size_t>> shape(const std::vector<KyFaceClusterSection>& sections) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (const auto& s : sections) out.emplace_back(s.DisplayTitle, s.ImageList.size());
  return out;
}

KyFaceLabelItem person(std::int32_t label, const std::shared_ptr<KyImageItemModel>& m) {
  KyFaceLabelItem p;
  p.faceLabel = label;
  p.labelShowCount = 1;
  p.imageModel = m;
  return p;
}

}  // namespace

TEST(KyGroupPhotoGeometry, ListTilesAndInsetsFollowThePageWidth) {
  struct Case {
    double width, tileW, tileH, left, right;
  } cases[] = {
      {1000, 666, 366.3, 166, 168},
      {900, 566, 311.3, 150, 150},
      {935, 601, 330.55, 166, 168},  // just over 600: the fixed insets
      {934, 600, 330, 167, 167},     // exactly 600: centred
      {901, 567, 311.85, 150, 150},  // (901 - 600) / 2 = 150.5, truncated
  };
  for (const auto& c : cases) {
    const auto s = KyGroupPhotoGeometry::listItemSize(c.width);
    EXPECT_DOUBLE_EQ(s.width, c.tileW) << c.width;
    EXPECT_NEAR(s.height, c.tileH, 1e-9) << c.width;
    const auto in = KyGroupPhotoGeometry::listInsets(c.width);
    EXPECT_EQ(in.left, c.left) << c.width;
    EXPECT_EQ(in.right, c.right) << c.width;
    EXPECT_EQ(in.top, 40);
    EXPECT_EQ(in.bottom, 40);
  }
}

TEST(KyGroupPhotoGeometry, CoverIsCutByAspectFillAtTheScreenScale) {
  struct Case {
    double w, h, scale;
    int bitmapW, bitmapH;
    double drawnW, drawnH, originX, originY;
  } cases[] = {
      // A square at scale 2: 800 x 800 points, the middle band kept.
      {1000, 1000, 2, 1600, 880, 800, 800, 0, -360},
      // A panorama at scale 1: 1760 x 440, the centre kept.
      {4000, 1000, 1, 800, 440, 1760, 440, -480, 0},
      // Already 800 : 440: drawn exactly into the frame.
      {1600, 880, 1, 800, 440, 800, 440, 0, 0},
  };
  for (const auto& c : cases) {
    const auto cut = KyGroupPhotoGeometry::coverCut(c.w, c.h, c.scale);
    EXPECT_EQ(cut.bitmapWidth, c.bitmapW);
    EXPECT_EQ(cut.bitmapHeight, c.bitmapH);
    EXPECT_DOUBLE_EQ(cut.drawnWidth, c.drawnW) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(cut.drawnHeight, c.drawnH);
    EXPECT_DOUBLE_EQ(cut.originX, c.originX);
    EXPECT_DOUBLE_EQ(cut.originY, c.originY);
    EXPECT_DOUBLE_EQ(cut.pixelWidth, c.drawnW * c.scale);
  }
  // An image without size draws nothing.
  EXPECT_EQ(KyGroupPhotoGeometry::coverCut(0, 100, 1).drawnWidth, 0);
  // The digit 1 follows the inode number.
  EXPECT_EQ(KyGroupPhotoGeometry::coverCategory(42), "faceGroupPhoto_Clips_421");
}

TEST(KyGroupPhotoResultModel, TitlesAreStoredAsTypedButNeverOnlyFillers) {
  struct Case {
    const char* typed;
    Model::TitleEdit edit;
    const char* title;
  } cases[] = {
      {"A+B", Model::TitleEdit::Accepted, "A+B"},
      {"()", Model::TitleEdit::Refused, "合照"},
      {"（ ）", Model::TitleEdit::Refused, "合照"},  // full-width parentheses and a space
      {"   ", Model::TitleEdit::Refused, "合照"},
      {"", Model::TitleEdit::Refused, "合照"},
      {"＜家人＞", Model::TitleEdit::Accepted, "＜家人＞"},
      {"合照", Model::TitleEdit::Unchanged, "合照"},
  };
  for (const auto& c : cases) {
    Model m({0, 1}, {}, Model::kDefaultTitle);
    EXPECT_EQ(m.updateGroupTitle(c.typed), c.edit) << c.typed;
    EXPECT_EQ(m.groupTitle(), c.title) << c.typed;
  }
  EXPECT_EQ(Model::strippedTitle("[a]_b-c~"), "abc");
}

TEST(KyGroupPhotoResultModel, OneMappingForPersonsSectionAndImageGroups) {
  const auto images = together("map", 3);
  Model m({0, 1}, images, "t");
  ASSERT_GE(m.groupedImageList().size(), 1u);
  const auto groups = static_cast<std::int64_t>(m.groupedImageList().size());
  // Without persons of their own, section s shows group s.
  EXPECT_FALSE(m.hasPersonsSection());
  EXPECT_EQ(m.numberOfSections(), groups);
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{0, 0}), m.groupedImageList()[0].ImageList[0]);
  // With persons, section 0 holds them and section s shows group s - 1, for counts, lookups and images alike.
  m.setRelatePersonArray({person(0, images[0]), person(1, images[0])});
  ASSERT_TRUE(m.hasPersonsSection());
  EXPECT_EQ(m.numberOfSections(), groups + 1);
  EXPECT_EQ(m.numberOfItems(0), 2);
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{0, 0}), nullptr);
  EXPECT_EQ(m.personAt({0, 1})->faceLabel, 1);
  EXPECT_EQ(m.numberOfItems(1), static_cast<std::int64_t>(m.groupedImageList()[0].ImageList.size()));
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{1, 0}), m.groupedImageList()[0].ImageList[0]);
  EXPECT_EQ(m.groupAt(1), &m.groupedImageList()[0]);
  // Out of range, nil and placeholders give no image.
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{groups + 1, 0}), nullptr);
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{1, 99}), nullptr);
  EXPECT_EQ(m.itemModelForIndexPath(std::nullopt), nullptr);
  // A query without images has no section at all, persons or not.
  m.setOrigImageList({});
  EXPECT_EQ(m.numberOfSections(), 0);
  EXPECT_EQ(m.countText(), "0张");
}

TEST(KyGroupPhotoResultModel, PlaceholderRecordsAreNeverImages) {
  auto images = together("ph", 1);
  images[0]->setNodeType(KyImageItemModel::kNodeTypePlaceholder);
  Model m({0, 1}, images, "t");
  ASSERT_EQ(m.numberOfItems(0), 1);
  EXPECT_EQ(m.itemModelForIndexPath(KyIndexPath{0, 0}), nullptr);
}

TEST(KyGroupPhotoResultModel, SortsRegroupWithTheQueriedPersonCount) {
  auto images = together("sort", 2);
  images.push_back(image(makeFile("sort-3.jpg"), faces({0, 1, 2}, 3), 0));
  Model m({0, 1}, images, "t");
  EXPECT_EQ(m.selectedSortType(), Model::kByShot);
  m.setSortType(Model::kByPersonCount);
  EXPECT_EQ(shape(m.groupedImageList()),
            shape(KyFaceClusterDisplayRule::personCountGroupedImageListFromImages(images, 2)));
  m.setSortType(Model::kByCreated);
  EXPECT_EQ(shape(m.groupedImageList()), shape(KyFaceClusterDisplayRule::createdTimeGroupedImageListFromImages(images)));
  // Exactly as many faces as queried persons.
  EXPECT_EQ(m.exactImageList().size(), 2u);
}

TEST(KyGroupPhotoResultModel, SelectionInfoCountsPersonsButListsImagesOnly) {
  const auto images = together("sel", 2);
  Model m({0, 1}, images, "t");
  m.setRelatePersonArray({person(0, images[0])});
  const KyIndexPath onePerson{0, 0}, oneImage{1, 0};
  auto info = m.selectionInfo({onePerson, oneImage});
  EXPECT_EQ(std::any_cast<std::int64_t>(info["selected_images_count"]), 2);
  EXPECT_EQ(std::any_cast<KyPersonImages>(info["seleced_itemArray"]).size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(info["selected_type"]), "image");
  EXPECT_EQ(info.count("selected_image_model"), 0u);
  info = m.selectionInfo({oneImage});
  ASSERT_EQ(info.count("selected_image_model"), 1u);
  EXPECT_EQ(std::any_cast<std::shared_ptr<KyImageItemModel>>(info["selected_image_model"]),
            m.itemModelForIndexPath(oneImage));
  // The sum of the selected images' sizes only.
  EXPECT_EQ(m.imagesAt({onePerson, oneImage, {1, 1}}).size(), 2u);
}

TEST(KyGroupPhotoResultModel, AlbumKeySortsTheLabels) {
  Model m({12, 3}, {}, "t");
  EXPECT_EQ(m.creatLittleThingKey(20261217080000), "KyFaceKey_20261217080000_3_12");
  EXPECT_EQ(m.labels(), (std::vector<std::int64_t>{3, 12}));
  EXPECT_EQ(Model::albumTitle(std::nullopt), "精选合照集");
  EXPECT_EQ(Model::albumTitle(std::string("家人")), "家人");
}

TEST(KyGroupPhotoResultModel, BackLeavesAloneOrClosesTheQueryPage) {
  using B = Model::Back;
  struct Case {
    bool fromList, queryFromList, saved;
    B back;
  } cases[] = {
      {true, false, true, B::LeaveAlone},       // a saved query opened from the list
      {true, false, false, B::LeaveAlone},
      {false, true, false, B::LeaveAlone},      // nothing saved: back to the query page
      {false, true, true, B::CloseParentToo},   // saved: the list again
      {false, false, false, B::CloseParentToo}, // another page's query page always goes too
  };
  for (const auto& c : cases)
    EXPECT_EQ(Model::backAction(c.fromList, c.queryFromList, c.saved), c.back)
        << c.fromList << c.queryFromList << c.saved;
}

TEST(KyGroupPhotoResultModel, TrashedImagesLeaveAndTheRestRegroups) {
  const auto images = together("trash", 3);
  Model m({0, 1}, images, "t");
  m.removeImages({images[1]});
  EXPECT_EQ(m.origImageList(), (KyPersonImages{images[0], images[2]}));
  EXPECT_EQ(m.countText(), "2张");
  m.removeImages(m.origImageList());
  EXPECT_EQ(m.numberOfSections(), 0);
}

TEST(KyGroupPhotoResultModel, PersonsSectionHoldsQueriedPersonsWithImages) {
  world().client->setState(4);
  const auto shared = makeFile("rel-shared.jpg");
  auto info = faces({0, 1}, 2);
  setResult(std::vector<KyPersonImages>{{image(shared, info, 0)}, {image(shared, info, 1)}});
  const auto persons = Model::relatedPersons(*world().client, {1, 7, 0});
  ASSERT_EQ(persons.size(), 2u);  // 7 has no images
  EXPECT_EQ(persons[0].faceLabel, 1);
  EXPECT_EQ(persons[1].faceLabel, 0);
  EXPECT_EQ(persons[0].labelShowCount, 1);
  EXPECT_EQ(persons[0].imageModel->fileNode()->fullPath(), shared->fullPath());
}

TEST(KyFaceDragMerge, NamesFollowTheCleanUp) {
  world().client->setState(4);
  auto two = [](const std::string& tag, std::int64_t a, std::int64_t b) {
    return KyFigureItems{std::make_shared<KyFigureItemModel>(KyPersonImages{image(makeFile(tag + "a.jpg"), faces({a}, 1), a)}),
                         std::make_shared<KyFigureItemModel>(KyPersonImages{image(makeFile(tag + "b.jpg"), faces({b}, 1), b)})};
  };
  KyFaceClusterUtils::setFaceLabelDisplayName("小明", 40);
  KyFaceClusterUtils::setFaceLabelDisplayName("", 41);
  KyFaceClusterUtils::setFaceLabelDisplayName("阿姨", 42);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  using N = KyFaceDragMerge::Names;
  struct Case {
    std::int64_t dragged, target;
    const char *left, *right;
    N names;
  } cases[] = {
      {40, 41, "", "", {"小明", "小明"}},            // a target without a name inherits the dragged one's
      {40, 42, "", "", {"小明", "阿姨"}},            // a named target keeps its own
      {41, 42, "", "", {"", "阿姨"}},
      {40, 42, "", "  新名字\t", {"小明", "新名字"}},  // trimmed of spaces and tabs
      {40, 42, "", "   ", {"小明", "   "}},          // only spaces stays as typed
  };
  for (const auto& c : cases) {
    KyFaceDragMerge merge(two("dm" + std::to_string(c.dragged) + std::to_string(c.target), c.dragged, c.target));
    EXPECT_EQ(merge.updateDisplayName(c.left, c.right), c.names) << c.dragged << "->" << c.target << " " << c.right;
  }
  // Anything but a pair shows nothing.
  KyFaceDragMerge one(KyFigureItems{two("dm1", 40, 41)[0]});
  EXPECT_FALSE(one.isPair());
  EXPECT_FALSE(one.merge("x"));
}

TEST(KyFaceDragMerge, MergesTheDraggedPersonIntoTheTarget) {
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.clearGroupModels();
  world().client->setState(4);
  std::vector<KyPersonImages> result = {{image(makeFile("dmm-a.jpg"), faces({50}, 1), 50)},
                                        {image(makeFile("dmm-b.jpg"), faces({51}, 1), 51)},
                                        {image(makeFile("dmm-c.jpg"), faces({52}, 1), 52)}};
  setResult(result);
  KyFaceDragMerge merge({std::make_shared<KyFigureItemModel>(result[0]), std::make_shared<KyFigureItemModel>(result[1])});
  ASSERT_TRUE(merge.merge("合并后"));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto after = world().client->clusterImages();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 2u);
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(51).value_or(""), "合并后");
  // While analysis runs nothing is merged.
  world().client->setState(2);
  KyFaceDragMerge again({std::make_shared<KyFigureItemModel>(result[2]), std::make_shared<KyFigureItemModel>(result[1])});
  EXPECT_FALSE(again.merge("x"));
  EXPECT_EQ(world().client->clusterImages()->size(), 2u);
  world().client->setState(4);
}
