#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/system/Bundle.h"
#include "platform/system/ByteCountFormatter.h"

namespace {

QString localized(const char* text) {
  return QString::fromStdString(platform::Bundle::main().localizedString(text));
}

std::int64_t asCount(std::uint64_t bytes) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// The sheet's window. Esc and the window manager's close button would otherwise hide it behind the owner's back
// (the task would go on with nothing on screen): both become the cancel button, and only dismiss() closes it.
class KyFileOperationIndicatorSheetVC::View final : public QDialog {
 public:
  explicit View(std::function<void()> cancelRequested) : cancelRequested_(std::move(cancelRequested)) {}

  // done() hides the dialog without passing through reject() or a close event.
  void closeForOwner() { done(QDialog::Rejected); }

  void reject() override { cancelRequested_(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    cancelRequested_();
  }

 private:
  std::function<void()> cancelRequested_;
};

std::shared_ptr<KyFileOperationIndicatorSheetVC> KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle(
    std::string title, std::uint64_t totalSize, const std::shared_ptr<KyFileOperationIndicatorDelegate>& delegate) {
  return std::make_shared<KyFileOperationIndicatorSheetVC>(std::move(title), totalSize, delegate);
}

KyFileOperationIndicatorSheetVC::KyFileOperationIndicatorSheetVC(
    std::string title, std::uint64_t totalSize, const std::shared_ptr<KyFileOperationIndicatorDelegate>& delegate)
    : delegate_(delegate), titleString_(std::move(title)), totalSize_(totalSize) {}

KyFileOperationIndicatorSheetVC::~KyFileOperationIndicatorSheetVC() {
  if (view_) view_->deleteLater();
}

std::string KyFileOperationIndicatorSheetVC::progressText(std::uint64_t processed, std::uint64_t total) {
  return platform::formatByteCount(asCount(processed)) + "/" + platform::formatByteCount(asCount(total));
}

QDialog* KyFileOperationIndicatorSheetVC::view() {
  if (!viewLoaded_) loadView();
  return view_;
}

QProgressBar* KyFileOperationIndicatorSheetVC::progressIndicator() {
  view();
  return progressIndicator_;
}

QLabel* KyFileOperationIndicatorSheetVC::titleLabel() {
  view();
  return titleLabel_;
}

QLabel* KyFileOperationIndicatorSheetVC::progressLabel() {
  view();
  return progressLabel_;
}

QPushButton* KyFileOperationIndicatorSheetVC::cancelButton() {
  view();
  return cancelButton_;
}

void KyFileOperationIndicatorSheetVC::loadView() {
  viewLoaded_ = true;
  std::weak_ptr<KyFileOperationIndicatorSheetVC> weakSelf = weak_from_this();
  auto* view = new View([weakSelf] {
    if (auto self = weakSelf.lock()) self->onCancelButtonClicked();
  });
  view->setWindowTitle(QString::fromStdString(titleString_));
  view->setMinimumWidth(420);

  auto* title = new QLabel(view);
  title->setWordWrap(true);
  auto* bar = new QProgressBar(view);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  auto* bytes = new QLabel(view);
  auto* cancel = new QPushButton(localized("取消"), view);
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, view, [weakSelf] {
    if (auto self = weakSelf.lock()) self->onCancelButtonClicked();
  });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(bytes, 1);
  bottom->addWidget(cancel);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->addWidget(title);
  layout->addWidget(bar);
  layout->addLayout(bottom);

  view_ = view;
  titleLabel_ = title;
  progressIndicator_ = bar;
  progressLabel_ = bytes;
  cancelButton_ = cancel;
  viewDidLoad();
}

void KyFileOperationIndicatorSheetVC::viewDidLoad() {
  titleLabel_->setText(QString::fromStdString(titleString_));
  progressLabel_->setText(QString::fromStdString(progressText(0, totalSize_)));
}

void KyFileOperationIndicatorSheetVC::presentAsSheetOf(QWidget* host) {
  QDialog* dialog = view();
  if (dialog == nullptr) return;
  // A dialog with a parent window is modal to that window only, as a sheet is; the window owns it from now on.
  dialog->setParent(host != nullptr ? host->window() : nullptr, Qt::Dialog);
  dialog->open();
}

void KyFileOperationIndicatorSheetVC::updateProgress(std::int64_t done, std::int64_t total,
                                                     std::uint64_t processedFileSize, std::uint64_t totalFileSize) {
  if (!view()) return;
  // Single precision, as the bar's value always was; no items at all leaves the bar empty.
  float percent = total > 0 ? static_cast<float>(done) / static_cast<float>(total) * 100.0f : 0.0f;
  percent = std::clamp(percent, 0.0f, 100.0f);
  progressIndicator_->setValue(static_cast<int>(std::lround(percent)));
  progressLabel_->setText(QString::fromStdString(progressText(processedFileSize, totalFileSize)));
}

void KyFileOperationIndicatorSheetVC::dismiss() {
  if (view_) view_->closeForOwner();
}

void KyFileOperationIndicatorSheetVC::onCancelButtonClicked() {
  // The delegate usually drops its reference to this sheet here; stay alive until the call returns.
  auto keepAlive = weak_from_this().lock();
  if (auto d = delegate_.lock()) d->fileOperationIndicatorDidClickCancelButton(*this);
}
