// The slide-show editor without widgets: its states, the caption fields' rules (the 800-point cut with a fake
// measurer, defaults, trimming), the reference document and the change check, and the strip's numbers.
#include <gtest/gtest.h>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditModel.h"

namespace {

// Every character (a UTF-8 lead byte) is 100 points wide at any size, times size / 10 for the size check.
double fakeWidth(const std::string& text, int fontSize) {
  int chars = 0;
  // Continuation bytes are left out, so a Chinese character counts once and not three times.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  // Width grows evenly with the font size, and 56 gives exactly 100 a character. Eight title
  // characters therefore land right on the 800 limit, which checks that the limit itself still
  // fits.
  return chars * 100.0 * fontSize / 56.0;
}

// Gives each test a three-picture album and a model that knows the album and the fake measurer.
// The model starts without a document, so a test that needs one sets it itself.
class KySlideEditModelTest : public GridTestFixture {
 protected:
  void SetUp() override {
    GridTestFixture::SetUp();
    // Done before any test body saves a document or looks one up.
    KySlideShowData::registerClass();
    a_ = recordFor("a.png", Qt::red);
    b_ = recordFor("b.png", Qt::green);
    c_ = recordFor("c.png", Qt::blue);
    album_ = std::make_shared<KyPickedLittleThing>(
        KyPickedLittleThing::Items{a_, b_, c_}, "album-1", KyPickedLittleThing::kTypeGroupPhotos,
        KyPickedLittleThing::Info{{"title", platform::Value("海边")}, {"subTitle", platform::Value("夏天")}});
    model_.setLittleThing(album_);
    model_.setTextMeasurer(fakeWidth);
  }
  std::shared_ptr<KyImageItemModel> recordFor(const std::string& name, QColor colour) {
    // The picture is really written by the fixture, so the entry stands on an existing file.
    return std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(writePicture(name, colour)));
  }
  // The document the window makes for the album when none is stored.
  std::shared_ptr<KySlideShowData> freshDocument() {
    auto doc = std::make_shared<KySlideShowData>();
    doc->setUuid(album_->uuid());
    doc->setTitle(album_->title());
    doc->setSubtitle(album_->subTitle());
    // The document shares the album's own entries, and its uuid and texts are the album's too.
    // This makes it equal to the reference the model builds when nothing is stored.
    doc->imageList() = album_->imageModels();
    return doc;
  }
  // Waits until queued database writes are done. Tests call it between save() and any lookup that
  // has to find the saved document.
  static void flush() { KyDatabaseManager::sharedDB().waitForQueuedWrites(); }

  std::shared_ptr<KyImageItemModel> a_, b_, c_;
  std::shared_ptr<KyPickedLittleThing> album_;
  KySlideEditModel model_;
};

TEST_F(KySlideEditModelTest, StatesFollowTheEditorsEvents) {
  model_.setShowData(freshDocument());
  EXPECT_EQ(model_.state(), KySlideEditStatePlaying);  // opening plays over the whole window
  model_.enterEditPlayerMode();
  EXPECT_EQ(model_.state(), KySlideEditStateEditing);
  // Returning false tells the caller that nothing changed, and the next line checks that the state
  // really stayed.
  EXPECT_FALSE(model_.storyPlayerEnded());  // an end while editing is ignored
  EXPECT_EQ(model_.state(), KySlideEditStateEditing);

  // Show: first press previews, second pauses, third restarts.
  EXPECT_EQ(model_.showButtonPressed(false), KySlideEditModel::ShowAction::StartPreview);
  EXPECT_EQ(model_.state(), KySlideEditStatePreview);
  EXPECT_TRUE(model_.isPlayerShowing());
  // Pausing keeps the preview state, which is why the press after it, with the story no longer
  // playing, starts the preview again.
  EXPECT_EQ(model_.showButtonPressed(true), KySlideEditModel::ShowAction::PausePreview);
  EXPECT_EQ(model_.state(), KySlideEditStatePreview);
  EXPECT_EQ(model_.showButtonPressed(false), KySlideEditModel::ShowAction::StartPreview);
  EXPECT_TRUE(model_.storyPlayerEnded());
  EXPECT_EQ(model_.state(), KySlideEditStateEditing);

  // A style chosen during a preview returns to editing with the style in the document.
  model_.showButtonPressed(false);
  EXPECT_TRUE(model_.animateStyleChanged(1408));
  EXPECT_EQ(model_.state(), KySlideEditStateEditing);
  // The stored value is read here and not slideAnimateType(), which answers with the default for a
  // style it does not know.
  EXPECT_EQ(model_.showData()->storedSlideAnimateType(), 1408);
  EXPECT_FALSE(model_.animateStyleChanged(1405));  // while editing: only the style
  EXPECT_EQ(model_.showData()->storedSlideAnimateType(), 1405);

  // Finishing saves and plays again.
  model_.exitEditMode();
  // The lookup below reads the store, so the save has to be finished first.
  flush();
  EXPECT_EQ(model_.state(), KySlideEditStatePlaying);
  ASSERT_TRUE(KySlideShowData::dataOfUUID("album-1"));
  model_.updateState(7);  // any other value is only stored
  EXPECT_EQ(model_.state(), 7);
}

