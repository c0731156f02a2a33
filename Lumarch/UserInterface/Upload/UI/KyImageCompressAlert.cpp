/*
 * Asks a yes or no question in a modal dialog and reports the answer through a handler.
 * beginSheetModalForWindow stores the handler and blocks in exec. The buttons, Escape and the
 * close button all pass through finish, which gives the handler away before calling it, so
 * whichever path comes first decides the answer.
 */
#include "Lumarch/UserInterface/Upload/UI/KyImageCompressAlert.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

KyImageCompressAlert::KyImageCompressAlert(QWidget* parent) : QDialog(parent) {
  setObjectName("KyImageCompressAlert");
  // The title bar keeps only its close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(360, 160);
  // An invalid colour leaves the default palette alone, so the dialog stays readable without the
  // named colour.
  KyUtils::performThemeBlock([this] {
    const QColor bg = KyColor::namedColor("upload_manager_background");
    if (bg.isValid()) {
      QPalette p = palette();
      p.setColor(QPalette::Window, bg);
      setPalette(p);
      setAutoFillBackground(true);
    }
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName("titleLabel");
  QFont bold = KyFont::systemFont(15);
  bold.setBold(true);
  titleLabel_->setFont(bold);
  titleLabel_->setWordWrap(true);
  subtitleLabel_ = new QLabel(this);
  subtitleLabel_->setObjectName("subtitleLabel");
  subtitleLabel_->setFont(KyFont::systemFont(13));
  subtitleLabel_->setWordWrap(true);
  column->addWidget(titleLabel_);
  column->addWidget(subtitleLabel_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("cancelButton");
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("okButton");
  // The default button, so Return confirms.
  ok->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { onOKButtonClicked(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });
}

void KyImageCompressAlert::setTitle(const std::string& title) {
  title_ = title;
  titleLabel_->setText(QString::fromStdString(title));
}

void KyImageCompressAlert::setSubtitle(const std::string& subtitle) {
  subtitle_ = subtitle;
  subtitleLabel_->setText(QString::fromStdString(subtitle));
}

// Blocks until the dialog ends, and the handler has run by the time it returns. Example: for a
// host frame at (100, 50) of 1000 × 800 the 360 × 160 alert goes to (100 + 500 - 180, 50 + 400 -
// 80) = (420, 370).
void KyImageCompressAlert::beginSheetModalForWindow(QWidget* host, Handler handler) {
  handler_ = std::move(handler);
  const QRect frame = host ? host->window()->frameGeometry() : QRect();
  move(frame.topLeft() + QPoint(frame.width() / 2 - width() / 2, frame.height() / 2 - height() / 2));
  setWindowModality(Qt::ApplicationModal);
  exec();
}

// Empties the member before the call. One closing can get here several times, as closeEvent leads
// on to reject in Qt, and later calls find no handler. It also lets the handler set a new one
// without losing it.
void KyImageCompressAlert::finish(bool ok) {
  Handler handler = std::move(handler_);
  handler_ = nullptr;
  if (handler) handler(ok);
}

void KyImageCompressAlert::onOKButtonClicked() {
  // Answers before the dialog closes: a later done or reject finds the handler already used and
  // cannot turn the OK into a cancel.
  finish(true);
  done(QDialog::Accepted);
}

void KyImageCompressAlert::onCancelButtonClicked() {
  finish(false);
  done(QDialog::Rejected);
}

void KyImageCompressAlert::reject() {
  finish(false);
  QDialog::reject();
}

void KyImageCompressAlert::closeEvent(QCloseEvent* event) {
  finish(false);
  QDialog::closeEvent(event);
}
