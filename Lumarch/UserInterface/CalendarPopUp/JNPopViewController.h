#pragma once
// The calendar pop-up of the find-images page: one month as a grid of day cells (day number, lunar day or festival
// or solar term, work/rest tag), stepping between January 1990 and December 2050 or picking a year and a month from
// two drop-down lists, marking the days that have images, and handing a clicked day's date text to its delegate.
// The shown month and the selected day live in JNCalendarSelectManager and persist between showings. The find
// page shows the controller's view in a bubble (presentInBubble). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QPointer>

#include "Lumarch/UserInterface/CalendarPopUp/JNCollectionItem.h"
#include "platform/data/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class KyBaseBubbleController;
class QLabel;
class QListWidget;
class QPushButton;
class JNPopViewController;

// Told of a clicked day; the text is "yyyy年M月d日" (decimal, no leading zeros).
class JNPopViewControllerOnCLickedDelegate {
 public:
  virtual ~JNPopViewControllerOnCLickedDelegate() = default;
  virtual void onClickedWithDateStr(JNPopViewController& popUp, const std::string& dateStr) = 0;
};

class JNPopViewController : public platform::ViewController,
                            public platform::CollectionViewDataSource,
                            public platform::CollectionViewDelegate,
                            public platform::CollectionFlowLayoutDelegate {
 public:
  static constexpr int kFirstYear = 1990;
  static constexpr int kLastYear = 2050;
  // Asks which days of a month ("2019年3月") have images; the answer comes on the main thread.
  using DateSearch = std::function<void(const std::string& monthText, std::function<void(std::vector<std::string>)>)>;
  struct Today {
    int year = 0, month = 0, day = 0;
  };

  JNPopViewController();
  ~JNPopViewController() override;

  // Held weakly: the delegate (the find page) outlives the pop-up or clears it first.
  void setDelegate(JNPopViewControllerOnCLickedDelegate* delegate) { delegate_ = delegate; }
  // Where the days with images come from; the default search unless set (tests).
  void setDateSearch(DateSearch search) { dateSearch_ = std::move(search); }
  // The search of every pop-up without one of its own: the program sets the find engine's at launch, so the
  // pop-up needs no page above it. Until one is set, no day is marked. Main thread only.
  static void setDefaultDateSearch(DateSearch search);
  // Today's date; the local clock unless set (tests).
  void setTodayProvider(std::function<Today()> today) { today_ = std::move(today); }

  // The bubble that shows this pop-up under `anchorView` (the find page keeps it while shown). It opens to the
  // anchor's left, or to its right with `opensRight` (an anchor near the left edge).
  std::unique_ptr<KyBaseBubbleController> presentInBubble(QWidget* anchorView, bool opensRight = false);

  // --- month and selection ---
  void reloadDataWithDate(int year, int month);
  void reloadDateDataWithDefaultSelected(int day);
  void reloadDateData();
  void refreshData();
  void selectItemChanged(const platform::Value& record);
  int currentYear() const;
  void setCurrentYear(int year);
  int currentMonth() const;
  void setCurrentMonth(int month);
  int currentDay() const;
  void setCurrentDay(int day);

  // --- actions ---
  void showYearPopUpMenu();
  void showMonthPopUpMenu();
  void preMonthButtonClick();
  void nextMonthButtonClick();
  void backToToDayClick();
  void hiddenAllScrollView();
  // The view went out of sight (its bubble closed): both lists close, so the next showing opens without them.
  void viewDidDisappear();
  void themeChanged(bool dark);
  // A pick in the lists (row index).
  void yearPicked(int row);
  void monthPicked(int row);
  // Where a list scrolls when it opens: (0, 20 x (year - 1990) + 55) and (0, 20 x (month - 1) + 5).
  int yearListScrollTarget() const;
  int monthListScrollTarget() const;

  // --- state, for the find page and tests ---
  const platform::Value::Array& contentDataSouce() const { return contentDataSouce_; }
  const std::vector<std::string>& dateArray() const { return dateArray_; }
  const std::vector<std::string>& yearDataSouce() const { return yearDataSouce_; }
  platform::CollectionView* collectionView() const { return collectionView_; }
  QPushButton* yearButton() const { return yearButton_; }
  QPushButton* monthButton() const { return monthButton_; }
  QWidget* yearScrollView() const { return yearScrollView_; }
  QWidget* monthScrollView() const { return monthScrollView_; }
  QListWidget* yearTableView() const { return yearTableView_; }
  QListWidget* monthTableView() const { return monthTableView_; }
  QWidget* maskView() const { return maskView_; }
  JNDayCellContext cellContext() const;

  // --- collection view ---
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath indexPath) override;
  void didSelectItems(platform::CollectionView& view, const std::set<platform::IndexPath>& indexPaths) override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  Today today() const;
  void showMonthLists();
  void togglePanel(QWidget* panel, QListWidget* list, QWidget* other, int scrollTarget);

  JNPopViewControllerOnCLickedDelegate* delegate_ = nullptr;
  DateSearch dateSearch_;
  std::function<Today()> today_;
  std::vector<std::string> yearDataSouce_;
  platform::Value::Array contentDataSouce_;
  std::vector<std::string> dateArray_;
  platform::CollectionView* collectionView_ = nullptr;
  QWidget* headView_ = nullptr;
  QPushButton* yearButton_ = nullptr;
  QPushButton* monthButton_ = nullptr;
  QWidget* yearScrollView_ = nullptr;
  QWidget* monthScrollView_ = nullptr;
  QListWidget* yearTableView_ = nullptr;
  QListWidget* monthTableView_ = nullptr;
  QWidget* maskView_ = nullptr;
  bool dark_ = false;
  QMetaObject::Connection viewGone_;  // forgets the widgets when the view is destroyed
  QPointer<QObject> disappearWatcher_;  // on the view: closes the lists when it hides
};
