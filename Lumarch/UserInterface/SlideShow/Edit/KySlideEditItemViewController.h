#pragma once
// One entry of the editor's thumbnail strip: the picture (filling the cell, cut at the edges), a blue border when
// selected, and for photos a dark mask with a delete button while the pointer is over it. Photos show a small
// thumbnail made in the background and kept in the thumbnail cache under a category of their own; the title and
// closing pages show their pictures from the application's images.
//
// Main thread only; a thumbnail is made on the default-priority global queue and reaches the cell only while the
// cell still shows the entry it was made for.
#include <filesystem>
#include <memory>
#include <string>

#include <QImage>

#include "platform/ui/CollectionView.h"

namespace platform {
struct Bitmap;
}
class ImageButton;
class KyFileSystemItem;
class KyImageItemModel;
class KySlideEditItemViewController;

class KySlideEditItemDelegate {
 public:
  virtual ~KySlideEditItemDelegate() = default;
  virtual void slideEditItemDelete(KySlideEditItemViewController* item) = 0;
};

class KySlideEditItemViewController : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KySlideEditItemViewController";
  static constexpr int kThumbWidth = 120;  // points of a strip thumbnail
  static constexpr int kThumbHeight = 80;
  static constexpr int kDeleteButtonSide = 13;

  explicit KySlideEditItemViewController(QWidget* parent = nullptr);
  ~KySlideEditItemViewController() override;

  // Held without ownership: the strip outlives its cells.
  void setDelegate(KySlideEditItemDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<KyImageItemModel>& itemModel() const { return itemModel_; }
  // Shows the entry: the page picture of the title or closing page, else the photo's thumbnail (loaded later).
  void setItemModel(const std::shared_ptr<KyImageItemModel>& entry);
  bool couldShowDeleteButton() const { return couldShowDeleteButton_; }
  // The picture shown (null while none).
  const QImage& coverImage() const { return picture_; }
  QWidget* maskView() const { return maskView_; }
  // Made on first use, inside the mask.
  ImageButton* deleteButton();

  void setSelected(bool selected) override;
  void setDropTarget(bool on) override;
  void prepareForReuse() override;
  // The pointer entered or left the cell: mask and delete button show only for photos.
  void mouseEntered();
  void mouseExited();
  void onDeleteButtonClick();

  // Takes `image` only when the cell's entry (its image node, else its video node) still has `fileURL`.
  void setClipsImage(const QImage& image, const std::filesystem::path& fileURL);

  // "littleThingAlbumEdit_<inode>": the thumbnail cache category of a strip thumbnail.
  static std::string imageItemKey(const KyFileSystemItem& node);
  // The strip thumbnail of a photo's node at `scale` pixels a point: from the cache, else made (an image covering
  // 120 x 80 points, centred and cut; a movie's first frame within 120 x 80) and stored. Null when the file cannot
  // be read. Reads files: call it off the main thread.
  static QImage thumbnailForNode(const std::shared_ptr<KyFileSystemItem>& node, double scale);
  // A copy of a decoded picture as an image of `scale` pixels a point (null for none).
  static QImage imageFromBitmap(const platform::Bitmap* bitmap, double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void loadThumbImage();
  void loadPageHolder();
  void layoutMask();
  static std::filesystem::path entryFileURL(const KyImageItemModel& entry);

  std::shared_ptr<KyImageItemModel> itemModel_;
  KySlideEditItemDelegate* delegate_ = nullptr;
  QImage picture_;
  QWidget* maskView_ = nullptr;         // child, hidden unless hovered
  ImageButton* deleteButton_ = nullptr;  // child of the mask, made on first use
  bool couldShowDeleteButton_ = false;
};
