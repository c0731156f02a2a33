#include "Lumarch/UserInterface/Sidebar/KyTreeCellViews.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QToolTip>
#include <filesystem>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "platform/ui/DragAndDrop.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/NotificationCenter.h"

using namespace KyTreeNodeTypes;

namespace {

std::function<void(KyTreeNodeAdapter::RenameResult, const std::string&)>& renameObserver() {
  static std::function<void(KyTreeNodeAdapter::RenameResult, const std::string&)> f;
  return f;
}

QColor hex(const char* text, double alpha = 1.0) {
  QColor c(QString::fromLatin1(text));
  c.setAlphaF(alpha);
  return c;
}

// The sidebar's named text colours in both appearances.
QColor treeTextColor(bool dark) { return dark ? hex("#e6e6e6") : hex("#000000"); }
QColor countTextColor(bool dark) { return dark ? hex("#ffffff", 0.5) : hex("#000000", 0.45); }
QColor infoTextColor(bool dark) { return dark ? hex("#ffffff", 0.55) : hex("#000000", 0.75); }

// A title as drawn: some titles carry a control character (the group photos row's leading backspace), which the
// fonts draw as a missing-glyph box. Control characters take no room, as they would in a text view.
QString shownTitle(const std::string& title) {
  QString text = QString::fromStdString(title);
  text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
  return text;
}

// A field that tells its cell whether editing ended with Return or was abandoned (Escape).
class RenameField : public QLineEdit {
 public:
  RenameField(QWidget* parent, std::function<void(bool)> ended) : QLineEdit(parent), ended_(std::move(ended)) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      ended_(true);
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      ended_(false);
      return;
    }
    QLineEdit::keyPressEvent(e);
  }

 private:
  std::function<void(bool)> ended_;
};

}  // namespace

QPixmap KyTreeIcon(const std::string& name, int size, bool dark) {
  // Drawn at twice the size, so the icon stays crisp on a scaled screen.
  QImage image = name.empty() ? QImage() : KyImages::imageNamed(name, QSize(size, size), 2.0, dark);
  if (!image.isNull()) return QPixmap::fromImage(image);
  if (name.empty()) return QPixmap();
  // Drawn stand-ins: a folder for the folder icons, a rounded badge with the name's first letter otherwise.
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = dark ? QColor(120, 170, 240) : QColor(35, 130, 245);
  if (name.find("folder") != std::string::npos || name == "library-icon") {
    QPainterPath path;
    path.moveTo(1, 4);
    path.lineTo(6, 4);
    path.lineTo(8, 6);
    path.lineTo(size - 1, 6);
    path.lineTo(size - 1, size - 3);
    path.lineTo(1, size - 3);
    path.closeSubpath();
    p.fillPath(path, accent);
  } else {
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 4, 4);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(size * 0.6);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::fromStdString(name.substr(0, 1)).toUpper());
  }
  return pm;
}

// --- Text cell ---

KyTreeTextCellView::KyTreeTextCellView(QWidget* parent) : platform::OutlineCellView(parent) {}

KyTreeTextCellView::~KyTreeTextCellView() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (auto a = adapter_.lock(); a && a->delegate() == this) a->setDelegate(nullptr);
}

void KyTreeTextCellView::setRenameObserver(std::function<void(KyTreeNodeAdapter::RenameResult, const std::string&)> f) {
  renameObserver() = std::move(f);
}

bool KyTreeTextCellView::isDark() { return KyUtils::isDarkMode(); }

void KyTreeTextCellView::setAdapter(KyTreeNodeAdapter* adapter) {
  if (auto old = adapter_.lock(); old && old->delegate() == this) old->setDelegate(nullptr);
  adapter_.reset();
  if (adapter) {
    adapter_ = adapter->weak_from_this();
    adapter->setDelegate(this);
    text_ = adapter->title().value_or(std::string());
  } else {
    text_.clear();
  }
  update();
}

void KyTreeTextCellView::prepareForReuse() {
  if (renameTextField_) renameTextField_->hide();
  setAdapter(nullptr);
}

void KyTreeTextCellView::setText(std::string text) {
  text_ = std::move(text);
  update();
}

QColor KyTreeTextCellView::textColor() const { return infoTextColor(isDark()); }

QFont KyTreeTextCellView::textFont() const { return KyFont::systemFont(12); }

void KyTreeTextCellView::paintEvent(QPaintEvent*) {
  if (text_.empty() || isRenaming()) return;
  QPainter p(this);
  p.setFont(textFont());
  p.setPen(textColor());
  const QRect r(12, 3, width() - 40, height() - 6);
  const QString elided = QFontMetrics(p.font()).elidedText(shownTitle(text_), Qt::ElideRight, r.width());
  p.drawText(r, Qt::AlignLeft | Qt::AlignBottom, elided);
}

