#pragma once
// A small bubble window with two uses: a member's display name while the pointer rests on the member's avatar in
// the figure-group page (type 0, 74 × 29 at first, its width set by the page), and the hint that points out the
// automatically formed first circle over the second group tile of the people page (type 1, 159 × 50).
// It closes on a click in another window or when it loses key status.
//
// Threads: main thread only.
#include <cstdint>
#include <string>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class QLabel;
class QRect;
class QRectF;

class KyFigureItemNameBubble : public KyBaseBubbleController {
 public:
  static constexpr std::uint64_t kNameBubble = 0;
  static constexpr std::uint64_t kSmartCircleBubble = 1;
  static constexpr double kNameWidth = 74, kNameHeight = 29;
  static constexpr double kSmartCircleWidth = 159, kSmartCircleHeight = 50;
  static constexpr const char* kSmartCircleText = "为你自动生成了第一个圈子";

  KyFigureItemNameBubble(QWidget* parentWindow, std::uint64_t bubbleType);

  std::uint64_t bubbleType() const { return bubbleType_; }
  // The name label's text and width.
  void updateName(const std::string& name, double width);
  // Places the hint over an item given in the parent window's base coordinates (origin bottom-left, y up): the
  // anchor is 21 points right of the item's left edge, one bubble height above its top.
  void configWindowFrame(const QRectF& itemInWindowBase);
  // Anchors the bubble at `dx` points right of the item's left edge and one bubble height above its top.
  void anchorAboveItem(const QRectF& itemInWindowBase, double dx);
  // A view's rectangle in its window's base coordinates.
  static QRectF rectInWindowBase(const QWidget* view, const QRect& rect);

  void showWindow() override;
  void windowDidResignKey() override;

  QLabel& nameLabel() { return *nameLabel_; }
  QWidget& nameBox() { return *nameBox_; }
  QLabel& smartCircleLabel() { return *smartCircleLabel_; }
  QWidget& smartCircleBox() { return *smartCircleBox_; }

 private:
  std::uint64_t bubbleType_;
  QLabel* nameLabel_ = nullptr;
  QWidget* nameBox_ = nullptr;
  QLabel* smartCircleLabel_ = nullptr;
  QWidget* smartCircleBox_ = nullptr;
};
