#pragma once
// A small list menu in a bubble: one row per title (the first title is the lowest row), a check mark on the
// selected titles, separator lines under chosen rows, a delegate that hears each click (the menu stays open) and
// the closing. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class KyMenuItemView;

class KyPopUpMenuDelegate {
 public:
  virtual ~KyPopUpMenuDelegate() = default;
  virtual void onMenuItemViewClicked(const std::string& /*title*/, unsigned /*menuType*/) {}
  virtual void onKyPopUpMenuWillClose() {}
};

class KyPopUpMenuController : public KyBaseBubbleController {
 public:
  // `delegate` is held weakly.
  KyPopUpMenuController(QWidget* parentWindow, const std::weak_ptr<KyPopUpMenuDelegate>& delegate,
                        std::vector<std::string> titles);
  ~KyPopUpMenuController() override;

  double itemWidth() const { return itemWidth_; }
  const std::vector<KyMenuItemView*>& menuItemViewArray() const { return rows_; }
  QPointF menuPoint() const { return menuPoint_; }
  void setMenuPoint(QPointF p) { menuPoint_ = p; }

  void showWindow() override;
  void updateCurrentPopUpType(std::vector<std::string> selectedTitles);
  void setHighlightedIndexes(std::vector<int> indexes);
  void updateMenuItemState(bool relayout);
  // Lays the rows out again, whatever the arguments.
  void updateMenuWithType(unsigned /*type*/, bool /*hidden*/) { calculationLayouts(); }
  void calculationLayouts();
  unsigned getMenuTypebyItemView(const KyMenuItemView* row) const;
  void windowDidResignKey() override;
  void windowWillClose() override;

  static double getWidowFrameWidthWithTitleArray(const std::vector<std::string>& titles);

 private:
  void onMenuItemViewClicked(QObject* sender);
  void updateSelected();

  std::weak_ptr<KyPopUpMenuDelegate> delegate_;
  std::vector<std::string> titles_;
  std::vector<std::string> selected_;
  std::vector<int> highlighted_;
  std::vector<KyMenuItemView*> rows_;  // children of the bubble view
  double itemWidth_ = 158;
  QPointF menuPoint_;
};
