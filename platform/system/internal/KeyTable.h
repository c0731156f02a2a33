#pragma once
// The key table file of the bundle: its information keys and its per-language text tables.
//
// Format (UTF-8 text, at most kMaxKeyTableBytes):
//   - one entry a line: the key, one TAB, the text; a line ends with LF (a CR before it is dropped);
//   - in key and text, "\t", "\n", "\r" and "\\" stand for TAB, LF, CR and a backslash; any other backslash stays;
//   - empty lines and lines starting with '#' are skipped; a line without a TAB is skipped (and counted);
//   - a later entry for the same key replaces the earlier one.
// A reader never fails on a bad line: it skips it. A file that is missing, unreadable or too large gives no table.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::internal {

inline constexpr std::size_t kMaxKeyTableBytes = 4 * 1024 * 1024;

struct KeyTable {
  std::map<std::string, std::string> entries;
  std::size_t skippedLines = 0;
};

KeyTable parseKeyTable(std::string_view text);
std::optional<KeyTable> readKeyTable(const std::filesystem::path& file);

}  // namespace platform::internal
