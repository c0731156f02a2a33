#include "Lumarch/UserInterface/location/KyLocationViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/location/KyCityViewController.h"
#include "Lumarch/UserInterface/location/KyGeoLoadingAnimationView.h"
#include "Lumarch/UserInterface/location/KyImageMapKitViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kRowCountChanged = "Ky_UpdateRowItemCountNotification";
const std::string kCitySuffix = "\xE5\xB8\x82";  // 市

std::string countText(std::int64_t n) { return std::to_string(n) + " 项"; }

// A city's name as the grid shows it: one trailing "市" goes (上海市 → 上海).
std::string displayName(const KyLocationCluster& city) {
  std::string name = city.locationTitle().value_or("");
  if (name.size() > kCitySuffix.size() && name.compare(name.size() - kCitySuffix.size(), kCitySuffix.size(), kCitySuffix) == 0)
    name.erase(name.size() - kCitySuffix.size());
  return name;
}

// One city: its cover under a dark rounded mask with the name and the count, whose fonts follow the size control.
class LocationItem : public platform::CollectionViewItem {
 public:
  LocationItem() {
    cover_ = new KyAsyncImageView(this);
    cover_->setCanSelected(true);
    cover_->setCornerRadius(10);
    mask_ = new QWidget(this);
    mask_->setObjectName("maskView");
    mask_->setAttribute(Qt::WA_TransparentForMouseEvents);
    mask_->setAttribute(Qt::WA_StyledBackground);
    mask_->setStyleSheet("#maskView { background: rgba(0, 0, 0, 77); border-radius: 10px; }");
    name_ = new QLabel(this);
    name_->setObjectName("locationLabel");
    name_->setAlignment(Qt::AlignCenter);
    name_->setStyleSheet("color: white; background: transparent;");
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    count_ = new QLabel(this);
    count_->setObjectName("countLabel");
    count_->setAlignment(Qt::AlignCenter);
    count_->setStyleSheet("color: white; background: transparent;");
    count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateLabelFontSize();
    rowCountToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kRowCountChanged, nullptr, [this](const platform::Notification&) { updateLabelFontSize(); });
  }
  ~LocationItem() override { platform::NotificationCenter::defaultCenter().removeObserver(rowCountToken_); }
  void updateItemModel(const std::shared_ptr<KyImageItemModel>& cover, const std::string& name, std::int64_t count) {
    model_ = cover;
    cover_->setImageWithImageModel(cover);
    if (!cover) return;  // no cover: the labels stay
    modelNeedChanged_ = false;
    name_->setText(QString::fromStdString(name));
    count_->setText(QString::fromStdString(countText(count)));
  }
  void setSelected(bool selected) override {
    platform::CollectionViewItem::setSelected(selected);
    cover_->setSelected(selected);
    // A reused item's record is stale until it is filled again.
    if (model_ && !modelNeedChanged_) model_->setSelected(selected);
  }
  void prepareForReuse() override {
    platform::CollectionViewItem::prepareForReuse();
    modelNeedChanged_ = true;
    cover_->setIsNeedVideoInfo(true);
    cover_->setCanSelected(true);
    cover_->setImageWithImageModel(nullptr);
    cover_->reuseForBolder();
    name_->clear();
    count_->clear();
  }
  // The size control's class ("KyRowItemCountKind"): the largest tiles (kind 3) get larger text.
  void updateLabelFontSize() {
    const bool largest = platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind") == 3;
    name_->setFont(KyFont::fontWithName("Arial", largest ? 22 : 16));
    count_->setFont(KyFont::fontWithName("Arial", largest ? 16 : 14));
    layoutLabels();
  }
  QString cityName() const { return name_->text(); }
  QString countLabelText() const { return count_->text(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    platform::CollectionViewItem::resizeEvent(e);
    cover_->setGeometry(rect());
    mask_->setGeometry(rect());
    layoutLabels();
  }
  void paintEvent(QPaintEvent*) override {}

 private:
  void layoutLabels() {
    const int h = height(), nameHeight = name_->fontMetrics().height() + 2, countHeight = count_->fontMetrics().height();
    const int gap = platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind") == 3 ? 8 : 3;
    name_->setGeometry(4, h / 2 - nameHeight, width() - 8, nameHeight);
    count_->setGeometry(4, h / 2 + gap, width() - 8, countHeight);
  }

  KyAsyncImageView* cover_;
  QWidget* mask_;
  QLabel* name_;
  QLabel* count_;
  std::shared_ptr<KyImageItemModel> model_;
  bool modelNeedChanged_ = false;
  platform::NotificationCenter::Token rowCountToken_;
};

