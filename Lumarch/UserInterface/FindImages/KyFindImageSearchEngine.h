#pragma once
// The find engine of the find-images pages. For now it answers the calendar pop-up's question: which days of a
// month have images. Requests return at once; the work runs on the engine's serial queue and the answer comes back
// on the main queue. No Qt.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class KyFSImageItem;

class KyFindImageSearchEngine {
 public:
  // The original dates of the library's images (called on the engine's queue).
  using ImageDates = std::function<std::vector<platform::Date>()>;
  // The library's image nodes (called on the engine's queue).
  using ImageNodes = std::function<std::vector<std::shared_ptr<KyFSImageItem>>()>;

  // The one engine, over the file-system model's images; made on first use.
  static KyFindImageSearchEngine& sharedSearchEngine();

  explicit KyFindImageSearchEngine(ImageDates imageDates);
  // Over image nodes: the month query reads their original dates.
  explicit KyFindImageSearchEngine(ImageNodes imageNodes);
  ~KyFindImageSearchEngine();
  KyFindImageSearchEngine(const KyFindImageSearchEngine&) = delete;
  KyFindImageSearchEngine& operator=(const KyFindImageSearchEngine&) = delete;

  // The distinct day texts "yyyy年M月d日" (local time, no leading zeros) of the images whose day text contains
  // `monthText` (the pop-up passes "2019年3月"), in date order, given to `complete` on the main queue. An empty answer is an empty list. No call for an empty block.
  void searchDatePickerIfExistDataByDate(std::string monthText,
                                         std::function<void(std::vector<std::string>)> complete);

  // The image nodes of one day: those whose day text equals `dayText` ("2019年3月5日"), SVG files left out, in
  // the library's order, given to `complete` on the main queue. An empty answer is an empty list. No call for an
  // empty block.
  void searchDateDataBySingleDayStr(std::string dayText,
                                    std::function<void(std::vector<std::shared_ptr<KyFSImageItem>>)> complete);

  // "yyyy年M月d日" of a date in the local time zone.
  static std::string dayText(const platform::Date& date);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};
