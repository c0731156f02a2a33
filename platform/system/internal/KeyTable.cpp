/*
 * Turns key table text into a map: the file is read whole, cut into lines, and each line is split
 * at its first TAB before both halves are unescaped.
 */
#include "platform/system/internal/KeyTable.h"

#include <fstream>
#include <system_error>

namespace platform::internal {

namespace {

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[i + 1];
      // NUL marks an unknown escape, whose backslash is then copied as it stands: "\q" stays two
      // characters.
      const char r = n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n == '\\' ? '\\' : '\0';
      if (r != '\0') {
        out += r;
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

KeyTable parseKeyTable(std::string_view text) {
  KeyTable table;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      ++table.skippedLines;
      continue;
    }
    // Splitting comes before unescaping, so an escaped "\t" in a key does not end it, and later
    // raw TABs stay in the text.
    table.entries[unescape(line.substr(0, tab))] = unescape(line.substr(tab + 1));
  }
  return table;
}

std::optional<KeyTable> readKeyTable(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxKeyTableBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The file may have shrunk since its size was taken, so only the bytes actually read are kept.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parseKeyTable(text);
}

}  // namespace platform::internal
