#include "Lumarch/Components/People/KyFaceDragMerge.h"

#include <utility>

#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"

namespace {
std::string storedName(const std::shared_ptr<KyFigureItemModel>& p) {
  if (!p || !p->figureAvatarLabel()) return {};
  return KyFaceClusterUtils::faceLabelDispalyNameForLabel(*p->figureAvatarLabel()).value_or("");
}

std::string cleaned(const std::string& field, const std::shared_ptr<KyFigureItemModel>& person) {
  if (field.empty()) return storedName(person);
  const auto trimmed = KyFaceDragMerge::trimSpacesAndTabs(field);
  return trimmed.empty() ? field : trimmed;
}
}  // namespace

namespace {
// The desktop's white space within a line: the tab and every space separator (Unicode Zs: the plain, no-break,
// ideographic U+3000 and typographic spaces). Line ends are not among them.
bool isLineSpace(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
// The code point starting at `i` and its length in bytes; a broken sequence reads as one byte of its own.
std::pair<char32_t, std::size_t> decodeAt(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 0x2) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, n};
}
}  // namespace

std::string KyFaceDragMerge::trimSpacesAndTabs(const std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, n] = decodeAt(text, begin);
    if (!isLineSpace(c)) break;
    begin += n;
  }
  // From the end: step back to the start of each code point (continuation bytes are 10xxxxxx).
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 0x2) --start;
    const auto [c, n] = decodeAt(text, start);
    if (start + n != end || !isLineSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

KyFaceDragMerge::Names KyFaceDragMerge::updateDisplayName(const std::string& leftField,
                                                          const std::string& rightField) const {
  if (!isPair()) return {leftField, rightField};
  Names n;
  n.right = cleaned(rightField, figureList_[1]);
  n.left = cleaned(leftField, figureList_[0]);
  if (!n.left.empty() && n.right.empty()) n.right = n.left;
  return n;
}

bool KyFaceDragMerge::merge(const std::string& rightName) const {
  if (!isPair() || !figureList_[0]->figureAvatarLabel() || !figureList_[1]->figureAvatarLabel()) return false;
  const std::int64_t dragged = *figureList_[0]->figureAvatarLabel();
  const std::int64_t target = *figureList_[1]->figureAvatarLabel();
  if (dragged == target) return false;
  if (!KyFaceClusterUtils::mergePersonLabels({dragged, target}, target)) return false;
  if (!rightName.empty()) KyFaceClusterUtils::setFaceLabelDisplayName(rightName, static_cast<std::int32_t>(target));
  return true;
}
