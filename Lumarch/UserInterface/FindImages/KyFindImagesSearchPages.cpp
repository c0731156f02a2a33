#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchPages.h"

#include <QAction>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Shared/KyLocationViewHeader.h"
#include "Lumarch/UserInterface/Shared/KyPersonViewHeader.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/DateFormatter.h"

namespace {

const QColor kRing(0x00, 0x90, 0xff);
const QColor kSelectedTab(0x00, 0x76, 0xff);

std::shared_ptr<KyImageItemModel> recordOf(const KyFindImagesImage& image) {
  if (!image.node) return nullptr;
  auto record = KyImageItemModel::recordForNode(image.node);
  if (record) record->setNodeType(KyImageItemModel::kNodeTypeImage);
  return record;
}

// Tiles of one size, left-aligned line by line inside insets; its height follows its width.
class FlowArea : public QWidget {
 public:
  FlowArea(QWidget* parent, int spacing, int left, int bottom) : QWidget(parent), spacing_(spacing), left_(left), bottom_(bottom) {}
  void add(QWidget* tile) {
    tiles_.push_back(tile);
    tile->show();
    relayout();
  }
  void relayout() {
    const int right = width() - left_;
    int x = left_, y = 0, line = 0;
    for (QWidget* tile : tiles_) {
      if (x > left_ && x + tile->width() > right) {
        x = left_;
        y += line + spacing_;
        line = 0;
      }
      tile->move(x, y);
      x += tile->width() + spacing_;
      line = std::max(line, tile->height());
    }
    setFixedHeight(tiles_.empty() ? 0 : y + line + bottom_);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  std::vector<QWidget*> tiles_;
  int spacing_, left_, bottom_;
};

// A clickable tile (single click, or double click when asked); a result cell also selects and offers its menu.
class ClickTile : public QWidget {
 public:
  ClickTile(QWidget* parent, bool doubleClick) : QWidget(parent), doubleClick_(doubleClick) {
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;
  std::function<void(bool extend)> onSelect;
  std::function<void(QPoint global)> onMenu;
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onSelect)
      onSelect(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (event->button() == Qt::RightButton && onMenu) onMenu(event->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!doubleClick_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
      onClick();
  }
  void paintEvent(QPaintEvent*) override {
    if (!selected_) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x00, 0x90, 0xff, 60));
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (doubleClick_ && event->button() == Qt::LeftButton && onClick) onClick();
  }

 private:
  bool doubleClick_;
  bool selected_ = false;
};

KyAsyncImageView* coverView(QWidget* parent, const std::optional<KyFindImagesImage>& image, int side, bool round) {
  auto* view = new KyAsyncImageView(parent);
  view->setObjectName(round ? "headerView" : "coverView");
  view->setCanSelected(false);
  view->setBorderColor(kRing);
  view->setBorderWidth(2);
  view->setFixedSize(side, side);
  if (round) view->setCornerRadius(side / 2.0);
  if (image) view->setImageWithImageModel(recordOf(*image));
  return view;
}

// A centred one-line label. With `width` given, the text keeps to it: a smaller font down to 9 points first (a day
// text such as "2024年10月13日" then still reads whole under an 80-point tile), then elided (a day text from its start, so that
// the month and day stay).
QLabel* textLabel(QWidget* parent, const std::string& text, double size, const char* name, int width = 0,
                  Qt::TextElideMode elide = Qt::ElideRight) {
  QString shown = QString::fromStdString(text);
  QFont font = KyFont::systemFont(size);
  if (width > 0) {
    for (double s = size - 1; s >= 9 && QFontMetricsF(font).horizontalAdvance(shown) > width; s -= 1)
      font = KyFont::systemFont(s);
    shown = QFontMetrics(font).elidedText(shown, elide, width);
  }
  auto* label = new QLabel(shown, parent);
  label->setObjectName(name);
  label->setFont(font);
  if (shown.toStdString() != text) label->setToolTip(QString::fromStdString(text));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QLabel* sectionTitleLabel(QWidget* parent, const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName("sectionTitle");
  QFont font = label->font();
  font.setPointSize(14);
  font.setBold(true);
  label->setFont(font);
  label->setFixedHeight(30);
  label->setContentsMargins(30, 0, 30, 0);
  return label;
}

void clearColumn(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();  // a cell may be the one whose click led here
    }
    delete item;
  }
}

