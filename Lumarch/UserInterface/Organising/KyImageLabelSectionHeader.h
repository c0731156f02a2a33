#pragma once
// The header of one day on a grade page: the day's title, on the good page its city and a "选择" / "取消" button
// for the whole day, and the day's count ("%ld 项", standing in the city's place when there is none). The city
// of a day still being placed arrives later and is written only while the header still shows that day.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/CollectionView.h"

class KyImageSet;
class KyImageLabelSectionHeader;
class QLabel;
class QPushButton;

class KyImageLabelSectionHeaderDelegate {
 public:
  virtual ~KyImageLabelSectionHeaderDelegate() = default;
  virtual void imageLabelSectionHeaderDidSelectChanged(KyImageLabelSectionHeader& header, bool selected) = 0;
};

class KyImageLabelSectionHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyImageLabelSectionHeader";
  explicit KyImageLabelSectionHeader(QWidget* parent = nullptr);

  void setDelegate(KyImageLabelSectionHeaderDelegate* d) { delegate_ = d; }  // borrowed: the page
  void setLabelType(std::int64_t type);
  std::int64_t labelType() const { return labelType_; }
  void setSection(std::int64_t section) { section_ = section; }
  std::int64_t section() const { return section_; }
  void setSelectedAll(bool selected);
  bool selectedAll() const { return selectedAll_; }
  // Shows the day and, on the good page, asks for its place when it has none yet.
  void setCurrentImageSet(std::shared_ptr<KyImageSet> day);
  std::shared_ptr<KyImageSet> currentImageSet() const { return day_; }
  void updateHeader();
  void updateHeaderTitle(const std::string& title, const std::string& location, const std::string& count);
  void onSelect();
  void prepareForReuse() override;

  QLabel* headerTitle() const { return title_; }
  QLabel* locationTitle() const { return location_; }
  QLabel* countTitle() const { return count_; }
  QPushButton* headerButton() const { return button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KyImageLabelSectionHeaderDelegate* delegate_ = nullptr;
  std::int64_t labelType_ = 0;
  std::int64_t section_ = -1;
  bool selectedAll_ = false;
  std::shared_ptr<KyImageSet> day_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QLabel* title_ = nullptr;  // children, owned by Qt
  QLabel* location_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* button_ = nullptr;
};
