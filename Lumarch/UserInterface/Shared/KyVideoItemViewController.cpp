/*
 * Runs one grid cell that shows a video, an image or a "more" tile, with the duration strip, type
 * icon and grade tags over the picture. setModel keeps the record weakly, picks the visible pieces
 * by node type and ends in layoutPieces, which also runs on every resize. Selection goes to the
 * image view and on to the record, except between prepareForReuse and the next new record. Clicks
 * on the tile and on the day label go to the item delegate with the stored index path. Child views
 * and the notification centre call back into the cell, so the destructor cuts those ties first.
 */
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyDurationBadge.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/KyGridImages.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"

// The strip under the duration: a gradient from clear at the top to black at 30 % at the bottom, or one colour.
class KyGradientStrip : public QWidget {
 public:
  using QWidget::QWidget;
  void setColors(QColor top, QColor bottom) {
    top_ = top;
    bottom_ = bottom;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The end point comes from the current height at each paint, so a resize needs no new gradient
    // from outside.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, top_);
    g.setColorAt(1, bottom_);
    p.fillRect(rect(), g);
  }

 private:
  QColor top_ = Qt::transparent;
  QColor bottom_ = Qt::transparent;
};

namespace {

// One handler serves all cells. It is returned by reference, so setRightMenuHandler replaces the
// same object that onShowRightMenu calls; being a local static, it is made on first use.
std::function<void(KyVideoItemViewController&)>& videoRightMenuHandler() {
  static std::function<void(KyVideoItemViewController&)> handler;
  return handler;
}

constexpr std::uint64_t kDayViewOrderType = 5;
// Shared by the strip, the duration inside it and the icon centred on it; layoutPieces relies on
// the three agreeing.
constexpr int kStripHeight = 24;

}  // namespace

// --- KyDurationBadge ---

QSize KyDurationBadge::sizeHint() const {
  // Rounded up in the same way as in paintEvent, so a badge of this size holds its whole text: an
  // advance of 30.2 gives 31 plus the padding on both sides.
  const QFontMetricsF metrics(font());
  return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kPadding,
               static_cast<int>(std::ceil(metrics.height())) + 2);
}

void KyDurationBadge::paintEvent(QPaintEvent*) {
  // Without this, an empty text would still draw a small dark box as wide as the padding.
  if (text().isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font());
  // Measured in fractions of a pixel: a whole-pixel width rounds the text's own width down, and the text is then
  // cut short ("12…") in a badge made to hold it.
  const QFontMetricsF metrics(font());
  // The widget's own size is the upper limit. Only when it is narrower than the text needs does
  // elidedText below shorten anything.
  const qreal w = std::min<qreal>(width(), std::ceil(metrics.horizontalAdvance(text())) + 2 * kPadding);
  const qreal h = std::min<qreal>(height(), std::ceil(metrics.height()) + 2);
  // The box sits at the left and is centred vertically: 17 high in a widget of 24, it starts at
  // 3.5.
  const QRectF badge(0, (height() - h) / 2.0, w, h);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawRoundedRect(badge, 3, 3);
  p.setPen(Qt::white);
  p.drawText(badge.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignCenter,
             metrics.elidedText(text(), Qt::ElideRight, w - 2 * kPadding));
}

// One point more for each full 10 pixels above 100, by integer division: 100 and 109 give 12, 110
// gives 13, 250 gives 27. There is no upper limit.
int KyDotMoreFontSize(std::int64_t width) { return width <= 100 ? 12 : static_cast<int>(12 + (width - 100) / 10); }

// --- KyDayVideoLabel ---

KyDayVideoLabel::KyDayVideoLabel(QWidget* parent) : KyDayImagesLabel(parent) {
  setTextColor(QColor(88, 88, 88));
}

// No colour means the grey set by the constructor; color_ then stays empty, which keeps "none
// chosen" apart from a chosen grey.
void KyDayVideoLabel::setColor(std::optional<QColor> c) {
  color_ = c;
  setTextColor(c.value_or(QColor(88, 88, 88)));
}

// --- KyVideoItemViewController ---

void KyVideoItemViewController::setRightMenuHandler(std::function<void(KyVideoItemViewController&)> handler) {
  videoRightMenuHandler() = std::move(handler);
}