// Keeps a label over the whole of the view it watches, whatever the view's size when the label was placed (a page
// made before its window's layout ran would otherwise keep a zero-sized "no result" text).
class CoverView : public QObject {
 public:
  CoverView(QWidget* view, QWidget* cover) : QObject(view), cover_(cover) { view->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && cover_) cover_->setGeometry(static_cast<QWidget*>(watched)->rect());
    return false;
  }

 private:
  QPointer<QWidget> cover_;
};

void paintBackground(QWidget* view, bool dark) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, dark ? QColor(17, 17, 17) : QColor(Qt::white));
  palette.setColor(QPalette::WindowText, dark ? QColor(0xdd, 0xdd, 0xdd) : QColor(0x33, 0x33, 0x33));
  view->setPalette(palette);
  view->setAutoFillBackground(true);
}

QScrollArea* scrollOver(QWidget* view, QWidget*& content, QVBoxLayout*& column) {
  auto* scroll = new QScrollArea(view);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content = new QWidget(scroll);
  column = new QVBoxLayout(content);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

// ---- Suggestions ----

std::shared_ptr<KySearchFieldAssociateController> KySearchFieldAssociateController::initWithParentView(
    QWidget* parent, KyFindImagesTextSearch search) {
  std::shared_ptr<KySearchFieldAssociateController> page(new KySearchFieldAssociateController());
  page->search_ = std::move(search);
  page->build(parent);
  return page;
}

KySearchFieldAssociateController::~KySearchFieldAssociateController() {
  *alive_ = false;
  KyThemeManager::sharedInstance().removeDelegate(this);
}

void KySearchFieldAssociateController::build(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName("KySearchFieldAssociateController");
  setView(view);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollOver(view, content_, column_));
  noResult_ = new QLabel(QStringLiteral("没有找到相关的图片"), view);
  noResult_->setObjectName("noResultField");
  noResult_->setAlignment(Qt::AlignCenter);
  noResult_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noResult_->hide();
  new CoverView(view, noResult_);
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  if (parent) {
    view->setGeometry(parent->rect());
    view->show();
  }
}

void KySearchFieldAssociateController::themeChanged(bool dark) {
  if (isViewLoaded()) paintBackground(view(), dark);
}

void KySearchFieldAssociateController::refreshWithInputStr(const std::string& text) {
  inputStr_ = text;
  const auto ticket = model_.request(text);
  if (onRefresh) onRefresh();
  if (!search_) return;
  std::weak_ptr<bool> live = alive_;
  search_(text, [this, live, ticket](KyFindImagesSearchResult result) {
    if (!live.lock()) return;
    if (model_.deliver(ticket, result)) reload();  // an older search finishing last is dropped
  });
}

