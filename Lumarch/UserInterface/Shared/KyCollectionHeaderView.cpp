/*
 * Fills and places the labels and buttons that head the grid sections. Each update writes the
 * texts first, which also resizes the labels, and then lays the pieces out from left to right,
 * since each position depends on the width of the piece before it. The month and sort headers hold
 * their image set weakly and read it again when a refresh is posted; the month header also follows
 * the places of its own set. Button clicks go to a borrowed delegate, and are dropped when there
 * is none. Reuse empties the texts and lets go of the set, so a header has to be given its set and
 * configured again afterwards.
 */
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"

#include <QLabel>
#include <QPainter>

#include <cstdio>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/KyGridImages.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/system/ByteCountFormatter.h"

namespace {

// The inset of the titles on the left and of the buttons on the right.
constexpr int kMargin = 16;
constexpr int kPlacesSpacing = 19;  // between the places and the count once there are places

QLabel* makeLabel(QWidget* parent, double size) {
  auto* label = new QLabel(parent);
  label->setFont(KyFont::systemFont(size));
  // Lets clicks on the text pass through to the header behind it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// `pattern` must take exactly one double. Output beyond 63 bytes is cut off, not overrun.
std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

void setText(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  // The layout reads the label's right edge to place the next piece, so the label must take the
  // size of its new text before any layout runs.
  label->adjustSize();
}

void styleBlueButton(WkHoverButton* button) {
  button->setTitleColor(KyColor::colorWithRed(0, 124, 247, 1));
  button->setTitleFont(KyFont::fontWithName("Arial", 14));
  button->setLeftMargin(0);
}

}  // namespace

std::string KyHeaderCountText(const char* pattern, std::int64_t count) {
  char buffer[64];
  // The pattern must hold exactly one %ld, and the cast gives it the type it expects. "%ld 项" with
  // 12 gives "12 项".
  std::snprintf(buffer, sizeof buffer, pattern, static_cast<long>(count));
  return buffer;
}

// --- KyCollectionHeaderView ---

KyCollectionHeaderView::KyCollectionHeaderView(QWidget* parent) : platform::CollectionReusableView(parent) {
  sectionTitle_ = makeLabel(this, 16);
  locationsLabel_ = makeLabel(this, 12);
  sectionImagesCount_ = makeLabel(this, 12);
  openAllButton_ = new WkHoverButton(this);
  styleBlueButton(openAllButton_);
  openAllButton_->setWkHoverButtonDisplayType(1);
  // Both buttons start hidden; the full updateHeader decides whether they show.
  openAllButton_->hide();
  QObject::connect(openAllButton_, &QAbstractButton::clicked, this, [this] { openOrCloseAll(); });
  exportGoodButton_ = new WkHoverButton(this);
  exportGoodButton_->setLeftMargin(10);
  exportGoodButton_->setTitleColor(KyColor::colorWithRed(153, 153, 153, 1));
  exportGoodButton_->setTitleHoverColor(KyColor::colorWithRed(0, 118, 255, 1));
  exportGoodButton_->setWkHoverButtonDisplayType(3);
  exportGoodButton_->hide();
  QObject::connect(exportGoodButton_, &QAbstractButton::clicked, this, [this] { exportAllGoodImages(); });

  auto& center = platform::NotificationCenter::defaultCenter();
  // Observed for every sender, because the header's set changes with reuse; updateLocations picks
  // out the posts that concern the current set.
  center.addTargetObserver(this, KyNMonthlyPhotoSetLocationsUpdate, nullptr,
                           [this](const platform::Notification& n) { updateLocations(n); });
  center.addTargetObserver(this, KyUpdateNormalHeaderView, nullptr,
                           [this](const platform::Notification&) { updateHeaderView(); });
}

// The observer blocks capture `this`, so they must be gone before the header is.
KyCollectionHeaderView::~KyCollectionHeaderView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KyCollectionHeaderView::setFileSet(const std::shared_ptr<KyImageSet>& set, bool findPlaces) {
  // Stored before the lookup starts, so that a places update can be matched to this set however
  // soon it is posted.
  imageSet_ = set;
  if (set && findPlaces) set->updateImageGeoInfo();
}

void KyCollectionHeaderView::updateHeader(const std::optional<std::string>& title,
                                          const std::optional<std::string>& locations, std::int64_t imageCount,
                                          std::int64_t goodCount, std::int64_t section, bool sectionAll) {
  // The section number is what the buttons later hand to the delegate, so it has to be the
  // header's current section.
  section_ = section;
  showSectionAll_ = sectionAll;
  // A null title or null places leaves that label's text as it is; prepareForReuse is what empties
  // both between two uses.
  if (title) setText(sectionTitle_, *title);
  if (locations) {
    countSpacing_ = kPlacesSpacing;
    setText(locationsLabel_, *locations);
  } else {
    countSpacing_ = 0;
  }
  // The short forms hide the count label, so the full form has to show it again.
  sectionImagesCount_->show();
  setText(sectionImagesCount_, KyHeaderCountText("%ld 项", imageCount));
  // Exactly 30 items show no button; 31 do.
  openAllButton_->setVisible(imageCount > 30);
  if (goodCount >= 1) {
    exportGoodButton_->setTitle(KyHeaderCountText("%ld张好图片", goodCount));
    exportGoodButton_->show();
  } else {
    exportGoodButton_->setTitle("");
    exportGoodButton_->hide();
  }
  exportGoodButton_->update();
  updateShowAllButtonState(showSectionAll_);
  // Runs after both buttons were shown or hidden, because the export button's place depends on
  // whether the expand button is there.
  layoutPieces();
  update();
}

void KyCollectionHeaderView::updateHeader(const std::optional<std::string>& title,
                                          const std::optional<std::string>& locations, std::int64_t imageCount,
                                          std::int64_t section, bool sectionAll) {
  // A good count of 0 hides the export button.
  updateHeader(title, locations, imageCount, 0, section, sectionAll);
}

void KyCollectionHeaderView::updateHeader(const std::string& title, std::int64_t imageCount) {
  if (!title.empty()) setText(sectionTitle_, title);
  // The short form puts the count in the places label, right after the title, and hides the label
  // that normally holds it. An empty title keeps the current one.
  setText(locationsLabel_, KyHeaderCountText("%ld项", imageCount));
  sectionImagesCount_->hide();
  layoutPieces();
}

void KyCollectionHeaderView::updateHeaderWithSize(std::int64_t count, double megabytes) {
  setText(sectionTitle_, KyHeaderCountText("%ld 项 ", count));
  // The size takes the place of the places: 12.34 is shown as "12.3 MB".
  setText(locationsLabel_, format("%0.1f MB", megabytes));
  openAllButton_->hide();
  sectionImagesCount_->hide();
  layoutPieces();
}

void KyCollectionHeaderView::updateShowAllButtonState(bool expanded, bool fromClick) {
  // The button names what a click will do, not the present state: an expanded month offers "收起整月
  // ", a folded one "展开整月 ".
  openAllButton_->setNoneStateImage(KyGridImages::imageNamed(expanded ? "close_month_images" : "open_month_images"),
                                    expanded ? "收起整月 " : "展开整月 ");
  // Usage counts what users do: a header that is merely configured or reused reports nothing.
  if (fromClick) KyReportManager::reportManager().reportWithProtocol(9200, expanded ? 600 : 601);
  openAllButton_->update();
}

void KyCollectionHeaderView::updateImageCountLeftSpacing(double spacing) {
  // Holds only until the next full updateHeader or places update, which set the spacing
  // themselves. The layout drops the fraction.
  countSpacing_ = spacing;
  layoutPieces();
}

void KyCollectionHeaderView::openOrCloseAll() {
  // `showSectionAll_` is not changed here, only the button's look. The new state is stored when
  // the header is configured again through updateHeader, so the delegate's side has to do that
  // before the next click can ask for the opposite.
  const bool all = !showSectionAll_;
  updateShowAllButtonState(all, true);
  if (delegate_) delegate_->showSectionImages(section_, all);
}

void KyCollectionHeaderView::exportAllGoodImages() {
  if (delegate_) delegate_->exportSectionImages(section_, true);
}

void KyCollectionHeaderView::updateLocations(const platform::Notification& n) {
  auto set = imageSet_.lock();
  // The sender may be given as a shared reference or as a bare pointer, so either match will do.
  // The lock keeps the set alive while it is read.
  if (!set || (n.objectRef.get() != set.get() && n.object != set.get())) return;
  // While the set has no places, the label and the spacing stay as they are.
  if (std::optional<std::string> places = set->locations()) {
    countSpacing_ = kPlacesSpacing;
    setText(locationsLabel_, *places);
    layoutPieces();
  }
}

void KyCollectionHeaderView::updateHeaderView() {
  auto set = imageSet_.lock();
  if (!set) return;
  // Texts and the expanded state come from the set, while the section number is the one from the
  // last configuration.
  updateHeader(set->timeString(), set->locations(), static_cast<std::int64_t>(set->imageCount()), section_,
               set->showAll());
}

void KyCollectionHeaderView::prepareForReuse() {
  section_ = 0;
  showSectionAll_ = false;
  sectionTitle_->clear();
  locationsLabel_->clear();
  sectionImagesCount_->clear();
  exportGoodButton_->setTitle("");
  // Without this, a late places update for the old set would write into a header that now heads
  // another section.
  imageSet_.reset();
}

void KyCollectionHeaderView::layoutPieces() {
  const int h = height();
  sectionTitle_->move(kMargin, (h - sectionTitle_->height()) / 2);
  // QRect's right() is the last pixel inside, left + width - 1. A title 60 wide at 16 ends at 75,
  // so the places start at 87.
  int x = sectionTitle_->geometry().right() + 12;
  locationsLabel_->move(x, (h - locationsLabel_->height()) / 2);
  // Places 40 wide from 87 end at 126, so the count starts at 127 + 19 = 146. With no text here x
  // stays at 87, and with a spacing of 0 the count takes the spot of the places.
  if (!locationsLabel_->text().isEmpty()) x = locationsLabel_->geometry().right() + 1;
  sectionImagesCount_->move(x + static_cast<int>(countSpacing_), (h - sectionImagesCount_->height()) / 2);
  const int buttonHeight = 24;
  openAllButton_->setGeometry(width() - kMargin - 96, (h - buttonHeight) / 2, 96, buttonHeight);
  // isHidden() asks whether the button itself was hidden; isVisible() would also be false while
  // the header is not on screen yet. In a header 1000 wide the export button starts at 888 - 8 -
  // 110 = 770 beside the expand button, and at 984 - 110 = 874 without it.
  const int exportRight = !openAllButton_->isHidden() ? openAllButton_->x() - 8 : width() - kMargin;
  exportGoodButton_->setGeometry(exportRight - 110, (h - buttonHeight) / 2, 110, buttonHeight);
}

void KyCollectionHeaderView::resizeEvent(QResizeEvent*) { layoutPieces(); }

// --- KySortFileSectoinHerder ---

KySortFileSectoinHerder::KySortFileSectoinHerder(QWidget* parent) : platform::CollectionReusableView(parent) {
  sortSectionTitle_ = makeLabel(this, 16);
  sortSectionImagesCount_ = makeLabel(this, 12);
  // Only the general refresh is observed, as this header shows no places.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, KyUpdateNormalHeaderView, nullptr, [this](const platform::Notification&) { updateHeaderView(); });
}

KySortFileSectoinHerder::~KySortFileSectoinHerder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KySortFileSectoinHerder::updateHeader(const std::optional<std::string>& title,
                                           const std::optional<std::string>&, std::int64_t imageCount,
                                           std::int64_t section, bool, bool showImageCount) {
  section_ = section;
  if (title) setText(sortSectionTitle_, *title);
  // An empty text is written when the count is not wanted, so that an earlier count does not stay
  // on screen.
  setText(sortSectionImagesCount_, showImageCount ? KyHeaderCountText("%ld 项", imageCount) : std::string());
  // Called directly to place the labels for their new widths; the handler never reads its event,
  // so null will do.
  resizeEvent(nullptr);
  update();
}

void KySortFileSectoinHerder::updateHeaderView() {
  auto set = imageSet_.lock();
  if (!set) return;
  // Takes the set's titleString(), where the month header takes timeString().
  updateHeader(set->titleString(), set->locations(), static_cast<std::int64_t>(set->imageCount()), section_,
               set->showAll(), set->showImageCount());
}

void KySortFileSectoinHerder::prepareForReuse() {
  section_ = 0;
  sortSectionTitle_->clear();
  sortSectionImagesCount_->clear();
  imageSet_.reset();
}

void KySortFileSectoinHerder::resizeEvent(QResizeEvent*) {
  const int h = height();
  sortSectionTitle_->move(kMargin, (h - sortSectionTitle_->height()) / 2);
  sortSectionImagesCount_->move(sortSectionTitle_->geometry().right() + 12, (h - sortSectionImagesCount_->height()) / 2);
}

// --- KyFilterHeader ---

KyFilterHeader::KyFilterHeader(QWidget* parent) : platform::CollectionReusableView(parent) {
  mainTitle_ = makeLabel(this, 16);
  subTitle_ = makeLabel(this, 12);
  bigImage_ = makeLabel(this, 12);
  button_ = new WkHoverButton(this);
  // The click goes through onButtonClick, so calling that method directly has the same effect as a
  // click.
  QObject::connect(button_, &QAbstractButton::clicked, this, [this] { onButtonClick(); });
}

void KyFilterHeader::styleButton(const std::string& title) {
  styleBlueButton(button_);
  button_->setTitle(title);
  button_->update();
}

void KyFilterHeader::updateHeaderWithSize(std::int64_t count, std::int64_t bytes) {
  bigImage_->hide();
  setText(mainTitle_, KyHeaderCountText("%ld 项 ", count));
  setText(subTitle_, platform::formatByteCount(bytes));
  // Each update puts this title back, so a caller who wants another one has to call
  // updateButtonTitle afterwards.
  styleButton("选择全部");
  resizeEvent(nullptr);
}

void KyFilterHeader::updateTitle(const std::string& title, std::int64_t count) {
  bigImage_->hide();
  setText(mainTitle_, title);
  setText(subTitle_, KyHeaderCountText("%ld 项 ", count));
  styleButton("选择全部");
  resizeEvent(nullptr);
}

void KyFilterHeader::updateButtonTitle(const std::string& title) {
  // Changes the title only; the button's fixed width of 90 means no new layout is needed.
  button_->setTitle(title);
  button_->update();
}

void KyFilterHeader::onButtonClick() {
  if (delegate_) delegate_->onHeaderButtonClick();
}

void KyFilterHeader::resizeEvent(QResizeEvent*) {
  const int h = height();
  mainTitle_->move(kMargin, (h - mainTitle_->height()) / 2);
  subTitle_->move(mainTitle_->geometry().right() + 8, (h - subTitle_->height()) / 2);
  button_->setGeometry(width() - kMargin - 90, (h - 24) / 2, 90, 24);
}

// --- KyFavouriteHeader ---

KyFavouriteHeader::KyFavouriteHeader(QWidget* parent) : platform::CollectionReusableView(parent) {
  headerTime_ = makeLabel(this, 13);
}

void KyFavouriteHeader::updateHeaderTitle(const std::optional<std::string>& title) {
  // Only a missing title is ignored; an empty string is set and clears the heading.
  if (!title) return;
  QPalette palette = headerTime_->palette();
  // 0.9 * 255 is 229.5, cut to an alpha of 229.
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0, static_cast<int>(0.9 * 255)));
  headerTime_->setPalette(palette);
  setText(headerTime_, *title);
  resizeEvent(nullptr);
}

void KyFavouriteHeader::paintEvent(QPaintEvent*) {
  // A hairline along the top, from 10 points in to 50 points short of the right edge.
  QPainter p(this);
  // An alpha of 26 out of 255 is about a tenth. The line is one wide and drawn at y = 0.5, the
  // middle of the first row, so it covers that row instead of straddling two.
  p.setPen(QPen(QColor(0, 0, 0, 26), 1));
  p.drawLine(QPointF(10, 0.5), QPointF(width() - 50, 0.5));
}

void KyFavouriteHeader::resizeEvent(QResizeEvent*) { headerTime_->move(10, (height() - headerTime_->height()) / 2); }