KyVideoItemViewController::KyVideoItemViewController(QWidget* parent) : platform::CollectionViewItem(parent) {
  itemView_ = new KyImageItemView(this);
  itemView_->setDelegate(this);
  imageView_ = new KyAsyncImageView(itemView_);
  imageView_->setContentMode(0);
  imageView_->setCanSelected(true);
  imageView_->setBorderWidth(4);
  imageView_->setBorderColor(KyColor::colorWithRed(0, 90, 217, 1));

  // The duration badge is a child of this strip, so hiding the strip hides the duration too. The
  // icon is a child of the image view and has to be hidden separately.
  videoInfoView_ = new KyGradientStrip(imageView_);
  // Lets the mouse through to the views below, as the picture must still get clicks under the
  // overlay.
  videoInfoView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoInfoView_->hide();
  timeInfoView_ = new KyDurationBadge(videoInfoView_);
  timeInfoView_->setObjectName(QStringLiteral("timeInfoView"));
  timeInfoView_->setFont(KyFont::systemFont(12));
  timeInfoView_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  videoIcon_ = new QLabel(imageView_);
  videoIcon_->setScaledContents(true);  // the badge scales on both axes
  videoIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoIcon_->hide();

  // The pieces of the "more" tile are children of the cell itself, beside itemView_, so
  // layoutPieces has to raise them above it.
  dotMoreBackView_ = new QWidget(this);
  dotMoreBackView_->setAutoFillBackground(true);
  dotMoreBackView_->hide();
  dotMoreInfo_ = new QLabel(this);
  dotMoreInfo_->setAlignment(Qt::AlignCenter);
  dotMoreInfo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dotMoreInfo_->hide();
  dotMoreButton_ = new KyClickArea(this);
  dotMoreButton_->hide();
  QObject::connect(dotMoreButton_, &QAbstractButton::clicked, dotMoreButton_, [this] { onClickDotMoreButton(); });

  fileNameLabel_ = new QLabel(itemView_);
  fileNameLabel_->setWordWrap(true);  // up to two lines, as the photo cell's
  fileNameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  fileNameLabel_->setFont(KyFont::systemFont(11));
  fileNameLabel_->hide();
  tags_ = std::make_unique<KyGradeTagButtons>(
      imageView_, this, [this] { onTagButtonClicked(); }, [this] { onTagBadButtonClicked(); });

  // The notice concerns the number of items in a row, which decides the size of the video icon;
  // updateTagButton refreshes that along with the tags.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) { updateTagButton(); });
  if (imageView_->isNeedVideoInfo()) {
    updateVideoIcon();
  } else {
    videoIcon_->hide();
  }
  imageView_->setNeedVideoInfoObserver([this](bool need) { videoInfoChanged(need); });
}

// Qt deletes the child views in the base destructor, after this body. Their callbacks are
// therefore cleared here, while the cell is still whole.
KyVideoItemViewController::~KyVideoItemViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  imageView_->setNeedVideoInfoObserver(nullptr);
  itemView_->setDelegate(nullptr);
}

QWidget* KyVideoItemViewController::videoInfoView() const { return videoInfoView_; }

// A record that is missing or already freed reads as grade 0.
std::int64_t KyVideoItemViewController::grade() const {
  auto model = model_.lock();
  return model ? model->grade() : 0;
}

