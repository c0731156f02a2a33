#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNCalendarSelectManager.h"
#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/system/Calendar.h"
#include "platform/ui/CollectionLayout.h"
#include "platform/ui/HexColor.h"

namespace {

JNPopViewController::DateSearch& defaultDateSearch() {
  static JNPopViewController::DateSearch search;
  return search;
}

// Geometry of the pop-up. The cells are larger than a bare day number so that the lunar line fits under it; the
// spacings and side insets keep one week to a row. A cell is wide enough for a five-character festival name
// (五一劳动节, 世界地球日) in the small font.
constexpr int kSideInset = 16;
constexpr int kCellSpacing = 4;
constexpr double kCellWidth = 48;
constexpr int kWidth = 2 * kSideInset + 7 * int(kCellWidth) + 6 * kCellSpacing;
constexpr int kHeight = 384;
constexpr int kHeadHeight = 44;
constexpr int kCaptionTop = 50;
constexpr int kGridTop = 74;
constexpr double kCellHeight = 34;
constexpr int kListRowHeight = 20;

int field(const platform::Value& record, const char* key) {
  return static_cast<int>(record.valueForKey(key).int64Value());
}

QWidget* makePanel(QWidget* parent, QListWidget*& list, const QRect& frame) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(frame);
  panel->setAutoFillBackground(true);
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, Qt::white);
  panel->setPalette(p);
  auto* shadow = new QGraphicsDropShadowEffect(panel);
  shadow->setColor(hx_colorWithHexString("#000000", 0.2 * 0.8));
  shadow->setOffset(0, 0);
  shadow->setBlurRadius(20);
  panel->setGraphicsEffect(shadow);
  list = new QListWidget(panel);
  list->setGeometry(0, 0, frame.width(), frame.height());
  list->setFrameShape(QFrame::NoFrame);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  panel->hide();
  return panel;
}

// Tells the pop-up when its view goes out of sight: the bubble holding it closed, or its owner took it out.
class DisappearWatcher : public QObject {
 public:
  DisappearWatcher(QWidget* view, std::function<void()> gone) : QObject(view), gone_(std::move(gone)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched == parent()) gone_();
    return false;
  }

 private:
  std::function<void()> gone_;
};

void addRow(QListWidget* list, const std::string& text) {
  auto* item = new QListWidgetItem(QString::fromStdString(text), list);
  item->setSizeHint(QSize(list->width(), kListRowHeight));
  item->setTextAlignment(Qt::AlignCenter);
}

}  // namespace

JNPopViewController::JNPopViewController() {
  for (int y = kFirstYear; y <= kLastYear; ++y) yearDataSouce_.push_back(std::to_string(y));
}

JNPopViewController::~JNPopViewController() {
  QObject::disconnect(viewGone_);  // the base deletes an owned view after this object's members are gone
  delete disappearWatcher_.data();  // and hides it first: this object must not hear of that
  if (collectionView_) {
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
  }
}

int JNPopViewController::currentYear() const { return JNCalendarSelectManager::sharedManager().currentYear(); }
void JNPopViewController::setCurrentYear(int year) { JNCalendarSelectManager::sharedManager().setCurrentYear(year); }
int JNPopViewController::currentMonth() const { return JNCalendarSelectManager::sharedManager().currentMonth(); }
void JNPopViewController::setCurrentMonth(int month) {
  JNCalendarSelectManager::sharedManager().setCurrentMonth(month);
}
int JNPopViewController::currentDay() const { return JNCalendarSelectManager::sharedManager().currentDay(); }
void JNPopViewController::setCurrentDay(int day) { JNCalendarSelectManager::sharedManager().setCurrentDay(day); }

JNPopViewController::Today JNPopViewController::today() const {
  if (today_) return today_();
  static const platform::Calendar local;
  const auto c = local.components(platform::Date::now());
  return {c.year, c.month, c.day};
}

