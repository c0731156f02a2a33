/*
 * Builds set trees from small record lists and compares the sections' titles, dates and file
 * names, in order, with lists written out here or made by a plain sort. Grades are set on the
 * records, while a shot date reaches a tree through an exif summary saved in the shared database
 * before the build. Several inputs are given out of order, so the expected order has to come from
 * the factory. Month keys taken ahead of a build are checked against the tree the records
 * themselves give.
 */
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyDailyImageSet.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using kysettest::local;
using kysettest::names;
using kysettest::record;
using Strings = std::vector<std::string>;

class KyImageSetFactoryTest : public kyfstest::KyFSTest {
 protected:
  // Titles of the root's direct children in section order; deeper levels are not read. The root
  // must not be null.
  static Strings titles(const std::shared_ptr<KyImageSet>& root) {
    Strings out;
    for (const auto& s : root->childrenImageSets()) out.push_back(s->titleString());
    return out;
  }
};

// The same one-record list gives a tree for types 2 to 8, so the null for an empty list comes from
// its emptiness, and the null for the other types comes from the type.
TEST_F(KyImageSetFactoryTest, EmptyListsAndUnknownTypesGiveNoTree) {
  const kysettest::Records one = {record("a.jpg", local(2024, 1, 1))};
  for (const std::int64_t type : {-1, 0, 1, 9, 100}) EXPECT_EQ(KyImageSetFactory::buildImageSetWithModels(one, type), nullptr) << type;
  for (std::int64_t type = 2; type <= 8; ++type) {
    EXPECT_EQ(KyImageSetFactory::buildImageSetWithModels({}, type), nullptr) << type;
    EXPECT_NE(KyImageSetFactory::buildImageSetWithModels(one, type), nullptr) << type;
  }
  EXPECT_EQ(KyImageSetFactory::buildImageSetWithModels({}), nullptr);
  EXPECT_EQ(KyImageSetFactory::buildImageDailySetWithModels({}), nullptr);
}

// A record made again for a changed file can take the old one's place only when the grouping's keys are unchanged.
TEST_F(KyImageSetFactoryTest, ARecordTakesTheSamePlaceWhenTheKeysOfTheGroupingAgree) {
  // The record the cases are compared with; its 1000 bytes are size level 0. The grown one,
  // 3,500,000 bytes, is level 1, so type 2 alone moves it. June 2023 instead of January 2024 moves
  // a record in types 5, 7 and 8. A new name costs it the place in every type, even by file type,
  // where both are png.
  const auto old = record("a.png", local(2024, 1, 1), 1000);
  struct Case {
    const char* what;
    kysettest::Record fresh;
    std::vector<std::int64_t> sameIn;  // the grouping types where it takes the same place
  };
  const Case cases[] = {
      {"the same facts", record("a.png", local(2024, 1, 1), 1000), {2, 3, 4, 5, 6, 7, 8}},
      {"grown", record("a.png", local(2024, 1, 1), 3'500'000), {3, 4, 5, 6, 7, 8}},
      {"another date", record("a.png", local(2023, 6, 1), 1000), {2, 3, 4, 6}},
      {"another name", record("b.png", local(2024, 1, 1), 1000), {}},
  };
  // Types 1 and 9 are no groupings and stand in no sameIn list, so the answer for them must be
  // false even for two records with the same facts.
  for (const Case& c : cases)
    for (std::int64_t type = 1; type <= 9; ++type) {
      const bool same = std::find(c.sameIn.begin(), c.sameIn.end(), type) != c.sameIn.end();
      EXPECT_EQ(KyImageSetFactory::takesSamePlace(*old, *c.fresh, type), same) << c.what << ", type " << type;
    }
}

