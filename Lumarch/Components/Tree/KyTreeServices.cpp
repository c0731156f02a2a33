/*
 * Hands out either the installed objects or the shared ones, choosing under one lock at each call.
 * The album is built on first use and kept until the next install().
 */
#include "Lumarch/Components/Tree/KyTreeServices.h"

#include <mutex>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"

namespace {
std::mutex gMu;  // guards the three below
std::shared_ptr<KyFSManager> gManager;
// Not owned, unlike the manager.
KySetting* gSettings = nullptr;
std::shared_ptr<KyTotalPhotoAlbum> gAlbum;
}  // namespace

KyFSManager& KyTreeServices::fsManager() {
  std::lock_guard lock(gMu);
  return gManager ? *gManager : KyFSManager::sharedManager();
}

KySetting& KyTreeServices::settings() {
  std::lock_guard lock(gMu);
  return gSettings ? *gSettings : KySetting::sharedInstance();
}

KyTotalPhotoAlbum& KyTreeServices::totalPhotoAlbum() {
  std::lock_guard lock(gMu);
  if (!gAlbum) {
    gAlbum = std::make_shared<KyTotalPhotoAlbum>();
    gAlbum->setFileSystemManager(gManager);
  }
  return *gAlbum;
}

void KyTreeServices::install(std::shared_ptr<KyFSManager> manager, KySetting* settings) {
  std::lock_guard lock(gMu);
  gManager = std::move(manager);
  gSettings = settings;
  // Dropped with the manager it was given, so the next totalPhotoAlbum() builds one on the new
  // manager.
  gAlbum.reset();
}
