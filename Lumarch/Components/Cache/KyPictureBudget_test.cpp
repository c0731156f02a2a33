#include "Lumarch/Components/Cache/KyPictureBudget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Hold = KyPictureBudget::Hold;
constexpr std::uint64_t MB = 1ull << 20;

// Pictures by name with the hold each reports; dropping one records it and frees it (its entry would say Gone).
class Pictures {
 public:
  explicit Pictures(KyPictureBudget& budget) : budget_(budget) {}
  void add(const std::string& name, std::uint64_t bytes, Hold hold = Hold::Free,
           KyPictureBudget::Kind kind = KyPictureBudget::Kind::Full) {
    holds_[name] = hold;
    budget_.add(
        key(name), bytes, [this, name] { return holds_.at(name); },
        [this, name] {
          dropped_.push_back(name);
          holds_[name] = Hold::Gone;
        },
        kind);
  }
  void set(const std::string& name, Hold hold) { holds_[name] = hold; }
  const void* key(const std::string& name) {
    auto [it, added] = keys_.try_emplace(name, 0);
    return &it->second;
  }
  std::vector<std::string> takeDropped() { return std::exchange(dropped_, {}); }

 private:
  KyPictureBudget& budget_;
  std::map<std::string, Hold> holds_;
  std::map<std::string, int> keys_;  // stable addresses as keys
  std::vector<std::string> dropped_;
};

// A viewer's session in sizes: two windows' previews (8 MB each) and 24-megapixel full decodes (96 MB each).
TEST(KyPictureBudgetTest, DropsTheLeastRecentlyShownFirstAndKeepsWhatIsOnScreen) {
  KyPictureBudget budget(128 * MB);
  Pictures p(budget);
  p.add("a1", 8 * MB);
  p.add("a2", 8 * MB);
  p.add("a3", 8 * MB);
  p.add("fullA", 96 * MB, Hold::Held);  // window A zoomed into its picture
  EXPECT_EQ(budget.total(), 120 * MB);
  EXPECT_TRUE(p.takeDropped().empty());

  // A moves on: its full decode is no longer shown, and was shown last; a2 is shown again.
  p.set("fullA", Hold::Free);
  budget.touch(p.key("fullA"));
  budget.touch(p.key("a2"));
  p.add("a4", 16 * MB);  // 136 MB: the least recently shown goes
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(budget.total(), 128 * MB);

  // Window B zooms in: A's old full decode goes before anything shown more recently; B's own stays past the budget
  // alone if it must.
  p.add("fullB", 96 * MB, Hold::Held);
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"a3", "fullA"}));
  EXPECT_EQ(budget.total(), 8 * MB + 16 * MB + 96 * MB);
  p.add("fullB", 200 * MB, Hold::Held);  // the same picture listed again replaces its entry
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"a2", "a4"}));
  EXPECT_EQ(budget.total(), 200 * MB);
  EXPECT_EQ(budget.count(), 1u);
}

TEST(KyPictureBudgetTest, PicturesBehindTheFrontWindowGoOnlyWhenFreeOnesAreNotEnough) {
  KyPictureBudget budget(100 * MB);
  Pictures p(budget);
  p.add("behindA", 60 * MB, Hold::Behind);  // zoomed in a window behind
  p.add("preview", 10 * MB);
  p.add("held", 10 * MB, Hold::Held);
  p.add("front", 30 * MB, Hold::Held);  // 110 MB: the free preview is enough
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"preview"}));
  p.add("front2", 40 * MB, Hold::Held);  // 140 MB: only the picture behind can go
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"behindA"}));
  EXPECT_EQ(budget.total(), 80 * MB);
}

