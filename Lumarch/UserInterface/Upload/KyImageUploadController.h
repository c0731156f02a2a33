#pragma once
// The page of one memory album, laid over the memories page: the album's images and videos in the day page's grid,
// with the toolbar's back and select-all buttons, Quick Look and trash. Items moved to the trash leave the album
// too (the album is saved without them). Back removes the page's view and tells the upload delegate.
// Uploading from this page waits for the online services; until then it only shows the album.
// Main thread only.
#include <memory>

#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"

class KyImageDayInfoController;
class KyPickedLittleThing;
class QWidget;

class KyImageUploadControllerDelegate {
 public:
  virtual ~KyImageUploadControllerDelegate() = default;
  virtual void goBack() = 0;
};

class KyImageUploadController : public KyImageDayInfoHeaderViewDelegate {
 public:
  // Builds the page over `parent` (sized to it, on top) with the album's items and posts its toolbar title.
  static std::shared_ptr<KyImageUploadController> initWithParentView(QWidget* parent,
                                                                     std::shared_ptr<KyPickedLittleThing> album);
  ~KyImageUploadController() override;
  // The same page for another album (or the same one again).
  void resetWithParentView(QWidget* parent, std::shared_ptr<KyPickedLittleThing> album);

  // Borrowed: the memories page, which outlives this page.
  void setUploadDelegate(KyImageUploadControllerDelegate* d) { uploadDelegate_ = d; }
  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return album_; }
  KyImageDayInfoController* grid() const { return page_.get(); }
  QWidget* view() const;

  void selectAllImages();
  void showQuickLookView();
  void deleteSelectedImages();

  // --- KyImageDayInfoHeaderViewDelegate ---
  void goBack() override;
  void onSelectButtonClicked() override;

 private:
  KyImageUploadController() = default;

  std::shared_ptr<KyPickedLittleThing> album_;
  std::shared_ptr<KyImageDayInfoController> page_;
  KyImageUploadControllerDelegate* uploadDelegate_ = nullptr;
};
