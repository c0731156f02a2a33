#pragma once
// The home page's six sections on screen: for each a header (title, the calendar or map button of moments and
// places, the history's clear button) and its tiles, laid left-aligned line by line. What they show comes from
// `KyFindImagesHomeSections`; an empty section takes no room. Main thread only.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"

class QLabel;
class QToolButton;

// A section's header: its title, the section button (calendar for moments, map for places) and the clear button.
class KyFindImagesSectionHeader : public QWidget {
 public:
  KyFindImagesSectionHeader(int section, QWidget* parent);
  // Type 2 shows the calendar picture on the section button, 3 the location picture; others leave it.
  void setSectionTitle(const std::string& title, int sectionType);
  void hiddenSectionButton(bool hidden);
  void hiddenCLearButton(bool hidden);
  QLabel* titleLabel() const { return titleLabel_; }
  QToolButton* sectionButton() const { return sectionButton_; }
  QToolButton* clearButton() const { return clearButton_; }
  int section() const { return section_; }
  void themeChanged(bool dark);

 private:
  int section_;
  int type_ = -1;
  QLabel* titleLabel_;
  QToolButton* sectionButton_;
  QToolButton* clearButton_;
};

// A text tile: rounded corners, its text centred; a click reports to `onClick`.
class KyFindImagesLabelItem : public QWidget {
 public:
  explicit KyFindImagesLabelItem(QWidget* parent);
  void setTitleWithStr(const std::string& text);
  std::string getTitleString() const { return title_; }
  void themeChanged(bool dark);
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string title_;
  bool dark_ = false;
};

// A person tile: the avatar as a circle with a blue ring; the last tile also shows the more-people button over a
// dimming mask.
class KyFindImagesFigureItem : public QWidget {
 public:
  explicit KyFindImagesFigureItem(QWidget* parent);
  void setImage(const QImage& image);
  void hiddenMoreBtn(bool hidden);
  bool moreButtonShown() const;
  QToolButton* figureMoreBtn() const { return moreButton_; }
  std::function<void()> onClick;
  std::function<void()> onMore;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage image_;
  bool maskShown_ = false;
  QToolButton* moreButton_;
};

class KyFindImagesHomeSectionsView : public QWidget {
 public:
  KyFindImagesHomeSectionsView(const KyFindImagesHomeSections& model, QWidget* parent);
  // Rebuilds the tiles from the model (after any change of its lists).
  void reload();
  KyFindImagesSectionHeader* header(int section) const { return headers_.at(section); }
  // The tile widget of an item (a label or figure item), null when there is none.
  QWidget* tile(int section, std::size_t item) const;
  QWidget* tileArea(int section) const { return areas_.at(section); }
  // Headers shown even with no tiles (moments keep the calendar; places the map when there is one).
  void setHeaderAlwaysShown(int section, bool shown);
  void themeChanged(bool dark);

  std::function<void(int section, std::size_t item)> onTileClicked;
  std::function<void()> onMorePeople;
  // How a person's avatar picture is read (the path of its image); plain reading unless set.
  std::function<QImage(const KyFindImagesImage&)> avatarLoader;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutTiles();

  const KyFindImagesHomeSections& model_;
  std::vector<KyFindImagesSectionHeader*> headers_;
  std::vector<QWidget*> areas_;
  std::vector<std::vector<QWidget*>> tiles_;
  std::vector<bool> alwaysShown_;
  bool dark_ = false;
};
