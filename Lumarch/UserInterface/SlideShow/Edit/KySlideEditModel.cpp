/*
 * Holds the edited document, the album and the editor state, and applies the editor's rules to
 * them. Changes go straight into the edited document; a reference document is worked out afresh
 * whenever a comparison or a reset needs one. The strip's list is the slides with a page entry at
 * each end, and edits of that list are written back by position. A caption passes through
 * textDidChange while typed, then textDidEndEditing, and its result goes to updateLastDataFromUI.
 * Preview, editing and playing are one stored number that the transition methods move.
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditModel.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"

namespace {

// Byte offsets where the UTF-8 characters of `text` end (a broken sequence counts byte by byte).
std::vector<std::size_t> characterEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: the bytes C3 A9 E2 82 AC form characters of 2 and 3 bytes,
    // so the ends are 2 and 5.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts as single bytes, which keeps the reads
    // below in range.
    if (i + len > text.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    }
    i += len;
    ends.push_back(i);
  }
  return ends;
}

}  // namespace

KySlideEditModel::KySlideEditModel() = default;
KySlideEditModel::~KySlideEditModel() = default;

// --- Reference document and changes ---

std::shared_ptr<KySlideShowData> KySlideEditModel::originalData() const {
  const std::string uuid = showData_ ? showData_->uuid() : std::string();
  auto stored = KySlideShowData::dataOfUUID(uuid);
  // A stored document without slides is passed over, yet `stored` stays set, and the closing words
  // below depend on that.
  if (stored && !stored->imageList().empty()) return stored;
  auto made = std::make_shared<KySlideShowData>();
  if (littleThing_) {
    made->setUuid(littleThing_->uuid());
    made->setTitle(littleThing_->title());
    made->setSubtitle(littleThing_->subTitle());
    for (const auto& image : littleThing_->imageModels())
      if (image) made->imageList().push_back(image);
  }
  // Closing words are picked at random: without any stored document the edited one's words are the reference.
  if (!stored && showData_) made->setSignDescription(showData_->signDescription());
  return made;
}

bool KySlideEditModel::isShowDataChanged() const {
  if (!showData_) return false;
  // Never null: originalData returns either a document it has tested or one it has just made.
  const auto reference = originalData();
  return !showData_->isEqual(*reference);
}

// originalData runs while the edited document is still in place, so its closing words can be
// carried over. The pointer is then replaced; a copy taken from showData() earlier keeps the old
// document.
void KySlideEditModel::reset() { showData_ = originalData(); }

// --- Strip ---

KySlideEditModel::Entries KySlideEditModel::thumbImageList() const {
  Entries entries;
  entries.push_back(KyImageItemModelForSlideEdit::headEntry());
  if (showData_)
    for (const auto& slide : showData_->imageList()) entries.push_back(slide);
  entries.push_back(KyImageItemModelForSlideEdit::tailEntry());
  return entries;
}

void KySlideEditModel::dataDidChange(const Entries& entries) {
  if (!showData_) return;
  auto& slides = showData_->imageList();
  // `entries` must not be the document's own imageList(), because it would be emptied here before
  // it is copied.
  slides.clear();
  // The first and last entries are dropped by position, without checking that they are the pages.
  // Two entries or fewer mean no slides, and with none the iterators would leave the list.
  if (entries.size() > 2) slides.assign(entries.begin() + 1, entries.end() - 1);
}

std::string KySlideEditModel::countText(std::uint64_t entryCount) {
  // The count is unsigned, so subtracting from 0 or 1 would wrap to a huge number.
  const std::uint64_t photos = entryCount > 2 ? entryCount - 2 : 0;
  std::string text = kCountFormat;
  text.replace(text.find("%@"), 2, std::to_string(photos));
  return text;
}

std::optional<std::int64_t> KySlideEditModel::addImages(const Entries& records) {
  if (!showData_) return std::nullopt;
  std::optional<std::int64_t> first;
  auto& slides = showData_->imageList();
  for (const auto& record : records) {
    if (!record) continue;
    // Taken before the insertion: with three slides the strip holds them at 1 to 3, so the first
    // new one lands at 3 + 1 = 4. Null records are skipped first and do not shift it.
    if (!first) first = static_cast<std::int64_t>(slides.size()) + 1;  // after the title page
    slides.push_back(record);
  }
  return first;
}

// --- Caption fields ---

double KySlideEditModel::fontSizeForTag(int tag) {
  switch (tag) {
    case kTitleTag: return 56;
    case kAdditionalTag: return 36;
    case kSignFirstTag: return 18;
    case kSignLastTag: return 18;
    case kLastDescriptionTag: return 36;
    default: return 18;
  }
}

std::string KySlideEditModel::placeholderForTag(int tag) {
  switch (tag) {
    case kTitleTag: return "请输入标题";
    case kAdditionalTag: return "请输入描述";
    case kSignFirstTag: return "请输入文字";
    case kSignLastTag: return "请输入签名";
    case kLastDescriptionTag: return "请输入描述";
    default: return {};
  }
}

std::string KySlideEditModel::toastStringWhenNoContent(int tag) {
  if (tag == kTitleTag) return "标题不能为空！";
  if (tag == kSignLastTag) return "签名不能为空！";
  return {};
}

std::string KySlideEditModel::defaultStringForTextFieldTag(int tag) const {
  if (tag == kTitleTag) return littleThing_ ? littleThing_->title() : std::string();
  if (tag == kSignLastTag) return KySlideShowData::alternativeSignInfo();
  return {};
}

std::string KySlideEditModel::documentValueForTag(int tag) const {
  if (!showData_) return {};
  switch (tag) {
    case kTitleTag: return showData_->title();
    case kAdditionalTag: return showData_->subtitle();
    case kSignFirstTag: return showData_->headSignInfo();
    case kSignLastTag: return showData_->signInfo();
    case kLastDescriptionTag: return showData_->signDescription();
    default: return {};
  }
}

void KySlideEditModel::updateLastDataFromUI(int tag, const std::string& value) {
  if (!showData_) return;
  switch (tag) {
    case kTitleTag:
      showData_->setTitle(value);
      // Tested on the stored title after setting it. A title of blanks arrives here already
      // trimmed to nothing and becomes the album's title; without an album it stays empty.
      if (showData_->title().empty()) showData_->setTitle(defaultStringForTextFieldTag(kTitleTag));
      break;
    case kAdditionalTag: showData_->setSubtitle(value); break;
    case kSignFirstTag: showData_->setHeadSignInfo(value); break;
    case kSignLastTag:
      showData_->setSignInfo(value);
      if (showData_->signInfo().empty()) showData_->setSignInfo(defaultStringForTextFieldTag(kSignLastTag));
      break;
    case kLastDescriptionTag: showData_->setSignDescription(value); break;
    default: break;
  }
}

std::string KySlideEditModel::substringOfString(const std::string& text, int fontSize, double maxWidth,
                                                const TextMeasurer& measure) {
  // Without a measurer the text is returned uncut.
  if (text.empty() || !measure) return text;
  const auto ends = characterEnds(text);
  // Widths grow with the prefix, so the longest prefix that fits is found by halving.
  std::size_t lo = 0, hi = ends.size();  // prefixes of `lo` characters fit; of more than `hi` do not
  while (lo < hi) {
    // Rounded up so that each round shrinks the range; with lo 0 and hi 1, rounding down would
    // test 0 for ever. Nine characters of 100 points against 800 try 5, 7, 8 and 9, and end with
    // 8.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (measure(text.substr(0, ends[mid - 1]), fontSize) <= maxWidth) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // Not even the first character may fit, and then there is no end offset to look up.
  return lo == 0 ? std::string() : text.substr(0, ends[lo - 1]);
}

KySlideEditModel::Typed KySlideEditModel::textDidChange(int tag, const std::string& value) const {
  const std::string cut =
      substringOfString(value, static_cast<int>(fontSizeForTag(tag)), kMaxTextWidth, measure_);
  // The cut text is a prefix of the value, so comparing byte lengths is enough to tell whether
  // something was removed.
  return {cut, cut.size() != value.size()};
}

std::string KySlideEditModel::trimmed(const std::string& text) {
  auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string out = text.substr(b, e - b);
  // The ideographic space (U+3000) counts as white space too.
  static const std::string kIdeographic = "\xE3\x80\x80";
  while (out.rfind(kIdeographic, 0) == 0) out.erase(0, kIdeographic.size());
  while (out.size() >= kIdeographic.size() && out.compare(out.size() - 3, 3, kIdeographic) == 0)
    out.erase(out.size() - 3);
  // Removing one kind of space can uncover the other, as in a blank, U+3000, a blank and then "a",
  // so it repeats until nothing changes. Each repeat has a shorter text, so it ends.
  return out == text ? out : trimmed(out);
}

KySlideEditModel::Ended KySlideEditModel::textDidEndEditing(int tag, const std::string& value) const {
  Ended ended;
  std::string v = value;
  // Tested before trimming: a title of blanks gets no toast and an empty field, and its default
  // arrives only in updateLastDataFromUI.
  if (v.empty() && (tag == kTitleTag || tag == kSignLastTag)) {
    v = defaultStringForTextFieldTag(tag);
    ended.toast = toastStringWhenNoContent(tag);
  }
  ended.fieldValue = trimmed(v);
  return ended;
}

// --- Transitions ---

KySlideEditModel::ShowAction KySlideEditModel::showButtonPressed(bool storyPlaying) {
  // `storyPlaying` matters only during a preview. Pressing while a preview is paused falls through
  // and starts again.
  if (state_ == KySlideEditStatePreview && storyPlaying) return ShowAction::PausePreview;
  state_ = KySlideEditStatePreview;
  return ShowAction::StartPreview;
}

bool KySlideEditModel::storyPlayerEnded() {
  // A story can also end while playing over the whole view; the state then stays as it is.
  if (state_ != KySlideEditStatePreview) return false;
  state_ = KySlideEditStateEditing;
  return true;
}

bool KySlideEditModel::animateStyleChanged(std::int64_t styleId) {
  const bool leftPreview = state_ == KySlideEditStatePreview;
  // Only a preview is left; a style chosen while playing keeps that state.
  if (leftPreview) state_ = KySlideEditStateEditing;
  if (showData_) showData_->setSlideAnimateType(styleId);
  return leftPreview;
}

void KySlideEditModel::exitEditMode() {
  if (showData_) showData_->save();
  state_ = KySlideEditStatePlaying;
}

// --- Window ---

double KySlideEditModel::thumbnailHeightForWindowHeight(double windowHeight) {
  // The quotient is cut to a whole number before the addition: 768 / 15 = 51.2 becomes 51, giving
  // 123.
  return std::trunc(std::trunc(windowHeight / 15) + 72);
}

double KySlideEditModel::faceRowWidth(std::size_t faces) {
  const std::size_t n = std::min(faces, kMaxFaces);
  // 62 for each face less 10 once, so five faces take 300. No faces must give 0 and not -10.
  return n == 0 ? 0 : 62.0 * static_cast<double>(n) - 10;
}
