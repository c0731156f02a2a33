#pragma once
// A day cell of the calendar pop-up: the day number, one line of detail (festival, solar term, lunar month or day)
// and the official work/rest tag. What it shows is worked out by look() from the day record and the pop-up's state,
// so the rules can be read (and tested) apart from the widgets. Main thread only.
#include <string>
#include <vector>

#include <QColor>

#include "platform/data/Value.h"
#include "platform/ui/CollectionView.h"

class QFont;
class QLabel;

// What a cell shows for one day record.
struct JNDayCellLook {
  std::string title;       // the day number
  std::string detail;      // festival, term, lunar month name or lunar day name
  QColor titleColor;
  QColor detailColor;
  std::string workTag;     // "班", "假" or "" (hidden)
  bool isToday = false;    // filled with the select colour
  bool selectedBorder = false;  // the 2-point border of the selected day
  std::string dateText;    // "yyyy年M月d日", as the find engine writes image days
};

// The state a cell is drawn against.
struct JNDayCellContext {
  int shownYear = 0, shownMonth = 0, selectedDay = 0;
  int todayYear = 0, todayMonth = 0, todayDay = 0;
  const std::vector<std::string>* daysWithImages = nullptr;
};

class JNCollectionItem : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "JNCollectionItem";
  static QColor defaultSelectColor();  // "#0076FF"

  explicit JNCollectionItem(QWidget* parent = nullptr);

  static JNDayCellLook look(const platform::Value& record, const JNDayCellContext& context);
  // The solar festival's name as a cell shows it: nothing for a "*" entry; else the name up to the first "-", " ",
  // bracket or exclamation mark ("六一儿童节-国际儿童节" gives 六一儿童节). The cell fits it to its width.
  static std::string shortFestival(const std::string& festival);
  // The detail line as drawn in `width` pixels with `font`: whole when it fits, else cut at its end with "…" so a
  // cut name never reads as a whole word.
  static QString fittedDetail(const QString& detail, const QFont& font, int width);

  void reloadDataWithObject(const platform::Value& record, const JNDayCellContext& context);
  const platform::Value& representedObject() const { return record_; }
  const JNDayCellLook& currentLook() const { return look_; }

  void setSelected(bool selected) override;
  // Draws or removes the selection border without changing the collection view's selection.
  void changeSelectColor(bool selected);
  void setToDay();
  void setNotToDay();
  bool isToday() const { return isToday_; }
  QColor selectColor() const { return selectColor_; }
  void setSelectColor(const QColor& color);
  bool hasBorder() const { return border_; }

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* detailLabel() const { return detailLabel_; }
  QLabel* workDayTag() const { return workDayTag_; }

  void prepareForReuse() override;

 protected:
  // Sets the detail line fitted to the label's width; the whole text is the label's tool tip when it was cut.
  void showDetail();
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool isToday_ = false;
  bool border_ = false;
  QColor selectColor_;
  QLabel* titleLabel_;
  QLabel* detailLabel_;
  QLabel* workDayTag_;
  QLabel* eventLabel_;
  platform::Value record_;
  JNDayCellLook look_;
};
