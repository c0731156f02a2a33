#include "Lumarch/UserInterface/Upload/Manager/KyImageCompressCVItem.h"

#include <QLabel>
#include <QPainter>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyGradientView.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"
#include "platform/ui/HexColor.h"

namespace {
constexpr int kThumbSide = 76;
constexpr int kCheckBoxSide = 18;
}  // namespace

KyImageCompressCVItem::KyImageCompressCVItem(QWidget* parent) : platform::CollectionViewItem(parent) {
  setObjectName(kIdentifier);
  asyncImageView_ = new KyAsyncImageView(this);
  asyncImageView_->setCanSelected(true);
  asyncImageView_->setBorderColor(hx_colorWithHexString(kBorderColorHex));
  asyncImageView_->setBorderWidth(kBorderWidth);
  asyncImageView_->setCornerRadius(kCornerRadius);
  gradientBGView_ = new KyGradientView(QColor(0, 0, 0, 0), QColor(0, 0, 0, 90), this);
  gradientBGView_->setGradientViewType(1);
  gradientBGView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  fileSizeLabel_ = new QLabel(this);
  fileSizeLabel_->setObjectName("fileSizeLabel");
  fileSizeLabel_->setAlignment(Qt::AlignCenter);
  fileSizeLabel_->setFont(KyFont::systemFont(11));
  checkBoxImageView_ = new QLabel(this);
  checkBoxImageView_->setObjectName("checkBoxImageView");
  checkBoxImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The whole cell answers clicks; the tracking view over it reports them to this item.
  clickView_ = new KyTrackingView(this);
  clickView_->setTrackingDelegate(this);
  clickView_->enableTrackingArea();
  showCheckBox(false);
}

void KyImageCompressCVItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  const int x = (width() - kThumbSide) / 2;
  asyncImageView_->setGeometry(x, 2, kThumbSide, kThumbSide);
  gradientBGView_->setGeometry(x, 2 + kThumbSide - 24, kThumbSide, 24);
  checkBoxImageView_->setGeometry(x + kThumbSide - kCheckBoxSide - 4, 6, kCheckBoxSide, kCheckBoxSide);
  fileSizeLabel_->setGeometry(0, kThumbSide + 4, width(), height() - kThumbSide - 4);
  clickView_->setGeometry(rect());
  clickView_->raise();
}

void KyImageCompressCVItem::paintEvent(QPaintEvent*) {}  // the thumbnail view draws the selection border

void KyImageCompressCVItem::setImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  model_ = model;
  asyncImageView_->setImageWithImageModel(model);
  fileSizeLabel_->setText(model ? QString::fromStdString(platform::formatByteCount(
                                      model->size().value_or(0)))
                                : QString());
}

void KyImageCompressCVItem::showCheckBox(bool on) {
  checkBoxImageName_ = on ? "backup_cb_on" : "backup_cb_off";
  const QImage image = KyImages::imageNamed(checkBoxImageName_, QSize(kCheckBoxSide, kCheckBoxSide), KyUtils::isDarkMode());
  checkBoxImageView_->setPixmap(QPixmap::fromImage(image));
}

void KyImageCompressCVItem::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  asyncImageView_->setSelected(selected);
  showCheckBox(selected);
}

void KyImageCompressCVItem::prepareForReuse() {
  model_.reset();
  asyncImageView_->setImageWithImageModel(nullptr);
  fileSizeLabel_->clear();
  setSelected(false);
}

void KyImageCompressCVItem::onClick(QWidget* sender) {
  if (sender != clickView_ || !delegate_) return;
  delegate_->collectionViewItemMouseLeftClickedAtIndexPath(*this, indexPath_);
}

KyImageCompressCVHeader::KyImageCompressCVHeader(QWidget* parent) : platform::CollectionReusableView(parent) {
  setObjectName(kIdentifier);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName("titleLabel");
  QFont font = KyFont::systemFont(13);
  font.setBold(true);
  titleLabel_->setFont(font);
  titleLabel_->setGeometry(20, 12, 520, 20);
  titleLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::string KyImageCompressCVHeader::headerText(const std::string& title, platform::Date date) {
  // One formatter for every header, made on first use.
  static const platform::DateFormatter formatter("yyyy年M月d日", "zh_CN");
  return formatter.string(date) + "-" + title;
}

void KyImageCompressCVHeader::setTitle(const std::string& title, platform::Date date) {
  titleLabel_->setText(QString::fromStdString(headerText(title, date)));
  // The header may not have its final width yet when it is filled: the text keeps at least its own width.
  titleLabel_->resize(std::max(width() - 40, titleLabel_->sizeHint().width()), titleLabel_->height());
}