// No document is set: typing is cut by the tag's font and the measurer alone, and textDidChange
// leaves any document untouched.
TEST_F(KySlideEditModelTest, TypingIsCutAt800Points) {
  // `kept` is the expected prefix and `cut` the expected flag. Rows that just fit stand beside
  // rows that are too long, because an error of one character would show only there.
  struct Row {
    int tag;
    std::string typed;
    std::string kept;
    bool cut;
  } rows[] = {
      // 56-point title: 100 points a character, 8 fit.
      {301, "12345678", "12345678", false},
      {301, "123456789", "12345678", true},
      {301, "一二三四五六七八九十", "一二三四五六七八", true},
      // 36 points: 64.3 points a character, 12 fit.
      {302, "abcdefghijklmn", "abcdefghijkl", true},
      {305, "abcdefghijkl", "abcdefghijkl", false},
      // 18 points: 32.1 points a character, 24 fit.
      {303, std::string(30, 'x'), std::string(24, 'x'), true},
      {304, std::string(24, 'y'), std::string(24, 'y'), false},
      {301, "", "", false},
  };
  // One character more would pass the limit in each font: 9 * 100 = 900, 13 * 64.3 = 836 and 25 *
  // 32.1 = 804.
  for (const auto& r : rows) {
    const auto typed = model_.textDidChange(r.tag, r.typed);
    EXPECT_EQ(typed.value, r.kept) << r.tag << " " << r.typed;
    EXPECT_EQ(typed.cut, r.cut) << r.tag << " " << r.typed;
  }
  // A prefix is measured whole, never a broken character.
  EXPECT_EQ(KySlideEditModel::substringOfString("é€😀", 10, 2, [](const std::string& s, int) {
              // With a limit of 2 the search first tries two characters, measures 5 and steps back
              // to one, which measures exactly 2 and fits.
              return static_cast<double>(s.size());  // bytes: 2, 5, 9
            }),
            "é");
}

