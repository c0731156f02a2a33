#pragma once
// A plain grid item that holds one record and turns every request made on it (open, select, trash, put back,
// delete, delete all, move, copy, grade) into one call on its page, handing over the grid's current selection.
// The recently-deleted page's item and the group-photo result item derive from it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/CollectionView.h"

class KyImageItemModel;
class KyImageCollectionViewItem;

// What a page does for its items; every method has an empty default (the item skips what is not answered).
class KyImageCollectionViewItemDelegate {
 public:
  using Paths = std::set<platform::IndexPath>;
  virtual ~KyImageCollectionViewItemDelegate() = default;
  virtual void displayItem(KyImageCollectionViewItem&, const Paths&) {}
  virtual void selectItem(KyImageCollectionViewItem&, const Paths&, bool /*selected*/) {}
  virtual void trashItem(KyImageCollectionViewItem&, const Paths&) {}
  virtual void recoverItem(KyImageCollectionViewItem&, const Paths&) {}
  // Deletes the given items for ever; returns whether the page answers deletes at all.
  virtual bool deleteItem(KyImageCollectionViewItem&, const Paths&) { return false; }
  virtual void moveItem(KyImageCollectionViewItem&, const Paths&, const std::string& /*targetPath*/) {}
  virtual void copyPasteboard(KyImageCollectionViewItem&, const Paths&, std::optional<platform::Date> /*itemDate*/) {}
  virtual void updateItem(KyImageCollectionViewItem&, const Paths&, std::int64_t /*grade*/) {}
  // The index paths that the delete-all request removes.
  virtual Paths cleanAllWithCollectionViewItem(KyImageCollectionViewItem&) { return {}; }
  // Whether the page answers deletes (the delete-all request asks before it collects the paths).
  virtual bool answersDeleteItem() const { return false; }
};

class KyImageCollectionViewItem : public platform::CollectionViewItem {
 public:
  using platform::CollectionViewItem::CollectionViewItem;

  void setDelegate(KyImageCollectionViewItemDelegate* d) { delegate_ = d; }  // borrowed: the page
  KyImageCollectionViewItemDelegate* delegate() const { return delegate_; }
  const std::shared_ptr<KyImageItemModel>& itemModel() const { return itemModel_; }
  void setItemModel(std::shared_ptr<KyImageItemModel> model) { itemModel_ = std::move(model); }

  // Each hands the grid's selection, read now, to the page.
  void displayItem();
  void selectItem(bool selected);
  void trashItem();
  void recoverItem();
  void deleteItem();
  void moveItem(const std::string& targetPath);
  void copyPasteboard();
  void copyPasteboardWithDate(platform::Date date);
  void updateGrade(std::int64_t grade);
  // Deletes what the page's cleanAllWithCollectionViewItem names, selected or not.
  void cleanAllItem();

  // The grid this item stands in (its collection view), or null while it stands in none.
  platform::CollectionView* collectionView() const;
  // For items made outside a grid (tests, pages that place items themselves): the view whose selection counts.
  void setCollectionView(platform::CollectionView* view) { explicitView_ = view; }

 private:
  KyImageCollectionViewItemDelegate::Paths selection() const;

  KyImageCollectionViewItemDelegate* delegate_ = nullptr;
  std::shared_ptr<KyImageItemModel> itemModel_;
  platform::CollectionView* explicitView_ = nullptr;
};
