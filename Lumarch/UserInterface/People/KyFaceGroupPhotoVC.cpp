#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/People/KyGroupPhotoGeometry.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/CollectionLayout.h"

namespace {
constexpr const char* kTileId = "KyFaceGroupPhotoItem";
// The persons to choose: six columns of square avatars with the name line under each.
constexpr int kPersonColumns = 6;
constexpr const char* kChooseHint = "请选择下面人物，并进行查找";
// The blue of the page's search buttons: a lighter one on the dark appearance.
QString searchButtonStyle(bool dark, int fontSize) {
  return QString("QPushButton { color: %1; font-size: %2px; } QPushButton:disabled { color: %3; }")
      .arg(dark ? "#0090ff" : "#0076ff")
      .arg(fontSize)
      .arg(dark ? "#555555" : "#b0b0b0");
}
}  // namespace

// The query state's grid of person tiles. A click on a tile chooses or drops its person; the grid's own selection
// is only ever set from the chosen persons, so its clicks and rubber band choose nothing.
class KyFaceGroupPhotoVC::Persons : public platform::CollectionViewDataSource,
                                    public KyCollectionViewDelegate,
                                    public KyGridLayoutDelegate,
                                    public KyMergeFaceItemVCDelegate {
 public:
  explicit Persons(KyFaceGroupPhotoVC& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override { return 1; }
  int numberOfItemsInSection(platform::CollectionView&, int section) override {
    return section == 0 ? page_.personCount() : 0;
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    auto* tile = static_cast<KyMergeFaceItemVC*>(view.makeItem(KyMergeFaceItemVC::kIdentifier, p));
    if (!tile || p.item < 0 || p.item >= page_.personCount()) return tile;
    tile->resetItemType(KyMergeFaceItemVC::kPersonTile);
    tile->setFigureItemModel(page_.offered_[static_cast<std::size_t>(p.item)]);
    tile->setIndexPath(p);
    tile->setDelegate(this);
    return tile;
  }
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    return platform::EdgeInsets{10, 30, 0, 30};
  }
  std::optional<platform::LayoutSize> headerSize(int) const override { return platform::LayoutSize{0, 0}; }

  std::set<platform::IndexPath> shouldSelectItems(platform::CollectionView&, std::set<platform::IndexPath>) override {
    return {};
  }
  std::set<platform::IndexPath> shouldDeselectItems(platform::CollectionView&,
                                                    std::set<platform::IndexPath>) override {
    return {};
  }
  void onMouseClicked(platform::IndexPath p) override {
    if (p.section == 0) page_.togglePerson(p.item);
  }

  // The persons hold no files.
  bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return false; }
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath) override { return std::nullopt; }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath) override { return std::nullopt; }

 private:
  KyFaceGroupPhotoVC& page_;
};

class KyFaceGroupPhotoVC::Grid : public platform::CollectionViewDataSource,
                                 public KyCollectionViewDelegate,
                                 public platform::CollectionFlowLayoutDelegate {
 public:
  explicit Grid(KyFaceGroupPhotoVC& page) : page_(page) {}

  int numberOfSections(platform::CollectionView&) override { return 1; }
  int numberOfItemsInSection(platform::CollectionView&, int) override {
    return static_cast<int>(page_.faceGroupItems_.size());
  }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override {
    auto* tile = static_cast<KyFaceGroupPhotoItem*>(view.makeItem(kTileId, p));
    if (!tile) return nullptr;
    // No delegate and no index path here: a click is handled through the grid's selection.
    std::weak_ptr<KyXPCConnectionFaceCluster> client = page_.client_;
    tile->setRequery([client](const KyFaceGroupItem& item) {
      auto c = client.lock();
      return c ? c->queryGroupPhotoWithLabelArray(item.labels()) : KyPersonImages{};
    });
    tile->updateFaceGroupItem(page_.getGroupItemWithIndex(p.item));
    return tile;
  }

  std::optional<platform::LayoutSize> itemSize(platform::IndexPath) const override {
    const auto s = KyGroupPhotoGeometry::listItemSize(page_.width());
    return platform::LayoutSize{std::max(1.0, s.width), std::max(1.0, s.height)};
  }
  std::optional<platform::EdgeInsets> insetForSection(int) const override {
    const auto in = KyGroupPhotoGeometry::listInsets(page_.width());
    platform::EdgeInsets e;
    e.top = in.top;
    e.left = std::max(0.0, in.left);
    e.bottom = in.bottom;
    e.right = std::max(0.0, in.right);
    return e;
  }
  std::optional<double> minimumLineSpacing(int) const override { return 30; }
  std::optional<platform::LayoutSize> headerSize(int) const override { return platform::LayoutSize{0, 0}; }

  // A click opens the first selected saved query.
  void didSelectItems(platform::CollectionView& view, const std::set<platform::IndexPath>& paths) override {
    for (auto p : paths) {
      if (!page_.getGroupItemWithIndex(p.item)) continue;
      const int row = p.item;
      view.deselectAll();
      // On a later turn: opening reloads this grid, which is still delivering the click.
      QPointer<KyFaceGroupPhotoVC> alive(&page_);
      QTimer::singleShot(0, &page_, [alive, row] {
        if (alive) alive->openSaved(row);
      });
      return;
    }
  }

  // The list holds no files.
  bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return true; }
  void copySelectionIndexPathsItems() override {}
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath) override { return std::nullopt; }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath) override { return std::nullopt; }

 private:
  KyFaceGroupPhotoVC& page_;
};

