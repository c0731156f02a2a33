/*
 * Builds the day header's labels and buttons once, then refills and places them by hand, without a
 * Qt layout. Changes that affect a position end in layoutFields, which computes the whole row from
 * the current texts, the header's size and the stored count gap. Clicks go to the borrowed
 * delegate and are dropped when there is none. updateDateString resets button titles and hides the
 * import button, so an owner calls it first and sets other titles or shows that button afterwards.
 */
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

const QColor kButtonColor(0, 124, 247);

// Replaces the button's whole style sheet, so a later call leaves nothing of the earlier style.
// kButtonColor, for example, goes in as "#007cf7".
void styleButton(QPushButton* b, const QString& title, int pointSize, const QColor& color, const char* align) {
  b->setText(title);
  b->setFlat(true);
  b->setStyleSheet(QString("QPushButton { border: none; color: %1; font-size: %2pt; text-align: %3; }")
                       .arg(color.name())
                       .arg(pointSize)
                       .arg(align));
}

}  // namespace

// The fields are children of the header and are deleted with it. The lunar line and the import
// button start hidden and appear only through their own setters.
KyImageDayInfoHeaderView::KyImageDayInfoHeaderView(QWidget* parent) : platform::CollectionReusableView(parent) {
  backButton_ = new QPushButton(this);
  dateTextField_ = new QLabel(this);
  lunarTextField_ = new QLabel(this);
  locationTextField_ = new QLabel(this);
  countTextField_ = new QLabel(this);
  selectAllButton_ = new QPushButton(this);
  importDeviceButton_ = new QPushButton(this);
  sepLine_ = new QFrame(this);
  QFont dateFont = dateTextField_->font();
  dateFont.setPointSize(16);
  dateFont.setBold(true);
  dateTextField_->setFont(dateFont);
  QFont small = lunarTextField_->font();
  small.setPointSize(11);
  lunarTextField_->setFont(small);
  lunarTextField_->setStyleSheet("color: #808080;");
  lunarTextField_->hide();
  importDeviceButton_->hide();
  QObject::connect(backButton_, &QPushButton::clicked, this, [this] { onClickBack(); });
  QObject::connect(selectAllButton_, &QPushButton::clicked, this, [this] { onClickSelectAll(); });
  QObject::connect(importDeviceButton_, &QPushButton::clicked, this, [this] { onClickImportbutton(); });
  customsButtons();
  layoutFields();
}

void KyImageDayInfoHeaderView::customsButtons() {
  styleButton(backButton_, QStringLiteral("返回"), 18, kButtonColor, "right");
  styleButton(selectAllButton_, QStringLiteral("选择全部"), 14, kButtonColor, "right");
}

// The lunar line is not touched here: on a reused header it keeps its old text until
// setLunarString is called. People mode is read during the fill, so it must be set before.
void KyImageDayInfoHeaderView::updateDateString(const std::optional<std::string>& date,
                                                const std::optional<std::string>& location, std::int64_t count) {
  importDeviceButton_->hide();
  customsButtons();
  sepLine_->setAutoFillBackground(true);
  sepLine_->setStyleSheet("background-color: rgba(0, 0, 0, 26);");
  dateTextField_->setText(QString::fromStdString(date.value_or("")));
  // An empty place text gets no gap either, though its label is shown; only a missing place hides
  // the label.
  updateImageCountLeftSpacing(location && !location->empty() ? 17 : 0);
  if (location) {
    locationTextField_->setText(QString::fromStdString(*location));
    locationTextField_->show();
  } else {
    locationTextField_->hide();
  }
  // Comes after the place handling because it overrides both the label's visibility and the gap
  // set there.
  if (isPeopleClaster_) {
    locationTextField_->hide();
    updateImageCountLeftSpacing(-50);
  }
  countTextField_->setText(QString::fromStdString(std::to_string(count) + " 项"));
  layoutFields();
  update();
}

void KyImageDayInfoHeaderView::setLunarString(const std::string& lunar) {
  lunarTextField_->setText(QString::fromStdString(lunar));
  lunarTextField_->setVisible(!lunar.empty());
  layoutFields();
}

// The button needs no placing here, since layoutFields gives it a position even while it is
// hidden.
void KyImageDayInfoHeaderView::showImportDeviceButton() { importDeviceButton_->show(); }

void KyImageDayInfoHeaderView::setImportButtonTitle(const std::string& title, const QColor& color) {
  styleButton(importDeviceButton_, QString::fromStdString(title), 14, color, "left");
  layoutFields();
}

// Needs no new layout: select-all has a fixed width of 100, unlike the import button, whose width
// follows its title.
void KyImageDayInfoHeaderView::updateButtonTitle(const std::string& title) {
  styleButton(selectAllButton_, QString::fromStdString(title), 14, kButtonColor, "right");
  selectAllButton_->update();
}

void KyImageDayInfoHeaderView::updateImageCountLeftSpacing(double spacing) {
  countLeftSpacing_ = spacing;
  layoutFields();
}

void KyImageDayInfoHeaderView::onClickBack() {
  if (headerDelegate_) headerDelegate_->goBack();
}

void KyImageDayInfoHeaderView::onClickSelectAll() {
  if (headerDelegate_) headerDelegate_->onSelectButtonClicked();
}

void KyImageDayInfoHeaderView::onClickImportbutton() {
  if (headerDelegate_) headerDelegate_->onImportSelectedImageButtonClicked(*this);
}

// The right-hand buttons, the lunar line and the separator are placed from the header's size, so
// each resize places them again.
void KyImageDayInfoHeaderView::resizeEvent(QResizeEvent* event) {
  platform::CollectionReusableView::resizeEvent(event);
  layoutFields();
}

void KyImageDayInfoHeaderView::layoutFields() {
  const int w = width(), h = height();
  backButton_->setGeometry(10, 8, 60, 30);
  const int dateX = 80;
  const int dateW = dateTextField_->sizeHint().width();
  dateTextField_->setGeometry(dateX, 6, dateW, 24);
  lunarTextField_->setGeometry(dateX, 32, std::max(0, w / 2), 18);
  // The place line keeps a slot of at least kPlaceSlot after the date, shown or not; the count follows it by its
  // gap (people mode's -50 takes the empty slot back).
  constexpr int kPlaceSlot = 50;
  // Example with a date 60 wide: x starts at 152. Without a place the count lands at 202, in
  // people mode at 152; a place 70 wide with its gap of 17 puts it at 239.
  int x = dateX + dateW + 12;
  const int lw = locationTextField_->sizeHint().width();
  // isHidden tells whether the label itself was hidden; isVisible would also be false while the
  // header is not on screen yet.
  if (!locationTextField_->isHidden()) locationTextField_->setGeometry(x, 10, lw, 20);
  x += locationTextField_->isHidden() ? kPlaceSlot : std::max(kPlaceSlot, lw);
  x += int(countLeftSpacing_);
  // The lower bound keeps a negative gap from pulling the count over the date.
  countTextField_->setGeometry(std::max(dateX + dateW + 12, x), 10, countTextField_->sizeHint().width(), 20);
  selectAllButton_->setGeometry(std::max(0, w - 110), 8, 100, 30);
  // The import button takes its whole title ("导入所选 %d 项到电脑") left of select-all.
  const int iw = importDeviceButton_->sizeHint().width();
  // At a width of 800 and a title 150 wide it spans 530 to 680, ending 10 before select-all at
  // 690.
  importDeviceButton_->setGeometry(std::max(0, w - 120 - iw), 8, iw, 30);
  sepLine_->setGeometry(0, std::max(0, h - 1), w, 1);
}
