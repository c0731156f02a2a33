#include "platform/system/Collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(CollationTest, FileNamesCompareLikeTheFileManager) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  };
  const Row rows[] = {
      {"img2.jpg", "img10.jpg", -1},                 // numbers by value
      {"IMG_0009.JPG", "IMG_0010.JPG", -1},
      {"file 9", "file 10", -1},
      {"Img1.JPG", "img1.jpg", 0},                    // case does not count
      {"ＩＭＧ１.jpg", "IMG1.jpg", 0},                  // nor width
      {"caf\xC3\xA9.jpg", "cafe\xCC\x81.jpg", 0},     // composed and decomposed é
      {"cafe.jpg", "caf\xC3\xA9.jpg", -1},            // accents count
      {"a-b.jpg", "ab.jpg", -1},                      // punctuation counts
      {"a b.jpg", "ab.jpg", -1},
      {"a.jpg", "b.jpg", -1},
      {"", "a", -1},
      {"照片2.jpg", "照片10.jpg", -1},
      {"2024年3月", "2024年12月", -1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(compareFileNames(r.a, r.b), r.expected) << r.a << " vs " << r.b;
    EXPECT_EQ(compareFileNames(r.b, r.a), -r.expected) << r.b << " vs " << r.a;
    // The sort keys give the same order.
    const int byKey = fileNameSortKey(r.a) < fileNameSortKey(r.b) ? -1 : (fileNameSortKey(r.a) == fileNameSortKey(r.b) ? 0 : 1);
    EXPECT_EQ(byKey, r.expected) << r.a << " vs " << r.b << " by key";
  }

  std::vector<std::string> names = {"img10.jpg", "Img2.jpg", "img1.jpg", "img 3.jpg", "img-1.jpg", "img20.jpg"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return compareFileNames(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"img 3.jpg", "img-1.jpg", "img1.jpg", "Img2.jpg", "img10.jpg",
                                             "img20.jpg"}));
}

TEST(CollationTest, LocalizedCompareIsATotalOrderForPeople) {
  EXPECT_LT(localizedCompare("apple", "Banana"), 0);
  EXPECT_EQ(localizedCompare("same", "same"), 0);
  EXPECT_NE(localizedCompare("a", "A"), 0);
}

TEST(CollationTest, ContainmentIgnoresCaseAndDiacritics) {
  struct Row {
    const char* haystack;
    const char* needle;
    bool expected;
  };
  const Row rows[] = {
      {"/Users/ann/Pictures/Summer", "/pictures", true},
      {"Été à Paris", "ete a paris", true},
      {"Straße", "STRASSE", true},
      {"/Volumes/Ext/照片", "照片", true},
      {"/Volumes/Ext", "/volumes/", true},
      {"naïve", "naive", true},
      {"photos", "photo library", false},
      {"anything", "", true},
      {"", "x", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(containsIgnoringCaseAndDiacritics(r.haystack, r.needle), r.expected) << r.haystack << " / " << r.needle;
  }
}

}  // namespace
}  // namespace platform

TEST(CollationTest, NfcComposesDecomposedTextAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"cafe\xCC\x81.jpg", "caf\xC3\xA9.jpg"},           // e + combining acute -> é
      {"caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},            // already composed
      {"\xE3\x81\x8B\xE3\x82\x99", "\xE3\x81\x8C"},  // か + voiced mark -> が
      {"2019年5月1日", "2019年5月1日"},
      {"", ""},
      {"bad\xFF\xCC\x81", "bad\xFF\xCC\x81"},          // not UTF-8: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(platform::normalizedNFC(c.in), c.out) << c.in;
}
