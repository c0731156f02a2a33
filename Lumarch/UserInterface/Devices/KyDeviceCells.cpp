#include "Lumarch/UserInterface/Devices/KyDeviceCells.h"

#include <QDesktopServices>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <ctime>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/data/UserDefaults.h"
#include "platform/ui/HexColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;

// Hears the transfer of one file for a cell; the cell may be gone or showing another file by then.
struct KyDeviceMediaCell::Link : KyDeviceMediaDownloadDelegate {
  QPointer<KyDeviceMediaCell> cell;
  std::string identity;
  void didDownloadingForFile(KyCameraFile&, KyDeviceDownloadTask&, double done, double total) override {
    if (cell) cell->didProgress(identity, done, total);
  }
  void didDownloadFile(KyCameraFile&, KyDeviceDownloadTask&, const std::optional<platform::Error>& error) override {
    if (cell) cell->didDownload(identity, error ? std::optional<std::string>(error->message) : std::nullopt);
  }
};

namespace {

// The copy's picture, decoded off the main thread at most `edge` pixels wide or high.
void decodeInto(QPointer<KyDeviceMediaCell> cell, std::string identity, fs::path path, int edge) {
  platform::DispatchQueue::global().async([cell, identity, path, edge] {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > edge || size.height() > edge))
      reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return;
    platform::DispatchQueue::main().async([cell, identity, image] {
      if (cell) cell->setPicture(identity, image);
    });
  });
}

// A video copy's duration text (as the folder grids show it), read off the main thread.
void readDurationInto(QPointer<KyDeviceMediaCell> cell, std::string identity, fs::path path) {
  platform::DispatchQueue::global().async([cell, identity, path] {
    auto node = KyFSVideoItem::createNewFileNodeWithURL(path);
    std::string text;
    if (node) {
      KyImageItemModel record(node);
      text = record.videoTimeLengthString();
    }
    platform::DispatchQueue::main().async([cell, identity, text] {
      if (cell) cell->setDuration(identity, text);
    });
  });
}

