#include "Lumarch/UserInterface/Devices/KyBackupChooseSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"

KyBackupChooseModel::KyBackupChooseModel(const std::vector<std::optional<platform::Date>>& dates,
                                         const std::vector<std::uint64_t>& sizes) {
  platform::DateFormatter keyFormat("yyyyMM"), monthTitle("yyyy年M月"), yearTitle("yyyy年");
  std::map<std::string, Month, std::greater<>> months;
  std::map<std::string, std::string> yearOf;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (!dates[i]) continue;
    const std::string key = keyFormat.string(*dates[i]);
    auto& m = months[key];
    if (m.key.empty()) {
      m.key = key;
      m.title = monthTitle.string(*dates[i]);
      yearOf[key] = yearTitle.string(*dates[i]);
    }
    m.items.push_back(i);
    m.bytes += i < sizes.size() ? sizes[i] : 0;
  }
  for (auto& [key, m] : months) {
    if (years_.empty() || years_.back().title != yearOf[key]) years_.push_back({yearOf[key], {}});
    years_.back().months.push_back(std::move(m));
  }
}

void KyBackupChooseModel::setAll(bool checked) {
  for (auto& y : years_)
    for (auto& m : y.months) m.checked = checked;
}

std::vector<std::size_t> KyBackupChooseModel::chosenItems() const {
  std::vector<std::size_t> out;
  for (const auto& y : years_)
    for (const auto& m : y.months)
      if (m.checked) out.insert(out.end(), m.items.begin(), m.items.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::uint64_t KyBackupChooseModel::chosenBytes() const {
  std::uint64_t total = 0;
  for (const auto& y : years_)
    for (const auto& m : y.months)
      if (m.checked) total += m.bytes;
  return total;
}

KyBackupChooseSheet::KyBackupChooseSheet(QWidget* parent, KyBackupChooseModel model, std::string title, Done done)
    : QDialog(parent), model_(std::move(model)), done_(std::move(done)) {
  setObjectName("KyBackupChooseSheet");
  setWindowTitle(QString::fromUtf8("备份"));
  setModal(true);
  resize(420, 460);
  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromStdString(title.empty() ? std::string("选择要备份的月份")
                                                                  : "选择要备份的月份：" + title),
                             this);
  column->addWidget(heading);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(2);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  for (std::size_t y = 0; y < model_.years().size(); ++y) {
    auto& year = model_.years()[y];
    auto* yi = new QTreeWidgetItem(tree_, {QString::fromStdString(year.title)});
    yi->setFlags(yi->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    for (std::size_t m = 0; m < year.months.size(); ++m) {
      const auto& month = year.months[m];
      auto* mi = new QTreeWidgetItem(
          yi, {QString::fromStdString(month.title),
               QString::fromUtf8("%1 项  %2").arg(month.items.size()).arg(QString::fromStdString(
                   platform::formatByteCount(static_cast<std::int64_t>(month.bytes))))});
      mi->setFlags(mi->flags() | Qt::ItemIsUserCheckable);
      mi->setCheckState(0, Qt::Unchecked);
      mi->setData(0, Qt::UserRole, QPoint(static_cast<int>(y), static_cast<int>(m)));
    }
    yi->setExpanded(true);
  }
  column->addWidget(tree_, 1);
  summary_ = new QLabel(this);
  column->addWidget(summary_);
  auto* buttons = new QHBoxLayout();
  auto* all = new QCheckBox(QString::fromUtf8("全选"), this);
  buttons->addWidget(all);
  buttons->addStretch();
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  backup_ = new QPushButton(QString::fromUtf8("备份"), this);
  backup_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(backup_);
  column->addLayout(buttons);

  QObject::connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (updating_) return;
    const QVariant v = item->data(0, Qt::UserRole);
    if (v.isValid()) {
      const QPoint p = v.toPoint();
      model_.years()[p.x()].months[p.y()].checked = item->checkState(0) == Qt::Checked;
    } else {
      for (int i = 0; i < item->childCount(); ++i) {
        const QPoint p = item->child(i)->data(0, Qt::UserRole).toPoint();
        model_.years()[p.x()].months[p.y()].checked = item->child(i)->checkState(0) == Qt::Checked;
      }
    }
    refresh();
  });
  QObject::connect(all, &QCheckBox::toggled, this, [this](bool on) {
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) tree_->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    updating_ = false;
    model_.setAll(on);
    refresh();
  });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(backup_, &QPushButton::clicked, this, [this] {
    const auto chosen = model_.chosenItems();
    accept();
    if (done_ && !chosen.empty()) done_(chosen);
  });
  refresh();
}

void KyBackupChooseSheet::refresh() {
  const auto chosen = model_.chosenItems();
  backup_->setEnabled(!chosen.empty());
  summary_->setText(QString::fromUtf8("已选择 %1 项，%2")
                        .arg(chosen.size())
                        .arg(QString::fromStdString(platform::formatByteCount(
                            static_cast<std::int64_t>(model_.chosenBytes())))));
}
