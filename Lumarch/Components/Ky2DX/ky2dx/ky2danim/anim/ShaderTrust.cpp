#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace anim {

namespace {

std::mutex gPolicyMutex;  // guards gPolicy
std::shared_ptr<const ShaderTrustPolicy> gPolicy;

// True when `path`, with ".." and links resolved, lies inside `folder`.
bool inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const auto f = std::filesystem::weakly_canonical(folder, ec);
  if (ec || f.empty()) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

}  // namespace

void setShaderTrustPolicy(ShaderTrustPolicy policy) {
  auto shared = policy ? std::make_shared<const ShaderTrustPolicy>(std::move(policy)) : nullptr;
  std::lock_guard<std::mutex> lock(gPolicyMutex);
  gPolicy = std::move(shared);
}

bool isShaderTrusted(const std::string& shaderPath) {
  std::shared_ptr<const ShaderTrustPolicy> policy;
  {
    std::lock_guard<std::mutex> lock(gPolicyMutex);
    policy = gPolicy;
  }
  return !shaderPath.empty() && policy && (*policy)(shaderPath);
}

ShaderTrustPolicy trustFolders(std::vector<std::string> folders) {
  return [folders = std::move(folders)](const std::string& path) {
    for (const auto& folder : folders) {
      if (!folder.empty() && inside(path, folder)) return true;
    }
    return false;
  };
}

}  // namespace anim
