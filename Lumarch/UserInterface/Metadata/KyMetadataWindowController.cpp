#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Image/KyMetadataModel.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataViewModel.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

constexpr const char* kRowIdentifier = "KyMetadataRow";

QFont rowFont() { return KyFont::systemFont(12); }

KyMetadataViewNode* nodeOf(platform::OutlineItem item) { return static_cast<KyMetadataViewNode*>(item); }

KyMetadataViewNode::Measure measureWith(const QFont& font) {
  return [metrics = QFontMetricsF(font)](const std::string& text) {
    const QRectF r = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop,
                                          QString::fromStdString(text));
    return KyTextSize{r.width(), r.height()};
  };
}

// The 9-point disclosure marks: the bundle's pictures when present, else a drawn triangle.
QPixmap disclosureImage(bool open, bool dark, const QColor& colour) {
  QImage named = KyImages::imageNamed(open ? "disclosure-open-normal" : "disclosure-closed-normal", QSize(9, 9), dark);
  if (!named.isNull()) return QPixmap::fromImage(named);
  QPixmap pixmap(18, 18);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  if (open) {
    path.moveTo(0.5, 2);
    path.lineTo(8.5, 2);
    path.lineTo(4.5, 7.5);
  } else {
    path.moveTo(2, 0.5);
    path.lineTo(7.5, 4.5);
    path.lineTo(2, 8.5);
  }
  path.closeSubpath();
  p.fillPath(path, colour);
  return pixmap;
}

std::weak_ptr<KyMetadataWindowController>& sharedController() {
  static std::weak_ptr<KyMetadataWindowController> shared;  // main thread only
  return shared;
}

}  // namespace

// The outline without its own triangles: group rows draw their disclosure mark inside their row view.
class KyMetadataView::Outline final : public platform::OutlineView {
 public:
  using OutlineView::OutlineView;
  QRect frameOfOutlineCellAtRow(int) const override { return QRect(); }
};

// Every row's content: a group row (mark, title, a flat button over the row that toggles it) or an item row
// (title column of width T from 40 points, value column to the trailing edge). Colours follow the theme as it is
// when the row is made.
class KyMetadataView::RowView final : public platform::OutlineRowView {
 public:
  explicit RowView(KyMetadataView& owner) : owner_(owner) {}

