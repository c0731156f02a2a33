/*
 * Asks whether to clear records and passes the answer to one handler. The buttons, reject() and
 * any other end of the sheet all lead to finish(), which empties the handler field before it calls
 * the handler; the empty field keeps a second path from answering again. Texts and height are set
 * together, at construction, on a change of mode and right before showing.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyRemoveUploadHistoryAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Windows.h"

KyRemoveUploadHistoryAlert::KyRemoveUploadHistoryAlert(QWidget* parent, bool cleanAll)
    : QDialog(parent), cleanAll_(cleanAll) {
  setObjectName("KyRemoveUploadHistoryAlert");
  setSizeGripEnabled(false);
  setFixedWidth(kWidth);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 20, 24, 16);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName("titleLabel");
  QFont bold = KyFont::systemFont(14);
  bold.setBold(true);
  titleLabel_->setFont(bold);
  subtitleLabel_ = new QLabel(this);
  subtitleLabel_->setObjectName("subtitleLabel");
  subtitleLabel_->setFont(KyFont::systemFont(12));
  subtitleLabel_->setWordWrap(true);
  root->addWidget(titleLabel_);
  root->addWidget(subtitleLabel_);
  root->addStretch();
  auto* row = new QHBoxLayout;
  cancel_ = new QPushButton("取消", this);
  confirm_ = new QPushButton("清除", this);
  confirm_->setDefault(true);
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(confirm_);
  root->addLayout(row);
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] { onConfirmButtonClicked(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });
  // Comes last because it fills both labels and measures the finished layout.
  applyTexts();
}

void KyRemoveUploadHistoryAlert::setCleanAll(bool cleanAll) {
  cleanAll_ = cleanAll;
  applyTexts();
}

// The height is the larger of the minimum and the layout's need at the fixed width: a need of 130
// gives 150, a need of 170 gives 170.
void KyRemoveUploadHistoryAlert::applyTexts() {
  titleLabel_->setText(QString::fromUtf8(cleanAll_ ? kCleanAllTitle : kTitle));
  subtitleLabel_->setText(QString::fromUtf8(cleanAll_ ? kCleanAllSubtitle : kSubtitle));
  // As tall as the texts need in the font at hand, so that no line of the explanation is cut.
  if (layout()) setFixedHeight(std::max(kMinimumHeight, layout()->totalHeightForWidth(kWidth)));
}

void KyRemoveUploadHistoryAlert::beginSheetModalForViewController(QWidget* presentingView, Handler handler) {
  handler_ = std::move(handler);
  applyTexts();
  // Closed any other way (its window's close), the sheet answers as cancel does.
  QPointer<KyRemoveUploadHistoryAlert> guard(this);
  // The guarded pointer covers an alert deleted before the callback runs. A handler still held
  // means that nothing has answered yet.
  platform::Windows::beginSheet(presentingView ? presentingView->window() : nullptr, this, [guard](int) {
    if (guard && guard->handler_) guard->finish(0);
  });
}

void KyRemoveUploadHistoryAlert::finish(unsigned response) {
  auto handler = std::move(handler_);
  handler_ = nullptr;
  // The handler runs before the sheet is ended, and the lines below still use the alert, so the
  // handler must not delete it.
  if (handler) handler(response);
  if (platform::Windows::isSheet(this))
    platform::Windows::endSheet(this, static_cast<int>(response));
  else
    hide();
  // done() would run reject() again through QDialog's own paths; hiding is enough, the owner deletes us.
  setResult(response ? QDialog::Accepted : QDialog::Rejected);
}