// One country: its name and its count; draws nothing of its own.
class LocationHeader : public platform::CollectionReusableView {
 public:
  LocationHeader() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(27, 0, 27, 6);
    name_ = new QLabel(this);
    name_->setObjectName("countryNameLabel");
    name_->setStyleSheet("font-size: 18px; font-weight: 600;");
    count_ = new QLabel(this);
    count_->setObjectName("imageCountLabel");
    count_->setStyleSheet("color: #888888;");
    row->addWidget(name_, 0, Qt::AlignBottom);
    row->addSpacing(8);
    row->addWidget(count_, 0, Qt::AlignBottom);
    row->addStretch();
  }
  void updateCountryName(const std::string& name, std::int64_t count) {
    name_->setText(QString::fromStdString(name));
    count_->setText(count > 0 ? QString::fromStdString(countText(count)) : QString());
  }
  void prepareForReuse() override {
    name_->clear();
    count_->clear();
  }

 protected:
  // The first section's header is a thin gap: the page's title names its country.
  void resizeEvent(QResizeEvent* e) override {
    platform::CollectionReusableView::resizeEvent(e);
    name_->setVisible(height() >= 30);
    count_->setVisible(height() >= 30);
  }

 private:
  QLabel* name_;
  QLabel* count_;
};

}  // namespace

// The page's answers to the grid, its layout, the places index and the toolbar. Held by the page; the index and
// the toolbar hold it weakly.
class KyLocationViewController::Impl : public KyCollectionViewDelegate,
                                       public platform::CollectionViewDataSource,
                                       public KyGridLayoutDelegate,
                                       public KyGeoIndexServiceDelegate,
                                       public KyToolbarTitleDelegate,
                                       public KyImageMapKitViewControllerDelegate {
 public:
  explicit Impl(KyLocationViewController& page) : page_(page) {}

  // Data source.
  int numberOfSections(platform::CollectionView&) override { return page_.getCountryCount(); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override { return page_.getCityCount(section); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    return view.makeItem(kItemIdentifier, p);
  }
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      platform::IndexPath p) override {
    if (kind != platform::kCollectionElementKindSectionHeader) return nullptr;
    auto* header = view.makeSupplementaryView(kind, kHeaderIdentifier, p);
    if (auto* h = dynamic_cast<LocationHeader*>(header)) {
      if (const auto country = page_.getCountry(p.section))
        h->updateCountryName(country->countryName(), getCountryImageCount(*country));
    }
    return header;
  }

  // Delegate.
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, platform::IndexPath p) override {
    auto* cell = dynamic_cast<LocationItem*>(&item);
    const auto city = page_.getCity(p.section, p.item);
    if (cell && city)
      cell->updateItemModel(getCityItemModel(*city), displayName(*city), static_cast<std::int64_t>(city->annotations().size()));
    item.setSelected(view.selectionIndexPaths().count(p) > 0);
    if (!view.isHidden()) page_.updatePageTitle();
  }
  void didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem&, platform::IndexPath) override {
    page_.updatePageTitle();
  }
  void didSelectItems(platform::CollectionView& view, const std::set<platform::IndexPath>&) override {
    const auto& selection = view.selectionIndexPaths();
    if (selection.empty()) return;
    const auto first = *selection.begin();
    page_.openCity(first.section, first.item);
  }
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override {
    return page_.getCity(p.section, p.item) != nullptr;
  }
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath) override { return std::nullopt; }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath) override { return std::nullopt; }

  // Layout.
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    platform::EdgeInsets e;
    e.top = 0;
    e.left = e.right = 27;
    e.bottom = KySetting::sharedInstance().deviceImageSetOrderType() == 5 ? 26 : 0;
    return e;
  }
  std::optional<platform::LayoutSize> headerSize(int section) const override {
    return platform::LayoutSize{10, section == 0 ? 8.0 : 60.0};
  }

  // Places index.
  void geoserviceDidFailReverseLocation(KyGeoIndexService&, const platform::Error&) override {
    if (page_.getCountryCount() > 0)
      KyToastCustomView::kyToastView().showToastWithTitle("网络连接失败，请检查网络设置", &page_);
  }

  // Map.
  void viewController_onAnnotationClicked(KyImageMapKitViewController&, const Files& files) override {
    page_.onAnnotationClicked(files);
  }

  // Toolbar.
  bool onGoBack() override {
    page_.onGoBack();
    return true;
  }

 private:
  KyLocationViewController& page_;
};