void KyVideoItemViewController::setModel(const std::shared_ptr<KyImageItemModel>& model,
                                         std::optional<platform::IndexPath> indexPath) {
  // No record only empties the picture and drops the reference; the pieces are not laid out again.
  if (!model) {
    imageView_->setImageWithImageModel(nullptr);
    model_.reset();
    return;
  }
  // Setting the same record again does nothing, not even with another index path. prepareForReuse
  // drops the record, so a reused cell can take the same one again in full.
  if (model_.lock() == model) return;
  model_ = model;
  hiddenDeleteMenu_ = false;
  // From here on, selection changes are written to the record again.
  modelNeedChanged_ = false;
  // Files on an external device get no grade tags. The flag has to be set before updateTagButton,
  // which reads it; that call also needs model_ in place for the grade.
  if (model->isExternalDeviceFile()) needShowTagButton_ = false;
  updateTagButton();
  fileNameLabel_->setText(KyString::wrappableAnywhere(model->fileName()));
  fileNameLabel_->setVisible(showFileName_);
  if (model->nodeType() == KyImageItemModel::kNodeTypeVideo) {
    imageView_->setVideoCoverWithImageModel(model);
    videoInfoView_->show();
    timeInfoView_->show();
    if (imageView_->isNeedVideoInfo()) {
      // Called after the strip is shown, because it hides the strip again when the duration is
      // unknown.
      addVideoInfoView();
      updateVideoIcon();
      videoIcon_->show();
    } else {
      videoInfoView_->hide();
    }
    dotMoreInfo_->hide();
  } else {
    videoInfoView_->hide();
    timeInfoView_->hide();
    dotMoreInfo_->hide();
    videoIcon_->hide();
    imageView_->setImageWithImageModel(model);
  }
  dotMoreBackView_->hide();
  dotMoreButton_->hide();
  // A placeholder has been through the non-video branch above, which hid the tile's text; this
  // block turns the tile's pieces on and stores the index path that the button will report.
  // Selecting it is switched off until prepareForReuse allows it again.
  if (model->nodeType() == KyImageItemModel::kNodeTypePlaceholder) {
    indexPath_ = indexPath;
    imageView_->setCanSelected(false);
    dotMoreInfo_->show();
    addDotMoreLayer();
    timeInfoView_->hide();
    dotMoreButton_->show();
  }
  layoutPieces();
}

void KyVideoItemViewController::addVideoInfoView() {
  if (!imageView_->isNeedVideoInfo()) {
    videoInfoView_->hide();
    timeInfoView_->clear();
    return;
  }
  // Alpha is 0.3 * 255 = 76.5, cut to 76.
  videoInfoView_->setColors(QColor(0, 0, 0, 0), QColor(0, 0, 0, static_cast<int>(0.3 * 255)));
  auto model = model_.lock();
  std::optional<std::string> text;
  if (model) {
    // The video node's play time comes first; the record's own length string is used only if there
    // is no node or the node has no time.
    auto node = model->videoNode();
    text = node ? node->playTime() : std::nullopt;
    if (!text) text = model->videoTimeLengthString();
  }
  // "----" counts as an unknown duration: the whole strip goes, so that no dark band is left
  // without a text.
  if (!text || *text == "----") {
    videoInfoView_->hide();
    return;
  }
  timeInfoView_->setText(QString::fromStdString(*text));
  timeInfoView_->show();
  videoInfoView_->show();
}

// Chooses only the picture; showing and hiding the icon is left to the callers. Records that are
// not videos keep whatever icon was set.
void KyVideoItemViewController::updateVideoIcon() {
  auto model = model_.lock();
  if (!model || model->nodeType() != KyImageItemModel::kNodeTypeVideo) return;
  switch (platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind")) {
    case 0: videoIconName_ = "videoIcon_small"; break;
    case 2: videoIconName_ = "videoIcon_big"; break;
    case 3: videoIconName_ = "videoIcon_bigger"; break;
    // Takes 1 and any value not listed above.
    default: videoIconName_ = "videoIcon_middle"; break;
  }
  videoIcon_->setPixmap(QPixmap::fromImage(KyGridImages::imageNamed(videoIconName_)));
}

// Called by the image view when its need for video details changes. addVideoInfoView may still
// leave the strip hidden if the duration is unknown.
void KyVideoItemViewController::videoInfoChanged(bool need) {
  if (need) {
    addVideoInfoView();
    videoIcon_->show();
  } else {
    videoInfoView_->hide();
    videoIcon_->hide();
    imageView_->setIsNeedBolder(false);
  }
}

void KyVideoItemViewController::addDotMoreLayer() {
  // The strip is made clear so that its gradient does not darken the tile.
  videoInfoView_->setColors(Qt::transparent, Qt::transparent);
  QPalette palette = dotMoreBackView_->palette();
  // The constructor turned on autoFillBackground, so this palette colour is what fills the tile:
  // 0.05 * 255 = 12.75, cut to an alpha of 12.
  palette.setColor(QPalette::Window, QColor(0, 0, 0, static_cast<int>(0.05 * 255)));
  dotMoreBackView_->setPalette(palette);
  dotMoreBackView_->show();
}

