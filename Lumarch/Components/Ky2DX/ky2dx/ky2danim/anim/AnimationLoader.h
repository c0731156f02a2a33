#pragma once
// Template and widget files into engine objects: the file's shared fragments ("imports", pulled into objects by
// "import") are merged, then the root "type" chooses the template player. Every failure is a null result; why a
// file was refused is logged and, for callers that want it, returned.
#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>

namespace bean {
class BNWidget;
}

namespace anim {

class Animation2Base;

using ImportTable = std::map<std::string, rapidjson::Value>;

// A new template player for the file, ready to be prepared, or null. `error` (optional) receives the reason.
Animation2Base* loadAnimation2Template(int id, const char* path, std::string* error = nullptr);
std::shared_ptr<bean::BNWidget> loadWidget(int id, const char* path, std::string* error = nullptr);

// Builds the import table from the root's "imports" and applies it. False when the merge runs away (an import
// that imports itself at some depth, or more copied values than a template may hold).
bool resolveImports(rapidjson::Document::AllocatorType& allocator, rapidjson::Value& root);
bool applyImports(rapidjson::Document::AllocatorType& allocator, const ImportTable& table, rapidjson::Value& object);

}  // namespace anim
