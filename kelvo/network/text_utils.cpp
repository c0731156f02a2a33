/*
 * Cuts text into pieces in one pass over the bytes, trims pieces in place and reads numbers
 * independently of the process locale. The splitter collects bytes into a piece and flushes it at
 * each delimiter outside quotes and at the end of the text; a flush cuts, trims, strips quotes and
 * appends, in this order. Splitter and trimmer share the double-byte test to step over two-byte
 * characters whole.
 */
#include "kelvo/network/text_utils.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

constexpr size_t kMaxPiece = 1023;

locale_t c_locale() {
  // Created on the first call and kept until the process ends; passing it to the _l functions
  // leaves the process locale untouched.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

bool is_blank(unsigned char c, char blank) { return c == static_cast<unsigned char>(blank) || c < 0x20; }

}  // namespace

bool is_quote_char(char c) { return c == '\'' || c == '"'; }

// A lead byte right before the terminator counts as a single byte, so callers that step by two
// never jump past the NUL.
bool is_double_byte_lead(const char* p) {
  const auto b = static_cast<unsigned char>(p[0]);
  return b >= 0x80 && b <= 0xFE && p[1] != '\0';
}

int trim_text(char* buf, char blank, bool double_byte) {
  size_t len = std::strlen(buf);
  size_t start = 0;
  while (start < len) {
    // The wide space has to be tested first, as its A1 would otherwise end the loop as the lead of
    // an ordinary character.
    if (double_byte && start + 1 < len && static_cast<unsigned char>(buf[start]) == 0xA1 &&
        static_cast<unsigned char>(buf[start + 1]) == 0xA1) {
      start += 2;
      continue;
    }
    if (double_byte && is_double_byte_lead(buf + start)) break;
    if (!is_blank(static_cast<unsigned char>(buf[start]), blank)) break;
    ++start;
  }
  if (start > 0) {
    std::memmove(buf, buf + start, len - start + 1);
    len -= start;
  }
  // Walk forward so a double-byte pair is never split when finding the last non-blank character.
  size_t end = 0;  // one past the last non-blank character
  size_t i = 0;
  while (i < len) {
    if (double_byte && is_double_byte_lead(buf + i)) {
      const bool wide_space = static_cast<unsigned char>(buf[i]) == 0xA1 &&
                              static_cast<unsigned char>(buf[i + 1]) == 0xA1;
      i += 2;
      if (!wide_space) end = i;
      continue;
    }
    if (!is_blank(static_cast<unsigned char>(buf[i]), blank)) end = i + 1;
    ++i;
  }
  buf[end] = '\0';
  return static_cast<int>(end);
}

int split_text(const char* text, std::vector<std::string>* out, const std::string& delims, bool trim,
               bool skip_empty, bool quotes, bool strip_quotes, bool double_byte) {
  if (!text || !*text) return 0;
  std::string piece;
  char quote = 0;
  auto flush = [&]() {
    char buf[kMaxPiece + 1];
    const size_t n = piece.size() < kMaxPiece ? piece.size() : kMaxPiece;
    std::memcpy(buf, piece.data(), n);
    buf[n] = '\0';
    if (trim || skip_empty) trim_text(buf, ' ', double_byte);
    std::string s(buf);
    // Runs after the trim, so a quote behind blanks is found. The closing quote is optional: 'ab
    // gives ab.
    if (quotes && strip_quotes && !s.empty() && is_quote_char(s[0])) {
      const char q = s[0];
      s.erase(0, 1);
      if (!s.empty() && s.back() == q) s.pop_back();
    }
    if (!(s.empty() && skip_empty)) out->push_back(std::move(s));
    piece.clear();
  };
  const char* p = text;
  for (;;) {
    const char c = *p;
    if (c == '\0') {
      flush();
      break;
    }
    // Comes before the quote and delimiter tests because the second byte may equal one of them.
    if (double_byte && is_double_byte_lead(p)) {
      piece.push_back(p[0]);
      piece.push_back(p[1]);
      p += 2;
      continue;
    }
    if (quotes && is_quote_char(c)) {
      if (quote == 0)
        quote = c;
      else if (quote == c)
        quote = 0;
      piece.push_back(c);
      ++p;
      continue;
    }
    if (quote == 0 && delims.find(c) != std::string::npos) {
      flush();
      ++p;
      continue;
    }
    piece.push_back(c);
    ++p;
  }
  return 0;
}

int32_t parse_int(const std::string& token) {
  errno = 0;
  // Out-of-range text saturates at the 64-bit limits, so the clamps below hold for any number of
  // digits.
  const long long v = strtoll_l(token.c_str(), nullptr, 10, c_locale());
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float parse_float(const std::string& token) {
  return static_cast<float>(strtod_l(token.c_str(), nullptr, c_locale()));
}

}  // namespace kelvo
