#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationJson.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Players.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"

namespace anim {

namespace {

// The most values imports may copy into one file: enough for any real template, far too few for one import that
// doubles itself level after level.
constexpr long kMaxCopiedValues = 1L << 20;

struct MergeState {
  rapidjson::Document::AllocatorType& allocator;
  const ImportTable& table;
  long copied = 0;
  long copiedTextBytes = 0;  // a long string imported many times is text the file never held
  bool failed = false;
};

// The merge copy: strings up to a NUL, single-precision numbers, 32-bit integers; anything else becomes null. The
// source nests at most 32 deep (checked when the file was read), so the recursion is bounded.
rapidjson::Value copyValue(MergeState& state, const rapidjson::Value& from) {
  if (++state.copied > kMaxCopiedValues) state.failed = true;
  if (state.failed) return rapidjson::Value();
  if (from.IsString()) {
    const auto length = static_cast<rapidjson::SizeType>(std::strlen(from.GetString()));
    state.copiedTextBytes += length;
    if (state.copiedTextBytes > kMaxTemplateTextBytes) {
      state.failed = true;
      return rapidjson::Value();
    }
    return rapidjson::Value(from.GetString(), length, state.allocator);
  }
  if (from.IsBool()) return rapidjson::Value(from.GetBool());
  if (from.IsInt()) return rapidjson::Value(from.GetInt());
  if (from.IsDouble()) {
    const double d = from.GetDouble();
    if (std::fabs(d) <= FLT_MAX) return rapidjson::Value(static_cast<double>(static_cast<float>(d)));
    return rapidjson::Value();
  }
  if (from.IsObject()) {
    rapidjson::Value object(rapidjson::kObjectType);
    for (const auto& member : from.GetObject()) {
      rapidjson::Value key = copyValue(state, member.name);
      rapidjson::Value value = copyValue(state, member.value);
      if (state.failed || !key.IsString()) break;
      object.AddMember(key, value, state.allocator);
    }
    return object;
  }
  if (from.IsArray()) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const auto& entry : from.GetArray()) array.PushBack(copyValue(state, entry), state.allocator);
    return array;
  }
  return rapidjson::Value();
}

void apply(MergeState& state, rapidjson::Value& object, int depth) {
  if (state.failed) return;
  if (depth > bean::kMaxNesting) {
    // Only an import that pulls itself in again nests without end.
    bean::LoadScope::reject("imports nest deeper than " + std::to_string(bean::kMaxNesting) +
                            " (an import cycle?)");
    state.failed = true;
    return;
  }
  // Members are reached by position and HasMember: comparing RapidJSON's mutable member iterators is ambiguous in
  // C++20 for some compilers.
  if (object.HasMember("import")) {
    const rapidjson::Value& import = object["import"];
    if (import.IsString()) {
      auto entry = state.table.find(std::string(import.GetString(), import.GetStringLength()));
      if (entry != state.table.end() && entry->second.IsObject()) {
        for (const auto& member : entry->second.GetObject()) {
          if (object.HasMember(member.name)) continue;
          rapidjson::Value key = copyValue(state, member.name);
          rapidjson::Value value = copyValue(state, member.value);
          if (state.failed || !key.IsString()) return;
          object.AddMember(key, value, state.allocator);
        }
      }
    }
    object.RemoveMember("import");
  }
  for (rapidjson::SizeType i = 0; i < object.MemberCount(); ++i) {
    rapidjson::Value& value = (object.MemberBegin() + i)->value;
    if (value.IsObject()) {
      apply(state, value, depth + 1);
    } else if (value.IsArray()) {
      for (rapidjson::SizeType k = 0; k < value.Size(); ++k) {
        if (value[k].IsObject()) apply(state, value[k], depth + 2);
      }
    }
    if (state.failed) return;
  }
}

struct Loaded {
  std::string folder;
  std::unique_ptr<bean::BNJson> root;
};

