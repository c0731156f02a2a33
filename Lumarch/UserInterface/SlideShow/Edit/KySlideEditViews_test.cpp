// The slide-show editor page on screen (offscreen): opening plays over the whole window, editing shows the cover,
// captions and strip, previews and their end, the caption rules through the fields, adding photos, the few-photos
// warning, the close question and the placeholders' look. The story page is a recording stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"
#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditThumbnailCollectionView.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditViewController.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/ui/Windows.h"

namespace {

// The story page as the editor drives it.
class RecordingPlayer : public KyBaseSlideShowViewController {
 public:
  // Logging and clearing the flag go together: after this, isPlaying() answers false, and the
  // preview test expects the next click on the show button to start over rather than pause again.
  void pause() override {
    calls.push_back("pause");
    playing = false;
  }
  bool isPlaying() const override { return playing; }
  // The base class takes the document first, so a "data" entry in the log means the page already
  // holds it.
  void setShowData(std::shared_ptr<KySlideShowData> data) override {
    KyBaseSlideShowViewController::setShowData(std::move(data));
    calls.push_back("data");
  }
  // The log keeps the order of calls. Tests read back() for the latest one, or clear it first to
  // see just what one action causes.
  std::vector<std::string> calls;
  // The page counts as playing from birth, before any setup closure has run.
  bool playing = true;
};

// Each test gets an editor in a shown 1280 by 768 window, on an album of three photos and a
// document with the same photos. The player page comes from a factory that logs what the editor
// asks of it. Tests act by calling the editor's own methods, then compare its state, widgets and
// the log. The factory and the open panel are static hooks on the editor class, so they outlast a
// test unless TearDown clears them.
class KySlideEditViewsTest : public GridTestFixture {
 protected:
  void SetUp() override {
    GridTestFixture::SetUp();
    KySlideShowData::registerClass();
    // Installed before the editor exists, since the opening test finds player_ already filled with
    // no further call. The lambda holds this, which is why TearDown has to remove it.
    KySlideEditViewController::setPlayerPageFactory([this](KySlideEditViewController&) {
      auto page = std::make_shared<RecordingPlayer>();
      // A second owner besides the editor, so the log stays readable for as long as the fixture
      // lives.
      player_ = page;
      KySlideEditViewController::PlayerPage p;
      p.page = page;
      // The closures go through player_ at the time of the call, so they log to the page made
      // last. Both set playing, as starting a story would.
      p.previewStorySetup = [this] {
        player_->calls.push_back("preview");
        player_->playing = true;
      };
      p.playStorySetup = [this] {
        player_->calls.push_back("play");
        player_->playing = true;
      };
      return p;
    });
    // Solid colours make a photo recognisable by one pixel: the cover test picks the second photo
    // and looks for green.
    for (auto [name, colour] : {std::pair{"a.png", QColor(Qt::red)}, {"b.png", QColor(Qt::green)},
                                {"c.png", QColor(Qt::blue)}})
      photos_.push_back(std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(writePicture(name, colour))));
    album_ = std::make_shared<KyPickedLittleThing>(
        KyPickedLittleThing::Items(photos_), "album-7", KyPickedLittleThing::kTypeGroupPhotos,
        KyPickedLittleThing::Info{{"title", platform::Value("海边")}, {"subTitle", platform::Value("夏天")}});
    // The document carries the album's uuid, title and subtitle, but is not written to the
    // database here. A test that later finds "album-7" stored therefore knows that the editor
    // saved it.
    auto doc = std::make_shared<KySlideShowData>();
    doc->setUuid(album_->uuid());
    doc->setTitle(album_->title());
    doc->setSubtitle(album_->subTitle());
    // This copies the list but shares the photo models, so removing a slide from the document
    // leaves photos_ with its three entries.
    doc->imageList() = photos_;
    editor_ = std::make_shared<KySlideEditViewController>();
    // Album and document are set before view() is first asked for below, so the page is built with
    // its contents at hand.
    editor_->setLittleThing(album_);
    editor_->setShowData(doc);
    window_.resize(1280, 768);
    editor_->view()->setParent(&window_);
    editor_->view()->setGeometry(0, 0, 1280, 768);
    // A Qt widget reports isVisible() only when its ancestors are shown too, so without this every
    // visibility check expecting true would fail.
    window_.show();
  }
  // The open-panel hook goes because a test's lambda may refer to its locals. The editor goes
  // while window_, which holds its view, still exists.
  void TearDown() override {
    KySlideEditViewController::setOpenPanelForTesting(nullptr);
    editor_.reset();
    KySlideEditViewController::setPlayerPageFactory(nullptr);
    GridTestFixture::TearDown();
  }
  // Runs the main loop while waiting, so that work delivered there, such as the cover image, can
  // arrive. A plain loop over the condition would block it.
  static bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }
  // Null when no sheet is attached, and also when the attached one is not a message box, so it
  // serves as a check that no question is open.
  QMessageBox* sheet() { return qobject_cast<QMessageBox*>(platform::Windows::attachedSheet(&window_)); }
  // Finds the button by its exact text. False means either no question or no such button, so
  // ASSERT_TRUE(answer(...)) checks both at once.
  bool answer(const char* title) {
    QMessageBox* box = sheet();
    if (!box) return false;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == QString::fromUtf8(title)) {
        // click() runs directly connected handlers before it returns, which lets the tests look at
        // the outcome on the next line.
        b->click();
        return true;
      }
    }
    return false;
  }
  // Flattens the strip into names for comparing its order. The opening and closing pages are
  // entries of the same list: with three photos the head is index 0, the photos are 1 to 3 and the
  // tail is 4. The index numbers in the tests below follow from this.
  std::vector<std::string> stripNames() {
    std::vector<std::string> out;
    for (const auto& e : editor_->thumbCollectionView()->editedData()) {
      const auto t = KyImageItemModelForSlideEdit::entryType(e.get());
      out.push_back(t == KySlideEditEntryHead ? "head" : t == KySlideEditEntryTail ? "tail" : e->fileName());
    }
    return out;
  }
  // The toast view is shared, so this reads whatever message was set last. Each expected text
  // below differs from the one before it, so an old message can't pass for a new one.
  std::string toastText() {
    auto* label = KyToastCustomView::kyToastView().toastTitleLabel();
    return label ? label->text().toStdString() : std::string();
  }

  // Declared first and so destroyed last, after the editor and the player page whose views are
  // placed inside it.
  QWidget window_;
  std::vector<std::shared_ptr<KyImageItemModel>> photos_;
  std::shared_ptr<KyPickedLittleThing> album_;
  std::shared_ptr<KySlideEditViewController> editor_;
  std::shared_ptr<RecordingPlayer> player_;
};

