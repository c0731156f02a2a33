/*
 * Lays out a month's title, places, count and expand button in one row and reports the button's
 * flips to the page. updateHeader fills the row and stores the section number and the expanded
 * state, which openOrCloseAll later flips and passes to onShowSectionImages. Place names can also
 * come later through a notification, which is matched against the month set held weakly here. The
 * observer is registered under this header's address and removed in the destructor.
 */
#include "Lumarch/UserInterface/Shared/KyVideoControllerHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/NotificationCenter.h"

KyVideoControllerHeader::KyVideoControllerHeader(QWidget* parent) : platform::CollectionReusableView(parent) {
  setObjectName(kIdentifier);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(27, 8, 27, 4);
  row->setSpacing(0);
  sectionTitle_ = new QLabel(this);
  sectionTitle_->setFont(KyFont::systemFont(16));
  locationsLabel_ = new QLabel(this);
  sectionImagesCount_ = new QLabel(this);
  // The gap before the count is a widget of its own, so that it can shrink to 0 when there are no
  // places; a fixed layout spacing would stay.
  countSpacer_ = new QWidget(this);
  countSpacer_->setFixedWidth(0);
  openAllButton_ = new WkHoverButton(this);
  openAllButton_->setTitleColor(KyColor::colorWithRed(0, 124, 247, 1));
  openAllButton_->setTitleFont(KyFont::fontWithName("Arial", 14));
  openAllButton_->setLeftMargin(0);
  openAllButton_->setWkHoverButtonDisplayType(1);
  openAllButton_->setFixedSize(96, 22);
  QObject::connect(openAllButton_, &QAbstractButton::clicked, this, [this] { openOrCloseAll(); });
  row->addWidget(sectionTitle_);
  row->addSpacing(12);
  row->addWidget(locationsLabel_);
  row->addWidget(countSpacer_);
  row->addWidget(sectionImagesCount_);
  row->addStretch(1);
  row->addWidget(openAllButton_);
  // No sender is given as a filter, so notices from other months arrive too; updateLocations sorts
  // them out.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, KyNMonthlyPhotoSetLocationsUpdate, nullptr,
      [this](const platform::Notification& n) { updateLocations(n.object); });
  updateShowAllButtonState(false);
}

KyVideoControllerHeader::~KyVideoControllerHeader() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Kept weakly: the header does not keep a month alive, and a freed one makes updateLocations do
// nothing.
void KyVideoControllerHeader::setMonthSet(const std::shared_ptr<KyMonthlyImageSet>& set) { imageSet_ = set; }

void KyVideoControllerHeader::updateImageCountLeftSpacing(double spacing) {
  countSpacing_ = spacing;
  countSpacer_->setFixedWidth(int(spacing));
}

void KyVideoControllerHeader::updateHeader(const std::optional<std::string>& title,
                                           const std::optional<std::string>& locations, long imageCount, int section,
                                           bool sectionAll) {
  // Stored for the button: openOrCloseAll sends this section number and flips this state.
  section_ = section;
  showSectionAll_ = sectionAll;
  if (title) sectionTitle_->setText(QString::fromStdString(*title));
  if (locations) {
    updateImageCountLeftSpacing(19);
    locationsLabel_->setText(QString::fromStdString(*locations));
  } else {
    updateImageCountLeftSpacing(0);
  }
  sectionImagesCount_->setText(QStringLiteral("%1 项").arg(imageCount));
  // The button belongs to months of more than 30; a reused header shows it again for such a month.
  openAllButton_->setVisible(imageCount > kMaxCollapsedCount);
  updateShowAllButtonState(showSectionAll_);
  update();
}

// Changes only the button's icon and text; showSectionAll_ is left to the callers.
void KyVideoControllerHeader::updateShowAllButtonState(bool expanded) {
  if (expanded)
    openAllButton_->setNoneStateImage(KyImages::imageNamed("close_month_images", QSize(), KyUtils::isDarkMode()), "收起整月 ");
  else
    openAllButton_->setNoneStateImage(KyImages::imageNamed("open_month_images", QSize(), KyUtils::isDarkMode()), "展开整月 ");
  openAllButton_->update();
}

void KyVideoControllerHeader::openOrCloseAll() {
  // The state first: the page may reload the section, and with it this header, before the call returns.
  const bool all = !showSectionAll_;
  showSectionAll_ = all;
  updateShowAllButtonState(all);
  // The callback is optional; without one the button still changes its state and look.
  if (onShowSectionImages) onShowSectionImages(section_, all);
}

void KyVideoControllerHeader::updateLocations(const void* sender) {
  auto set = imageSet_.lock();
  // Compared by address only: the sender is never dereferenced, so a pointer to some other object
  // does no harm.
  if (!set || sender != set.get()) return;
  const auto places = set->locations();
  // Places that are still unknown leave the label and its spacing as they are.
  if (!places) return;
  updateImageCountLeftSpacing(19);
  locationsLabel_->setText(QString::fromStdString(*places));
}

// The button keeps its visibility here, since the next updateHeader sets it from the new count.
void KyVideoControllerHeader::prepareForReuse() {
  section_ = 0;
  showSectionAll_ = false;
  sectionTitle_->clear();
  sectionImagesCount_->clear();
  locationsLabel_->clear();
}

// Qt passes an ignored mouse event on to the parent widget, which is how the press gets to the
// grid.
void KyVideoControllerHeader::mousePressEvent(QMouseEvent* e) { e->ignore(); }
void KyVideoControllerHeader::mouseReleaseEvent(QMouseEvent* e) { e->ignore(); }
void KyVideoControllerHeader::mouseMoveEvent(QMouseEvent* e) { e->ignore(); }
void KyVideoControllerHeader::mouseDoubleClickEvent(QMouseEvent* e) { e->ignore(); }