void KySearchFieldAssociateController::reload() {
  clearColumn(column_);
  titles_.clear();
  cells_.clear();
  const auto& sections = model_.sections();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    auto* title = sectionTitleLabel(content_, KySearchTypeTitle(sections[s].type));
    column_->addWidget(title);
    titles_.push_back(title);
    auto* area = new FlowArea(content_, 20, 30, 40);
    column_->addWidget(area);
    cells_.emplace_back();
    for (std::size_t i = 0; i < sections[s].entries.size(); ++i) {
      const KyFindImagesSuggestions::Item item = model_.item(s, i);
      auto* cell = new ClickTile(area, false);
      auto* box = new QVBoxLayout(cell);
      box->setContentsMargins(0, 0, 0, 0);
      box->setSpacing(4);
      if (item.isPerson) {
        cell->setObjectName("KySearchFieldAssociateFigureItem");
        cell->setFixedSize(60, 86);
        box->addWidget(coverView(cell, item.cover, 60, true));
        box->addWidget(textLabel(cell, item.title, 12, "nickName", 60));
      } else {
        cell->setObjectName("KySearchFieldAssociateItem");
        cell->setFixedSize(80, 129);
        box->addWidget(coverView(cell, item.cover, 80, false));
        // Cut at the end when even the smallest size is too wide: a day keeps its year (the full text is the
        // tile's tool tip).
        box->addWidget(textLabel(cell, item.title, 12, "imageTitle", 80));
        box->addWidget(textLabel(cell, item.countText, 11, "imageCount", 80));
      }
      box->addStretch(1);
      cell->onClick = [this, item] {
        if (onOpen) onOpen(item);
      };
      area->add(cell);
      cells_.back().push_back(cell);
    }
  }
  column_->addStretch(1);
  noResult_->setGeometry(view()->rect());
  noResult_->setVisible(model_.showsNoResult());
  noResult_->raise();
}

QWidget* KySearchFieldAssociateController::cell(std::size_t section, std::size_t item) const {
  if (section >= cells_.size() || item >= cells_[section].size()) return nullptr;
  return cells_[section][item];
}

QLabel* KySearchFieldAssociateController::sectionTitle(std::size_t section) const {
  return section < titles_.size() ? titles_[section] : nullptr;
}

// ---- Tabs ----

SearchFiledHeaderItem::SearchFiledHeaderItem(const KyFindImagesResultTabs::Tab& tab, QWidget* parent) : QWidget(parent) {
  setObjectName("SearchFiledHeaderItem");
  setFixedSize(65, 65);
  setCursor(Qt::PointingHandCursor);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 4, 0, 6);
  box->setSpacing(2);
  icon_ = new QLabel(this);
  icon_->setObjectName("typeIcon");
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(tab.iconName, QSize(20, 20), 2, KyUtils::isDarkMode())));
  auto* row = new QHBoxLayout();
  row->setSpacing(3);
  title_ = new QLabel(QString::fromStdString(tab.title), this);
  title_->setObjectName("typeTitle");
  count_ = new QLabel(QString::fromStdString(tab.countText), this);
  count_->setObjectName("countLabel");
  count_->setStyleSheet("color: #999999;");
  row->addStretch(1);
  row->addWidget(title_);
  row->addWidget(count_);
  row->addStretch(1);
  box->addWidget(icon_);
  box->addLayout(row);
  for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_), static_cast<QWidget*>(count_)})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SearchFiledHeaderItem::setUnderlineColor(const QColor& colour) {
  underline_ = colour;
  update();
}

void SearchFiledHeaderItem::paintEvent(QPaintEvent*) {
  if (underline_.alpha() == 0) return;
  QPainter painter(this);
  painter.fillRect(QRect(8, height() - 3, width() - 16, 3), underline_);
}

void SearchFiledHeaderItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

KySearchFieldResultCollectionHeader::KySearchFieldResultCollectionHeader(QWidget* parent) : QWidget(parent) {
  setObjectName("KySearchFieldResultCollectionHeader");
  setFixedHeight(65);
}

void KySearchFieldResultCollectionHeader::reload(const KyFindImagesResultTabs& tabs) {
  for (auto* tab : tabs_) {
    tab->hide();
    tab->deleteLater();
  }
  tabs_.clear();
  int x = 120;
  for (std::size_t i = 0; i < tabs.tabs().size(); ++i) {
    auto* tab = new SearchFiledHeaderItem(tabs.tabs()[i], this);
    tab->move(x, 0);
    x += tab->width() + 20;
    tab->onClick = [this, i] {
      setTabClickedWithIndex(i);
      if (onTabClicked) onTabClicked(i);
    };
    tab->show();
    tabs_.push_back(tab);
  }
  setTabClickedWithIndex(tabs.lastSelectedIndex());
}

