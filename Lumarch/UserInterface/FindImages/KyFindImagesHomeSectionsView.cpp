#include "Lumarch/UserInterface/FindImages/KyFindImagesHomeSectionsView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kHeaderHeight = 30;
constexpr int kFigureSide = 60;
const QColor kRing(0x00, 0x90, 0xff);

QFont tileFont() { return KyFont::systemFont(13); }

QImage readAvatar(const KyFindImagesImage& image) {
  QImageReader reader(QString::fromStdString(image.path));
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid()) reader.setScaledSize(size.scaled(kFigureSide * 2, kFigureSide * 2, Qt::KeepAspectRatioByExpanding));
  return reader.read();
}

}  // namespace

// ---- Header ----

KyFindImagesSectionHeader::KyFindImagesSectionHeader(int section, QWidget* parent) : QWidget(parent), section_(section) {
  setObjectName(section == 2 ? "KyFindImagesSectionHeader" : section == 3 ? "KyFindImagesPlacesHeader"
                                                                           : "KyFindImagesSectionHeader" + QString::number(section));
  setFixedHeight(kHeaderHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName(section == 2 ? "sectionTitle" : section == 3 ? "placesTitle" : "title");
  QFont font = titleLabel_->font();
  font.setPointSize(14);
  font.setBold(true);
  titleLabel_->setFont(font);
  row->addWidget(titleLabel_);
  sectionButton_ = new QToolButton(this);
  sectionButton_->setObjectName("sectionButton");
  sectionButton_->setAutoRaise(true);
  sectionButton_->setIconSize(QSize(18, 18));
  sectionButton_->setFixedSize(24, 24);
  sectionButton_->setCursor(Qt::PointingHandCursor);
  row->addWidget(sectionButton_);
  row->addStretch(1);
  clearButton_ = new QToolButton(this);
  clearButton_->setObjectName("clearbutton");
  clearButton_->setText(QStringLiteral("清除"));
  clearButton_->setAutoRaise(true);
  clearButton_->setCursor(Qt::PointingHandCursor);
  clearButton_->setStyleSheet("QToolButton { color: rgb(0, 124, 247); border: none; }");
  row->addWidget(clearButton_);
}

void KyFindImagesSectionHeader::setSectionTitle(const std::string& title, int sectionType) {
  titleLabel_->setText(QString::fromStdString(title));
  type_ = sectionType;
}

void KyFindImagesSectionHeader::hiddenSectionButton(bool hidden) { sectionButton_->setHidden(hidden); }
void KyFindImagesSectionHeader::hiddenCLearButton(bool hidden) { clearButton_->setHidden(hidden); }

void KyFindImagesSectionHeader::themeChanged(bool dark) {
  const char* name = type_ == 2 ? "datepickerIcon" : type_ == 3 ? "locationIcon" : nullptr;
  if (name) sectionButton_->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(name, QSize(18, 18), 2, dark))));
}

// ---- Text tile ----

KyFindImagesLabelItem::KyFindImagesLabelItem(QWidget* parent) : QWidget(parent) {
  setObjectName("KyFindImagesLabelItem");
  setCursor(Qt::PointingHandCursor);
  setFont(tileFont());
}

void KyFindImagesLabelItem::setTitleWithStr(const std::string& text) {
  title_ = text;
  setToolTip(QString::fromStdString(text));
  update();
}

void KyFindImagesLabelItem::themeChanged(bool dark) {
  dark_ = dark;
  update();
}

void KyFindImagesLabelItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dark_ ? QColor(0, 0, 0) : QColor(0xf1, 0xf1, 0xf1));
  const qreal radius = std::min(14.0, height() / 2.0);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  painter.setPen(dark_ ? QColor(0xdd, 0xdd, 0xdd) : QColor(0x33, 0x33, 0x33));
  const QRect text = rect().adjusted(10, 0, -10, 0);
  painter.drawText(text, Qt::AlignCenter,
                   QFontMetrics(font()).elidedText(QString::fromStdString(title_), Qt::ElideRight, text.width()));
}

void KyFindImagesLabelItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

// ---- Person tile ----

KyFindImagesFigureItem::KyFindImagesFigureItem(QWidget* parent) : QWidget(parent) {
  setObjectName("KyFindImagesFigureItem");
  setCursor(Qt::PointingHandCursor);
  moreButton_ = new QToolButton(this);
  moreButton_->setObjectName("figureMoreBtn");
  moreButton_->setText(QStringLiteral("更多"));
  moreButton_->setAutoRaise(true);
  moreButton_->setStyleSheet("QToolButton { color: white; border: none; background: transparent; }");
  QObject::connect(moreButton_, &QToolButton::clicked, this, [this] {
    if (onMore) onMore();
  });
  moreButton_->hide();
}

void KyFindImagesFigureItem::setImage(const QImage& image) {
  image_ = image;
  update();
}

void KyFindImagesFigureItem::hiddenMoreBtn(bool hidden) {
  moreButton_->setHidden(hidden);
  maskShown_ = !hidden;
  update();
}

bool KyFindImagesFigureItem::moreButtonShown() const { return !moreButton_->isHidden(); }

void KyFindImagesFigureItem::resizeEvent(QResizeEvent*) { moreButton_->setGeometry(rect()); }

void KyFindImagesFigureItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF circleRect = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath circle;
  circle.addEllipse(circleRect);
  painter.save();
  painter.setClipPath(circle);
  if (image_.isNull()) {
    painter.fillRect(rect(), QColor(0xd8, 0xd8, 0xd8));
  } else {
    const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRect((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(),
                            filled.height()),
                      image_);
  }
  if (maskShown_) painter.fillRect(rect(), QColor(0, 0, 0, 128));
  painter.restore();
  painter.setPen(QPen(kRing, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circleRect);
}

void KyFindImagesFigureItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

// ---- Sections ----

KyFindImagesHomeSectionsView::KyFindImagesHomeSectionsView(const KyFindImagesHomeSections& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("KyFindImagesHomeSectionsView");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  const int count = model_.countOfSections();
  tiles_.resize(count);
  alwaysShown_.assign(count, false);
  for (int s = 0; s < count; ++s) {
    auto* header = new KyFindImagesSectionHeader(s, this);
    header->setSectionTitle(KyFindImagesHomeSections::titleForSection(s), s);
    header->hiddenSectionButton(!KyFindImagesHomeSections::showsSectionButton(s));
    header->hiddenCLearButton(!KyFindImagesHomeSections::showsClearButton(s));
    header->setContentsMargins(30, 0, 30, 0);
    headers_.push_back(header);
    column->addWidget(header);
    auto* area = new QWidget(this);
    area->setObjectName("tiles" + QString::number(s));
    areas_.push_back(area);
    column->addWidget(area);
  }
  column->addStretch(1);
  reload();
}

void KyFindImagesHomeSectionsView::setHeaderAlwaysShown(int section, bool shown) {
  alwaysShown_.at(section) = shown;
  reload();
}

QWidget* KyFindImagesHomeSectionsView::tile(int section, std::size_t item) const {
  if (section < 0 || section >= int(tiles_.size()) || item >= tiles_[section].size()) return nullptr;
  return tiles_[section][item];
}

void KyFindImagesHomeSectionsView::reload() {
  const QFontMetrics metrics(tileFont());
  auto measure = [&](const std::string& text) { return double(metrics.horizontalAdvance(QString::fromStdString(text))); };
  for (int s = 0; s < model_.countOfSections(); ++s) {
    // A tile may be the one whose click led here: it goes once the event is handled.
    for (QWidget* old : tiles_[s]) {
      old->hide();
      old->deleteLater();
    }
    tiles_[s].clear();
    const std::size_t n = model_.numberOfItems(s);
    for (std::size_t i = 0; i < n; ++i) {
      QWidget* tile = nullptr;
      if (s == 1) {
        auto* figure = new KyFindImagesFigureItem(areas_[s]);
        const KyFindImagesImage& avatar = model_.people()[i].avatar;
        figure->setImage(avatarLoader ? avatarLoader(avatar) : readAvatar(avatar));
        figure->setToolTip(QString::fromStdString(model_.people()[i].name));
        figure->hiddenMoreBtn(!model_.isMorePeopleTile(s, i));
        figure->onMore = [this] {
          if (onMorePeople) onMorePeople();
        };
        figure->onClick = [this, s, i] {
          if (model_.isMorePeopleTile(s, i)) {
            if (onMorePeople) onMorePeople();
          } else if (onTileClicked) {
            onTileClicked(s, i);
          }
        };
        tile = figure;
      } else {
        auto* label = new KyFindImagesLabelItem(areas_[s]);
        label->setTitleWithStr(model_.tileText(s, i));
        label->themeChanged(dark_);
        label->onClick = [this, s, i] {
          if (onTileClicked) onTileClicked(s, i);
        };
        tile = label;
      }
      const auto size = model_.tileSize(s, i, measure);
      tile->setFixedSize(int(size.width), int(size.height));
      tile->show();
      tiles_[s].push_back(tile);
    }
    const bool empty = model_.isEmpty(s);
    headers_[s]->setVisible(!empty || alwaysShown_[s]);
    areas_[s]->setVisible(!empty);
  }
  layoutTiles();
}

void KyFindImagesHomeSectionsView::resizeEvent(QResizeEvent*) { layoutTiles(); }

void KyFindImagesHomeSectionsView::layoutTiles() {
  for (int s = 0; s < model_.countOfSections(); ++s) {
    const auto insets = model_.sectionInsets(s);
    const int right = width() - int(insets.right);
    int x = int(insets.left), y = int(insets.top), lineHeight = 0;
    for (QWidget* tile : tiles_[s]) {
      if (x > int(insets.left) && x + tile->width() > right) {
        x = int(insets.left);
        y += lineHeight + int(KyFindImagesHomeSections::lineSpacing(s));
        lineHeight = 0;
      }
      tile->move(x, y);
      x += tile->width() + int(KyFindImagesHomeSections::interitemSpacing(s));
      lineHeight = std::max(lineHeight, tile->height());
    }
    areas_[s]->setFixedHeight(tiles_[s].empty() ? 0 : y + lineHeight + int(insets.bottom));
  }
}

void KyFindImagesHomeSectionsView::themeChanged(bool dark) {
  dark_ = dark;
  for (auto* header : headers_) header->themeChanged(dark);
  for (const auto& section : tiles_)
    for (QWidget* tile : section)
      if (auto* label = dynamic_cast<KyFindImagesLabelItem*>(tile)) label->themeChanged(dark);
}
