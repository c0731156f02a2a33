#include "Lumarch/UserInterface/toolbar/KyImageToolbarController.h"

#include "Lumarch/UserInterface/Shared/KyToolbarShareMenu.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/toolbar/KySortMenu.h"
#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/data/UserDefaults.h"
#include "platform/ui/Coordinates.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"

namespace {

constexpr int kSearchNormalWidth = 165;
constexpr int kSearchExpandedWidth = 382;
constexpr int kSuggestionDelayMs = 500;

QString q(const std::string& s) { return QString::fromStdString(s); }

platform::UserDefaults& standardDefaults() { return platform::UserDefaults::standardUserDefaults(); }
platform::UserDefaults& groupDefaults() { return KyUserDefaults::standardUserDefaults(); }

// The named image in the current appearance, drawn at twice its size so that it stays crisp on a scaled screen.
QImage toolbarImage(const char* image) { return KyImages::imageNamed(image, QSize(), 2.0, KyUtils::isDarkMode()); }

void setImage(QAbstractButton* b, const char* image) {
  const QImage img = toolbarImage(image);
  if (img.isNull()) return;
  b->setIcon(QIcon(QPixmap::fromImage(img)));
  b->setIconSize(img.deviceIndependentSize().toSize());
}

// A flat button showing the named image with `fallback` as its tool tip, or `fallback` as text while no such image
// exists.
QToolButton* imageButton(QWidget* parent, const char* outlet, const char* image, const char* fallback) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromUtf8(outlet));
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  if (toolbarImage(image).isNull())
    b->setText(QString::fromUtf8(fallback));
  else
    setImage(b, image);
  b->setToolTip(QString::fromUtf8(fallback));
  return b;
}

QLabel* label(QWidget* parent, const char* outlet) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromUtf8(outlet));
  return l;
}

WkHoverButton* hoverButton(QWidget* parent, const char* outlet) {
  auto* b = new WkHoverButton(parent);
  b->setObjectName(QString::fromUtf8(outlet));
  b->setFixedHeight(22);
  b->setMinimumWidth(70);
  return b;
}

}  // namespace

int KyToolbarRowItemCount(long tag) {
  switch (tag) {
    case 1: return 8;
    case 2: return 6;
    case 3: return 4;
    default: return 10;
  }
}

struct KyImageToolbarController::Ui {
  QWidget* view = nullptr;
  QToolButton* goBackImageButton = nullptr;
  QPushButton* goBackButton = nullptr;
  QWidget* arrangeSegment = nullptr;
  QButtonGroup* segments = nullptr;
  QPushButton* sortTypeButton = nullptr;
  KyFindImagesSearchField* searchField = nullptr;
  QToolButton* searchFieldDeleteButton = nullptr;
  QWidget* titleRow = nullptr;  // the lower row: the title area or the grade badge
  QWidget* normalFolerBox = nullptr;
  QLabel* firstLabel = nullptr;
  QLabel* secondLabel = nullptr;
  QLabel* thirdLabel = nullptr;
  WkHoverButton* exportGoodButton = nullptr;
  WkHoverButton* normalBoxSelectButton = nullptr;
  QWidget* labelTagBox = nullptr;
  QLabel* labelBoxImge = nullptr;
  QLabel* labelBoxFirstLabel = nullptr;
  QLabel* labelBoxSecondLabel = nullptr;
  QToolButton* labelBoxDeleteAllButton = nullptr;
  WkHoverButton* labelBoxSelectedButton = nullptr;
  QToolButton* shareButton = nullptr;
  QToolButton* deleteButton = nullptr;
  QToolButton* loginButton = nullptr;
  QToolButton* feedbackButton = nullptr;
  QToolButton* helpButton = nullptr;
  QToolButton* versionButton = nullptr;
  QWidget* redDot = nullptr;
  QTimer* suggestion = nullptr;
};