void KySearchFieldResultCollectionHeader::setTabClickedWithIndex(std::size_t index) {
  selected_ = index;
  for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setUnderlineColor(i == index ? kSelectedTab : Qt::transparent);
}

// ---- Results ----

std::optional<int> KySearchResultCommandReportKey(int tag) {
  namespace T = KyItemMenuTag;
  switch (tag) {
    case T::kOpen: return 400;
    case T::kShowInFileManager: return 401;
    case T::kOpenInDefault: return 402;
    case T::kShowInfo: return 404;
    case T::kTrash: return 408;
    case T::kCopyDays: return 409;
    case T::kCopy: return 410;
    case T::kPrint: return 415;
    default: return std::nullopt;
  }
}

std::optional<int> KySearchResultGradeReportKey(std::int64_t grade) {
  switch (grade) {
    case 1000: return 405;
    case 2000: return 406;
    case 3000: return 407;
    default: return std::nullopt;
  }
}

std::optional<int> KySearchResultShareReportKey(const std::string& serviceName) {
  if (serviceName == KySharingService::kComposeEmail) return 411;
  if (serviceName == KySharingService::kAirDrop) return 412;
  if (serviceName == KySharingService::kAddToPhotos) return 413;
  if (serviceName == KySharingService::kComposeMessage) return 414;
  return std::nullopt;
}

KySearchFieldResultViewController::KySearchFieldResultViewController()
    : printFile_([](const std::filesystem::path& file) { KyImageUtilUI::printImageWithFile(file); }) {
  trasher_ = [this](const Records& records, std::function<void(Records)> done) {
    trashImageModels(records, [done](const Models& moved) { done(moved); });
  };
  removePrompt_ = [this](QWidget*, const Records& records, std::function<void(Records)> confirmed) {
    alertRemoveItems(records, [confirmed](const Models& removable) { confirmed(removable); });
  };
}

std::shared_ptr<KySearchFieldResultViewController> KySearchFieldResultViewController::initWithParentView(
    QWidget* parent, KyFindImagesTextSearch search) {
  std::shared_ptr<KySearchFieldResultViewController> page(new KySearchFieldResultViewController());
  page->search_ = std::move(search);
  page->build(parent);
  return page;
}

KySearchFieldResultViewController::~KySearchFieldResultViewController() {
  *alive_ = false;
  KyThemeManager::sharedInstance().removeDelegate(this);
}

void KySearchFieldResultViewController::build(QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName("KySearchFieldResultViewController");
  setView(view);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new KySearchFieldResultCollectionHeader(view);
  header_->onTabClicked = [this](std::size_t index) { selectTab(index); };
  layout->addWidget(header_);
  layout->addWidget(scrollOver(view, content_, column_));
  noResult_ = new QLabel(QStringLiteral("没有找到相关的图片"), view);
  noResult_->setObjectName("noneResultTextFiled");
  noResult_->setAlignment(Qt::AlignCenter);
  noResult_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noResult_->hide();
  new CoverView(view, noResult_);
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
  if (parent) {
    view->setGeometry(parent->rect());
    view->show();
  }
}

void KySearchFieldResultViewController::themeChanged(bool dark) {
  if (isViewLoaded()) paintBackground(view(), dark);
}

void KySearchFieldResultViewController::refreshWithInputStr(const std::string& text) {
  inputStr_ = text;
  const auto ticket = model_.request(text);
  if (!search_) return;
  std::weak_ptr<bool> live = alive_;
  search_(text, [this, live, ticket](KyFindImagesSearchResult result) {
    if (!live.lock()) return;
    if (!model_.deliver(ticket, std::move(result))) return;  // a newer search was asked meanwhile
    header_->reload(model_.tabs());
    reloadList();
    noResult_->setGeometry(view()->rect());
    noResult_->setVisible(model_.showsNoResult());
    noResult_->raise();
  });
}