int sizeClass() { return static_cast<int>(platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind")); }

std::string formatDate(const platform::Date& date, const char* format) {
  const std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[64];
  std::strftime(out, sizeof out, format, &tm);
  return out;
}

}  // namespace

// --- KyDeviceMediaCell ---

KyDeviceMediaCell::KyDeviceMediaCell() { setAttribute(Qt::WA_Hover); }

KyDeviceMediaCell::~KyDeviceMediaCell() {
  if (link_) link_->cell = nullptr;
}

void KyDeviceMediaCell::cancelOwnTask() {
  // Only a task still speaking to this cell is the cell's to cancel; another cell may have taken it over. A video
  // the user asked for goes on without the cell (scrolling it away is no cancel): the cell only stops listening,
  // and a cell bound to that file later shows its progress again.
  if (task_ && link_ && task_->delegate().get() == link_.get()) {
    if (task_->isVideoTask())
      task_->setDelegate({});
    else
      task_->cancelTask();
  }
  task_.reset();
}

void KyDeviceMediaCell::prepareForReuse() {
  cancelOwnTask();
  if (file_ && !file_->isImage()) file_->setThumbnailImageUpdateCallBack({});
  file_.reset();
  if (link_) link_->cell = nullptr;
  link_.reset();
  image_ = QImage();
  duration_.clear();
  percent_ = 0;
  downloading_ = false;
  copied_ = false;
  update();
}

void KyDeviceMediaCell::setICFileItem(const std::shared_ptr<KyCameraFile>& file, KyDeviceBaseDailyCVItemDelegate* delegate) {
  if (!file || file->isMoreMarker()) return;
  delegate_ = delegate;
  if (file_ == file && link_) return;  // the same file again: its transfer and picture stand
  prepareForReuse();
  file_ = file;
  link_ = std::make_shared<Link>();
  link_->cell = this;
  link_->identity = file->identity();
  if (file_->isImage())
    bindImage();
  else
    bindVideo();
  fileBound();
  update();
}

void KyDeviceMediaCell::bindImage() {
  if (file_->localPath()) return showCopy();
  // Every shown image is copied into the cache to be shown; a second request joins the first.
  task_ = KyDeviceDownloadTask::taskForFile(file_, false, link_);
  KyDeviceMediaDownloadManager::sharedManager().downloadImageFileTask(task_);
}

void KyDeviceMediaCell::bindVideo() {
  if (file_->localPath()) return showCopy();
  attachRunningTask();
  std::weak_ptr<Link> weak = link_;
  // The camera's preview until a copy exists (at once when the camera already gave one).
  file_->setThumbnailImageUpdateCallBack([weak](KyCameraFile& f, const platform::Data& data) {
    auto link = weak.lock();
    if (!link || !link->cell || f.localPath()) return;
    QImage image;
    image.loadFromData(data.data(), static_cast<int>(data.size()));
    link->cell->setPicture(f.identity(), image);
  });
  if (!file_->thumbnailIfAvailable())
    if (auto device = file_->device()) device->requestThumbnail(file_);
}

// A video transfer submitted before the cell was reused (or by another cell) shows its progress here again.
void KyDeviceMediaCell::attachRunningTask() {
  auto task = KyDeviceMediaDownloadManager::sharedManager().taskForFileIfExists(*file_);
  if (!task || task->state() == KyDeviceDownloadTask::kFinished || task->state() == KyDeviceDownloadTask::kCancelled) return;
  task_ = task;
  task_->setDelegate(link_);
  downloading_ = true;
  percent_ = static_cast<int>(task_->progress() * 100);
}

void KyDeviceMediaCell::showCopy() {
  copied_ = true;
  downloading_ = false;
  const auto path = file_->localPath();
  if (!path) return;
  decodeInto(this, file_->identity(), *path, 320);
  if (!file_->isImage()) readDurationInto(this, file_->identity(), *path);
}

void KyDeviceMediaCell::onDownloadVideo() {
  if (!file_ || file_->isImage() || file_->localPath() || downloading_) return;
  downloading_ = true;
  percent_ = 0;
  task_ = KyDeviceDownloadTask::taskForFile(file_, true, link_);
  KyDeviceMediaDownloadManager::sharedManager().downloadImageFileTask(task_);
  update();
}

void KyDeviceMediaCell::didProgress(const std::string& identity, double done, double total) {
  if (!file_ || file_->identity() != identity || file_->isImage() || total <= 0) return;
  downloading_ = true;
  percent_ = static_cast<int>(100.0 * (done / total));
  update();
}

void KyDeviceMediaCell::didDownload(const std::string& identity, const std::optional<std::string>& error) {
  if (!file_ || file_->identity() != identity) return;
  task_.reset();
  if (error || !file_->localPath()) {
    // The next binding asks again (a video shows its download button again).
    downloading_ = false;
    update();
    return;
  }
  showCopy();
  update();
}

void KyDeviceMediaCell::setPicture(const std::string& identity, const QImage& image) {
  if (!file_ || file_->identity() != identity) return;
  image_ = image;
  update();
}

void KyDeviceMediaCell::setDuration(const std::string& identity, const std::string& text) {
  if (!file_ || file_->identity() != identity) return;
  duration_ = text;
  update();
}

KyDeviceMediaCell::State KyDeviceMediaCell::state() const {
  if (!file_) return State::kEmpty;
  if (copied_) return State::kCopied;
  if (file_->isImage()) return State::kCopyPending;
  return downloading_ ? State::kDownloading : State::kNotCopied;
}

bool KyDeviceMediaCell::videoIconVisible() const { return file_ && !file_->isImage() && copied_; }

bool KyDeviceMediaCell::isModelReady() const {
  if (!file_ || !copied_) return false;
  return file_->isImage() || !duration_.empty();
}

std::string KyDeviceMediaCell::videoIconName() {
  switch (sizeClass()) {
    case 0: return "videoIcon_small";
    case 2: return "videoIcon_big";
    case 3: return "videoIcon_bigger";
    default: return "videoIcon_middle";
  }
}

std::string KyDeviceMediaCell::downloadImageName() {
  switch (sizeClass()) {
    case 0: return "video_download_small";
    case 2: return "video_download_big";
    case 3: return "video_download_bigger";
    default: return "video_download_middle";
  }
}

void KyDeviceMediaCell::onDoubleClick() {
  if (!file_) return;
  if (file_->localPath()) {
    if (delegate_) delegate_->openCopy(file_);
  } else if (!file_->isImage()) {
    onDownloadVideo();
  }
}

QMenu* KyDeviceMediaCell::makeMenu(QWidget* parent, std::size_t selected, bool dayView) {
  auto* menu = new QMenu(parent);
  QPointer<KyDeviceMediaCell> self(this);
  const auto add = [&](const char* title, int tag, auto action) {
    QAction* a = menu->addAction(QString::fromUtf8(title));
    a->setData(tag);
    QObject::connect(a, &QAction::triggered, menu, [self, action] {
      if (self) action(*self);
    });
    return a;
  };
  const bool copy = file_ && file_->localPath();
  const bool image = file_ && file_->isImage();
  add("打开", kDeviceMenuOpen, [](KyDeviceMediaCell& c) { c.onDoubleClick(); });
  add("用默认应用打开", kDeviceMenuOpenDefault, [](KyDeviceMediaCell& c) {
    if (auto p = c.file_ ? c.file_->localPath() : std::nullopt)
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p->string())));
  })->setVisible(image && copy);
  add("在文件管理器中显示", kDeviceMenuShowInFolder, [](KyDeviceMediaCell& c) {
    if (auto p = c.file_ ? c.file_->localPath() : std::nullopt)
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p->parent_path().string())));
  });
  if (isDayCell() && !dayView)
    add("查看当天", kDeviceMenuOpenDay, [](KyDeviceMediaCell& c) {
      if (auto* day = dynamic_cast<KyDeviceBaseDailyCVItem*>(&c)) day->openDayImages();
    });
  menu->addSeparator();
  add("复制", kDeviceMenuCopy, [](KyDeviceMediaCell& c) {
    if (c.delegate_) c.delegate_->onCopySelectedImage();
  });
  if (isDayCell() && !dayView)
    add(image ? "拷贝当天的图片" : "拷贝当天的视频", kDeviceMenuCopyDays, [](KyDeviceMediaCell& c) {
      if (c.delegate_) c.delegate_->onCopySelectDaysImage();
    });
  add("导入到电脑…", kDeviceMenuImport, [](KyDeviceMediaCell& c) {
    if (c.delegate_) c.delegate_->onImportSelectedImages();
  });
  // The copy's metadata in the shared metadata window, beside the cell's window.
  add("显示简介", kDeviceMenuOneSelected, [](KyDeviceMediaCell& c) {
    if (auto p = c.file_ ? c.file_->localPath() : std::nullopt)
      if (const auto& show = KyWindowOpeners::shared().showMetadata) show(c.window(), p->string());
  })->setEnabled(selected == 1);
  menu->actions().back()->setVisible(image);
  // E-mail, as the grids' cells share; the files are found when an entry is chosen.
  if (QMenu* share = KySharingMenu::menuForSharingImages(
          [self](const std::shared_ptr<KySharingService>& service) {
            if (self && service) self->sharingImage(service->name());
          },
          {KySharingService::kComposeEmail}, menu)) {
    QAction* a = menu->addMenu(share);
    a->setText(QString::fromUtf8("分享"));
    a->setData(kDeviceMenuShare);
  }
  menu->addSeparator();
  add("从设备中删除", kDeviceMenuTrash, [](KyDeviceMediaCell& c) {
    if (c.delegate_) c.delegate_->onMoveSelectedMediasToTrash();
    // The pages that show selection facts refresh them.
    platform::NotificationCenter::defaultCenter().post("Ky_ImageSelectInfoChanged");
  });
  add("下载到电脑", kDeviceMenuDownload, [](KyDeviceMediaCell& c) { c.onDownloadVideo(); });
  // A video without a copy offers only its download; once copied, everything but the download.
  const bool videoWithoutCopy = file_ && !image && !copy;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      a->setVisible(!videoWithoutCopy);
      continue;
    }
    if (a->data().toInt() == kDeviceMenuDownload)
      a->setVisible(videoWithoutCopy);
    else if (videoWithoutCopy)
      a->setVisible(false);
  }
  return menu;
}

