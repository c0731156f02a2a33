#pragma once
// The two pages of the toolbar's find field, laid over the find-images home page: the suggestion list shown half a
// second after typing stops, and the result page shown at Enter (type tabs over one list). Both ask the text search
// and show only the answer to their newest request. Main thread only.
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "platform/ui/ViewController.h"

class KyItemMenu;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The text search: answers once, on the main thread.
using KyFindImagesTextSearch =
    std::function<void(const std::string& text, std::function<void(KyFindImagesSearchResult)> done)>;

// The suggestion list: one section per matching type (people, moments, places, scenes, files), every entry a cell.
class KySearchFieldAssociateController : public platform::ViewController {
 public:
  static std::shared_ptr<KySearchFieldAssociateController> initWithParentView(QWidget* parent,
                                                                             KyFindImagesTextSearch search);
  ~KySearchFieldAssociateController() override;
  void setInputStr(const std::string& text) { inputStr_ = text; }
  const std::string& inputStr() const { return inputStr_; }
  // Asks the search for `text`; the pages opened from earlier suggestions go (onRefresh) at once.
  void refreshWithInputStr(const std::string& text);
  // Drops the answer still awaited (Enter was pressed meanwhile).
  void cancelPending() { model_.cancelPending(); }
  const KyFindImagesSuggestions& suggestions() const { return model_; }
  QWidget* cell(std::size_t section, std::size_t item) const;
  QLabel* sectionTitle(std::size_t section) const;
  QLabel* noResultField() const { return noResult_; }
  void themeChanged(bool dark);

  // A suggestion was clicked: its images, title and style.
  std::function<void(const KyFindImagesSuggestions::Item&)> onOpen;
  std::function<void()> onRefresh;

 private:
  KySearchFieldAssociateController() = default;
  void build(QWidget* parent);
  void reload();

  KyFindImagesTextSearch search_;
  KyFindImagesSuggestions model_;
  std::string inputStr_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* noResult_ = nullptr;
  std::vector<QLabel*> titles_;
  std::vector<std::vector<QWidget*>> cells_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One type tab: icon, title, count and the underline of the selected tab.
class SearchFiledHeaderItem : public QWidget {
 public:
  SearchFiledHeaderItem(const KyFindImagesResultTabs::Tab& tab, QWidget* parent);
  void setUnderlineColor(const QColor& colour);  // transparent clears it
  QColor underlineColor() const { return underline_; }
  QLabel* typeTitle() const { return title_; }
  QLabel* countLabel() const { return count_; }
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* count_;
  QColor underline_ = Qt::transparent;
};

// The strip of type tabs; remembers the selected position across searches.
class KySearchFieldResultCollectionHeader : public QWidget {
 public:
  explicit KySearchFieldResultCollectionHeader(QWidget* parent);
  void reload(const KyFindImagesResultTabs& tabs);
  // Selects a tab without telling anyone (the program's choice).
  void setTabClickedWithIndex(std::size_t index);
  SearchFiledHeaderItem* tab(std::size_t index) const { return index < tabs_.size() ? tabs_[index] : nullptr; }
  std::size_t count() const { return tabs_.size(); }
  std::function<void(std::size_t index)> onTabClicked;

 private:
  std::vector<SearchFiledHeaderItem*> tabs_;
  std::size_t selected_ = 0;
};

// The usage report (protocol 9200) of a result row's menu entry: 400 open, 401 reveal, 402 open with the default
// application, 404 info, 408 trash, 409 copy the day, 410 copy, 415 print; nothing for other entries.
std::optional<int> KySearchResultCommandReportKey(int tag);
// 405, 406, 407 for the grade entries good, medium and poor; nothing for another grade.
std::optional<int> KySearchResultGradeReportKey(std::int64_t grade);
// 411 to 414 for the share services mail, AirDrop, adding to the photo library and messages; nothing for others.
std::optional<int> KySearchResultShareReportKey(const std::string& serviceName);

// The result page: the tabs and, for the selected type, one section per entry with its images. The selected images
// move to the application's trash (restorable from there) after the confirmation; what moved leaves its section.
class KyLocationViewHeader;

class KySearchFieldResultViewController : public KyBaseImageViewController {
 public:
  using Records = std::vector<std::shared_ptr<KyImageItemModel>>;
  // Moves records to the trash and reports those really moved; the page's own unless the program lends another.
  using Trasher = std::function<void(const Records& records, std::function<void(Records)> done)>;
  // Asks the user; `confirmed` gets the removable records, only after a confirmation.
  using RemovePrompt = std::function<void(QWidget* view, const Records& records, std::function<void(Records)> confirmed)>;

