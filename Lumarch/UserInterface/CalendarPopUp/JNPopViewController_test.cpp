#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNCalendarSelectManager.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Calendar.h"

namespace {

using platform::Value;

class Clicks : public JNPopViewControllerOnCLickedDelegate {
 public:
  void onClickedWithDateStr(JNPopViewController&, const std::string& dateStr) override { texts.push_back(dateStr); }
  std::vector<std::string> texts;
};

// A pop-up whose "today" is 5 March 2019 and whose engine answers from a fixed list, recording the questions.
class JNPopViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JNCalendarSelectManager::sharedManager() = JNCalendarSelectManager();
    popUp_ = std::make_shared<JNPopViewController>();
    popUp_->setTodayProvider([] { return JNPopViewController::Today{2019, 3, 5}; });
    popUp_->setDateSearch([this](const std::string& month, std::function<void(std::vector<std::string>)> done) {
      asked_.push_back(month);
      done(daysWithImages_);
    });
    popUp_->setDelegate(&clicks_);
    popUp_->view()->resize(popUp_->view()->size());
    popUp_->view()->show();
    QApplication::processEvents();
  }

  JNCollectionItem* cell(int index) {
    return dynamic_cast<JNCollectionItem*>(popUp_->collectionView()->itemAtIndexPath({0, index}));
  }
  std::string firstCellDate() const {
    const Value& first = popUp_->contentDataSouce().front();
    return std::to_string(first.valueForKey("year").int64Value()) + "-" +
           std::to_string(first.valueForKey("month").int64Value()) + "-" +
           std::to_string(first.valueForKey("day").int64Value());
  }
  void show(int year, int month) {
    popUp_->setCurrentYear(year);
    popUp_->setCurrentMonth(month);
    popUp_->reloadDateData();
    QApplication::processEvents();
  }
  void click(int index) { popUp_->didSelectItems(*popUp_->collectionView(), {{0, index}}); }

  std::shared_ptr<JNPopViewController> popUp_;
  Clicks clicks_;
  std::vector<std::string> asked_;
  std::vector<std::string> daysWithImages_{"2019年3月8日", "2019年3月5日"};
};