KyFaceGroupPhotoVC::KyFaceGroupPhotoVC(std::shared_ptr<KyXPCConnectionFaceCluster> client, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), gridImpl_(std::make_unique<Grid>(*this)),
      personsImpl_(std::make_unique<Persons>(*this)) {
  setObjectName("KyFaceGroupPhotoVC");
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);

  // The list state.
  list_ = new QWidget(this);
  auto* listColumn = new QVBoxLayout(list_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  headerBox_ = new QWidget(list_);
  headerBox_->setObjectName("headerBox");
  auto* header = new QHBoxLayout(headerBox_);
  header->setContentsMargins(30, 12, 30, 0);
  titleLabel_ = new QLabel("合照", headerBox_);
  titleLabel_->setObjectName("titleLabel");
  auto* explain = new QLabel("选择几个人物，找出他们同框的照片", headerBox_);
  explain->setStyleSheet("color: #999999;");
  newQuery_ = new QPushButton("查找合照", headerBox_);
  newQuery_->setFlat(true);
  header->addWidget(titleLabel_);
  header->addWidget(explain, 1);
  header->addWidget(newQuery_);
  listColumn->addWidget(headerBox_);

  grid_ = new KyImageCollectionView(list_);
  grid_->setKeyEventEnabled(false);  // the space bar opens no Quick Look on the list
  grid_->setSelectable(true);
  auto layout = std::make_unique<platform::CollectionViewLeftAlignedLayout>();
  layout->setDelegate(gridImpl_.get());
  grid_->setCollectionViewLayout(std::move(layout));
  grid_->registerItem(kTileId, [] { return new KyFaceGroupPhotoItem; });
  grid_->setDataSource(gridImpl_.get());
  grid_->setDelegate(gridImpl_.get());
  listColumn->addWidget(grid_, 1);

  empty_ = new QWidget(list_);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyTitle_ = new QLabel("还没有合照", empty_);
  emptySubtitle_ = new QLabel("选择两个或更多人物，查找他们的合照", empty_);
  firstSearch_ = new QPushButton("查找合照", empty_);
  auto* emptyPicture = new QLabel(empty_);  // drawn in themeChanged
  emptyPicture->setObjectName("emptyPicture");
  emptyColumn->addStretch();
  emptyColumn->addWidget(emptyPicture, 0, Qt::AlignHCenter);
  emptyColumn->addSpacing(12);
  for (QWidget* w : std::initializer_list<QWidget*>{emptyTitle_, emptySubtitle_, firstSearch_})
    emptyColumn->addWidget(w, 0, Qt::AlignHCenter);
  emptyColumn->addStretch();
  listColumn->addWidget(empty_, 1);
  root->addWidget(list_, 1);

  // The query state.
  queryPane_ = new QWidget(this);
  auto* q = new QVBoxLayout(queryPane_);
  q->setContentsMargins(0, 12, 0, 12);  // the grid's own insets keep the tiles 30 points from its edges
  desc_ = new QLabel(kChooseHint, queryPane_);
  desc_->setObjectName("descTextField");
  desc_->setContentsMargins(30, 0, 30, 0);
  q->addWidget(desc_);
  persons_ = new KyImageCollectionView(queryPane_);
  persons_->setObjectName("personGrid");
  persons_->setFrameShape(QFrame::NoFrame);
  persons_->setKeyEventEnabled(false);
  persons_->registerItem(KyMergeFaceItemVC::kIdentifier, [] { return new KyMergeFaceItemVC; });
  personLayout_ = std::make_shared<KyFixedColumnLayout>();
  personLayout_->setDelegate(personsImpl_.get());
  personLayout_->setHWScale(1.0);
  personLayout_->setHWdiff(KyMergeFaceItemVC::kNameHeight + KyMergeFaceItemVC::kMargin);
  personLayout_->setColumn(kPersonColumns);
  persons_->setGridGeometry(personLayout_);
  persons_->setAllowsMultipleSelection(true);
  persons_->setDataSource(personsImpl_.get());
  persons_->setDelegate(personsImpl_.get());
  q->addWidget(persons_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(30, 0, 30, 0);
  auto* cancel = new QPushButton("取消", queryPane_);
  query_ = new QPushButton("查找合照", queryPane_);
  query_->setEnabled(false);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(query_);
  q->addLayout(buttons);
  root->addWidget(queryPane_, 1);
  queryPane_->hide();

  QObject::connect(query_, &QPushButton::clicked, this, [this] { runQuery(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    onCancelQuery();
    if (onQueryCancelled) onQueryCancelled();
  });
  QObject::connect(firstSearch_, &QPushButton::clicked, this, [this] { enterQueryGroupModel(); });
  QObject::connect(newQuery_, &QPushButton::clicked, this, [this] { enterQueryGroupModel(); });

  // A query saved anywhere shows at once.
  countToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_OnFaceGroupPhotoCountChangeNotification, nullptr, [this](const platform::Notification&) { updateGroupItems(); });

  // Loading drops the queries whose files are gone.
  auto& manager = KyFaceGroupManager::faceGroupManager();
  faceGroupItems_ = manager.faceGroupItems().empty() ? KyFaceGroupItems{} : manager.provideDataSource();
  showEmptyState(faceGroupItems_.empty());
  grid_->reloadData();
  reloadPersons();

  // The page follows the desktop's light or dark appearance, also while it shows.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
}

KyFaceGroupPhotoVC::~KyFaceGroupPhotoVC() {
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
  platform::NotificationCenter::defaultCenter().removeObserver(countToken_);
  // Leaving the page stores the list.
  KyFaceGroupManager::faceGroupManager().saveFaceGroupPhotoItemsToDB(false);
  grid_->setDataSource(nullptr);
  grid_->setDelegate(nullptr);
  persons_->setDataSource(nullptr);
  persons_->setDelegate(nullptr);
}

void KyFaceGroupPhotoVC::themeChanged(bool dark) {
  dark_ = dark;
  // One grey of 17 behind everything on the dark appearance (the page, its header strip and both grids), white on
  // the light one; the texts and the person tiles' names take the matching ink from the palette.
  const QColor back = dark ? QColor(17, 17, 17) : QColor(Qt::white);
  const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::Base, back);
  pal.setColor(QPalette::WindowText, ink);
  pal.setColor(QPalette::Text, ink);
  setPalette(pal);
  headerBox_->setAutoFillBackground(true);
  grid_->setBackgroundColor(back);
  persons_->setBackgroundColor(back);
  titleLabel_->setStyleSheet(QString("font-size: 22px; font-weight: bold; color: %1;").arg(ink.name()));
  emptyTitle_->setStyleSheet(QString("font-size: 20px; color: %1;").arg(dark ? "#e0e0e0" : "#333333"));
  if (auto* picture = empty_->findChild<QLabel*>("emptyPicture")) {
    picture->setPixmap(QPixmap::fromImage(KyImages::imageNamed("empty_group_photos", QSize(), dark)));
  }
  emptySubtitle_->setStyleSheet(QString("color: %1;").arg(dark ? "#a0a0a0" : "#666666"));
  newQuery_->setStyleSheet(searchButtonStyle(dark, 14));
  firstSearch_->setStyleSheet(searchButtonStyle(dark, 14));
  query_->setStyleSheet(searchButtonStyle(dark, 13));
  grid_->themeChanged(dark);
  persons_->themeChanged(dark);
  // The cover tiles draw their waiting fill by the appearance.
  grid_->viewport()->update();
}

