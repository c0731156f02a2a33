/*
 * Shows one record as a grid cell: thumbnail, grade buttons, file name, check box, and a day label
 * on hover. setModel binds the record weakly and refreshes the pieces from it, and prepareForReuse
 * lets it go again. Mouse events reach the cell through KyImageItemView, whose delegate it is, and
 * clicks on the grade buttons change the record first and the buttons afterwards. Showing the
 * check box turns off the grade buttons, the context menu and opening by double click. Free
 * helpers at the top find a cell's grid, frame, drag picture and toggled grade.
 */
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/KyGridImages.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// One handler serves all cells; it is made on first use and stays empty until setRightMenuHandler
// fills it.
std::function<void(KyImageItemViewController&)>& rightMenuHandler() {
  static std::function<void(KyImageItemViewController&)> handler;
  return handler;
}

// The day view groups the grid by month (order type 5); only there may a cell show its day.
constexpr std::uint64_t kDayViewOrderType = 5;

}  // namespace

platform::CollectionView* KyCollectionViewOfCell(const QWidget* cell) {
  // The search starts at the parent and climbs to the nearest collection view; a null cell or one
  // outside a grid gives null.
  for (QWidget* w = cell ? cell->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* view = dynamic_cast<platform::CollectionView*>(w)) return view;
  }
  return nullptr;
}

QRect KyCellFrameInWindow(const QWidget* cell) {
  // A cell without a parent has no place in a window and gives an empty rectangle.
  if (!cell->parentWidget() || !cell->window()) return {};
  return QRect(cell->mapTo(cell->window(), QPoint(0, 0)), cell->size());
}

QPixmap KyCellDragImage(const QWidget* cell) {
  QPixmap pixmap(cell->size());
  pixmap.fill(Qt::transparent);
  // render is not const, hence the cast. With DrawChildren alone the cell's own background is left
  // out, so the pixmap stays transparent where no child paints.
  const_cast<QWidget*>(cell)->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  return pixmap;
}

void KySelectOnlyCell(platform::CollectionViewItem* cell) {
  // Replaces the whole selection with this one path.
  if (platform::CollectionView* view = KyCollectionViewOfCell(cell)) view->setSelectionIndexPaths({cell->indexPath()});
}

// Choosing the grade already held clears it: 1000 on 1000 gives 0, while 1000 on 3000 gives 1000.
std::int64_t KyToggledGrade(std::int64_t current, std::int64_t grade) { return current == grade ? 0 : grade; }

void KyApplyGradeTagClick(const std::weak_ptr<KyImageItemModel>& model, KyGradeTagButtons& tags, std::int64_t grade) {
  const auto record = model.lock();
  if (record) record->updateSelfGrade(KyToggledGrade(record->grade(), grade));
  // The grade is read back from the record, so the buttons follow what it now holds; a record that
  // is gone counts as ungraded, 0.
  const std::int64_t now = record ? record->grade() : 0;
  if (grade == KyGradeTagButtons::kGood)
    tags.afterGoodClick(now);
  else
    tags.afterPoorClick(now);
}

// --- KyDayImagesLabel ---

namespace {
constexpr int kDayLabelMinWidth = 63, kDayLabelMinHeight = 13, kDayLabelMargin = 6;
}  // namespace

KyDayImagesLabel::KyDayImagesLabel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground, false);
  setCursor(Qt::PointingHandCursor);
  setFont(KyFont::systemFont(11));
}

// The width depends on the text, so the label is placed again before it repaints.
void KyDayImagesLabel::setDateStr(std::string s) {
  dateStr_ = std::move(s);
  fitInParent();
  update();
}

QSize KyDayImagesLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const int text = metrics.horizontalAdvance(QString::fromStdString(dateStr_));
  // A text 40 wide needs 40 + 12 = 52 and is raised to 63; one 80 wide gives 92.
  return {std::max(kDayLabelMinWidth, text + 2 * kDayLabelMargin), std::max(kDayLabelMinHeight, metrics.height())};
}

