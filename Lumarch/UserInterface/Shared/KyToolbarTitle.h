#pragma once
// The record through which a page tells the main toolbar what to show, posted as the object of
// Ky_ToolbarTitleUpdateNotification, and the toolbar's reading of it. No Qt.
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* Ky_ToolbarTitleUpdateNotification = "Ky_ToolbarTitleUpdateNotification";

// The page that answers the toolbar's buttons; every operation is optional (nothing: not answered).
class KyToolbarTitleDelegate {
 public:
  virtual ~KyToolbarTitleDelegate() = default;
  virtual std::optional<bool> toggleSelectAll() { return std::nullopt; }
  virtual std::optional<bool> isSelectAll() { return std::nullopt; }
  virtual bool removeAll() { return false; }
  virtual bool onGoBack() { return false; }
};

struct KyToolbarTitle {
  bool hasBackButton = false;
  bool hasSelectButton = false;
  bool hasSortButton = false;
  bool fromUserEvent = false;  // shown even when the main window reported that the page did not change
  std::string firstTitle;      // the date or group title; the grade badge's first text on grade pages
  std::string secondTitle;     // the places of the group; the grade badge's second text
  std::string thirdTitle;      // the item count
  unsigned treeNodeType = 0;
  long fileCount = 0;
  long goodCount = 0;
  std::weak_ptr<KyToolbarTitleDelegate> delegate;  // held weakly: a freed page reads as none
};

// What the toolbar shows for a title.
struct KyToolbarTitleView {
  std::string first, second, third;
  std::string good;            // "%ld张好图片" for one or more good images, else empty
  bool gradeBadge = false;     // grade pages show the badge instead of the title row
  bool backEnabled = false;
  bool selectAllHidden = true;
  bool sortHidden = true;
  bool removeAllHidden = true; // the grade badge's remove-all button (poor page with items only)
};

// The toolbar's reading of a posted title on a page of `pageKind` (2: grade pages). Nothing when the title is
// ignored: the page did not change and the title neither comes from a user action nor has a delegate.
// `treeNodeNotChanged` is the main window's mark, cleared by a title from a user action. A null title clears.
std::optional<KyToolbarTitleView> KyToolbarReadTitle(const KyToolbarTitle* title, int pageKind,
                                                     bool& treeNodeNotChanged);
