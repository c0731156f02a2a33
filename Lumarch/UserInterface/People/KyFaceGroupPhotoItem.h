#pragma once
// A saved group-photo query as a wide tile: the cover (the query's cover image cut to 800 : 440 with rounded
// corners, cached in the thumbnail cache per cover file), a dimming layer, the title and a play button that shows
// the query's images as a slide show. The group-photo list handles clicks through its grid's selection; the
// figure-group page sets a delegate and an index path and hears single clicks. Until the cover is cut the tile
// shows a plain fill, darker on the dark appearance.
//
// Threads: main thread; the cover is cut on the default-priority global queue and handed back on the main queue,
// where it is shown only when it still belongs to the tile's current query.
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <vector>

#include <QImage>

#include "platform/ui/CollectionView.h"

class KyFaceGroupItem;
class KyFSImageItem;
class QLabel;
class QPushButton;

class KyFaceGroupPhotoItemDelegate {
 public:
  virtual ~KyFaceGroupPhotoItemDelegate() = default;
  virtual void onMouseClicked(platform::IndexPath) {}
  virtual void onMouseDoubleClicked(platform::IndexPath) {}
};

class KyFaceGroupPhotoItem : public platform::CollectionViewItem {
 public:
  using SlideShow = std::function<void(const std::vector<std::shared_ptr<class KyImageItemModel>>& images)>;
  // The slide show of group photos, shared with the result page (installed by the program; none in tests).
  static void setSlideShow(SlideShow show);
  static const SlideShow& slideShow();
  // Asks the face client again for the query's images (a tile of the group-photo list); installed by the page.
  using Requery = std::function<std::vector<std::shared_ptr<class KyImageItemModel>>(const KyFaceGroupItem& item)>;

  KyFaceGroupPhotoItem();

  // Shows the query: its title, and its cover once cut.
  void updateFaceGroupItem(std::shared_ptr<KyFaceGroupItem> item);
  std::shared_ptr<KyFaceGroupItem> itemModel() const { return itemModel_; }
  void setDelegate(KyFaceGroupPhotoItemDelegate* d) { delegate_ = d; }  // borrowed
  void setIndexPath(std::optional<platform::IndexPath> p) { indexPath_ = p; }
  void setIsFromRelateGroup(bool v) { isFromRelateGroup_ = v; }
  void setRequery(Requery r) { requery_ = std::move(r); }
  void prepareForReuse() override;

  // A single click on the tile: the delegate hears it with the index path.
  void onClick();
  // Plays the query's images (the stored list for a person group's tile, else asked again).
  void onPlayGroupPhotos();
  // A finished cover; shown only when `file` is the current query's cover file.
  void setCoverImage(const QImage& cover, const std::filesystem::path& file);
  const QImage& coverImage() const { return cover_; }
  QLabel& photoTitle() { return *title_; }
  QPushButton& playButton() { return *play_; }

  // The cut cover of the image file (aspect fill of 800 x 440 points at `scale`), from the cache or made and
  // stored; null when the file does not decode.
  static QImage coverForFile(const std::shared_ptr<KyFSImageItem>& file, double scale);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void loadGroupPhotoImage();

  std::shared_ptr<KyFaceGroupItem> itemModel_;
  KyFaceGroupPhotoItemDelegate* delegate_ = nullptr;
  std::optional<platform::IndexPath> indexPath_;
  bool isFromRelateGroup_ = false;
  Requery requery_;
  QImage cover_;
  QLabel* title_ = nullptr;
  QPushButton* play_ = nullptr;
};
