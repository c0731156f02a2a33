#pragma once
// The right-click menus of the grid cells (image and video). Items are told apart by their tags; what is shown
// and enabled follows the page's answers at opening (Context). Commands go to the page through Actions: the page
// acts on its whole selection. The share submenu is the toolkit's (KySharingMenu); each of its items acts on the
// service it carries.
//
// "在“…”中打开" opens the file with the desktop's default application for its type, and is hidden when there is
// none or it is this program. "显示简介" asks the desktop's file manager for the file's properties window.
//
// Tags: 9 share, 100 grade row, 1018/1019 person commands, 1020 move to trash, 1021 show info (one item),
// 1022 copy, 1023 copy the selected days, 1033 slide show, 1038 create album, 1109 open in the default
// application (one item), 1110 set as cover, 1112 compress, 1114 delete from the device; 1101 open,
// 1102 show in the file manager. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QWidget;
class KySharingService;

namespace KyItemMenuTag {
inline constexpr int kShare = 9, kGrade = 100, kRemoveFromPerson = 1018, kMoveToPerson = 1019, kTrash = 1020,
                     kShowInfo = 1021, kCopy = 1022, kCopyDays = 1023, kSlideShow = 1033, kCreateAlbum = 1038,
                     kOpenInDefault = 1109, kSetCover = 1110, kCompress = 1112, kDeviceTrash = 1114, kOpen = 1101,
                     kShowInFileManager = 1102, kPrint = 1116;
}

// "复制 %ld \b项" / "压缩 %ld \b项" with the count (\b is U+0008, between the blank and 项).
std::string KyCopyCountTitle(long count);
std::string KyCompressCountTitle(long count);

class KyItemMenu {
 public:
  enum class Kind { kImage, kVideo };

  // What the page answers when the menu opens.
  struct Context {
    bool inCollectionView = true;     // the grid is one of the application's image grids
    long selectedCount = 0;
    bool offersSlideShow = false;     // the page answers onSlideShowSelectedImages
    bool canSlidePlay = true;
    std::optional<bool> canCreateAlbum;  // nothing: the page does not answer
    bool externalDeviceFile = false;
    bool hiddenFigureMenu = true;
    int cellType = 0;
    int faceClusterState = 0;         // 4: clustering finished
    bool canMoveToTrash = true;
    bool canShowDailyImagesCount = true;
    bool hiddenDeleteMenu = false;    // video cells
    std::filesystem::path file;       // the clicked item's file
    std::vector<std::filesystem::path> shareItems;  // the page's selected files (else the item's file)
  };

  struct Actions {
    std::function<void(int tag)> command;            // every plain item
    std::function<void(std::int64_t grade)> grade;   // the grade row: the toggled grade
    std::function<void(const std::shared_ptr<KySharingService>&, const std::vector<std::filesystem::path>&)> share;
  };

  KyItemMenu(Kind kind, Actions actions, QWidget* parent = nullptr);
  ~KyItemMenu();
  KyItemMenu(const KyItemMenu&) = delete;
  KyItemMenu& operator=(const KyItemMenu&) = delete;

  QMenu* menu() const { return menu_; }  // null once its parent widget took it along
  QAction* action(int tag) const;  // null when the menu has none (any more)
  // A page's own entry at `index` of the menu (its command goes to Actions::command like the others).
  QAction* insert(int index, const char* title, int tag);
  // The current grade of the item, for the grade row's toggling.
  void setGrade(std::int64_t grade) { grade_ = grade; }
  // Visibility, enabling, count titles and the share submenu for an opening (menuWillOpen + validation).
  void prepare(const Context& context);
  // Enabled rule of a tag (validateMenuItem).
  static bool validate(Kind kind, int tag, const Context& context);
  // The default application offered for "open in"; nothing when none or this program.
  static std::optional<std::string> defaultApplicationName(const std::filesystem::path& file);
  // The commands that act on the pressed file alone (open in the default application, show in the file manager,
  // show info); other tags do nothing.
  static void runFileCommand(int tag, const std::filesystem::path& file);

 private:
  QAction* add(const char* title, int tag);
  void pressGrade(std::int64_t chosen);

  Kind kind_;
  Actions actions_;
  QMenu* menu_;
  QMenu* shareMenu_ = nullptr;
  std::int64_t grade_ = 0;
  std::vector<QPushButton*> gradeButtons_;
  std::vector<std::filesystem::path> lastShareItems_;
};