KyLocationViewController::KyLocationViewController(QWidget* parent) : QWidget(parent), impl_(std::make_shared<Impl>(*this)) {
  setObjectName("KyLocationViewController");
  setAutoFillBackground(true);
  if (parent) setGeometry(parent->rect());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* top = new QWidget(this);
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(27, 10, 27, 6);
  titleLabel_ = new QLabel(top);
  titleLabel_->setObjectName("titleLabel");
  titleLabel_->setStyleSheet("font-size: 20px; font-weight: 600;");
  subtitleLabel_ = new QLabel(top);
  subtitleLabel_->setObjectName("subtitleLabel");
  subtitleLabel_->setStyleSheet("color: #888888;");
  row->addWidget(titleLabel_, 0, Qt::AlignBottom);
  row->addSpacing(8);
  row->addWidget(subtitleLabel_, 0, Qt::AlignBottom);
  row->addStretch();
  mapButton_ = new QPushButton(QStringLiteral("地图视图"), top);
  mapButton_->setObjectName("mapViewModeButton");
  mapButton_->setFlat(true);
  mapButton_->setCursor(Qt::PointingHandCursor);
  mapButton_->setStyleSheet("QPushButton { color: rgb(0, 124, 247); font-family: Arial; font-size: 14px; border: none; }");
  row->addWidget(mapButton_, 0, Qt::AlignBottom);
  QObject::connect(mapButton_, &QPushButton::clicked, this, [this] { switchToMapViewMode(); });
  column->addWidget(top);

  grid_ = new KyImageCollectionView(this);
  grid_->setObjectName("locationGrid");
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->registerItem(kItemIdentifier, [] { return new LocationItem; });
  grid_->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kHeaderIdentifier,
                                   [] { return new LocationHeader; });
  layout_ = std::make_shared<KyFixedColumnLayout>();
  layout_->setDelegate(impl_.get());
  layout_->setColumn(10);
  layout_->setHWScale(1);
  layout_->setHWdiff(0);
  layout_->setYMargin(20);
  grid_->setGridGeometry(layout_);
  grid_->setDataSource(impl_.get());
  grid_->setDelegate(impl_.get());
  grid_->setLocationViewType(7);
  column->addWidget(grid_, 1);

  auto notice = [this](const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: #888888; font-size: 16px;");
    label->hide();
    return label;
  };
  loadingText_ = notice("loadingTextLabel", "正在整理照片的地点…");
  loadingView_ = new KyGeoLoadingAnimationView(this);
  loadingView_->hide();
  noLocationBox_ = notice("noLocationFilesBox", "没有带地理位置的照片");
  noNetworkBox_ = notice("noNetworkBox", "无法识别照片的地点，请检查网络设置");

  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(this, kRowCountChanged, nullptr, [this](const platform::Notification&) {
    if (!isHidden()) updateItemSize(true);
  });
  // Index changes are taken a second later, on the main queue; the page may be gone by then.
  QPointer<KyLocationViewController> self(this);
  center.addTargetObserver(this, kKyGeoIndexClusterGroupsChanged, nullptr, [self](const platform::Notification&) {
    platform::DispatchQueue::main().after(kIndexChangeDelaySeconds, [self] {
      if (!self) return;
      self->updateIndicatorState();
      self->restoreLocations();
    });
  });
  KyGeoIndexService::defaultService().setDelegate(impl_);

  locations_ = KyGeoIndexService::defaultService().clusterGroups();
  updateNoLocationBoxState();
  updateIndicatorState();
  updateItemSize(false);
  grid_->reloadData();
  updatePageTitle();
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [self](bool dark) {
    if (self) self->themeChanged(dark);
  });
}

KyLocationViewController::~KyLocationViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
  grid_->setDataSource(nullptr);
  grid_->setDelegate(nullptr);
}

void KyLocationViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect area = grid_->geometry();
  for (QWidget* w : {noLocationBox_, noNetworkBox_}) w->setGeometry(area);
  // The globe in the middle of the grid's place, the text under it.
  const QSize globe = loadingView_->sizeHint();
  loadingView_->setGeometry(QRect(QPoint(area.center().x() - globe.width() / 2, area.center().y() - globe.height() / 2 - 20), globe));
  loadingText_->setGeometry(area.x(), loadingView_->geometry().bottom() + 12, area.width(), 30);
  if (city_) city_->setGeometry(rect());
  if (map_) map_->setGeometry(rect());
}

