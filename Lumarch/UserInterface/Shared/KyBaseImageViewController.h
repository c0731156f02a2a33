#pragma once
// The base of every grid page (the main grid, the videos, trash, day, device, people, places, clean-up, memory,
// find-images, upload and slide-show pages). It gives them:
//
// - the page's grid, a KyImageCollectionView: the application's collection view with a centred placeholder image
//   and text for an empty page, and the grid layouts of Lumarch/Components/GridLayout installed on it;
// - moving records to the application's trash or to the system Trash, with the files of a system Photos library
//   split off (the application may not remove them), and the remove confirmation shown before;
// - `isDisappearing`, YES while the page is on its way out.
//
// Main thread only. The file work runs on the file-system model's load queue; completions come back on the main
// queue, never inside the call that started them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/KyCollectionView.h"
#include "platform/ui/ViewController.h"

class KyFSManager;
class KyFileSystemItem;
class KyGridGeometry;
class KyImageItemModel;
class QImage;
class QLabel;

class KyImageCollectionView : public KyCollectionView {
 public:
  explicit KyImageCollectionView(QWidget* parent = nullptr, bool fromInterfaceFile = false);
  ~KyImageCollectionView() override;

  // The placeholder shown when the page has nothing to list: hidden at creation.
  QImage placeholderImage() const;
  void setPlaceholderImage(const QImage& image);
  // The named image of ours as the placeholder's picture, drawn again when the appearance changes; empty for none.
  void setPlaceholderImageName(const std::string& name);
  std::string placeholderText() const;
  void setPlaceholderText(const std::string& text);
  // True only when both the image and the text are hidden; setting hides or shows both.
  bool placeholderHidden() const;
  void setPlaceholderHidden(bool hidden);
  QLabel* placeholderImageView() const { return imageView_; }
  QLabel* placeholderTextField() const { return textfield_; }

  // Installs a grid geometry as the view's layout; the geometry's invalidations lay the grid out again (keeping
  // the selection and the visible items). The geometry is shared with the caller, who sets its column count etc.
  void setGridGeometry(std::shared_ptr<KyGridGeometry> geometry);
  std::shared_ptr<KyGridGeometry> gridGeometry() const { return geometry_; }

  void themeChanged(bool dark) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initialize();
  void layoutPlaceholder();

  QLabel* imageView_ = nullptr;  // children of the viewport, owned by Qt
  QLabel* textfield_ = nullptr;
  std::string placeholderImageName_;
  std::shared_ptr<KyGridGeometry> geometry_;
};

class KyBaseImageViewController : public platform::ViewController {
 public:
  using Models = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Items = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using ModelsBlock = std::function<void(const Models&)>;
  using ItemsBlock = std::function<void(const Items&)>;
  // Opens the viewer on `model` with `models` to page through; installed at start-up by the viewer.
  using PreviewOpener = std::function<void(const std::shared_ptr<KyImageItemModel>& model, bool openFromFinder,
                                           bool quickLookMode, const Models& models)>;

  KyBaseImageViewController();
  ~KyBaseImageViewController() override;

  // The page's grid; set by the subclass when it builds its view. Borrowed (the view owns it).
  KyImageCollectionView* collectionView() const { return collectionView_; }
  void setCollectionView(KyImageCollectionView* view) { collectionView_ = view; }
  bool isDisappearing() const { return isDisappearing_; }
  // Called by whoever shows and hides the page (the page switch, a parent page).
  virtual void viewWillAppear() { isDisappearing_ = false; }
  virtual void viewWillDisappear() { isDisappearing_ = true; }

  // The file-system model the page works on; the shared one unless a test gives another (borrowed; must outlive
  // the page).
  void setFileSystemManager(KyFSManager* manager) { fsManager_ = manager; }
  KyFSManager& fileSystemManager() const;

  // Moves the records' files into the application's trash. Records of a system Photos library are handed to
  // `systemPhotoLibrary` (when given) and announced with Ky_DeleteLibraryImageNotification; records without a
  // file node are ignored. `completion` gets, on the main queue, the records whose files were moved: a record
  // whose file stayed where it was (a failed move) is not in it, so the page keeps showing it.
  void trashImageModels(const Models& models, ModelsBlock completion);
  void trashImageModels(const Models& models, ModelsBlock systemPhotoLibrary, ModelsBlock completion);
  // The same to the system Trash.
  void deleteImageModels(const Models& models, ModelsBlock completion);
  void deleteImageModels(const Models& models, ModelsBlock systemPhotoLibrary, ModelsBlock completion);
  // The remove confirmation over the page's window; `completion` gets only the removable records (or items), and
  // only after the user confirmed.
  void alertRemoveItems(const Models& models, ModelsBlock completion);
  void alertRemoveFileItems(const Items& items, ItemsBlock completion);
  // Opens the viewer in quick-look mode on the first record (null for an empty list) with all of them.
  void togglePreviewWithModels(const Models& models);
  static void setPreviewOpener(PreviewOpener opener);

 protected:
  void viewDidLoad() override { isDisappearing_ = false; }

 private:
  void removeImageModels(const Models& models, bool toTrash, ModelsBlock systemPhotoLibrary, ModelsBlock completion);

  KyImageCollectionView* collectionView_ = nullptr;
  KyFSManager* fsManager_ = nullptr;
  bool isDisappearing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // completions after the page went do nothing
};