KyImageToolbarController::KyImageToolbarController(QWidget* container, KyImageToolbarDelegate* delegate, Hooks hooks)
    : ui_(std::make_unique<Ui>()), delegate_(delegate), hooks_(std::move(hooks)) {
  Ui& u = *ui_;
  u.view = new QWidget(container);
  u.view->setObjectName(QStringLiteral("KyImageToolbarController"));
  if (container) {
    auto* fill = new QVBoxLayout(container);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(u.view);
  }
  auto* rows = new QVBoxLayout(u.view);
  rows->setContentsMargins(12, 6, 12, 6);
  rows->setSpacing(6);

  // Upper row: back, size, sort | search | share, delete, account, feedback, help, version.
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  u.goBackImageButton = imageButton(u.view, "goBackImageButton", "toolbar_go_back", "‹");
  QObject::connect(u.goBackImageButton, &QToolButton::clicked, this, [this] { onGoBack(); });
  top->addWidget(u.goBackImageButton);
  u.arrangeSegment = new QWidget(u.view);
  u.arrangeSegment->setObjectName(QStringLiteral("arrangeSegment"));
  auto* seg = new QHBoxLayout(u.arrangeSegment);
  seg->setContentsMargins(0, 0, 0, 0);
  seg->setSpacing(0);
  u.segments = new QButtonGroup(u.arrangeSegment);
  u.segments->setExclusive(true);
  const char* segmentTitles[] = {"10", "8", "6", "4"};
  for (int tag = 0; tag < 4; ++tag) {
    auto* b = new QPushButton(QString::fromUtf8(segmentTitles[tag]), u.arrangeSegment);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedWidth(30);
    b->setToolTip(QStringLiteral("每行 %1 张").arg(KyToolbarRowItemCount(tag)));
    u.segments->addButton(b, tag);  // the tag equals the index
    seg->addWidget(b);
  }
  QObject::connect(u.segments, &QButtonGroup::idClicked, this, [this](int id) { onArrangeSegmentClicked(id); });
  top->addWidget(u.arrangeSegment);
  u.sortTypeButton = new QPushButton(u.view);
  u.sortTypeButton->setObjectName(QStringLiteral("sortTypeButton"));
  u.sortTypeButton->setFlat(true);
  u.sortTypeButton->setFocusPolicy(Qt::NoFocus);
  u.sortTypeButton->setLayoutDirection(Qt::RightToLeft);  // the arrow image after the title
  QObject::connect(u.sortTypeButton, &QPushButton::clicked, this, [this] { onSortType(); });
  top->addWidget(u.sortTypeButton);
  top->addStretch(1);
  u.goBackButton = new QPushButton(u.view);  // stands in for the disabled search field
  u.goBackButton->setObjectName(QStringLiteral("goBackButton"));
  u.goBackButton->setFlat(true);
  u.goBackButton->setFocusPolicy(Qt::NoFocus);
  QObject::connect(u.goBackButton, &QPushButton::clicked, this, [this] { onSearchFieldClicked(); });
  top->addWidget(u.goBackButton);
  u.searchField = new KyFindImagesSearchField(u.view);
  u.searchField->setFocusDelegate(this);
  u.searchField->setObjectName(QStringLiteral("searchField"));
  QObject::connect(u.searchField, &QLineEdit::textEdited, this, [this](const QString& t) { searchTextChanged(t); });
  QObject::connect(u.searchField, &QLineEdit::returnPressed, this, [this] { searchReturnPressed(); });
  top->addWidget(u.searchField);
  u.searchFieldDeleteButton = imageButton(u.view, "searchFieldDeleteButton", "search_clear", "×");
  QObject::connect(u.searchFieldDeleteButton, &QToolButton::clicked, this, [this] { searchFieldDeleteButtonClicked(); });
  top->addWidget(u.searchFieldDeleteButton);
  top->addStretch(1);
  u.shareButton = imageButton(u.view, "shareButton", "toolbar_share", "分享");
  QObject::connect(u.shareButton, &QToolButton::clicked, this, [this] { onShare(); });
  u.deleteButton = imageButton(u.view, "deleteButton", "delete_inactive", "删除");
  QObject::connect(u.deleteButton, &QToolButton::clicked, this, [this] { onDelete(); });
  u.loginButton = imageButton(u.view, "loginButton", "user", "账户");
  QObject::connect(u.loginButton, &QToolButton::clicked, this, [this] { userButtonClicked(); });
  u.feedbackButton = imageButton(u.view, "feedbackButton", "toolbar_feed_back", "反馈");
  QObject::connect(u.feedbackButton, &QToolButton::clicked, this, [this] { onResponseClicked(); });
  u.helpButton = imageButton(u.view, "helpButton", "toolbar_help", "帮助");
  QObject::connect(u.helpButton, &QToolButton::clicked, this, [this] { onHelpButtonClicked(); });
  u.versionButton = imageButton(u.view, "versionButton", "toolbar_app_version", "版本");
  QObject::connect(u.versionButton, &QToolButton::clicked, this, [this] { onVersionButtonClick(); });
  for (QToolButton* b : {u.shareButton, u.deleteButton, u.loginButton, u.feedbackButton, u.helpButton, u.versionButton})
    top->addWidget(b);
  u.redDot = new QWidget(u.versionButton);
  u.redDot->setObjectName(QStringLiteral("redDot"));
  u.redDot->setGeometry(0, 0, 8, 8);
  u.redDot->setStyleSheet(QStringLiteral("background:#ff3b30; border-radius:4px;"));
  rows->addLayout(top);

  // Lower row: the title area of ordinary pages, or the grade badge.
  u.titleRow = new QWidget(u.view);
  u.titleRow->setObjectName(QStringLiteral("titleRow"));
  auto* bottom = new QHBoxLayout(u.titleRow);
  bottom->setContentsMargins(0, 0, 0, 0);
  u.normalFolerBox = new QWidget(u.view);
  u.normalFolerBox->setObjectName(QStringLiteral("normalFolerBox"));
  auto* normal = new QHBoxLayout(u.normalFolerBox);
  normal->setContentsMargins(0, 0, 0, 0);
  u.firstLabel = label(u.normalFolerBox, "firstLabel");
  QFont big = u.firstLabel->font();
  big.setPointSizeF(17);
  big.setBold(true);
  u.firstLabel->setFont(big);
  u.secondLabel = label(u.normalFolerBox, "secondLabel");
  u.thirdLabel = label(u.normalFolerBox, "thirdLabel");
  u.exportGoodButton = hoverButton(u.normalFolerBox, "exportGoodButton");
  QObject::connect(u.exportGoodButton, &QAbstractButton::clicked, this, [this] { exportAllGoodImages(); });
  u.normalBoxSelectButton = hoverButton(u.normalFolerBox, "normalBoxSelectButton");
  QObject::connect(u.normalBoxSelectButton, &QAbstractButton::clicked, this, [this] { onToggleSelect(); });
  for (QWidget* w : std::initializer_list<QWidget*>{u.firstLabel, u.secondLabel, u.thirdLabel, u.exportGoodButton})
    normal->addWidget(w);
  normal->addStretch(1);
  normal->addWidget(u.normalBoxSelectButton);
  bottom->addWidget(u.normalFolerBox, 1);
  u.labelTagBox = new QWidget(u.view);
  u.labelTagBox->setObjectName(QStringLiteral("labelTagBox"));
  auto* badge = new QHBoxLayout(u.labelTagBox);
  badge->setContentsMargins(0, 0, 0, 0);
  u.labelBoxImge = label(u.labelTagBox, "labelBoxImge");
  u.labelBoxFirstLabel = label(u.labelTagBox, "labelBoxFirstLabel");
  u.labelBoxFirstLabel->setFont(big);
  u.labelBoxSecondLabel = label(u.labelTagBox, "labelBoxSecondLabel");
  u.labelBoxDeleteAllButton = imageButton(u.labelTagBox, "labelBoxDeleteAllButton", "label_delete_all", "全部删除");
  QObject::connect(u.labelBoxDeleteAllButton, &QToolButton::clicked, this, [this] { onRemoveAll(); });
  u.labelBoxSelectedButton = hoverButton(u.labelTagBox, "labelBoxSelectedButton");
  QObject::connect(u.labelBoxSelectedButton, &QAbstractButton::clicked, this, [this] { onToggleSelect(); });
  for (QWidget* w : std::initializer_list<QWidget*>{u.labelBoxImge, u.labelBoxFirstLabel, u.labelBoxSecondLabel})
    badge->addWidget(w);
  badge->addStretch(1);
  badge->addWidget(u.labelBoxDeleteAllButton);
  badge->addWidget(u.labelBoxSelectedButton);
  bottom->addWidget(u.labelTagBox, 1);
  u.labelTagBox->hide();
  rows->addWidget(u.titleRow);

  u.suggestion = new QTimer(this);
  u.suggestion->setObjectName(QStringLiteral("suggestionTimer"));
  u.suggestion->setSingleShot(true);
  u.suggestion->setInterval(kSuggestionDelayMs);
  QObject::connect(u.suggestion, &QTimer::timeout, this, [this] {
    platform::NotificationCenter::defaultCenter().post(
        Ky_FindImagesToolBarShowSearchFieldAssociateNotification,
        std::static_pointer_cast<void>(std::make_shared<std::string>(ui_->searchField->text().toStdString())));
  });

  // Set-up.
  u.redDot->hide();
  const std::string empty;
  setTitleDisplay(&empty, &empty, &empty, empty);
  setSearchFieldEnabled(false);
  u.searchFieldDeleteButton->hide();
  long stored = standardDefaults().integerForKey(kRowItemCountKindKey);
  if (stored < 0 || stored > 3) stored = 0;
  selectSegment(static_cast<int>(stored));
  locationSegmentIndex_ = 2;
  updateToolbarState(false);
  updateRowItemCountWithTag(selectedSegment());
  updateSortButtonTitle();
  for (WkHoverButton* b : {u.labelBoxSelectedButton, u.normalBoxSelectButton}) {
    b->setTitleColor(QColor(0, 124, 247));
    b->setLeftMargin(0);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(14);
    b->setTitleFont(f);
    b->setTitle("选择全部");
    // Wide enough for either title in this font ("选择全部" / "取消全选"), so neither is clipped.
    const QFontMetrics metrics(f);
    b->setMinimumWidth(std::max({70, metrics.horizontalAdvance(QStringLiteral("选择全部")) + 8,
                                 metrics.horizontalAdvance(QStringLiteral("取消全选")) + 8}));
  }
  u.loginButton->setStyleSheet(QStringLiteral("border-radius:%1px;").arg(u.loginButton->sizeHint().width() / 2));
  u.exportGoodButton->setLeftMargin(10);
  u.exportGoodButton->setTitleColor(QColor(153, 153, 153));
  u.exportGoodButton->setTitleHoverColor(QColor(0, 118, 255));

  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, Ky_ToolbarTitleUpdateNotification, nullptr,
                           [this](const platform::Notification& n) { onUpdateTitle(n.objectAs<KyToolbarTitle>().get()); });
  center.addTargetObserver(this, Ky_OnDeviceChangeViewTypeNotification, nullptr, [this](const platform::Notification& n) {
    const auto value = n.objectAs<long>();
    ui_->sortTypeButton->setEnabled(!value || *value == 0);
  });
  center.addTargetObserver(this, Ky_OnDailyVCShowNotification, nullptr, [this](const platform::Notification& n) {
    bool shown = false;
    auto it = n.userInfo.find("dailyVCShow");
    if (it != n.userInfo.end())
      if (const bool* b = std::any_cast<bool>(&it->second)) shown = *b;
    ui_->sortTypeButton->setEnabled(!shown);
  });
  center.addTargetObserver(this, KyCheckNewVersionOptionChange, nullptr,
                           [this](const platform::Notification&) { updateVersionButtonState(); });
  center.addTargetObserver(this, KyNLoginSuccess, nullptr, [this](const platform::Notification&) { loadAvatar(); });
  center.addTargetObserver(this, KyNLogoutSuccess, nullptr, [this](const platform::Notification&) {
    avatar_ = QImage();
    setImage(ui_->loginButton, "user");
  });

  auto& theme = KyThemeManager::sharedInstance();
  themeChanged(theme.isDarkMode());
  theme.addDelegate(this, [this](bool dark) { themeChanged(dark); });
  recorverSearchBar();
  // At launch the saved login is restored after the first paint: its KyNLoginSuccess (observed above) loads the
  // avatar then. A toolbar made later finds the state known.
  if (hooks_.loginStateKnown ? hooks_.loginStateKnown() : KyLoginManager::sharedManagerRestored()) loadAvatar();
  if (qApp) qApp->installEventFilter(this);
}