void KyLocationViewController::themeChanged(bool dark) {
  QPalette p = palette();
  p.setColor(QPalette::Window, dark ? QColor(17, 17, 17) : QColor(Qt::white));
  setPalette(p);
  if (city_) city_->setPalette(p);
}

int KyLocationViewController::getCountryCount() const { return locations_ ? static_cast<int>(locations_->size()) : 0; }

int KyLocationViewController::getCityCount(int section) const {
  const auto c = getCountry(section);
  return c ? static_cast<int>(c->cities().size()) : 0;
}

std::shared_ptr<const KyCountryCluster> KyLocationViewController::getCountry(int section) const {
  if (!locations_ || section < 0 || section >= static_cast<int>(locations_->size())) return nullptr;
  return (*locations_)[static_cast<std::size_t>(section)];
}

std::shared_ptr<KyLocationCluster> KyLocationViewController::getCity(int section, int item) const {
  const auto c = getCountry(section);
  if (!c || item < 0 || item >= static_cast<int>(c->cities().size())) return nullptr;
  return c->cities()[static_cast<std::size_t>(item)];
}

std::int64_t KyLocationViewController::getCountryImageCount(const KyCountryCluster& country) {
  return country.totalImageCount();
}

std::shared_ptr<KyImageItemModel> KyLocationViewController::getCityItemModel(const KyLocationCluster& city) {
  if (city.annotations().empty()) return nullptr;
  const auto& first = city.annotations().front();
  if (auto image = std::dynamic_pointer_cast<KyFSImageItem>(first)) return std::make_shared<KyImageItemModel>(image);
  if (auto video = std::dynamic_pointer_cast<KyFSVideoItem>(first)) return std::make_shared<KyImageItemModel>(video);
  return nullptr;
}

void KyLocationViewController::restoreLocations() {
  locations_ = KyGeoIndexService::defaultService().clusterGroups();
  updateNoLocationBoxState();
  if (getCountryCount() > 0 || !grid_->isHidden()) grid_->reloadData();
  updatePageTitle();
}

void KyLocationViewController::updateIndicatorState() {
  auto& index = KyGeoIndexService::defaultService();
  const auto groups = index.clusterGroups();
  const bool loading = index.isCollecting() && (!groups || groups->empty());
  loadingText_->setVisible(loading);
  loadingView_->setVisible(loading);
  if (loading) {
    loadingView_->raise();
    loadingView_->startAnimation();
  } else {
    loadingView_->stopAnimation();
  }
}

void KyLocationViewController::updateNoLocationBoxState() {
  auto& index = KyGeoIndexService::defaultService();
  if (index.isCollecting()) {
    noLocationBox_->hide();
    noNetworkBox_->hide();
    return;
  }
  const auto groups = index.clusterGroups();
  const bool empty = !groups || groups->empty();
  noNetworkBox_->setVisible(empty && index.retryReverseGeo());
  noLocationBox_->setVisible(empty && !index.retryReverseGeo());
}

void KyLocationViewController::updatePageTitle() {
  if (city_ && !city_->isHidden()) return;
  const auto visible = grid_->indexPathsForVisibleItems();
  const int section = visible.empty() ? 0 : visible.begin()->section;
  if (const auto country = getCountry(section)) {
    titleLabel_->setText(QString::fromStdString(country->countryName()));
    subtitleLabel_->setText(QString::fromStdString(countText(getCountryImageCount(*country))));
  } else {
    titleLabel_->clear();
    subtitleLabel_->clear();
  }
}

void KyLocationViewController::updateItemSize(bool keepInView) {
  const auto columns = KySetting::sharedInstance().locationRowItemCount();
  layout_->setColumn(columns);
  if (city_ && !city_->isHidden()) city_->updateItemSize(keepInView);
  if (!keepInView) return;
  std::optional<platform::IndexPath> anchor;
  if (!grid_->selectionIndexPaths().empty()) anchor = *grid_->selectionIndexPaths().begin();
  else if (const auto visible = grid_->indexPathsForVisibleItems(); !visible.empty()) anchor = *visible.begin();
  if (anchor) grid_->scrollToPoint(layout_->scrollViewPositionForIndexPath(*anchor, columns));
}