  void configure(KyMetadataViewNode* node) {
    clear();
    node_ = node;
    const bool dark = KyUtils::isDarkMode();
    const bool group = !node->parent();
    const QColor groupColour = dark ? QColor::fromRgbF(1, 1, 1, 0.8) : QColor(Qt::black);
    const QColor itemColour = dark ? QColor::fromRgbF(1, 1, 1, 0.8) : QColor::fromRgbF(1 / 3.0, 1 / 3.0, 1 / 3.0);
    auto makeLabel = [this](const std::string& text, const QColor& colour) {
      auto* label = new QLabel(QString::fromStdString(text), this);
      label->setFont(rowFont());
      QPalette pal = label->palette();
      pal.setColor(QPalette::WindowText, colour);
      label->setPalette(pal);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      label->setTextInteractionFlags(Qt::NoTextInteraction);
      label->show();
      return label;
    };
    if (group) {
      disclosure_ = new QLabel(this);
      disclosure_->setPixmap(disclosureImage(false, KyUtils::isDarkMode(), groupColour));
      disclosure_->setAlignment(Qt::AlignCenter);
      disclosure_->setAttribute(Qt::WA_TransparentForMouseEvents);
      disclosure_->show();
      title_ = makeLabel(node->title(), groupColour);
      title_->adjustSize();
      toggle_ = new QPushButton(" ", this);
      toggle_->setFlat(true);
      toggle_->setStyleSheet("QPushButton { border: none; background: transparent; text-align: left; }");
      toggle_->setFocusPolicy(Qt::NoFocus);
      QObject::connect(toggle_, &QPushButton::clicked, [this] { owner_.toggle(toggle_); });
      toggle_->show();
    } else {
      auto parent = node->parent();
      const auto measure = measureWith(rowFont());
      double widest = parent->sizeForTitle(measure).width;
      for (const auto& sibling : parent->childNodes()) widest = std::max(widest, sibling->sizeForTitle(measure).width);
      titleWidth_ = widest + 20;
      title_ = makeLabel(node->title(), itemColour);
      value_ = makeLabel(node->value(), itemColour);
    }
    layoutContent();
  }
  void setExpanded(bool expanded) {
    if (!disclosure_) return;
    const bool dark = KyUtils::isDarkMode();
    disclosure_->setPixmap(disclosureImage(expanded, dark, dark ? QColor::fromRgbF(1, 1, 1, 0.8) : QColor(Qt::black)));
  }
  KyMetadataViewNode* node() const { return node_; }
  QLabel* disclosureView() const { return disclosure_; }
  void prepareForReuse() override { clear(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    OutlineRowView::resizeEvent(event);
    layoutContent();
  }

 private:
  void clear() {
    for (QWidget* w : {static_cast<QWidget*>(disclosure_), static_cast<QWidget*>(title_),
                       static_cast<QWidget*>(value_), static_cast<QWidget*>(toggle_)}) {
      delete w;
    }
    disclosure_ = nullptr;
    title_ = value_ = nullptr;
    toggle_ = nullptr;
    node_ = nullptr;
  }
  void layoutContent() {
    const int h = height();
    if (disclosure_) {
      disclosure_->setGeometry(14, 0, 9, h);
      title_->setGeometry(14 + 9 + 7, 0, title_->sizeHint().width(), h);
      toggle_->setGeometry(rect());
      toggle_->raise();
    } else if (title_) {
      const int t = static_cast<int>(titleWidth_);
      title_->setGeometry(40, 0, t, h);
      value_->setGeometry(40 + t, 0, std::max(0, width() - 40 - t), h);
    }
  }

  KyMetadataView& owner_;
  KyMetadataViewNode* node_ = nullptr;
  QLabel* disclosure_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* value_ = nullptr;
  QPushButton* toggle_ = nullptr;
  double titleWidth_ = 0;
};

KyMetadataView::KyMetadataView(QWidget* parent) : QWidget(parent), outline_(new Outline(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(outline_);
  outline_->setFrameShape(QFrame::NoFrame);
  outline_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  outline_->setRowHeight(kRowHeight);
  outline_->setIndentationPerLevel(0);
  outline_->setColumns({platform::OutlineView::Column{"", 0}});
  outline_->registerView(kRowIdentifier, [this] { return new RowView(*this); });
  outline_->setDelegate(this);
}

KyMetadataView::~KyMetadataView() {
  outline_->setDataSource(nullptr);
  outline_->setDelegate(nullptr);
}

void KyMetadataView::setModel(std::shared_ptr<KyMetadataViewModel> model) {
  model_ = std::move(model);
  outline_->setDataSource(this);
  outline_->reloadData();
}

void KyMetadataView::reloadData() {
  // Every row view is made again, with the colours of the current theme.
  outline_->setDataSource(nullptr);
  outline_->reloadData();
  outline_->setDataSource(this);
  outline_->reloadData();
}

int KyMetadataView::numberOfChildren(platform::OutlineView&, platform::OutlineItem item) {
  return model_ ? model_->numberOfChildren(nodeOf(item)) : 0;
}

platform::OutlineItem KyMetadataView::child(platform::OutlineView&, int index, platform::OutlineItem item) {
  return model_ ? model_->child(index, nodeOf(item)) : nullptr;
}

bool KyMetadataView::isItemExpandable(platform::OutlineView&, platform::OutlineItem item) {
  return item && nodeOf(item)->hasChildNodes();
}

platform::OutlineCellView* KyMetadataView::viewForItem(platform::OutlineView&, const std::string&,
                                                       platform::OutlineItem) {
  return nullptr;  // all content lives in the row views
}

platform::OutlineRowView* KyMetadataView::rowViewForItem(platform::OutlineView& view, platform::OutlineItem item) {
  auto* row = static_cast<RowView*>(view.makeView(kRowIdentifier));
  if (row) row->configure(nodeOf(item));
  return row;
}

void KyMetadataView::didAddRowView(platform::OutlineView& view, platform::OutlineRowView& rowView, int) {
  auto& row = static_cast<RowView&>(rowView);
  KyMetadataViewNode* node = row.node();
  if (!node || node->parent()) return;
  row.setExpanded(view.isItemExpanded(node));
  if (node->title() != KyMetadataViewModel::kBasicInfoTitle || !node->hasChildNodes()) return;
  // The rows must not change inside this call: open the group on the next turn, if it is still shown then.
  QPointer<KyMetadataView> self(this);
  std::weak_ptr<KyMetadataViewModel> model = model_;
  platform::DispatchQueue::main().async([self, model, node] {
    if (!self || model.expired() || self->model_ != model.lock()) return;
    if (self->outline_->rowForItem(node) >= 0 && !self->outline_->isItemExpanded(node)) {
      self->outline_->expandItem(node);
    }
  });
}

bool KyMetadataView::shouldSelectItem(platform::OutlineView&, platform::OutlineItem item) {
  return item && nodeOf(item)->parent() != nullptr;  // item rows only; a group row's click goes to its button
}

void KyMetadataView::itemDidExpand(platform::OutlineView&, platform::OutlineItem item) { expansionChanged(item); }
void KyMetadataView::itemDidCollapse(platform::OutlineView&, platform::OutlineItem item) { expansionChanged(item); }

void KyMetadataView::expansionChanged(platform::OutlineItem item) {
  const int row = outline_->rowForItem(item);
  if (auto* rowView = static_cast<RowView*>(row >= 0 ? outline_->rowViewAtRow(row) : nullptr)) {
    rowView->setExpanded(outline_->isItemExpanded(item));
  }
  updateViewSize();
}

void KyMetadataView::toggle(QWidget* sender) {
  const int row = outline_->rowForView(sender);
  platform::OutlineItem item = outline_->itemAtRow(row);
  if (!item) return;
  if (outline_->isItemExpanded(item)) {
    outline_->collapseItem(item);
  } else {
    outline_->expandItem(item);
  }
}

void KyMetadataView::updateViewSize() {
  if (!model_) return;
  const auto measure = measureWith(rowFont());
  const auto expanded = [this](const KyMetadataViewNode& node) {
    return outline_->isItemExpanded(const_cast<KyMetadataViewNode*>(&node));
  };
  const double w = model_->sizeForTitle(measure, expanded).width + model_->sizeForValue(measure, expanded).width + 80;
  const double h = outline_->numberOfRows() * (outline_->rowHeight() + 2);
  updateViewSize(QSizeF(w, h));
}

void KyMetadataView::updateViewSize(QSizeF size) {
  QWidget* win = window();
  if (!win || win == this) return;
  auto screen = platform::Coordinates::screenOfWindow(win);
  const QRectF visible = screen ? screen->visibleFrame : QRectF();
  const QRectF frame =
      fittedWindowFrame(visible, platform::Coordinates::frame(win), QSizeF(width(), height()), size);
  // Set without an animation: the offscreen and X11 platforms give no smoother result for a small panel.
  platform::Coordinates::setFrame(win, frame);
}

QRectF KyMetadataView::fittedWindowFrame(const QRectF& visible, const QRectF& windowFrame, QSizeF viewSize,
                                         QSizeF wanted) {
  const double w = std::min(visible.width(), wanted.width());
  const double h = std::min(visible.height(), wanted.height());
  QRectF r = windowFrame;
  const double centreX = windowFrame.center().x();
  if (w > 0) r.setWidth(w + (windowFrame.width() - viewSize.width()));
  if (h > 0) r.setHeight(h + (windowFrame.height() - viewSize.height()));
  r.moveLeft(centreX - r.width() / 2);
  if (h > 0) r.moveTop(visible.center().y() - r.height() / 2);
  if (r.right() > visible.right()) r.moveLeft(visible.right() - r.width());
  return r;
}

// --- KyMetadataViewController ---

KyMetadataViewController::KyMetadataViewController(std::shared_ptr<const KyMetadataModel> metadata)
    : metadata_(std::move(metadata)) {}

KyMetadataViewController::~KyMetadataViewController() { KyThemeManager::sharedInstance().removeDelegate(this); }

void KyMetadataViewController::loadView() { setView(new KyMetadataView); }

KyMetadataView* KyMetadataViewController::metadataView() { return static_cast<KyMetadataView*>(view()); }

void KyMetadataViewController::viewDidLoad() {
  if (metadata_) metadataView()->setModel(KyMetadataViewModel::viewModelWithMetadata(*metadata_));
  themeChanged(KyUtils::isDarkMode());
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  KyThemeManager::sharedInstance().addDelegate(this, [weak](bool dark) {
    if (auto self = weak.lock()) static_cast<KyMetadataViewController*>(self.get())->themeChanged(dark);
  });
}

void KyMetadataViewController::setMetadata(std::shared_ptr<const KyMetadataModel> metadata) {
  metadata_ = std::move(metadata);
  if (isViewLoaded() && metadata_) metadataView()->setModel(KyMetadataViewModel::viewModelWithMetadata(*metadata_));
}

void KyMetadataViewController::themeChanged(bool dark) {
  KyMetadataView* v = metadataView();
  if (!v) return;
  v->setAutoFillBackground(true);
  QPalette pal = v->palette();
  pal.setColor(QPalette::Window, dark ? QColor(17, 17, 17) : QColor(Qt::white));
  pal.setColor(QPalette::Base, dark ? QColor(17, 17, 17) : QColor(Qt::white));
  v->setPalette(pal);
  v->outlineView()->setPalette(pal);
  v->outlineView()->viewport()->setAutoFillBackground(true);
  v->outlineView()->viewport()->setPalette(pal);
  v->reloadData();
}

// --- KyMetadataWindowController ---

std::shared_ptr<KyMetadataWindowController> KyMetadataWindowController::sharedInstance(
    QWidget* window, std::shared_ptr<const KyMetadataModel> metadata) {
  auto shared = sharedController().lock();
  if (metadata) {
    if (shared) {
      shared->setMetadata(std::move(metadata));
    } else {
      shared = std::make_shared<KyMetadataWindowController>(initialFrame(window), std::move(metadata));
      sharedController() = shared;
    }
    shared->stayAbove(window);
  }
  return shared;
}

void KyMetadataWindowController::stayAbove(QWidget* requester) {
  QWidget* panel = this->window();
  if (!panel || !requester) return;
  QWidget* top = requester->window();
  // A requester never shown has no window on screen to stay above (and making one would move its frame).
  if (top == panel || !top->windowHandle()) return;
  (void)panel->winId();  // the panel's own handle, made now if it was never shown; it is not moved or resized
  if (panel->windowHandle()) panel->windowHandle()->setTransientParent(top->windowHandle());
}

void KyMetadataWindowController::registerOpeners() {
  KyWindowOpeners::shared().showMetadata = [](QWidget* window, const std::string& path) {
    if (auto metadata = sharedInstanceFileName(window, path)) metadata->showWindow();
  };
}

std::shared_ptr<KyMetadataWindowController> KyMetadataWindowController::sharedInstanceFileName(
    QWidget* window, const std::string& fileName) {
  return sharedInstance(window, KyMetadataModel::metadataWithImagePath(fileName));
}

QRectF KyMetadataWindowController::initialFrame(QWidget* originalWindow) {
  std::optional<platform::ScreenInfo> screen;
  QRectF original;
  if (originalWindow) {
    screen = platform::Coordinates::screenOfWindow(originalWindow);
    original = platform::Coordinates::frame(originalWindow);
  }
  if (!screen) screen = platform::Coordinates::mainScreen();
  const QRectF visible = screen ? screen->visibleFrame : QRectF();
  const double x = originalWindow ? original.right() + 28 : visible.right() - kWidth;
  const double y = visible.center().y() - kHeight / 2;
  // Beside a window that reaches the screen's edge there is no room: the window stays on the screen, over the
  // requesting window's right side.
  return platform::Windows::fittedInside(QRectF(x, y, kWidth, kHeight), visible);
}

KyMetadataWindowController::KyMetadataWindowController(const QRectF& frame,
                                                       std::shared_ptr<const KyMetadataModel> metadata)
    : content_(std::make_shared<KyMetadataViewController>(std::move(metadata))) {
  // A floating utility window: title bar without a title, close and minimise buttons, resizable up to 600 wide.
  auto* win = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                       Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
  win->setWindowTitle(QString());
  win->setAutoFillBackground(true);
  QPalette pal = win->palette();
  pal.setColor(QPalette::Window, Qt::white);
  win->setPalette(pal);
  win->setMaximumWidth(600);
  auto* layout = new QVBoxLayout(win);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_->view());
  setWindow(win);
  platform::Coordinates::setFrame(win, frame);
}

KyMetadataWindowController::~KyMetadataWindowController() {
  // The window goes with its controller; the view controller's view belongs to it.
  if (QWidget* w = window()) {
    w->hide();
  }
}

std::shared_ptr<const KyMetadataModel> KyMetadataWindowController::metadata() const { return content_->metadata(); }

void KyMetadataWindowController::setMetadata(std::shared_ptr<const KyMetadataModel> metadata) {
  content_->setMetadata(std::move(metadata));
}

void KyMetadataWindowController::showWindow() {
  content_->setController(shared_from_this());  // held while the window is open
  if (QWidget* w = window()) {
    w->show();
    w->raise();
  }
}

void KyMetadataWindowController::windowWillClose() {
  if (sharedController().lock().get() == this) sharedController().reset();
  // Released on a later turn: the window is still handling its close event.
  auto keep = content_->controller();
  content_->setController(nullptr);
  if (keep) platform::DispatchQueue::main().async([keep] {});
}
