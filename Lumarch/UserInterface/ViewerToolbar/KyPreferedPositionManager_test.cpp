#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"

#include <gtest/gtest.h>

namespace {

const KyScreenRect kScreen{0, 0, 1440, 900};
const KyScreenRect kToolbar{625, 150, 190, 60};
const KyScreenRect kDeviceToolbar{500, 150, 436, 60};

void remember(KyPreferedPositionManager& m) {
  m.setImagePreviewScreen(kScreen);
  m.setPreviewToolbarPosition(kToolbar);
  m.setToolbarDevicePosition(kDeviceToolbar);
}

bool remembersAnything(const KyPreferedPositionManager& m) {
  return !(m.getImagePreviewScreenRect() == KyScreenRect{}) || !(m.getToolbarPreferedRect() == KyScreenRect{}) ||
         !(m.getDevicePreviewToolbarOriPoint() == KyScreenPoint{});
}

TEST(KyPreferedPositionManager, RemembersFramesAndOrigins) {
  KyPreferedPositionManager m;
  remember(m);
  EXPECT_EQ(m.getToolbarPreferedRect(), kToolbar);
  EXPECT_EQ(m.getPreviewToolbarOriPoint(), (KyScreenPoint{625, 150}));
  EXPECT_EQ(m.getDevicePreviewToolbarOriPoint(), (KyScreenPoint{500, 150}));
  EXPECT_EQ(m.getImagePreviewScreenRect(), kScreen);
  m.removePreviewToolbarPosition();
  EXPECT_EQ(m.getPreviewToolbarOriPoint(), (KyScreenPoint{}));
  EXPECT_EQ(m.getDevicePreviewToolbarOriPoint(), (KyScreenPoint{500, 150}));  // the others stay
}

// The memory goes when the last of the main window and the viewers closes, whichever comes last.
TEST(KyPreferedPositionManager, ForgetsOnlyWhenMainWindowAndEveryViewerAreClosed) {
  struct Step {
    enum Kind { kCount, kMainWindow } kind;
    std::int64_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool remembers;
  };
  const Case cases[] = {
      {"viewer closes while the main window is open", {{Step::kCount, 1}, {Step::kCount, 0}}, true},
      {"main window closes, then the last viewer",
       {{Step::kCount, 1}, {Step::kMainWindow, 1}, {Step::kCount, 0}},
       false},
      {"last viewer closes, then the main window", {{Step::kCount, 0}, {Step::kMainWindow, 1}}, false},
      {"main window closes while a viewer is open", {{Step::kCount, 2}, {Step::kMainWindow, 1}}, true},
      {"one of two viewers closes after the main window",
       {{Step::kCount, 2}, {Step::kMainWindow, 1}, {Step::kCount, 1}},
       true},
      {"main window set up again before the last viewer closes",
       {{Step::kCount, 1}, {Step::kMainWindow, 1}, {Step::kMainWindow, 0}, {Step::kCount, 0}},
       true},
  };
  for (const auto& c : cases) {
    KyPreferedPositionManager m;
    remember(m);
    for (const auto& s : c.steps) {
      if (s.kind == Step::kCount) {
        m.updateImagePreviewCount(s.value);
      } else {
        m.changeKyApplicationWindow(s.value != 0);
      }
    }
    EXPECT_EQ(remembersAnything(m), c.remembers) << c.name;
    if (!c.remembers) {
      EXPECT_EQ(m.getImagePreviewScreenRect(), KyScreenRect{}) << c.name;
      EXPECT_EQ(m.getToolbarPreferedRect(), KyScreenRect{}) << c.name;
    }
  }
}

TEST(KyPreferedPositionManager, ValidOriginIncludesEdges) {
  const KyScreenRect second{1440, -100, 1920, 1080};
  struct Case {
    const char* name;
    KyScreenRect screen;
    KyScreenPoint origin;
    bool valid;
  };
  const Case cases[] = {
      {"inside", kScreen, {100, 100}, true},
      {"bottom-left corner", kScreen, {0, 0}, true},
      {"right edge", kScreen, {1440, 10}, true},
      {"top edge", kScreen, {10, 900}, true},
      {"one point beyond the right edge", kScreen, {1441, 10}, false},
      {"one point above the top edge", kScreen, {10, 901}, false},
      {"left of the screen", kScreen, {-1, 10}, false},
      {"below the screen", kScreen, {10, -1}, false},
      {"second screen, below the primary's bottom", second, {1500, -50}, true},
      {"second screen, origin on the primary", second, {100, 100}, false},
  };
  for (const auto& c : cases) {
    // The width never matters: a toolbar reaching past the edge still counts as on the screen.
    EXPECT_EQ(KyPreferedPositionManager::isValidFrameScreen(c.screen, c.origin, 632), c.valid) << c.name;
    EXPECT_EQ(KyPreferedPositionManager::isValidFrameScreen(c.screen, c.origin, 0), c.valid) << c.name;
  }
}

}  // namespace
