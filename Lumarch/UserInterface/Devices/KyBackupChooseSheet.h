#pragma once
// The backup choice sheet: the items to back up grouped by year and month ("yyyy年M月", with counts and sizes), each
// month with a check box, a year box that checks its months, and "备份" enabled once something is checked. The model
// is headless (tests); the sheet shows it.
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
    std::string title;  // "yyyy年M月"
    std::vector<std::size_t> items;  // indexes into the input
    std::uint64_t bytes = 0;
    bool checked = false;
  };
  struct Year {
    std::string title;  // "yyyy年"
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

 private:
  void refresh();
  KyBackupChooseModel model_;
  Done done_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* backup_ = nullptr;
  QLabel* summary_ = nullptr;
  bool updating_ = false;
};
