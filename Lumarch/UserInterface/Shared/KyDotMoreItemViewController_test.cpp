/*
 * Checks the more tile and the grid item's requests through fakes that log what they are asked.
 * The tile tests call the tile directly and read its widgets; the item test needs a real grid,
 * whose selection the item passes on to its page. Where the order of calls matters, the fakes
 * write to a single vector.
 */
#include "Lumarch/UserInterface/Shared/KyDotMoreItemViewController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/KyImageCollectionViewItem.h"

namespace {

TEST(KyDotMoreItemViewControllerTest, FontGrowsWithTheItemWidth) {
  KyDotMoreItemViewController tile;
  // The rows fit whole-number width / 10 plus 2: 109 gives 10 + 2 = 12, 110 gives 13 and 209 gives
  // 22. The neighbours 109 and 110 pin the step.
  const std::pair<std::int64_t, int> rows[] = {{100, 12}, {101, 12}, {109, 12}, {110, 13}, {150, 17}, {209, 22}};
  for (auto [width, size] : rows) {
    tile.setDotMoreText("共 45 项", width);
    EXPECT_EQ(tile.dotMoreInfo()->font().pointSizeF(), size) << width;
  }
}

TEST(KyDotMoreItemViewControllerTest, ClickOpensTheSectionThenTellsTheListenerAndReportsOnce) {
  std::vector<std::string> log;
  // One object plays both the page and the listener and writes to one log, which is what makes the
  // order of the two calls checkable.
  struct Page : KyImageItemViewControllerDelegate, KyDotMoreItemDelegate {
    explicit Page(std::vector<std::string>& log) : log(log) {}
    void showSectionInfo(platform::IndexPath p) override { log.push_back("section " + std::to_string(p.section)); }
    void moreButtonClicked(KyDotMoreItemViewController&) override { log.push_back("more"); }
    std::vector<std::string>& log;
  } page(log);
  auto placeholder = std::make_shared<KyImageItemModel>();
  placeholder->setNodeType(KyImageItemModel::kNodeTypePlaceholder);
  KyDotMoreItemViewController tile;
  tile.setItemDelegate(&page);
  tile.setMoreDelegate(&page);
  tile.setModel(placeholder, platform::IndexPath{6, 29});
  // Empties the shared report queue, so the single event counted after the click is this click's.
  KyReportManager::reportManager().takeEvents();
  tile.dotMoreButton()->click();
  EXPECT_EQ(log, (std::vector<std::string>{"section 6", "more"}));
  auto events = KyReportManager::reportManager().takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 602);

  // Binding nothing keeps the text, the back and the button.
  tile.setDotMoreText("收起", 120);
  // The test still holds placeholder, so a null imageModel() shows that the weak reference was
  // reset, not that it expired.
  tile.setModel(nullptr, std::nullopt);
  EXPECT_EQ(tile.imageModel(), nullptr);
  EXPECT_EQ(tile.dotMoreInfo()->text().toStdString(), "收起");
  EXPECT_FALSE(tile.dotMoreButton()->isHidden());
}

TEST(KyDotMoreItemViewControllerTest, TintFollowsTheAppearance) {
  KyDotMoreItemViewController tile;
  tile.themeChanged(true);
  EXPECT_EQ(tile.backColor(), QColor("#444444"));
  tile.themeChanged(false);
  // 5 % of 255 is 12.75, truncated to 12.
  EXPECT_EQ(tile.backColor(), QColor(0, 0, 0, 12));
}

// A grid page that writes down what its items asked.
struct RecordingItemPage : KyImageCollectionViewItemDelegate {
  void displayItem(KyImageCollectionViewItem&, const Paths& p) override { log.emplace_back("display", p); }
  void trashItem(KyImageCollectionViewItem&, const Paths& p) override { log.emplace_back("trash", p); }
  bool deleteItem(KyImageCollectionViewItem&, const Paths& p) override {
    log.emplace_back("delete", p);
    return true;
  }
  void updateItem(KyImageCollectionViewItem&, const Paths& p, std::int64_t grade) override {
    log.emplace_back("grade " + std::to_string(grade), p);
  }
  // Returns three paths, one more than the selection used below, so the delete entry shows which
  // list was used.
  Paths cleanAllWithCollectionViewItem(KyImageCollectionViewItem&) override { return {{0, 0}, {0, 1}, {0, 2}}; }
  bool answersDeleteItem() const override { return true; }
  std::vector<std::pair<std::string, Paths>> log;
};

class OneSection : public platform::CollectionViewDataSource {
 public:
  int numberOfItemsInSection(platform::CollectionView&, int) override { return 3; }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    return view.makeItem("item", p);
  }
};

TEST(KyImageCollectionViewItemTest, RequestsCarryTheGridsSelection) {
  platform::CollectionView grid;
  OneSection source;
  grid.registerItem("item", [] { return new KyImageCollectionViewItem; });
  grid.setDataSource(&source);
  grid.reloadData();
  grid.setSelectionIndexPaths({{0, 1}, {0, 2}});
  // Stands outside the grid's own items and is only attached to it, so the paths it sends come
  // from the grid's selection and not from a place of its own.
  KyImageCollectionViewItem item;
  item.setCollectionView(&grid);
  item.trashItem();  // no page: nothing happens
  RecordingItemPage page;
  item.setDelegate(&page);
  item.displayItem();
  item.updateGrade(1000);
  item.cleanAllItem();
  using Paths = KyImageCollectionViewItemDelegate::Paths;
  const Paths selection{{0, 1}, {0, 2}};
  EXPECT_EQ(page.log, (std::vector<std::pair<std::string, Paths>>{
                          {"display", selection}, {"grade 1000", selection}, {"delete", {{0, 0}, {0, 1}, {0, 2}}}}));
}

}  // namespace
