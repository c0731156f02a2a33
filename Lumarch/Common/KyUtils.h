#pragma once
// Small shared utilities: where the user's photo library lies, the mouse-scroll-zoom preference, the dark
// appearance test and the AVX2 test. Safe from any thread; the library folder and the AVX2 answer are computed
// once and kept.
//
// Photo libraries here are folders whose names end in ".photoslibrary" (library bundles copied from another
// computer or kept by other tools); they are looked for in the user's Pictures folder, at most four levels down.
#include <functional>
#include <string>
#include <vector>

class KyUtils {
 public:
  static constexpr const char* kMouseScrollZoomKey = "mouseScrollZoom";
  static constexpr const char* kLibraryExtension = ".photoslibrary";

  KyUtils() = delete;

  // The folder holding the user's photo library (not the library itself): the Pictures folder, unless libraries
  // were found and none lies there, then bestGuessLibraryPath(). Computed on the first call and kept.
  static std::string photosLibraryPath();
  // The folders holding a photo library, without duplicates, in no defined order. Reads the disk on every call.
  static std::vector<std::string> findAllPhotosLibraryDir();
  // The most likely of those folders: the first under a "/Pictures" folder, else the first on an external volume
  // ("/media/", "/run/media/", "/mnt/"), else the first in the home folder, else the first found (case and
  // diacritics ignored); the Pictures folder when none was found.
  static std::string bestGuessLibraryPath();

  // False only when the shared defaults hold "disable" under "mouseScrollZoom".
  static bool mouseScrollZoom();
  static void enableMouseScrollZoom();   // removes the key
  static void disableMouseScrollZoom();  // stores "disable"

  // The desktop shows its dark appearance now.
  static bool isDarkMode();
  // Runs `block` at once on the calling thread (appearance switching is always available here).
  static void performThemeBlock(const std::function<void()>& block);
  // The processor runs AVX2 instructions (the label engine needs them). Computed once.
  static bool avx2supported();

  // Test hook: forgets the kept library folder.
  static void resetPhotosLibraryPathForTesting();
};