void KyDayImagesLabel::fitInParent() {
  const QWidget* cell = parentWidget();
  if (!cell) return;
  const QSize want = sizeHint();
  const int w = std::min(want.width(), cell->width());
  const int h = std::min(want.height(), cell->height());
  // The size is capped by the cell. In a cell 100 wide, a label 63 wide starts at 50 - 31 = 19,
  // its bottom on the cell's bottom edge.
  setGeometry(cell->width() / 2 - w / 2, cell->height() - h, w, h);
}

void KyDayImagesLabel::setTextColor(const QColor& c) {
  textColor_ = c;
  update();
}

void KyDayImagesLabel::paintEvent(QPaintEvent*) {
  // Without a date not even the plate is drawn.
  if (dateStr_.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A rounded plate keeps the date readable over any picture.
  p.setPen(Qt::NoPen);
  p.setBrush(KyUtils::isDarkMode() ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 170));
  p.drawRoundedRect(rect(), 6, 6);
  // A cell narrower than the date: the text shrinks to fit rather than losing its first and last characters.
  QFont font = this->font();
  const QString text = QString::fromStdString(dateStr_);
  const int room = width() - 2;
  // With an 11-point font, an advance of 120 in a room of 90 gives 8.25 points; in a room of 60 it
  // would give 5.5 and is held at 6. The test for a positive advance prevents a division by zero
  // when the label is so narrow that the room is negative.
  if (const int advance = fontMetrics().horizontalAdvance(text); advance > room && advance > 0)
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * room / advance));
  p.setFont(font);
  p.setPen(textColor_);
  p.drawText(rect(), Qt::AlignCenter, text);
}

void KyDayImagesLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onClick) {
    // A copy: the click may drop this label (its owner clears onClick), and the callable must outlive its call.
    const auto click = onClick;
    event->accept();
    click();
    return;
  }
  event->ignore();
}

// --- KyImageItemViewController ---

void KyImageItemViewController::setRightMenuHandler(std::function<void(KyImageItemViewController&)> handler) {
  rightMenuHandler() = std::move(handler);
}

KyImageItemViewController::KyImageItemViewController(QWidget* parent) : platform::CollectionViewItem(parent) {
  itemView_ = new KyImageItemView(this);
  itemView_->setDelegate(this);
  // The picture and the file name are children of the tracking view, so moving onto them does not
  // count as leaving it.
  imageView_ = new KyAsyncImageView(itemView_);
  imageView_->setContentMode(0);
  imageView_->setCanSelected(true);
  imageView_->setBorderWidth(4);
  imageView_->setBorderColor(KyColor::colorWithRed(0, 90, 217, 1));
  fileNameLabel_ = new QLabel(itemView_);
  fileNameLabel_->setWordWrap(true);  // up to two lines: the label's height is two lines
  fileNameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  fileNameLabel_->setFont(KyFont::systemFont(11));
  fileNameLabel_->hide();
  tags_ = std::make_unique<KyGradeTagButtons>(
      imageView_, this, [this] { onTagButtonClicked(); }, [this] { onTagBadButtonClicked(); });

  // The grade buttons depend on the thumbnail size class, so a change of it refreshes them. The
  // observer is registered under this cell and captures it, so the destructor must remove it.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_UpdateRowItemCountNotification, nullptr, [this](const platform::Notification&) { updateTagButton(); });
  // A record shown as a placeholder (no picture) loses the neutral border.
  imageView_->setNeedVideoInfoObserver([this](bool need) {
    if (!need) imageView_->setIsNeedBolder(false);
  });

  checkBox_ = new QLabel(imageView_);
  checkBox_->setObjectName("checkBox");
  checkBox_->setScaledContents(true);
  checkBox_->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click anywhere on the cell ticks it
  checkBox_->hide();

  moreLabel_ = new QLabel(this);
  moreLabel_->hide();
  moreLabel_->setFont(KyFont::systemFont(13));
  moreLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = moreLabel_->palette();
  // 0.7 × 255 is cut to 178. This colour is the fallback that the theme block below overwrites,
  // and the palette is applied only after both.
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0, static_cast<int>(0.7 * 255)));
  KyUtils::performThemeBlock([&] { palette.setColor(QPalette::WindowText, KyColor::namedColor("TreeTextColor")); });
  moreLabel_->setPalette(palette);
}