void KyLocationViewController::openCity(int section, int item) {
  const auto city = getCity(section, item);
  if (!city || city->annotations().empty()) return;
  grid_->setSelectable(false);
  if (!city_) {
    city_ = std::make_unique<KyCityViewController>(this);
    city_->setPalette(palette());
    city_->onWentBack = [this] {
      platform::DispatchQueue::main().async([self = QPointer<KyLocationViewController>(this)] {
        if (self) self->onGoBack();
      });
    };
  }
  city_->setGeometry(rect());
  city_->updateFileItems(city->annotations(), displayName(*city), city->locationTitle().value_or(""));
  city_->show();
  city_->raise();
  grid_->hide();
  updateToolbarTitle();
}

void KyLocationViewController::onGoBack() {
  if (city_) {
    city_->hide();
    city_.reset();
    if (map_) {  // back to the map the files were picked on
      map_->show();
      // The toolbar turns its back button off once this call returns; the map needs it on again.
      platform::DispatchQueue::main().async([self = QPointer<KyLocationViewController>(this)] {
        if (self) self->updateToolbarTitle();
      });
      return;
    }
  } else if (map_) {
    map_->hide();
    map_->deleteLater();
    map_ = nullptr;
  }
  grid_->setSelectable(true);
  grid_->deselectAll();
  grid_->show();
  updateToolbarTitle();
  restoreLocations();
}

void KyLocationViewController::switchToMapViewMode() {
  if (map_) return;
  map_ = new KyImageMapKitViewController(this, sizeControlHider_);
  map_->setGeometry(rect());
  map_->setDelegate(impl_);
  map_->viewDidLoad();
  map_->show();
  map_->raise();
  updateToolbarTitle();
}

void KyLocationViewController::onAnnotationClicked(const std::vector<std::shared_ptr<KyFileSystemItem>>& files) {
  if (files.empty()) return;
  grid_->setSelectable(false);
  if (!city_) {
    city_ = std::make_unique<KyCityViewController>(this);
    city_->setPalette(palette());
    city_->onWentBack = [this] {
      platform::DispatchQueue::main().async([self = QPointer<KyLocationViewController>(this)] {
        if (self) self->onGoBack();
      });
    };
  }
  city_->setGeometry(rect());
  // A map selection is no city of the index: it is never matched to one (empty key).
  city_->updateFileItems(files, KyCityViewController::kMapSelectionTitle, "");
  city_->show();
  city_->raise();
  updateToolbarTitle();
}

bool KyLocationViewController::hasCityPage() const { return city_ && !city_->isHidden(); }
bool KyLocationViewController::selectAllImages() { return hasCityPage() && city_->selectAllImages(); }
bool KyLocationViewController::deleteSelectedImages() { return hasCityPage() && city_->deleteSelectedImages(); }
bool KyLocationViewController::showQuickLookView() { return hasCityPage() && city_->showQuickLookView(); }

void KyLocationViewController::updateToolbarTitle() {
  auto* title = new KyToolbarTitle;
  title->hasBackButton = hasCityPage() || map_ != nullptr;
  title->fromUserEvent = true;
  if (title->hasBackButton) title->delegate = std::weak_ptr<KyToolbarTitleDelegate>(impl_);
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

namespace {

class PlacesPage : public KyPageSwitch::Page {
 public:
  explicit PlacesPage(const KyPageSwitch::PageContext& context) : page_(new KyLocationViewController(context.parent)) {
    page_->setSizeControlHider(context.setSizeControlHidden);
  }
  ~PlacesPage() override { delete page_.data(); }
  QWidget* view() override { return page_; }
  bool canSelectAll() const override { return page_ && page_->hasCityPage(); }
  bool selectAllImages() override { return page_ && page_->selectAllImages(); }
  bool deleteSelectedImages() override { return page_ && page_->deleteSelectedImages(); }
  bool showQuickLookView() override { return page_ && page_->showQuickLookView(); }
  void viewDidAppear() override {
    if (page_) page_->updateIndicatorState();
  }

 private:
  QPointer<KyLocationViewController> page_;
};

}  // namespace

void KyInstallPlacesPage() {
  KyPageSwitch::registerPage(KyTreeNodeTypes::kPlaces, [](int, const KyPageSwitch::PageContext& context) {
    return std::unique_ptr<KyPageSwitch::Page>(new PlacesPage(context));
  });
}
