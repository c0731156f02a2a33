/*
 * Lays out three labels in one row and fills them on request, each one on its own.
 */
#include "Lumarch/UserInterface/Shared/KyLocationViewHeader.h"

#include <QHBoxLayout>
#include <QLabel>

KyLocationViewHeader::KyLocationViewHeader(QWidget* parent) : QWidget(parent) {
  setObjectName("KyLocationViewHeader");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(27, 0, 27, 6);
  row->setSpacing(8);
  location_ = new QLabel(this);
  location_->setObjectName("locationTextField");
  location_->setStyleSheet("font-size: 18px; font-weight: 600;");
  date_ = new QLabel(this);
  date_->setObjectName("dateTextField");
  date_->setStyleSheet("color: #888888;");
  count_ = new QLabel(this);
  count_->setObjectName("countTextField");
  count_->setStyleSheet("color: #888888;");
  // Bottom alignment sets the larger place name and the smaller texts on a common lower edge.
  row->addWidget(location_, 0, Qt::AlignBottom);
  row->addWidget(date_, 0, Qt::AlignBottom);
  // The stretch takes the spare width and so pushes the count to the right end.
  row->addStretch(1);
  row->addWidget(count_, 0, Qt::AlignBottom);
}

void KyLocationViewHeader::updateHeaderWithLocationString(const std::string& location, const std::string& date,
                                                          std::int64_t count) {
  if (!location.empty()) location_->setText(QString::fromStdString(location));
  if (!date.empty()) date_->setText(QString::fromStdString(date));
  // A count of 0 cannot clear the field: after 12, a call with 0 still shows 12项.
  if (count != 0) count_->setText(QString::number(count) + QStringLiteral("项"));
}