TEST_F(KySlideEditViewsTest, OpeningPlaysOverTheWholeWindowAndTheEditButtonOpensEditing) {
  EXPECT_EQ(editor_->state(), KySlideEditStatePlaying);
  ASSERT_TRUE(player_);
  EXPECT_TRUE(player_->isNeedEdit());
  QWidget* pv = player_->view();
  EXPECT_EQ(pv->parentWidget(), editor_->view());
  // Filling the whole view means 0, 0, 1280, 768 here, with no room left for the editing controls.
  EXPECT_EQ(pv->geometry(), editor_->view()->rect());
  EXPECT_TRUE(pv->isVisible());
  EXPECT_FALSE(editor_->finishButton()->isVisible());

  editor_->enterEditPlayerMode();
  EXPECT_EQ(editor_->state(), KySlideEditStateEditing);
  EXPECT_FALSE(pv->isVisible());
  EXPECT_EQ(player_->calls.back(), "pause");
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"head", "a.png", "b.png", "c.png", "tail"}));
  // The count covers photos alone: the strip has five entries, but its two end pages are left out.
  EXPECT_EQ(editor_->thumbnailTextField()->text().toStdString(), "共3张照片");
  for (QWidget* b : std::vector<QWidget*>{editor_->finishButton(), editor_->cancelButton(), editor_->showButton()}) {
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->isEnabled());
  }
  // The image name tells which mode the button is in: this one offers to start a preview, the
  // pause image appears while a preview runs.
  EXPECT_EQ(editor_->showButtonImageName(), "little_thing_edit_show");
  EXPECT_TRUE(editor_->bgView()->isVisible());
  EXPECT_TRUE(editor_->slideHeadContentView()->isVisible());
  EXPECT_FALSE(editor_->slideTailContentView()->isVisible());
  // Fields are looked up by tag. In these tests 301 is the title, 302 the subtitle and 304 the
  // signature.
  EXPECT_EQ(editor_->textFieldForTag(301)->text().toStdString(), "海边");
  EXPECT_EQ(editor_->textFieldForTag(302)->text().toStdString(), "夏天");
  EXPECT_TRUE(editor_->coverImage().isNull());  // no photo chosen yet
  EXPECT_EQ(editor_->thumbnailScrollView()->height(), 123);
}