// The observers and the delegate hold plain pointers to this cell. Qt deletes child widgets only
// in the base destructor, after this class's members are gone, so the links are cut here first.
KyImageItemViewController::~KyImageItemViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  imageView_->setNeedVideoInfoObserver(nullptr);
  itemView_->setDelegate(nullptr);
}

std::int64_t KyImageItemViewController::grade() const {
  // An expired record reads as ungraded.
  auto model = model_.lock();
  return model ? model->grade() : 0;
}

void KyImageItemViewController::setModel(const std::shared_ptr<KyImageItemModel>& model,
                                         std::optional<platform::IndexPath>) {
  // A null model clears the picture and the record and returns early; the tags, file name and
  // layout are not touched.
  if (!model) {
    imageView_->setImageWithImageModel(nullptr);
    model_.reset();
    return;
  }
  // The record must be stored before updateTagButton, which reads its grade through model_.
  // needShowTagButton_ is also settled before that call, so files on an external device get no
  // grade buttons.
  model_ = model;
  hiddenFigureMenu_ = true;
  modelNeedChanged_ = false;
  if (model->isExternalDeviceFile()) needShowTagButton_ = false;
  updateTagButton();
  imageView_->setImageWithImageModel(model);
  fileNameLabel_->setText(KyString::wrappableAnywhere(model->fileName()));
  fileNameLabel_->setVisible(showFileName_);
  layoutPieces();
}

void KyImageItemViewController::setMoreLabelText(const std::string& text) {
  moreLabel_->setText(QString::fromStdString(text));
  fileNameLabel_->clear();
  layoutLabel();
}

void KyImageItemViewController::updateTagButton() { tags_->update(grade(), KyGradeTagButtons::allowed(needShowTagButton_)); }

void KyImageItemViewController::updateTagButtonState() {
  tags_->updateState(grade(), KyGradeTagButtons::allowed(needShowTagButton_));
}

QMenu* KyImageItemViewController::itemMenu() {
  if (!itemMenu_) itemMenu_ = new QMenu(this);
  return itemMenu_;
}

QRect KyImageItemViewController::itemImageFrameInWindow() const { return KyCellFrameInWindow(this); }

QPixmap KyImageItemViewController::draggingImageComponents() const { return KyCellDragImage(this); }

void KyImageItemViewController::onClearOtherSelectedState() { KySelectOnlyCell(this); }

void KyImageItemViewController::setSelected(bool selected) {
  // The cell that carries the "more" label takes neither selection nor highlight.
  if (cellType_ == kCellMore) return;
  platform::CollectionViewItem::setSelected(selected);
  imageView_->setSelected(selected);
  // From prepareForReuse until the next setModel the flag is true, so selection changes on a
  // recycled cell are not written to a record.
  if (!modelNeedChanged_) {
    if (auto model = model_.lock()) model->setSelected(selected);
  }
  updateCheckBox();
}

void KyImageItemViewController::setShowCheckBox(bool show) {
  showCheckBox_ = show;
  // Check box and grade buttons exclude each other; hiding the box allows the buttons again.
  needShowTagButton_ = !show;
  if (show) tags_->hideBoth();
  updateCheckBox();
  layoutPieces();
}