void KySearchFieldResultViewController::selectTab(std::size_t index) {
  model_.selectTab(index);
  header_->setTabClickedWithIndex(index);
  reloadList();
}

void KySearchFieldResultViewController::reloadList() {
  clearColumn(column_);
  selection_.clear();
  if (onSelectionChanged) onSelectionChanged(false);
  menuPath_.reset();
  sectionHeaders_.clear();
  cells_.clear();
  const bool people = model_.currentSearchType() == KySearchType::Figure;
  const bool files = model_.currentSearchType() == KySearchType::File;
  for (std::size_t s = 0; s < model_.numberOfSections(); ++s) {
    const KyFindImagesImages images = model_.sectionImages(s);
    QWidget* header = nullptr;
    if (people) {
      auto* person = new KyPersonViewHeader(content_);
      person->setFixedHeight(60);
      QImage avatar;
      if (!images.empty()) avatar = QImage(QString::fromStdString(images.front().path));
      person->updatePersonheaderWithImage(avatar, model_.headerTitle(s), long(images.size()));
      header = person;
    } else {
      header = sectionTitleLabel(content_, model_.headerTitle(s) + "  " + std::to_string(images.size()) + "张");
    }
    column_->addWidget(header);
    sectionHeaders_.push_back(header);
    auto* area = new FlowArea(content_, files ? 10 : 20, 30, 40);
    column_->addWidget(area);
    cells_.emplace_back();
    const std::string title = model_.headerTitle(s);
    for (std::size_t i = 0; i < images.size(); ++i) {
      auto* cell = new ClickTile(area, true);
      if (files) {
        // A file row: the thumbnail and the file name.
        cell->setObjectName("KySearchResultFileItem");
        cell->setFixedSize(std::max(200, content_->width() - 60), 44);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(coverView(cell, images[i], 40, false));
        auto* name = textLabel(cell, std::filesystem::path(images[i].path).filename().string(), 13, "fileName");
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(name, 1);
      } else {
        cell->setObjectName("KyImageItemViewController");
        cell->setFixedSize(80, 100);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(coverView(cell, images[i], 80, false));
        box->addStretch(1);
      }
      cell->onClick = [this, s, i] { open({s, i}); };
      cell->onSelect = [this, s, i](bool extend) { clickCell({s, i}, extend); };
      cell->onMenu = [this, s, i](QPoint global) {
        if (KyItemMenu* menu = menuForCell({s, i}); menu && menu->menu()) menu->menu()->popup(global);
      };
      area->add(cell);
      cells_.back().push_back(cell);
    }
  }
  column_->addStretch(1);
}

void KySearchFieldResultViewController::open(KyFindImagesResults::IndexPath path) {
  const KyFindImagesImages browse = model_.browseListForOpening(path);
  if (onOpen) {
    onOpen(browse, path.item, model_.headerTitle(path.section));
    return;
  }
  // The viewer browses the image's own section.
  std::vector<std::shared_ptr<KyImageItemModel>> records;
  std::shared_ptr<KyImageItemModel> opened;
  for (std::size_t k = 0; k < browse.size(); ++k)
    if (auto record = recordOf(browse[k])) {
      if (k == path.item) opened = record;
      records.push_back(std::move(record));
    }
  if (opened) opened->openFileWithModels(records);
}

void KySearchFieldResultViewController::clickCell(KyFindImagesResults::IndexPath path, bool extend) {
  model_.setLastClickedIndexPath(path);
  auto found = std::find(selection_.begin(), selection_.end(), path);
  if (!extend) {
    selection_ = {path};
  } else if (found != selection_.end()) {
    selection_.erase(found);
  } else {
    selection_.push_back(path);
  }
  showSelection();
}

