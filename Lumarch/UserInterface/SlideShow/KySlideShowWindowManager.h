#pragma once
// The slide-show windows as the pages reach them. Until the slide-show editor is built, the editor of a memory
// album is whatever the slide-show pages install with setAlbumEditor; with nothing installed there is no editor and
// the pages hide their play buttons (canEditAlbums false). Main thread only.
#include <functional>
#include <memory>
#include <vector>

class KyImageItemModel;
class KyPickedLittleThing;

class KySlideShowWindowManager {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using AlbumEditor = std::function<void(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album)>;

  static KySlideShowWindowManager& sharedManager();

  // Installs (or, with an empty function, removes) the editor of memory albums.
  void setAlbumEditor(AlbumEditor editor) { albumEditor_ = std::move(editor); }
  bool canEditAlbums() const { return static_cast<bool>(albumEditor_); }
  // Opens the editor for the album and records the usage event 9200/800. Nothing at all without an editor.
  void popupWindowWithEditImageModes(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album);

 private:
  AlbumEditor albumEditor_;
};
