#pragma once
// A person's name on a small blue bubble. The people page's person tile shows it under its avatar while the tile
// does not show the name whole: in the choosing mode (the check box takes the name's place) or when the name is
// wider than its field. A tool window that never takes the focus or the mouse, so the tile under the pointer
// keeps its hover; it closes when the pointer leaves the tile, the tile moves or is reused.
// Threads: main thread only.
#include <QWidget>
#include <string>

class QLabel;

class KyFigureItemPopover : public QWidget {
 public:
  // `parent`: the tile it belongs to (the bubble goes with it); the bubble is still a window of its own.
  explicit KyFigureItemPopover(QWidget* parent = nullptr);

  void updateName(const std::string& name);
  QLabel* nameLabel() const { return nameLabel_; }
  // Shows the bubble centred under `anchor` (a rectangle in `anchorView`'s coordinates), kept inside the screen.
  void showUnder(const QWidget* anchorView, const QRect& anchor);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* nameLabel_;
};