TEST_F(JNPopViewControllerTest, OpensOnTodayWithTheFilledTodayCell) {
  EXPECT_EQ(popUp_->currentYear(), 2019);
  EXPECT_EQ(popUp_->currentMonth(), 3);
  EXPECT_EQ(popUp_->currentDay(), 5);
  EXPECT_EQ(popUp_->yearButton()->text(), "2019年");
  EXPECT_EQ(popUp_->monthButton()->text(), "3月");
  ASSERT_FALSE(asked_.empty());
  EXPECT_EQ(asked_.back(), "2019年3月");
  // March 2019 begins on a Friday: 24 February is the first cell, 5 March the tenth.
  JNCollectionItem* today = cell(9);
  ASSERT_NE(today, nullptr);
  EXPECT_TRUE(today->isToday());
  EXPECT_FALSE(today->hasBorder());  // today's fill marks it, never a border
  EXPECT_EQ(today->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
  // A day with images (not today) shows its number in the select colour.
  EXPECT_EQ(cell(12)->currentLook().titleColor, JNCollectionItem::defaultSelectColor());
  EXPECT_EQ(cell(11)->currentLook().titleColor, QColor(Qt::black));
}

TEST_F(JNPopViewControllerTest, FiveCharacterFestivalNamesShowWhole) {
  for (int month : {4, 5}) {  // 世界地球日, 世界读书日; 五一劳动节, 五四青年节
    show(2019, month);
    int festivals = 0;
    for (int i = 0; i < popUp_->collectionView()->numberOfItemsInSection(0); ++i) {
      const QString shown = cell(i)->detailLabel()->text();
      if (shown.size() >= 5) ++festivals;
      EXPECT_FALSE(shown.endsWith(QChar(0x2026))) << month << ": " << shown.toStdString();
    }
    EXPECT_GE(festivals, 1) << month;
  }
}

TEST_F(JNPopViewControllerTest, FiveOrSixWeeks) {
  struct Case {
    int y, m;
    std::size_t cells;
    const char* first;
  };
  const Case cases[] = {{2015, 2, 35, "2015-2-1"}, {2019, 11, 35, "2019-10-27"}, {2020, 8, 42, "2020-7-26"}};
  for (const auto& c : cases) {
    show(c.y, c.m);
    EXPECT_EQ(popUp_->contentDataSouce().size(), c.cells) << c.y << "-" << c.m;
    EXPECT_EQ(firstCellDate(), c.first);
    EXPECT_EQ(popUp_->collectionView()->numberOfItemsInSection(0), static_cast<int>(c.cells));
  }
  EXPECT_EQ(popUp_->contentDataSouce().back().valueForKey("day"), Value(5));  // 5 September 2020
}

TEST_F(JNPopViewControllerTest, SteppingStopsAtTheEndsAndPicksDayOne) {
  show(2019, 12);
  popUp_->nextMonthButtonClick();
  EXPECT_EQ(popUp_->currentYear(), 2020);
  EXPECT_EQ(popUp_->currentMonth(), 1);
  EXPECT_EQ(popUp_->currentDay(), 1);  // not today's month: day 1
  show(2050, 12);
  const auto asked = asked_.size();
  popUp_->nextMonthButtonClick();
  EXPECT_EQ(popUp_->currentYear(), 2050);
  EXPECT_EQ(popUp_->currentMonth(), 12);
  EXPECT_EQ(asked_.size(), asked);  // nothing redrawn, nothing asked
  show(1990, 1);
  popUp_->preMonthButtonClick();
  EXPECT_EQ(popUp_->currentYear(), 1990);
  EXPECT_EQ(popUp_->currentMonth(), 1);
  show(2019, 2);
  popUp_->nextMonthButtonClick();  // back in today's month: today selected
  EXPECT_EQ(popUp_->currentDay(), 5);
  popUp_->monthPicked(6);
  EXPECT_EQ(popUp_->currentMonth(), 7);
  popUp_->yearPicked(2000 - 1990);
  EXPECT_EQ(popUp_->currentYear(), 2000);
  EXPECT_EQ(popUp_->currentMonth(), 7);
  popUp_->yearPicked(-1);  // an emptied list selection changes nothing
  EXPECT_EQ(popUp_->currentYear(), 2000);
}

TEST_F(JNPopViewControllerTest, ListsOpenOneAtATimeAtTheShownYearAndMonth) {
  EXPECT_EQ(popUp_->yearDataSouce().size(), 61u);
  EXPECT_EQ(popUp_->yearTableView()->count(), 61);
  EXPECT_EQ(popUp_->monthTableView()->count(), 12);
  EXPECT_EQ(popUp_->yearListScrollTarget(), 635);
  EXPECT_EQ(popUp_->monthListScrollTarget(), 45);
  popUp_->showYearPopUpMenu();
  EXPECT_TRUE(popUp_->yearScrollView()->isVisible());
  popUp_->showMonthPopUpMenu();
  EXPECT_FALSE(popUp_->yearScrollView()->isVisible());
  EXPECT_TRUE(popUp_->monthScrollView()->isVisible());
  popUp_->showMonthPopUpMenu();
  EXPECT_FALSE(popUp_->monthScrollView()->isVisible());
}

TEST_F(JNPopViewControllerTest, ClicksHandTheDateAndFollowNeighbourMonths) {
  show(2019, 11);  // 27 October ... 30 November
  click(4);        // 31 October
  ASSERT_EQ(clicks_.texts.size(), 1u);
  EXPECT_EQ(clicks_.texts[0], "2019年10月31日");
  EXPECT_EQ(popUp_->currentMonth(), 10);
  EXPECT_EQ(popUp_->currentDay(), 31);
  EXPECT_EQ(asked_.back(), "2019年10月");
  show(2019, 3);
  click(9 + 3);  // 8 March, in the shown month: the border moves there
  EXPECT_EQ(clicks_.texts.back(), "2019年3月8日");
  EXPECT_EQ(popUp_->currentDay(), 8);
  QApplication::processEvents();
  EXPECT_TRUE(cell(12)->hasBorder());
  EXPECT_FALSE(cell(9)->hasBorder());
  click(99);  // past the records: nothing
  EXPECT_EQ(clicks_.texts.size(), 2u);
}

TEST(JNCollectionItemTest, LookOfDayRecords) {
  JNDayCellContext context;
  context.shownYear = 2019;
  context.shownMonth = 6;
  context.selectedDay = 1;
  context.todayYear = 2019;
  context.todayMonth = 6;
  context.todayDay = 20;
  struct Case {
    int y, m, d;
    const char* detail;
    QColor detailColor;
    const char* tag;
  };
  const QColor red(Qt::red), gray(Qt::gray), light(Qt::lightGray), white(Qt::white);
  const Case cases[] = {
      {2019, 6, 1, "六一儿童节", red, ""},  // solar festival, cut before "-"
      {2019, 6, 7, "端午节", red, "假"},   // lunar festival, day off
      {2019, 6, 3, "五月", gray, ""},      // first day of a lunar month shows the month
      {2019, 6, 4, "初二", gray, ""},
      {2019, 6, 21, "夏至", red, ""},      // solar term
      {2019, 6, 20, "十八", white, ""},    // today
      {2019, 5, 31, "廿七", light, ""},    // the neighbour month, over any colour
      {2019, 7, 1, "建党节", light, ""},   // "建党节 香港回归…" is cut before the space
      {2019, 7, 7, "小暑", light, ""},     // "*抗日战争纪念日" is not shown; the solar term instead
      {2019, 9, 29, "九月", light, "班"},  // a working day by arrangement, on the first day of 九月
  };
  for (const auto& c : cases) {
    const Value record = [&] {
      Value r = lunarCalendarMonthFilled(c.y, c.m).valueForKey("monthData");
      for (std::size_t i = 0; i < r.size(); ++i)
        if (r.at(i).valueForKey("month") == Value(c.m) && r.at(i).valueForKey("day") == Value(c.d)) return r.at(i);
      return Value();
    }();
    const JNDayCellLook look = JNCollectionItem::look(record, context);
    SCOPED_TRACE(std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(look.detail, c.detail);
    EXPECT_EQ(look.detailColor, c.detailColor);
    EXPECT_EQ(look.workTag, c.tag);
  }
  EXPECT_EQ(JNCollectionItem::shortFestival("愚人节 全国爱国卫生运动月 税收宣传月"), "愚人节");
  EXPECT_EQ(JNCollectionItem::shortFestival("*抗日战争纪念日"), "");
  EXPECT_EQ(JNCollectionItem::shortFestival("学雷锋-学雷锋纪念日"), "学雷锋");
  EXPECT_EQ(JNCollectionItem::shortFestival("南京大屠杀(1937年)纪念日！紧记血泪史！"), "南京大屠杀");
}

// A festival name wider than its cell is not broken off as if whole ("南京大屠"): it ends in "…", and the cell's
// tool tip holds the whole name; a name that fits is shown whole.
TEST(JNCollectionItemTest, FestivalNamesFitTheCellOrEndInAnEllipsis) {
  JNDayCellContext context;
  context.shownYear = 2019;
  context.shownMonth = 12;
  auto day = [](int d) {
    const Value month = lunarCalendarMonthFilled(2019, 12).valueForKey("monthData");
    for (std::size_t i = 0; i < month.size(); ++i)
      if (month.at(i).valueForKey("month") == Value(12) && month.at(i).valueForKey("day") == Value(d)) return month.at(i);
    return Value();
  };
  JNCollectionItem cell;
  cell.resize(36, 34);  // the pop-up's cell size
  cell.reloadDataWithObject(day(13), context);
  const QString shown = cell.detailLabel()->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("南京"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(QFontMetrics(cell.detailLabel()->font()).horizontalAdvance(shown), cell.width());
  EXPECT_TRUE(cell.toolTip().startsWith(QStringLiteral("南京大屠杀"))) << cell.toolTip().toStdString();

  cell.prepareForReuse();
  cell.reloadDataWithObject(day(24), context);  // 平安夜
  EXPECT_EQ(cell.detailLabel()->text(), QStringLiteral("平安夜"));
  EXPECT_TRUE(cell.toolTip().isEmpty());
}

TEST(KyFindImageSearchEngineTest, DistinctDaysOfTheMonthOnTheMainQueue) {
  const platform::Calendar local;
  std::vector<platform::Date> dates;
  for (auto [y, m, d, h] : {std::tuple{2019, 3, 5, 9}, {2019, 3, 5, 18}, {2019, 10, 1, 12}, {2019, 3, 31, 23}, {2020, 3, 5, 1}})
    dates.push_back(*local.date(y, m, d, h));
  KyFindImageSearchEngine engine([dates] { return dates; });
  std::vector<std::string> answer;
  bool answered = false;
  engine.searchDatePickerIfExistDataByDate("2019年3月", [&](std::vector<std::string> days) {
    answer = std::move(days);
    answered = true;
  });
  EXPECT_FALSE(answered);  // the request returns at once
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 10));
  EXPECT_EQ(answer, (std::vector<std::string>{"2019年3月5日", "2019年3月31日"}));
  answered = false;
  engine.searchDatePickerIfExistDataByDate("2019年1月", [&](std::vector<std::string> days) {
    answer = std::move(days);
    answered = true;
  });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 10));
  EXPECT_TRUE(answer.empty());  // no January days: an empty answer
}

}  // namespace

