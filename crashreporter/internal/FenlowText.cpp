/*
 * Measures, cuts and formats strings, treating text as UTF-8 bytes without decoding code points.
 * Validation, counting and cutting share one step function, so they agree on where each character
 * starts, even in broken input. The home-folder replacement works on bytes and checks the
 * neighbours of a match. No state is kept between calls.
 */
#include "crashreporter/internal/FenlowText.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace fenlow {
namespace {

// Length of the sequence starting at s[i]; 1 for an invalid lead byte or a truncated sequence.
std::size_t seqLen(const std::string& s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes; a stray continuation
  // byte such as 0xA9 gives 0.
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n <= 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 1;
  return n;
}

}  // namespace

bool isValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = seqLen(s, i);
    // seqLen answers 1 for ASCII and for a broken sequence alike; the high bit tells them apart.
    if (n == 1 && c >= 0x80) return false;
    i += n;
  }
  return true;
}

std::size_t utf8Length(const std::string& s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += seqLen(s, i)) ++count;
  return count;
}

std::string utf8Prefix(const std::string& s, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t c = 0; c < chars && i < s.size(); ++c) i += seqLen(s, i);
  return s.substr(0, i);
}

std::string utf8Suffix(const std::string& s, std::size_t chars) {
  const std::size_t total = utf8Length(s);
  // Keeps total - chars from wrapping below zero. For "aéb" and 2, one character is skipped and
  // "éb" remains.
  if (total <= chars) return s;
  std::size_t i = 0;
  for (std::size_t c = 0; c < total - chars; ++c) i += seqLen(s, i);
  return s.substr(i);
}

std::string trimWhitespace(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string formatString(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // One byte more for the terminator vsnprintf writes; assign leaves it out of the result.
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(ap2);
  return out;
}

namespace {

// A byte that may continue a file or folder name (UTF-8 bytes of other scripts included).
bool continuesName(unsigned char c) {
  return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '+' || c >= 0x80;
}

}  // namespace

std::string withHomeAsTilde(const std::string& s, const std::string& home) {
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h.size() < 2 || h.front() != '/') return s;
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  for (std::size_t at = s.find(h); at != std::string::npos; at = s.find(h, at + 1)) {
    const std::size_t end = at + h.size();
    // A slash before the match also rules it out, since the match would then continue another
    // path.
    const bool startsPath = at == 0 || !(continuesName(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '/');
    // A full stop that ends a sentence ends the name too.
    const bool endsFolder = end == s.size() || !continuesName(static_cast<unsigned char>(s[end])) ||
                            (s[end] == '.' && (end + 1 == s.size() || !continuesName(static_cast<unsigned char>(s[end + 1]))));
    // A rejected match is not copied here: from stays put, so its text goes out with the next
    // append. With home "/home/al", "in /home/al." becomes "in ~.", but "/home/al.bak" stays.
    if (at < from || !startsPath || !endsFolder) continue;
    out.append(s, from, at - from);
    out += '~';
    from = end;
  }
  out.append(s, from, std::string::npos);
  return out;
}

}  // namespace fenlow
