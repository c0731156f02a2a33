#pragma once
// Reading template and widget files: JSON parsing without recursion on nesting, bounded while it parses (nesting,
// values and text are counted as the parser meets them, so a hostile file is refused after reading only what it
// takes to exceed a bound, and never costs a whole tree of millions of values), and the folder check every file
// name of a template goes through.
#include <rapidjson/document.h>

#include <string>

namespace anim {

// Template and widget files larger than this are refused.
inline constexpr long kMaxTemplateFileBytes = 64L << 20;
// Most JSON values (objects, arrays, numbers, strings, ...; keys not counted) one file, or one load with all its
// includes, may hold. The shipped styles hold under a thousand; a load makes at most bean::kMaxTemplateObjects
// objects of them anyway.
inline constexpr long kMaxTemplateValues = 1L << 20;
// Most bytes of strings and keys together one file (or one load) may hold. The text is copied into the tree and
// again into the template objects, so this bounds the memory a load takes, whatever the files' sizes.
inline constexpr long kMaxTemplateTextBytes = 16L << 20;

// True when `path`, with ".." and links resolved, lies inside `folder` (`path` need not exist).
bool pathInside(const std::string& path, const std::string& folder);

// The nesting depth of objects and arrays below and including `value`, measured without recursion; stops counting
// once `limit` is exceeded (the result is then limit + 1). For trees made after parsing (imports merged in).
int jsonDepth(const rapidjson::Value& value, int limit);

// Reads `path` into `document`: false when the file cannot be read (`error` = "unreadable"), is too large, is not
// JSON, has no object at its root, nests deeper than 32 or holds more values or text than the bounds above
// (`error` says which). Inside a load (bean::LoadScope) the values and text of every file it reads count together.
// The file is read as a stream: it is never held whole in memory.
bool readJsonFile(const std::string& path, rapidjson::Document& document, std::string* error);

}  // namespace anim
