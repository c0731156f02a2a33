#pragma once
// Names and limits of the keyed-archive layout (FORMAT.md). Internal to platform/data.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::internal::archive {

inline constexpr const char* kArchiverKey = "$archiver";
inline constexpr const char* kArchiverName = "NSKeyedArchiver";
inline constexpr const char* kVersionKey = "$version";
inline constexpr std::int64_t kArchiveVersion = 100000;
inline constexpr const char* kTopKey = "$top";
inline constexpr const char* kRootKey = "root";
inline constexpr const char* kObjectsTableKey = "$objects";
inline constexpr const char* kNullEntry = "$null";
inline constexpr const char* kClassKey = "$class";
inline constexpr const char* kClassNameKey = "$classname";
inline constexpr const char* kClassesKey = "$classes";
inline constexpr const char* kObjectsKey = "NS.objects";
inline constexpr const char* kKeysKey = "NS.keys";
inline constexpr const char* kTimeKey = "NS.time";
inline constexpr const char* kStringKey = "NS.string";
// Beside "NS.string" in a string entry of ours: the string's exact bytes, for text that is not UTF-8.
inline constexpr const char* kStringBytesKey = "NS.bytes";
inline constexpr const char* kDataKey = "NS.data";
inline constexpr const char* kUrlBaseKey = "NS.base";
inline constexpr const char* kUrlRelativeKey = "NS.relative";

// Nesting of objects and collections, writing and reading: deep enough for any record graph of ours, shallow
// enough that the recursion through encodeWithCoder/initWithCoder stays far from the end of a thread's stack.
inline constexpr unsigned kMaxDepth = 200;

// Keys of an object that begin with '$' would clash with the layout's own keys; they get one more '$'.
inline std::string escapeKey(std::string_view key) {
  if (!key.empty() && key[0] == '$') return "$" + std::string(key);
  return std::string(key);
}

}  // namespace platform::internal::archive
