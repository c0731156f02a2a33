#include "platform/system/Collation.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/bytestream.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <iterator>
#include <memory>
#include <string>

#include "platform/system/internal/IcuText.h"

namespace platform {

namespace {

std::unique_ptr<icu::Collator> makeFileNameCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !c) return nullptr;
  // Secondary strength drops case and width (tertiary differences) and keeps accents.
  c->setStrength(icu::Collator::SECONDARY);
  c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  // Non-ignorable: punctuation and spaces are significant, as in the file manager.
  c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

std::unique_ptr<icu::Collator> makeLocalizedCollator() {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::getDefault();
  // With no language set (LANG=C) ICU picks the POSIX locale, whose collation is code-point order ("B" before
  // "a"); people expect the root order there.
  if (std::string(loc.getVariant()) == "POSIX" || std::string(loc.getLanguage()).empty()) loc = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, status));
  if (U_FAILURE(status)) return nullptr;
  return c;
}

int compareWith(icu::Collator* c, std::string_view a, std::string_view b) {
  if (c == nullptr) return a < b ? -1 : (a == b ? 0 : 1);  // no collation data: byte order rather than nothing
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// Compatibility-decomposed, without nonspacing marks, case-folded.
icu::UnicodeString foldForSearch(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString decomposed = nfkd->normalize(internal::toIcu(s), status);
  if (U_FAILURE(status)) decomposed = internal::toIcu(s);
  icu::UnicodeString out;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    i += U16_LENGTH(c);
  }
  return out.foldCase();
}

}  // namespace

int compareFileNames(std::string_view a, std::string_view b) {
  thread_local std::unique_ptr<icu::Collator> collator = makeFileNameCollator();
  return compareWith(collator.get(), a, b);
}

std::size_t appendFileNameSortKey(std::string_view name, std::string& keys) {
  thread_local std::unique_ptr<icu::Collator> collator = makeFileNameCollator();
  if (!collator) {
    keys.append(name);
    return name.size();
  }
  // Most camera names are short ASCII, whose UTF-16 form is their bytes widened: no conversion object for them.
  char16_t ascii[64];
  icu::UnicodeString text;
  const char16_t* chars = ascii;
  int32_t length = static_cast<int32_t>(name.size());
  bool isAscii = name.size() <= std::size(ascii);
  for (std::size_t i = 0; isAscii && i < name.size(); ++i) {
    if (static_cast<unsigned char>(name[i]) >= 0x80) isAscii = false;
    else ascii[i] = static_cast<char16_t>(name[i]);
  }
  if (!isAscii) {
    text = internal::toIcu(name);
    chars = text.getBuffer();
    length = text.length();
  }
  const std::size_t start = keys.size();
  uint8_t buffer[128];
  int32_t n = collator->getSortKey(chars, length, buffer, static_cast<int32_t>(sizeof buffer));
  if (n <= 0) return 0;
  if (n <= static_cast<int32_t>(sizeof buffer)) {
    keys.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n - 1));  // without the final zero
  } else {
    keys.resize(start + static_cast<std::size_t>(n));
    n = collator->getSortKey(chars, length, reinterpret_cast<uint8_t*>(keys.data() + start), n);
    keys.resize(start + (n > 0 ? static_cast<std::size_t>(n - 1) : 0));
  }
  return keys.size() - start;
}

std::string fileNameSortKey(std::string_view name) {
  std::string key;
  appendFileNameSortKey(name, key);
  return key;
}

int localizedCompare(std::string_view a, std::string_view b) {
  thread_local std::unique_ptr<icu::Collator> collator = makeLocalizedCollator();
  return compareWith(collator.get(), a, b);
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  const icu::UnicodeString n = foldForSearch(needle);
  if (n.isEmpty()) return true;
  return foldForSearch(haystack).indexOf(n) >= 0;
}

std::string normalizedNFC(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return std::string(text);
  // Plain ASCII is already composed: skip the round trip for the common file name.
  bool ascii = true;
  for (const unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::string(text);  // not UTF-8: keep the bytes as they are
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace platform