TEST_F(KySlideEditViewsTest, SelectingPagesShowsPhotosOnTheCoverAndThePagesPanels) {
  editor_->enterEditPlayerMode();
  // Index 2 is b.png, the green photo, because the opening page takes index 0.
  editor_->thumbCollectionView()->freshLayoutForSelectedIndex(2);
  EXPECT_FALSE(editor_->bgView()->isVisible());
  // The cover may arrive after the selection call has returned, so the test waits for it before
  // reading any pixel.
  ASSERT_TRUE(spin([&] { return !editor_->coverImage().isNull(); }));
  const QImage cover = editor_->coverImage();
  EXPECT_EQ(cover.pixelColor(cover.width() / 2, cover.height() / 2), QColor(Qt::green));
  editor_->onEditSlideTailButtonClicked();
  // The closing page follows the head and three photos: 1 + 3 gives index 4.
  EXPECT_EQ(editor_->thumbCollectionView()->selectedIndex(), 4);
  EXPECT_TRUE(editor_->slideTailContentView()->isVisible());
  EXPECT_FALSE(editor_->slideHeadContentView()->isVisible());
  EXPECT_FALSE(editor_->coverImage().isNull());  // the closing page keeps the cover
}

TEST_F(KySlideEditViewsTest, ShowPreviewsPausesRestartsAndReturnsToEditingAtTheEnd) {
  editor_->enterEditPlayerMode();
  // Drops the entries from opening and from entering edit mode, so the comparison below sees the
  // effect of the click alone.
  player_->calls.clear();
  editor_->onshowButtonclicked();
  EXPECT_EQ(editor_->state(), KySlideEditStatePreview);
  EXPECT_EQ(editor_->showButtonImageName(), "little_thing_edit_play_pause");
  // The order matters: the page gets the edited document before the preview starts, otherwise it
  // would play the former contents.
  EXPECT_EQ(player_->calls, (std::vector<std::string>{"data", "preview"}));
  // The page that filled the window is moved into the preview area; no second player is made.
  EXPECT_EQ(player_->view()->parentWidget(), editor_->previewBgView());
  EXPECT_TRUE(player_->view()->isVisible());
  EXPECT_FALSE(editor_->coverImageView()->isVisible());
  EXPECT_FALSE(editor_->bgView()->isVisible());

  editor_->onshowButtonclicked();  // playing: pause
  EXPECT_EQ(player_->calls.back(), "pause");
  EXPECT_EQ(editor_->state(), KySlideEditStatePreview);
  EXPECT_EQ(editor_->showButtonImageName(), "little_thing_edit_show");
  editor_->onshowButtonclicked();  // paused: from the beginning
  EXPECT_EQ(player_->calls.back(), "preview");

  // Called by hand, because the recording page has no story that could run to its end.
  editor_->storyEnded();
  EXPECT_EQ(editor_->state(), KySlideEditStateEditing);
  EXPECT_EQ(editor_->showButtonImageName(), "little_thing_edit_show");
  EXPECT_TRUE(editor_->coverImageView()->isVisible());

  // A style chosen during a preview returns to editing with the style in the document.
  editor_->onshowButtonclicked();
  // The style has to reach the stored value in the document, and the last log entry "data" shows
  // that the page was handed the document again afterwards.
  editor_->animateStyleChanged(1408);
  EXPECT_EQ(editor_->state(), KySlideEditStateEditing);
  EXPECT_EQ(editor_->showData()->storedSlideAnimateType(), 1408);
  EXPECT_EQ(player_->calls.back(), "data");
}

