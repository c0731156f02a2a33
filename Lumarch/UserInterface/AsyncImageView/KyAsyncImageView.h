#pragma once
// The thumbnail view inside every grid cell (folder grids, day pages, device pages, clean-up pages, the upload
// page) and the avatar view of the people pages. Given an image record it cancels the previous load, queues a
// KyAsyncImageViewImageProcessOperation on the shared decode queue and shows the 600 × 600-pixel square it hands
// back; it also draws the cell's selection border and shows placeholders for videos and empty avatars.
//
// Main thread only. Every request carries a new generation number: an answer to an older request (a reused cell
// after a fast scroll) is dropped, so the view never shows another record's picture.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "Lumarch/Components/Image/CGImagePtr.h"

class KyImageItemModel;
class KyAsyncImageViewImageProcessOperation;
struct KyAsyncImageResult;

class KyAsyncImageView : public QWidget {
 public:
  explicit KyAsyncImageView(QWidget* parent = nullptr);
  KyAsyncImageView(const KyAsyncImageView&) = delete;
  KyAsyncImageView& operator=(const KyAsyncImageView&) = delete;
  ~KyAsyncImageView() override;

  // --- Loading ---
  // Cancels the pending load and queues one for `model` (null: nothing is loaded).
  void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model);
  // The same with the video-cover styling (blue border of width 2).
  void setVideoCoverWithImageModel(const std::shared_ptr<KyImageItemModel>& model);
  void setDeviceVideoThumbnailImage(const CGImagePtr& image);
  // Avatar mode: the picture on white, or (none) the waiting background.
  void setAvatarImage(const CGImagePtr& image);
  // Avatar mode without a picture: "444444" in dark appearance, "F5F5F5" in light.
  void clearAvatarImge();
  void themeChanged(bool dark);
  // The video placeholder for the user default "KyRowItemCountKind"; video information off.
  void updateVideoDefaultImage();

  // --- Selection ---
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  void reuseForBolder();
  // Pictures arrive decoded; nothing is left to decode.
  void decodeContents() {}

  // --- Properties ---
  std::shared_ptr<KyImageItemModel> imageModel() const { return imageModel_; }
  bool canSelected() const { return canSelected_; }
  void setCanSelected(bool v) { canSelected_ = v; }
  double borderWidth() const { return canSelected_ ? borderWidth_ : 0; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  std::optional<QColor> borderColor() const { return canSelected_ ? borderColor_ : std::nullopt; }
  void setBorderColor(QColor c) { borderColor_ = c; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  unsigned contentMode() const { return contentMode_; }
  void setContentMode(unsigned m) { contentMode_ = m; }
  bool isNeedBolder() const { return isNeedBolder_; }
  void setIsNeedBolder(bool v) { isNeedBolder_ = v; }
  bool isNeedVideoInfo() const { return isNeedVideoInfo_; }
  // Stores the flag and tells the observer when it changed.
  void setIsNeedVideoInfo(bool v);
  // The cells' observer of isNeedVideoInfo: called at once with the current value, then after every change, on
  // the main thread. One observer; null removes it.
  void setNeedVideoInfoObserver(std::function<void(bool)> observer);
  bool isAvatarView() const { return isAvatarView_; }

  // --- What the layer shows (read by the cells and the tests) ---
  const QImage& contents() const { return contents_; }
  const std::string& placeholderName() const { return placeholderName_; }
  std::optional<QColor> backgroundColor() const { return background_; }
  double layerBorderWidth() const { return layerBorderWidth_; }
  QColor layerBorderColor() const { return layerBorderColor_; }
  std::uint64_t generation() const { return generation_; }
  bool isLoading() const { return operation_ != nullptr; }
  // Whether the view shows the broken-image picture (its record's file does not decode).
  bool showsBrokenImage() const { return showsBroken_; }
  // The broken-image picture: a grey photo mark torn in two on a light square, 600 × 600 pixels, made once.
  static const QImage& brokenImagePicture();
  // How many scaled pictures are being composed off the main thread and not yet handed back (for tests that wait
  // until every cell shows its picture).
  static int composesInFlight();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Receiver;
  void startLoad(const std::shared_ptr<KyImageItemModel>& model);
  void cancelOperation();
  void didLoad(KyAsyncImageViewImageProcessOperation& operation, const KyAsyncImageResult& result);
  void setContents(const CGImagePtr& image);
  struct ScaledKey;
  ScaledKey currentScaledKey() const;
  // Scales the picture that just arrived on a worker; the cell paints its background until it is back.
  void composeInBackground();
  void didCompose(const ScaledKey& key, double dpr, QImage composed);

  std::shared_ptr<Receiver> receiver_;  // handed weakly to the operations; dies with the view
  std::shared_ptr<KyImageItemModel> imageModel_;
  std::shared_ptr<KyAsyncImageViewImageProcessOperation> operation_;
  std::uint64_t generation_ = 0;
  bool selected_ = false;
  bool canSelected_ = true;
  double borderWidth_ = 0;
  std::optional<QColor> borderColor_;
  double cornerRadius_ = 0;
  unsigned contentMode_ = 0;
  bool isNeedBolder_ = true;
  bool isNeedVideoInfo_ = true;
  std::function<void(bool)> needVideoInfoObserver_;
  bool isAvatarView_ = false;
  QImage contents_;
  bool showsBroken_ = false;
  // contents_ scaled to the view with the border blended in, remade when the picture, size or border changes.
  struct ScaledKey {
    qint64 picture = 0;
    QSize size;
    double borderWidth = 0;
    QRgb borderColor = 0;
    bool operator==(const ScaledKey&) const = default;
  };
  QPixmap scaled_;
  ScaledKey scaledKey_;
  std::optional<ScaledKey> pendingKey_;  // a composition on its way for this key
  std::string placeholderName_;
  std::optional<QColor> background_;
  double layerBorderWidth_ = 0;
  QColor layerBorderColor_ = Qt::transparent;
};
