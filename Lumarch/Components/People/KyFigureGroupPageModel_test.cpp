#include "Lumarch/Components/People/KyFigureGroupPageModel.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

using namespace facetest;

namespace {

// A group of `n` persons with labels base, base+1, ...; each has one single-face image of its own file.
std::shared_ptr<KyFigureGroupModel> groupOf(std::size_t n, std::int64_t base, const std::string& tag) {
  auto group = std::make_shared<KyFigureGroupModel>();
  for (std::size_t i = 0; i < n; ++i) {
    const auto label = base + static_cast<std::int64_t>(i);
    KyPersonImages images{image(makeFile(tag + std::to_string(label) + ".jpg"), faces({label}, 1), label)};
    group->addFigureItem(std::make_shared<KyFigureItemModel>(images));
  }
  return group;
}

std::shared_ptr<KyFigureItemModel> personWith(std::int64_t label, KyPersonImages images) {
  auto p = std::make_shared<KyFigureItemModel>(std::move(images));
  p->setFigureAvatarLabel(static_cast<std::int32_t>(label));
  return p;
}

}  // namespace

TEST(KyFigureGroupPageModel, MembersSectionFoldsAtFifteenAndExpands) {
  world();
  struct Row {
    std::size_t members;
    bool expanded;
    std::int64_t items;
    std::int64_t lastMemberItem;  // the last item showing a member
    const char* moreLabel;        // the last item's label when it is the more item, else ""
  };
  const Row rows[] = {
      {0, false, 1, 0, ""},
      {3, false, 4, 3, ""},
      {15, false, 16, 15, ""},      // all fifteen, no more item
      {16, false, 16, 14, "全部"},  // add, 14 members, "全部"
      {16, true, 18, 16, "收起"},   // add, all 16, "收起"
      {20, false, 16, 14, "全部"},
      {20, true, 22, 20, "收起"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.members) + (r.expanded ? " expanded" : " collapsed"));
    KyFigureGroupPageModel m;
    m.setShowAllFigures(r.expanded);
    m.setGroup(groupOf(r.members, 100, "fold"));
    ASSERT_EQ(m.itemCount(0), r.items);
    EXPECT_EQ(m.memberItem(0).type, KyFigureGroupPageModel::kAddItem);
    for (std::int64_t i = 1; i <= r.lastMemberItem; ++i) {
      const auto item = m.memberItem(i);
      ASSERT_EQ(item.type, KyFigureGroupPageModel::kMemberItem) << i;
      EXPECT_EQ(item.person->figureAvatarLabel(), 100 + i - 1);
    }
    if (*r.moreLabel) {
      const auto last = m.memberItem(r.items - 1);
      EXPECT_EQ(last.type, KyFigureGroupPageModel::kMoreItem);
      EXPECT_EQ(last.moreLabel, r.moreLabel);
      EXPECT_FALSE(last.person->figureAvatarLabel().has_value());
    }
  }
}

TEST(KyFigureGroupPageModel, ClicksExpandCollapseAndAdd) {
  world();
  using C = KyFigureGroupPageModel::MemberClick;
  KyFigureGroupPageModel m;
  m.setGroup(groupOf(16, 200, "click"));
  EXPECT_EQ(m.clickMember(0), C::AddMember);
  EXPECT_EQ(m.clickMember(5), C::None);
  EXPECT_EQ(m.clickMember(15), C::Expanded);  // "全部"
  EXPECT_TRUE(m.showAllFigures());
  EXPECT_EQ(m.itemCount(0), 18);
  EXPECT_EQ(m.clickMember(15), C::None);  // now a member
  EXPECT_EQ(m.clickMember(17), C::Collapsed);  // "收起"
  EXPECT_FALSE(m.showAllFigures());

  // The fifteenth member of a fifteen-member group is a member, not the more item.
  KyFigureGroupPageModel fifteen;
  fifteen.setGroup(groupOf(15, 300, "click15"));
  EXPECT_EQ(fifteen.clickMember(15), C::None);
  EXPECT_FALSE(fifteen.showAllFigures());

  // The expanded state carries over to the next group shown.
  m.setShowAllFigures(true);
  m.setGroup(groupOf(20, 400, "carry"));
  EXPECT_EQ(m.itemCount(0), 22);
}

