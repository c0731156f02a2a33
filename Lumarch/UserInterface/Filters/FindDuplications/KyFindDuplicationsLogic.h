#pragma once
// What the duplicates page, its result outline and its photo list decide, without widgets: the texts they show,
// which views each page state and mode shows, and how the photo list folds groups of more than 30 photos into a
// "more" cell. The widget classes call these; tests check them headless. No Qt.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"

class KyFileSystemItem;

namespace KyFDLogic {

// --- texts ---
// The page's size text (double precision, 1024-based): "%0.1fKB", "%0.1fMB" or "%0.1fGB".
std::string sizeOfString(std::int64_t bytes);
// The outline's size text: the same units with the count taken in single precision first.
std::string sizeTextForBytes(std::int64_t bytes);
// The progress bar (percent) and title of a progress report.
double progressPercent(const FDProgress& progress);
std::string progressTitle(const FDProgress& progress);
// Duplicate photos the folder records show: same-folder records add their fileCount, others their related count.
std::int64_t findingsCount(const FDFolderModel::FolderList& folders);
std::string completionTitle(std::int64_t findings, std::int64_t dupsCount, std::int64_t dupsSize, std::int64_t spareSize,
                            bool cancelled);
// Delete prompts (library page "确认删除", folder page "*永久*删除").
std::string deleteAllMessage(const FDRelateModel& relate, bool folderPage);
std::string deleteFolderMessage(const FDRelateModel& relate, bool folderPage);

// --- page states and modes ---
// Views a state shows (true) or hides (false); none: left as it is.
struct StateViews {
  std::optional<bool> areas, start, progress, scanAnimation, completion, titleRow, outline, emptyAnimation;
};
StateViews viewsForState(std::int64_t state);
struct ModeViews {
  bool areas = true;
  bool photoList = false;
  bool sizeControl = false;  // shown
  bool backButton = false;
};
std::optional<ModeViews> viewsForMode(std::int64_t mode, bool folderPage);
// Outline row clicks are refused in states 1 and 3, deletions from the photo list in state 1, the outline's folder
// deletion in 1 and 3.
bool refusesRowClick(std::int64_t state);
bool refusesPhotoListDeletion(std::int64_t state);
bool refusesFolderDeletion(std::int64_t state);

// --- result outline ---
enum class RowKind { Folder, SameFolder, Pair, Unknown };
RowKind rowKind(const FDFolderModel* record);
// The text of a column ("folder", "name", "desc", "size") for a record.
std::string cellText(const FDFolderModel* record, const std::string& column);

// --- photo list ---
inline constexpr std::int64_t kFoldLimit = 30;
enum class CellKind { Photo, More, Collapse, None };
bool isPairShape(const FDFolderModel* source);
int numberOfSections(const FDFolderModel* source);
int numberOfItems(const FDFolderModel* source, int section);
CellKind cellKind(const FDFolderModel* source, int section, int item);
std::shared_ptr<KyFileSystemItem> photoAt(const FDFolderModel* source, int section, int item);
std::string moreText(const FDFolderModel* source, int section);  // "%ld 张" or "收起"
std::string sectionTitle(const FDFolderModel* source, int section);
// The count label: "<n>张", or none to keep the previous text.
std::optional<std::string> photoCountText(const FDFolderModel* source);
// The relation the list's deletions name; none without a data source.
std::optional<FDRelateModel> relationOf(const FDFolderModel* source);
// True when the list holds nothing to show (the page goes back).
bool isEmpty(const FDFolderModel* source);

}  // namespace KyFDLogic
