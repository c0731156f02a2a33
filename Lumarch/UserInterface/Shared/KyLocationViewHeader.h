#pragma once
// A section header for a place: the place's name, a date text and a count ("12项"). The find pages' result page
// can fill one for a section of its own. Main thread only.
#include <cstdint>
#include <string>

#include <QWidget>

class QLabel;

class KyLocationViewHeader : public QWidget {
 public:
  explicit KyLocationViewHeader(QWidget* parent = nullptr);

  // Shows each part that is given: an empty text or a count of 0 leaves that field as it was.
  void updateHeaderWithLocationString(const std::string& location, const std::string& date, std::int64_t count);

  QLabel* locationTextField() const { return location_; }
  QLabel* dateTextField() const { return date_; }
  QLabel* countTextField() const { return count_; }

 private:
  QLabel* location_;
  QLabel* date_;
  QLabel* count_;
};