void KyTreeTextCellView::resizeEvent(QResizeEvent*) {
  if (renameTextField_) renameTextField_->setGeometry(20, 6, width() - 20, height() - 12);
}

void KyTreeTextCellView::onSelected(bool) {
  platform::NotificationCenter::defaultCenter().post(KyTreeImageAndTextCellRenameReset);
}

void KyTreeTextCellView::onEditTitle() {
  auto adapter = adapter_.lock();
  if (!adapter || !adapter->parent()) {
    KyLogDebug("onEditTitle root folder error");
    return;  // a category or a top folder
  }
  if (!observing_) {
    observing_ = true;
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        this, KyTreeImageAndTextCellRenameReset, nullptr, [this](const platform::Notification&) { hideRenameTextField(); });
  }
  platform::NotificationCenter::defaultCenter().post(KyTreeImageAndTextCellRenameReset);
  if (!renameTextField_) {
    renameTextField_ = new RenameField(this, [this](bool committed) { controlTextDidEndEditing(committed); });
    renameTextField_->setObjectName("KyTreeRenameField");
    renameTextField_->setFrame(false);
    renameTextField_->setFont(KyFont::systemFont(14));
    renameTextField_->setGeometry(20, 6, width() - 20, height() - 12);
  }
  // Opaque: the sidebar's palette has a clear base (its background shows through the outline), which the field
  // would inherit and show the row beneath through the text typed.
  const bool dark = isDark();
  QPalette palette = renameTextField_->palette();
  palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(Qt::white));
  palette.setColor(QPalette::Text, treeTextColor(dark));
  renameTextField_->setPalette(palette);
  renameTextField_->setAutoFillBackground(true);
  renameTextField_->setText(QString::fromStdString(text_));
  renameTextField_->show();
  update();  // the title goes from under the field
  renameTextField_->setFocus();
  renameTextField_->selectAll();
}

void KyTreeTextCellView::rename(const std::string& name) {
  auto adapter = adapter_.lock();
  if (!adapter) return;
  const auto result = adapter->renameTitle(name);
  if (result == KyTreeNodeAdapter::RenameResult::kRenamed) text_ = name;
  if (renameObserver()) renameObserver()(result, name);
}

void KyTreeTextCellView::hideRenameTextField() {
  if (!renameTextField_ || !renameTextField_->isVisible()) return;
  const std::string typed = renameTextField_->text().toStdString();
  renameTextField_->hide();  // first, so a reset posted by the rename finds it closed
  auto adapter = adapter_.lock();
  if (adapter && !typed.empty() && typed != adapter->title().value_or(std::string())) rename(typed);
  update();
}

void KyTreeTextCellView::controlTextDidEndEditing(bool committed) {
  if (!renameTextField_ || !renameTextField_->isVisible()) return;
  const std::string typed = renameTextField_->text().toStdString();
  renameTextField_->hide();
  if (committed) rename(typed);  // refusals (empty, unchanged, taken) change nothing and are reported
  update();
}

// --- Text cell with button ---

void KyTreeTextWithFuncCellView::setFuncButton(QPushButton* button) {
  if (!button) return;
  if (funcButton_ && funcButton_ != button) funcButton_->deleteLater();
  funcButton_ = button;
  button->setParent(this);
  button->show();
  placeButton();
}

void KyTreeTextWithFuncCellView::removeFuncButtons() {
  if (funcButton_) funcButton_->hide();
}

void KyTreeTextWithFuncCellView::setExtraInfo(std::string info) {
  extraInfo_ = std::move(info);
  update();
}

void KyTreeTextWithFuncCellView::placeButton() {
  if (!funcButton_) return;
  funcButton_->resize(14, 14);
  funcButton_->move(width() - 14 - 8, height() / 2 - 7 + 2);
}

void KyTreeTextWithFuncCellView::resizeEvent(QResizeEvent* e) {
  KyTreeTextCellView::resizeEvent(e);
  placeButton();
}

void KyTreeTextWithFuncCellView::paintEvent(QPaintEvent* e) {
  KyTreeTextCellView::paintEvent(e);
  if (extraInfo_.empty()) return;
  QPainter p(this);
  p.setFont(KyFont::systemFont(12));
  p.setPen(isDark() ? hex("#FFFFFF", 0.6) : hex("#777777"));
  const QString info = QString::fromStdString(extraInfo_);
  const int w = QFontMetrics(p.font()).horizontalAdvance(info);
  p.drawText(QRect(width() - 7 - w, 0, w, height() - 2), Qt::AlignVCenter | Qt::AlignLeft, info);
}