KyImageToolbarController::~KyImageToolbarController() {
  *alive_ = false;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(this);
}

QWidget* KyImageToolbarController::view() const { return ui_->view; }

QWidget* KyImageToolbarController::control(const char* outlet) const {
  return ui_->view->findChild<QWidget*>(QString::fromUtf8(outlet));
}

void KyImageToolbarController::report(int key) const {
  if (hooks_.report) hooks_.report(key);
}

void KyImageToolbarController::openUrl(const std::string& url) const {
  const QUrl u(q(url));
  if (!u.isValid() || u.scheme() != QStringLiteral("https")) return;  // an address that cannot be formed opens nothing
  if (hooks_.openUrl)
    hooks_.openUrl(url);
  else
    QDesktopServices::openUrl(u);
}

void KyImageToolbarController::viewWillAppear() {
  checkPeloraNewVersion();
  if (QWidget* w = ui_->view->window(); w && w->focusWidget()) w->focusWidget()->clearFocus();
}

// ---- page kind and size ----

void KyImageToolbarController::setViewType(unsigned kind) {
  ui_->sortTypeButton->setEnabled(true);
  if (kind == kToolbarPlaces || viewType_ != kToolbarPlaces)
    segmentIndex_ = selectedSegment();
  else
    locationSegmentIndex_ = selectedSegment();
  treeNodeNotChanged_ = false;
  viewType_ = kind;
  if (kind >= 2 && kind <= 12) {
    ui_->sortTypeButton->hide();
    ui_->normalBoxSelectButton->setVisible(kind != kToolbarVideos);
  } else if (kind <= 1) {
    ui_->sortTypeButton->show();
    ui_->normalBoxSelectButton->hide();
  }
  updateSortButtonTitle();
  updateSegmentedButtonState();
}