void KyVideoItemViewController::setDotMoreText(const std::string& text, std::int64_t width) {
  dotMoreInfo_->setText(QString::fromStdString(text));
  QPalette palette = dotMoreInfo_->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0, static_cast<int>(0.3 * 255)));
  dotMoreInfo_->setPalette(palette);
  updateDotMoreTextSize(width);
}

// The size follows the given width, not the cell's own: 160 gives a font of 18. It has to be
// called again when the cells change size.
void KyVideoItemViewController::updateDotMoreTextSize(std::int64_t width) {
  dotMoreInfo_->setFont(KyFont::systemFont(KyDotMoreFontSize(width)));
  dotMoreInfo_->update();
}

void KyVideoItemViewController::onClickDotMoreButton() {
  auto model = model_.lock();
  // The record is held weakly and may be gone by the time of the click, so the node type is
  // checked again here and not taken from the button being visible.
  if (model && model->nodeType() == KyImageItemModel::kNodeTypePlaceholder && itemDelegate_ && indexPath_) {
    itemDelegate_->showSectionInfo(*indexPath_);
  }
}

// Also refreshes the video icon, since the row-count notice arrives here; updateTagButtonState
// leaves the icon alone.
void KyVideoItemViewController::updateTagButton() {
  tags_->update(grade(), KyGradeTagButtons::allowed(needShowTagButton_));
  if (imageView_->isNeedVideoInfo()) {
    updateVideoIcon();
  } else {
    videoIcon_->hide();
  }
}

void KyVideoItemViewController::updateTagButtonState() {
  tags_->updateState(grade(), KyGradeTagButtons::allowed(needShowTagButton_));
}

// Made on first request and owned by itemView_. Each call fits it to its parent and raises it
// again, so it ends up above siblings added or raised since.
KyDayVideoLabel* KyVideoItemViewController::dailyCountNew() {
  if (!dailyCountNew_) {
    dailyCountNew_ = new KyDayVideoLabel(itemView_);  // inside the hover-tracking view, as the image cell's label
    dailyCountNew_->onClick = [this] { openDayImages(); };
  }
  dailyCountNew_->fitInParent();
  dailyCountNew_->raise();
  return dailyCountNew_;
}

QMenu* KyVideoItemViewController::itemMenu() {
  // The cell is the menu's parent and deletes it; one menu is kept for the cell's whole life.
  if (!itemMenu_) itemMenu_ = new QMenu(this);
  return itemMenu_;
}

QRect KyVideoItemViewController::itemImageFrameInWindow() const { return KyCellFrameInWindow(this); }

QPixmap KyVideoItemViewController::draggingImageComponents() const { return KyCellDragImage(this); }

void KyVideoItemViewController::onClearOtherSelectedState() { KySelectOnlyCell(this); }

void KyVideoItemViewController::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  imageView_->setSelected(selected);
  // While the cell waits for a new record, a change of selection stays in the cell, so clearing a
  // reused cell does not deselect a file.
  if (!modelNeedChanged_) {
    if (auto model = model_.lock()) model->setSelected(selected);
  }
}

// Only state 1 counts as highlighted. With any other state the picture goes back to the cell's
// real selection, so a passing highlight never reaches the record.
void KyVideoItemViewController::setHighlightState(int state) {
  highlighted_ = state == 1;
  update();
  imageView_->setSelected(highlighted_ ? true : isSelected());
}

void KyVideoItemViewController::prepareForReuse() {
  // Raised first, so that a selection change during the steps below is not written to the old
  // record.
  modelNeedChanged_ = true;
  hiddenDeleteMenu_ = false;
  highlighted_ = false;
  videoIcon_->hide();
  imageView_->setIsNeedVideoInfo(true);
  // Undoes the ban that setModel puts on a "more" tile.
  imageView_->setCanSelected(true);
  imageView_->setImageWithImageModel(nullptr);
  imageView_->reuseForBolder();
  timeInfoView_->clear();
  // Hidden after setIsNeedVideoInfo(true) above, whose observer can show the strip and the
  // duration again.
  videoInfoView_->hide();
  timeInfoView_->hide();
  // The record goes with the reuse, so nothing can act on the file the cell showed before.
  model_.reset();
  platform::CollectionViewItem::prepareForReuse();
}

// Selects this cell alone before opening the file. It returns true even when the record is gone.
bool KyVideoItemViewController::onDoubleClick(KyImageItemView&) {
  onClearOtherSelectedState();
  if (auto model = model_.lock()) model->showImage();
  return true;
}