void JNPopViewController::loadView() {
  auto* root = new QWidget;
  root->setFixedSize(kWidth, kHeight);
  root->setAutoFillBackground(true);
  QPalette white = root->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  white.setColor(QPalette::ButtonText, Qt::black);
  root->setPalette(white);

  headView_ = new QWidget(root);
  headView_->setGeometry(0, 0, kWidth, kHeadHeight);
  auto* head = new QHBoxLayout(headView_);
  head->setContentsMargins(20, 8, 20, 4);
  auto button = [&](const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), headView_);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    head->addWidget(b);
    return b;
  };
  // The month arrows: pictures on the pop-up's own white surface (the dark appearance only dims the whole).
  auto arrow = [&](const char* name, const char* tip) {
    QPushButton* b = button("");
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(tip));
    b->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(name, QSize(16, 16), false))));
    b->setIconSize(QSize(16, 16));
    return b;
  };
  QPushButton* pre = arrow("calendar_previous_month", "上个月");
  yearButton_ = button("");
  monthButton_ = button("");
  QPushButton* next = arrow("calendar_next_month", "下个月");
  head->addStretch(1);
  QPushButton* today = button("今天");
  QObject::connect(pre, &QPushButton::clicked, root, [this] { preMonthButtonClick(); });
  QObject::connect(next, &QPushButton::clicked, root, [this] { nextMonthButtonClick(); });
  QObject::connect(today, &QPushButton::clicked, root, [this] { backToToDayClick(); });
  QObject::connect(yearButton_, &QPushButton::clicked, root, [this] { showYearPopUpMenu(); });
  QObject::connect(monthButton_, &QPushButton::clicked, root, [this] { showMonthPopUpMenu(); });

  // The week's captions over the grid's columns, Sunday first.
  const char* captions[] = {"日", "一", "二", "三", "四", "五", "六"};
  for (int i = 0; i < 7; ++i) {
    auto* caption = new QLabel(QString::fromUtf8(captions[i]), root);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(kSideInset + i * (int(kCellWidth) + kCellSpacing), kCaptionTop, int(kCellWidth), 18);
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, Qt::gray);
    caption->setPalette(p);
  }

  collectionView_ = new platform::CollectionView(root);
  collectionView_->setGeometry(0, kGridTop, kWidth, kHeight - kGridTop);
  collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  collectionView_->setFrameShape(QFrame::NoFrame);
  collectionView_->setBackgroundColor(Qt::white);

  yearScrollView_ = makePanel(root, yearTableView_, QRect(60, kHeadHeight - 4, 96, 220));
  monthScrollView_ = makePanel(root, monthTableView_, QRect(130, kHeadHeight - 4, 80, 220));
  for (const auto& year : yearDataSouce_) addRow(yearTableView_, year + "年");
  for (int m = 1; m <= 12; ++m) addRow(monthTableView_, std::to_string(m) + "月");
  QObject::connect(yearTableView_, &QListWidget::itemClicked, root,
                   [this](QListWidgetItem* item) { yearPicked(yearTableView_->row(item)); });
  QObject::connect(monthTableView_, &QListWidget::itemClicked, root,
                   [this](QListWidgetItem* item) { monthPicked(monthTableView_->row(item)); });

  maskView_ = new QWidget(root);
  maskView_->setGeometry(0, 0, kWidth, kHeight);
  maskView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  maskView_->setAutoFillBackground(true);
  // A thin edge over everything: the white pop-up would otherwise melt into a white page under it.
  auto* edge = new QFrame(root);
  edge->setObjectName(QStringLiteral("calendarEdge"));
  edge->setFrameStyle(QFrame::Box | QFrame::Plain);
  edge->setLineWidth(1);
  edge->setGeometry(0, 0, kWidth, kHeight);
  edge->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette edgeColor = edge->palette();
  edgeColor.setColor(QPalette::WindowText, QColor(0, 0, 0, 60));
  edge->setPalette(edgeColor);
  edge->raise();
  // The view may go with a bubble that held it: forget its widgets then, and leave the grid methods idle.
  viewGone_ = QObject::connect(root, &QObject::destroyed, [this] {
    if (collectionView_) {
      collectionView_->setDataSource(nullptr);
      collectionView_->setDelegate(nullptr);
    }
    collectionView_ = nullptr;
    headView_ = maskView_ = yearScrollView_ = monthScrollView_ = nullptr;
    yearButton_ = monthButton_ = nullptr;
    yearTableView_ = monthTableView_ = nullptr;
  });
  disappearWatcher_ = new DisappearWatcher(root, [this] { viewDidDisappear(); });
  root->installEventFilter(disappearWatcher_);
  setView(root);
}

void JNPopViewController::viewDidDisappear() { hiddenAllScrollView(); }

void JNPopViewController::viewDidLoad() {
  collectionView_->setSelectable(true);
  collectionView_->registerItem(JNCollectionItem::kIdentifier, [] { return new JNCollectionItem; });
  auto layout = std::make_unique<platform::CollectionViewFlowLayout>();
  layout->itemSize = {kCellWidth, kCellHeight};
  layout->minimumLineSpacing = 15;
  layout->minimumInteritemSpacing = kCellSpacing;
  layout->setDelegate(this);
  collectionView_->setCollectionViewLayout(std::move(layout));
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  backToToDayClick();
  themeChanged(KyUtils::isDarkMode());
  // The theme manager skips the block once this controller is gone.
  if (auto owner = weak_from_this().lock()) {
    auto self = std::static_pointer_cast<JNPopViewController>(owner);
    std::weak_ptr<JNPopViewController> weak = self;
    KyThemeManager::sharedInstance().addDelegate(self, [weak](bool dark) {
      if (auto controller = weak.lock()) controller->themeChanged(dark);
    });
  }
}

