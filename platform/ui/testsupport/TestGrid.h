#pragma once
// A small grid for the collection view's tests, the smoke window and the benchmark: sections of numbered records,
// cells that paint their number, headers, a gap indicator, file-URL drags, a context menu and drop records.
#include <QMenu>
#include <QPainter>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"

namespace platform::testing {

inline const QColor kHeaderColour(40, 90, 200);
inline const QColor kCellColour(230, 230, 230);

class TestItem : public CollectionViewItem {
 public:
  using CollectionViewItem::CollectionViewItem;
  int record = -1;  // the bound record, -1 while pooled
  inline static long paints = 0;  // paint events of all test items (the benchmark checks that cells paint)
  void prepareForReuse() override { record = -1; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    QPainter p(this);
    p.fillRect(rect().adjusted(2, 2, -2, -2), kCellColour);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, QString::number(record));
    p.end();
    CollectionViewItem::paintEvent(e);
  }
};

class TestHeader : public CollectionReusableView {
 public:
  using CollectionReusableView::CollectionReusableView;
  int section = -1;
  void prepareForReuse() override { section = -1; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kHeaderColour);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Section %1").arg(section));
  }
};

class TestGap : public CollectionReusableView {
 public:
  using CollectionReusableView::CollectionReusableView;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// Records are numbered across sections: section s item i holds sections[s][i]. `DelegateBase` is the platform
// delegate or one derived from it.
template <class DelegateBase = CollectionViewDelegate>
class BasicTestGrid : public CollectionViewDataSource, public DelegateBase {
 public:
  std::vector<std::vector<int>> sections;
  int itemsMade = 0;
  int headersMade = 0;
  std::set<IndexPath> refused;  // the selection filter leaves these out
  std::vector<std::set<IndexPath>> selected, deselected;
  QMenu menu;
  std::vector<IndexPath> menuRequests;
  struct Drop {
    IndexPath at;
    CollectionDropPosition position;
    unsigned mask;
    QWidget* source;
    std::vector<std::string> files;
  };
  std::vector<Drop> drops;
  unsigned dropOperation = kDragOperationMove;

  explicit BasicTestGrid(std::vector<int> counts) {
    int next = 0;
    for (int n : counts) {
      sections.emplace_back();
      for (int i = 0; i < n; ++i) sections.back().push_back(next++);
    }
    menu.addAction(QStringLiteral("Open"));
  }

  void install(CollectionView& view) {
    view.setDataSource(this);
    view.setDelegate(this);
    view.registerItem("TestItem", [this] {
      ++itemsMade;
      return new TestItem;
    });
    view.registerSupplementaryView(kCollectionElementKindSectionHeader, "TestHeader", [this] {
      ++headersMade;
      return new TestHeader;
    });
    view.registerSupplementaryView(kCollectionElementKindInterItemGapIndicator, "TestGap", [] { return new TestGap; });
    auto layout = std::make_unique<CollectionViewFlowLayout>();
    layout->itemSize = {50, 50};
    layout->minimumInteritemSpacing = 0;
    layout->minimumLineSpacing = 0;
    layout->headerReferenceSize = {0, 30};
    view.setCollectionViewLayout(std::move(layout));
  }

  int numberOfSections(CollectionView&) override { return static_cast<int>(sections.size()); }
  int numberOfItemsInSection(CollectionView&, int s) override { return static_cast<int>(sections[s].size()); }
  CollectionViewItem* itemForIndexPath(CollectionView& view, IndexPath ip) override {
    auto* item = static_cast<TestItem*>(view.makeItem("TestItem", ip));
    item->record = sections[ip.section][ip.item];
    return item;
  }
  CollectionReusableView* supplementaryView(CollectionView& view, const std::string& kind, IndexPath ip) override {
    if (kind == kCollectionElementKindInterItemGapIndicator) return view.makeSupplementaryView(kind, "TestGap", ip);
    if (kind != kCollectionElementKindSectionHeader) return nullptr;
    auto* header = static_cast<TestHeader*>(view.makeSupplementaryView(kind, "TestHeader", ip));
    header->section = ip.section;
    return header;
  }

  std::set<IndexPath> shouldSelectItems(CollectionView&, std::set<IndexPath> proposed) override {
    for (const IndexPath& p : refused) proposed.erase(p);
    return proposed;
  }
  void didSelectItems(CollectionView&, const std::set<IndexPath>& s) override { selected.push_back(s); }
  void didDeselectItems(CollectionView&, const std::set<IndexPath>& s) override { deselected.push_back(s); }
  bool canDragItems(CollectionView&, const std::set<IndexPath>&) override { return true; }
  std::optional<PasteboardItem> pasteboardItem(CollectionView&, IndexPath ip) override {
    return PasteboardItem::fileUrl("/photos/img" + std::to_string(sections[ip.section][ip.item]) + ".jpg");
  }
  unsigned validateDrop(CollectionView&, const DropInfo&, IndexPath&, CollectionDropPosition&) override {
    return dropOperation;
  }
  bool acceptDrop(CollectionView&, const DropInfo& info, IndexPath ip, CollectionDropPosition pos) override {
    drops.push_back({ip, pos, info.sourceOperationMask, info.source, info.filePaths()});
    return true;
  }
  QMenu* menuForItem(CollectionView&, IndexPath ip) override {
    menuRequests.push_back(ip);
    return &menu;
  }
};

using TestGrid = BasicTestGrid<>;

}  // namespace platform::testing