void KyDeviceMediaCell::sharingImage(const std::string& serviceName) {
  KyLogDebug("sharing %s", serviceName.c_str());
  std::vector<std::filesystem::path> items;
  if (delegate_) items = delegate_->getCollectionViewSelectedItemModelUrls();
  if (items.empty())
    if (auto own = file_ ? file_->localPath() : std::nullopt) items.push_back(*own);
  if (items.empty()) return;
  for (const auto& service : KySharingService::sharingServicesForItems(items))
    if (service && service->name() == serviceName) {
      service->performWithItems(items);
      return;
    }
}

QRect KyDeviceMediaCell::pictureRect() const { return rect().adjusted(2, 2, -2, -2); }

void KyDeviceMediaCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box = pictureRect();
  if (!file_) return;
  p.fillRect(box, QColor(0, 0, 0, 26));
  if (!image_.isNull()) {
    // The picture fills the square, cut to it (as the folder grids show theirs).
    const QSize s = image_.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    p.save();
    p.setClipRect(box);
    p.drawImage(QRect(box.center() - QPoint(s.width() / 2, s.height() / 2), s), image_);
    p.restore();
  } else if (!file_->isImage()) {
    const QImage placeholder = KyImages::imageNamed("video_default_small");
    if (!placeholder.isNull()) {
      const QSize s = placeholder.size().scaled(box.size() / 2, Qt::KeepAspectRatio);
      p.drawImage(QRect(box.center() - QPoint(s.width() / 2, s.height() / 2), s), placeholder);
    }
  }
  if (!file_->isImage()) {
    const int band = std::min(24, box.height() / 4);
    if (!duration_.empty()) {
      QLinearGradient g(0, box.bottom() - band, 0, box.bottom());
      g.setColorAt(0, QColor(0, 0, 0, 0));
      g.setColorAt(1, QColor(0, 0, 0, 77));
      p.fillRect(QRect(box.left(), box.bottom() - band, box.width(), band), g);
      // A dark shadow under the white text: the faint strip alone leaves it unreadable over a bright frame.
      const QRect textBox(box.left(), box.bottom() - band, box.width() - 4, band);
      p.setPen(QColor(0, 0, 0, 170));
      for (const QPoint& d : {QPoint(1, 1), QPoint(0, 1), QPoint(1, 0), QPoint(-1, 0), QPoint(0, -1)})
        p.drawText(textBox.translated(d), Qt::AlignVCenter | Qt::AlignRight, durationText());
      p.setPen(Qt::white);
      p.drawText(textBox, Qt::AlignVCenter | Qt::AlignRight, durationText());
    }
    const auto mark = [&](const std::string& name) {
      const QImage icon = KyImages::imageNamed(name);
      if (icon.isNull()) return;
      const QSize s = icon.size();
      p.drawImage(QRect(box.left() + 4, box.bottom() - s.height() - 4, s.width(), s.height()), icon);
    };
    if (videoIconVisible()) mark(videoIconName());
    if (downloadButtonVisible()) {
      // The light arrow on a dim disc, readable on any preview.
      const QImage icon = KyImages::imageNamed(downloadImageName());
      if (!icon.isNull()) {
        const QRect at(box.center() - QPoint(icon.width() / 2, icon.height() / 2), icon.size());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(at.adjusted(-4, -4, 4, 4));
        p.drawImage(at, icon);
      }
    }
    if (progressVisible()) {
      // The progress disc: a dim disc, the done part in white.
      const int d = std::max(20, std::min(box.width(), box.height()) / 4);
      const QRectF disc(box.center().x() - d / 2.0, box.center().y() - d / 2.0, d, d);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 51));
      p.drawEllipse(disc);
      p.setBrush(Qt::white);
      p.drawPie(disc.adjusted(2, 2, -2, -2), 90 * 16, -static_cast<int>(percent_ * 360 / 100) * 16);
    }
  }
  if (isSelected()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 90, 217), 4));
    p.drawRect(QRectF(box).adjusted(2, 2, -2, -2));
  }
}