// --- Image and text cell ---

KyTreeImageAndTextCellView::KyTreeImageAndTextCellView(QWidget* parent) : KyTreeTextWithFuncCellView(parent) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto any = [this](const platform::Notification&) { refresh(); };
  for (const char* name : {Ky_FileSystemFinishLoadingNotification, Ky_UpdateImageTagsNotification,
                           Ky_LargeFileCountChangedNotification, KyNFaceClusterProgressUpdated,
                           Ky_TrashFileCountChangedNotification, Ky_TrashFinishLoadingNotification,
                           kKyGeoIndexClusterUpdate, kKyGeoIndexClusterGroupsChanged})
    center.addTargetObserver(this, name, nullptr, any);
  const auto forType = [this](KyTreeNodeType type) {
    return [this, type](const platform::Notification&) {
      if (auto* a = adapter(); a && a->type() == type) refresh();
    };
  };
  center.addTargetObserver(this, Ky_OnScreenShotCountChangeNotification, nullptr, forType(kScreenshots));
  center.addTargetObserver(this, Ky_OnPickedAlbumCountChangeNotification, nullptr, forType(kPicks));
  center.addTargetObserver(this, Ky_OnFaceGroupPhotoCountChangeNotification, nullptr, forType(kGroupPhotos));
  center.addTargetObserver(this, Ky_OnFindDupsCountChangeNotification, nullptr, [this](const platform::Notification& n) {
    auto* a = adapter();
    if (!a || a->type() != kDuplicates) return;
    if (const auto* s = n.value<std::string>("count")) {
      std::int64_t v = 0;
      try {
        v = std::stoll(*s);
      } catch (...) {
        v = a->dupsFileCount();  // not a number: the previous count stays
      }
      a->setDupsFileCount(v);
    } else if (const auto* i = n.value<std::int64_t>("count")) {
      a->setDupsFileCount(*i);
    }
    refresh();
  });
}

KyTreeImageAndTextCellView::~KyTreeImageAndTextCellView() = default;

void KyTreeImageAndTextCellView::setAdapter(KyTreeNodeAdapter* adapter) {
  KyTreeTextCellView::setAdapter(adapter);
  image_ = adapter ? adapter->nodeIcon() : std::string();
  memoryInfo_ = adapter ? adapter->memoryInfo().value_or(std::string()) : std::string();
  update();
}

void KyTreeImageAndTextCellView::setMemoryInfo(std::string info) {
  memoryInfo_ = std::move(info);
  update();
}

void KyTreeImageAndTextCellView::refresh() {
  auto* a = adapter();
  if (!a) return;
  memoryInfo_ = a->memoryInfo().value_or(std::string());
  text_ = a->title().value_or(std::string());
  update();
}

QColor KyTreeImageAndTextCellView::textColor() const {
  QColor c = treeTextColor(isDark());
  auto* a = adapter();
  if (!a || !a->selected()) c.setAlphaF(c.alphaF() * 0.9);
  return c;
}

QFont KyTreeImageAndTextCellView::textFont() const {
  auto* a = adapter();
  QFont f = KyFont::fontWithName("PingFangSC-Light", a ? a->titleFontSize() : 14.0);
  f.setWeight(QFont::Light);
  return f;
}

QColor KyTreeImageAndTextCellView::countColor() const { return countTextColor(isDark()); }

void KyTreeImageAndTextCellView::placeButton() {
  if (!funcButton_) return;
  funcButton_->resize(14, 14);
  funcButton_->move(width() - 20, 4 + (height() - 8 - 14) / 2);
}

void KyTreeImageAndTextCellView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  auto* a = adapter();
  const bool dark = isDark();
  if (!image_.empty() && a) {
    const QPixmap icon = KyTreeIcon(a->nodeIcon(), 17, dark);
    if (!icon.isNull()) p.drawPixmap(QRectF(0, height() / 2.0 - 8.5, 17, 17), icon, QRectF(icon.rect()));
  }
  if (!text_.empty() && !isRenaming()) {
    p.setFont(textFont());
    p.setPen(textColor());
    const QRect r = titleRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(shownTitle(text_), Qt::ElideRight, r.width()));
  }
  if (!memoryInfo_.empty()) {
    QFont f = KyFont::systemFont(12);
    p.setFont(f);
    p.setPen(countColor());
    const QString info = QString::fromStdString(memoryInfo_);
    const int w = QFontMetrics(f).horizontalAdvance(info);
    p.drawText(QRect(width() - 7 - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, info);
  }
}