int KyImageToolbarController::selectedSegment() const { return ui_->segments->checkedId(); }
bool KyImageToolbarController::isSegmentEnabled(int index) const {
  QAbstractButton* b = ui_->segments->button(index);
  return b && b->isEnabled();
}

void KyImageToolbarController::selectSegment(int tag) {
  if (QAbstractButton* b = ui_->segments->button(tag)) b->setChecked(true);
}

void KyImageToolbarController::setSizeControlHidden(bool hidden) { ui_->arrangeSegment->setVisible(!hidden); }
void KyImageToolbarController::setTitleRowHidden(bool hidden) { ui_->titleRow->setVisible(!hidden); }
bool KyImageToolbarController::titleRowHidden() const { return ui_->titleRow->isHidden(); }

void KyImageToolbarController::updateRowItemCountWithTag(long tag) {
  auto& defaults = standardDefaults();
  platform::NotificationCenter::defaultCenter().post(
      Ky_ChangeViewShowTypeNotification, nullptr,
      {{"oldTag", std::any(static_cast<long>(defaults.integerForKey(kRowItemCountKindKey)))},
       {"newTag", std::any(tag)}});
  if (tag >= 0 && tag <= 3) report(500 + static_cast<int>(tag));
  if (viewType_ == kToolbarPlaces)
    KySetting::sharedInstance().setLocationRowItemCount(KyToolbarRowItemCount(tag));
  else
    KySetting::sharedInstance().setImageRowCount(KyToolbarRowItemCount(tag));
  defaults.setInteger(tag, kRowItemCountKindKey);
  platform::NotificationCenter::defaultCenter().post(Ky_UpdateRowItemCountNotification);
}

void KyImageToolbarController::onArrangeSegmentClicked(int index) {
  selectSegment(index);
  if (viewType_ == kToolbarPlaces)
    locationSegmentIndex_ = index;
  else
    segmentIndex_ = index;
  updateRowItemCountWithTag(index);
}

void KyImageToolbarController::updateSegmentedButtonState() {
  for (int i = 0; i < 4; ++i) ui_->segments->button(i)->setEnabled(true);
  if (viewType_ == kToolbarPlaces) {
    ui_->segments->button(0)->setEnabled(false);
    ui_->segments->button(1)->setEnabled(false);
    const long stored = standardDefaults().integerForKey(kRowItemCountKindKey);
    const long tag = (stored == 2 || stored == 3) ? stored : locationSegmentIndex_;
    selectSegment(static_cast<int>(tag));
    updateRowItemCountWithTag(tag);
    return;
  }
  if (segmentIndex_ == selectedSegment()) return;
  selectSegment(static_cast<int>(segmentIndex_));
  updateRowItemCountWithTag(segmentIndex_);
}

// ---- sort ----

void KyImageToolbarController::updateSortButtonTitle() {
  auto& settings = KySetting::sharedInstance();
  const unsigned order = static_cast<unsigned>(viewType_ == kToolbarDevice ? settings.deviceImageSetOrderType()
                                                                           : settings.imageSetOrderType());
  for (const KySortRow& row : kSortRows) {
    if (row.orderType != order) continue;
    sortMenuType_ = static_cast<int>(row.menuType);
    ui_->sortTypeButton->setText(QString::fromUtf8(row.title));
    return;
  }
  ui_->sortTypeButton->setText(QString());
}

namespace {

// The sort bubble's choices, back to the toolbar.
class ToolbarSortDelegate : public KySortMenuDelegate {
 public:
  explicit ToolbarSortDelegate(KyImageToolbarController* toolbar) : toolbar_(toolbar) {}
  void onLastModifyTimeView(const std::string& t) override { toolbar_->onSortChoice(6, t); }
  void onShotTimeView(const std::string& t) override { toolbar_->onSortChoice(5, t); }
  void onFileNameView(const std::string& t) override { toolbar_->onSortChoice(4, t); }
  void onTagView(const std::string& t) override { toolbar_->onSortChoice(3, t); }
  void onSizeView(const std::string& t) override { toolbar_->onSortChoice(2, t); }
  void onTypeView(const std::string& t) override { toolbar_->onSortChoice(1, t); }
  void onDayView(const std::string& t) override { toolbar_->onSortChoice(0, t); }
  void onSortMenuWillClose() override { toolbar_->onSortMenuWillClose(); }

