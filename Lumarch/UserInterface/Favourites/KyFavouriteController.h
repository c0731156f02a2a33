#pragma once
// The favourites page: a small grid of the images of the favourite ("collection") album, square thumbnails in one
// section, selectable; a double click selects the item alone and asks the host to open it among the album's
// images. KyFavouriteItem is its item. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/CollectionView.h"

class KyAsyncImageView;
class KyImageItemModel;

class KyFavouriteControllerDelegate {
 public:
  virtual ~KyFavouriteControllerDelegate() = default;
  virtual void showFavouriteImage(const std::shared_ptr<KyImageItemModel>& model,
                                  const std::vector<std::shared_ptr<KyImageItemModel>>& models) = 0;
};

class KyFavouriteItem : public platform::CollectionViewItem {
 public:
  explicit KyFavouriteItem(QWidget* parent = nullptr);
  // With a model: binds it (selection changes reach it from now on); null unbinds the thumbnail.
  void updateModel(const std::shared_ptr<KyImageItemModel>& model, platform::IndexPath indexPath);
  std::shared_ptr<KyImageItemModel> model() const { return model_.lock(); }
  bool modelNeedChanged() const { return modelNeedChanged_; }
  KyAsyncImageView* qbImageView() const { return image_; }
  void setSelected(bool selected) override;
  void prepareForReuse() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KyAsyncImageView* image_;
  std::weak_ptr<KyImageItemModel> model_;
  bool modelNeedChanged_ = true;
};

class KyFavouriteController : public platform::CollectionViewDataSource,
                              public platform::CollectionViewDelegate,
                              public platform::CollectionFlowLayoutDelegate {
 public:
  using Models = std::vector<std::shared_ptr<KyImageItemModel>>;
  // The album's images; tests replace it.
  using Source = std::function<Models()>;

  KyFavouriteController(QWidget* parent, KyFavouriteControllerDelegate* delegate, Source source = {});
  ~KyFavouriteController() override;

  QWidget* view() const { return view_; }
  platform::CollectionView* collectionView() const { return collectionView_; }
  const Models& models() const { return models_; }
  void updateFavouriteImages();
  std::shared_ptr<KyImageItemModel> getItemModel(platform::IndexPath p) const;
  // The double click of an item: select it alone, then ask the host.
  void onDoubleClick(platform::IndexPath p);

  int numberOfItemsInSection(platform::CollectionView&, int) override { return int(models_.size()); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override { onDoubleClick(p); }
  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override { return platform::LayoutSize{108, 108}; }
  std::optional<double> minimumLineSpacing(int) const override { return 2.0; }
  std::optional<double> minimumInteritemSpacing(int) const override { return 2.0; }
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    platform::EdgeInsets e;
    e.top = 17;
    e.left = 25;
    e.bottom = 48;
    return e;
  }

 private:
  KyFavouriteControllerDelegate* delegate_;
  Source source_;
  QWidget* view_;
  platform::CollectionView* collectionView_;
  Models models_;
};
