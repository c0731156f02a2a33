#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlidePlayerControl.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowViewControllerDelegate.h"

namespace {

// A page as the player pages are made: no arguments, its own widget tree, itself as the player control.
class Page : public KyBaseSlideShowViewController, public KySlidePlayerControl {
 public:
  void setShowData(std::shared_ptr<KySlideShowData> data) override {
    ++documentsSet;
    KyBaseSlideShowViewController::setShowData(std::move(data));
  }
  KySlidePlayerControl* playerControl() override { return this; }
  void play() override { playing = true; }
  void resume() override { playing = true; }
  void pause() override { playing = false; }
  void stop() override {}
  void replay() override {}
  void previous() override {}
  void next() override {}
  void volumeUp() override {}
  void volumeDown() override {}
  void silentMode(bool) override {}
  bool isPlaying() const override { return playing; }

  bool playing = false;
  int documentsSet = 0;
};

class Editor : public KySlideShowViewControllerDelegate {
 public:
  void enterEditPlayerMode() override { ++edits; }
  int edits = 0;
};

TEST(KyBaseSlideShowViewControllerTest, TheBaseNeitherPlaysNorCommands) {
  KyBaseSlideShowViewController base;
  EXPECT_FALSE(base.isPlaying());
  base.pause();
  EXPECT_EQ(base.playerControl(), nullptr);
  EXPECT_FALSE(base.isNeedEdit());
  EXPECT_EQ(base.delegate(), nullptr);
  EXPECT_FALSE(base.showData());
  ASSERT_NE(base.view(), nullptr);  // a plain view without an interface file
}

TEST(KyBaseSlideShowViewControllerTest, APageHoldsItsDocumentAndAnswersThroughItsControl) {
  auto page = std::make_shared<Page>();
  Editor editor;
  page->setDelegate(&editor);
  const auto doc = std::make_shared<KySlideShowData>();
  KyBaseSlideShowViewController& asBase = *page;
  asBase.setShowData(doc);
  EXPECT_EQ(page->documentsSet, 1);
  EXPECT_EQ(asBase.showData(), doc);
  ASSERT_EQ(asBase.playerControl(), page.get());
  asBase.playerControl()->play();
  EXPECT_TRUE(asBase.isPlaying());
  asBase.pause();
  EXPECT_FALSE(asBase.isPlaying());
  asBase.delegate()->enterEditPlayerMode();
  EXPECT_EQ(editor.edits, 1);
}

}  // namespace
