/*
 * Builds image sets directly and checks the order a constructor gives its records, adding and
 * removing records in a tree, titles and date texts, and the counts by grade. The grade tests
 * depend on state outside the sets: the tag store and the flag that says tags have been migrated.
 * With the flag off a record's own field gives its grade; with it on, a stored tag comes first and
 * the field serves records without one.
 */
#include "Lumarch/Components/FileSystem/KyImageSet.h"

#include <map>

#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using kysettest::local;
using kysettest::names;
using kysettest::record;
using Strings = std::vector<std::string>;

class KyImageSetTest : public kyfstest::KyFSTest {};

TEST_F(KyImageSetTest, OrdersRecordsByDateSizeOrInput) {
  const auto earlier = local(2024, 3, 1);
  const auto later = local(2024, 3, 2);
  // Input order b, d, a, c: a and b share a date, d has none.
  const kysettest::Records input = {record("b.jpg", later, 100), record("d.jpg", std::nullopt, 50),
                                    record("a.jpg", later, 300), record("c.jpg", earlier, 200)};
  struct Case {
    const char* name;
    // Picks the constructor, with or without a date argument; it does not say whether the records
    // have dates.
    bool dated;
    std::int64_t order;
    Strings expected;
  };
  // a and b tie on the date and go by name in both directions. d.jpg has no date and ends both
  // date orders, but with 50 bytes it leads the size order 50, 100, 200, 300. Order 2 sorts by
  // size only in the constructor with a date; the other keeps the input order.
  const Case cases[] = {
      {"dated newest first", true, 0, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},
      {"dated oldest first", true, 1, {"c.jpg", "a.jpg", "b.jpg", "d.jpg"}},
      {"dated by size", true, 2, {"d.jpg", "b.jpg", "c.jpg", "a.jpg"}},
      {"dated other order is oldest first", true, 3, {"c.jpg", "a.jpg", "b.jpg", "d.jpg"}},
      {"undated newest first", false, 0, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},
      {"undated oldest first", false, 1, {"c.jpg", "a.jpg", "b.jpg", "d.jpg"}},
      {"undated size order keeps input", false, 2, {"b.jpg", "d.jpg", "a.jpg", "c.jpg"}},
      {"undated name order keeps input", false, 6, {"b.jpg", "d.jpg", "a.jpg", "c.jpg"}},
  };
  for (const auto& c : cases) {
    const auto set = c.dated ? std::make_shared<KyImageSet>(input, c.order, std::nullopt)
                             : std::make_shared<KyImageSet>(input, c.order);
    EXPECT_EQ(names(set->images()), c.expected) << c.name;
    EXPECT_TRUE(set->showImageCount()) << c.name;
    EXPECT_FALSE(set->showAll()) << c.name;
  }
}

TEST_F(KyImageSetTest, RemovingRecordsDropsEmptiedSectionsAndMatchesEqualRecords) {
  const auto day = local(2024, 5, 1);
  auto a = record("a.jpg", day);
  auto b = record("b.jpg", day);
  auto c = record("c.jpg", day);
  auto first = std::make_shared<KyImageSet>(kysettest::Records{a, b}, 0, day);
  auto second = std::make_shared<KyImageSet>(kysettest::Records{c}, 0, day);
  auto root = std::make_shared<KyImageSet>(KyImageSet::Sets{first, second});
  EXPECT_FALSE(root->showImageCount());

  // Another record of c's file (same node) is equal to c and removes it; an unrelated record removes nothing.
  const auto sameFileAsC = std::make_shared<KyImageItemModel>(c->fileNode());
  ASSERT_TRUE(sameFileAsC->isEqualToRecord(*c));
  EXPECT_EQ(sameFileAsC->hash(), c->hash());
  root->removeImageModels({record("elsewhere.jpg", day)});
  EXPECT_EQ(root->childrenCount(), 2u);
  // Removing c through the root empties second, and the root drops the emptied section. first must
  // remain as the same object.
  root->removeImageModels({sameFileAsC});
  ASSERT_EQ(root->childrenCount(), 1u);
  EXPECT_EQ(root->childrenImageSets()[0], first);

  first->removeImageModelsInArray({b});
  EXPECT_EQ(names(first->images()), (Strings{"a.jpg"}));
  // Added records go to the end in the order given. c.jpg and b.jpg share a date, so a new sort by
  // date and name would have put b.jpg first.
  first->addSubImageModels({c, b});
  EXPECT_EQ(names(KyImageSet::traverseImageSet(root)), (Strings{"a.jpg", "c.jpg", "b.jpg"}));
}

