#pragma once
// Reading template and widget files: whole-file JSON parsing without recursion on nesting (the parser works
// iteratively and the nesting is measured with an explicit stack before anything walks the tree), and the folder
// check every file name of a template goes through.
#include <rapidjson/document.h>

#include <string>

namespace anim {

// Template and widget files larger than this are refused.
inline constexpr long kMaxTemplateFileBytes = 64L << 20;

// True when `path`, with ".." and links resolved, lies inside `folder` (`path` need not exist).
bool pathInside(const std::string& path, const std::string& folder);

// The nesting depth of objects and arrays below and including `value`, measured without recursion; stops counting
// once `limit` is exceeded (the result is then limit + 1).
int jsonDepth(const rapidjson::Value& value, int limit);

// Reads `path` into `document`: false when the file cannot be read (`error` = "unreadable"), is too large, is not
// JSON, has no object at its root or nests deeper than 32 (`error` says which).
bool readJsonFile(const std::string& path, rapidjson::Document& document, std::string* error);

}  // namespace anim