TEST_F(KySlideEditViewsTest, FinishingSavesAndPlaysAgain) {
  editor_->enterEditPlayerMode();
  // No end-of-editing call follows, so exitEditMode() itself must take over text still sitting in
  // a field.
  editor_->textFieldForTag(301)->setText(QString::fromUtf8("新标题"));
  editor_->exitEditMode();
  // Saving goes through a write queue. Reading the record before the queue is empty could miss it.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(editor_->state(), KySlideEditStatePlaying);
  // Leaving edit mode starts the full play, not the preview, and the page moves back from the
  // preview area to the whole view.
  EXPECT_EQ(player_->calls.back(), "play");
  EXPECT_EQ(player_->view()->parentWidget(), editor_->view());
  EXPECT_FALSE(editor_->finishButton()->isVisible());
  EXPECT_FALSE(editor_->bgView()->isVisible());
  auto stored = KySlideShowData::dataOfUUID("album-7");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title(), "新标题");
  EXPECT_EQ(stored->imageList().size(), 3u);
}

TEST_F(KySlideEditViewsTest, CaptionFieldsCutLongTextAndRefillEmptyTitles) {
  editor_->enterEditPlayerMode();
  KyTextField* title = editor_->textFieldForTag(301);
  title->setText(QString(200, QChar(0x6D77)));  // far wider than 800 points at 56
  // The handler is called directly, in place of the notification that typing would bring.
  editor_->controlTextDidChange(301);
  EXPECT_LT(title->text().size(), 200);
  EXPECT_GT(title->text().size(), 0);
  // The limit applies to the measured width of the text, not to its number of characters.
  EXPECT_LE(KySlideEditViewController::getStringSizeWithString(title->text().toStdString(), 56).width(), 800);
  EXPECT_EQ(toastText(), "标题过长，我也是有限度的！");
  // The field is 15 wider than its text: a title cut to 790 would give a field of 805.
  EXPECT_NEAR(editor_->textFieldWidth(301),
              KySlideEditViewController::getStringSizeWithString(title->text().toStdString(), 56).width() + 15, 0.01);

  title->setText("");
  // An empty title is refilled at once from the album, in the field and in the document, with a
  // message. The spaces-only case below differs: there the field stays empty and just the document
  // gets the title.
  editor_->controlTextDidEndEditing(301);
  EXPECT_EQ(title->text().toStdString(), "海边");
  EXPECT_EQ(editor_->showData()->title(), "海边");
  EXPECT_EQ(toastText(), "标题不能为空！");

  title->setText("   ");
  editor_->controlTextDidEndEditing(301);  // spaces only: the placeholder, the album's title in the document
  EXPECT_EQ(title->text().toStdString(), "");
  EXPECT_EQ(title->placeholderText().toStdString(), "请输入标题");
  EXPECT_EQ(editor_->showData()->title(), "海边");

  KyTextField* sign = editor_->textFieldForTag(304);
  sign->setText("");
  editor_->controlTextDidEndEditing(304);
  // The signature has no album value to fall back on, so the document class supplies the
  // replacement.
  EXPECT_EQ(sign->text().toStdString(), KySlideShowData::alternativeSignInfo());
  EXPECT_EQ(toastText(), "签名不能为空！");
}