void KyFaceGroupPhotoVC::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  grid_->reloadData();  // the tiles follow the page's width
}

void KyFaceGroupPhotoVC::showEmptyState(bool empty) {
  empty_->setVisible(empty);
  grid_->setVisible(!empty);
}

void KyFaceGroupPhotoVC::updateGroupItems() {
  faceGroupItems_ = KyFaceGroupManager::faceGroupManager().faceGroupItems();
  showEmptyState(faceGroupItems_.empty());
  grid_->reloadData();
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupPhotoVC::getGroupItemWithIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(faceGroupItems_.size())) return nullptr;
  return faceGroupItems_[static_cast<std::size_t>(index)];
}

void KyFaceGroupPhotoVC::onClearItems() {
  KyFaceGroupManager::faceGroupManager().clearGroupItems();
  onCancelQuery();
}

void KyFaceGroupPhotoVC::reloadPersons() {
  offered_.clear();
  chosen_.clear();
  if (auto r = client_ ? client_->clusterImages() : nullptr)
    for (const auto& group : *r) {
      auto p = std::make_shared<KyFigureItemModel>(group);
      if (!p->figureAvatarLabel()) continue;  // a group without a labelled face names nobody
      offered_.push_back(std::move(p));
    }
  persons_->reloadData();
  updateChosen();
}

