#pragma once
// The people page's choosing mode. While it is on, every person tile shows a check box in place of its name and
// count, a click checks or unchecks that one person without touching the others, and the checked persons are the
// grid's selection, which the tile menu's commands (pin, merge, new figure group) act on. Group tiles and the
// new-group tile are not chosen; the "more" tile still unfolds the folded list. A rebuild of the person lists
// keeps the checks of the persons still shown (by label), wherever they moved.
//
// The keyboard works on a focus frame rather than on the checks: the arrow keys move the frame from person to person
// (never onto a group tile, the new-group tile or the "more" tile) and Space checks or unchecks the framed person,
// keeping the other checks. A click on a person puts the frame there too.
//
// The page enters through its choose button (only with persons shown and no child page over the grid) and leaves
// through the same button, Escape, opening a child page or a change of display mode.
//
// Threads: main thread only (the page's).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/People/KyPeoplePageModel.h"

class KyFigureCheckMode {
 public:
  enum class Click { Toggle, UnfoldMore, Ignore };
  enum class Move { Up, Down, Left, Right };

  bool isOn() const { return on_; }
  // True when the page may enter: at least one person tile is shown and no child page lies over the grid.
  static bool canEnter(const KyPeoplePageModel& page, bool childShown);
  // Switches on when `canEnter`; true when the mode is on afterwards.
  bool enter(const KyPeoplePageModel& page, bool childShown);
  // Off, and the remembered checks are forgotten.
  void leave();

  // What a plain click on the tile at `p` does while the mode is on (Ignore while it is off).
  Click click(const KyPeoplePageModel& page, KyIndexPath p) const;
  // The persons among `proposed` (what a select-all or a rubber band may check), in order.
  static std::vector<KyIndexPath> checkable(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& proposed);

  // The person the focus frame stands on; none until a key or a click puts it somewhere.
  std::optional<KyIndexPath> focus() const { return focus_; }
  void setFocus(std::optional<KyIndexPath> p) { focus_ = p; }
  // An arrow key: the frame goes to the neighbouring person in the grid (left and right in grid order across
  // sections; up and down by the section's columns, from the last row of one section of persons to the first of
  // the next, a shorter row taking its last person). Without a frame the key first puts it on the first checked
  // person, else on the first person. With no neighbour that way the frame stays. Returns where the frame is.
  std::optional<KyIndexPath> moveFocus(const KyPeoplePageModel& page, Move move,
                                       const std::vector<KyIndexPath>& checked);

  // Before the lists are rebuilt: the labels of the checked persons (and of the framed one).
  void remember(const KyPeoplePageModel& page, const std::vector<KyIndexPath>& checked);
  // After the rebuild: where the remembered persons are now (persons no longer shown drop out).
  std::vector<KyIndexPath> restore(const KyPeoplePageModel& page) const;
  // After the rebuild: the frame goes to where its person is now, or away when the person is no longer shown.
  void restoreFocus(const KyPeoplePageModel& page);

  // The line over the grid while choosing: "已选择 %ld 人".
  static std::string summary(std::size_t checkedCount);

 private:
  bool on_ = false;
  std::set<std::int32_t> rememberedLabels_;
  std::optional<KyIndexPath> focus_;
  std::optional<std::int32_t> focusLabel_;
};
