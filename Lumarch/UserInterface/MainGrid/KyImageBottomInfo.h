#pragma once
// The one-line information bar under the main window's grid. One item selected: the file's name, type, size,
// creation time, pixel size, colour mode (a video: its duration) and folder, with in-place renaming and a folder
// button that reveals the file in the file manager. Several items: "选中了 3 张图片，共 2.5 MB". Optionally a
// face-analysis status line with a pause button (off unless the host calls registerObserver).
//
// The pixel size of a Photoshop file is read on the bar's own serial queue (one at a time; a newer selection
// cancels the pending one); every other size is read at once. Main thread only, except that read.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class KyImageItemModel;
namespace platform {
class OperationQueue;
class Operation;
class DispatchTimer;
}  // namespace platform

class KyImageBottomInfo : public QWidget {
 public:
  // Loads the bar into `parent` (its bounds; nothing when null).
  explicit KyImageBottomInfo(QWidget* parent = nullptr);
  ~KyImageBottomInfo() override;

  // One item selected; null does nothing.
  void updateImageInfo(const std::shared_ptr<KyImageItemModel>& model);
  // Several (or no) items: count ≤ 0 hides everything.
  void updateMediasInfo(std::int64_t count, const std::string& fileSize, const std::string& mediaType);
  void updateSelectedInfos(std::int64_t count, const std::string& memory, const std::string& typeString);
  void clearAllInfo();
  void updateInfoState(bool oneItem);

  // The rename field: starts editing, and ends it (commit true: the typed name is applied, but only when it differs
  // from what the field was filled with, so leaving the field untouched renames nothing). The field shows the
  // name's stem as text; the file's own bytes (a name need not be valid UTF-8) are kept for its extension and are
  // never rewritten through the shown text.
  void onImageRename();
  void endRenameEditing(bool commit);

  // The face-analysis line (host-driven; the main window leaves it off).
  void registerObserver();
  void unregisterObserver();
  // The face service's state changed (2 analysing, 4 finished) or its pending flag.
  void faceClusterStateChanged(int state, bool pending);
  void setFaceClusterEnabled(bool enabled);
  void startUpdateFaceClusterProgress();
  void stopUpdateFaceClusterProgress();
  // One tick of the status animation (the timer calls it every second).
  void faceClusterTick();
  std::function<void()> onFaceClusterPause;

  // Reveals the shown file; false without one.
  bool openInFinder();

  // For tests and the host: the widgets by role.
  QLabel* name() const { return name_; }
  QLabel* kind() const { return kind_; }
  QLabel* fileSize() const { return fileSize_; }
  QLabel* createTime() const { return createTime_; }
  QLabel* imageSize() const { return imageSize_; }
  QLabel* colorModelLabel() const { return colorModelLabel_; }
  QLabel* colorModel() const { return colorModel_; }
  QLabel* locationLabel() const { return locationLabel_; }
  QLabel* location() const { return location_; }
  QPushButton* folderButton() const { return folderButton_; }
  QPushButton* renameButton() const { return renameButton_; }
  QLineEdit* renameTextField() const { return renameTextField_; }
  QLabel* imagesSelectedLabel() const { return imagesSelectedLabel_; }
  QLabel* faceClusterProgressLabel() const { return faceClusterProgressLabel_; }
  QPushButton* faceClusterPauseButton() const { return faceClusterPauseButton_; }
  bool hasPendingSizeRead() const { return pendingSizeRead_ != nullptr; }
  // Waits for the pending Photoshop size read (tests).
  void waitForSizeRead();

  // "选中了 " + count + " <type>，共 " + size as rich text with the captions at alpha 0.4.
  static QString selectedLine(std::int64_t count, const std::string& memory, const std::string& typeString);

 private:
  void updateImageInfoWithModel(const std::shared_ptr<KyImageItemModel>& model);
  void showFaceClusterControls();
  void hideFaceClusterControls();
  QLabel* caption(const char* text);

  QLabel *nameLabel_, *name_, *kindLabel_, *kind_, *fileSizeLabel_, *fileSize_, *createTimeLabel_, *createTime_,
      *imageSizeLabel_, *imageSize_, *colorModelLabel_, *colorModel_, *locationLabel_, *location_;
  QPushButton* folderButton_;
  QPushButton* renameButton_;
  QLineEdit* renameTextField_;
  QLabel* imagesSelectedLabel_;
  QLabel* faceClusterProgressLabel_;
  QPushButton* faceClusterPauseButton_;

  std::weak_ptr<KyImageItemModel> model_;
  std::string filePath_;
  std::string fileName_;      // the shown file's name, its bytes as the file system has them
  QString renameFilledText_;  // what onImageRename() put into the field
  std::unique_ptr<platform::OperationQueue> imageInfoQueue_;
  std::shared_ptr<platform::Operation> pendingSizeRead_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<class QTimer> timer_;
  int count_ = 0;
  bool observing_ = false;
  bool faceClusterEnabled_ = false;
  int faceState_ = 0;
  bool facePending_ = false;
};
