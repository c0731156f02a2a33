#pragma once
// The tile of one memory album on the memories page: the cover with curved corners over a dark backdrop, the
// album's title and subtitle, up to five round face avatars, the play button of its slide show, the upload check
// box, and a context menu that asks to remove the album. The tile decides nothing: clicks, the play button, the
// menu command and whether a menu is allowed go to its delegate (the page).
//
// A missing cover is built on a global queue and applied on the main queue only when the tile still shows the same
// album with the same cover file; a tile reused for another album never shows the old cover.
// Main thread only.
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Shared/KyImageItemView.h"
#include "platform/ui/CollectionView.h"

class CGImagePtr;
class KyImageItemModel;
class KyLittlethingAlbumItem;
class KyPickedLittleThing;
class QLabel;
class QMenu;
class WkHoverButton;

class KyLittlethingAlbumItemDelegate {
 public:
  virtual ~KyLittlethingAlbumItemDelegate() = default;
  virtual void onSlideShowButtonClicked(KyLittlethingAlbumItem& item) = 0;
  virtual void collectionViewItemDidClicked(KyLittlethingAlbumItem& item, platform::IndexPath indexPath) = 0;
  virtual void didSelectedDeleteItemInRightMouseMenu() = 0;
  virtual bool isEnableForRightMenu() = 0;
};

class KyLittlethingAlbumItem : public platform::CollectionViewItem, public KyImageItemViewDelegate {
 public:
  static constexpr const char* kIdentifier = "KyLittlethingAlbumItem";
  static constexpr double kCornerRadius = 16;
  static constexpr int kBorderWidth = 3;
  static constexpr int kCaptionHeight = 111;
  static constexpr int kCaptionHeightWithFaces = 170;
  static constexpr int kMaxFaces = 5;
  // The list cover's size in points; it is drawn at the screens' scale.
  static constexpr int kCoverWidth = 600;
  static constexpr int kCoverHeight = 330;

  // One face shown on the tile: the image it is cut from and the person's label.
  struct Face {
    std::shared_ptr<KyImageItemModel> imageModel;
    std::int32_t faceLabel = 0;
  };

  explicit KyLittlethingAlbumItem(QWidget* parent = nullptr);
  ~KyLittlethingAlbumItem() override;

  // Shows the album (null clears the tile).
  void setLittleThing(std::shared_ptr<KyPickedLittleThing> album);
  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return littleThing_; }
  // Sets the cover when `filePath` is still the cover file of the album shown and `album` is that album.
  void setClipsImage(const QImage& image, const std::string& filePath, const KyPickedLittleThing* album);

  bool isUpdateSelected() const { return isUpdateSelected_; }
  void setIsUpdateSelected(bool on);
  bool hiddenSelectedButton() const { return hiddenSelectedButton_; }
  void setHiddenSelectedButton(bool hidden);
  // Whether the play button shows (hidden while no slide-show editor is installed).
  void setPlayButtonHidden(bool hidden);
  platform::IndexPath storedIndexPath() const { return indexPath_; }
  void setIndexPath(platform::IndexPath p) { indexPath_ = p; }
  // Borrowed: the page, which outlives its tiles' use.
  void setDelegate(KyLittlethingAlbumItemDelegate* d) { delegate_ = d; }
  // Borrowed: the collection view that made the tile.
  void setCollectionView(platform::CollectionView* view) { collectionView_ = view; }

  void setSelected(bool selected) override;
  void showBolder(bool on);
  bool isBorderShown() const { return border_; }
  void onClearOtherSelectedState();
  void prepareForReuse() override;

  // The faces the album names, at most five, in its order.
  static std::vector<Face> facesOfAlbum(const KyPickedLittleThing& album);
  // Renders a list cover: the picture covers 600 x 330 points at `scale`, its shorter side fitting, centred and cut.
  static QImage renderListCover(const QImage& picture, qreal scale);
  // A picture of the album layer (straight alpha) as a QImage of its own pixels; null for none.
  static QImage pictureOf(const CGImagePtr& image);

  // --- views, for the page and tests ---
  QLabel* albumCreator() const { return albumCreator_; }
  QLabel* albumTitle() const { return albumTitle_; }
  QWidget* albumInfoView() const { return albumInfoView_; }
  WkHoverButton* playButton() const { return playButton_; }
  QLabel* selectImageView() const { return selectImageView_; }
  KyImageItemView* eventResponseView() const { return eventResponseView_; }
  QMenu* rightClickedMenu() const { return rightClickedMenu_; }
  const std::vector<QLabel*>& faceImageViewArray() const { return faceImageViewArray_; }
  QImage coverImage() const { return cover_; }
  int contentHeight() const;
  bool isNeedShowFaceInfo() const;

  // --- KyImageItemViewDelegate ---
  void onClick(KyImageItemView& sender) override;
  bool onDoubleClick(KyImageItemView&) override { return false; }
  void onMouseHover(bool) override {}
  void onShowRightMenu() override;
  void onMenuDeleteButtonClicked();
  void onShowSlideViewButtonClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class CaptionView;
  class CoverView;
  void updateFaceInfo();
  void updateContraint();
  void layoutViews();
  void loadCover();

  bool isUpdateSelected_ = false;
  bool hiddenSelectedButton_ = true;
  platform::IndexPath indexPath_;
  KyLittlethingAlbumItemDelegate* delegate_ = nullptr;
  QPointer<platform::CollectionView> collectionView_;
  std::shared_ptr<KyPickedLittleThing> littleThing_;
  QImage cover_;
  bool border_ = false;
  bool playHidden_ = false;

  CoverView* coverView_ = nullptr;  // children, owned by Qt
  QWidget* albumInfoView_ = nullptr;
  QLabel* albumCreator_ = nullptr;
  QLabel* albumTitle_ = nullptr;
  WkHoverButton* playButton_ = nullptr;
  QLabel* selectImageView_ = nullptr;
  KyImageItemView* eventResponseView_ = nullptr;
  QMenu* rightClickedMenu_ = nullptr;
  std::vector<QLabel*> faceImageViewArray_;
};
