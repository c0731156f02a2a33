/*
 * Keeps one picture per cache object and loads it in two stages, size first and GL texture later.
 * Zero fields in the cached info mean "not loaded yet", so the getters test them and call the
 * loader they need. The manager hands out these caches by path and creates each one on its first
 * request.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureManager.h"

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace ky2d {

VxTextureCache::~VxTextureCache() { releaseTexture(); }

int VxTextureCache::width() {
  if (info_.width == 0) loadInfo();
  return info_.width;
}

int VxTextureCache::height() {
  if (info_.width == 0) loadInfo();
  return info_.height;
}

int VxTextureCache::rotation() {
  if (info_.width == 0) loadInfo();
  return info_.rotation;
}

std::uint32_t VxTextureCache::textureId() {
  if (info_.textureId == 0) loadTexture();
  return info_.textureId;
}

const VxTextureInfo& VxTextureCache::textureInfo() {
  if (info_.textureId == 0) loadTexture();
  return info_;
}

// A failed load leaves `info_` untouched, so the width stays 0 and the next size query tries
// again.
bool VxTextureCache::loadInfo() {
  VxTextureInfo result;
  if (!vxload_texture_from_file(result, path_, kVxLoadSizeOnly)) return false;
  result.dynamic = false;
  info_ = result;
  return true;
}

bool VxTextureCache::loadTexture() {
  VxTextureInfo result;
  if (!vxload_texture_from_file(result, path_, kVxLoadTexture)) return false;
  result.dynamic = false;
  info_ = result;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, info_.textureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

// Only the id is cleared. Size queries still answer from `info_`, and the next `textureId` call
// loads the texture again.
void VxTextureCache::releaseTexture() {
  if (info_.textureId > 0) {
    GLuint id = info_.textureId;
    glDeleteTextures(1, &id);
    info_.textureId = 0;
  }
}

std::shared_ptr<VxTextureCache>& VxTextureManager::cacheFor(const std::string& path) {
  auto& slot = caches_[path];
  if (!slot) slot = std::make_shared<VxTextureCache>(path);
  return slot;
}

}  // namespace ky2d
