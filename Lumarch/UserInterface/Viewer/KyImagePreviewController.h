#pragma once
// The controller inside one viewer window: shows one image record at a time, moves through its navigation ring
// (the caller's list, or the file's folder for a file opened alone), and carries out every viewer command:
// previous/next (at most one accepted request per 0.2 s across all viewers), zoom, 1:1, fit, turns, grading with
// its fading badge, deleting to the application's trash, copying to the clipboard, moving or copying into a
// folder (never replacing a file; a failure is shown and the viewer stays), the metadata window and quick look.
// Still images go to the scroll view, GIFs to the GIF view.
//
// Main thread only; the folder list is read on a global queue and handed back to the main queue.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Gestures/TouchTypes.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewScrollView.h"

class KyImage;
class KyImageItemModel;
class KyImageGifView;
class KyImagePreviewModelProxy;
class KyImagePreviewModelSet;
class KyImagePreviewView;
class KyPreviewDragVeiw;
class QLabel;
class QTimer;
class TouchGestureController;

class KyImagePreviewController : public QObject, public KyPreviewScrollViewDelegate {
 public:
  using Model = std::shared_ptr<KyImageItemModel>;
  using Models = std::vector<Model>;
  enum LaterRequest { kLaterPrevious, kLaterNext, kLaterCopy };

  static constexpr std::int64_t kCommandPrevious = 1010;
  static constexpr std::int64_t kCommandNext = 1011;
  static constexpr std::int64_t kCommandTrackpadZoomIn = 1014;
  static constexpr std::int64_t kCommandTrackpadZoomOut = 1015;
  static constexpr const char* kPreviewImageChangedNotification = "Ky_PreviewImageChangedNotification";
  static constexpr const char* kImageGradeChangedNotification = "Ky_ImageGradeChangedNotification";
  static constexpr const char* kDeleteFromPreviewNotification = "Ky_NOTIF_DELETE_FILES_FROM_PREVIEW_WINDOWS_TOOLBAR";

  // Builds the viewer's views inside `window` (which owns them and this controller).
  explicit KyImagePreviewController(QWidget* window);
  ~KyImagePreviewController() override;

  KyImagePreviewView* view() const { return view_; }
  KyPreviewScrollView* scrollView() const { return scrollView_; }
  KyImageGifView* gifView() const { return webView_; }
  const std::shared_ptr<KyImagePreviewModelSet>& imageSet() const { return imageSet_; }
  const std::shared_ptr<KyImagePreviewModelProxy>& imageModel() const { return imageModel_; }
  const std::filesystem::path& filePath() const { return filePath_; }
  bool isGifImageFile() const { return isGifImageFile_; }
  bool quickLookMode() const { return quickLookMode_; }
  Model currentImageModel() const;
  std::optional<std::string> currentImagePath() const;
  QLabel* tagLabel() const { return tagLabel_; }
  QLabel* gradeImageView() const { return gradeImageView_; }
  QLabel* fileNameTextField() const { return fileNameTextField_; }
  const std::string& gradeBadgeName() const { return gradeBadgeName_; }

  // --- Showing ---
  void showImage(const Model& model, bool openFromFinder, bool evaluable, bool quickLookMode, const Models* models);
  void showImage(const Model& model, bool openFromFinder, bool evaluable, const Models* models) {
    showImage(model, openFromFinder, evaluable, false, models);
  }
  void showImageModel(const Model& model);
  // Runs once the background folder list is installed (tests wait on it).
  std::function<void()> onImageSetReady;

