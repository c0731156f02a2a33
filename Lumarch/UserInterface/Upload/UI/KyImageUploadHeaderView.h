#pragma once
// A header for a page of one album: back button, cover, title, item count "%ld 项", a select-all button, an upload
// button with a small state machine (1 ready, 2 choosing, 3 uploading), an add-photos button, an import button and
// a thin separator. The memory-album page answers its delegate's back and add-photos operations; the header is
// the class the system offers to pages that want such a header. Main thread only.
#include <cstdint>
#include <string>

#include <QWidget>

class QColor;
class QFrame;
class QLabel;
class QPushButton;

class KyImageUploadHeaderViewDelegate {
 public:
  virtual ~KyImageUploadHeaderViewDelegate() = default;
  virtual void goBack() = 0;
  virtual void onSelectButtonClicked() = 0;
  // Optional.
  virtual void changeStateToEdit() {}
  virtual void uploadSelectedPhotos() {}
  virtual void addImageFromPicker() {}
};

class KyImageUploadHeaderView : public QWidget {
 public:
  enum State : std::int64_t { kReady = 1, kChoosing = 2, kUploading = 3 };

  explicit KyImageUploadHeaderView(QWidget* parent = nullptr);

  void setHeaderDelegate(KyImageUploadHeaderViewDelegate* d) { headerDelegate_ = d; }  // borrowed
  KyImageUploadHeaderViewDelegate* headerDelegate() const { return headerDelegate_; }
  // The cover's file; read when the header is filled.
  void setFirstImagePath(std::string path) { firstImagePath_ = std::move(path); }
  const std::string& firstImagePath() const { return firstImagePath_; }
  std::int64_t state() const { return state_; }

  // Fills the header: import button hidden, state 1, buttons styled, cover, title and "%ld 项". The location is
  // not shown.
  void updateDateString(const std::string& title, const std::string& location, std::int64_t count);
  // "返回" and "选择全部" in the back-button blue, "上传至云端" white on blue, "添加照片" black on white with a
  // border; the upload and add-photos buttons are then hidden.
  void customsButtons();
  void showImportDeviceButton();
  void hideSelectedAllButton();
  std::string getDirName() const;
  void setSelectButtonString(const std::string& text);
  void updateButtonTitle(const std::string& text);
  void setImportButtonTitle(const std::string& text, const QColor& color);
  void updateImageCountLeftSpacing(double spacing);
  double imageCountLeftSpacing() const { return countLeftSpacing_; }

  // Button actions.
  void onClickBack();
  void onClickSelectAll();
  void onClickUploadButton();
  void onClickAddImageButton();

  QPushButton* backButton() const { return backButton_; }
  QLabel* dateTextField() const { return dateTextField_; }
  QLabel* countTextField() const { return countTextField_; }
  QPushButton* selectAllButton() const { return selectAllButton_; }
  QLabel* locationTextField() const { return locationTextField_; }
  QLabel* coverImage() const { return coverImage_; }
  QPushButton* uploadButton() const { return uploadButton_; }
  QPushButton* addImageButton() const { return addImageButton_; }
  QPushButton* importDeviceButton() const { return importDeviceButton_; }
  QFrame* sepLine() const { return sepLine_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutFields();

  KyImageUploadHeaderViewDelegate* headerDelegate_ = nullptr;
  std::string firstImagePath_;
  std::int64_t state_ = kReady;
  double countLeftSpacing_ = 0;
  QPushButton* backButton_ = nullptr;  // children, owned by Qt
  QLabel* dateTextField_ = nullptr;
  QLabel* countTextField_ = nullptr;
  QPushButton* selectAllButton_ = nullptr;
  QLabel* locationTextField_ = nullptr;
  QFrame* sepLine_ = nullptr;
  QLabel* coverImage_ = nullptr;
  QPushButton* uploadButton_ = nullptr;
  QPushButton* addImageButton_ = nullptr;
  QPushButton* importDeviceButton_ = nullptr;
};