void KyVideoItemViewController::onMouseHover(bool inside) {
  const bool allowed = KyGradeTagButtons::allowed(needShowTagButton_);
  if (allowed) tags_->hover(grade(), inside, allowed);
  // Tested before dailyCountNew(), which would otherwise create a label in views that never show
  // one.
  if (KySetting::sharedInstance().imageSetOrderType() != kDayViewOrderType) canShowDailyImagesCount_ = false;
  if (!canShowDailyImagesCount_) return;
  auto model = model_.lock();
  // A "more" tile has no day.
  if (model && model->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return;
  if (inside) {
    std::optional<std::string> title = model ? model->createdDateStringCN() : std::nullopt;
    if (title) {
      // White on the dark theme; on the light one black at 178 of 255, about 70 %.
      const QColor color = KyUtils::isDarkMode() ? QColor(Qt::white) : QColor(0, 0, 0, 178);
      KyDayVideoLabel* label = dailyCountNew();
      label->setDateStr(*title);
      label->setColor(color);
    }
  }
  // Runs for both directions: entering shows the label, leaving hides it.
  dailyCountNew()->setVisible(inside);
  dotMoreBackView_->hide();
}

void KyVideoItemViewController::onShowRightMenu() {
  // With no handler set, a right click does nothing.
  if (videoRightMenuHandler()) videoRightMenuHandler()(*this);
}

// Both tag buttons go through the same helper and differ only in the grade they pass.
void KyVideoItemViewController::onTagButtonClicked() { KyApplyGradeTagClick(model_, *tags_, KyGradeTagButtons::kGood); }

void KyVideoItemViewController::onTagBadButtonClicked() { KyApplyGradeTagClick(model_, *tags_, KyGradeTagButtons::kPoor); }

void KyVideoItemViewController::openDayImages() {
  // Without a delegate or an index path the click on the day label is dropped.
  if (itemDelegate_ && indexPath_) itemDelegate_->showdayInfo(*indexPath_);
}

void KyVideoItemViewController::layoutPieces() {
  itemView_->setGeometry(rect());
  const int side = std::min(width(), height());
  // The name gets the height left over below a square picture: a cell of 160 x 200 gives it 40 and
  // the picture 160 x 160. With names off it gets 0 and the picture fills all 200. A cell wider
  // than high leaves nothing for the name.
  const int labelHeight = showFileName_ ? std::max(0, height() - side) : 0;
  imageView_->setGeometry(0, 0, width(), height() - labelHeight);
  videoInfoView_->setGeometry(0, imageView_->height() - kStripHeight, imageView_->width(), kStripHeight);
  // Inset by 6 on both sides; max keeps a very narrow cell from giving a negative width.
  timeInfoView_->setGeometry(6, 0, std::max(0, videoInfoView_->width() - 12), kStripHeight);
  // An eighth of the width, held between 16 and 28: 100 gives 16, 160 gives 20, 300 gives 28.
  const int badge = std::max(16, std::min(28, width() / 8));
  // Centred on the strip's middle line, 6 from the right edge: in a 160 x 160 picture the 20 wide
  // icon sits at x = 134, y = 138.
  videoIcon_->setGeometry(imageView_->width() - badge - 6, imageView_->height() - kStripHeight / 2 - badge / 2,
                          badge, badge);
  fileNameLabel_->setGeometry(0, height() - labelHeight, width(), labelHeight);
  dotMoreBackView_->setGeometry(imageView_->geometry());
  dotMoreInfo_->setGeometry(imageView_->geometry());
  dotMoreButton_->setGeometry(imageView_->geometry());
  // The order matters: background, text, then the button on top, where it gets the clicks.
  dotMoreBackView_->raise();
  dotMoreInfo_->raise();
  dotMoreButton_->raise();
  // Comes after the picture has its new geometry, since the tags lie on it.
  tags_->place();
  // Tests the pointer and does not call dailyCountNew(), so a layout never creates the label.
  if (dailyCountNew_) dailyCountNew_->fitInParent();
}

void KyVideoItemViewController::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  layoutPieces();
}

// Left empty because the child views draw the whole cell.
void KyVideoItemViewController::paintEvent(QPaintEvent*) {}