// Steps shared by both loaders: read, merge the imports, make the root object. Null with `error` set on failure.
std::unique_ptr<bean::BNJson> loadRoot(const char* path, std::string& folder, std::string& error) {
  if (!path) {
    error = "no path";
    return nullptr;
  }
  const std::string file(path);
  const size_t slash = file.rfind('/');
  folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  bean::LoadScope scope(folder);
  rapidjson::Document document;
  if (!readJsonFile(file, document, &error)) return nullptr;
  if (!document.HasMember("type")) {
    error = "no \"type\"";
    return nullptr;
  }
  if (!resolveImports(document.GetAllocator(), document) || scope.rejected()) {
    error = scope.rejected() ? scope.error() : "imports could not be merged";
    return nullptr;
  }
  // Merged imports may nest deeper than the file itself (which was bounded while it was read).
  if (document.HasMember("imports") && jsonDepth(document, bean::kMaxNesting) > bean::kMaxNesting) {
    error = "nesting deeper than " + std::to_string(bean::kMaxNesting) + " after imports";
    return nullptr;
  }
  std::unique_ptr<bean::BNJson> root(bean::createJsonObject(folder, document));
  if (scope.rejected()) {
    error = scope.error();
    return nullptr;
  }
  if (!root) error = "unknown \"type\"";
  return root;
}

template <typename T>
std::shared_ptr<T> take(std::unique_ptr<bean::BNJson>& root) {
  if (auto* typed = dynamic_cast<T*>(root.get())) {
    root.release();
    return std::shared_ptr<T>(typed);
  }
  return nullptr;
}

}  // namespace

bool resolveImports(rapidjson::Document::AllocatorType& allocator, rapidjson::Value& root) {
  if (!root.IsObject()) return true;
  if (!root.HasMember("imports")) return true;
  rapidjson::Value& imports = root["imports"];
  ImportTable table;
  if (imports.IsArray()) {
    for (rapidjson::SizeType i = 0; i < imports.Size(); ++i) {
      rapidjson::Value& entry = imports[i];
      if (!entry.IsObject() || !entry.HasMember("name") || !entry.HasMember("value") || !entry["name"].IsString()) {
        continue;
      }
      const rapidjson::Value& name = entry["name"];
      table[std::string(name.GetString(), name.GetStringLength())] = std::move(entry["value"]);
    }
  }
  return applyImports(allocator, table, root);
}

bool applyImports(rapidjson::Document::AllocatorType& allocator, const ImportTable& table, rapidjson::Value& object) {
  MergeState state{allocator, table};
  apply(state, object, 1);
  if (state.failed && !(bean::LoadScope::current() && bean::LoadScope::current()->rejected())) {
    bean::LoadScope::reject(state.copied > kMaxCopiedValues
                                ? "imports copy more than " + std::to_string(kMaxCopiedValues) + " values"
                                : "imports copy more than " + std::to_string(kMaxTemplateTextBytes) + " bytes of text");
  }
  return !state.failed;
}

Animation2Base* loadAnimation2Template(int id, const char* path, std::string* error) {
  std::string folder, reason;
  std::unique_ptr<bean::BNJson> root = loadRoot(path, folder, reason);
  Animation2Base* player = nullptr;
  if (root) {
    const std::string type = root->type();
    if (type == "template2") {
      if (auto t = take<bean::BNTemplate2>(root)) {
        t->number = id;
        player = new Animation2Template2(t, folder);
      }
    } else if (type == "template3" || type == "template4") {
      if (auto t = take<bean::BNTemplate4>(root)) {
        t->number = id;
        player = new Animation2Template4(t, folder);
      }
    } else if (type == "template5") {
      if (auto t = take<bean::BNTemplate5>(root)) {
        t->number = id;
        player = new Animation2Template5(t, folder);
      }
    } else if (type == "template6") {
      if (auto t = take<bean::BNTemplate6>(root)) {
        t->number = id;
        player = new Animation2Template6(t, folder);
      }
    }
    if (!player) reason = "\"type\" " + type + " has no player";
  }
  if (!player) {
    ky2d::vxlog_error(nullptr, "template %s not loaded: %s", path ? path : "(null)", reason.c_str());
    if (error) *error = reason;
  }
  return player;
}

std::shared_ptr<bean::BNWidget> loadWidget(int id, const char* path, std::string* error) {
  std::string folder, reason;
  std::unique_ptr<bean::BNJson> root = loadRoot(path, folder, reason);
  std::shared_ptr<bean::BNWidget> widget = root ? take<bean::BNWidget>(root) : nullptr;
  if (widget) {
    widget->number = id;
    return widget;
  }
  if (root) reason = "not a widget";
  ky2d::vxlog_error(nullptr, "widget %s not loaded: %s", path ? path : "(null)", reason.c_str());
  if (error) *error = reason;
  return nullptr;
}

}  // namespace anim