 private:
  KyImageToolbarController* toolbar_;  // owns the bubble and this delegate
};

}  // namespace

void KyImageToolbarController::onSortType() {
  setImage(ui_->sortTypeButton, "toolbar_sorting_arrow");
  if (sortMenu_) {  // a second click closes the bubble without a choice
    onSortMenuWillClose();
    return;
  }
  if (!sortDelegate_) sortDelegate_ = std::make_shared<ToolbarSortDelegate>(this);
  QWidget* window = ui_->view->window();
  sortMenu_ = std::make_unique<KySortMenu>(window, sortDelegate_, 0);
  // The bubble hangs from the button's bottom-left corner, in the window's bottom-up coordinates bubbles use.
  const QPointF corner = platform::Coordinates::screenToBase(
      window,
      platform::Coordinates::fromQt(QPointF(ui_->sortTypeButton->mapToGlobal(QPoint(0, ui_->sortTypeButton->height())))));
  sortMenu_->setMenuPoint(corner - QPointF(2, 2));
  sortMenu_->updateCurrentSortType(static_cast<unsigned>(sortMenuType_));
  sortMenu_->updateMenuItemState(viewType_ == kToolbarDevice);  // device pages hide the times and the mark
  sortMenu_->showWindow();
}

void KyImageToolbarController::onSortChoice(int menuIndex, const std::string& title) {
  const KySortRow* row = KySortRowForMenuType(static_cast<unsigned>(menuIndex));
  if (!row) return;
  auto& settings = KySetting::sharedInstance();
  if (viewType_ == kToolbarDevice && row->shownOnDevicePages)
    settings.setDeviceImageSetOrderType(row->orderType);
  else
    settings.setImageSetOrderType(row->orderType);
  sortMenuType_ = menuIndex;
  ui_->sortTypeButton->setText(q(title));
  setImage(ui_->sortTypeButton, "toolbar_sort_arrow");
  report(row->usageKey);
  releaseSortMenu();
}

void KyImageToolbarController::onSortMenuWillClose() {
  setImage(ui_->sortTypeButton, "toolbar_sort_arrow");
  releaseSortMenu();
}

void KyImageToolbarController::releaseSortMenu() {
  // Released on the next turn: the bubble may be the sender of the call that got here.
  if (auto* menu = sortMenu_.release()) QMetaObject::invokeMethod(qApp, [menu] { delete menu; }, Qt::QueuedConnection);
}

// ---- title ----

void KyImageToolbarController::setTitleDisplay(const std::string* first, const std::string* second,
                                               const std::string* third, const std::string& good) {
  if (!first) return;
  ui_->firstLabel->setText(q(*first));
  if (second) ui_->secondLabel->setText(q(*second));
  if (third) ui_->thirdLabel->setText(q(*third));
  ui_->exportGoodButton->setVisible(!good.empty());
  if (!good.empty()) {
    ui_->exportGoodButton->setTitle(good);
    QFont f = ui_->exportGoodButton->font();
    ui_->exportGoodButton->setMinimumWidth(QFontMetrics(f).horizontalAdvance(q(good)) + 24);  // room for the margin
    ui_->exportGoodButton->update();
  }
}

void KyImageToolbarController::onUpdateTitle(const KyToolbarTitle* title) {
  const auto view = KyToolbarReadTitle(title, static_cast<int>(viewType_), treeNodeNotChanged_);
  if (!view) return;  // the page did not change and the title has no delegate
  Ui& u = *ui_;
  if (title) {
    if (auto d = title->delegate.lock()) toolbarTitleDelegate_ = title->delegate;
    u.goBackImageButton->setEnabled(title->hasBackButton);
    if (mainDelegate()) {
      if (delegate_->isFindDupsController()) {
        setSearchFieldEnabled(false);
        u.goBackImageButton->setEnabled(true);
      } else if (delegate_->isSearchingImages()) {
        setSearchFieldEnabled(true);
        u.goBackImageButton->setEnabled(true);
      } else {
        setSearchFieldEnabled(false);
      }
    }
    u.normalBoxSelectButton->setVisible(title->hasSelectButton);
    setSelectTitles(false);
    // Page kinds 2 to 12 have no sort choice: a title posted from the folder grid under such a page (it keeps
    // posting while it lies beneath) does not bring the button back.
    u.sortTypeButton->setVisible(title->hasSortButton && !(viewType_ >= 2 && viewType_ <= 12));
  }
  if (viewType_ == kToolbarGrades) {
    u.labelTagBox->show();
    u.normalFolerBox->hide();
    if (!title) {
      u.labelBoxImge->hide();
      u.labelTagBox->hide();
      return;
    }
    u.labelBoxImge->show();
    u.labelBoxFirstLabel->setText(q(title->firstTitle));
    u.labelBoxSecondLabel->setText(q(title->secondTitle));
    const char* image = nullptr;
    switch (title->treeNodeType) {
      case KyTreeNodeTypes::kGood: image = "label_title_good"; u.labelBoxDeleteAllButton->hide(); break;
      case KyTreeNodeTypes::kMedium: image = "label_title_normal"; u.labelBoxDeleteAllButton->hide(); break;
      case KyTreeNodeTypes::kPoor:
        image = "bad_smaller_selected";
        u.labelBoxDeleteAllButton->setVisible(title->fileCount >= 1);
        break;
      default: u.labelBoxImge->hide(); break;
    }
    if (image) {
      u.labelBoxImge->setProperty("imageName", QString::fromLatin1(image));  // drawn again when the appearance changes
      u.labelBoxImge->setPixmap(QPixmap::fromImage(KyImages::imageNamed(image, QSize(), KyUtils::isDarkMode())));
    }
    u.labelBoxSelectedButton->setVisible(title->fileCount >= 1);
    return;
  }
  u.labelTagBox->hide();
  u.normalFolerBox->show();
  if (!title) {
    const std::string empty;
    setTitleDisplay(&empty, &empty, &empty, empty);
    return;
  }
  if (viewType_ == kToolbarPlaces && delegate_) delegate_->onShowCityImages(title->hasBackButton);
  setTitleDisplay(&title->firstTitle, &title->secondTitle, &title->thirdTitle, view->good);
}