void KySearchFieldResultViewController::showSelection() {
  if (onSelectionChanged) onSelectionChanged(!selection_.empty());
  for (std::size_t s = 0; s < cells_.size(); ++s)
    for (std::size_t i = 0; i < cells_[s].size(); ++i)
      static_cast<ClickTile*>(cells_[s][i])
          ->setSelected(std::find(selection_.begin(), selection_.end(), KyFindImagesResults::IndexPath{s, i}) !=
                        selection_.end());
}

KyItemMenu* KySearchFieldResultViewController::menuForCell(KyFindImagesResults::IndexPath path) {
  const auto image = model_.image(path);
  if (!image) return nullptr;
  if (std::find(selection_.begin(), selection_.end(), path) == selection_.end()) {
    selection_ = {path};  // a right click outside the selection selects that image alone
    showSelection();
  }
  menuPath_ = path;
  if (!menu_) {
    KyItemMenu::Actions actions;
    actions.command = [this](int tag) { runMenuCommand(tag); };
    actions.grade = [this](std::int64_t grade) { gradeSelection(grade); };
    actions.share = [](const std::shared_ptr<KySharingService>& service, const std::vector<std::filesystem::path>& items) {
      if (!service) return;
      KyLogInfo("Sharing %zu files from the search results", items.size());
      if (const auto key = KySearchResultShareReportKey(service->name()))
        KyReportManager::reportManager().reportWithProtocol(9200, *key);
      service->performWithItems(items);
    };
    menu_ = std::make_unique<KyItemMenu>(KyItemMenu::Kind::kImage, std::move(actions), view());
    // Printing acts on the clicked file, after the compress entry.
    const auto all = menu_->menu()->actions();
    const int after = all.indexOf(menu_->action(KyItemMenuTag::kCompress));
    menu_->insert(after < 0 ? -1 : after + 1, "打印", KyItemMenuTag::kPrint);
  }
  KyItemMenu::Context context;
  context.selectedCount = long(selection_.size());
  context.file = image->path;
  context.canCreateAlbum = false;
  context.canSlidePlay = false;
  for (const auto& selected : model_.imagesAt(selection_)) context.shareItems.push_back(selected.path);
  menu_->prepare(context);
  if (auto record = recordOf(*image)) menu_->setGrade(record->grade());
  // What this page offers: opening, revealing, grading, copying, printing and sharing; the rest belongs to the
  // grid pages.
  namespace T = KyItemMenuTag;
  for (int tag : {T::kRemoveFromPerson, T::kMoveToPerson, T::kCompress, T::kSlideShow, T::kCreateAlbum,
                  T::kDeviceTrash, T::kSetCover})
    if (QAction* action = menu_->action(tag)) action->setVisible(false);
  return menu_.get();
}

void KySearchFieldResultViewController::runMenuCommand(int tag) {
  namespace T = KyItemMenuTag;
  // Reported whether or not the command can act.
  if (const auto key = KySearchResultCommandReportKey(tag)) KyReportManager::reportManager().reportWithProtocol(9200, *key);
  if (!menuPath_) return;
  const auto image = model_.image(*menuPath_);
  if (!image) return;
  auto paths = [](const KyFindImagesImages& images) {
    std::vector<std::filesystem::path> out;
    for (const auto& i : images) out.emplace_back(i.path);
    return out;
  };
  switch (tag) {
    case T::kOpen: open(*menuPath_); break;
    case T::kCopy: KyImageUtilUI::copyImagesWithURLS(paths(model_.imagesAt(selection_))); break;
    case T::kCopyDays: KyImageUtilUI::copyImagesWithURLS(paths(model_.dayImages(*menuPath_))); break;
    case T::kTrash: onDeleteSelectedImageToTrash(); break;
    case T::kPrint: printFile_(image->path); break;
    default: KyItemMenu::runFileCommand(tag, image->path); break;
  }
}

