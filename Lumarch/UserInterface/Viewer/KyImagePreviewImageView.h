#pragma once
// The view that draws one still picture of the viewer: the screen-sized thumbnail at once, and over it the full
// picture once its decode (on a high-priority global queue) has finished. The full picture is decoded only once the
// view is drawn larger than the thumbnail (zoomed in, or a thumbnail smaller than the view): a photo shown fitted
// costs its thumbnail, not its whole decoded bitmap. Both fill the view and are turned
// together about its centre, shrunk so the turned picture stays inside the view; zooming only changes the view's
// frame. A decode that finishes after another picture was set is dropped; a decode that yields no bitmap asks the
// delegate to show the unsupported-format label.
//
// Memory: a full decode counts against the viewers' picture budget (KyViewerPictureBudget). It is kept while this
// view shows it in the front viewer (the viewer shown, zoomed or activated last); once the view shows another
// picture it is only kept ready, and in a viewer behind the front one it may be dropped too: the view then falls
// back to the screen-sized thumbnail and decodes the picture again when its viewer comes to the front or zooms.
//
// The shown picture itself (its screen-sized thumbnail) counts too, listed by the scroll view that owns it: it is
// never dropped in the front viewer; in a viewer behind it, once the budget is over (and after its full decode),
// the view lets its picture go (letPictureGo) and keeps what it drew on screen, and takes it back through its
// reloader, synchronously, before it next has to draw afresh (painted, brought to the front, resized, zoomed) or
// when asked for it.
//
// Main thread only (the decode runs elsewhere and hands back to the main queue).
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "Lumarch/ui/KyQImage.h"

class KyImage;

class KyImagePreviewImageViewDelegate {
 public:
  virtual ~KyImagePreviewImageViewDelegate() = default;
  virtual void setUnsupportInfoLabelHidden(bool hidden) = 0;
};

class KyImagePreviewImageView : public QWidget {
 public:
  explicit KyImagePreviewImageView(QWidget* parent = nullptr);
  ~KyImagePreviewImageView() override;

  // The delegate is borrowed: it must outlive this view or be reset.
  void setDelegate(KyImagePreviewImageViewDelegate* delegate) { delegate_ = delegate; }
  void setImage(std::shared_ptr<KyImage> image);
  const std::shared_ptr<KyImage>& image() const { return image_; }

  // The turn in radians as set (the view's frame never turns).
  double frameCenterRotation() const { return rotation_; }
  void setFrameCenterRotation(double radians);
  void rotate(double radians);
  // The turn the full picture is drawn with, brought into [0, 2 pi]; 0 while there is none.
  double contentRotation() const;
  // Linear filtering (the picture is shown shrunk) or nearest-neighbour (1:1 and enlarged stay sharp).
  void setLinearFiltering(bool linear);
  bool hasThumbnailLayer() const { return !thumbnail_.isNull(); }
  // The picture is final at the view's size: the full decode has arrived, or the thumbnail is all it needs.
  bool hasContentLayer() const { return hasContent_; }
  // The full picture's decode was asked for (test hook).
  bool hasRequestedFullPicture() const { return fullRequested_; }
  // The full picture is drawn from its decode now (test hook).
  bool hasFullPicture() const { return !content_.isNull(); }
  // Lets the shown picture go without drawing anew (the window keeps what it drew); the turn and zoom stay.
  void letPictureGo();
  bool hasLetPictureGo() const { return letGo_; }
  // Gives back the picture let go (made again by the reloader) before the view draws or shows it in full.
  void takePictureBack();
  // Makes the picture again after letPictureGo(); set by the owner.
  void setPictureReloader(std::function<std::shared_ptr<KyImage>()> reloader) { reloader_ = std::move(reloader); }
  // The view of the front viewer: the one that was shown, given a full picture or activated last.
  static KyImagePreviewImageView* frontView();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  KyImagePreviewImageViewDelegate* delegate_ = nullptr;
  std::shared_ptr<KyImage> image_;
  QImage thumbnail_;
  // The thumbnail area-averaged to the view's size when it was set, for an opaque thumbnail larger than the view:
  // drawn as it stands (a plain copy) instead of Qt filtering the larger thumbnail down at every paint.
  QImage thumbnailFitted_;
  QImage content_;
  // The full picture scaled once (on the decode's queue) to the view's size at the time, so painting a large photo
  // at its fitted size does not resample the whole picture on the main thread every time.
  QImage contentScaled_;
  bool hasContent_ = false;
  bool fullRequested_ = false;
  double rotation_ = 0;
  double contentRotation_ = 0;
  bool linear_ = false;
  bool letGo_ = false;  // the picture was let go; the window still shows what was drawn
  std::function<std::shared_ptr<KyImage>()> reloader_;
  std::uint64_t generation_ = 0;           // bumped by every setImage(); older decodes are dropped
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // decodes hold it weakly

  // Tells Qt whether this paint covers every pixel of the view (an opaque picture, unturned), so that the window's
  // background is not filled under it first.
  void updateOpaqueness();
  bool picturePaintsEveryPixel() const;
  // The view's size in device pixels.
  QSize targetSize() const;
  bool thumbnailCovers(QSize target) const;
  // Makes thumbnailFitted_ for the view's size now (or clears it where the thumbnail is drawn as it is).
  void fitThumbnailToView();
  // The thumbnail to draw: its fitted copy while the view keeps that size.
  const QImage& thumbnailToDraw() const;
  void requestFullPicture();
  // Lists the full decode that just arrived in the viewers' picture budget.
  void budgetFullPicture();
  // The budget let the full decode go: back to the thumbnail until the view is zoomed or brought to the front.
  void dropFullPicture();
  // Its window was activated: the picture comes back in full if it was let go, and this becomes the front view.
  void broughtToFront();
  // Makes this the front view; pictures shown by the former one may then go when the budget needs it.
  void becomeFront();
};