// ---- back and search ----

bool KyImageToolbarController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !ui_->view || widget->window() != ui_->view->window()) return false;
  // The key may be passing up from the focus widget that ignored it: a text editor's Escape stays its own.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && focus != ui_->searchField &&
      (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
       qobject_cast<const QPlainTextEdit*>(focus)))
    return false;
  if (!mainDelegate() || !delegate_->isSearchingImages()) return false;
  QAbstractButton* back = ui_->goBackImageButton;
  if (back->isHidden() || !back->isEnabled()) return false;
  back->click();
  return true;
}

void KyImageToolbarController::onGoBack() {
  Ui& u = *ui_;
  bool keepEnabled = false;
  auto page = toolbarTitleDelegate_.lock();
  if (page) {
    if (viewType_ == kToolbarPlaces && delegate_) delegate_->onShowCityImages(false);
    if (mainDelegate() && delegate_->isFindDupsController()) {
      page->onGoBack();
      u.goBackImageButton->setEnabled(true);
      keepEnabled = true;
    } else if (mainDelegate() && delegate_->isSearchingImages()) {
      u.goBackImageButton->setEnabled(true);
      keepEnabled = true;
    } else {
      page->onGoBack();
      u.goBackImageButton->setEnabled(false);
    }
  }
  platform::NotificationCenter::defaultCenter().post(Ky_FindImagesToolBarGoBackNotification);
  if (mainDelegate()) {
    if (delegate_->isSearchingImages()) {
      setSearchFieldEnabled(true);
      u.goBackImageButton->setEnabled(true);
    } else {
      setSearchFieldEnabled(false);
      u.goBackImageButton->setEnabled(keepEnabled);
    }
  }
}

void KyImageToolbarController::hiddenGoBackButton(bool hidden) {
  Ui& u = *ui_;
  u.goBackImageButton->setEnabled(!hidden);
  if (!mainDelegate()) return;
  if (delegate_->isFindDupsController() || delegate_->isSearchingImages()) {
    setSearchFieldEnabled(true);
    u.goBackImageButton->setEnabled(true);
  } else {
    setSearchFieldEnabled(false);
  }
}

void KyImageToolbarController::setSearchFieldEnabled(bool enabled) {
  // The go-back button stands where the field is while the field is disabled.
  ui_->goBackButton->setVisible(!enabled);
  ui_->searchField->setEnabled(enabled);
  ui_->searchField->setVisible(enabled);
  // The clear button belongs to the field: it goes with it, and comes back only over a text to clear.
  ui_->searchFieldDeleteButton->setVisible(enabled && !ui_->searchField->text().isEmpty());
}

void KyImageToolbarController::recorverSearchBar() {
  ui_->searchField->setFixedWidth(kSearchNormalWidth);
  ui_->goBackButton->setFixedWidth(kSearchNormalWidth);
  ui_->searchField->setPlaceholderText(QStringLiteral("找图"));
  ui_->goBackButton->setText(QStringLiteral("找图"));
  // A find page went: unless the main window still searches (or shows the duplicate finder), the field and its
  // clear button leave with it, and the go-back button stands in their place again.
  // The next visit starts with an empty field, as a new search does.
  if (mainDelegate() && !delegate_->isFindDupsController() && !delegate_->isSearchingImages()) {
    ui_->searchField->clear();
    setSearchFieldEnabled(false);
  }
}

void KyImageToolbarController::expandSearchbar() {
  ui_->searchField->setFixedWidth(kSearchExpandedWidth);
  ui_->goBackButton->setFixedWidth(kSearchExpandedWidth);
  ui_->searchField->setPlaceholderText(QStringLiteral("输入人物、时间、地点、场景或关键词搜索"));
  ui_->searchField->setFocus();
}

void KyImageToolbarController::refreshTextFiledStr(const std::string& text) { ui_->searchField->setText(q(text)); }

void KyImageToolbarController::onSearchFieldClicked() {
  if (!delegate_ || !delegate_->onFindImagesSearchFieldClicked()) return;
  expandSearchbar();
}

void KyImageToolbarController::searchTextChanged(const QString& text) {
  if (text.isEmpty()) {
    ui_->searchFieldDeleteButton->hide();  // a request already scheduled still fires
    return;
  }
  ui_->searchFieldDeleteButton->show();
  ui_->suggestion->start();  // restarts the wait
}

void KyImageToolbarController::searchReturnPressed() {
  // The result page answers this text: a suggestion request still waiting would replace it with the list.
  ui_->suggestion->stop();
  platform::NotificationCenter::defaultCenter().post(
      Ky_FindImagesToolBarShowSearchFieldResultNotification,
      std::static_pointer_cast<void>(std::make_shared<std::string>(ui_->searchField->text().toStdString())));
}