void KySearchFieldResultViewController::gradeSelection(std::int64_t grade) {
  // The menu hands over the toggled grade: 0 when the chosen grade was the clicked image's own.
  std::int64_t chosen = grade;
  if (chosen == 0 && menuPath_)
    if (const auto image = model_.image(*menuPath_))
      if (const auto record = recordOf(*image)) chosen = record->grade();
  if (const auto key = KySearchResultGradeReportKey(chosen)) KyReportManager::reportManager().reportWithProtocol(9200, *key);
  // The grade chosen in the menu is stored for every selected image, not only the clicked one.
  KyDayRecords records;
  for (const auto& image : model_.imagesAt(selection_))
    if (auto record = recordOf(image)) {
      record->setGrade(grade);
      records.push_back(std::move(record));
    }
  KyImageDayInfoController::storeGrade(records, grade);
}

void KySearchFieldResultViewController::onDeleteSelectedImageToTrash() {
  // The records of the selection, each with the position it was selected at.
  std::vector<KyFindImagesResults::IndexPath> selection;
  Records records;
  for (const auto& path : selection_)
    if (const auto image = model_.image(path))
      if (auto record = recordOf(*image)) {
        selection.push_back(path);
        records.push_back(std::move(record));
      }
  if (records.empty()) return;
  std::weak_ptr<bool> live = alive_;
  removePrompt_(view(), records, [this, live, selection](Records confirmed) {
    if (!live.lock() || confirmed.empty()) return;
    ++deleting_;
    trasher_(confirmed, [this, live, selection](Records trashed) {
      auto step = [this, live, selection, trashed = std::move(trashed)] {
        if (live.lock()) finishTrash(selection, trashed);
      };
      if (platform::DispatchQueue::isMainQueueCurrent())
        step();
      else
        platform::DispatchQueue::runOnMainSync(step);
    });
  });
}

void KySearchFieldResultViewController::finishTrash(const std::vector<KyFindImagesResults::IndexPath>& selection,
                                                    const Records& trashed) {
  --deleting_;
  // Only what really moved leaves its section; a file that stayed where it was stays listed.
  KyFindImagesImages moved;
  for (const auto& record : trashed)
    if (record && !record->filePath().empty()) {
      moved.push_back({record->filePath().string(), record->fileNode()});
      if (const auto node = record->fileNode(); node && node->fullPath() != record->filePath())
        moved.push_back({node->fullPathText(), node});
    }
  if (moved.empty()) return;
  model_.removeTrashed(selection, moved);
  reloadList();
  platform::NotificationCenter::defaultCenter().post(Ky_LargeFileCountChangedNotification);
}

QWidget* KySearchFieldResultViewController::sectionHeader(std::size_t section) const {
  return section < sectionHeaders_.size() ? sectionHeaders_[section] : nullptr;
}

QWidget* KySearchFieldResultViewController::cell(std::size_t section, std::size_t item) const {
  if (section >= cells_.size() || item >= cells_[section].size()) return nullptr;
  return cells_[section][item];
}

void KySearchFieldResultViewController::updateLocationHeaderInfo(KyLocationViewHeader& header,
                                                                 std::size_t section) const {
  std::optional<platform::Date> first, last;
  for (const auto& image : model_.sectionImages(section)) {
    const auto date = image.node ? image.node->originalDate() : std::nullopt;
    if (!date) continue;
    if (!first || *date < *first) first = date;
    if (!last || *last < *date) last = date;
  }
  std::string days;
  if (first) {
    static const platform::DateFormatter dayFormat("yyyy年M月d日");
    days = dayFormat.string(*first);
    if (const std::string lastDay = dayFormat.string(*last); lastDay != days) days += " - " + lastDay;
  }
  const std::string place = model_.currentSearchType() == KySearchType::Geo ? model_.headerTitle(section) : "";
  header.updateHeaderWithLocationString(place, days, static_cast<std::int64_t>(model_.headerCount(section)));
}