// --- KyDeviceBaseDailyCVItem ---

std::string KyDeviceBaseDailyCVItem::createdDateStringCN() const {
  if (!ICFile()) return {};
  const std::time_t t = static_cast<std::time_t>(ICFile()->creationDate().timeIntervalSince1970());
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::to_string(tm.tm_mon + 1) + "月" + std::to_string(tm.tm_mday) + "日";
}
std::string KyDeviceBaseDailyCVItem::createdDateString() const {
  return ICFile() ? formatDate(ICFile()->creationDate(), "%Y-%m-%d") : std::string();
}
std::string KyDeviceBaseDailyCVItem::createdTimeString() const {
  return ICFile() ? formatDate(ICFile()->creationDate(), "%Y-%m-%d %H:%M:%S") : std::string();
}

KyDayImagesLabel* KyDeviceBaseDailyCVItem::dailyCountNew() {
  if (!label_) {
    label_ = new KyDayImagesLabel(this);
    QPointer<KyDeviceBaseDailyCVItem> self(this);
    label_->onClick = [self] {
      if (self) self->openDayImages();
    };
  }
  label_->fitInParent();
  return label_;
}

void KyDeviceBaseDailyCVItem::onMouseHover(bool hovering) {
  const bool show = hovering && ICFile() && KySetting::sharedInstance().deviceImageSetOrderType() == 5;
  if (!show) {
    // Made again on the next hover.
    delete label_;
    label_ = nullptr;
    return;
  }
  const auto text = createdDateStringCN();
  if (text.empty()) return;
  auto* label = dailyCountNew();
  label->setTextColor(KyUtils::isDarkMode() ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 179));
  label->setDateStr(text);
  label->fitInParent();
  label->show();
  label->raise();
  label->update();
}