// Paging through 24-megapixel photos: the front window shows one in full (92 MB) and keeps screen-sized previews
// (5 MB) of its neighbours ready within a 96 MB budget.
TEST(KyPictureBudgetTest, AFullDecodeOnScreenDoesNotPushOutScreenSizedPictures) {
  using Kind = KyPictureBudget::Kind;
  constexpr auto kScreen = Kind::ScreenSized;
  struct Step {
    std::string name;
    std::uint64_t bytes;
    Hold hold;
    Kind kind;
    std::vector<std::string> dropped;
  };
  KyPictureBudget budget(96 * MB);
  Pictures p(budget);
  std::vector<Step> steps = {
      {"shown1", 5 * MB, Hold::Held, kScreen, {}},
      {"full1", 92 * MB, Hold::Held, Kind::Full, {}},
  };
  for (int i = 1; i <= 10; ++i) steps.push_back({"n" + std::to_string(i), 5 * MB, Hold::Free, kScreen, {}});
  steps.insert(steps.end(), {
      // Eight more previews: 95 MB of screen-sized pictures besides the full decode still fit; the ninth does not,
      // and the least recently shown preview goes, never the full decode on screen.
      {"m1", 5 * MB, Hold::Free, kScreen, {}},
      {"m2", 5 * MB, Hold::Free, kScreen, {}},
      {"m3", 5 * MB, Hold::Free, kScreen, {}},
      {"m4", 5 * MB, Hold::Free, kScreen, {}},
      {"m5", 5 * MB, Hold::Free, kScreen, {}},
      {"m6", 5 * MB, Hold::Free, kScreen, {}},
      {"m7", 5 * MB, Hold::Free, kScreen, {}},
      {"m8", 5 * MB, Hold::Free, kScreen, {}},
      {"m9", 5 * MB, Hold::Free, kScreen, {"n1"}},
      // A window behind zoomed into its photo: the newest entry stays, then goes before any preview.
      {"behindFull", 92 * MB, Hold::Behind, Kind::Full, {}},
      {"m10", 1 * MB, Hold::Free, kScreen, {"behindFull"}},
  });
  for (const Step& s : steps) {
    p.add(s.name, s.bytes, s.hold, s.kind);
    EXPECT_EQ(p.takeDropped(), s.dropped) << s.name;
  }
  EXPECT_EQ(budget.total(), 92 * MB + 96 * MB);
  EXPECT_TRUE(budget.contains(p.key("n2")));
  // The picture is paged on: its full decode is no longer on screen and goes before the previews, however recently
  // it was shown.
  p.set("full1", Hold::Free);
  budget.touch(p.key("full1"));
  p.add("full2", 92 * MB, Hold::Held);
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"full1"}));
  EXPECT_EQ(budget.total(), 92 * MB + 96 * MB);
  // Without a full decode held, screen-sized pictures fill the budget alone.
  p.set("full2", Hold::Free);
  budget.touch(p.key("m10"));
  EXPECT_FALSE(budget.trim());
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"full2"}));
  EXPECT_EQ(budget.total(), 96 * MB);
}

TEST(KyPictureBudgetTest, ReportsPicturesHeldForAMomentAndForgetsGoneOnes) {
  KyPictureBudget budget(20 * MB);
  Pictures p(budget);
  p.add("decoding", 15 * MB, Hold::Held);  // a decode still uses it
  p.add("new", 10 * MB);
  EXPECT_TRUE(p.takeDropped().empty());
  EXPECT_TRUE(budget.trim());  // past the budget until the decode lets go
  p.set("decoding", Hold::Free);
  EXPECT_FALSE(budget.trim());
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"decoding"}));
  // An owner that freed its picture is forgotten without a drop; removing an unknown key changes nothing.
  p.set("new", Hold::Gone);
  EXPECT_EQ(budget.total(), 0u);
  budget.remove(p.key("unknown"));
  EXPECT_TRUE(p.takeDropped().empty());
  EXPECT_EQ(budget.count(), 0u);
}

TEST(KyPictureBudgetTest, AMemoryWarningDropsEverythingNotHeldAndDropsMayChangeTheList) {
  KyPictureBudget budget(1000 * MB);
  Pictures p(budget);
  p.add("free", 10 * MB);
  p.add("behind", 20 * MB, Hold::Behind);
  p.add("held", 30 * MB, Hold::Held);
  p.add("newest", 5 * MB);
  // A drop that lists another picture (as a viewer loading again would) leaves a consistent list.
  budget.add(p.key("reentrant"), 1 * MB, [] { return Hold::Free; }, [&] { budget.remove(p.key("held")); });
  budget.trimAll();
  EXPECT_EQ(p.takeDropped(), (std::vector<std::string>{"free", "behind", "newest"}));
  EXPECT_EQ(budget.total(), 0u);  // "held" was removed by the re-entrant drop
  EXPECT_EQ(budget.count(), 0u);
}

}  // namespace
