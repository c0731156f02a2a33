/*
 * Builds the header's child widgets once, then refills and repositions them on request.
 * updateDateString is the refill path: it puts the upload state back to ready, restyles the
 * buttons, loads the cover and sets the texts, so an earlier select-all title or a shown import
 * button is undone by it. Clicks run through the public onClick methods to a borrowed delegate and
 * reach nobody when none is set. The children are placed by hand in layoutFields, which runs on
 * each resize, refill and spacing change.
 */
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadHeaderView.h"

#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kHeight = 100, kCoverSide = 70, kMargin = 30;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A flat text button: `color` text at `size` points, `align` inside the button.
void styleTextButton(QPushButton* b, const QString& title, const QColor& color, double size, const char* align) {
  b->setText(title);
  b->setFont(KyFont::systemFont(size));
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  // HexArgb keeps the alpha, and Qt style sheets read eight digits as #AARRGGBB: an opaque 0, 124,
  // 247 becomes #ff007cf7. Setting the sheet replaces the earlier one, so a button can be styled
  // again and again.
  b->setStyleSheet(QString("QPushButton { border: none; background: transparent; color: %1; text-align: %2; }")
                       .arg(color.name(QColor::HexArgb), align));
}

}  // namespace

// Passing this as parent makes Qt delete the children with the header. layoutFields uses the
// pointers unchecked, so a new child must be created here before it is placed there.
KyImageUploadHeaderView::KyImageUploadHeaderView(QWidget* parent) : QWidget(parent) {
  setObjectName("KyImageUploadHeaderView");
  setMinimumHeight(kHeight);
  backButton_ = new QPushButton(this);
  backButton_->setObjectName("backButton");
  coverImage_ = new QLabel(this);
  coverImage_->setObjectName("coverImage");
  // Stretches the pixmap to the label, so the 140-pixel cover is drawn at 70 by 70.
  coverImage_->setScaledContents(true);
  dateTextField_ = new QLabel(this);
  dateTextField_->setObjectName("dateTextField");
  QFont titleFont = KyFont::systemFont(28);
  titleFont.setBold(true);
  dateTextField_->setFont(titleFont);
  locationTextField_ = new QLabel(this);
  locationTextField_->setObjectName("locationTextField");
  // The explicit hide keeps the label out of sight when the header itself is shown; layoutFields
  // gives it no place either.
  locationTextField_->hide();
  countTextField_ = new QLabel(this);
  countTextField_->setObjectName("countTextField");
  countTextField_->setFont(KyFont::systemFont(14));
  selectAllButton_ = new QPushButton(this);
  selectAllButton_->setObjectName("selectAllButton");
  uploadButton_ = new QPushButton(this);
  uploadButton_->setObjectName("uploadButton");
  addImageButton_ = new QPushButton(this);
  addImageButton_->setObjectName("addImageButton");
  importDeviceButton_ = new QPushButton(this);
  importDeviceButton_->setObjectName("importDeviceButton");
  importDeviceButton_->hide();
  sepLine_ = new QFrame(this);
  sepLine_->setObjectName("sepLine");
  sepLine_->setFixedHeight(1);
  sepLine_->setStyleSheet("background: rgba(0, 0, 0, 25);");
  QObject::connect(backButton_, &QPushButton::clicked, this, [this] { onClickBack(); });
  QObject::connect(selectAllButton_, &QPushButton::clicked, this, [this] { onClickSelectAll(); });
  QObject::connect(uploadButton_, &QPushButton::clicked, this, [this] { onClickUploadButton(); });
  QObject::connect(addImageButton_, &QPushButton::clicked, this, [this] { onClickAddImageButton(); });
  customsButtons();
}

// Resets titles, styles and visibility but leaves state_ alone. updateDateString sets kReady
// first, so the upload button's first title and the state agree; a caller that runs this by itself
// has to mind the state.
void KyImageUploadHeaderView::customsButtons() {
  const QColor blue = KyColor::colorWithRed(0, 124, 247, 1);
  styleTextButton(backButton_, QString::fromUtf8("返回"), blue, 18, "right");
  styleTextButton(selectAllButton_, QString::fromUtf8("选择全部"), blue, 14, "right");
  uploadButton_->setText(QString::fromUtf8("上传至云端"));
  uploadButton_->setFont(KyFont::systemFont(14));
  uploadButton_->setStyleSheet(QString("QPushButton { color: white; background: %1; border: none; border-radius: 5px; }")
                                   .arg(KyColor::colorWithRed(86, 134, 255, 1).name()));
  addImageButton_->setText(QString::fromUtf8("添加照片"));
  addImageButton_->setFont(KyFont::systemFont(14));
  addImageButton_->setStyleSheet(
      "QPushButton { color: black; background: white; border: 1px solid black; border-radius: 5px; }");
  uploadButton_->hide();
  addImageButton_->hide();
}