KyMergeFaceItemVC* KyFaceGroupPhotoVC::personTileAt(int item) const {
  return dynamic_cast<KyMergeFaceItemVC*>(persons_->itemAtIndexPath({0, item}));
}

void KyFaceGroupPhotoVC::togglePerson(int item) {
  if (item < 0 || item >= personCount()) return;
  if (!chosen_.erase(item)) chosen_.insert(item);
  updateChosen();
}

void KyFaceGroupPhotoVC::updateChosen() {
  std::set<platform::IndexPath> paths;
  for (int i : chosen_) paths.insert({0, i});
  persons_->setSelectionIndexPaths(paths);
  const auto n = static_cast<long>(chosen_.size());
  desc_->setText(n > 0 ? QString::asprintf("选择下面人物，对含有这%ld个人物的合照进行查找", n)
                       : QString(kChooseHint));
  query_->setEnabled(n >= 2);
}

std::vector<std::int64_t> KyFaceGroupPhotoVC::selectedLabels() const {
  std::vector<std::int64_t> labels;
  for (int i : chosen_)
    if (i >= 0 && i < personCount()) labels.push_back(*offered_[static_cast<std::size_t>(i)]->figureAvatarLabel());
  return labels;
}

void KyFaceGroupPhotoVC::enterQueryGroupModel() {
  reloadPersons();
  list_->hide();
  queryPane_->show();
  KyReportManager::reportManager().reportWithProtocol(9200, 614);
}

bool KyFaceGroupPhotoVC::queryShown() const { return !queryPane_->isHidden(); }

void KyFaceGroupPhotoVC::onCancelQuery() {
  queryPane_->hide();
  list_->show();
  auto& manager = KyFaceGroupManager::faceGroupManager();
  faceGroupItems_ = manager.faceGroupItems();
  showEmptyState(faceGroupItems_.empty());
  grid_->reloadData();
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupPhotoVC::runQuery() {
  const auto labels = selectedLabels();
  if (labels.size() < 2 || !client_) return nullptr;
  const auto images = client_->queryGroupPhotoWithLabelArray(labels);
  // A query with photos is saved; one without is shown all the same (with its no-result state).
  auto item = KyFaceGroupManager::faceGroupManager().saveGroupPhotoLabels(labels, images);
  if (!item) item = std::make_shared<KyFaceGroupItem>(labels, images);
  chosen_.clear();
  updateChosen();
  updateGroupItems();
  if (openResult_) openResult_(item);
  return item;
}

std::shared_ptr<KyFaceGroupItem> KyFaceGroupPhotoVC::openSaved(int row) {
  auto item = getGroupItemWithIndex(row);
  if (!item || !client_) return nullptr;
  headerBox_->hide();  // until the result page goes back
  // The persons may have changed since the query was saved: the refreshed list is what is saved and shown.
  // A query whose persons no longer appear together opens with an empty result and keeps its tile: only the
  // next loading of the page drops what shows nothing.
  item->updateImageList(client_->queryGroupPhotoWithLabelArray(item->labels()));
  KyFaceGroupManager::faceGroupManager().saveFaceGroupPhotoItemsToDB(false);
  if (openResult_) openResult_(item);
  return item;
}

void KyFaceGroupPhotoVC::onBackFromResultList() {
  headerBox_->show();
  if (!queryShown()) updateGroupItems();
}

void KyFaceGroupPhotoVC::onSearchAgainGroup() {}  // the query state beneath shows again

namespace {

// Keeps a child page's view over the whole page.
class CoverFilter : public QObject {
 public:
  CoverFilter(QWidget* cover, QObject* parent) : QObject(parent), cover_(cover) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && cover_) cover_->setGeometry(static_cast<QWidget*>(o)->rect());
    return QObject::eventFilter(o, e);
  }

 private:
  QPointer<QWidget> cover_;
};

