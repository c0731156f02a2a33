#pragma once
// The backup choice sheet: the items to back up grouped by year ("yyyy" headers) and month (a folder icon, "M月",
// "%ld项" and the size, with a check box), newest first; "全选" / "取消全选"; a summary line whose figures stand out
// ("请选择要备份的月份" while nothing is ticked); "备份" enabled once a month is ticked. The model is headless
// (tests); the sheet shows it.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class QTreeWidget;
class QPushButton;
class QLabel;

class KyBackupChooseModel {
 public:
  struct Month {
    std::string key;    // "yyyyMM"
    std::string title;  // "M月"
    std::vector<std::size_t> items;  // indexes into the input
    std::uint64_t bytes = 0;
    bool checked = false;
  };
  struct Year {
    std::string title;  // "yyyy"
    std::vector<Month> months;  // newest first
  };
  // `dates` and `sizes` are parallel: one entry per item. Items without a date are left out.
  KyBackupChooseModel(const std::vector<std::optional<platform::Date>>& dates, const std::vector<std::uint64_t>& sizes);
  std::vector<Year>& years() { return years_; }
  const std::vector<Year>& years() const { return years_; }
  void setAll(bool checked);
  // The checked items, in input order.
  std::vector<std::size_t> chosenItems() const;
  std::uint64_t chosenBytes() const;
  std::size_t monthCount() const;
  std::size_t checkedMonthCount() const;
  static std::string countText(std::size_t items);  // "%ld项"
  // "请选择要备份的月份", or "已选择 %ld 个月，包含 %ld 项，共 %@。".
  std::string summary() const;
  // "取消全选" once every month is ticked, else "全选".
  std::string selectAllTitle() const;
  // Ticks every month, or none when every month is ticked already.
  void toggleAll();

 private:
  std::vector<Year> years_;
};

class KyBackupChooseSheet : public QDialog {
 public:
  using Done = std::function<void(const std::vector<std::size_t>& chosen)>;
  KyBackupChooseSheet(QWidget* parent, KyBackupChooseModel model, std::string title, Done done);
  const KyBackupChooseModel& model() const { return model_; }
  QTreeWidget* tree() const { return tree_; }
  QPushButton* backupButton() const { return backup_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QLabel* summaryLabel() const { return summary_; }
  // The summary as rich text: its digits and decimal points in the sheet's blue.
  static QString highlightedFigures(const std::string& text);

 private:
  void refresh();
  KyBackupChooseModel model_;
  Done done_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* backup_ = nullptr;
  QPushButton* selectAll_ = nullptr;
  QLabel* summary_ = nullptr;
  bool updating_ = false;
};