namespace {

TEST_F(JNPopViewControllerTest, GrabsInLightAndDark) {
  popUp_->themeChanged(false);
  QApplication::processEvents();
  const QImage light = popUp_->view()->grab().toImage();
  popUp_->themeChanged(true);
  QApplication::processEvents();
  const QImage dark = popUp_->view()->grab().toImage();
  if (const char* out = std::getenv("JN_POPUP_GRAB_DIR")) {
    light.save(QString(out) + "/popup-light.png");
    dark.save(QString(out) + "/popup-dark.png");
  }
  // Today's cell is filled with the select colour; a day with images has a blue number; the dark mask darkens.
  JNCollectionItem* today = cell(9);
  ASSERT_NE(today, nullptr);
  const QPoint inToday = today->mapTo(popUp_->view(), QPoint(4, today->height() / 2));
  EXPECT_EQ(light.pixelColor(inToday), JNCollectionItem::defaultSelectColor());
  const QPoint blank(5, popUp_->view()->height() - 5);
  EXPECT_EQ(light.pixelColor(blank), QColor(Qt::white));
  // A thin edge frames the pop-up on every side, so that it stands out from a white page.
  const QSize size = popUp_->view()->size();
  for (const QPoint edge : {QPoint(0, size.height() / 2), QPoint(size.width() - 1, size.height() / 2),
                            QPoint(size.width() / 2, size.height() - 1), QPoint(size.width() / 2, 0)})
    EXPECT_LT(light.pixelColor(edge).lightness(), 245) << edge.x() << "," << edge.y();
  EXPECT_LT(dark.pixelColor(blank).lightness(), 200);
  // The month arrows are pictures, drawn dark on the white head in both appearances.
  for (const char* name : {"calendar_previous_month", "calendar_next_month"}) {
    SCOPED_TRACE(name);
    auto* arrow = popUp_->view()->findChild<QPushButton*>(name);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->text().isEmpty());
    EXPECT_FALSE(arrow->toolTip().isEmpty());
    const QRect r(arrow->mapTo(popUp_->view(), QPoint(0, 0)), arrow->size());
    for (const QImage* shot : {&light, &dark}) {
      int ink = 0;
      const qreal dpr = shot->devicePixelRatio();
      const int back = shot->pixelColor(int(r.left() * dpr), int(r.top() * dpr)).lightness();
      for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y)
        for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x)
          ink += back - shot->pixelColor(x, y).lightness() > 30;
      EXPECT_GT(ink, 10);
    }
  }
  popUp_->themeChanged(false);
}

}  // namespace

