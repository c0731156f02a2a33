#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNJson.h"

namespace anim {

namespace {

// Hands the parser's events on to the document being built, and stops the parse at the first event that takes the
// file past a bound: only the bounded part of a hostile file is ever read or held.
class BoundedBuilder {
 public:
  // `document` and the two counters (what earlier files of the same load already used) must outlive the builder.
  BoundedBuilder(rapidjson::Document& document, long& values, long& textBytes)
      : document_(document), values_(values), textBytes_(textBytes) {}

  bool Null() { return value() && document_.Null(); }
  bool Bool(bool b) { return value() && document_.Bool(b); }
  bool Int(int i) { return value() && document_.Int(i); }
  bool Uint(unsigned u) { return value() && document_.Uint(u); }
  bool Int64(std::int64_t i) { return value() && document_.Int64(i); }
  bool Uint64(std::uint64_t u) { return value() && document_.Uint64(u); }
  bool Double(double d) { return value() && document_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return value() && text(n) && document_.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return value() && text(n) && document_.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return text(n) && document_.Key(s, n, copy); }
  bool StartObject() { return open() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return document_.EndObject(members);
  }
  bool StartArray() { return open() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return document_.EndArray(elements);
  }

  // Why the builder stopped the parse; empty when it did not.
  const std::string& refusal() const { return refusal_; }

 private:
  bool value() {
    if (++values_ <= kMaxTemplateValues) return true;
    return refuse("more than " + std::to_string(kMaxTemplateValues) + " values");
  }
  bool text(rapidjson::SizeType bytes) {
    textBytes_ += bytes;
    if (textBytes_ <= kMaxTemplateTextBytes) return true;
    return refuse("more than " + std::to_string(kMaxTemplateTextBytes) + " bytes of text");
  }
  bool open() {
    if (++depth_ > bean::kMaxNesting) return refuse("nesting deeper than " + std::to_string(bean::kMaxNesting));
    return value();
  }
  bool refuse(std::string reason) {
    refusal_ = std::move(reason);
    return false;
  }

  rapidjson::Document& document_;
  long& values_;
  long& textBytes_;
  int depth_ = 0;
  std::string refusal_;
};

}  // namespace

bool pathInside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  const auto f = std::filesystem::weakly_canonical(std::filesystem::path(folder), ec);
  if (ec || f.empty()) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing separator of "dir/"
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

int jsonDepth(const rapidjson::Value& value, int limit) {
  // (value, its depth) pairs still to visit.
  // Only containers go on the stack: a flat array of millions of numbers costs nothing here.
  std::vector<std::pair<const rapidjson::Value*, int>> stack;
  auto push = [&stack](const rapidjson::Value& v, int depth) {
    if (v.IsObject() || v.IsArray()) stack.emplace_back(&v, depth);
  };
  push(value, 1);
  int deepest = 0;
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return limit + 1;
    if (v->IsObject()) {
      for (const auto& member : v->GetObject()) push(member.value, depth + 1);
    } else {
      for (const auto& entry : v->GetArray()) push(entry, depth + 1);
    }
  }
  return deepest;
}

bool readJsonFile(const std::string& path, rapidjson::Document& document, std::string* error) {
  auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail("unreadable");
  }
  if (st.st_size > kMaxTemplateFileBytes) return fail("file over 64 MiB");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail("unreadable");
  std::vector<char> buffer(64 << 10);
  rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
  // The bounds hold for a whole load, its includes counted in; a file read outside a load has them to itself.
  long values = 0, textBytes = 0;
  bean::LoadScope* outermost = bean::LoadScope::current();
  while (outermost && outermost->previous_) outermost = outermost->previous_;
  BoundedBuilder builder(document, outermost ? outermost->jsonValues_ : values,
                         outermost ? outermost->jsonTextBytes_ : textBytes);
  rapidjson::Reader reader;
  auto parse = [&](rapidjson::Document&) {
    return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder).IsError();
  };
  document.Populate(parse);
  if (std::ferror(file.get())) return fail("unreadable");
  if (!builder.refusal().empty()) return fail(builder.refusal());
  if (reader.HasParseError()) {
    return fail(std::string("not JSON (") + rapidjson::GetParseError_En(reader.GetParseErrorCode()) + " at byte " +
                std::to_string(reader.GetErrorOffset()) + ")");
  }
  if (!document.IsObject()) return fail("the root is not an object");
  return true;
}

}  // namespace anim