  // --- Commands ---
  void showPreviousFile();
  void showNextFile();
  void showPreviousImage(KyPreviewScrollView*) override { showPreviousFile(); }
  void showNextImage(KyPreviewScrollView*) override { showNextFile(); }
  void executeCommand(std::int64_t command);
  void onExecuteTouchGestureCommand(std::int64_t command);
  // Lays the trackpad recogniser over the viewer's view, with this controller as its delegate: a tap of the left
  // of two resting fingers runs 1010 (previous), of the right one 1011 (next), a pinch in 1014 and out 1015 (only
  // logged). A second call does nothing. Viewer windows do not call it themselves: they page, zoom and grade
  // through keys, toolbars, menus and the view's own mouse and pinch events. `clock` (tests): the recogniser's
  // time; none: the steady clock.
  void setupTouchGestureController(TouchClock clock = {});
  TouchGestureController* touchGestureController() const { return touchGestureController_.get(); }
  void onSpaceKeyClicked();
  void requestLater(LaterRequest request);
  void zoomIn();
  void zoomOut();
  void oneToOne();
  void fitToWindow();
  void rotateToLeft();
  void rotateToRight();
  void tagGoodGrade();
  void tagNormalGrade();
  void tagBadGrade();
  void updatePhotoGrade(std::int64_t grade);
  void onSelectPhotoGrade(std::int64_t grade);
  std::int64_t getModelGrade() const;
  bool allowEvaluation() const { return evaluable_; }
  void deleteFile();
  void changeImageModelAfterDelete();
  void copyFile();
  QImage currentImage() const;
  // The picture shown as the image layer holds it (a GIF's first frame made for it); null when none.
  std::shared_ptr<KyImage> currentKyImage() const;
  void showMetadata();
  void updateMetaData();
  void updateToolbar();
  void printImage();
  void openInPreview();
  void onShowInFinder();
  bool onMoveFileToPath() { return makeFileToPathDeleteOri(true); }
  bool onCopyFileToPath() { return makeFileToPathDeleteOri(false); }
  // Moves (or copies) the file into the chosen folder; answers whether it did.
  bool makeFileToPathDeleteOri(bool move);
  void setReSaveFileDirectory(std::optional<std::filesystem::path> folder) { reSaveFileDirectory_ = std::move(folder); }
  void onDoubleClick();
  bool isMainWindow() const;

  // The grade badge's folder key of a file: its folder with a trailing "/" (the library's first five parts for
  // a file in a Photos library).
  static std::string gradeFolderKey(const std::filesystem::path& file);

 private:
  void setImageModel(std::shared_ptr<KyImagePreviewModelProxy> proxy);
  void showOriginalImage(const std::filesystem::path& url, bool async);
  void setupImageSet(bool openFromFinder);
  void showFileName();
  void doShowNext(bool forward);
  void layoutOverlays();

  QPointer<QWidget> window_;
  KyImagePreviewView* view_ = nullptr;
  KyPreviewScrollView* scrollView_ = nullptr;
  QWidget* webViewContainer_ = nullptr;
  KyImageGifView* webView_ = nullptr;
  KyPreviewDragVeiw* dragView_ = nullptr;
  QLabel* gradeImageView_ = nullptr;
  QLabel* tagLabel_ = nullptr;
  QLabel* fileNameTextField_ = nullptr;
  QTimer* nextTimer_ = nullptr;
  QTimer* previousTimer_ = nullptr;
  QTimer* laterPrevious_ = nullptr;
  QTimer* laterNext_ = nullptr;
  QTimer* laterCopy_ = nullptr;
  bool evaluable_ = false;
  bool isGifImageFile_ = false;
  bool quickLookMode_ = false;
  std::filesystem::path filePath_;
  std::optional<std::filesystem::path> reSaveFileDirectory_;
  std::shared_ptr<KyImagePreviewModelSet> imageSet_;
  std::shared_ptr<KyImagePreviewModelProxy> imageModel_;
  std::string gradeBadgeName_;
  std::uint64_t setupGeneration_ = 0;  // a folder list for an earlier file is dropped
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  class TouchCommands;
  std::unique_ptr<TouchCommands> touchCommands_;  // the recogniser's delegate; outlives the recogniser
  std::unique_ptr<TouchGestureController> touchGestureController_;
};
