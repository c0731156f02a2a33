#pragma once
// Connects the viewer windows to the rest of the program at start: the main window, files dropped onto a viewer,
// the shared metadata window, the process's remembered viewer positions, and the grids' quick look (the collection
// views' and the grid pages' own). Main thread only; call once.
#include <functional>
#include <string>

class KyViewerWiring {
 public:
  KyViewerWiring() = delete;
  static void install(std::function<void()> openMainWindow, std::function<void(const std::string&)> openFile);
  // The metadata part of install(): the viewers show, update and close the shared metadata window.
  static void installMetadataHooks();
};