TEST_F(KySlideEditModelTest, FieldsKnowTheirFontsPlaceholdersAndDefaults) {
  model_.setShowData(freshDocument());
  // Covers the five tags and 999, an unknown one, which gets the smallest font and no texts.
  struct Row {
    int tag;
    double font;
    std::string placeholder;
    std::string toast;
  } rows[] = {
      {301, 56, "请输入标题", "标题不能为空！"}, {302, 36, "请输入描述", ""}, {303, 18, "请输入文字", ""},
      {304, 18, "请输入签名", "签名不能为空！"}, {305, 36, "请输入描述", ""}, {999, 18, "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(KySlideEditModel::fontSizeForTag(r.tag), r.font) << r.tag;
    EXPECT_EQ(KySlideEditModel::placeholderForTag(r.tag), r.placeholder) << r.tag;
    EXPECT_EQ(KySlideEditModel::toastStringWhenNoContent(r.tag), r.toast) << r.tag;
  }
  EXPECT_EQ(model_.defaultStringForTextFieldTag(301), "海边");
  EXPECT_EQ(model_.defaultStringForTextFieldTag(304), KySlideShowData::alternativeSignInfo());
  // A subtitle has no fallback, so clearing it is allowed.
  EXPECT_EQ(model_.defaultStringForTextFieldTag(302), "");
}

TEST_F(KySlideEditModelTest, LeavingAFieldFillsDefaultsAndTrims) {
  model_.setShowData(freshDocument());
  // `field` is what the caption field takes on leaving, `toast` the message, and `document` the
  // value after that field is copied over. The last two columns can differ from the first: blanks
  // as a title leave the field empty while the document takes the album's title.
  struct Row {
    const char* name;
    int tag;
    std::string value;
    std::string field;
    std::string toast;
    std::string document;
  } rows[] = {
      {"cleared title", 301, "", "海边", "标题不能为空！", "海边"},
      {"title of spaces: placeholder, no toast", 301, "   ", "", "", "海边"},
      {"padded title", 301, "  日落 时分 \n", "日落 时分", "", "日落 时分"},
      {"cleared signature", 304, "", KySlideShowData::alternativeSignInfo(), "签名不能为空！",
       KySlideShowData::alternativeSignInfo()},
      {"cleared subtitle stays empty", 302, "", "", "", ""},
      {"cleared closing words stay empty", 305, "", "", "", ""},
      {"cover signature", 303, "小林", "小林", "", "小林"},
  };
  // All rows write into the same document, so each one checks only the value of its own tag.
  for (const auto& r : rows) {
    const auto ended = model_.textDidEndEditing(r.tag, r.value);
    EXPECT_EQ(ended.fieldValue, r.field) << r.name;
    EXPECT_EQ(ended.toast, r.toast) << r.name;
    // Same order as in the editor: the trimmed field value is copied, not the raw typed one.
    model_.updateLastDataFromUI(r.tag, ended.fieldValue);
    EXPECT_EQ(model_.documentValueForTag(r.tag), r.document) << r.name;
  }
}

TEST_F(KySlideEditModelTest, TheReferenceIsTheStoredDocumentElseTheAlbum) {
  // Nothing stored: the album's texts and images, and the edited document's closing words.
  auto doc = freshDocument();
  // Nothing has been saved at this point, so the reference has to come from the album.
  model_.setShowData(doc);
  auto reference = model_.originalData();
  EXPECT_EQ(reference->uuid(), "album-1");
  EXPECT_EQ(reference->title(), "海边");
  EXPECT_EQ(reference->subtitle(), "夏天");
  EXPECT_EQ(reference->imageList().size(), 3u);
  // Closing words are random for a new document. Without copying them, an untouched document would
  // already count as changed.
  EXPECT_EQ(reference->signDescription(), doc->signDescription());
  EXPECT_FALSE(model_.isShowDataChanged());

  doc->setTitle("改过的标题");
  EXPECT_TRUE(model_.isShowDataChanged());
  EXPECT_TRUE(model_.shouldAskBeforeClosing());
  // The edited title is dropped, as the model now holds a newly built document; `doc` still points
  // to the old one.
  model_.reset();
  EXPECT_EQ(model_.showData()->title(), "海边");
  EXPECT_FALSE(model_.isShowDataChanged());

  // A stored document with slides is the reference; its changes count against it.
  auto stored = freshDocument();
  // Two slides in another order than the album's, so the later checks can tell the stored document
  // from one built from the album.
  stored->imageList() = {c_, a_};
  stored->setTitle("存过的");
  stored->save();
  flush();
  // The edited document and the reference now both come from the store, so they start out equal.
  model_.setShowData(KySlideShowData::dataOfUUID("album-1"));
  EXPECT_FALSE(model_.isShowDataChanged());
  model_.showData()->setSignType(3);  // the placement does not count
  EXPECT_FALSE(model_.isShowDataChanged());
  model_.showData()->setSlideAnimateType(model_.showData()->slideAnimateType() + 12345);  // unknown: the default
  EXPECT_FALSE(model_.isShowDataChanged());
  // The same two slides as stored but swapped, which shows that their order counts as a change.
  model_.dataDidChange({KyImageItemModelForSlideEdit::headEntry(), a_, c_, KyImageItemModelForSlideEdit::tailEntry()});
  EXPECT_TRUE(model_.isShowDataChanged());
  model_.reset();
  EXPECT_EQ(model_.showData()->title(), "存过的");
  // Two slides and not three: the reset went to the stored document, not to the album.
  ASSERT_EQ(model_.showData()->imageList().size(), 2u);

  // A stored document without slides falls back to the album.
  auto empty = freshDocument();
  // Saved under the same uuid as the document above, so the lookup finds a document but no slides
  // in it.
  empty->imageList().clear();
  empty->save();
  flush();
  EXPECT_EQ(model_.originalData()->imageList().size(), 3u);
}

TEST_F(KySlideEditModelTest, TheStripMirrorsTheSlides) {
  model_.setShowData(freshDocument());
  auto entries = model_.thumbImageList();
  // Three slides plus the title and closing pages.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(KyImageItemModelForSlideEdit::entryType(entries.front().get()), KySlideEditEntryHead);
  EXPECT_EQ(KyImageItemModelForSlideEdit::entryType(entries.back().get()), KySlideEditEntryTail);
  // Compared as pointers: the strip holds the document's own entries, not copies of them.
  EXPECT_EQ(entries[1], a_);
  EXPECT_EQ(entries[3], c_);

  // Removes one slide and swaps the other two in a single change, as the whole list is written
  // back each time.
  model_.dataDidChange({entries[0], c_, a_, entries[4]});
  EXPECT_EQ(model_.showData()->imageList(), (KySlideEditModel::Entries{c_, a_}));
  // Only the two pages are left, the smallest strip the editor produces, and it must empty the
  // slides.
  model_.dataDidChange({entries[0], entries[4]});
  EXPECT_TRUE(model_.showData()->imageList().empty());

  // Added images join before the closing page.
  auto d = recordFor("d.png", Qt::yellow);
  // The slides were just emptied, so the first new one stands at 0 + 1 = 1, directly after the
  // title page. The null record is neither added nor counted.
  EXPECT_EQ(model_.addImages({d, nullptr}), 1);
  EXPECT_EQ(model_.showData()->imageList(), (KySlideEditModel::Entries{d}));
  EXPECT_EQ(model_.thumbImageList()[1], d);
  // An empty choice has no first index to report.
  EXPECT_FALSE(model_.addImages({}));

  // `entries` counts the two pages as well, so 5 means three photos. Row 4 marks the step where
  // deleting needs a warning, row 3 the last strip that can be shown, and row 0 checks that the
  // count does not wrap below zero.
  struct Count {
    std::uint64_t entries;
    std::string text;
    bool showAndFinish;
    bool deleteAtOnce;
  } counts[] = {{5, "共3张照片", true, true}, {4, "共2张照片", true, false}, {3, "共1张照片", true, false},
                {2, "共0张照片", false, false}, {0, "共0张照片", false, false}};
  for (const auto& c : counts) {
    EXPECT_EQ(KySlideEditModel::countText(c.entries), c.text) << c.entries;
    EXPECT_EQ(KySlideEditModel::canShowAndFinish(c.entries), c.showAndFinish) << c.entries;
    EXPECT_EQ(KySlideEditModel::shouldDeleteAtOnce(c.entries), c.deleteAtOnce) << c.entries;
  }
}

TEST_F(KySlideEditModelTest, WindowNumbers) {
  EXPECT_EQ(KySlideEditModel::thumbnailHeightForWindowHeight(600), 112);
  EXPECT_EQ(KySlideEditModel::thumbnailHeightForWindowHeight(768), 123);
  // 14 / 15 is cut to 0, so only the fixed 72 is left.
  EXPECT_EQ(KySlideEditModel::thumbnailHeightForWindowHeight(14), 72);
  // Seven faces count as five: 62 * 5 - 10 = 300.
  EXPECT_EQ(KySlideEditModel::faceRowWidth(7), 300);
  EXPECT_EQ(KySlideEditModel::faceRowWidth(2), 114);
  EXPECT_EQ(KySlideEditModel::faceRowWidth(0), 0);
}

TEST_F(KySlideEditModelTest, ClosingAsksInEveryStateOnceTheDocumentChanged) {
  model_.setShowData(freshDocument());
  // An unchanged document must not raise the question in any of the three states, which are set
  // directly here without going through the transitions.
  for (std::int64_t state : {0, 1, 2}) {
    model_.updateState(state);
    EXPECT_FALSE(model_.shouldAskBeforeClosing()) << state;
  }
  // A style chosen in the player while playing is a change too.
  model_.showData()->setSlideAnimateType(1408);
  // A style the document does not know reads back as the default and would be no change. The
  // expectation below therefore depends on whether 1408 is known.
  const bool styleKnown = model_.showData()->slideAnimateType() == 1408;
  for (std::int64_t state : {0, 1, 2}) {
    model_.updateState(state);
    EXPECT_EQ(model_.shouldAskBeforeClosing(), styleKnown || model_.isShowDataChanged()) << state;
  }
  // A new title counts whatever became of the style, so the answer is fixed from here on.
  model_.showData()->setTitle("新");
  model_.updateState(KySlideEditStatePlaying);
  EXPECT_TRUE(model_.shouldAskBeforeClosing());
  // Saved: nothing left to ask about.
  model_.exitEditMode();
  // After the write the stored document is the reference, and it carries the new title, so the two
  // are equal again.
  flush();
  EXPECT_FALSE(model_.shouldAskBeforeClosing());
}

}  // namespace