TEST_F(KySlideEditViewsTest, EmptyCaptionsShowTheirPlaceholdersFaintly) {
  // Cleared before editing begins, because the fields take their text from the document on entry;
  // the fixture's subtitle would otherwise hide the placeholder.
  editor_->showData()->setSubtitle("");
  editor_->enterEditPlayerMode();
  KyTextField* subtitle = editor_->textFieldForTag(302);
  EXPECT_EQ(subtitle->placeholderText().toStdString(), "请输入描述");
  // An empty field is measured by its placeholder at size 36. Measured by its own text it would
  // shrink to the 15 points of margin.
  EXPECT_GE(editor_->textFieldWidth(302),
            KySlideEditViewController::getStringSizeWithString("请输入描述", 36).width() + 15);
  // A focused field may draw its caret, whose bright pixels would be counted as text.
  subtitle->clearFocus();
  const QImage empty = subtitle->grab().toImage();
  int faint = 0, bright = 0;
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width(); ++x) {
      // Grey runs from 0 to 255. A pixel of 120 counts as faint only, one of 230 counts as both,
      // and the background must be pure black to count as neither.
      const int v = qGray(empty.pixel(x, y));
      if (v > 200) ++bright;
      if (v > 0) ++faint;
    }
  EXPECT_EQ(bright, 0);  // the placeholder is faint, never white
  EXPECT_GT(faint, 0);   // but it is there
  subtitle->setText(QString::fromUtf8("夏天"));
  const QImage filled = subtitle->grab().toImage();
  bright = 0;
  for (int y = 0; y < filled.height(); ++y)
    for (int x = 0; x < filled.width(); ++x)
      if (qGray(filled.pixel(x, y)) > 200) ++bright;
  EXPECT_GT(bright, 0);  // typed text is white
}

TEST_F(KySlideEditViewsTest, AddedImagesJoinBeforeTheClosingPage) {
  editor_->enterEditPlayerMode();
  const auto added = writePicture("d.png", Qt::yellow);
  // The panel answers with a picture and a text file. One new strip entry, four photos in the
  // document and one image model show that the text file was passed over.
  KySlideEditViewController::setOpenPanelForTesting(
      [&](QWidget*) { return std::vector<std::string>{added.string(), (dir_ / "notes.txt").string()}; });
  editor_->onClickAddImageButton();
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"head", "a.png", "b.png", "c.png", "d.png", "tail"}));
  ASSERT_EQ(editor_->showData()->imageList().size(), 4u);
  EXPECT_EQ(editor_->showData()->imageList().back()->filePath(), added);
  // This list holds the photos added in this session, unlike the document's list, which now has
  // all four.
  EXPECT_EQ(editor_->imageModels().size(), 1u);
  // Index 4 is now d.png itself; the closing page has moved on to 5.
  EXPECT_EQ(editor_->thumbCollectionView()->selectedIndex(), 4);
  EXPECT_EQ(editor_->thumbnailTextField()->text().toStdString(), "共4张照片");
}

TEST_F(KySlideEditViewsTest, DeletingOneOfTheLastTwoPhotosWarnsFirst) {
  editor_->enterEditPlayerMode();
  auto* strip = editor_->thumbCollectionView();
  // Index 1 is the first photo. Each removal moves the next one into that place, so the same call
  // deletes a, then b, then c.
  strip->model().slideEditItemDelete(strip->editedData()[1]);  // three left: at once
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"head", "b.png", "c.png", "tail"}));
  EXPECT_FALSE(sheet());
  strip->model().slideEditItemDelete(strip->editedData()[1]);
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->text().toStdString(), "影集照片数量不足，将影响播放效果。是否确认删除？");
  // Still head, two photos and tail: the question alone removes nothing.
  EXPECT_EQ(stripNames().size(), 4u);
  ASSERT_TRUE(answer("一键复原"));  // the album's slides come back
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"head", "a.png", "b.png", "c.png", "tail"}));
  EXPECT_EQ(editor_->showData()->imageList().size(), 3u);

  // Back at three photos, this first call deletes at once; the second finds two left and asks.
  strip->model().slideEditItemDelete(strip->editedData()[1]);
  strip->model().slideEditItemDelete(strip->editedData()[1]);
  ASSERT_TRUE(answer("确认删除"));
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"head", "c.png", "tail"}));
  EXPECT_EQ(editor_->thumbnailTextField()->text().toStdString(), "共1张照片");
  strip->model().slideEditItemDelete(strip->editedData()[1]);
  ASSERT_TRUE(answer("确认删除"));
  EXPECT_EQ(editor_->thumbnailTextField()->text().toStdString(), "共0张照片");
  // With no photos there is nothing to preview or to finish, but cancelling must stay possible or
  // the user would be stuck in the editor.
  EXPECT_FALSE(editor_->showButton()->isEnabled());
  EXPECT_FALSE(editor_->finishButton()->isEnabled());
  EXPECT_TRUE(editor_->cancelButton()->isEnabled());
}