std::optional<platform::EdgeInsets> JNPopViewController::insetForSection(int) const {
  platform::EdgeInsets insets;
  insets.top = 0;
  insets.left = kSideInset;
  insets.bottom = 15;
  insets.right = kSideInset;
  return insets;
}

void JNPopViewController::reloadDataWithDate(int year, int month) {
  const platform::Value record = lunarCalendarMonthFilled(year, month);
  platform::Value::Array cells;
  if (const auto* data = record.valueForKey("monthData").asArray()) cells = *data;
  // A sixth row that starts on day 10 or earlier belongs wholly to the next month: five weeks suffice.
  if (cells.size() >= 36 && field(cells[35], "day") <= 10) cells.resize(35);
  contentDataSouce_ = std::move(cells);
}

void JNPopViewController::reloadDateDataWithDefaultSelected(int day) {
  setCurrentDay(day);
  if (!view() || !collectionView_) return;  // the grid and the buttons exist from here on, unless gone
  reloadDataWithDate(currentYear(), currentMonth());
  collectionView_->reloadData();
  yearButton_->setText(QString::fromStdString(std::to_string(currentYear()) + "年"));
  monthButton_->setText(QString::fromStdString(std::to_string(currentMonth()) + "月"));
  hiddenAllScrollView();
  showMonthLists();
  refreshData();
}

void JNPopViewController::reloadDateData() {
  const Today t = today();
  reloadDateDataWithDefaultSelected(currentYear() == t.year && currentMonth() == t.month ? t.day : 1);
}

void JNPopViewController::showMonthLists() {
  if (!yearTableView_) return;
  const QSignalBlocker blockYears(yearTableView_);
  const QSignalBlocker blockMonths(monthTableView_);
  yearTableView_->setCurrentRow(currentYear() - kFirstYear);
  monthTableView_->setCurrentRow(currentMonth() - 1);
}

void JNPopViewController::refreshData() {
  const std::string monthText = std::to_string(currentYear()) + "年" + std::to_string(currentMonth()) + "月";
  std::weak_ptr<JNPopViewController> weak;
  if (auto self = weak_from_this().lock()) weak = std::static_pointer_cast<JNPopViewController>(self);
  auto apply = [weak](std::vector<std::string> days) {
    // An answer for a pop-up that has gone is dropped.
    auto self = weak.lock();
    if (!self || !self->collectionView_) return;
    self->dateArray_ = std::move(days);
    self->collectionView_->reloadData();
  };
  const DateSearch& search = dateSearch_ ? dateSearch_ : defaultDateSearch();
  if (search) search(monthText, std::move(apply));
}

void JNPopViewController::setDefaultDateSearch(DateSearch search) { defaultDateSearch() = std::move(search); }

void JNPopViewController::selectItemChanged(const platform::Value& record) {
  if (field(record, "year") == currentYear() && field(record, "month") == currentMonth()) return;
  setCurrentYear(field(record, "year"));
  setCurrentMonth(field(record, "month"));
  reloadDateDataWithDefaultSelected(field(record, "day"));
}

void JNPopViewController::preMonthButtonClick() {
  int year = currentYear(), month = currentMonth() - 1;
  if (month < 1) {
    month = 12;
    --year;
  }
  if (year < kFirstYear) {
    setCurrentYear(kFirstYear);
    setCurrentMonth(1);
    return;
  }
  setCurrentYear(year);
  setCurrentMonth(month);
  reloadDateData();
}

void JNPopViewController::nextMonthButtonClick() {
  int year = currentYear(), month = currentMonth() + 1;
  if (month > 12) {
    month = 1;
    ++year;
  }
  if (year > kLastYear) {
    setCurrentYear(kLastYear);
    setCurrentMonth(12);
    return;
  }
  setCurrentYear(year);
  setCurrentMonth(month);
  reloadDateData();
}

void JNPopViewController::backToToDayClick() {
  const Today t = today();
  setCurrentYear(t.year);
  setCurrentMonth(t.month);
  reloadDateDataWithDefaultSelected(t.day);
}

int JNPopViewController::yearListScrollTarget() const { return kListRowHeight * (currentYear() - kFirstYear) + 55; }
int JNPopViewController::monthListScrollTarget() const { return kListRowHeight * (currentMonth() - 1) + 5; }

void JNPopViewController::showYearPopUpMenu() {
  if (!view() || !yearScrollView_) return;
  togglePanel(yearScrollView_, yearTableView_, monthScrollView_, yearListScrollTarget());
}

void JNPopViewController::showMonthPopUpMenu() {
  if (!view() || !monthScrollView_) return;
  togglePanel(monthScrollView_, monthTableView_, yearScrollView_, monthListScrollTarget());
}