void KyImageItemViewController::updateCheckBox() {
  const std::string name = !showCheckBox_ ? std::string() : isSelected() ? "backup_cb_on" : "backup_cb_off";
  // The image name doubles as the last drawn state, empty meaning no box. An unchanged state
  // returns early and saves loading the image again.
  if (name == checkBoxImageName_) return;
  checkBoxImageName_ = name;
  checkBox_->setVisible(showCheckBox_);
  if (showCheckBox_) {
    checkBox_->setPixmap(QPixmap::fromImage(KyGridImages::imageNamed(name)));
    checkBox_->raise();
  }
}

void KyImageItemViewController::setHighlightState(int state) {
  if (cellType_ == kCellMore) return;
  highlighted_ = state == 1;
  update();
  // State 1 makes the thumbnail look selected without changing the selection; any other state goes
  // back to the real one.
  imageView_->setSelected(highlighted_ ? true : isSelected());
}

void KyImageItemViewController::prepareForReuse() {
  platform::CollectionViewItem::prepareForReuse();
  // Set before the picture and record are cleared, and lifted again by setModel.
  modelNeedChanged_ = true;
  hiddenFigureMenu_ = true;
  highlighted_ = false;
  imageView_->setIsNeedVideoInfo(true);
  imageView_->setCanSelected(true);
  imageView_->setImageWithImageModel(nullptr);
  imageView_->reuseForBolder();
  // The record goes with the reuse, so a menu or a key on a recycled cell can never act on the file it showed.
  model_.reset();
  tags_->good();
  tags_->hideBoth();
  showCheckBox_ = false;
  updateCheckBox();
  dropBottomHoverButton();
}

// Returns true on both paths, so the tracking view accepts the event and the grid does not get it.
// The cell becomes the sole selection before the click delegate and the record are told.
bool KyImageItemViewController::onDoubleClick(KyImageItemView&) {
  if (showCheckBox_) return true;  // while ticking, a double click is two ticks, never an opening
  onClearOtherSelectedState();
  if (clickDelegate_) clickDelegate_->doubleClicked(*this);
  if (auto model = model_.lock()) model->showImage();
  return true;
}

void KyImageItemViewController::onMouseHover(bool inside) {
  auto model = model_.lock();
  const bool allowed = KyGradeTagButtons::allowed(needShowTagButton_);
  if (allowed) tags_->hover(grade(), inside, allowed);
  // Outside the day view the flag is cleared on the first hover, and this method does not set it
  // again.
  if (KySetting::sharedInstance().imageSetOrderType() != kDayViewOrderType) canShowDailyImagesCount_ = false;
  if (canShowDailyImagesCount()) {
    if (inside) {
      // A record that is gone or has no creation date makes no label, which is why the pointer is
      // tested before its visibility is set.
      std::optional<std::string> title = model ? model->createdDateStringCN() : std::nullopt;
      if (title) {
        KyDayImagesLabel* label = configBottomHoverButton();
        label->setDateStr(*title);
        label->setTextColor(KyUtils::isDarkMode() ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 178));
      }
    }
    if (bottomHoverButton_) bottomHoverButton_->setVisible(inside);
  }
  if (!inside) {
    // Where the page does not want grade buttons they are dropped on exit; otherwise hover has
    // already updated them. The day label is dropped on every exit and built again on the next
    // entry.
    if (!needShowTagButton_) tags_->drop();
    dropBottomHoverButton();
  }
}

void KyImageItemViewController::onShowRightMenu() {
  if (showCheckBox_) return;  // ticking has no context menu
  if (rightMenuHandler()) rightMenuHandler()(*this);
}

void KyImageItemViewController::onTagButtonClicked() {
  // Clicks on the grade buttons are ignored while the check box is shown.
  if (!showCheckBox_) KyApplyGradeTagClick(model_, *tags_, KyGradeTagButtons::kGood);
}

void KyImageItemViewController::onTagBadButtonClicked() {
  if (!showCheckBox_) KyApplyGradeTagClick(model_, *tags_, KyGradeTagButtons::kPoor);
}