TEST_F(KyImageSetTest, TraversalIsDepthFirstInOrder) {
  const auto day = local(2024, 5, 1);
  auto leaf1 = std::make_shared<KyImageSet>(kysettest::Records{record("b.jpg", day), record("a.jpg", day)}, 2);
  auto leaf2 = std::make_shared<KyImageSet>(kysettest::Records{record("c.jpg", day)}, 2);
  auto middle = std::make_shared<KyImageSet>(KyImageSet::Sets{leaf1});
  // middle now holds a record of its own beside a child set, and its own record is expected before
  // those of the child. The leaves use order 2 without a date, which keeps b before a.
  middle->addSubImageModels({record("m.jpg", day)});
  auto root = std::make_shared<KyImageSet>(KyImageSet::Sets{middle, leaf2});
  EXPECT_EQ(names(KyImageSet::traverseImageSet(root)), (Strings{"m.jpg", "b.jpg", "a.jpg", "c.jpg"}));
  EXPECT_TRUE(KyImageSet::traverseImageSet(nullptr).empty());
}

TEST_F(KyImageSetTest, TitlesOfTheKinds) {
  // The plain set's title counts these records, hence 3. The other kinds take theirs from the code
  // they are given: three jpg files under code 0 are titled PNG. Codes outside the known ones are
  // covered too: 13 for types, 1500 for grades and 7 for size levels.
  const kysettest::Records three = {record("a.jpg", local(2024, 3, 7)), record("b.jpg", local(2024, 3, 7)),
                                    record("c.jpg", local(2024, 3, 7))};
  struct Case {
    const char* name;
    std::shared_ptr<KyImageSet> set;
    std::string title;
  };
  const Case cases[] = {
      {"records", std::make_shared<KyImageSet>(three, 0), "共 3 项"},
      {"png", std::make_shared<KyFileTypeImageSet>(three, 0), "PNG"},
      {"jpg", std::make_shared<KyFileTypeImageSet>(three, 1), "JPG"},
      {"webp", std::make_shared<KyFileTypeImageSet>(three, 11), "WEBP"},
      {"other types", std::make_shared<KyFileTypeImageSet>(three, 12), "\b\b\b\b其他"},
      {"unknown code", std::make_shared<KyFileTypeImageSet>(three, 13), "不支持的类型"},
      {"good", std::make_shared<KyFileGradeImageSet>(three, 1000), "好"},
      {"medium", std::make_shared<KyFileGradeImageSet>(three, 2000), "中"},
      {"poor", std::make_shared<KyFileGradeImageSet>(three, 3000), "差"},
      {"unmarked", std::make_shared<KyFileGradeImageSet>(three, 0), "未标记"},
      {"odd grade", std::make_shared<KyFileGradeImageSet>(three, 1500), "未标记"},
      {"level 0", std::make_shared<KyFileSizeImageSet>(three, 0), "0 MB~1 MB"},
      {"level 3", std::make_shared<KyFileSizeImageSet>(three, 3), "50 MB~100 MB"},
      {"level 5", std::make_shared<KyFileSizeImageSet>(three, 5), "500 MB~1 GB"},
      {"level 6", std::make_shared<KyFileSizeImageSet>(three, 6), "1 GB~10 GB"},
      {"no level", std::make_shared<KyFileSizeImageSet>(three, 7), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set->titleString(), c.title) << c.name;
}

TEST_F(KyImageSetTest, DateTextsAreEmptyWithoutADate) {
  const auto set = std::make_shared<KyImageSet>(kysettest::Records{record("a.jpg", local(2024, 3, 7))}, 0,
                                                local(2024, 3, 7, 0, 0));
  EXPECT_EQ(set->timeString(), "2024年3月7日");
  EXPECT_EQ(set->timeStringWithFormat("yyyy-MM-dd"), "2024-03-07");
  // The record is dated but the set is not. The texts come from the set's own date, so they stay
  // empty.
  const auto undated = std::make_shared<KyImageSet>(kysettest::Records{record("a.jpg", local(2024, 3, 7))}, 0);
  EXPECT_EQ(undated->timeString(), "");
  EXPECT_EQ(undated->timeStringWithFormat("yyyy"), "");
  const KyYearlyImageSet year(KyImageSet::Sets{set}, local(2024, 1, 1, 0, 0));
  EXPECT_EQ(year.yearString(), "2024年");
  EXPECT_EQ(year.timeString(), "2024年");
  EXPECT_EQ(year.coverImagesCount(), 0u);
}

TEST_F(KyImageSetTest, CountsRecordsByGradeBeforeAndAfterTheTagMigration) {
  const auto day = local(2024, 3, 7);
  kysettest::Records records;
  for (const auto& [name, grade] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a.jpg", 1000}, {"b.jpg", 3000}, {"c.jpg", 1000}, {"d.jpg", 0}}) {
    records.push_back(record(name, day));
    records.back()->setGrade(grade);
  }
  const auto set = std::make_shared<KyImageSet>(records, 0);
  struct Case {
    std::int64_t grade;
    std::uint64_t count;
  };
  for (const auto& c : {Case{1000, 2}, Case{2000, 0}, Case{3000, 1}, Case{0, 1}})
    EXPECT_EQ(set->modelImagesCountWithGrade(c.grade), c.count) << "grade " << c.grade;

  // After the migration the tag store decides; a record the migration never tagged keeps its own grade.
  KyMigrationManager::setFileTagMigrated(true);
  EXPECT_EQ(set->modelImagesCountWithGrade(1000), 2u);
  // A stored 0 is an answer and not a missing tag: it overrides the 1000 in a's field, which
  // leaves c alone.
  KyFSItemUtitlity::setFileTag(0, records[0]->iNodeNumber());
  EXPECT_EQ(set->modelImagesCountWithGrade(1000), 1u);
  // Setting a grade with the flag on must reach the count as well: b moves from 3000 to 1000 and
  // joins c.
  records[1]->setGrade(1000);
  EXPECT_EQ(set->modelImagesCountWithGrade(1000), 2u);
}

// A set of several counting slices (the tags of each read together): every record counts as its own grade() says,
// whether its tag, its field or nothing gives it.
TEST_F(KyImageSetTest, ALargeSetCountsEveryRecordAsItsGradeSays) {
  KyMigrationManager::setFileTagMigrated(true);
  const auto day = local(2024, 3, 7);
  kysettest::Records records;
  // Two full slices and a last one of 17, so the count has to be right across slice borders and in
  // a partial slice.
  const std::size_t n = 2 * KyImageSet::kGradeCountSlice + 17;
  // The rules below overlap. Record 15 is good by field and tag; 5 is good by its field, having no
  // tag; 35 has a good field but a tag of 4, and the tag wins; 1 has neither and counts as 0.
  for (std::size_t i = 0; i < n; ++i) {
    auto r = record("p" + std::to_string(i) + ".jpg", day);
    KyMigrationManager::setFileTagMigrated(false);
    r->setGrade(i % 5 == 0 ? 1000 : 0);  // the field alone
    KyMigrationManager::setFileTagMigrated(true);
    if (i % 3 == 0) KyFSItemUtitlity::setFileTag(1, r->iNodeNumber());        // good by its tag
    else if (i % 7 == 0) KyFSItemUtitlity::setFileTag(4, r->iNodeNumber());   // its tag says otherwise
    records.push_back(std::move(r));
  }
  // A null entry must still take up a place, with grade 0, so that the results line up with the
  // records by index. It is taken out again before the set is built.
  records.push_back(nullptr);
  const std::vector<std::int64_t> grades = KyImageItemModel::gradesOfRecords(records);
  ASSERT_EQ(grades.size(), records.size());
  std::map<std::int64_t, std::uint64_t> expected;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(grades[i], records[i]->grade()) << i;
    ++expected[records[i]->grade()];
  }
  EXPECT_EQ(grades.back(), 0);
  records.pop_back();
  ASSERT_GT(expected[1000], 0u);
  ASSERT_GT(expected[3000], 0u);
  const auto set = std::make_shared<KyImageSet>(records, 0);
  for (const std::int64_t g : {0, 1000, 2000, 3000}) EXPECT_EQ(set->modelImagesCountWithGrade(g), expected[g]) << g;
}

