/*
 * Builds one upload card out of hand-placed child widgets and keeps it in step with the batch it
 * was given. setTask() is the hub: it drops the old observers, registers new ones through
 * observe(), starts the cover load and ends in updateView(), which reads the batch afresh.
 * Notifications and the loaded cover reach the widgets through the main queue, where a shared
 * Follow record tells them whether the card still follows the same batch. Hovering turns on the QR
 * overlay, and updateView() returns early while that mode is on.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerCVItemNew.h"

#include <atomic>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadBatchPresentation.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// Below the 118 high cover, 77 units remain: the title takes 125 to 149, the status 149 to 171 and
// the date 171 to 191. Changing one of these sizes means checking the offsets added to
// kCoverHeight in the constructor.
constexpr int kWidth = 280, kHeight = 195, kCoverHeight = 118, kMargin = 12, kButtonSide = 22;
constexpr std::int64_t kReportRetry = 913;

// A filled rectangle with rounded corners (the card, its shade and its overlay).
class RoundedFill : public QWidget {
 public:
  RoundedFill(QWidget* parent, QColor colour, double radius) : QWidget(parent), colour_(colour), radius_(radius) {}
  void setColour(QColor colour) {
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without this the default pen would draw an outline around the fill.
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  QColor colour_;
  double radius_;
};

// The cover, cut to the card's top with its upper corners rounded.
class CoverView : public QLabel {
 public:
  using QLabel::QLabel;
  void setCover(const QImage& image) {
    cover_ = image;
    update();
  }
  // A null image means that paintEvent() draws the grey placeholder.
  const QImage& cover() const { return cover_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    const double r = KyUploadManagerCVItemNew::kCornerRadius;
    // The rounded rectangle is 6 taller than the label, so its lower corners fall outside the
    // widget and the cover's bottom edge stays square against the text area.
    clip.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    p.setClipPath(clip);
    // Leaving here for a null image also keeps the divisions below from meeting a zero width or
    // height.
    if (cover_.isNull()) {
      p.fillRect(rect(), QColor(128, 128, 128, 60));
      return;
    }
    // Fill the box, keeping the aspect ratio, centred and cut.
    const QSizeF size = cover_.deviceIndependentSize();
    // The larger ratio wins so that no gap is left. A 400 by 300 cover in the 280 by 118 box gives
    // max(0.7, 0.39) = 0.7, is drawn 280 by 210 and starts at y = -46, which cuts 46 units at the
    // top and at the bottom.
    const double scale = std::max(width() / size.width(), height() / size.height());
    const QSizeF drawn = size * scale;
    p.drawImage(QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
                cover_);
  }

 private:
  QImage cover_;
};

// The image is chosen for the appearance at the time of the call, so themeChanged() has to call
// this again for the buttons.
void setIcon(QPushButton* b, const char* image) {
  b->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(image, QSize(16, 16), KyUtils::isDarkMode()))));
}

QPushButton* iconButton(QWidget* parent, const char* name, const char* image, const char* tip) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  // themeChanged() reads the name back from this property to load the other variant; a button
  // without it could not be redrawn.
  b->setProperty("imageName", QString::fromUtf8(image));
  b->setFlat(true);
  b->setToolTip(QString::fromUtf8(tip));
  b->setFixedSize(kButtonSide, kButtonSide);
  setIcon(b, image);
  b->setIconSize(QSize(16, 16));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// One period of following one batch. It owns the batch, so the batch outlives the observers
// registered on it, and it keeps the tokens that stopObserving() needs to remove them. A new
// record is made for each call of observe(), which lets late callbacks tell an old period from the
// current one.
struct KyUploadManagerCVItemNew::Follow {
  std::shared_ptr<KyFileBatchUploadTask> batch;
  KyObservable<std::int64_t>::Token uploadedCount = 0, failedCount = 0, uploadedSize = 0;
  KyObservable<std::uint64_t>::Token state = 0;
  KyObservable<std::string>::Token speed = 0;
  std::atomic<bool> pending{false};  // one update queued at a time
  // Main thread only: set when the card stops following (a posted update may still hold this record then).
  bool stopped = false;
};

KyUploadManagerCVItemNew::KyUploadManagerCVItemNew(QWidget* parent) : platform::CollectionViewItem(parent) {
  setObjectName(kIdentifier);
  resize(kWidth, kHeight);
  containerView_ = new KyTrackingView(this);
  containerView_->setObjectName("containerView");
  auto* card = new RoundedFill(containerView_, QColor(), kCornerRadius);
  card->setObjectName("cardBackground");
  card->setGeometry(0, 0, kWidth, kHeight);
  auto* cover = new CoverView(containerView_);
  cover->setObjectName("coverImageView");
  cover->setGeometry(0, 0, kWidth, kCoverHeight);
  coverImageView_ = cover;

  titleLabel_ = new QLabel(containerView_);
  titleLabel_->setObjectName("titleLabel");
  QFont bold = KyFont::systemFont(13);
  bold.setBold(true);
  titleLabel_->setFont(bold);
  // The title is 168 wide and ends at x = 180, which leaves room for four buttons before the right
  // margin.
  titleLabel_->setGeometry(kMargin, kCoverHeight + 7, kWidth - 2 * kMargin - 4 * kButtonSide, 24);
  statusLabel_ = new QLabel(containerView_);
  statusLabel_->setObjectName("statusLabel");
  statusLabel_->setFont(KyFont::systemFont(12));
  statusLabel_->setTextFormat(Qt::RichText);
  statusLabel_->setGeometry(kMargin, kCoverHeight + 31, kWidth - 2 * kMargin, 22);
  timeLabel_ = new QLabel(containerView_);
  timeLabel_->setObjectName("timeLabel");
  timeLabel_->setFont(KyFont::systemFont(11));
  timeLabel_->setGeometry(kMargin, kCoverHeight + 53, kWidth - 2 * kMargin, 20);
  progressIndicator_ = new KyThinProgressIndicator(containerView_);
  progressIndicator_->setObjectName("progressIndicator");
  // The bar lies inside the date label's row (178 to 182 within 171 to 191). This works because
  // updateButtonStatus() shows one or the other, not both.
  progressIndicator_->setGeometry(kMargin, kCoverHeight + 60, kWidth - 2 * kMargin, 4);
  progressIndicator_->setProgressColor(QColor(0x2f, 0x7c, 0xf6));
  progressIndicator_->setBorderColor(QColor(128, 128, 128, 60));

  auto* buttons = new QWidget(containerView_);
  buttons->setObjectName("buttons");
  // The box has room for five buttons and starts at x = 158, under the end of the title. With a
  // batch in a known state at most three show, and four in an unknown one, so the leftmost starts
  // at 268 - 88 = 180, where the title ends.
  buttons->setGeometry(kWidth - kMargin - 5 * kButtonSide, kCoverHeight + 7, 5 * kButtonSide, kButtonSide);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The stretch pushes the buttons to the right edge, and hidden ones take no room in the layout,
  // so the visible ones close up.
  row->addStretch();
  retryButton_ = iconButton(buttons, "retryButton", "upload_manager_retry", "重新上传失败的照片");
  resumeButton_ = iconButton(buttons, "resumeButton", "upload_manager_resume", "继续上传");
  pauseButton_ = iconButton(buttons, "pauseButton", "upload_manager_pause", "暂停上传");
  cancelButton_ = iconButton(buttons, "cancelButton", "upload_manager_cancel", "取消上传");
  removeButton_ = iconButton(buttons, "removeButton", "upload_manager_remove", "清除上传记录");
  for (QPushButton* b : {retryButton_, resumeButton_, pauseButton_, cancelButton_, removeButton_}) row->addWidget(b);
  QObject::connect(retryButton_, &QPushButton::clicked, this, [this] { onRetryButtonClicked(); });
  QObject::connect(resumeButton_, &QPushButton::clicked, this, [this] { onResumeButtonClicked(); });
  QObject::connect(pauseButton_, &QPushButton::clicked, this, [this] { onSuspendButtonClicked(); });
  QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });
  QObject::connect(removeButton_, &QPushButton::clicked, this, [this] { onRemoveButtonClicked(); });

  // The QR mode: a shade over the cover, the dark overlay over the card, the code and its caption.
  overlayShdowView_ = new RoundedFill(containerView_, QColor(0, 0, 0, static_cast<int>(0.3 * 255)), kCornerRadius);
  overlayShdowView_->setObjectName("overlayShdowView");
  overlayShdowView_->setGeometry(0, 0, kWidth, kHeight);
  // The two fills add up: alpha 76 and then 204 of 255 let about 0.70 * 0.20 = 14 percent of the
  // card show through.
  overlayView_ = new RoundedFill(containerView_, QColor(0, 0, 0, static_cast<int>(0.8 * 255)), kCornerRadius);
  overlayView_->setObjectName("overlayView");
  overlayView_->setGeometry(0, 0, kWidth, kHeight);
  qrCodeImageView_ = new QLabel(overlayView_);
  qrCodeImageView_->setObjectName("QRCodeImageView");
  qrCodeImageView_->setAlignment(Qt::AlignCenter);
  // With a side of 92 the code sits at x = 94 and spans y = 36 to 128; the caption starts 8 below
  // it, at 136.
  qrCodeImageView_->setGeometry((kWidth - static_cast<int>(kQRCodeSide)) / 2, 36, static_cast<int>(kQRCodeSide),
                                static_cast<int>(kQRCodeSide));
  qrCodeDescLabel_ = new QLabel(QString::fromUtf8("扫码查看相册"), overlayView_);
  qrCodeDescLabel_->setObjectName("QRCodeDescLabel");
  qrCodeDescLabel_->setAlignment(Qt::AlignCenter);
  qrCodeDescLabel_->setFont(KyFont::systemFont(12));
  qrCodeDescLabel_->setStyleSheet("color: white;");
  qrCodeDescLabel_->setGeometry(0, 36 + static_cast<int>(kQRCodeSide) + 8, kWidth, 18);
  overlayShdowView_->hide();
  overlayView_->hide();
  // The overlay lets the pointer through: hovering stays the card's.
  overlayShdowView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  overlayView_->setAttribute(Qt::WA_TransparentForMouseEvents);

  containerView_->setTrackingDelegate(this);
  containerView_->enableTrackingArea();
  // This has to follow the creation of the widgets, since it touches the buttons, the labels and
  // the background. No batch is set yet, so the updateView() at its end does nothing here.
  themeChanged();
  setTask(nullptr);
}

// The tracking view is a child that Qt destroys after this body has run, so it must stop pointing
// at the card first. Resetting the Follow record then turns updates still in the main queue into
// no-ops.
KyUploadManagerCVItemNew::~KyUploadManagerCVItemNew() {
  containerView_->setTrackingDelegate(nullptr);
  stopObserving();
}

void KyUploadManagerCVItemNew::themeChanged() {
  const bool dark = KyUtils::isDarkMode();
  for (QPushButton* b : {retryButton_, resumeButton_, pauseButton_, cancelButton_, removeButton_})
    setIcon(b, b->property("imageName").toString().toUtf8().constData());
  // No member points to the background, so it is found by the object name given in the
  // constructor; the two names must match.
  if (auto* card = containerView_->findChild<RoundedFill*>("cardBackground"))
    card->setColour(dark ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xf5, 0xf5, 0xf5));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, KyColor::namedColor("text_primary_color", dark));
  titleLabel_->setPalette(pal);
  pal.setColor(QPalette::WindowText, KyColor::namedColor("upload_list_status", dark));
  timeLabel_->setPalette(pal);
  // The status text is HTML built for a light or dark flag, so a new palette alone would not
  // recolour it.
  updateView();
}

// The content keeps its 280 by 195 size at the top left, whatever size the item itself is given.
void KyUploadManagerCVItemNew::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  containerView_->setGeometry(0, 0, kWidth, kHeight);
}

void KyUploadManagerCVItemNew::paintEvent(QPaintEvent*) {}  // the card draws itself

// The cast holds because the constructor stores a CoverView in this member and nothing reassigns
// it.
QImage KyUploadManagerCVItemNew::coverImage() const { return static_cast<CoverView*>(coverImageView_)->cover(); }

// Passing the batch already shown restarts everything, including the cover load, so callers that
// want to avoid that compare with task() first.
void KyUploadManagerCVItemNew::setTask(std::shared_ptr<KyFileBatchUploadTask> task) {
  stopObserving();
  task_ = std::move(task);
  // A reused card would otherwise show the previous album's cover until the new one has loaded.
  static_cast<CoverView*>(coverImageView_)->setCover(QImage());
  if (!task_) {
    titleLabel_->clear();
    statusLabel_->clear();
    timeLabel_->clear();
    progressIndicator_->setProgress(0);
    return;
  }
  // Observing comes before the first read: a change that lands between the two queues another
  // update instead of being missed. loadCover() also needs the follow_ record made here.
  observe();
  titleLabel_->setText(QString::fromStdString(task_->title()));
  loadCover();
  updateView();
}

void KyUploadManagerCVItemNew::loadCover() {
  // The cover may read and decode a file: made on a global queue, shown only if the card still shows that batch.
  std::weak_ptr<Follow> follow = follow_;
  // The strong copy keeps the batch alive while its cover is being made, even if the card moves on
  // meanwhile.
  auto batch = task_;
  KyDispatch::global().Default().async([this, follow, batch] {
    QImage cover = KyUploadBatchPresentation::coverImage(*batch);
    platform::DispatchQueue::main().async([this, follow, batch, cover = std::move(cover)] {
      auto alive = follow.lock();
      // The card is touched only after this test. Cards live and die on the main thread, where
      // this runs, so the card cannot go away between the test and the use.
      if (!alive || alive->stopped || alive->batch != batch) return;
      static_cast<CoverView*>(coverImageView_)->setCover(cover);
    });
  });
}

// Needs a non-null task_ and a preceding stopObserving(); otherwise the old record would be
// dropped with its observers still registered.
void KyUploadManagerCVItemNew::observe() {
  auto follow = std::make_shared<Follow>();
  follow->batch = task_;
  follow_ = follow;
  // The observers hold the record weakly because the record owns the batch they are registered on;
  // a strong reference would form a cycle that keeps both alive.
  std::weak_ptr<Follow> weak = follow;
  // Changes come on any thread; one update at a time is queued to the main thread.
  auto changed = [this, weak] {
    auto f = weak.lock();
    // exchange() returns the old value, so of five changes arriving before the main thread runs,
    // the first sees false and queues an update and the other four see true and return. The one
    // update reads the current values, so nothing is lost by merging them.
    if (!f || f->pending.exchange(true)) return;
    platform::DispatchQueue::main().async([this, weak] {
      auto alive = weak.lock();
      if (!alive || alive->stopped) return;
      // Cleared before the redraw, so that a change arriving while updateView() reads the batch
      // queues a further update.
      alive->pending = false;
      if (alive->batch == task_) updateView();
    });
  };
  follow->uploadedCount = task_->uploadedCountObservable().addObserver([changed](const std::int64_t&) { changed(); });
  follow->failedCount = task_->failedCountObservable().addObserver([changed](const std::int64_t&) { changed(); });
  follow->uploadedSize = task_->uploadedSizeObservable().addObserver([changed](const std::int64_t&) { changed(); });
  follow->state = task_->stateObservable().addObserver([changed](const std::uint64_t&) { changed(); });
  follow->speed = task_->speedObservable().addObserver([changed](const std::string&) { changed(); });
}

// Does nothing when no batch is followed, so setTask() and the destructor call it unconditionally.
// The tokens are valid only for the batch in the record, which is why that one is used and not
// task_.
void KyUploadManagerCVItemNew::stopObserving() {
  if (!follow_) return;
  follow_->stopped = true;
  if (auto& b = follow_->batch) {
    b->uploadedCountObservable().removeObserver(follow_->uploadedCount);
    b->failedCountObservable().removeObserver(follow_->failedCount);
    b->uploadedSizeObservable().removeObserver(follow_->uploadedSize);
    b->stateObservable().removeObserver(follow_->state);
    b->speedObservable().removeObserver(follow_->speed);
  }
  follow_.reset();  // updates already queued find nothing and do nothing
}

void KyUploadManagerCVItemNew::updateView() {
  if (showQRCode_ || !task_) return;
  const std::int64_t total = task_->totalCount();
  // Failed files count as done: 6 uploaded and 2 failed out of 10 give 80, and the bar can reach
  // 100 despite failures. With a total of zero the bar keeps its value and the division is
  // avoided.
  if (total > 0)
    progressIndicator_->setProgress(
        static_cast<double>(task_->uploadedCount() + task_->failedCount()) * 100.0 / static_cast<double>(total));
  updateButtonStatus();
  statusLabel_->setText(
      KyUploadBatchPresentation::statusHtml(KyUploadBatchPresentation::statusDesc(*task_), KyUtils::isDarkMode()));
  if (task_->state() == KyFileBatchUploadTask::kStateFinished)
    timeLabel_->setText(QString::fromStdString(KyUploadBatchPresentation::humanReadableDate(*task_)));
}

// Starts from a default with resume, pause and cancel shown and the rest hidden, then adjusts it
// for the state. The remove button is not touched here, so it stays available throughout.
void KyUploadManagerCVItemNew::updateButtonStatus() {
  resumeButton_->setVisible(true);
  pauseButton_->setVisible(true);
  cancelButton_->setVisible(true);
  progressIndicator_->setVisible(false);
  retryButton_->setVisible(false);
  timeLabel_->setVisible(false);
  if (!task_) return;
  switch (task_->state()) {
    case KyFileBatchUploadTask::kStateFinished:
      timeLabel_->setVisible(true);
      // Retry is offered only for a finished batch that has failures.
      retryButton_->setVisible(task_->failedCount() != 0);
      resumeButton_->setVisible(false);
      pauseButton_->setVisible(false);
      cancelButton_->setVisible(false);
      break;
    // A cancelled batch keeps neither progress nor date, which leaves just the remove button.
    case KyFileBatchUploadTask::kStateCancelled:
      resumeButton_->setVisible(false);
      pauseButton_->setVisible(false);
      cancelButton_->setVisible(false);
      break;
    // A waiting batch has nothing to pause or resume yet, but it can still be cancelled.
    case KyFileBatchUploadTask::kStateWaiting:
      progressIndicator_->setVisible(true);
      resumeButton_->setVisible(false);
      pauseButton_->setVisible(false);
      break;
    case KyFileBatchUploadTask::kStateUploading:
      progressIndicator_->setVisible(true);
      resumeButton_->setVisible(false);
      break;
    case KyFileBatchUploadTask::kStatePaused:
      progressIndicator_->setVisible(true);
      pauseButton_->setVisible(false);
      break;
    default:
      break;
  }
}

// Both the resume and the pause button end here. The batch's state at the moment of the click
// decides which request goes out, not the button pressed; every state but paused asks for a
// suspend.
void KyUploadManagerCVItemNew::onSuspendOrResumeButtonClicked() {
  if (!delegate_ || !task_) return;
  if (task_->state() == KyFileBatchUploadTask::kStatePaused)
    delegate_->resumeButtonClickedOnUploadCVItem(*this);
  else
    delegate_->suspendButtonClickedOnUploadCVItem(*this);
}

void KyUploadManagerCVItemNew::onCancelButtonClicked() {
  if (delegate_) delegate_->cancelButtonClickedOnUploadCVItem(*this);
}

void KyUploadManagerCVItemNew::onRemoveButtonClicked() {
  if (delegate_) delegate_->removeButtonClickedOnUploadCVItem(*this);
}

void KyUploadManagerCVItemNew::onRetryButtonClicked() {
  if (!task_) return;
  task_->retryFailedTasks();
  KyFileUploadTask::report(kReportRetry);
}

void KyUploadManagerCVItemNew::enterShowQRCodeMode() {
  // From here on updateView() leaves the widgets under the overlay alone.
  showQRCode_ = true;
  overlayShdowView_->show();
  overlayView_->show();
  // The order matters: the darker overlay, which holds the code and caption, is raised last and so
  // ends on top of the shade.
  overlayShdowView_->raise();
  overlayView_->raise();
  // Checked anew on each entry, since an album ID may appear while the upload is under way.
  const bool hasAlbum = task_ && !task_->albumID().empty();
  QImage code;
  if (hasAlbum) code = KyUploadBatchPresentation::QRCodeImageWithSize(*task_, kQRCodeSide);
  // No code without an album, nor while its page's host is not configured.
  const bool shown = hasAlbum && !code.isNull();
  qrCodeImageView_->setVisible(shown);
  qrCodeDescLabel_->setVisible(shown);
  // Setting an empty pixmap drops the code of an album shown earlier by the same card.
  qrCodeImageView_->setPixmap(shown ? QPixmap::fromImage(code) : QPixmap());
}

void KyUploadManagerCVItemNew::leaveShowQRCodeMode() {
  if (!showQRCode_) return;
  overlayShdowView_->hide();
  overlayView_->hide();
  showQRCode_ = false;
}

void KyUploadManagerCVItemNew::onMouseHover(QWidget* view, bool entered) {
  if (view != containerView_) return;
  if (entered)
    enterShowQRCodeMode();
  else
    leaveShowQRCodeMode();
}

// The QR mode has to end first: with showQRCode_ still true, updateView() would return early for
// the next batch. Clearing the task then removes the observers and releases the batch.
void KyUploadManagerCVItemNew::prepareForReuse() {
  leaveShowQRCodeMode();
  setTask(nullptr);
}
