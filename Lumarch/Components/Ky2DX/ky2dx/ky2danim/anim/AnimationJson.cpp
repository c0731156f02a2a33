#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationJson.h"

#include <rapidjson/error/en.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNJson.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"

namespace anim {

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
  std::vector<std::pair<const rapidjson::Value*, int>> stack{{&value, 1}};
  int deepest = 0;
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->IsObject() && !v->IsArray()) continue;
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return limit + 1;
    if (v->IsObject()) {
      for (const auto& member : v->GetObject()) stack.emplace_back(&member.value, depth + 1);
    } else {
      for (const auto& entry : v->GetArray()) stack.emplace_back(&entry, depth + 1);
    }
  }
  return deepest;
}

bool readJsonFile(const std::string& path, rapidjson::Document& document, std::string* error) {
  auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  const int size = ky2d::VxFile::fileSize(path.c_str());
  if (size < 0) return fail("unreadable");
  if (size > kMaxTemplateFileBytes) return fail("file over 64 MiB");
  std::string text;
  if (!ky2d::vxread_file(text, path)) return fail("unreadable");
  if (static_cast<long>(text.size()) > kMaxTemplateFileBytes) return fail("file over 64 MiB");
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError()) {
    return fail(std::string("not JSON (") + rapidjson::GetParseError_En(document.GetParseError()) + " at byte " +
                std::to_string(document.GetErrorOffset()) + ")");
  }
  if (!document.IsObject()) return fail("the root is not an object");
  if (jsonDepth(document, bean::kMaxNesting) > bean::kMaxNesting) {
    return fail("nesting deeper than " + std::to_string(bean::kMaxNesting));
  }
  return true;
}

}  // namespace anim
