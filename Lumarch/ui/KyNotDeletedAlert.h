#pragma once
// The alert that names the files a deletion left where they were (a file changed or went meanwhile, or could not be
// moved to the trash), so that a page never reports only what it did. Used by the pages that delete many files at
// once. Main thread only.
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

class KyNotDeletedAlert {
 public:
  KyNotDeletedAlert() = delete;

  // The names as the alert lists them: the first ten joined by "、", then "等 N 项" for the whole count.
  static std::string namesText(const std::vector<std::string>& names);
  // Shows `message` over `window` with the names below it and one button "好". Nothing (null) for no names.
  static QMessageBox* show(QWidget* window, const std::string& message, const std::vector<std::string>& names);
};
