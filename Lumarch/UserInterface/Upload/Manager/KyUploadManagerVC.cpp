/*
 * Runs the upload record page: a header bar above a collection of cards, or a placeholder when
 * there are no batches. reload() copies the manager's list into tasks_ and makes the collection
 * view ask again for its cards, which willDisplayItem() pairs with batches by index. Clicks on the
 * cards come back as delegate calls that act on the card's batch, while removals first pass
 * through showAlert(). Callbacks given to the manager, the theme manager and the alert hold alive_
 * weakly and check it before they touch the controller.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerVC.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/UserInterface/Upload/Manager/KyMainQRCodeMenu.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadBatchPresentation.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"

namespace {

constexpr std::int64_t kReportSuspend = 910;
constexpr std::int64_t kReportResume = 911;
constexpr std::int64_t kReportCancel = 912;
constexpr std::int64_t kReportRemoveAsked = 914;
constexpr std::int64_t kReportRemoveConfirmed = 915;
constexpr int kHeaderHeight = 56;
constexpr int kQRSymbolSide = 20;

// Runs `fn` on each event of one type of the widget it is installed on (a show, a resize).
class EventHook : public QObject {
 public:
  // The parent owns the hook, so a hook given the watched widget as parent goes away with it.
  EventHook(QObject* parent, QEvent::Type type, std::function<void()> fn)
      : QObject(parent), type_(type), fn_(std::move(fn)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_ && fn_) fn_();
    // False lets the event continue to the widget. The callback has therefore run before the
    // widget handles the event itself.
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> fn_;
};

}  // namespace

// A null manager selects the shared one.
KyUploadManagerVC::KyUploadManagerVC(KyImageUploadManager* manager)
    : manager_(manager ? *manager : KyImageUploadManager::sharedManager()) {}

// The flag is cleared first, so closures still queued find it false and return. The tests that
// follow allow for a controller whose viewDidLoad() never ran, or whose popover was never opened.
KyUploadManagerVC::~KyUploadManagerVC() {
  *alive_ = false;
  KyThemeManager::sharedInstance().removeDelegate(this);
  if (taskListObserver_) manager_.removeTaskListObserver(taskListObserver_);
  if (qrcodeImageView_) qrcodeImageView_->setTrackingDelegate(nullptr);
  if (collectionView_) {
    // The collection view belongs to the page's view and can still be there after this body, so it
    // must not keep pointers to the controller. The same goes for the cards on screen.
    collectionView_->setDataSource(nullptr);
    collectionView_->setDelegate(nullptr);
    for (auto* item : collectionView_->visibleItems())
      if (auto* row = dynamic_cast<KyUploadManagerCVItemNew*>(item)) row->setDelegate(nullptr);
  }
  if (popover_) popover_->close();
}

void KyUploadManagerVC::loadView() {
  auto* view = new QWidget;
  view->setObjectName("KyUploadManagerVC");
  view->resize(640, 541);
  setView(view);
}

// Builds the widgets first and connects them afterwards. applyTheme() and viewDidLayout() return
// early until their views exist, so they are called by hand near the end, and reload() comes last
// to fill the finished page.
void KyUploadManagerVC::viewDidLoad() {
  QWidget* v = view();
  v->setAutoFillBackground(true);

  auto* root = new QVBoxLayout(v);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* header = new QWidget(v);
  header->setFixedHeight(kHeaderHeight);
  auto* top = new QHBoxLayout(header);
  top->setContentsMargins(30, 0, 30, 0);
  titleLabel_ = new QLabel(QString::fromUtf8("上传记录"), header);
  QFont bold = KyFont::systemFont(15);
  bold.setBold(true);
  titleLabel_->setFont(bold);
  qrcodeImageView_ = new KyTrackingImageView(header);
  qrcodeImageView_->setObjectName("qrcodeImageView");
  qrcodeImageView_->setFixedSize(kQRSymbolSide, kQRSymbolSide);
  qrcodeImageView_->setToolTip(QString::fromUtf8("扫码查看相册主页"));
  cleanAllButton_ = new QPushButton(QString::fromUtf8("清除已完成"), header);
  cleanAllButton_->setObjectName("cleanAllButton");
  top->addWidget(titleLabel_);
  top->addStretch();
  top->addWidget(qrcodeImageView_);
  top->addSpacing(12);
  top->addWidget(cleanAllButton_);
  root->addWidget(header);

  collectionView_ = new platform::CollectionView(v);
  collectionView_->setObjectName("collectionView");
  collectionView_->setFrameShape(QFrame::NoFrame);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  // The layout asks this object for the card size and the section insets.
  layout->setDelegate(this);
  collectionView_->setCollectionViewLayout(std::move(layout));
  collectionView_->setSelectable(false);
  // itemForIndexPath() asks for cards by this same identifier.
  collectionView_->registerItem(KyUploadManagerCVItemNew::kIdentifier, [] { return new KyUploadManagerCVItemNew; });
  collectionView_->setDataSource(this);
  collectionView_->setDelegate(this);
  root->addWidget(collectionView_, 1);
  // Two cards a row fill the window exactly: the scroller lies over the content instead of taking room beside it.
  collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* scroller = new KyScroller(Qt::Vertical, collectionView_);
  scroller->setObjectName("overlayScroller");
  scroller_ = scroller;
  // The hidden bar still does the scrolling, and the overlay scroller mirrors it in both
  // directions. The two connections do not loop, because setValue() emits valueChanged only when
  // the value really changes.
  QScrollBar* bar = collectionView_->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::rangeChanged, scroller, [scroller](int min, int max) {
    scroller->setRange(min, max);
    scroller->setVisible(max > min);
  });
  QObject::connect(bar, &QScrollBar::valueChanged, scroller, &QScrollBar::setValue);
  QObject::connect(scroller, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
  // rangeChanged reports later changes only, so the present range has to be copied once by hand.
  scroller->setRange(bar->minimum(), bar->maximum());
  scroller->setVisible(bar->maximum() > bar->minimum());

  // The placeholder, in the middle of the window when there is no batch.
  placeholderImageView_ = new QLabel(v);
  placeholderImageView_->setObjectName("placeholderImageView");
  placeholderImageView_->setAlignment(Qt::AlignCenter);
  placeholderLabel_ = new QLabel(QString::fromUtf8(kPlaceholderText), v);
  placeholderLabel_->setObjectName("placeholderLabel");
  placeholderLabel_->setAlignment(Qt::AlignCenter);
  placeholderLabel_->setFont(KyFont::systemFont(13));

  QObject::connect(cleanAllButton_, &QPushButton::clicked, v, [this] { onCleanAllButtonClicked(); });
  qrcodeImageView_->setTrackingDelegate(this);
  qrcodeImageView_->enableTrackingArea();

  // The list follows the manager; changes are applied on a later turn of the main loop.
  std::weak_ptr<bool> alive = alive_;
  taskListObserver_ = manager_.addTaskListObserver([this, alive] {
    // Posting the reload also means that allTask() is not called from inside the manager's own
    // notification.
    platform::DispatchQueue::main().async([this, alive] {
      auto a = alive.lock();
      if (a && *a) reload();
    });
  });
  // The list is read again each time the window is about to show.
  v->installEventFilter(new EventHook(v, QEvent::Show, [this] { reload(); }));
  applyTheme();
  // The flag passed in is ignored; applyTheme() reads the current appearance itself.
  KyThemeManager::sharedInstance().addDelegate(this, [this, alive](bool) {
    auto a = alive.lock();
    if (a && *a) applyTheme();
  });
  // The hook sits on the collection view because the scroller is placed from that view's size.
  collectionView_->installEventFilter(new EventHook(collectionView_, QEvent::Resize, [this] { viewDidLayout(); }));
  viewDidLayout();
  reload();
}

void KyUploadManagerVC::applyTheme() {
  QWidget* v = view();
  // Nothing to colour before viewDidLoad() has built the header.
  if (!v || !qrcodeImageView_) return;
  const bool dark = KyUtils::isDarkMode();
  QPalette pal = v->palette();
  pal.setColor(QPalette::Window, KyColor::namedColor("upload_manager_background", dark));
  pal.setColor(QPalette::WindowText, KyColor::namedColor("text_primary_color", dark));
  v->setPalette(pal);
  // The enclosing window gets the same palette, so parts of it outside this view match; when the
  // view is itself the window, that is already done.
  if (QWidget* window = v->window(); window && window != v) window->setPalette(pal);
  qrcodeImageView_->setPixmap(
      QPixmap::fromImage(KyImages::imageNamed("qr", QSize(kQRSymbolSide, kQRSymbolSide), dark)));
  placeholderImageView_->setPixmap(
      QPixmap::fromImage(KyImages::imageNamed("upload_manager_empty", QSize(96, 96), dark)));
  QPalette muted = placeholderLabel_->palette();
  muted.setColor(QPalette::WindowText, KyColor::namedColor("upload_list_status", dark));
  placeholderLabel_->setPalette(muted);
  if (collectionView_)
    for (auto* item : collectionView_->visibleItems())
      if (auto* row = dynamic_cast<KyUploadManagerCVItemNew*>(item)) row->themeChanged();
}

void KyUploadManagerVC::viewDidLayout() {
  QWidget* v = view();
  if (!v || !placeholderImageView_) return;
  if (scroller_ && collectionView_) {
    const QRect area = collectionView_->geometry();
    // A strip 10 wide along the right edge, in the collection view's own coordinates since the
    // scroller is its child. Raising it keeps it above the cards.
    scroller_->setGeometry(area.width() - 10, 0, 10, area.height());
    scroller_->raise();
  }
  // The centre is that of the area below the header. At 640 by 541 this gives cx = 320 and cy =
  // (541 + 56) / 2 = 298, so the picture spans y = 208 to 318 and the text starts at 322.
  const int cx = v->width() / 2, cy = (v->height() + kHeaderHeight) / 2;
  placeholderImageView_->setGeometry(cx - 60, cy - 90, 120, 110);
  placeholderLabel_->setGeometry(0, cy + 24, v->width(), 22);
}

void KyUploadManagerVC::reload() {
  if (!collectionView_) return;
  // The copy must be renewed before reloadData(), since willDisplayItem() looks batches up in it
  // by index.
  tasks_ = manager_.allTask();
  const bool any = !tasks_.empty();
  // The button appears as soon as there is a batch of any state, even if none is finished.
  cleanAllButton_->setEnabled(any);
  cleanAllButton_->setVisible(any);
  placeholderImageView_->setVisible(!any);
  placeholderLabel_->setVisible(!any);
  collectionView_->setVisible(any);
  collectionView_->reloadData();
}

platform::CollectionViewItem* KyUploadManagerVC::itemForIndexPath(platform::CollectionView& view,
                                                                  platform::IndexPath path) {
  auto* item = dynamic_cast<KyUploadManagerCVItemNew*>(view.makeItem(KyUploadManagerCVItemNew::kIdentifier, path));
  // Only the delegate is set here; the batch follows in willDisplayItem().
  if (item) item->setDelegate(this);
  return item;
}

void KyUploadManagerVC::willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item,
                                        platform::IndexPath path) {
  auto* row = dynamic_cast<KyUploadManagerCVItemNew*>(&item);
  if (!row) return;
  // An index outside the current copy empties the card instead of reading past the end of tasks_.
  if (path.item < 0 || path.item >= static_cast<int>(tasks_.size())) {
    row->setTask(nullptr);
    return;
  }
  // A card that already shows the batch is left alone, because setTask() would blank its cover and
  // load it again on each reload.
  if (row->task() != tasks_[path.item]) row->setTask(tasks_[path.item]);
}

std::optional<platform::LayoutSize> KyUploadManagerVC::itemSize(platform::IndexPath) const {
  return platform::LayoutSize{kItemWidth, kItemHeight};
}

std::optional<platform::EdgeInsets> KyUploadManagerVC::insetForSection(int) const {
  return platform::EdgeInsets{0, kSideInset, 0, kSideInset};
}

void KyUploadManagerVC::resumeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) {
  if (!item.task()) return;
  item.task()->resumeUpload();
  KyFileUploadTask::report(kReportResume);
}

void KyUploadManagerVC::suspendButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) {
  if (!item.task()) return;
  item.task()->pauseUpload();
  KyFileUploadTask::report(kReportSuspend);
}

void KyUploadManagerVC::cancelButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) {
  const auto& batch = item.task();
  if (!batch) return;
  const auto state = batch->state();
  // A click can arrive after the batch has finished or been cancelled; it is then dropped without
  // a report.
  if (state != KyFileBatchUploadTask::kStateWaiting && state != KyFileBatchUploadTask::kStateUploading &&
      state != KyFileBatchUploadTask::kStatePaused)
    return;
  batch->cancelUpload();
  KyFileUploadTask::report(kReportCancel);
}

void KyUploadManagerVC::removeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) {
  KyFileUploadTask::report(kReportRemoveAsked);
  // The batch asked about is the one removed, even if the card shows another by the time the answer comes.
  auto batch = item.task();
  // The card may be destroyed while the question is open, so it is held by a pointer that turns
  // null with it.
  QPointer<KyUploadManagerCVItemNew> row(&item);
  std::weak_ptr<bool> alive = alive_;
  showAlert(false, [this, alive, batch, row](unsigned response) {
    auto a = alive.lock();
    // A response of 1 is the confirmation; any other answer leaves the batch in place.
    if (!a || !*a || response != 1) return;
    KyFileUploadTask::report(kReportRemoveConfirmed);
    // The card is emptied only if it still shows the batch asked about, so a card reused in the
    // meantime keeps its new one.
    if (row && row->task() == batch) row->setTask(nullptr);
    if (batch) manager_.removeUploadTask(batch);
  });
}

void KyUploadManagerVC::onCleanAllButtonClicked() {
  std::weak_ptr<bool> alive = alive_;
  showAlert(true, [this, alive](unsigned response) {
    auto a = alive.lock();
    if (!a || !*a || response != 1) return;
    // The list as it is when the user answers; running, waiting and paused uploads stay.
    for (const auto& batch : manager_.allTask()) {
      const auto state = batch->state();
      if (state == KyFileBatchUploadTask::kStateFinished || state == KyFileBatchUploadTask::kStateCancelled)
        manager_.removeUploadTask(batch);
    }
  });
}

void KyUploadManagerVC::showAlert(bool cleanAll, std::function<void(unsigned)> answer) {
  // A request made while a question is open is dropped, and its answer function is never called.
  if (alert_) return;  // one question at a time
  auto* alert = new KyRemoveUploadHistoryAlert(view(), cleanAll);
  // The alert has to survive its own closing; the callback below deletes it.
  alert->setAttribute(Qt::WA_DeleteOnClose, false);
  alert_ = alert;
  QPointer<KyRemoveUploadHistoryAlert> guard(alert);
  std::weak_ptr<bool> alive = alive_;
  alert->beginSheetModalForViewController(view(), [this, alive, answer = std::move(answer), guard](unsigned response) {
    if (auto a = alive.lock(); a && *a) alert_ = nullptr;  // the next question may come at once
    // Deletion waits for the event loop, as the alert may still be running this callback.
    if (guard) guard->deleteLater();
    // The answer is called even if the controller is gone, which is why the closures passed in
    // test alive_ themselves.
    if (answer) answer(response);
  });
}

QImage KyUploadManagerVC::popoverImage() const {
  for (const auto& batch : tasks_) {
    // Batches without an album are passed over, and the first one that has an album is the only
    // one asked. With no album, A and B in that order, A is tried; if it yields no code, the plain
    // symbol is used and B is not tried.
    if (!batch || batch->albumID().empty()) continue;
    QImage code = KyUploadBatchPresentation::homePageQRCodeImageWithSize(*batch, KyMainQRCodeMenu::kImageSide);
    if (!code.isNull()) return code;
    break;
  }
  const auto side = static_cast<int>(KyMainQRCodeMenu::kImageSide);
  return KyImages::imageNamed("qr", QSize(side, side), KyUtils::isDarkMode());
}

void KyUploadManagerVC::onMouseHover(QWidget* symbol, bool entered) {
  if (symbol != qrcodeImageView_) return;
  if (!entered) {
    if (popover_) popover_->close();
    // Dropping the popover on leaving means that the next hover creates a new one and works out
    // its position again, in case the window has moved.
    popover_.reset();
    return;
  }
  if (!popover_) {
    popover_ = std::make_unique<KyMainQRCodeMenu>(symbol->window());
    // Under the symbol: its frame origin (screen space) moved left by its width and down by its height less 4.
    const QPointF base = platform::Coordinates::viewToBase(symbol, QPointF(0, symbol->height()));
    const QPointF origin = platform::Coordinates::baseToScreen(symbol->window(), base);
    // With the symbol 20 on each side, a frame origin of (500, 700) gives the menu point (480,
    // 684), y counting upwards.
    popover_->setMenuPoint(QPointF(origin.x() - symbol->width(), origin.y() - (symbol->height() - 4)));
  }
  // The image is chosen on each entry, so a code that has become available since the last hover is
  // picked up.
  popover_->setQRCodeImage(popoverImage());
  popover_->showWindow();
}
