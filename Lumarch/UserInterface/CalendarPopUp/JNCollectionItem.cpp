#include "Lumarch/UserInterface/CalendarPopUp/JNCollectionItem.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QString>

#include "platform/ui/HexColor.h"

namespace {

constexpr double kCornerRadius = 4;
constexpr double kBorderWidth = 2;

std::string text(const platform::Value& record, const char* key) { return record.valueForKey(key).stringValue(); }
int number(const platform::Value& record, const char* key) {
  return static_cast<int>(record.valueForKey(key).int64Value());
}

void setColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  // A label inside the grid may draw with the Text role (its parents fill with Base): set both.
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  label->setPalette(p);
}

}  // namespace

QColor JNCollectionItem::defaultSelectColor() { return hx_colorWithHexString("#0076FF", 1); }

JNCollectionItem::JNCollectionItem(QWidget* parent)
    : platform::CollectionViewItem(parent),
      selectColor_(defaultSelectColor()),
      titleLabel_(new QLabel(this)),
      detailLabel_(new QLabel(this)),
      workDayTag_(new QLabel(this)),
      eventLabel_(new QLabel(this)) {
  titleLabel_->setAlignment(Qt::AlignCenter);
  detailLabel_->setAlignment(Qt::AlignCenter);
  workDayTag_->setAlignment(Qt::AlignCenter);
  QFont titleFont = titleLabel_->font();
  titleFont.setPixelSize(13);
  titleLabel_->setFont(titleFont);
  QFont small = detailLabel_->font();
  small.setPixelSize(9);
  detailLabel_->setFont(small);
  workDayTag_->setFont(small);
  eventLabel_->hide();
  workDayTag_->hide();
  setColor(titleLabel_, Qt::black);
}

std::string JNCollectionItem::shortFestival(const std::string& festival) {
  if (festival.empty() || festival[0] == '*') return {};
  QString s = QString::fromStdString(festival);
  s = s.section(QLatin1Char('-'), 0, 0);
  s = s.section(QLatin1Char(' '), 0, 0);
  // What follows a bracket or an exclamation mark is a remark, not the name. Cutting the name itself to a fixed
  // number of characters can break a word in two (南京大屠杀… as "南京大屠"): the cell elides it visibly instead.
  const qsizetype remark = s.indexOf(QRegularExpression(QStringLiteral("[(（!！]")));
  if (remark > 0) s.truncate(remark);
  return s.toStdString();
}

QString JNCollectionItem::fittedDetail(const QString& detail, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (width <= 0 || metrics.horizontalAdvance(detail) <= width) return detail;
  return metrics.elidedText(detail, Qt::ElideRight, width);
}

void JNCollectionItem::showDetail() {
  const QString whole = QString::fromStdString(look_.detail);
  // The label spans the cell (resizeEvent), which may not have placed it yet.
  const QString shown = fittedDetail(whole, detailLabel_->font(), width() - 2 * detailLabel_->margin());
  detailLabel_->setText(shown);
  setToolTip(shown == whole ? QString() : whole);
}

JNDayCellLook JNCollectionItem::look(const platform::Value& record, const JNDayCellContext& c) {
  JNDayCellLook look;
  const int y = number(record, "year"), m = number(record, "month"), d = number(record, "day");
  look.dateText = std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日";
  look.title = std::to_string(d);
  look.titleColor = Qt::black;
  look.detailColor = Qt::gray;
  const QColor red(Qt::red);
  if (std::string festival = shortFestival(text(record, "solarFestival")); !festival.empty()) {
    look.detail = festival;
    look.detailColor = red;
  } else if (std::string lunar = text(record, "lunarFestival"); !lunar.empty()) {
    look.detail = lunar;
    look.detailColor = red;
  } else if (std::string term = text(record, "term"); !term.empty()) {
    look.detail = term;
    look.detailColor = red;
  } else if (number(record, "lunarDay") == 1) {
    look.detail = text(record, "lunarMonthName");
  } else {
    look.detail = text(record, "lunarDayName");
  }
  const int worktime = number(record, "worktime");
  look.workTag = worktime < 1 ? "" : worktime == 1 ? "班" : "假";
  look.isToday = y == c.todayYear && m == c.todayMonth && d == c.todayDay;
  if (look.isToday) look.titleColor = look.detailColor = Qt::white;
  if (y != c.shownYear || m != c.shownMonth) look.titleColor = look.detailColor = Qt::lightGray;
  look.selectedBorder = !look.isToday && y == c.shownYear && m == c.shownMonth && d == c.selectedDay;
  if (!look.isToday && c.daysWithImages &&
      std::find(c.daysWithImages->begin(), c.daysWithImages->end(), look.dateText) != c.daysWithImages->end())
    look.titleColor = defaultSelectColor();
  return look;
}

void JNCollectionItem::reloadDataWithObject(const platform::Value& record, const JNDayCellContext& context) {
  record_ = record;
  if (!record.isDictionary()) return;
  look_ = look(record, context);
  titleLabel_->setText(QString::fromStdString(look_.title));
  showDetail();
  setColor(titleLabel_, look_.titleColor);
  setColor(detailLabel_, look_.detailColor);
  workDayTag_->setText(QString::fromStdString(look_.workTag));
  workDayTag_->setVisible(!look_.workTag.empty());
  setColor(workDayTag_, look_.workTag == "班" ? QColor(Qt::darkGray) : QColor(Qt::red));
  if (look_.isToday) {
    setToDay();
    setColor(eventLabel_, Qt::white);
  } else {
    setNotToDay();
  }
  changeSelectColor(look_.selectedBorder);
}

void JNCollectionItem::setSelected(bool selected) {
  if (selected == isSelected()) return;
  platform::CollectionViewItem::setSelected(selected);
  if (!selected)
    changeSelectColor(false);
  else if (!isToday_)
    changeSelectColor(true);
}

void JNCollectionItem::changeSelectColor(bool selected) {
  border_ = selected;
  update();
}

void JNCollectionItem::setToDay() {
  isToday_ = true;
  update();
}

void JNCollectionItem::setNotToDay() {
  isToday_ = false;
  update();
}

void JNCollectionItem::setSelectColor(const QColor& color) {
  selectColor_ = color;
  update();
}

void JNCollectionItem::prepareForReuse() {
  record_ = platform::Value();
  look_ = JNDayCellLook();
  isToday_ = border_ = false;
  titleLabel_->clear();
  detailLabel_->clear();
  setToolTip(QString());
  workDayTag_->hide();
}

void JNCollectionItem::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  titleLabel_->setGeometry(0, 1, w, h * 11 / 20);
  detailLabel_->setGeometry(0, h * 11 / 20, w, h - h * 11 / 20 - 1);
  workDayTag_->setGeometry(w - 12, 0, 12, 12);
  eventLabel_->setGeometry(0, h - 4, w, 4);
  showDetail();
}

void JNCollectionItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
  if (isToday_) {
    p.setPen(Qt::NoPen);
    p.setBrush(selectColor_);
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
  }
  if (border_ && !isToday_) {
    p.setPen(QPen(selectColor_, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
  }
}