void KyDeviceBaseDailyCVItem::prepareForReuse() {
  KyDeviceMediaCell::prepareForReuse();
  delete label_;  // the previous file's date
  label_ = nullptr;
}

void KyDeviceBaseDailyCVItem::fileBound() {
  // Rebound under a resting pointer (a reload after a delete): the label shows the new file's day at once.
  if (underMouse()) onMouseHover(true);
}

void KyDeviceBaseDailyCVItem::openDayImages() {
  if (delegate_ && ICFile() && indexPath_) delegate_->openDailyImages(ICFile(), *indexPath_);
}

void KyDeviceBaseDailyCVItem::enterEvent(QEnterEvent* event) {
  KyDeviceMediaCell::enterEvent(event);
  onMouseHover(true);
}
void KyDeviceBaseDailyCVItem::leaveEvent(QEvent* event) {
  KyDeviceMediaCell::leaveEvent(event);
  onMouseHover(false);
}
void KyDeviceBaseDailyCVItem::resizeEvent(QResizeEvent* event) {
  KyDeviceMediaCell::resizeEvent(event);
  if (label_) label_->fitInParent();
}

// --- KyDeviceDotMoreItem ---

KyDeviceDotMoreItem::KyDeviceDotMoreItem() {
  info_ = new QLabel(this);
  info_->setAlignment(Qt::AlignCenter);
  button_ = new QPushButton(this);
  button_->setFlat(true);
  button_->setStyleSheet("background: transparent; border: none;");
  button_->setCursor(Qt::PointingHandCursor);
  QObject::connect(button_, &QPushButton::clicked, this, [this] { onClickDotMoreButton(); });
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(this, [this](bool dark) { themeChanged(dark); });
}

KyDeviceDotMoreItem::~KyDeviceDotMoreItem() { KyThemeManager::sharedInstance().removeDelegate(this); }

void KyDeviceDotMoreItem::setModel(const std::shared_ptr<KyImageItemModel>&, std::optional<platform::IndexPath> path) {
  indexPath_ = path;
  info_->show();
  button_->show();
  themeChanged(KyUtils::isDarkMode());
}

void KyDeviceDotMoreItem::themeChanged(bool dark) {
  back_ = dark ? hx_colorWithHexString("#444444") : QColor(0, 0, 0, static_cast<int>(0.05 * 255));
  update();
}

QRect KyDeviceDotMoreItem::itemImageFrameInWindow() const { return KyCellFrameInWindow(this); }

void KyDeviceDotMoreItem::onClearOtherSelectedState() { KySelectOnlyCell(this); }

std::string KyDeviceDotMoreItem::textFor(int item, std::size_t monthCount) {
  return item < 30 ? std::to_string(monthCount) + " 项" : "收起";
}

int KyDeviceDotMoreItem::fontSizeForWidth(int width) { return KyDotMoreFontSize(width); }

void KyDeviceDotMoreItem::setDotMoreText(const std::string& text, int width) {
  info_->setText(QString::fromStdString(text));
  updateDotMoreTextSize(width);
}

void KyDeviceDotMoreItem::updateDotMoreTextSize(int width) {
  QFont f = info_->font();
  f.setPointSize(fontSizeForWidth(width));
  info_->setFont(f);
  info_->update();
}

QString KyDeviceDotMoreItem::text() const { return info_->text(); }
int KyDeviceDotMoreItem::fontPointSize() const { return info_->font().pointSize(); }

void KyDeviceDotMoreItem::onClickDotMoreButton() {
  // A folded month has the tile at position 29: the click unfolds it; an unfolded one has it after all its files.
  if (delegate_ && indexPath_) delegate_->showSectionImages(indexPath_->section, indexPath_->item < 31);
}

void KyDeviceDotMoreItem::prepareForReuse() {
  info_->show();
  delegate_ = nullptr;
  button_->show();
  themeChanged(KyUtils::isDarkMode());
  indexPath_.reset();
}

void KyDeviceDotMoreItem::resizeEvent(QResizeEvent*) {
  const QRect box = rect().adjusted(2, 2, -2, -2);
  info_->setGeometry(box);
  button_->setGeometry(box);
  updateDotMoreTextSize(width());
}

void KyDeviceDotMoreItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect().adjusted(2, 2, -2, -2), back_);
}