TEST(KyFigureGroupPageModel, SectionsFollowThePoolAndTheRelatedLists) {
  world();
  // Person 500 has one single-face image and one group photo with person 501.
  const auto groupFile = makeFile("sect-group.jpg");
  auto single = image(makeFile("sect-single.jpg"), faces({500}, 1), 500);
  auto together = image(groupFile, faces({500, 501}, 2), 500);
  auto related = personWith(777, {image(makeFile("sect-rel.jpg"), faces({777}, 1), 777)});
  struct Row {
    const char* what;
    bool images, relatedGroupPhoto, relatedPersons;
    std::int64_t sections;
    std::vector<KyFigureGroupPageModel::SectionKind> kinds;
  };
  using K = KyFigureGroupPageModel::SectionKind;
  const Row rows[] = {
      {"no images, related persons left over", false, false, true, 1, {K::kMembers}},
      {"images only", true, false, false, 2, {K::kMembers, K::kImages}},
      {"group photos, no related persons", true, true, false, 3, {K::kMembers, K::kImages, K::kRelatedGroup}},
      {"related persons, no group photos", true, false, true, 3, {K::kMembers, K::kImages, K::kRelatedPersons}},
      {"both", true, true, true, 4, {K::kMembers, K::kImages, K::kRelatedGroup, K::kRelatedPersons}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto group = std::make_shared<KyFigureGroupModel>();
    if (r.images) {
      KyPersonImages images{single};
      if (r.relatedGroupPhoto) images.push_back(together);
      group->addFigureItem(personWith(500, images));
    }
    KyFigureGroupPageModel m;
    if (r.relatedPersons) m.setRelatePeople({related});
    m.setGroup(group);
    ASSERT_EQ(m.sectionCount(), r.sections);
    for (std::size_t s = 0; s < r.kinds.size(); ++s) EXPECT_EQ(m.sectionKind(static_cast<std::int64_t>(s)), r.kinds[s]) << s;
    if (r.relatedPersons && r.images) {
      EXPECT_EQ(m.itemCount(r.sections - 1), 1);
    }
  }
}

TEST(KyFigureGroupPageModel, PoolsEachFileOnceAndFindsGroupPhotos) {
  world();
  const auto shared = makeFile("pool-shared.jpg");
  const auto a = personWith(600, {image(makeFile("pool-a.jpg"), faces({600}, 1), 600),
                                  image(shared, faces({600, 601}, 2), 600)});
  const auto b = personWith(601, {image(shared, faces({600, 601}, 2), 601),
                                  image(makeFile("pool-b.jpg"), faces({601}, 1), 601)});
  auto group = std::make_shared<KyFigureGroupModel>();
  group->addFigureItem(a);
  group->addFigureItem(b);
  KyFigureGroupPageModel m;
  m.setGroup(group);
  EXPECT_EQ(m.imageList().size(), 3u);  // the shared file once
  EXPECT_EQ(m.imageCountText(), "共3张照片");
  EXPECT_EQ(m.memberCountText(), "2名成员");
  ASSERT_EQ(m.relateGroup().size(), 1u);  // one face is no group photo, two are
  EXPECT_EQ(m.relateGroup()[0]->filePath(), shared->fullPath());
  EXPECT_EQ(m.memberLabels(), (std::vector<std::int64_t>{600, 601}));

  // The record behind an images path; member and out-of-range paths name none.
  EXPECT_NE(m.recordAt({1, 0}), nullptr);
  EXPECT_EQ(m.recordAt({1, 3}), nullptr);
  EXPECT_EQ(m.recordAt({0, 0}), nullptr);
  EXPECT_EQ(m.recordAt({2, 0}), nullptr);  // the related-group-photos section

  // A member leaving changes the pool; refreshing says so only when it changed.
  EXPECT_FALSE(m.refreshImageList());
  group->removeFigureItem(*b);
  EXPECT_TRUE(m.refreshImageList());
  EXPECT_EQ(m.imageList().size(), 2u);

  // An empty group: counts of 0 and the no-members box.
  KyFigureGroupPageModel none;
  none.setGroup(std::make_shared<KyFigureGroupModel>());
  EXPECT_EQ(none.memberCountText(), "0名成员");
  EXPECT_EQ(none.imageCountText(), "共0张照片");
  EXPECT_TRUE(none.noFiguresShown());
}

TEST(KyFigureGroupPageModel, RelatedPersonsSkipMembersAndUnknownLabels) {
  world();
  auto first710 = personWith(710, {});
  auto last710 = personWith(710, {});
  auto p711 = personWith(711, {});
  const KyFigureItems normal{first710, p711, last710};
  std::vector<KyFaceLabelItem> answer(4);
  answer[0].faceLabel = 700;  // a member
  answer[1].faceLabel = 711;
  answer[2].faceLabel = 999;  // no person of that label
  answer[3].faceLabel = 710;
  const auto out = KyFigureGroupPageModel::relatedPersonsFromAnswer(answer, {700, 701}, normal);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], p711);     // answer order kept
  EXPECT_EQ(out[1], last710);  // several persons of one label: the last one counts
}

