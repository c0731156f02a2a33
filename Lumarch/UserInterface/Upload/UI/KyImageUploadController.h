#pragma once
// The page of one memory album, laid over the memories page. A header (cover, editable title, subtitle, item count,
// back, play, cloud-album and upload buttons) above a grid of the album's images and videos.
//
// Normal state: the grid behaves like the other grid pages (selection, grades, copy, compress, trash, slide show,
// Quick Look, drags, the selection info of the main window's bottom bar). Records moved to the trash leave the album
// (it is saved without them); a record whose file stayed where it was stays in the album and the grid. The play
// button opens the album's slide-show editor.
//
// Upload mode (needs a logged-in account; without one the upload button opens the login panel): the grid becomes a
// check-box list of the album's images; clicks tick and untick, the tick-all button ticks every image, and "确认
// 上传" turns the ticks into upload tasks, lets the user confirm the images that need compression in the chooser
// sheet, hands them as one batch to the upload manager and opens the manager window. A chooser confirmed with
// nothing left hands over nothing and leaves upload mode; a cancelled chooser keeps the ticks. Videos, placeholder
// tiles and photos added with "add photos" (they are not in the album) cannot be ticked.
//
// Usage events (protocol 9200): 803 slide show of the selection, 904 upload mode entered, 905 batch handed over.
// Main thread only; the trash completion and grade notices from other threads are carried to the main thread.
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/Cloud/KyCloudServices.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadHeaderView.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

class KyFixedColumnLayout;
class KyItemMenu;
class KyPickedLittleThing;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The memories page: told when the user leaves the album page.
class KyImageUploadControllerDelegate {
 public:
  virtual ~KyImageUploadControllerDelegate() = default;
  virtual void goBack() = 0;
};

// Whoever makes the page with a toolbar-state delegate: told whether anything is selected.
class KyImageToolbarStateDelegate {
 public:
  virtual ~KyImageToolbarStateDelegate() = default;
  virtual void updateToolbarState(bool anySelected) = 0;
};