TEST_F(KyImageSetFactoryTest, SizeLevelsAreHalfOpenWithAnOpenTopSoNoFileIsLeftOut) {
  struct Case {
    std::int64_t bytes;
    const char* title;
  };
  // Several bounds are met from both sides: 999,999 is still level 0 and 1,000,000 is already
  // level 1. The last two counts reach or pass the 10 GB of the title and must stay in the top
  // level, which has no upper bound.
  const Case cases[] = {
      {0, "0 MB~1 MB"},
      {999'999, "0 MB~1 MB"},
      {1'000'000, "1 MB~10 MB"},
      {9'999'999, "1 MB~10 MB"},
      {10'000'000, "10 MB~50 MB"},
      {50'000'000, "50 MB~100 MB"},
      {100'000'000, "100 MB~500 MB"},
      {500'000'000, "500 MB~1 GB"},
      {999'999'999, "500 MB~1 GB"},
      {1'000'000'000, "1 GB~10 GB"},
      {10'000'000'000, "1 GB~10 GB"},
      {12'000'000'000, "1 GB~10 GB"},
  };
  kysettest::Records records;
  for (const auto& c : cases) {
    const auto tree = KyImageSetFactory::buildImageSetWithModels({record("f.jpg", local(2024, 1, 1), c.bytes)}, 2);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(titles(tree), (Strings{c.title})) << c.bytes;
    records.push_back(record(std::to_string(c.bytes) + ".jpg", local(2024, 1, 1), c.bytes));
  }

  // All together: largest level first, each level in ascending size, every file once.
  std::reverse(records.begin(), records.end());
  // The reversed list runs from 12,000,000,000 down to 0, so the ascending order inside a level
  // has to come from the build and not from the input.
  const auto tree = KyImageSetFactory::buildImageSetWithModels(records, 2);
  EXPECT_EQ(titles(tree), (Strings{"1 GB~10 GB", "500 MB~1 GB", "100 MB~500 MB", "50 MB~100 MB", "10 MB~50 MB",
                                   "1 MB~10 MB", "0 MB~1 MB"}));
  EXPECT_EQ(names(tree->childrenImageSets()[0]->images()),
            (Strings{"1000000000.jpg", "10000000000.jpg", "12000000000.jpg"}));
  // A size that matched no level would lower this count, and one that matched two would raise it.
  EXPECT_EQ(KyImageSet::traverseImageSet(tree).size(), records.size());
}

TEST_F(KyImageSetFactoryTest, GroupsByFileTypeInCodeOrderWithTheRestLast) {
  const auto day = local(2024, 1, 1);
  // The case of the extension does not matter: photo.JPG joins d.jpg. The spelling jpeg does not
  // count as JPG here, so b.jpeg goes to the last section together with x.heic.
  const kysettest::Records records = {record("x.heic", day), record("photo.JPG", day), record("a.png", day),
                                      record("b.jpeg", day), record("c.webp", day),   record("d.jpg", day)};
  const auto tree = KyImageSetFactory::buildImageSetWithModels(records, 3);
  ASSERT_NE(tree, nullptr);
  // The last title begins with four backspace characters, and they take part in the comparison.
  EXPECT_EQ(titles(tree), (Strings{"PNG", "JPG", "WEBP", "\b\b\b\b其他"}));
  const auto sections = tree->childrenImageSets();
  EXPECT_EQ(names(sections[1]->images()), (Strings{"photo.JPG", "d.jpg"}));
  EXPECT_EQ(names(sections[3]->images()), (Strings{"x.heic", "b.jpeg"}));
}

TEST_F(KyImageSetFactoryTest, GroupsByGradeOnlyForGradesThatOccur) {
  const auto day = local(2024, 1, 1);
  struct Case {
    const char* name;
    std::vector<std::int64_t> grades;  // of the records r0, r1, ...
    Strings titles;
    Strings lastSection;
  };
  // In the mixed case 7 is none of the three grades, so r3 joins r1 in the last section, and no
  // record has 2000, so its title is missing. With every record graded there is no section for the
  // rest, and the final one is 2000 with r0 and r2.
  const Case cases[] = {
      {"mixed", {3000, 0, 1000, 7}, {"好", "差", "未标记"}, {"r1.jpg", "r3.jpg"}},
      {"all graded", {2000, 1000, 2000}, {"好", "中"}, {"r0.jpg", "r2.jpg"}},
      {"none graded", {0, 0}, {"未标记"}, {"r0.jpg", "r1.jpg"}},
  };
  for (const auto& c : cases) {
    kysettest::Records records;
    for (std::size_t i = 0; i < c.grades.size(); ++i) {
      records.push_back(record("r" + std::to_string(i) + ".jpg", day));
      records.back()->setGrade(c.grades[i]);
    }
    const auto tree = KyImageSetFactory::buildImageSetWithModels(records, 4);
    ASSERT_NE(tree, nullptr) << c.name;
    EXPECT_EQ(titles(tree), c.titles) << c.name;
    EXPECT_EQ(names(tree->childrenImageSets().back()->images()), c.lastSection) << c.name;
  }
}

TEST_F(KyImageSetFactoryTest, MonthsAndDaysFollowLocalMidnightNewestFirst) {
  // jan.jpg and b.jpg are 40 minutes apart with local midnight between them. In a zone eight hours
  // ahead of UTC both moments fall on 31 January in UTC, so months cut by UTC would put them
  // together.
  const kysettest::Records records = {
      record("jan.jpg", local(2023, 1, 31, 23, 30)), record("undated.jpg", std::nullopt),
      record("b.jpg", local(2023, 2, 1, 0, 10)),     record("a.jpg", local(2023, 2, 1, 0, 10)),
      record("feb.jpg", local(2023, 2, 14, 9, 0)),
  };
  const auto months = KyImageSetFactory::buildImageSetWithModels(records, 5);
  ASSERT_NE(months, nullptr);
  const auto monthSets = months->childrenImageSets();
  ASSERT_EQ(monthSets.size(), 3u);
  // a.jpg and b.jpg share the time 00:10 and are given as b, a; the name settles the tie, so a.jpg
  // goes first.
  EXPECT_EQ(names(monthSets[0]->images()), (Strings{"feb.jpg", "a.jpg", "b.jpg"}));
  EXPECT_EQ(monthSets[0]->dateTime(), local(2023, 2, 1, 0, 0));
  EXPECT_EQ(monthSets[0]->titleString(), "2023年2月");
  EXPECT_EQ(names(monthSets[1]->images()), (Strings{"jan.jpg"}));
  EXPECT_EQ(monthSets[1]->dateTime(), local(2023, 1, 1, 0, 0));
  EXPECT_EQ(names(monthSets[2]->images()), (Strings{"undated.jpg"}));
  EXPECT_EQ(monthSets[2]->dateTime(), std::nullopt);
  EXPECT_NE(std::dynamic_pointer_cast<KyMonthlyImageSet>(monthSets[0]), nullptr);

  const auto days = KyImageSetFactory::buildImageDailySetWithModels(records);
  ASSERT_NE(days, nullptr);
  const auto daySets = days->childrenImageSets();
  // The same records by day: 14 February, 1 February, 31 January, then the undated one.
  ASSERT_EQ(daySets.size(), 4u);
  EXPECT_EQ(names(daySets[1]->images()), (Strings{"a.jpg", "b.jpg"}));
  const auto feb1 = std::dynamic_pointer_cast<KyDailyImageSet>(daySets[1]);
  ASSERT_NE(feb1, nullptr);
  EXPECT_EQ(feb1->day(), local(2023, 2, 1, 0, 0));
  EXPECT_EQ(feb1->dayString(), "2023年2月1日");
  EXPECT_EQ(daySets[2]->dateTime(), local(2023, 1, 31, 0, 0));
  EXPECT_EQ(daySets[3]->dateTime(), std::nullopt);
}

// Photos of one moment follow their names' bytes in both calendar trees: names alike in their first bytes and
// apart later, one name the start of another, letters of either case, and Chinese names (bytes above 0x7f).
TEST_F(KyImageSetFactoryTest, PhotosOfOneMomentFollowTheirNamesBytes) {
  const Strings given = {"IMG_12345.jpg", "IMG_1234.jpg", "照片.jpg", "IMG_12340.jpg", "IMG_1234", "Z.jpg",
                         "IMG_1234.JPG",  "a",            "照.jpg",   "IMG_1234.jpg.bak", "IMG_123",
                         // alike in their first 16 bytes and beyond
                         "IMG_20240305_100001.jpg", "IMG_20240305_100000_1.jpg", "IMG_20240305_100000.jpg",
                         "IMG_20240305_1000", "IMG_20240305_09.jpg"};
  // std::string compares its bytes as unsigned, so the Chinese names follow the ASCII ones.
  // IMG_1234 fills the first key word exactly and comes before IMG_1234.JPG, which comes before
  // IMG_1234.jpg because capital letters have the smaller bytes. IMG_20240305_100 is 16 bytes
  // long, so the four names starting with it can be told apart only by what lies beyond the two
  // words, while IMG_20240305_09.jpg already differs at byte 14.
  Strings expected = given;
  std::sort(expected.begin(), expected.end());
  kysettest::Records records;
  for (const auto& name : given) records.push_back(record(name, local(2024, 3, 5, 10, 0)));
  const struct {
    const char* tree;
    std::shared_ptr<KyImageSet> root;
  } cases[] = {{"months", KyImageSetFactory::buildImageSetWithModels(records, 5)},
               {"shot months", KyImageSetFactory::buildShotMonthSetWithModels(records)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    ASSERT_NE(c.root, nullptr);
    const auto sections = c.root->childrenImageSets();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(names(sections[0]->images()), expected);
  }
}

// The month keys a load takes with its records stand in for the records' own only while they still describe them:
// the tree is the one the records give (newest first, equal dates by name, equal names in the list's order,
// undated last), and a date, node or name changed after the keys were taken is read from the record.
TEST_F(KyImageSetFactoryTest, MonthKeysTakenBeforehandGiveTheRecordsOwnTree) {
  // The two moments are one second apart across a month's end, so a key off by a second could put
  // a record in the wrong month.
  const auto feb1 = local(2023, 2, 1, 0, 0, 0);
  const auto jan31Late = local(2023, 1, 31, 23, 59, 59);
  // The two b.jpg records, at places 1 and 5, agree in date and name, so their order can come from
  // the list alone. The names that start with IMG_20230201_000 share their first 16 bytes and have
  // to be compared further.
  kysettest::Records records = {
      record("IMG_20230201_000000_2.jpg", feb1), record("b.jpg", feb1), record("IMG_20230201_000000_10.jpg", feb1),
      record("undated-b.jpg", std::nullopt),     record("a.jpg", jan31Late), record("b.jpg", feb1),
      record("IMG_20230201_000000.jpg", feb1),   record("undated-a.jpg", std::nullopt),
      record("IMG_2023", feb1),                   record("c.jpg", local(2023, 2, 28, 23, 59, 59)),
  };
  // The order the tree must give, from the records themselves: a stable sort, then the months in turn.
  auto expected = [](kysettest::Records list) {
    std::stable_sort(list.begin(), list.end(), [](const kysettest::Record& a, const kysettest::Record& b) {
      const auto da = a->originalDate(), db = b->originalDate();
      if (da.has_value() != db.has_value()) return da.has_value();
      // Past the check above the dates are both present or both missing, so *db is valid whenever
      // da holds one. Two undated records fall through to the name: undated-a.jpg comes before
      // undated-b.jpg.
      if (da && *da != *db) return *da > *db;
      return a->fileName() < b->fileName();
    });
    return list;
  };
  auto flattened = [](const std::shared_ptr<KyImageSet>& root, Strings* monthTitles) {
    kysettest::Records out;
    monthTitles->clear();
    for (const auto& section : root->childrenImageSets()) {
      monthTitles->push_back(section->titleString());
      for (const auto& r : section->images()) out.push_back(r);
    }
    return out;
  };
  auto keysOf = [](const kysettest::Records& list) {
    KyImageSetFactory::CalendarKeys keys;
    // The revision is read before the keys. A change made in between then leaves them with an
    // outdated revision, and the build reads the records; a revision read afterwards could vouch
    // for keys older than the change.
    keys.revision = KyImageSetFactory::calendarKeyRevision();
    for (const auto& r : list) keys.keys.push_back(KyImageSetFactory::calendarKeyOfRecord(*r));
    return keys;
  };
  struct Case {
    const char* what;
    std::function<void(kysettest::Records&)> changeAfterTheKeys;
    Strings months;
  };
  // A new date moves a record to a section of its own: c.jpg goes to December 2022, b.jpg at place
  // 1 to November 2022. The last two cases keep the months, so a stale key could show only in the
  // order inside February. Renamed to IMG_2023, place 5 ties with place 8 and must come first. The
  // last title of each list belongs to the undated section.
  const Case cases[] = {
      {"nothing changed", [](kysettest::Records&) {}, {"2023年2月", "2023年1月", ""}},
      {"a record's date", [](kysettest::Records& r) { r[9]->setCreatedDateTime(local(2022, 12, 24)); },
       {"2023年2月", "2023年1月", "2022年12月", ""}},
      {"a node took its shot date",
       [](kysettest::Records& r) { r[1]->fileNode()->takeEarlierCreationDate(local(2022, 11, 2)); },
       {"2023年2月", "2023年1月", "2022年11月", ""}},
      {"a name", [](kysettest::Records& r) { r[5]->setFileName("IMG_2023"); }, {"2023年2月", "2023年1月", ""}},
      {"another node", [](kysettest::Records& r) { r[1]->setFileNode(kysettest::imageNode("z.jpg", local(2023, 2, 1))); },
       {"2023年2月", "2023年1月", ""}},
  };
  // Each record as its name and its place in the list (two records share a name).
  auto placed = [](const kysettest::Records& list, const kysettest::Records& order) {
    Strings out;
    for (const auto& r : order)
      out.push_back(r->fileName() + "@" + std::to_string(std::find(list.begin(), list.end(), r) - list.begin()));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kysettest::Records list;
    // Each case works on fresh records, so a change made in one does not carry over to the next.
    for (const auto& r : records) list.push_back(record(r->fileName(), r->createdDateTime()));
    auto keys = keysOf(list);
    c.changeAfterTheKeys(list);
    Strings months;
    const auto tree = KyImageSetFactory::buildImageSetWithModels(list, KyImageSetFactory::kGroupByMonth, keys);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(placed(list, flattened(tree, &months)), placed(list, expected(list)));
    EXPECT_EQ(months, c.months);
    const auto read = KyImageSetFactory::buildImageSetWithModels(list, KyImageSetFactory::kGroupByMonth);
    EXPECT_EQ(placed(list, flattened(read, &months)), placed(list, expected(list)));
    EXPECT_EQ(months, c.months);
  }
  // Keys of another list (one record fewer) are not used.
  auto keys = keysOf(records);
  // Nine keys for ten records. No record has changed since they were taken, so the count is what
  // rules them out.
  keys.keys.pop_back();
  Strings months;
  const auto tree = KyImageSetFactory::buildImageSetWithModels(records, KyImageSetFactory::kGroupByMonth, keys);
  EXPECT_EQ(placed(records, flattened(tree, &months)), placed(records, expected(records)));
}

TEST_F(KyImageSetFactoryTest, FileNamesSortLikeTheFileManagerInOneSection) {
  const auto day = local(2024, 1, 1);
  // Plain byte order would give Img2, a, b, img10, img9. The expected order ignores case and
  // compares the digits as numbers: 2, 9, 10.
  const kysettest::Records records = {record("img10.jpg", day), record("img9.jpg", day), record("Img2.jpg", day),
                                      record("b.jpg", day), record("a.jpg", day)};
  const auto tree = KyImageSetFactory::buildImageSetWithModels(records, 6);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->childrenCount(), 1u);
  const auto section = tree->childrenImageSets()[0];
  EXPECT_EQ(names(section->images()), (Strings{"a.jpg", "b.jpg", "Img2.jpg", "img9.jpg", "img10.jpg"}));
  EXPECT_FALSE(section->showImageCount());
}

TEST_F(KyImageSetFactoryTest, MonthTextsPreferTheShotDate) {
  // Created in May 2021 but shot in March 2020. The record is not handed the summary, so the build
  // can find the shot date only through the stored object, which has to be saved with the record's
  // inode before the tree is built.
  auto shot = record("shot.jpg", local(2021, 5, 10));
  auto exif = std::make_shared<KyExifInfoModel>();
  exif->iNode = shot->iNodeNumber();
  exif->resolvedState = KyExifInfoModel::kResolved;
  exif->shotDate = local(2020, 3, 15);
  KyDatabaseManager::sharedDB().syncSetObject(exif, exif->databaseKey());
  const kysettest::Records records = {record("may2.jpg", local(2021, 5, 20)), shot, record("may1.jpg", local(2021, 5, 1)),
                                      record("undated.jpg", std::nullopt)};
  for (const std::int64_t type : {7, 8}) {
    const auto tree = KyImageSetFactory::buildImageSetWithModels(records, type);
    ASSERT_NE(tree, nullptr) << type;
    const auto sections = tree->childrenImageSets();
    ASSERT_EQ(sections.size(), 3u) << type;
    // The month text has two digits, 05, where a month set's title reads 2023年2月. At this fixed
    // width, text order is also date order.
    EXPECT_EQ(sections[0]->dateString(), "2021年05月") << type;
    EXPECT_EQ(names(sections[0]->images()), (Strings{"may2.jpg", "may1.jpg"})) << type;  // input order
    EXPECT_EQ(sections[1]->dateString(), "2020年03月") << type;
    EXPECT_EQ(names(sections[1]->images()), (Strings{"shot.jpg"})) << type;
    EXPECT_EQ(names(sections[2]->images()), (Strings{"undated.jpg"})) << type;
    EXPECT_TRUE(sections[0]->showImageCount()) << type;
  }
}

// The city page's months: a photo's month is that of its shot date when its summary has one, else of its creation;
// inside a month the newest creation comes first, whatever the shot dates; undated photos end the list.
TEST_F(KyImageSetFactoryTest, ShotMonthsGroupByTheShotDateAndOrderByCreation) {
  auto shotOn = [](const kysettest::Record& r, platform::Date shot) {
    auto exif = std::make_shared<KyExifInfoModel>();
    exif->iNode = r->iNodeNumber();
    exif->resolvedState = KyExifInfoModel::kResolved;
    exif->shotDate = shot;
    KyDatabaseManager::sharedDB().syncSetObject(exif, exif->databaseKey());
    return r;
  };
  // Copied today (December 2026) from a trip in May and July 2024, beside a photo made in December itself.
  const kysettest::Records records = {
      shotOn(record("may-late-copied-first.jpg", local(2026, 12, 1)), local(2024, 5, 20)),
      record("december.jpg", local(2026, 12, 5)),
      shotOn(record("july.jpg", local(2026, 12, 2)), local(2024, 7, 20)),
      record("undated.jpg", std::nullopt),
      shotOn(record("may-early-copied-last.jpg", local(2026, 12, 3)), local(2024, 5, 1)),
  };
  // By creation alone the four dated records would share December 2026; the stored shot dates move
  // three of them to 2024.
  const auto tree = KyImageSetFactory::buildShotMonthSetWithModels(records);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(titles(tree), (Strings{"2026年12月", "2024年7月", "2024年5月", ""}));
  const auto sections = tree->childrenImageSets();
  ASSERT_EQ(sections.size(), 4u);
  // may-early was created on 3 December and may-late on the 1st, so may-early comes first although
  // it was shot 19 days before the other. Ordering by shot date would give the reverse.
  EXPECT_EQ(names(sections[2]->images()), (Strings{"may-early-copied-last.jpg", "may-late-copied-first.jpg"}));
  EXPECT_EQ(names(sections[3]->images()), (Strings{"undated.jpg"}));
  EXPECT_EQ(KyImageSetFactory::buildShotMonthSetWithModels({}), nullptr);
}

TEST_F(KyImageSetFactoryTest, JpegDayGroupsKeepFullDaysAndTheLastDay) {
  std::vector<std::shared_ptr<KyFSImageItem>> nodes;
  auto add = [&](int day, int count, const std::string& ext) {
    for (int i = 0; i < count; ++i)
      nodes.push_back(kysettest::imageNode("d" + std::to_string(day) + "_" + std::to_string(i) + ext,
                                           local(2024, 6, day, 10)));
  };
  // Day 20 keeps its 12 jpg files without the 3 png ones. Day 15 has 3 files, below the 10 a day
  // needs, and is dropped. Day 10 has 5 and stays because it is the last day.
  add(20, 12, ".jpg");
  add(20, 3, ".png");
  add(15, 3, ".JPEG");
  add(10, 5, ".jpeg");
  const auto days = KyImageSetFactory::buildImageDailySetWithFileNodes(nodes);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].size(), 12u);
  EXPECT_EQ(days[1].size(), 5u);
  // Equal dates by path, descending.
  EXPECT_EQ(days[0].front()->localPath(), "/photos/d20_9.jpg");
  EXPECT_TRUE(KyImageSetFactory::buildImageDailySetWithFileNodes({}).empty());
}

}  // namespace