TEST(KyFigureGroupPageModel, NameTrimmingAndFieldWidth) {
  struct Trim {
    const char* typed;
    const char* stored;
  };
  for (const auto& t : {Trim{"  家人\t", "家人"}, Trim{"\t\t", ""}, Trim{"a b", "a b"}, Trim{" x\n", "x\n"}})
    EXPECT_EQ(KyFigureGroupPageModel::trimmedName(t.typed), t.stored) << t.typed;
  struct Width {
    bool empty;
    double measured, width;
  };
  for (const auto& w : {Width{true, 300, 121}, Width{false, 50, 53}, Width{false, 600, 603}, Width{false, 900, 603}})
    EXPECT_EQ(KyFigureGroupPageModel::nameFieldWidth(w.empty, w.measured), w.width);
  EXPECT_EQ(KyFigureGroupPageModel::nameMeasureWidth(812.7), 712);

  world();
  auto group = groupOf(1, 800, "rename");
  KyFigureGroupPageModel m;
  m.setGroup(group);
  EXPECT_EQ(m.renameGroup("  同事\t"), "同事");
  EXPECT_EQ(group->groupName(), "同事");
  // The ideographic and no-break spaces are white space too; a line end and inner spaces stay.
  EXPECT_EQ(m.renameGroup("\u3000同 事\u00A0\u3000"), "同 事");
  EXPECT_EQ(m.renameGroup("\u3000\t"), "");
  EXPECT_EQ(m.renameGroup(" 同事\n"), "同事\n");
}

TEST(KyFigureGroupPageModel, LayoutTable) {
  using K = KyFigureGroupPageModel::SectionKind;
  using L = KyFigureGroupPageModel::Layout;
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kMembers, 8, 1000), (L{16, 0, 30, 0, 30, 2, 5, 0, 0}));
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kImages, 8, 1000), (L{8, 30, 30, 0, 30, 5, 20, 17, 0}));
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kRelatedGroup, 8, 1000), (L{1, 10, 30, 40, 490, 5, 20, -220, 40}));
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kRelatedGroup, 8, std::nullopt).insetRight, -510);
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kRelatedPersons, 8, 1000), (L{10, 0, 30, 0, 30, 5, 5, 0, 40}));
  EXPECT_EQ(KyFigureGroupPageModel::layout(K::kNoSection, 6, 1000), (L{6, 30, 30, 0, 30, 5, 5, 0, 0}));
}

TEST(KyFigureGroupPageModel, SelectionReportAndGradingTheSelection) {
  world();
  auto group = groupOf(3, 900, "sel");
  KyFigureGroupPageModel m;
  m.setGroup(group);
  ASSERT_EQ(m.imageList().size(), 3u);

  auto one = m.selectionReport({{1, 0}});
  EXPECT_EQ(one.count, 1u);
  ASSERT_NE(one.single, nullptr);
  EXPECT_EQ(one.totalBytes, 16);
  auto two = m.selectionReport({{1, 0}, {1, 2}});
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.single, nullptr);
  EXPECT_EQ(two.records.size(), 2u);
  EXPECT_EQ(two.totalBytes, 32);
  // A member item selected with nothing else stands for no record.
  auto member = m.selectionReport({{0, 1}});
  EXPECT_EQ(member.count, 1u);
  EXPECT_EQ(member.single, nullptr);
  EXPECT_TRUE(member.records.empty());

  // Grading the selection from one record grades all three; the others of the pool keep theirs.
  const auto all = m.recordsAt({{1, 0}, {1, 1}, {1, 2}});
  const auto graded = KyPeopleCommands::gradeRecords(all, 1000);
  EXPECT_EQ(graded.size(), 3u);
  for (const auto& r : all) EXPECT_EQ(r->grade(), 1000);
  KyPeopleCommands::gradeRecords({all[0]}, 3000);
  EXPECT_EQ(all[0]->grade(), 3000);
  EXPECT_EQ(all[1]->grade(), 1000);
}

