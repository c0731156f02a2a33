#pragma once
// The memory-album page's grid cell ("KyImageUploadItemViewController"): the grid's image cell (thumbnail, selection
// border, grade buttons by thumbnail size, hover, double click to open, the check box of upload mode) that also
// tells the page of left clicks and of the make-cover command. The page's videos use the grid's video cell, which
// draws the duration strip and the video mark. Main thread only.
#include <memory>
#include <optional>

#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

inline constexpr const char* kKyImageUploadItemViewControllerIdentifier = "KyImageUploadItemViewController";

class KyImageUploadItemViewController;

// Answered by the memory-album page.
class KyImageUploadItemViewControllerDelegate {
 public:
  virtual ~KyImageUploadItemViewControllerDelegate() = default;
  // Makes the record the album's cover.
  virtual void changeCoverImage(const std::shared_ptr<KyImageItemModel>& model) = 0;
  virtual void collectionViewItemMouseLeftClickedAtIndexPath(KyImageUploadItemViewController& item,
                                                             platform::IndexPath indexPath) = 0;
};

class KyImageUploadItemViewController : public KyImageItemViewController {
 public:
  explicit KyImageUploadItemViewController(QWidget* parent = nullptr);

  void setUploadDelegate(KyImageUploadItemViewControllerDelegate* d) { uploadDelegate_ = d; }  // borrowed: the page
  KyImageUploadItemViewControllerDelegate* uploadDelegate() const { return uploadDelegate_; }
  // Hides the move-to-trash entry of the cell's menu; reset on reuse and when a record is bound.
  void hiddenDeleteMenuItem() { hiddenDeleteMenu_ = true; }
  bool hiddenDeleteMenu() const { return hiddenDeleteMenu_; }

  // Binds the page's record at `indexPath`: the grade buttons are allowed when `needShowTagButton` (the page says
  // no for a placeholder tile and for a file of an external device).
  void bindUploadModel(const std::shared_ptr<KyImageItemModel>& model, platform::IndexPath indexPath,
                       bool needShowTagButton);
  // The make-cover command of the menu.
  void setCoverImageForLittlething();

  void onClick(KyImageItemView& view) override;
  void prepareForReuse() override;

 private:
  KyImageUploadItemViewControllerDelegate* uploadDelegate_ = nullptr;
  bool hiddenDeleteMenu_ = false;
};
