#pragma once
// The content of a grade page (good 103, medium 104, poor 105) without widgets: the grade table, the day sets
// built from a load, the record at an index path, the section header texts, and the grade writes of the page's
// commands. A grade is written twice: into the record's store (the tag store and the record under its decimal
// inode) and as the file tag of the file-system model, which the grade pages select by. Main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyImageItemModel;
class KyImageSet;

using KyGradeRecords = std::vector<std::shared_ptr<KyImageItemModel>>;

// Stores `grade` for every record (the tag store, and the record itself unless `storeRecords` is false) and sets
// the file tag of their inodes in the file-system model. Records without an inode are skipped.
void KyStoreGrades(const KyGradeRecords& records, std::int64_t grade, bool storeRecords = true);

// The selection broadcast of the clean-up and grade pages ("Ky_UpdateImagesSelectedNotification"): count, the
// summed record sizes as a file-style byte text, `type` ("image" or "video"), the records and, for exactly one,
// that record.
std::map<std::string, std::any> KyTidySelectionInfo(const KyGradeRecords& selected, std::int64_t selectedCount,
                                                    const std::string& type);

class KyGradePageModel {
 public:
  struct Grade {
    std::int64_t grade = 0;
    std::int32_t fileTag = 0;
    std::optional<int> usageKey;
  };
  // 103 good (1000, tag 1, 550), 104 medium (2000, 2, 551), 105 poor (3000, 4, 552); any other type: none.
  static Grade gradeForLabelType(std::int64_t labelType);

  struct HeaderTexts {
    std::string title, location, count;
  };
  // The day's title ("yyyy年M月d日"), the city on the good page, "%ld 项"; without a location the count stands in the
  // location's place and the count field is empty.
  static HeaderTexts headerTexts(const KyImageSet& day, std::int64_t labelType,
                                 const std::optional<std::string>& city);

  explicit KyGradePageModel(std::int64_t labelType = 0) : labelType_(labelType) {}
  std::int64_t labelType() const { return labelType_; }
  void setLabelType(std::int64_t type) { labelType_ = type; }
  Grade grade() const { return gradeForLabelType(labelType_); }

  // Builds one day set per calendar day, newest first, from the records of a load (none: an empty page).
  void setRecords(const KyGradeRecords& records);
  std::shared_ptr<KyImageSet> imageModelsSet() const { return set_; }
  void setImageModelsSet(std::shared_ptr<KyImageSet> set) { set_ = std::move(set); }

  int numberOfSections() const;
  int numberOfItems(int section) const;
  std::shared_ptr<KyImageSet> daySet(int section) const;
  std::shared_ptr<KyImageItemModel> recordAt(int section, int item) const;
  // Every record, day by day in section order.
  KyGradeRecords allRecords() const;
  std::int64_t totalImageCount() const;
  bool isEmpty() const { return totalImageCount() == 0; }

  // Removes the records (days left empty go) after they left the page.
  void removeRecords(const KyGradeRecords& records);
  // Removes the records whose files are gone; answers them.
  KyGradeRecords removeVanished();

  // The toolbar's first title: "%ld 项", empty for an empty page.
  std::string firstTitle() const;

 private:
  std::int64_t labelType_;
  std::shared_ptr<KyImageSet> set_;
};

// After a trash of the page's items: what was moved loses its grade and file tag (its record went with the move
// and is not written back); the summary counts only what moved.
struct KyDeleteSummary {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::string sizeText;  // file-style byte text of `bytes`
};
KyDeleteSummary KyClearGradesOfMoved(const KyGradeRecords& moved);
