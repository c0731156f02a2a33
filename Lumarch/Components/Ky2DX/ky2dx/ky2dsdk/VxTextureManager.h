#pragma once
// Per-engine texture caches keyed by picture path (or template item identifier). A cache learns the picture's size
// cheaply on first demand and creates the GL texture only when something draws it. GL thread of the engine.
#include <map>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxTextureCache : public VxBase, public VxTextureSource {
 public:
  explicit VxTextureCache(std::string path) : path_(std::move(path)) {}
  ~VxTextureCache() override;
  VxTextureCache(const VxTextureCache&) = delete;
  VxTextureCache& operator=(const VxTextureCache&) = delete;

  const std::string& path() const { return path_; }
  // Size queries load the size only (no GL work) on first use.
  int width();
  int height();
  int rotation();
  // Creates the texture on first use; 0 while the picture cannot be loaded (tried again on every call).
  std::uint32_t textureId();
  const VxTextureInfo& textureInfo() override;
  bool loadInfo();
  bool loadTexture();
  void releaseTexture();

 private:
  VxTextureInfo info_;
  std::string path_;
};

class VxTextureManager : public VxBase {
 public:
  ~VxTextureManager() override { clear(); }
  // The cache of `path` (byte-wise, case-sensitive), created on the first request.
  std::shared_ptr<VxTextureCache>& cacheFor(const std::string& path);
  void clear() { caches_.clear(); }
  size_t count() const { return caches_.size(); }

 private:
  std::map<std::string, std::shared_ptr<VxTextureCache>> caches_;
};

}  // namespace ky2d