  static std::shared_ptr<KySearchFieldResultViewController> initWithParentView(QWidget* parent,
                                                                              KyFindImagesTextSearch search);
  ~KySearchFieldResultViewController() override;
  void setInputStr(const std::string& text) { inputStr_ = text; }
  void refreshWithInputStr(const std::string& text);
  void selectTab(std::size_t index);
  const KyFindImagesResults& results() const { return model_; }
  KySearchFieldResultCollectionHeader* headerCollectionView() const { return header_; }
  QWidget* sectionHeader(std::size_t section) const;
  QWidget* cell(std::size_t section, std::size_t item) const;
  QLabel* noneResultTextFiled() const { return noResult_; }
  void themeChanged(bool dark);
  // Fills a place header for one section: the place of a place entry (other kinds keep the header's place), the
  // days its photos were taken ("2024年5月1日" or "2023年5月1日 - 2024年6月3日") and its photo count.
  void updateLocationHeaderInfo(KyLocationViewHeader& header, std::size_t section) const;

  // Selection: a click selects one image (Ctrl or Shift adds or removes it).
  void clickCell(KyFindImagesResults::IndexPath path, bool extend);
  const std::vector<KyFindImagesResults::IndexPath>& selectionIndexPaths() const { return selection_; }
  // The cell menu for a right click: an image outside the selection becomes the only one selected first.
  KyItemMenu* menuForCell(KyFindImagesResults::IndexPath path);
  // The menu's commands: open, open with, reveal, info for the clicked image; copy the selected files; copy the
  // clicked image's section; a grade for every selected image (the same grade again clears it).
  void runMenuCommand(int tag);
  void gradeSelection(std::int64_t grade);
  // The selected images to the trash, after the confirmation (the menu's trash entry, the window's delete).
  void onDeleteSelectedImageToTrash();
  void setTrasher(Trasher trasher) { trasher_ = std::move(trasher); }
  void setRemovePrompt(RemovePrompt prompt) { removePrompt_ = std::move(prompt); }
  // What the menu's print entry does with the clicked file: the print panel, then the picture (tests replace it).
  void setPrintFile(std::function<void(const std::filesystem::path&)> print) { printFile_ = std::move(print); }
  bool isDeleting() const { return deleting_ != 0; }

  // The selection changed: whether anything is selected (the window's delete button follows it).
  std::function<void(bool anySelected)> onSelectionChanged;
  // An image was opened (double click): the browse list is its own section, starting at `index`.
  std::function<void(const KyFindImagesImages& browse, std::size_t index, const std::string& title)> onOpen;

 private:
  KySearchFieldResultViewController();
  void build(QWidget* parent);
  void reloadList();
  void finishTrash(const std::vector<KyFindImagesResults::IndexPath>& selection, const Records& trashed);

  KyFindImagesTextSearch search_;
  KyFindImagesResults model_;
  std::string inputStr_;
  KySearchFieldResultCollectionHeader* header_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* noResult_ = nullptr;
  std::vector<QWidget*> sectionHeaders_;
  std::vector<std::vector<QWidget*>> cells_;
  std::vector<KyFindImagesResults::IndexPath> selection_;
  std::optional<KyFindImagesResults::IndexPath> menuPath_;
  std::unique_ptr<KyItemMenu> menu_;
  Trasher trasher_;
  RemovePrompt removePrompt_;
  std::function<void(const std::filesystem::path&)> printFile_;
  int deleting_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void showSelection();
  void open(KyFindImagesResults::IndexPath path);
};