// The tags are looked for by ranges of inodes. Cases: runs of inodes across a change of digit count (99 and 100,
// 99999 and 100000) whose only tag lies on either side, inodes far apart, a stray tag of no record inside a range
// ("tag1500" between "tag150" and "tag199"), a file with two records; a photo graded, one graded then regraded,
// one graded then ungraded, and a grade kept in the record's field alone. Every record counts as its grade() says.
TEST_F(KyImageSetTest, GradesLookedUpByInodeRangesEqualEachRecordsGrade) {
  struct Case {
    std::uint64_t first, count, step;
    std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> tags;  // an inode's tags, in the order set
    std::uint64_t good;                                                     // records of grade 1000
  };
  // Tag keys compare as text, where tag100 comes before tag99, so inodes that follow each other
  // need not be neighbours as keys. In the third case, inodes 90 to 300, 95 is good, 150 ends with
  // tag 4 and 151 with 0, and 1500 belongs to no record: one good. In the fifth, 9, 10 and the two
  // records of 42 make four.
  const std::vector<Case> cases = {
      {64, 128, 1, {{99, {1}}}, 1},
      {64, 128, 1, {{100, {1}}}, 1},
      {90, 211, 1, {{95, {1}}, {1500, {1}}, {150, {1, 4}}, {151, {1, 0}}}, 1},
      {99936, 128, 1, {{99999, {1}}, {100000, {1, 4}}, {100001, {1, 0}}}, 1},
      {1, 300, 1, {{9, {1}}, {10, {1}}, {42, {1}}}, 4},  // 42 has two records
      {7000000000ull, 300, 977, {{7000000000ull + 150 * 977, {1}}}, 1},
  };
  const auto day = local(2024, 3, 7);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& tc = cases[c];
    // The cases share one database. This range covers the keys that begin with tag, so the tags of
    // one case cannot count in the next.
    KyDatabaseManager::sharedDB().removeInRangeFromKey("tag", "tah");
    KyMigrationManager::setFileTagMigrated(true);
    kysettest::Records records;
    for (std::uint64_t i = 0; i < tc.count; ++i) {
      auto r = record("p" + std::to_string(i) + ".jpg", day);
      // 7919 shares no factor with any of the counts, so the product modulo the count visits each
      // place once and no inode is missed or doubled. With a count of 128, i = 1 gives 111 and so
      // inode 175. i = 0 gives the first inode, which is the front record's.
      r->setINodeNumber(tc.first + ((i * 7919) % tc.count) * tc.step);  // not in inode order
      records.push_back(std::move(r));
    }
    if (tc.first == 1) {
      records.push_back(record("again.jpg", day));
      records.back()->setINodeNumber(42);
    }
    for (const auto& [inode, tags] : tc.tags)
      for (const auto tag : tags) KyFSItemUtitlity::setFileTag(tag, inode);
    // The field alone decides a record whose inode has no tag.
    KyMigrationManager::setFileTagMigrated(false);
    records.front()->setGrade(3000);
    KyMigrationManager::setFileTagMigrated(true);
    // If the front record's inode had a tag, that tag would hide the 3000 just put in its field,
    // and the case would not exercise the field.
    ASSERT_EQ(KyFSItemUtitlity::storedFileTagWithINode(records.front()->iNodeNumber()), std::nullopt) << c;

    const std::vector<std::int64_t> grades = KyImageItemModel::gradesOfRecords(records);
    ASSERT_EQ(grades.size(), records.size());
    std::map<std::int64_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(grades[i], records[i]->grade()) << "case " << c << ", inode " << records[i]->iNodeNumber();
      ++expected[records[i]->grade()];
    }
    // Counted by hand from the tags: the comparison above would also pass if grade() and the
    // lookup were wrong in the same way.
    EXPECT_EQ(expected[1000], tc.good) << c;
    const auto set = std::make_shared<KyImageSet>(records, 0);
    for (const std::int64_t g : {0, 1000, 2000, 3000})
      EXPECT_EQ(set->modelImagesCountWithGrade(g), expected[g]) << "case " << c << ", grade " << g;
  }
}

TEST_F(KyImageSetTest, LargeFileFilterComparesBytes) {
  const auto day = local(2024, 3, 7);
  const KyLargeFileSizeImageSet set(
      kysettest::Records{record("small.jpg", day, 999), record("edge.jpg", day, 1000), record("big.jpg", day, 5000)},
      3);
  // The limit is exclusive: edge.jpg with 1000 bytes is not larger than 1000. The result keeps the
  // input order.
  EXPECT_EQ(names(set.imageModelsLargeThan(1000)), (Strings{"big.jpg"}));
  EXPECT_EQ(names(set.imageModelsLargeThan(0)), (Strings{"small.jpg", "edge.jpg", "big.jpg"}));
}

}  // namespace