TEST_F(KySlideEditViewsTest, ClosingAsksWheneverTheDocumentChanged) {
  // Unchanged: closes at once, in every state.
  EXPECT_TRUE(editor_->windowShouldClose(&window_));
  // A style chosen in the player while playing is still asked about.
  editor_->showData()->setTitle("播放时改的");
  // False means not yet: the question opens as a sheet, and its answer closes the window later.
  EXPECT_FALSE(editor_->windowShouldClose(&window_));
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->text().toStdString(), "是否保存当前修改");
  ASSERT_TRUE(answer("是"));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  ASSERT_TRUE(KySlideShowData::dataOfUUID("album-7"));
  EXPECT_EQ(KySlideShowData::dataOfUUID("album-7")->title(), "播放时改的");
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(editor_->windowShouldClose(&window_));  // answered: the close goes through
}

TEST_F(KySlideEditViewsTest, ClosingWhileEditingWithNoLosesTheChanges) {
  editor_->enterEditPlayerMode();
  editor_->textFieldForTag(302)->setText(QString::fromUtf8("改了"));
  // Ending the edit carries the text into the document, which makes it differ from what was
  // loaded.
  editor_->controlTextDidEndEditing(302);
  EXPECT_FALSE(editor_->windowShouldClose(&window_));
  ASSERT_TRUE(answer("否"));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  // Nothing in this test had stored the album before, so a missing record proves that answering no
  // wrote nothing.
  EXPECT_FALSE(KySlideShowData::dataOfUUID("album-7"));
  EXPECT_FALSE(window_.isVisible());
}

TEST_F(KySlideEditViewsTest, ResizingAndFacesSizeTheStripAndTheFaceRow) {
  // Called directly with a proposed size. The strip follows that size: 112 at a height of 600,
  // against 123 at 768.
  editor_->windowWillResize(&window_, QSizeF(1000, 600));
  EXPECT_EQ(editor_->thumbnailHeight(), 112);
  EXPECT_EQ(editor_->thumbnailScrollView()->height(), 112);
  EXPECT_EQ(editor_->thumbCollectionView()->height(), 112);

  // Seven faces of which one has a picture; the other six are null images and must still get their
  // place in the row.
  std::vector<QImage> seven(7);
  QImage face(20, 20, QImage::Format_RGB32);
  face.fill(Qt::magenta);
  seven[0] = face;
  editor_->enterEditPlayerMode();
  editor_->updateCoverFaceInfo(seven);
  // The widths fit 62 a face less 10: seven faces count as five, 5 * 62 - 10 = 300, and two give 2
  // * 62 - 10 = 114.
  EXPECT_EQ(editor_->peopleRowWidth(), 300);
  EXPECT_EQ(editor_->peopleContentView()->width(), 300);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(editor_->peopleButton(i)->isVisible()) << i;
  const QImage grab = editor_->peopleButton(1)->grab().toImage();
  EXPECT_EQ(grab.pixelColor(grab.width() / 2, grab.height() / 2), QColor(Qt::magenta));  // the avatar, round
  // A round picture leaves the corner free, so the colour must be missing here although the centre
  // has it.
  EXPECT_NE(grab.pixelColor(1, 1), QColor(Qt::magenta));
  editor_->updateCoverFaceInfo({face, face});
  EXPECT_EQ(editor_->peopleRowWidth(), 114);
  EXPECT_FALSE(editor_->peopleButton(3)->isVisible());
}