class KyImageUploadController : public KyBaseImageViewController,
                                public KyImageItemModelDelegate,
                                public KyImageItemViewControllerDelegate,
                                public KyImageUploadItemViewControllerDelegate,
                                public KyImageUploadHeaderViewDelegate,
                                public KyToolbarTitleDelegate {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  using CompressSets = std::vector<KyImageCompressChooseSet>;

  // What the page calls beyond itself. realServices() fills every member with the program's own; an empty member
  // answers false or does nothing (the trash and its question fall back to the grid page's own).
  struct Services {
    std::function<bool()> isLogin;
    std::function<bool()> isWkAccountLogin;
    std::function<std::string()> openid;
    std::function<std::shared_ptr<KyFileUploadTask>(const std::string& path, const std::string& albumName)> makeTask;
    // The compression chooser as a sheet over `host`: `done` gets true and the sets as the user left them (each
    // with the tasks still ticked, in order), or false when it was cancelled.
    std::function<void(QWidget* host, const CompressSets& sets, std::function<void(bool, const CompressSets&)> done)>
        chooseCompression;
    std::function<void(const std::shared_ptr<KyFileBatchUploadTask>&)> excuteUploadTask;
    std::function<void()> showUploadManager;
    // Opens the login panel over `host`'s window and returns it (the page keeps it while it is open).
    std::function<QWidget*(QWidget* host)> showLoginPanel;
    std::function<void(const Records& images)> playSlideShow;
    std::function<void(const Records& records, const std::shared_ptr<KyPickedLittleThing>& album)> editSlideShow;
    // Asks before the trash; `confirmed` gets the removable records, only after a confirmation.
    std::function<void(QWidget* view, const Records& records, std::function<void(Records)> confirmed)> removePrompt;
    // Moves the records' files to the trash; `done` gets those really moved.
    std::function<void(const Records& records, std::function<void(Records)> done)> trasher;
    // The add-photos panel: the chosen files and folders (nothing when cancelled).
    std::function<std::vector<std::filesystem::path>(QWidget* host)> pickFiles;
    // Refreshes the people pages' face labels after an album was emptied.
    std::function<void()> updateAllFaceLabels;
  };
  static Services realServices();
  // Registers with KyWindowOpeners the album page other pages show inside themselves (makeAlbumPage) and the
  // compression sheet (chooseCompression). The program calls it at launch.
  static void registerOpeners();

  // Builds the page over `parent` (sized to it, on top) with the album's items and posts its toolbar title.
  static std::shared_ptr<KyImageUploadController> initWithParentView(QWidget* parent,
                                                                     std::shared_ptr<KyPickedLittleThing> album,
                                                                     Services services = realServices());
  // The page without an album (nothing shown until one is set), sized to the parent; not added to it.
  static std::shared_ptr<KyImageUploadController> initWithParentView(QWidget* parent,
                                                                     KyImageToolbarStateDelegate* delegate,
                                                                     Services services = realServices());
  ~KyImageUploadController() override;
  // The same page for another album (or the same one again): its items, the view over `parent`, the toolbar title.
  void resetWithParentView(QWidget* parent, std::shared_ptr<KyPickedLittleThing> album);

  // Borrowed: the memories page, which outlives this page.
  void setUploadDelegate(KyImageUploadControllerDelegate* d) { uploadDelegate_ = d; }
  void setToolbarStateDelegate(KyImageToolbarStateDelegate* d) { delegate_ = d; }
  void setHeaderDelegate(KyImageUploadHeaderViewDelegate* d) { headerDelegate_ = d; }
  Services& services() { return services_; }

  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return album_; }
  const Records& dataModels() const { return dataModels_; }
  QWidget* view() const { return view_; }

  void viewWillAppear() override;
  void viewDidAppear();
  void viewWillDisappear() override;

  // --- commands of the memories page and the main window ---
  void selectAllImages();
  void showQuickLookView();
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  void updateHeaderCount();
  void updateItemSize(bool keepInView);
  void onUpdateToolbarTitle();
  void themeChanged(bool dark);
  void updateSelectedInfo();
  Records selectedRecords() const;
  std::vector<std::string> selectedFileURLs() const;

  // --- header ---
  void setupHeaderBox();
  // The title rule: trimmed, refused when empty (the album's title stays), cut to 520 points at 36-point bold.
  void setStringValueforDateTextField(const std::string& text);
  // Commits the title field to the album and saves it.
  void modifyDateTextFieldValueAndSave();
  // Width and height of `text` in the bold system font of `fontSize` points (zero for 0 or no text).
  static QSizeF getStringSizeWithString(const std::string& text, int fontSize);
  void onBackButtonClicked();
  void playButtonClicked();
  void cloudAlbumButtonClicked();
  void onClickWritableButton();
  // A click on the header area commits the title.
  void onHeaderAreaClicked();

  // --- upload mode ---
  bool uploadModeEnabled() const { return uploadModeEnabled_; }
  const std::set<platform::IndexPath>& uploadSelectedPaths() const { return uploadSelectedPaths_; }
  const KyFileUploadTasks& tasks() const { return tasks_; }
  QWidget* loginController() const { return loginController_; }
  void onUploadOrConfirmButtonClicked();
  void onCancelButtonClicked() { leaveUploadMode(); }
  void enterUploadMode();
  void leaveUploadMode();
  void selectAllOrNot();
  void selectAllItems();
  void deselectAllItems();
  void selectAllImagesInUploadMode();
  void updateUploadSelectedInfo();
  // Whether the grid position can be ticked: an image of the album (not a video, placeholder or added photo).
  bool canTick(std::int64_t item) const;

  // --- views (tests and the memories page) ---
  KyImageCollectionView* grid() const { return collectionView_; }
  QWidget* trackingHeaderView() const { return trackingHeaderView_; }
  QPushButton* backButton() const { return backButton_; }
  QLineEdit* dateTextField() const { return dateTextField_; }
  QLabel* dateNewTextFiled() const { return dateNewTextFiled_; }
  QLabel* countTextField() const { return countTextField_; }
  QLabel* coverImage() const { return coverImage_; }
  QPushButton* uploadOrConfirmButton() const { return uploadOrConfirmButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* cloudAlbumButton() const { return cloudAlbumButton_; }
  QPushButton* playButton() const { return playButton_; }
  QPushButton* selectAllOrNotButton() const { return selectAllOrNotButton_; }
  QLabel* selectInfoTextField() const { return selectInfoTextField_; }
  QPushButton* uploadButton() const { return uploadButton_; }
  QPushButton* addImageButton() const { return addImageButton_; }
  QPushButton* writableButton() const { return writableButton_; }

  // --- KyImageUploadHeaderViewDelegate ---
  void goBack() override;
  void onSelectButtonClicked() override;
  void addImageFromPicker() override;
  // --- KyToolbarTitleDelegate ---
  bool onGoBack() override;
  std::optional<bool> toggleSelectAll() override;
  std::optional<bool> isSelectAll() override;
  // --- KyImageUploadItemViewControllerDelegate ---
  void changeCoverImage(const std::shared_ptr<KyImageItemModel>& model) override;
  void collectionViewItemMouseLeftClickedAtIndexPath(KyImageUploadItemViewController&, platform::IndexPath) override {}
  // --- KyImageItemModelDelegate ---
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void onImageSelected(bool selected, std::int64_t index) override;
  void onDeleteSelectedImageToTrash() override;
  void onCopySelectedImage() override;
  void onCopySelectDaysImage() override { onCopySelectedImage(); }
  void onCompressSelectedImage() override;
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  // --- KyImageItemViewControllerDelegate ---
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override { return selectedFileURLs(); }
  void onSlideShowSelectedImages() override;

  // The grid's answers (the page is its data source and delegate through an inner object).
  std::shared_ptr<KyImageItemModel> itemModelForIndexPath(std::optional<platform::IndexPath> p) const;
  bool canItemViewSelectedInIndexPath(std::optional<platform::IndexPath> p) const;
  std::optional<std::string> itemFilePathForIndexPath(std::optional<platform::IndexPath> p) const;

 private:
  class Source;
  class HeaderArea;
  explicit KyImageUploadController(Services services);
  std::weak_ptr<KyImageUploadController> weakSelf();
  void build(QWidget* parent);
  void layoutHeader();
  void applyUploadModeLook();
  void finishTrash(const Records& trashed);
  void handOver(KyFileUploadTasks list);
  std::shared_ptr<KyFileUploadTask> makeTask(const KyImageItemModel& record) const;
  void showCheckBoxes();
  void markVisibleItemsByTicks();
  std::set<platform::IndexPath> tickByClick(const std::set<platform::IndexPath>& proposed);
  QMenu* menuForItem(platform::IndexPath p);
  void runMenuCommand(int tag);
  void setSelectInfo();

  Services services_;
  std::shared_ptr<KyPickedLittleThing> album_;
  Records dataModels_;
  std::filesystem::path firstImagePath_;
  bool uploadModeEnabled_ = false;
  std::set<platform::IndexPath> uploadSelectedPaths_;
  KyFileUploadTasks tasks_;
  QPointer<QWidget> loginController_;
  KyImageUploadControllerDelegate* uploadDelegate_ = nullptr;
  KyImageToolbarStateDelegate* delegate_ = nullptr;
  KyImageUploadHeaderViewDelegate* headerDelegate_ = nullptr;
  std::int64_t inDeleteCount_ = 0;
  std::unique_ptr<Source> source_;
  std::unique_ptr<KyItemMenu> menu_;
  std::shared_ptr<KyImageItemModel> menuRecord_;
  KyFixedColumnLayout* geometry_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // sheet answers after the page went do nothing

  QPointer<QWidget> view_;  // children below are owned by Qt
  KyImageCollectionView* collectionView_ = nullptr;
  QWidget* trackingHeaderView_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QLineEdit* dateTextField_ = nullptr;
  QLabel* dateNewTextFiled_ = nullptr;
  QLabel* countTextField_ = nullptr;
  QLabel* coverImage_ = nullptr;
  QWidget* sepLine_ = nullptr;
  QPushButton* uploadOrConfirmButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* cloudAlbumButton_ = nullptr;
  QPushButton* playButton_ = nullptr;
  QPushButton* selectAllOrNotButton_ = nullptr;
  QLabel* selectInfoTextField_ = nullptr;
  QPushButton* uploadButton_ = nullptr;
  QPushButton* addImageButton_ = nullptr;
  QPushButton* writableButton_ = nullptr;
  int titleWidth_ = 0;
  int subtitleWidth_ = 0;
};
