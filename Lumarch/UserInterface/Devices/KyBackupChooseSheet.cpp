#include "Lumarch/UserInterface/Devices/KyBackupChooseSheet.h"

#include <QStyle>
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
  platform::DateFormatter keyFormat("yyyyMM"), monthTitle("M月"), yearTitle("yyyy");
  std::map<std::string, Month, std::greater<>> months;
  std::map<std::string, std::string> yearOf;
  // Newest first within a month.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < dates.size(); ++i)
    if (dates[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return dates[a]->timeIntervalSince1970() > dates[b]->timeIntervalSince1970();
  });
  for (const std::size_t i : order) {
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

std::size_t KyBackupChooseModel::monthCount() const {
  std::size_t n = 0;
  for (const auto& y : years_) n += y.months.size();
  return n;
}

std::size_t KyBackupChooseModel::checkedMonthCount() const {
  std::size_t n = 0;
  for (const auto& y : years_)
    for (const auto& m : y.months) n += m.checked ? 1 : 0;
  return n;
}

std::string KyBackupChooseModel::countText(std::size_t items) { return std::to_string(items) + "项"; }

std::string KyBackupChooseModel::summary() const {
  const std::size_t months = checkedMonthCount();
  if (months == 0) return "请选择要备份的月份";
  return "已选择 " + std::to_string(months) + " 个月，包含 " + std::to_string(chosenItems().size()) + " 项，共 " +
         platform::formatByteCount(static_cast<std::int64_t>(chosenBytes())) + "。";
}

std::string KyBackupChooseModel::selectAllTitle() const {
  return monthCount() > 0 && checkedMonthCount() == monthCount() ? "取消全选" : "全选";
}

void KyBackupChooseModel::toggleAll() { setAll(checkedMonthCount() != monthCount()); }

QString KyBackupChooseSheet::highlightedFigures(const std::string& text) {
  QString out;
  bool inFigure = false;
  for (const QChar c : QString::fromStdString(text)) {
    const bool figure = c.isDigit() || c == QLatin1Char('.');
    if (figure != inFigure) out += figure ? QStringLiteral("<span style=\"color:#4383ff\">") : QStringLiteral("</span>");
    inFigure = figure;
    out += QString(c).toHtmlEscaped();
  }
  if (inFigure) out += QStringLiteral("</span>");
  return out;
}

KyBackupChooseSheet::KyBackupChooseSheet(QWidget* parent, KyBackupChooseModel model, std::string title, Done done)
    : QDialog(parent), model_(std::move(model)), done_(std::move(done)) {
  setObjectName("KyBackupChooseSheet");
  setWindowTitle(QString::fromUtf8("备份"));
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);
  auto* heading = new QLabel(QString::fromStdString(title.empty() ? std::string("选择要备份的月份")
                                                                  : "选择要备份的月份：" + title),
                             this);
  heading->setObjectName("headingLabel");
  QFont hf = heading->font();
  hf.setBold(true);
  heading->setFont(hf);
  column->addWidget(heading);
  // Year headers over month rows: the folder icon and "M月", the item count, the size; a check box per month.
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(3);
  tree_->setRootIsDecorated(false);
  tree_->setIndentation(8);
  tree_->setIconSize(QSize(20, 20));
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  tree_->setFocusPolicy(Qt::NoFocus);
  tree_->setStyleSheet("QTreeWidget::item { padding: 4px 0; }");
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  for (std::size_t y = 0; y < model_.years().size(); ++y) {
    auto& year = model_.years()[y];
    auto* yi = new QTreeWidgetItem(tree_, {QString::fromStdString(year.title)});
    yi->setFlags(Qt::ItemIsEnabled);
    QFont yf = yi->font(0);
    yf.setBold(true);
    yf.setPointSizeF(yf.pointSizeF() + 1);
    yi->setFont(0, yf);
    yi->setFirstColumnSpanned(true);
    for (std::size_t m = 0; m < year.months.size(); ++m) {
      const auto& month = year.months[m];
      auto* mi = new QTreeWidgetItem(
          yi, {QString::fromStdString(month.title), QString::fromStdString(KyBackupChooseModel::countText(month.items.size())),
               QString::fromStdString(platform::formatByteCount(static_cast<std::int64_t>(month.bytes)))});
      mi->setIcon(0, folder);
      mi->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      mi->setCheckState(0, Qt::Unchecked);
      mi->setData(0, Qt::UserRole, QPoint(static_cast<int>(y), static_cast<int>(m)));
      mi->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      mi->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    yi->setExpanded(true);
  }
  column->addWidget(tree_, 1);
  summary_ = new QLabel(this);
  summary_->setObjectName("describeLabel");
  summary_->setTextFormat(Qt::RichText);
  QFont sf = summary_->font();
  sf.setPointSize(14);
  summary_->setFont(sf);
  column->addWidget(summary_);
  auto* buttons = new QHBoxLayout();
  selectAll_ = new QPushButton(this);
  selectAll_->setObjectName("selectButton");
  selectAll_->setFlat(true);
  selectAll_->setStyleSheet("color: #4383ff;");
  buttons->addWidget(selectAll_);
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
    if (!v.isValid()) return;
    const QPoint p = v.toPoint();
    model_.years()[p.x()].months[p.y()].checked = item->checkState(0) == Qt::Checked;
    refresh();
  });
  QObject::connect(selectAll_, &QPushButton::clicked, this, [this] {
    model_.toggleAll();
    refresh();
  });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(backup_, &QPushButton::clicked, this, [this] {
    const auto chosen = model_.chosenItems();
    accept();
    if (done_ && !chosen.empty()) done_(chosen);
  });
  refresh();
  // A fixed sheet: wide enough for the summary of a large choice.
  resize(440, 480);
  setFixedSize(size());
}

void KyBackupChooseSheet::refresh() {
  // The check boxes follow the model (select all), without hearing themselves.
  updating_ = true;
  for (int y = 0; y < tree_->topLevelItemCount(); ++y) {
    auto* yi = tree_->topLevelItem(y);
    for (int m = 0; m < yi->childCount(); ++m) {
      const QPoint p = yi->child(m)->data(0, Qt::UserRole).toPoint();
      yi->child(m)->setCheckState(0, model_.years()[p.x()].months[p.y()].checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  updating_ = false;
  selectAll_->setText(QString::fromStdString(model_.selectAllTitle()));
  backup_->setEnabled(model_.checkedMonthCount() > 0);
  const std::string text = model_.summary();
  summary_->setText(model_.checkedMonthCount() > 0 ? highlightedFigures(text) : QString::fromStdString(text));
}
