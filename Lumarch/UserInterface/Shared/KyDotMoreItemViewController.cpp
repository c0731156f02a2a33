/*
 * Stacks four children, the tinted back, the image view, the text and a click area, and gives each
 * the tile's full rect. Its user binds a record and a text; a click goes out to two borrowed
 * delegates and the usage report. Theme changes arrive through a callback registered for the
 * tile's lifetime, and the tint is also reapplied on binding and on reuse.
 */
#include "Lumarch/UserInterface/Shared/KyDotMoreItemViewController.h"

#include <QAbstractButton>
#include <QLabel>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/HexColor.h"

KyDotMoreItemViewController::KyDotMoreItemViewController(QWidget* parent) : platform::CollectionViewItem(parent) {
  dotMoreBackView_ = new QWidget(this);
  dotMoreBackView_->setAutoFillBackground(true);
  itemView_ = new KyImageItemView(this);
  dotMoreInfo_ = new QLabel(this);
  dotMoreInfo_->setAlignment(Qt::AlignCenter);
  dotMoreInfo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dotMoreButton_ = new KyClickArea(this);
  // The button is the connection's context and a child of the tile, so the connection ends with
  // it.
  QObject::connect(dotMoreButton_, &QAbstractButton::clicked, dotMoreButton_, [this] { onClickDotMoreButton(); });
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
}

// The registered lambda captures this, so leaving it in the shared manager would let a later theme
// change call into a destroyed tile.
KyDotMoreItemViewController::~KyDotMoreItemViewController() { KyThemeManager::sharedInstance().removeDelegate(this); }

void KyDotMoreItemViewController::setModel(const std::shared_ptr<KyImageItemModel>& model,
                                           std::optional<platform::IndexPath> indexPath) {
  // Returns before indexPath_ is touched, so the old path, text and button stay as they were.
  if (!model) {
    model_.reset();
    return;
  }
  model_ = model;
  indexPath_ = indexPath;
  dotMoreInfo_->show();
  addDotMoreLayer();
  dotMoreButton_->show();
}

void KyDotMoreItemViewController::setDotMoreText(const std::string& text, std::int64_t width) {
  dotMoreInfo_->setText(QString::fromStdString(text));
  updateDotMoreTextSize(width);
}

void KyDotMoreItemViewController::updateDotMoreTextSize(std::int64_t width) {
  dotMoreInfo_->setFont(KyFont::systemFont(KyDotMoreFontSize(width)));
  dotMoreInfo_->update();
}

void KyDotMoreItemViewController::addDotMoreLayer() {
  dotMoreBackView_->show();
  themeChanged(KyUtils::isDarkMode());
}

void KyDotMoreItemViewController::themeChanged(bool dark) {
  // 0.05 * 255 is 12.75, cut to an alpha of 12. The block changes back by reference, so it must
  // have run before the palette is filled below.
  QColor back(0, 0, 0, static_cast<int>(0.05 * 255));
  KyUtils::performThemeBlock([&] {
    if (dark) back = hx_colorWithHexString("#444444");
  });
  QPalette palette = dotMoreBackView_->palette();
  palette.setColor(QPalette::Window, back);
  dotMoreBackView_->setPalette(palette);
  dotMoreBackView_->update();
}

QColor KyDotMoreItemViewController::backColor() const { return dotMoreBackView_->palette().color(QPalette::Window); }

void KyDotMoreItemViewController::onClickDotMoreButton() {
  if (itemDelegate_ && indexPath_) itemDelegate_->showSectionInfo(*indexPath_);
  if (moreDelegate_) moreDelegate_->moreButtonClicked(*this);
  KyReportManager::reportManager().reportWithProtocol(9200, 602);
}

void KyDotMoreItemViewController::onClearOtherSelectedState() { KySelectOnlyCell(this); }

QRect KyDotMoreItemViewController::itemImageFrameInWindow() const { return KyCellFrameInWindow(this); }

void KyDotMoreItemViewController::prepareForReuse() {
  dotMoreInfo_->show();
  dotMoreButton_->show();
  platform::CollectionViewItem::prepareForReuse();
  themeChanged(KyUtils::isDarkMode());
}

void KyDotMoreItemViewController::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  for (QWidget* w : std::initializer_list<QWidget*>{dotMoreBackView_, itemView_, dotMoreInfo_, dotMoreButton_}) {
    w->setGeometry(rect());
  }
  // The click area must end on top, or a sibling that accepts the mouse would take the click.
  dotMoreButton_->raise();
  // Only the tile's own frame changes resize its text.
  updateDotMoreTextSize(width());
}
