#pragma once
// Where the sidebar's models find the file-system manager, the settings and the total photo album: the shared ones,
// unless a test or tool installs its own before it makes any tree object. Main thread for the setters; the getters
// are safe from any thread once set.
#include <memory>

class KyFSManager;
class KySetting;
class KyTotalPhotoAlbum;

class KyTreeServices {
 public:
  KyTreeServices() = delete;
  static KyFSManager& fsManager();
  static KySetting& settings();
  static KyTotalPhotoAlbum& totalPhotoAlbum();

  // Null: back to the shared ones. The manager and settings must outlive every tree object made while installed.
  static void install(std::shared_ptr<KyFSManager> manager, KySetting* settings);
};