void KyImageUploadHeaderView::updateDateString(const std::string& title, const std::string&, std::int64_t count) {
  importDeviceButton_->hide();
  state_ = kReady;
  customsButtons();
  // An empty path leaves the earlier cover in place, while a file that cannot be decoded yields a
  // null image and clears it.
  if (!firstImagePath_.empty()) {
    QImageReader reader(q(firstImagePath_));
    // Applies the orientation stored in the file, so a photo taken with a turned camera stands
    // upright. Both settings must come before read().
    reader.setAutoTransform(true);
    reader.setScaledSize(QSize(kCoverSide * 2, kCoverSide * 2));
    coverImage_->setPixmap(QPixmap::fromImage(reader.read()));
  }
  dateTextField_->setText(q(title));
  countTextField_->setText(QString::fromUtf8("%1 项").arg(count));
  layoutFields();
  update();
}

// Call this after updateDateString, which hides the button again.
void KyImageUploadHeaderView::showImportDeviceButton() { importDeviceButton_->show(); }

// Lasts across refills, because customsButtons restyles this button without showing it.
void KyImageUploadHeaderView::hideSelectedAllButton() { selectAllButton_->hide(); }

std::string KyImageUploadHeaderView::getDirName() const { return dateTextField_->text().toStdString(); }

// Changes the text alone and keeps the style; the next updateDateString puts the default title
// back.
void KyImageUploadHeaderView::setSelectButtonString(const std::string& text) { selectAllButton_->setText(q(text)); }

void KyImageUploadHeaderView::updateButtonTitle(const std::string& text) {
  styleTextButton(selectAllButton_, q(text), KyColor::colorWithRed(0, 124, 247, 1), 14, "right");
  selectAllButton_->update();
}

void KyImageUploadHeaderView::setImportButtonTitle(const std::string& text, const QColor& color) {
  styleTextButton(importDeviceButton_, q(text), color, 14, "left");
}

void KyImageUploadHeaderView::updateImageCountLeftSpacing(double spacing) {
  countLeftSpacing_ = spacing;
  layoutFields();
}

void KyImageUploadHeaderView::onClickBack() {
  if (headerDelegate_) headerDelegate_->goBack();
}

void KyImageUploadHeaderView::onClickSelectAll() {
  if (headerDelegate_) headerDelegate_->onSelectButtonClicked();
}

// Steps ready to choosing to uploading, one step per click. Title and state change before the
// delegate is called, so a delegate that refills the header from inside the call ends with kReady
// and the first title. In kUploading a click does nothing, and updateDateString is the way back.
void KyImageUploadHeaderView::onClickUploadButton() {
  if (state_ == kReady) {
    uploadButton_->setText(QString::fromUtf8("确认上传"));
    state_ = kChoosing;
    if (headerDelegate_) headerDelegate_->changeStateToEdit();
  } else if (state_ == kChoosing) {
    uploadButton_->setText(QString::fromUtf8("正在上传"));
    state_ = kUploading;
    if (headerDelegate_) headerDelegate_->uploadSelectedPhotos();
  }
}

void KyImageUploadHeaderView::onClickAddImageButton() {
  if (headerDelegate_) headerDelegate_->addImageFromPicker();
}

void KyImageUploadHeaderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutFields();
}

// At 900 by 100 the cover spans x 70 to 139, since right() is the last pixel inside, so the text
// starts at 155 and the title is 900 - 155 - 320 = 425 wide. At width 400 that would be -75, which
// max turns into 0.
void KyImageUploadHeaderView::layoutFields() {
  const int w = width(), h = std::max(height(), kHeight);
  backButton_->setGeometry(0, (h - 30) / 2, 60, 30);
  coverImage_->setGeometry(kMargin + 40, (h - kCoverSide) / 2, kCoverSide, kCoverSide);
  const int textX = coverImage_->geometry().right() + 16;
  dateTextField_->setGeometry(textX, h / 2 - 40, std::max(0, w - textX - 320), 40);
  countTextField_->setGeometry(textX + int(countLeftSpacing_), h / 2 + 4, 200, 22);
  selectAllButton_->setGeometry(w - kMargin - 100, (h - 30) / 2, 100, 30);
  uploadButton_->setGeometry(w - kMargin - 220, (h - 30) / 2, 100, 30);
  addImageButton_->setGeometry(w - kMargin - 330, (h - 30) / 2, 100, 30);
  // Same rectangle as the upload button, so a page should show just one of the two at a time.
  importDeviceButton_->setGeometry(w - kMargin - 220, (h - 30) / 2, 100, 30);
  sepLine_->setGeometry(kMargin, h - 1, std::max(0, w - 2 * kMargin), 1);
}