namespace {

TEST_F(JNPopViewControllerTest, ShownInABubbleAndOutlivingIt) {
  QWidget host;
  host.resize(600, 400);
  auto* anchor = new QPushButton("calendar", &host);
  anchor->setGeometry(20, 20, 100, 30);
  host.show();
  QApplication::processEvents();
  auto bubble = popUp_->presentInBubble(anchor);
  ASSERT_TRUE(bubble);
  QApplication::processEvents();
  EXPECT_TRUE(popUp_->view()->isVisible());
  EXPECT_EQ(popUp_->view()->window(), bubble->bubble()->window());
  // The bubble takes the view with it; the pop-up stays usable without touching what is gone.
  bubble.reset();
  QApplication::processEvents();
  EXPECT_EQ(popUp_->view(), nullptr);
  popUp_->nextMonthButtonClick();
  popUp_->showYearPopUpMenu();
  popUp_->refreshData();
  EXPECT_EQ(popUp_->currentMonth(), 4);
}

}  // namespace

namespace {

// A list left open when the bubble closes (a click elsewhere) is closed with it: the next showing opens on the
// month alone.
TEST_F(JNPopViewControllerTest, ListsCloseWhenTheBubbleCloses) {
  QWidget host;
  host.resize(600, 400);
  auto* anchor = new QPushButton("calendar", &host);
  anchor->setGeometry(20, 20, 100, 30);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  struct Case {
    const char* what;
    bool year;
  };
  for (const Case c : {Case{"year list", true}, Case{"month list", false}}) {
    auto bubble = popUp_->presentInBubble(anchor, true);
    ASSERT_TRUE(bubble) << c.what;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble->bubble()->window())) << c.what;
    QPushButton* button = c.year ? popUp_->yearButton() : popUp_->monthButton();
    QWidget* panel = c.year ? popUp_->yearScrollView() : popUp_->monthScrollView();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(panel->isVisible()) << c.what;
    bubble->close();
    QWidget* window = bubble->bubble()->window();
    for (int i = 0; i < 200 && window->isVisible(); ++i) QTest::qWait(5);
    ASSERT_FALSE(window->isVisible()) << c.what;
    EXPECT_FALSE(popUp_->yearScrollView()->isVisibleTo(popUp_->view())) << c.what;
    EXPECT_FALSE(popUp_->monthScrollView()->isVisibleTo(popUp_->view())) << c.what;
    // Out of the closed bubble before it goes, as the find page keeps the view for the next showing.
    popUp_->view()->hide();
    popUp_->view()->setParent(nullptr);
    bubble.reset();
  }
}

}  // namespace