QRect KyTreeImageAndTextCellView::titleRect() const {
  // The count takes the room it needs, not a fixed 40, so that short counts leave the name more: its text, drawn
  // 7 points from the edge, and a gap of 5 before it (the 8 of the edge margin below counts towards both).
  const int countRoom =
      memoryInfo_.empty() ? 0
                          : QFontMetrics(KyFont::systemFont(12)).horizontalAdvance(QString::fromStdString(memoryInfo_)) + 4;
  const int buttonRoom = funcButton_ && funcButton_->isVisible() ? 20 : 0;
  return QRect(23, 2, std::max(0, width() - 23 - 8 - countRoom - buttonRoom), height() - 4);
}

bool KyTreeImageAndTextCellView::isTitleCut() const {
  if (text_.empty()) return false;
  return QFontMetrics(textFont()).horizontalAdvance(shownTitle(text_)) > titleRect().width();
}

bool KyTreeImageAndTextCellView::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    if (isTitleCut() && !isRenaming())
      QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), shownTitle(text_), this);
    else
      QToolTip::hideText();
    return true;
  }
  return KyTreeTextWithFuncCellView::event(e);
}

// --- Row view ---

KyTreeTableRowView::KyTreeTableRowView(QWidget* parent) : platform::OutlineRowView(parent) {
  setAttribute(Qt::WA_Hover);
}

void KyTreeTableRowView::setNodeAdapter(KyTreeNodeAdapter* adapter) {
  adapter_ = adapter ? adapter->weak_from_this() : std::weak_ptr<KyTreeNodeAdapter>();
  update();
}

void KyTreeTableRowView::prepareForReuse() {
  adapter_.reset();
  hover_ = false;
  dropTarget_ = false;
}

void KyTreeTableRowView::setSelected(bool selected) {
  const bool changed = selected != isSelected();
  platform::OutlineRowView::setSelected(selected);
  if (!changed) return;
  if (auto a = adapter_.lock()) a->setSelected(selected);
}

bool KyTreeTableRowView::backdropShown() const {
  auto a = adapter_.lock();
  return isSelected() && a && !isCategory(a->type()) && a->type() != kRoot;
}

void KyTreeTableRowView::setDropTarget(bool on) {
  dropTarget_ = on;
  update();
}

void KyTreeTableRowView::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  platform::OutlineRowView::enterEvent(e);
}

void KyTreeTableRowView::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  platform::OutlineRowView::leaveEvent(e);
}

void KyTreeTableRowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool dark = KyUtils::isDarkMode();
  if (dropTarget_) {
    p.fillRect(rect(), QColor(35, 130, 245));
    return;
  }
  if (backdropShown()) {
    p.fillRect(rect(), dark ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 26));
  } else if (hover_) {
    auto a = adapter_.lock();
    if (a && !isCategory(a->type()) && a->type() != kRoot) p.fillRect(rect(), dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10));
  }
}

// --- Overlay and background ---

KyTreeDragVeiw::KyTreeDragVeiw(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAcceptDrops(false);
}

unsigned KyTreeDragVeiw::draggingEntered(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    std::error_code ec;
    if (std::filesystem::is_directory(LumarchPath::localPath(name), ec)) return platform::kDragOperationCopy;
  }
  return platform::kDragOperationNone;
}

bool KyTreeDragVeiw::performDragOperation(const std::vector<std::string>& names) {
  KyLogDebug("drag paths:%zu", names.size());
  std::vector<std::string> folders;
  for (const auto& name : names) {
    const std::string local = LumarchPath::localPath(name);
    std::error_code ec;
    if (std::filesystem::is_directory(local, ec) && std::filesystem::path(local).extension() != ".photoslibrary")
      folders.push_back(local);
  }
  if (!folders.empty()) KyTreeServices::settings().addFavorPaths(folders);
  KyTreeServices::fsManager().monitor().reloadFSEventMonitor();
  return true;
}

void KyOutlineViewCell::paintEvent(QPaintEvent*) {
  if (!isSelected() || !showsSelection_) return;
  QPainter p(this);
  const int grey = KyUtils::isDarkMode() ? 1 : 240;
  p.fillRect(rect(), QColor(grey, grey, grey));
}

KyTreeView::KyTreeView(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

void KyTreeView::paintEvent(QPaintEvent*) {
  // The sidebar's material through its mask image (stretched whole: no corners kept).
  QPainter p(this);
  KyImages::fillThroughMask(p, rect(), "TreeBGImage", KyUtils::isDarkMode() ? QColor(40, 40, 40) : QColor(236, 236, 236),
                            QMargins());
}
