#pragma once
// The section header of a grid of one day: back button, date (with the lunar date beneath), place line, item count
// "%ld 项", a select-all button ("选择全部" / "取消全选"), an import button for device pages and a thin separator.
// The owner fills it completely each time it is made and receives its clicks through the delegate. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/CollectionView.h"

class QLabel;
class QPushButton;
class QFrame;
class QColor;

inline constexpr const char* kKyImageDayInfoHeaderViewIdentifier = "KyImageDayInfoHeaderView";

class KyImageDayInfoHeaderView;

class KyImageDayInfoHeaderViewDelegate {
 public:
  virtual ~KyImageDayInfoHeaderViewDelegate() = default;
  virtual void goBack() = 0;
  virtual void onSelectButtonClicked() = 0;
  virtual void onImportSelectedImageButtonClicked(KyImageDayInfoHeaderView&) {}
};

class KyImageDayInfoHeaderView : public platform::CollectionReusableView {
 public:
  explicit KyImageDayInfoHeaderView(QWidget* parent = nullptr);

  void setHeaderDelegate(KyImageDayInfoHeaderViewDelegate* d) { headerDelegate_ = d; }  // borrowed
  void setIsPeopleClaster(bool v) { isPeopleClaster_ = v; }

  // Fills the header: import button hidden, button titles reset, date, place (hidden for none or in people mode),
  // count gap (17 with a place text, 0 without, -50 in people mode) and "%ld 项".
  void updateDateString(const std::optional<std::string>& date, const std::optional<std::string>& location,
                        std::int64_t count);
  // The lunar line under the date; hidden when empty.
  void setLunarString(const std::string& lunar);
  void showImportDeviceButton();
  void setImportButtonTitle(const std::string& title, const QColor& color);
  void updateButtonTitle(const std::string& title);
  void updateImageCountLeftSpacing(double spacing);
  void customsButtons();

  // Button actions.
  void onClickBack();
  void onClickSelectAll();
  void onClickImportbutton();

  QPushButton* importDeviceButton() const { return importDeviceButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* selectAllButton() const { return selectAllButton_; }
  QLabel* dateTextField() const { return dateTextField_; }
  QLabel* lunarTextField() const { return lunarTextField_; }
  QLabel* countTextField() const { return countTextField_; }
  QLabel* locationTextField() const { return locationTextField_; }
  double countLeftSpacing() const { return countLeftSpacing_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutFields();

  bool isPeopleClaster_ = false;
  KyImageDayInfoHeaderViewDelegate* headerDelegate_ = nullptr;
  QPushButton* importDeviceButton_ = nullptr;  // children, owned by Qt
  QPushButton* backButton_ = nullptr;
  QLabel* dateTextField_ = nullptr;
  QLabel* lunarTextField_ = nullptr;
  QLabel* countTextField_ = nullptr;
  QPushButton* selectAllButton_ = nullptr;
  QLabel* locationTextField_ = nullptr;
  QFrame* sepLine_ = nullptr;
  double countLeftSpacing_ = 0;
};
