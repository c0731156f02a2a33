#pragma once
// The template object model's root: the JSON value type, the base classes shared by every template object, the
// typed key readers, and the guard that bounds a load. Template files are outside input: a reader never trusts a
// value's type, nesting or file name. A value of the wrong type leaves its key absent (logged); what would make a
// template unplayable or hostile (include cycles, nesting over 32, impossible sizes) marks the current load
// rejected, and the loader then returns nothing.
#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace bean {

using JsonValue = rapidjson::Value;

// Deepest nesting of JSON objects and arrays, and of template objects across includes, a template may use.
inline constexpr int kMaxNesting = 32;
// Largest view side a template may ask for (twice the largest story side).
inline constexpr int kMaxViewSide = 8192;
// Most template objects (views, scenes, inputs, animations, key frames) one load may make, its includes and the
// widgets it loads counted in: the shipped styles use a few hundred. Without a bound a file of millions of small
// views takes seconds and gigabytes before anything plays.
inline constexpr int kMaxTemplateObjects = 20000;

class BNJson : public ky2d::VxBase {
 public:
  // Reads the object's keys; `baseDir` is the template folder, ending with "/".
  virtual void parse(const std::string& baseDir, const JsonValue& value);
  virtual const char* type() const = 0;
};

// The state of one template or widget load on this thread: nesting depth, the include chain, the template folder
// every file name must stay in, and the first reason for rejecting the file. Loads nest (a widget loaded while a
// template loads starts a scope of its own).
class LoadScope {
 public:
  explicit LoadScope(std::string folder);
  ~LoadScope();
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

  bool rejected() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // The scope of the calling thread, or null outside a load.
  static LoadScope* current();
  // Marks the current load rejected (the first reason wins) and logs it.
  static void reject(const std::string& reason);

  std::string folder_;
  std::string error_;
  int depth_ = 0;
  int objects_ = 0;  // template objects made so far; counted on the outermost scope of the thread
  long jsonValues_ = 0;     // JSON values and bytes of text read so far (anim::readJsonFile); the same
  long jsonTextBytes_ = 0;
  std::vector<std::string> includes_;
  LoadScope* previous_ = nullptr;
};

// Logs a key of the wrong type (the key then counts as absent).
void logWrongType(const char* key, const char* expected);

// Typed readers: true when the key was present with the right type (and `out` was set).
bool readInt(const JsonValue& object, const char* key, std::int32_t& out);
bool readFloat(const JsonValue& object, const char* key, float& out);
bool readBool(const JsonValue& object, const char* key, bool& out);
bool readString(const JsonValue& object, const char* key, std::string& out);
bool readColour(const JsonValue& object, const char* key, std::uint32_t& out);
bool readBlend(const JsonValue& object, const char* key, std::uint32_t& out);
// The array member `key`, or null (an absent key, or one of another type, logged).
const JsonValue* readArray(const JsonValue& object, const char* key);
std::vector<std::string> readStrings(const JsonValue& object, const char* key);

// The OpenGL constant of a blend name; 0 for any other string.
std::uint32_t blendValue(const char* name);
// A colour of any of the template forms (integer, hexadecimal string, {"r","g","b","a"} object); 0 otherwise.
std::uint32_t parseColor(const JsonValue& value);

// Makes the template object of `value`'s "type" (resolving "include"), or null.
BNJson* createJsonObject(const std::string& baseDir, const JsonValue& value);

// Makes a nested object and keeps it only when it is a T.
template <typename T>
std::shared_ptr<T> createObjectOf(const std::string& baseDir, const JsonValue& value) {
  std::unique_ptr<BNJson> made(createJsonObject(baseDir, value));
  if (auto* typed = dynamic_cast<T*>(made.get())) {
    made.release();
    return std::shared_ptr<T>(typed);
  }
  return nullptr;
}

// The member `key` as an object of class T; false (and `out` unchanged) when absent or of another class.
template <typename T>
bool readObject(const std::string& baseDir, const JsonValue& object, const char* key, std::shared_ptr<T>& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsObject()) {
    logWrongType(key, "an object");
    return false;
  }
  auto made = createObjectOf<T>(baseDir, it->value);
  if (!made) return false;
  out = std::move(made);
  return true;
}

// The entries of the array `key` that are objects of class T; others add nothing (or a default T with
// `defaultForOthers`).
template <typename T>
void readObjects(const std::string& baseDir, const JsonValue& object, const char* key,
                 std::vector<std::shared_ptr<T>>& out, bool defaultForOthers = false) {
  const JsonValue* array = readArray(object, key);
  if (!array) return;
  for (const auto& entry : array->GetArray()) {
    std::shared_ptr<T> made = entry.IsObject() ? createObjectOf<T>(baseDir, entry) : nullptr;
    if constexpr (!std::is_abstract_v<T>) {
      if (!made && defaultForOthers) made = std::make_shared<T>();
    }
    if (made) out.push_back(std::move(made));
  }
}

// `name` joined to the template folder when it stays inside it after ".." and links; empty (logged) otherwise, so
// the file counts as missing. An empty name stays empty.
std::string templateFile(const std::string& baseDir, const std::string& name);

// ---- abstract bases shared by the visible elements ---------------------------------------------------------------

// The timing keys of anything placed on a scene's time line.
class BNSection : public BNJson {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;

  std::int32_t refer = 1;
  std::string after;
  std::string bind;
  float offset = 0.0f;
};

class BNKeyFrameAnimation;

class BNElement : public BNSection {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;

  std::string name;
  float zorder = 0.0f;
  std::shared_ptr<BNKeyFrameAnimation> animation;
};

class BNLayer : public BNElement {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;

  std::int32_t drawMode = 1;
  std::uint32_t blendRGB = 0x8006;         // GL_FUNC_ADD
  std::uint32_t blendAlpha = 0x8006;       // GL_FUNC_ADD
  std::uint32_t srcRGBFactor = 0x0302;     // GL_SRC_ALPHA
  std::uint32_t dstRGBFactor = 0x0303;     // GL_ONE_MINUS_SRC_ALPHA
  std::uint32_t srcAlphaFactor = 1;        // GL_ONE
  std::uint32_t dstAlphaFactor = 0x0303;   // GL_ONE_MINUS_SRC_ALPHA
};

class BNView : public BNLayer {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;

  std::int32_t width = 10;
  std::int32_t height = 10;
  std::int32_t hslice = 1;
  std::int32_t vslice = 1;
};

}  // namespace bean