namespace {

// The bubble hangs under its anchor, the arrow's tip at the anchor's bottom middle, wherever the anchor's window
// is on the screen; it opens to the anchor's left, or to its right on request.
TEST_F(JNPopViewControllerTest, BubbleHangsUnderItsAnchor) {
  for (const bool opensRight : {false, true}) {
    QWidget host;
    host.setGeometry(150, 120, 700, 500);
    auto* anchor = new QPushButton("calendar", &host);
    anchor->setGeometry(opensRight ? 30 : 560, 40, 100, 30);
    host.show();
    QApplication::processEvents();
    // A pop-up of its own each time: a bubble takes the pop-up's view with it when it goes.
    auto popUp = std::make_shared<JNPopViewController>();
    auto bubble = popUp->presentInBubble(anchor, opensRight);
    ASSERT_TRUE(bubble);
    const QPoint tip = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QWidget* window = bubble->bubble()->window();
    // The window slides into place: wait for it (QTRY would return silently from a gtest body).
    platform::RunLoop::main().runUntil([&] { return std::abs(window->geometry().top() - tip.y()) <= 1; }, 5);
    const QRect g = window->geometry();
    EXPECT_LE(std::abs(g.top() - tip.y()), 1) << opensRight;
    EXPECT_TRUE(g.left() < tip.x() && tip.x() < g.right()) << opensRight;
    if (opensRight)
      EXPECT_LT(tip.x() - g.left(), 40);
    else
      EXPECT_LT(g.right() - tip.x(), 40);
    bubble.reset();
    QApplication::processEvents();
  }
}

}  // namespace