void KyImageToolbarController::searchFieldDeleteButtonClicked() {
  ui_->searchField->clear();
  ui_->searchFieldDeleteButton->hide();
}

// ---- selection, share, delete ----

void KyImageToolbarController::setSelectTitles(bool allSelected) {
  for (WkHoverButton* b : {ui_->labelBoxSelectedButton, ui_->normalBoxSelectButton}) {
    b->setTitle(allSelected ? "取消全选" : "选择全部");
    b->update();
  }
}

void KyImageToolbarController::updateToolbarState(bool hasSelection) {
  hasSelectedImages_ = hasSelection;
  setImage(ui_->deleteButton, hasSelection ? "delete_enable" : "delete_inactive");
  if (auto page = toolbarTitleDelegate_.lock())
    if (auto all = page->isSelectAll()) setSelectTitles(*all);
  ui_->shareButton->setEnabled(hasSelection);
  ui_->deleteButton->setEnabled(hasSelection);
}

void KyImageToolbarController::onToggleSelect() {
  if (auto page = toolbarTitleDelegate_.lock())
    if (auto all = page->toggleSelectAll()) setSelectTitles(*all);
}

void KyImageToolbarController::onRemoveAll() {
  if (auto page = toolbarTitleDelegate_.lock()) page->removeAll();
}

void KyImageToolbarController::onDelete() {
  if (delegate_) delegate_->deleteSelectedImages();
  report(504);
}

void KyImageToolbarController::exportAllGoodImages() {
  if (delegate_) delegate_->selectGoodImagesWithCopyToPasted(true);
}

void KyImageToolbarController::onShare() {
  if (!delegate_) return;
  // The bubble asks for the items when a row is chosen: the selection's local images and videos.
  struct Items : KyToolbarShareMenuDelegate {
    KyImageToolbarDelegate* delegate;
    explicit Items(KyImageToolbarDelegate* d) : delegate(d) {}
    std::vector<std::filesystem::path> getShareItems() override {
      std::vector<std::filesystem::path> items;
      for (const auto& model : delegate->getCurrentSelectedModelArray()) {
        if (!model) continue;
        const auto type = model->nodeType();
        if (type != KyImageItemModel::kNodeTypeImage && type != KyImageItemModel::kNodeTypeVideo) continue;
        const auto path = model->filePath();
        if (!path.empty()) items.push_back(path);
      }
      return items;
    }
  };
  QWidget* window = ui_->view->window();
  // Hung 30 points right of and 2 under the button's bottom-left corner (the bubbles' bottom-up coordinates).
  const QPointF corner = platform::Coordinates::screenToBase(
      window, platform::Coordinates::fromQt(QPointF(ui_->shareButton->mapToGlobal(QPoint(0, ui_->shareButton->height())))));
  shareMenu_.reset();  // the previous bubble, closed by now
  shareDelegate_ = std::make_shared<Items>(delegate_);
  shareMenu_ = std::make_unique<KyToolbarShareMenu>(window, shareDelegate_);
  shareMenu_->setMenuPoint(corner + QPointF(30, -2));
  shareMenu_->showWindow();
}

// ---- account, feedback, help, new version ----

namespace {

// A round picture of the avatar, the button's icon size.
QImage roundAvatar(const QImage& image, int side) {
  QImage out(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side * 2, side * 2));
  painter.setClipPath(circle);
  painter.drawImage(QRectF(0, 0, side * 2, side * 2), image);
  painter.end();
  out.setDevicePixelRatio(2.0);
  return out;
}

}  // namespace

void KyImageToolbarController::userButtonClicked() {
  auto& login = KyLoginManager::sharedManager();
  if (!login.isWkAccountLogin() && !login.isTilloAccountLogin()) {
    // The main window shows the login panel.
    if (delegate_) delegate_->userButtonClicked();
    return;
  }
  if (loginMenu_) {  // a second click closes the bubble
    releaseLoginMenu();
    return;
  }
  const auto& showLoginMenu = KyWindowOpeners::shared().showLoginMenu;
  if (!showLoginMenu) return;
  QWidget* window = ui_->view->window();
  // The bubble hangs from the button's bottom-left corner, in the window's bottom-up coordinates bubbles use.
  const QPointF corner = platform::Coordinates::screenToBase(
      window, platform::Coordinates::fromQt(QPointF(ui_->loginButton->mapToGlobal(QPoint(0, ui_->loginButton->height())))));
  loginMenu_ = showLoginMenu(window, corner - QPointF(34, 2), [this] { releaseLoginMenu(); });
}

void KyImageToolbarController::releaseLoginMenu() {
  // Released on the next turn: the bubble may be the sender of the call that got here.
  if (auto* menu = loginMenu_.release()) QMetaObject::invokeMethod(qApp, [menu] { delete menu; }, Qt::QueuedConnection);
}

void KyImageToolbarController::loadAvatar() {
  auto& login = KyLoginManager::sharedManager();
  if (!login.isWkAccountLogin() && !login.isTilloAccountLogin()) return;
  const std::string url = login.currentAvatarURL();
  if (url.rfind("https://", 0) != 0) return;  // the client speaks https only; the placeholder stays
  std::weak_ptr<bool> alive = alive_;
  auto download = hooks_.downloadAvatar;
  if (!download) {
    const std::string anchors = KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile);
    download = [anchors](const std::string& address) {
      platform::net::HttpRequest request;
      request.url = address;
      platform::net::HttpOptions options;
      options.trustAnchorsFile = anchors;
      options.maxResponseBytes = 4u << 20;
      options.timeoutMs = 30000;
      platform::Error error;
      const auto response = platform::net::HttpClient::send(request, options, &error);
      QImage image;
      if (response) image.loadFromData(reinterpret_cast<const uchar*>(response->body.data()),
                                       static_cast<int>(response->body.size()));
      return image;
    };
  }
  platform::DispatchQueue::global().async([this, alive, url, download = std::move(download)] {
    const QImage image = download(url);
    platform::DispatchQueue::main().async([this, alive, url, image] {
      const auto live = alive.lock();
      if (!live || !*live || image.isNull()) return;
      // Only the avatar of the account still logged in.
      if (KyLoginManager::sharedManager().currentAvatarURL() != url) return;
      const int side = std::max(16, ui_->loginButton->iconSize().width());
      avatar_ = roundAvatar(image, side);
      ui_->loginButton->setIcon(QIcon(QPixmap::fromImage(avatar_)));
    });
  });
}

