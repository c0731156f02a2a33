#pragma once
// A section header with one title: above the related groups and related persons of the people pages (registered
// under its class name as identifier). Main thread only.
#include <string>

#include "platform/ui/CollectionView.h"

class QLabel;

class KyRelatedHeader : public platform::CollectionReusableView {
 public:
  static constexpr const char* kIdentifier = "KyRelatedHeader";
  KyRelatedHeader();
  // An empty title keeps the one shown.
  void updateTitleString(const std::string& title);
  QLabel* titleTextField() const { return title_; }

 private:
  QLabel* title_;  // a child, owned by Qt
};