// The story engine's player as the story page drives it: no rendering, a view to embed.
class StillStoryPlayer : public KySlideStoryPlayer {
 public:
  // The delegate is kept but not called from this class, so a story here does not end by itself.
  void setDelegate(OvraStoryPlayerDelegate* d) override { delegate = d; }
  QWidget* playerView() override { return view; }
  void setThemeFile(const std::string&) override {}
  void setMediaItems(std::vector<std::shared_ptr<OvraStoryAsset>>) override {}
  void setFilter(const std::string&) override {}
  void play() override { playing = true; }
  void pause() override { playing = false; }
  void seekTo(float) override {}
  void refreshFrame() override {}
  bool isPlaying() const override { return playing; }
  double duration() const override { return 30; }
  void destroy() override {}
  OvraStoryPlayerDelegate* delegate = nullptr;
  QWidget* view = new QWidget;  // the page owns it once embedded
  bool playing = false;
};

TEST_F(KySlideEditViewsTest, TheStoryPagesEditButtonOpensEditingAndShowPreviewsInIt) {
  StillStoryPlayer* player = nullptr;
  std::shared_ptr<KySlideStoryViewController> story;
  // Replaces the fixture's factory for editors made from now on; editor_ already has its recording
  // page.
  KySlideEditViewController::setPlayerPageFactory([&](KySlideEditViewController&) {
    story = std::make_shared<KySlideStoryViewController>(
        [&] {
          auto p = std::make_shared<StillStoryPlayer>();
          // A plain pointer for looking in; the story page owns the player. It stays null until
          // the page asks for one, hence the check before it is used.
          player = p.get();
          return p;
        },
        [] { return std::make_unique<KySlideShowAudioCore>(); });
    // The closures are stored beside the page. Holding it weakly, they can't keep it alive once
    // its owners let go, and they do nothing afterwards.
    std::weak_ptr<KySlideStoryViewController> weak = story;
    KySlideEditViewController::PlayerPage page;
    page.page = story;
    page.previewStorySetup = [weak] {
      if (auto s = weak.lock()) s->previewStorySetup();
    };
    page.playStorySetup = [weak] {
      if (auto s = weak.lock()) s->playStorySetup();
    };
    return page;
  });
  auto editor = std::make_shared<KySlideEditViewController>();
  editor->setLittleThing(album_);
  editor->setShowData(editor_->showData());
  QWidget window;
  window.resize(1280, 768);
  editor->view()->setParent(&window);
  editor->view()->setGeometry(0, 0, 1280, 768);
  window.show();
  ASSERT_TRUE(story);
  EXPECT_TRUE(story->isNeedEdit());
  EXPECT_EQ(story->view()->parentWidget(), editor->view());
  ASSERT_TRUE(story->toolbarViewController());
  // Goes through the story page's own toolbar handler instead of enterEditPlayerMode(), which
  // tests the link from that page back to the editor.
  story->toolbarViewEditButtonDidClicked(story->toolbarViewController()->toolBarView(),
                                         story->toolbarViewController()->editButton());
  EXPECT_EQ(editor->state(), KySlideEditStateEditing);
  editor->onshowButtonclicked();
  EXPECT_EQ(editor->state(), KySlideEditStatePreview);
  ASSERT_TRUE(player);
  EXPECT_EQ(story->view()->parentWidget(), editor->previewBgView());  // the story plays in the preview area
  EXPECT_TRUE(player->playing);
  // window was declared after editor and would be destroyed before it, taking the editor's view
  // along. Letting the editor go first keeps the order right.
  editor.reset();
}

}  // namespace