void KyImageToolbarController::onResponseClicked() {
  report(509);
  std::string page = standardDefaults().stringForKey(kFeedbackPageKey).value_or("");
  openUrl(page.empty() ? kDefaultFeedbackPage : page);
}

void KyImageToolbarController::onHelpButtonClicked() {
  openUrl(KyNewVersionCheck::productWebSite() + "/faq");
  report(509);
}

void KyImageToolbarController::onVersionButtonClick() {
  ui_->redDot->hide();
  const long long now = hooks_.now ? hooks_.now() : QDateTime::currentSecsSinceEpoch();
  groupDefaults().setInteger(now, kClickNewVersionTimeKey);
  openUrl(KyNewVersionCheck::productWebSite());
  report(510);
}

void KyImageToolbarController::checkPeloraNewVersion() {
  auto apply = [this, alive = std::weak_ptr<bool>(alive_)](KyNewVersionVerdict verdict, bool hadData) {
    if (auto live = alive.lock(); live && *live) applyVersionVerdict(verdict, hadData);
  };
  if (hooks_.checkNewVersion) {
    hooks_.checkNewVersion(apply);
    return;
  }
  KyNewVersionCheck::checkPeloraNewVersion(
      [apply](KyNewVersionVerdict verdict, const std::optional<std::string>& body) { apply(verdict, body.has_value()); });
}

void KyImageToolbarController::applyVersionVerdict(KyNewVersionVerdict verdict, bool hadData) {
  if (!hadData) return;  // no reply data: nothing changes
  if (verdict != KyNewVersionVerdict::kNewer) {
    ui_->redDot->hide();
    ui_->versionButton->setToolTip(QStringLiteral("当前为最新版本"));
    return;
  }
  ui_->versionButton->setToolTip(QStringLiteral("有新版本可更新"));
  if (groupDefaults().boolForKey(kCloseCheckNewVersionKey)) return;
  // The dot comes back the day after the button was last clicked.
  const long long clicked = groupDefaults().integerForKey(kClickNewVersionTimeKey);
  const long long now = hooks_.now ? hooks_.now() : QDateTime::currentSecsSinceEpoch();
  const QDate clickedDay = QDateTime::fromSecsSinceEpoch(clicked).date();
  const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
  ui_->redDot->setVisible(clicked == 0 || clickedDay != today);
}

void KyImageToolbarController::updateVersionButtonState() {
  if (groupDefaults().boolForKey(kCloseCheckNewVersionKey))
    ui_->redDot->hide();
  else
    checkPeloraNewVersion();
}

void KyImageToolbarController::themeChanged(bool dark) {
  const QString border = dark ? QStringLiteral("#444444") : QStringLiteral("#efefef");
  const QString field = dark ? QStringLiteral("rgba(68,68,68,0.7)") : QStringLiteral("rgba(240,240,240,0.7)");
  const QString checked = dark ? QStringLiteral("#5a5a5a") : QStringLiteral("#d8d8d8");
  ui_->arrangeSegment->setStyleSheet(
      QStringLiteral("QPushButton{border:1px solid %1; border-radius:2px; padding:2px;}"
                     "QPushButton:checked{background:%2;} QPushButton:disabled{color:#aaaaaa;}")
          .arg(border, checked));
  ui_->searchField->setStyleSheet(QStringLiteral("QLineEdit{background:%1; border:0; border-radius:5px;}").arg(field));
  // The magnifier before the search field's text and placeholder.
  auto* glass = ui_->searchField->findChild<QAction*>(QStringLiteral("searchIcon"));
  if (!glass) {
    glass = ui_->searchField->addAction(QIcon(), QLineEdit::LeadingPosition);
    glass->setObjectName(QStringLiteral("searchIcon"));
  }
  glass->setIcon(QIcon(QPixmap::fromImage(toolbarImage("search_icon"))));
  setImage(ui_->shareButton, "toolbar_share");
  setImage(ui_->deleteButton, hasSelectedImages_ ? "delete_enable" : "delete_inactive");
  setImage(ui_->sortTypeButton, "toolbar_sort_arrow");
  setImage(ui_->feedbackButton, "toolbar_feed_back");
  setImage(ui_->versionButton, "toolbar_app_version");
  setImage(ui_->goBackImageButton, "toolbar_go_back");
  setImage(ui_->searchFieldDeleteButton, "search_clear");
  if (avatar_.isNull())
    setImage(ui_->loginButton, "user");
  setImage(ui_->helpButton, "toolbar_help");
  setImage(ui_->labelBoxDeleteAllButton, "label_delete_all");
  if (const QString label = ui_->labelBoxImge->property("imageName").toString(); !label.isEmpty()) {
    ui_->labelBoxImge->setPixmap(QPixmap::fromImage(KyImages::imageNamed(label.toStdString(), QSize(), dark)));
  }
}
