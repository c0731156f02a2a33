#include "Lumarch/Components/Story/OvraStoryDataItem.h"

#include <gtest/gtest.h>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

std::shared_ptr<OvraStoryDataTemplate> group(const std::string& id, std::vector<std::string> paths = {}) {
  auto t = std::make_shared<OvraStoryDataTemplate>();
  t->ID = id;
  t->collectionID = "c" + id;
  if (!paths.empty()) t->filePaths = std::move(paths);
  return t;
}

template <class T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object, const char* className) {
  const auto data = platform::KeyedArchiver::archivedData(platform::Value(std::shared_ptr<platform::Coding>(object)), true);
  if (!data) return nullptr;
  return platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(*data, className);
}

TEST(OvraStoryDataItemTest, TemplatesAreKeptLastFirstAndTheIdComesFromTheFirst) {
  auto a = group("a"), b = group("b"), c = group("c");
  auto story = OvraStoryDataItem::createWithTemplates({a, b, c});
  ASSERT_TRUE(story);
  const auto list = story->templates()->snapshot();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], c);
  EXPECT_EQ(list[2], a);
  EXPECT_EQ(story->ID, "ca_a");
  EXPECT_EQ(a->item.lock(), story);
  EXPECT_FALSE(OvraStoryDataItem::createWithTemplates({}));  // nothing to name the story by

  auto single = OvraStoryDataItem::createWithTemplate(group("x"));
  single->templateCount = 2;
  EXPECT_TRUE(single->isNeedUpdated());
  single->appendTemplate(nullptr);
  single->appendTemplate(group("y"));
  EXPECT_FALSE(single->isNeedUpdated());
}

TEST(OvraStoryDataItemTest, CoverFollowsTheCoverIdThenTheFirstResult) {
  auto r1 = std::make_shared<OvraStoryPHAsset>("x");
  auto r2 = std::make_shared<OvraStoryPHAsset>("y");
  auto story = OvraStoryDataItem::create();
  EXPECT_FALSE(story->coverAsset());
  story->results->assign({r1, r2});
  story->coverAssetId = "y";
  EXPECT_EQ(story->coverAsset(), r2);
  auto other = OvraStoryDataItem::create();
  other->results->assign({r1, r2});
  other->coverAssetId = "z";
  EXPECT_EQ(other->coverAsset(), r1);
  other->setCoverAsset(r2);
  EXPECT_EQ(other->coverAsset(), r2);  // an id that matches nothing keeps the chosen cover
}

TEST(OvraStoryDataItemTest, CopiesShareObjectsAndDropTheChangeFlags) {
  auto story = OvraStoryDataItem::createWithTemplate(group("a", {"/p/1.jpg", "/p/2.jpg"}));
  story->isUserChangeOrder = true;
  story->isUserEdited = true;
  story->musicStartTime = 3.5;
  story->setContainerID("box");
  auto empty = story->copy();
  EXPECT_FALSE(empty->isUserChangeOrder);
  EXPECT_TRUE(empty->isUserEdited);
  EXPECT_EQ(empty->musicStartTime, 3.5);
  EXPECT_EQ(empty->containerID(), "box");
  EXPECT_EQ(empty->templates(), story->templates());  // the same list
  EXPECT_NE(empty->results, story->results);          // an empty source array is not taken
  EXPECT_EQ(empty->totalAssetsCount(), 2u);
  story->results->push_back(std::make_shared<OvraStoryPHAsset>("r"));
  auto full = story->copy();
  EXPECT_EQ(full->results, story->results);
  EXPECT_EQ(full->coverAsset(), story->results->front());
}

TEST(OvraStoryDataItemTest, GroupsRoundTripThroughKeyedArchives) {
  OvraStoryDataTemplate::registerClass();
  auto t = group("g1", {"/a.jpg", "/b.jpg", "/c.mov"});
  t->title = "海边";
  t->startDate = platform::Date::fromTimeIntervalSince1970(1.5e9);
  t->endDate = platform::Date::fromTimeIntervalSince1970(1.6e9);
  t->type = 7;
  t->location = OvraCoordinate{39.9, 116.4};
  auto back = roundTrip(t, OvraStoryDataTemplate::kClassName);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID, "g1");
  EXPECT_EQ(back->title, "海边");
  EXPECT_EQ(back->collectionID, "cg1");
  EXPECT_EQ(back->startDate, t->startDate);
  EXPECT_EQ(back->endDate, t->endDate);
  EXPECT_EQ(back->type, 7u);
  ASSERT_TRUE(back->location);
  EXPECT_EQ(back->location->longitude, 116.4);
  ASSERT_TRUE(back->result());
  EXPECT_EQ(*back->result(), (std::vector<std::string>{"/a.jpg", "/b.jpg", "/c.mov"}));

  // A group made from media alone stores its media as file paths.
  auto fromMedia = std::make_shared<OvraStoryDataTemplate>();
  fromMedia->setResult(std::vector<std::string>{"/m1.jpg"});
  auto media = roundTrip(fromMedia, OvraStoryDataTemplate::kClassName);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->filePaths, (std::vector<std::string>{"/m1.jpg"}));
  EXPECT_FALSE(media->location);
}

TEST(OvraStoryDataItemTest, BaseFactoriesMakeNothing) {
  OvraStoryDataTemplateFactory factory;
  EXPECT_FALSE(factory.templatesForItems({std::make_shared<OvraStoryDataTemplateFactoryItem>()}));
  struct Pairs : OvraStoryDataTemplateFactory {
    std::optional<Templates> templatesForItem(const std::shared_ptr<OvraStoryDataTemplateFactoryItem>&) override {
      return Templates{group("p"), group("q")};
    }
  } pairs;
  const auto made = pairs.templatesForItems({nullptr, nullptr});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 4u);
}

}  // namespace