void KyImageItemViewController::openDayImages() {
  KyReportManager::reportManager().reportWithProtocol(9200, 604);
  // Opening the day needs both a delegate and an index path; without either only the report is
  // sent.
  if (itemDelegate_ && indexPath_) itemDelegate_->showdayInfo(*indexPath_);
}

KyDayImagesLabel* KyImageItemViewController::configBottomHoverButton() {
  if (!bottomHoverButton_) {
    // Inside the hover-tracking view, so that moving onto the label is not leaving the cell: as a sibling the
    // label's own Enter made the view report an exit, the exit dropped the label under the mouse and the press
    // then fell through to the grid, which selected the cell instead of opening its day.
    bottomHoverButton_ = new KyDayImagesLabel(itemView_);
    bottomHoverButton_->setTextColor(KyUtils::isDarkMode() ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 178));
    bottomHoverButton_->onClick = [this] { openDayImages(); };
    // Qt keeps a child hidden when it is added to a parent already on screen, until show is
    // called.
    bottomHoverButton_->show();
  }
  // Centred on the cell's bottom edge.
  bottomHoverButton_->fitInParent();
  bottomHoverButton_->raise();
  return bottomHoverButton_;
}

void KyImageItemViewController::dropBottomHoverButton() {
  if (!bottomHoverButton_) return;
  // It may be the widget whose click is being delivered right now: hide it at once, delete it once that is over.
  bottomHoverButton_->hide();
  bottomHoverButton_->onClick = nullptr;
  // The pointer is cleared at once although the widget lives until the event loop runs, so the
  // next hover makes a new label and never touches the dying one.
  bottomHoverButton_->deleteLater();
  bottomHoverButton_ = nullptr;
}

void KyImageItemViewController::layoutLabel() {
  if (cellType_ != kCellMore) {
    moreLabel_->hide();
    return;
  }
  moreLabel_->show();
  // The size must fit the text before the centre is computed from it.
  moreLabel_->adjustSize();
  // The cells are square: half the width is the middle.
  moreLabel_->move((width() - moreLabel_->width()) / 2, width() / 2 - moreLabel_->height() / 2);
  moreLabel_->raise();
}

void KyImageItemViewController::layoutPieces() {
  itemView_->setGeometry(rect());
  const int side = std::min(width(), height());
  // The picture takes a square and the file name the height left over. A 160 × 190 cell showing
  // its name gives a 160 × 160 picture and a label 30 high at y 160; a cell wider than tall, or
  // one without a name, leaves the label no height.
  const int labelHeight = showFileName_ ? std::max(0, height() - side) : 0;
  imageView_->setGeometry(0, 0, width(), height() - labelHeight);
  fileNameLabel_->setGeometry(0, height() - labelHeight, width(), labelHeight);
  // The buttons live in the thumbnail view, so they are placed after it has its new size.
  tags_->place();
  // The check box: 22 points in the thumbnail's top-right corner, 6 points in.
  constexpr int kCheckBoxSide = 22, kCheckBoxInset = 6;
  // The position is relative to the thumbnail, not the cell: with a width of 160 the box starts at
  // 160 - 22 - 6 = 132.
  checkBox_->setGeometry(imageView_->width() - kCheckBoxSide - kCheckBoxInset, kCheckBoxInset, kCheckBoxSide,
                         kCheckBoxSide);
  if (bottomHoverButton_) bottomHoverButton_->fitInParent();
  layoutLabel();
}

void KyImageItemViewController::resizeEvent(QResizeEvent* event) {
  // The pieces are placed by hand, not by a Qt layout, so each resize has to run layoutPieces.
  platform::CollectionViewItem::resizeEvent(event);
  layoutPieces();
}

void KyImageItemViewController::paintEvent(QPaintEvent*) {
  // The thumbnail view draws the selection border; the cell itself draws nothing.
}