TEST(KyFigureGroupPageModel, MemberCommands) {
  world();
  // The client's result: persons 950 and 951, plus 952 who is related (on a photo with 950).
  const auto together = makeFile("cmd-together.jpg");
  std::vector<KyPersonImages> result{
      {image(makeFile("cmd-950.jpg"), faces({950}, 1), 950), image(together, faces({950, 952}, 2), 950)},
      {image(makeFile("cmd-951.jpg"), faces({951}, 1), 951)},
      {image(together, faces({950, 952}, 2), 952)},
  };
  world().client->setState(4);
  setResult(result);
  auto group = std::make_shared<KyFigureGroupModel>();
  group->addFigureItem(std::make_shared<KyFigureItemModel>(result[0]));
  group->addFigureItem(std::make_shared<KyFigureItemModel>(result[1]));
  KyFigureGroupPageModel m;
  m.setGroup(group);
  m.setRelatePeople({personWith(952, {})});

  EXPECT_EQ(m.hoverName(0), std::nullopt);
  EXPECT_EQ(m.hoverName(1), std::nullopt);  // no display name: no bubble

  // Adding the related person makes it a member, once.
  ASSERT_TRUE(m.addRelatedPerson(*world().client, 0));
  ASSERT_EQ(group->figureItems().size(), 3u);
  EXPECT_EQ(group->figureItems()[2]->figureAvatarLabel(), 952);
  EXPECT_TRUE(m.addRelatedPerson(*world().client, 0));
  EXPECT_EQ(group->figureItems().size(), 3u);
  EXPECT_FALSE(m.addRelatedPerson(*world().client, 5));

  // Removing: item 0 and items past the last member are ignored.
  EXPECT_FALSE(m.removeMember(0));
  EXPECT_FALSE(m.removeMember(4));
  EXPECT_TRUE(m.removeMember(1));
  ASSERT_EQ(group->figureItems().size(), 2u);
  EXPECT_EQ(group->figureItems()[0]->figureAvatarLabel(), 951);
}

TEST(KyFigureGroupTile, BoxesOverlayAndSmartCircleHint) {
  struct Row {
    std::size_t persons;
    bool nine;
    const char* overlay;  // "" when hidden
  };
  for (const auto& r : {Row{0, false, ""}, Row{4, false, ""}, Row{5, true, ""}, Row{9, true, ""}, Row{10, true, "1"},
                        Row{108, true, "99"}, Row{109, true, "99+"}}) {
    const auto t = KyFigureGroupTile::compute(r.persons);
    EXPECT_EQ(t.nineBox, r.nine) << r.persons;
    EXPECT_EQ(t.avatarSlots, r.nine ? 9u : 4u) << r.persons;
    EXPECT_EQ(t.overlayShown, *r.overlay != 0) << r.persons;
    EXPECT_EQ(t.overlayText, r.overlay) << r.persons;
  }
  world();
  KyDatabaseManager::sharedDB().removeObjectForKey(KyFigureGroupTile::kShownKey);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_FALSE(KyFigureGroupTile::needsSmartCircleHint(false, 1));  // no circle formed in this run
  EXPECT_FALSE(KyFigureGroupTile::needsSmartCircleHint(true, 0));
  EXPECT_FALSE(KyFigureGroupTile::needsSmartCircleHint(true, 2));
  EXPECT_TRUE(KyFigureGroupTile::needsSmartCircleHint(true, 1));
  KyFigureGroupTile::markSmartCircleHintShown();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_FALSE(KyFigureGroupTile::needsSmartCircleHint(true, 1));  // once per installation
}
