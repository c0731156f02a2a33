#include "Lumarch/ui/KyNotDeletedAlert.h"

#include <QMessageBox>

#include "Lumarch/ui/KyAlert.h"

namespace {
constexpr std::size_t kNamesShown = 10;  // a longer list would push the buttons off the screen
}

std::string KyNotDeletedAlert::namesText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i > 0) text += "、";
    text += names[i];
  }
  if (names.size() > kNamesShown) text += " 等 " + std::to_string(names.size()) + " 项";
  return text;
}

QMessageBox* KyNotDeletedAlert::show(QWidget* window, const std::string& message, const std::vector<std::string>& names) {
  if (names.empty()) return nullptr;
  QMessageBox* box = KyAlert::alertWithWindow(window, KyAlert::kWarning, message, std::string(), {"好"},
                                              [](const KyAlertSheet&, int) {});
  if (box) box->setInformativeText(QString::fromStdString(namesText(names)));
  return box;
}