void JNPopViewController::togglePanel(QWidget* panel, QListWidget* list, QWidget* other, int scrollTarget) {
  if (!panel->isHidden()) {
    panel->hide();
    return;
  }
  other->hide();  // one list open at a time
  panel->show();
  panel->raise();
  list->verticalScrollBar()->setValue(scrollTarget);
}

void JNPopViewController::yearPicked(int row) {
  if (row < 0 || row >= static_cast<int>(yearDataSouce_.size())) return;  // an emptied selection reads nothing
  hiddenAllScrollView();
  setCurrentYear(kFirstYear + row);
  reloadDateData();
}

void JNPopViewController::monthPicked(int row) {
  if (row < 0 || row >= 12) return;
  hiddenAllScrollView();
  setCurrentMonth(row + 1);
  reloadDateData();
}

void JNPopViewController::hiddenAllScrollView() {
  if (yearScrollView_) yearScrollView_->hide();
  if (monthScrollView_) monthScrollView_->hide();
}

void JNPopViewController::themeChanged(bool dark) {
  dark_ = dark;
  if (!maskView_) return;
  QPalette p = maskView_->palette();
  p.setColor(QPalette::Window, dark ? QColor::fromRgbF(17 / 255.0, 17 / 255.0, 17 / 255.0, 0.5) : QColor(Qt::transparent));
  maskView_->setPalette(p);
  maskView_->update();
}

JNDayCellContext JNPopViewController::cellContext() const {
  const Today t = today();
  JNDayCellContext c;
  c.shownYear = currentYear();
  c.shownMonth = currentMonth();
  c.selectedDay = currentDay();
  c.todayYear = t.year;
  c.todayMonth = t.month;
  c.todayDay = t.day;
  c.daysWithImages = &dateArray_;
  return c;
}

int JNPopViewController::numberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(contentDataSouce_.size());
}

platform::CollectionViewItem* JNPopViewController::itemForIndexPath(platform::CollectionView& view,
                                                                     platform::IndexPath indexPath) {
  auto* item = static_cast<JNCollectionItem*>(view.makeItem(JNCollectionItem::kIdentifier, indexPath));
  if (!item) return nullptr;
  item->setSelectColor(JNCollectionItem::defaultSelectColor());
  item->changeSelectColor(false);
  if (indexPath.item < 0 || indexPath.item >= static_cast<int>(contentDataSouce_.size())) return item;
  item->reloadDataWithObject(contentDataSouce_[indexPath.item], cellContext());
  return item;
}

void JNPopViewController::didSelectItems(platform::CollectionView& view,
                                         const std::set<platform::IndexPath>& indexPaths) {
  if (indexPaths.empty()) return;
  const platform::IndexPath path = *indexPaths.begin();
  if (path.item < 0 || path.item >= static_cast<int>(contentDataSouce_.size())) return;
  const platform::Value record = contentDataSouce_[path.item];
  const std::string dateText = JNCollectionItem::look(record, cellContext()).dateText;
  setCurrentDay(field(record, "day"));
  if (field(record, "month") != currentMonth()) {
    setCurrentYear(field(record, "year"));
    setCurrentMonth(field(record, "month"));
    reloadDateDataWithDefaultSelected(field(record, "day"));
  } else {
    // Redraw the shown cells, so that the selection border moves to the clicked day.
    const JNDayCellContext context = cellContext();
    for (platform::CollectionViewItem* item : view.visibleItems())
      if (auto* cell = dynamic_cast<JNCollectionItem*>(item))
        cell->reloadDataWithObject(cell->representedObject(), context);
  }
  if (delegate_) delegate_->onClickedWithDateStr(*this, dateText);
  hiddenAllScrollView();
}

std::unique_ptr<KyBaseBubbleController> JNPopViewController::presentInBubble(QWidget* anchorView, bool opensRight) {
  const QSizeF size(kWidth, kHeight + KyBubbleView::kArrowHeight);
  // The arrow's tip at the middle of the anchor's bottom edge (base coordinates grow upwards).
  const QPointF offset(anchorView ? anchorView->width() / 2.0 : 0, anchorView ? -anchorView->height() : 0);
  auto bubble = KyBaseBubbleController::relativeToView(anchorView, offset, size);
  if (opensRight) {
    // The arrow at the top-left corner, its tip on the anchor: set before the window is placed and shown.
    bubble->bubble()->setCanResetArrowLocation(true);
    bubble->bubble()->setArrowLocation(0);
    bubble->bubble()->setAlignment(0);
  }
  QWidget* content = view();
  if (!content) return bubble;
  content->setParent(bubble->bubble());
  content->move(0, KyBubbleView::kArrowHeight);
  content->show();
  bubble->showWindow();
  refreshData();
  return bubble;
}
