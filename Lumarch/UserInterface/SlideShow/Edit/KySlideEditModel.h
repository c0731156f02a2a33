#pragma once
// The slide-show editor without widgets: the document being edited and its reference copy, the editor state, the
// five caption fields (their tags, fonts, placeholders, defaults and the 800-point limit), the strip's entry list
// and what its callbacks do to the document, and the numbers the editor's views take (count text, thumbnail
// height, face-row width). KySlideEditViewController binds it to the widgets; tests drive it directly.
//
// States (updateState): 2 playing over the whole view (after set-up, after finishing), 0 editing (the story
// page's edit button, a strip selection, the end of a preview), 1 previewing (the show button). Cancel and
// restore replace the document without changing the state.
//
// Main thread only. Text widths come from an injected measurer so the limit is tested without fonts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyImageItemModel;
class KyPickedLittleThing;
class KySlideShowData;

enum KySlideEditState : std::int64_t {
  KySlideEditStateEditing = 0,
  KySlideEditStatePreview = 1,
  KySlideEditStatePlaying = 2,
};

class KySlideEditModel {
 public:
  using Entries = std::vector<std::shared_ptr<KyImageItemModel>>;
  // The width in points of `text` in the system font of `fontSize` points.
  using TextMeasurer = std::function<double(const std::string& text, int fontSize)>;

  // The five caption fields, by tag.
  static constexpr int kTitleTag = 301;             // title page: title
  static constexpr int kAdditionalTag = 302;        // title page: subtitle
  static constexpr int kSignFirstTag = 303;         // title page: cover signature
  static constexpr int kSignLastTag = 304;          // closing page: signature
  static constexpr int kLastDescriptionTag = 305;   // closing page: closing words
  static constexpr double kMaxTextWidth = 800;
  static constexpr const char* kTooLongToast = "标题过长，我也是有限度的！";
  static constexpr const char* kCountFormat = "共%@张照片";
  static constexpr const char* kFewPhotosWarning = "影集照片数量不足，将影响播放效果。是否确认删除？";
  static constexpr const char* kSaveQuestion = "是否保存当前修改";

  KySlideEditModel();
  ~KySlideEditModel();

  // --- Document and album (set by the window before the page shows) ---
  const std::shared_ptr<KySlideShowData>& showData() const { return showData_; }
  void setShowData(std::shared_ptr<KySlideShowData> data) { showData_ = std::move(data); }
  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return littleThing_; }
  void setLittleThing(std::shared_ptr<KyPickedLittleThing> album) { littleThing_ = std::move(album); }

  // --- State ---
  std::int64_t state() const { return state_; }
  // Stores any value; the view applies states 0 to 2.
  void updateState(std::int64_t state) { state_ = state; }
  bool isPlayerShowing() const { return state_ == KySlideEditStatePreview; }

  // --- Reference document and changes ---
  // The stored document of the edited one's uuid when it has slides; else a new one made from the album (uuid,
  // title, subtitle, all its images), which also takes the edited document's closing words when nothing at all
  // was stored.
  std::shared_ptr<KySlideShowData> originalData() const;
  bool isShowDataChanged() const;
  // The document becomes the reference document (cancel, "一键复原").
  void reset();

  // --- Strip ---
  // The title page, every slide in order, the closing page.
  Entries thumbImageList() const;
  // The slides become the entries between the title page and the closing page.
  void dataDidChange(const Entries& entries);
  // "共%@张照片" with the number of photos of a strip of `entryCount` entries.
  static std::string countText(std::uint64_t entryCount);
  // Show and finish need at least one photo (cancel is always enabled).
  static bool canShowAndFinish(std::uint64_t entryCount) { return entryCount > 2; }
  // A photo is deleted at once while more than two remain; otherwise the user is warned first.
  static bool shouldDeleteAtOnce(std::uint64_t entryCount) { return entryCount > 4; }
  // Images chosen with the add button join the slides, before the closing page. Returns the strip index of the
  // first one added (nothing when none was given).
  std::optional<std::int64_t> addImages(const Entries& records);

  // --- Caption fields ---
  static double fontSizeForTag(int tag);          // 18 for an unknown tag
  static std::string placeholderForTag(int tag);  // empty for an unknown tag
  static std::string toastStringWhenNoContent(int tag);  // "标题不能为空！" / "签名不能为空！", else empty
  // The value a field falls back to when left empty: the album's title (301), the default signature (304).
  std::string defaultStringForTextFieldTag(int tag) const;
  // The document's value shown by the field of `tag`.
  std::string documentValueForTag(int tag) const;
  // The field's value copied into the document; an empty title or signature takes its default.
  void updateLastDataFromUI(int tag, const std::string& value);

  // The longest prefix of `text` not wider than `maxWidth` at `fontSize` (whole characters).
  static std::string substringOfString(const std::string& text, int fontSize, double maxWidth,
                                       const TextMeasurer& measure);
  // Typing: the value cut to 800 points; `cut` says whether anything was cut off (the toast then shows).
  struct Typed {
    std::string value;
    bool cut = false;
  };
  Typed textDidChange(int tag, const std::string& value) const;
  // End of editing: the value the field takes before it is copied into the document (empty 301 and 304 take
  // their defaults, with the toast text to show), trimmed of white space; an empty result shows the placeholder.
  struct Ended {
    std::string fieldValue;  // trimmed; empty: the placeholder shows
    std::string toast;       // empty: none
  };
  Ended textDidEndEditing(int tag, const std::string& value) const;
  static std::string trimmed(const std::string& text);
  void setTextMeasurer(TextMeasurer measure) { measure_ = std::move(measure); }
  const TextMeasurer& textMeasurer() const { return measure_; }

  // --- Transitions ---
  void enterEditPlayerMode() { state_ = KySlideEditStateEditing; }
  // The show button: true pauses a running preview (state stays 1), false starts one from the beginning (1).
  enum class ShowAction { PausePreview, StartPreview };
  ShowAction showButtonPressed(bool storyPlaying);
  // The story ended: back to editing when previewing (true), ignored otherwise.
  bool storyPlayerEnded();
  // A play style was chosen: leaves a preview for editing (true when it did) and stores the style.
  bool animateStyleChanged(std::int64_t styleId);
  // Finish: the document is saved and plays again.
  void exitEditMode();

  // --- Window ---
  // Closing asks whenever the document differs from the stored one, in every state (a style chosen while
  // playing is kept that way).
  bool shouldAskBeforeClosing() const { return isShowDataChanged(); }
  // The strip's height for a window `windowHeight` points high.
  static double thumbnailHeightForWindowHeight(double windowHeight);
  // The face row's width for `faces` shown faces (at most five).
  static double faceRowWidth(std::size_t faces);
  static constexpr std::size_t kMaxFaces = 5;

 private:
  std::shared_ptr<KySlideShowData> showData_;
  std::shared_ptr<KyPickedLittleThing> littleThing_;
  std::int64_t state_ = KySlideEditStatePlaying;
  TextMeasurer measure_;
};