class GroupPhotoPage : public KyPageSwitch::Page, public KyFaceGroupQueryResultVCDelegate {
 public:
  GroupPhotoPage(const KyPageSwitch::PageContext& ctx, KyFaceGroupPhotoVC::OpenResult open)
      : vc_(new KyFaceGroupPhotoVC(KyXPCConnectionFaceCluster::sharedConnection(), ctx.parent)),
        setSizeControlHidden_(ctx.setSizeControlHidden) {
    if (!open) open = [this](std::shared_ptr<KyFaceGroupItem> item) { openResult(item); };
    vc_->setOpenResult(std::move(open));
    // The saved queries and the choice of persons have no thumbnail size; a result page has.
    vc_->onQueryCancelled = [this] { updateSizeControl(); };
    updateSizeControl();
  }
  // The page owns its view: leaving it takes the view (which stores the list) and a result page with it. The next
  // page finds the size control shown, as pages with images expect.
  ~GroupPhotoPage() override {
    result_.reset();
    delete vc_;
    if (setSizeControlHidden_) setSizeControlHidden_(false);
  }
  QWidget* view() override { return vc_; }
  void viewDidAppear() override { updateSizeControl(); }
  void onBackFromResultList() override { vc_->onBackFromResultList(); }
  void onSearchAgainGroup() override { vc_->onSearchAgainGroup(); }
  // The main window's commands reach a result page opened from a saved tile, shown over the list; while the query
  // state lies beneath (a result of a query just run included) they do nothing.
  bool selectAllImages() override { return withResult([](KyFaceGroupQueryResultVC& r) { r.selectAllImages(); }); }
  bool deleteSelectedImages() override {
    return withResult([](KyFaceGroupQueryResultVC& r) { r.deleteSelectedImages(); });
  }
  bool showQuickLookView() override { return withResult([](KyFaceGroupQueryResultVC& r) { r.showQuickLookView(); }); }
  KyFaceGroupQueryResultVC* shownResult() const {
    return result_ && result_->view() && result_->view()->isVisible() ? result_.get() : nullptr;
  }

 private:
  // The result page lies over the whole page; a new one replaces the previous one.
  void openResult(const std::shared_ptr<KyFaceGroupItem>& item) {
    if (!item) return;
    const bool fromQuery = vc_->queryShown();
    result_ = std::make_shared<KyFaceGroupQueryResultVC>(KyXPCConnectionFaceCluster::sharedConnection(), vc_, *item);
    result_->setQrvcDelegate(this);
    result_->setOpenFromGroupList(!fromQuery);
    result_->setQueryFromGroupList(fromQuery);
    if (fromQuery) result_->closeParent = [this] { vc_->onCancelQuery(); };
    result_->onRemoved = [this] { updateSizeControl(); };  // back, or a new query
    vc_->installEventFilter(new CoverFilter(result_->view(), result_->view()));
    result_->view()->setGeometry(vc_->rect());
    result_->view()->show();
    result_->view()->raise();
    result_->collectionView()->setFocus();
    updateSizeControl();
  }
  void updateSizeControl() {
    if (setSizeControlHidden_) setSizeControlHidden_(!(result_ && result_->view() && !result_->view()->isHidden()));
  }

  bool withResult(const std::function<void(KyFaceGroupQueryResultVC&)>& command) {
    auto* r = vc_->queryShown() ? nullptr : shownResult();
    if (r) command(*r);
    return r != nullptr;
  }

  KyFaceGroupPhotoVC* vc_;
  std::function<void(bool)> setSizeControlHidden_;
  std::shared_ptr<KyFaceGroupQueryResultVC> result_;
};

}  // namespace

void KyFaceGroupPhotoPageRegister(std::function<KyFaceGroupPhotoVC::OpenResult()> open) {
  KyPageSwitch::registerPage(KyTreeNodeTypes::kGroupPhotos, [open](int, const KyPageSwitch::PageContext& ctx) {
    return std::make_unique<GroupPhotoPage>(ctx, open ? open() : KyFaceGroupPhotoVC::OpenResult{});
  });
}
