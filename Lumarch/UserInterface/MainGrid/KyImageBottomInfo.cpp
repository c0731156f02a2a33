#include "Lumarch/UserInterface/MainGrid/KyImageBottomInfo.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/system/DesktopApps.h"

namespace {

std::string checkValue(const std::optional<std::string>& s) { return s.value_or(std::string()); }

bool isPhotoshopFile(const std::filesystem::path& path) {
  return platform::contentTypeOfFile(path) == "image/vnd.adobe.photoshop";
}

// Reads a Photoshop file's pixel size off the main thread and fills the label unless cancelled.
class KyImageInfoOperation : public platform::Operation {
 public:
  KyImageInfoOperation(std::weak_ptr<KyImageItemModel> model, std::weak_ptr<bool> alive, QLabel* label)
      : model_(std::move(model)), alive_(std::move(alive)), label_(label) {}
  void main() override {
    auto model = model_.lock();
    if (!model) return;
    const std::string size = model->imageFrameSizeString();
    if (size.empty() || isCancelled()) return;
    auto self = std::static_pointer_cast<KyImageInfoOperation>(shared_from_this());
    platform::DispatchQueue::main().async([self, size] {
      if (self->isCancelled() || !self->alive_.lock()) return;
      self->label_->setText(QString::fromStdString(size));
    });
  }

 private:
  std::weak_ptr<KyImageItemModel> model_;
  std::weak_ptr<bool> alive_;  // the bar
  QLabel* label_;
};

// The rename field: Return commits, Escape drops, leaving it commits.
class RenameField : public QLineEdit {
 public:
  std::function<void(bool)> onEnd;
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (onEnd) onEnd(true);
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      if (onEnd) onEnd(false);
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    if (isVisible() && onEnd) onEnd(true);
  }
};

}  // namespace

QLabel* KyImageBottomInfo::caption(const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), this);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 0, int(0.4 * 255)));
  l->setPalette(pal);
  return l;
}

KyImageBottomInfo::KyImageBottomInfo(QWidget* parent) : QWidget(parent), alive_(std::make_shared<bool>(true)) {
  setObjectName("KyImageBottomInfo");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, KyColor::colorWithRed(219, 219, 219, 1));
  setPalette(pal);
  setFixedHeight(24);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(4);
  nameLabel_ = caption("名称：");
  name_ = new QLabel(this);
  kindLabel_ = caption("类型：");
  kind_ = new QLabel(this);
  fileSizeLabel_ = caption("大小：");
  fileSize_ = new QLabel(this);
  createTimeLabel_ = caption("创建时间：");
  createTime_ = new QLabel(this);
  imageSizeLabel_ = caption("尺寸：");
  imageSize_ = new QLabel(this);
  colorModelLabel_ = caption("颜色模式：");
  colorModel_ = new QLabel(this);
  locationLabel_ = caption("位置：");
  location_ = new QLabel(this);
  folderButton_ = new QPushButton(this);
  folderButton_->setFlat(true);
  folderButton_->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
  folderButton_->setFixedSize(18, 18);
  QObject::connect(folderButton_, &QPushButton::clicked, this, [this] { openInFinder(); });
  for (QWidget* w : std::initializer_list<QWidget*>{nameLabel_, name_, kindLabel_, kind_, fileSizeLabel_, fileSize_,
                                                    createTimeLabel_, createTime_, imageSizeLabel_, imageSize_,
                                                    colorModelLabel_, colorModel_, locationLabel_, location_,
                                                    folderButton_}) {
    row->addWidget(w);
    if (qobject_cast<QLabel*>(w) && w != nameLabel_ && w != kindLabel_ && w != fileSizeLabel_ &&
        w != createTimeLabel_ && w != imageSizeLabel_ && w != colorModelLabel_ && w != locationLabel_)
      row->addSpacing(10);
  }
  imagesSelectedLabel_ = new QLabel(this);
  imagesSelectedLabel_->setTextFormat(Qt::RichText);
  row->addWidget(imagesSelectedLabel_);
  row->addStretch(1);
  faceClusterProgressLabel_ = new QLabel(this);
  faceClusterPauseButton_ = new QPushButton(QStringLiteral("暂停"), this);
  faceClusterPauseButton_->setFlat(true);
  QObject::connect(faceClusterPauseButton_, &QPushButton::clicked, this, [this] {
    if (onFaceClusterPause) onFaceClusterPause();
  });
  row->addWidget(faceClusterProgressLabel_);
  row->addWidget(faceClusterPauseButton_);

  // The rename button lies over the name; the field over the button while renaming.
  renameButton_ = new QPushButton(this);
  renameButton_->setFlat(true);
  renameButton_->setStyleSheet("background: transparent; border: none;");
  renameButton_->setCursor(Qt::IBeamCursor);
  QObject::connect(renameButton_, &QPushButton::clicked, this, [this] { onImageRename(); });
  auto* field = new RenameField(this);
  field->onEnd = [this](bool commit) { endRenameEditing(commit); };
  renameTextField_ = field;
  renameTextField_->hide();

  faceClusterProgressLabel_->hide();
  faceClusterPauseButton_->hide();
  updateInfoState(false);
  imagesSelectedLabel_->hide();
  if (parent) setGeometry(parent->rect());
}

KyImageBottomInfo::~KyImageBottomInfo() {
  unregisterObserver();
  stopUpdateFaceClusterProgress();
  if (pendingSizeRead_) pendingSizeRead_->cancel();
  if (imageInfoQueue_) imageInfoQueue_->waitUntilAllOperationsAreFinished();
}

void KyImageBottomInfo::updateInfoState(bool oneItem) {
  for (QWidget* w : std::initializer_list<QWidget*>{nameLabel_, name_, kindLabel_, kind_, fileSizeLabel_, fileSize_,
                                                    createTimeLabel_, createTime_, imageSizeLabel_, imageSize_,
                                                    colorModelLabel_, colorModel_, locationLabel_, location_,
                                                    folderButton_, renameButton_})
    w->setVisible(oneItem);
  imagesSelectedLabel_->setVisible(!oneItem);
  renameTextField_->hide();
}

void KyImageBottomInfo::updateImageInfo(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return;
  model_ = model;
  filePath_ = model->filePath().string();
  fileName_ = model->fileName();
  name_->setText(QString::fromStdString(fileName_));  // for the eye only: invalid bytes show as U+FFFD
  kind_->setText(QString::fromStdString(model->getImageType()));
  fileSize_->setText(QString::fromStdString(model->imageDataSizeString()));
  updateImageInfoWithModel(model);
  createTime_->setText(QString::fromStdString(
      checkValue(KyImageItemModel::formatTimeString(model->originalDate(), "yyyy-MM-dd HH:mm:ss"))));
  location_->setText(QString::fromStdString(model->getImageFolderName()));
  if (model->nodeType() == KyImageItemModel::kNodeTypeVideo) {
    colorModelLabel_->setText(QStringLiteral("视频时长："));
    colorModel_->setText(QString::fromStdString(model->videoTimeLengthString()));
  } else {
    colorModelLabel_->setText(QStringLiteral("颜色模式："));
    colorModel_->setText(QString::fromStdString(model->imageColorModelString()));
  }
  updateInfoState(true);
  if (model->isExternalDeviceFile()) {
    locationLabel_->hide();
    location_->hide();
    folderButton_->hide();
  }
  if (layout()) layout()->activate();
  renameButton_->setGeometry(QRect(name_->geometry().topLeft(), name_->sizeHint()));
  renameButton_->raise();
}

void KyImageBottomInfo::updateImageInfoWithModel(const std::shared_ptr<KyImageItemModel>& model) {
  if (pendingSizeRead_) {
    imageSize_->setText(QStringLiteral("----"));
    pendingSizeRead_->cancel();
    pendingSizeRead_.reset();
  }
  if (!model) return;
  if (isPhotoshopFile(model->filePath())) {
    if (!imageInfoQueue_) {
      imageInfoQueue_ = std::make_unique<platform::OperationQueue>("KyImageBottomInfo.imageInfo");
      imageInfoQueue_->setMaxConcurrentOperationCount(1);
    }
    pendingSizeRead_ = std::make_shared<KyImageInfoOperation>(model, alive_, imageSize_);
    imageInfoQueue_->addOperation(pendingSizeRead_);
    return;
  }
  imageSize_->setText(QString::fromStdString(model->imageFrameSizeString()));
}

void KyImageBottomInfo::waitForSizeRead() {
  if (imageInfoQueue_) imageInfoQueue_->waitUntilAllOperationsAreFinished();
}

QString KyImageBottomInfo::selectedLine(std::int64_t count, const std::string& memory, const std::string& typeString) {
  const QString faint = QStringLiteral("<span style=\"color: rgba(0,0,0,0.4)\">%1</span>");
  const QString solid = QStringLiteral("<span style=\"color: #000000\">%1</span>");
  return faint.arg(QStringLiteral("选中了 ")) + solid.arg(QString::number(count)) +
         faint.arg(QString::fromStdString(typeString).toHtmlEscaped()) +
         solid.arg(QString::fromStdString(memory).toHtmlEscaped());
}

void KyImageBottomInfo::updateMediasInfo(std::int64_t count, const std::string& fileSize, const std::string& mediaType) {
  if (count <= 0) {
    updateInfoState(true);
    for (QWidget* w : std::initializer_list<QWidget*>{nameLabel_, name_, kindLabel_, kind_, fileSizeLabel_,
                                                      fileSize_, createTimeLabel_, createTime_, imageSizeLabel_,
                                                      imageSize_, colorModelLabel_, colorModel_, locationLabel_,
                                                      location_, folderButton_, renameButton_, imagesSelectedLabel_})
      w->hide();
    return;
  }
  updateSelectedInfos(count, fileSize, " " + mediaType + "，共 ");
}

void KyImageBottomInfo::updateSelectedInfos(std::int64_t count, const std::string& memory,
                                            const std::string& typeString) {
  imagesSelectedLabel_->setText(selectedLine(count, memory, typeString));
  updateInfoState(false);
}

void KyImageBottomInfo::clearAllInfo() {
  imagesSelectedLabel_->setText(QString());
  updateInfoState(false);
}

bool KyImageBottomInfo::openInFinder() {
  if (filePath_.empty()) return false;
  return KyFileManagerService::revealFiles({filePath_});
}

void KyImageBottomInfo::onImageRename() {
  if (filePath_.find("photoslibrary") != std::string::npos) {
    KyLogDebug("%s", "图库中的图片暂不支持改图片名称");
    return;
  }
  renameTextField_->setGeometry(renameButton_->geometry().adjusted(0, 0, 80, 0));
  renameFilledText_ = QString::fromStdString(std::filesystem::path(fileName_).stem().string());
  renameTextField_->setText(renameFilledText_);
  renameTextField_->show();
  renameTextField_->raise();
  renameTextField_->setFocus();
  renameTextField_->selectAll();
}

void KyImageBottomInfo::endRenameEditing(bool commit) {
  if (renameTextField_->isHidden()) return;
  renameTextField_->hide();
  if (!commit) return;
  // Unchanged text renames nothing: a name that is not valid UTF-8 reads back from the field with U+FFFD in place
  // of its bytes, and every other name would be "renamed" to itself.
  if (renameTextField_->text() == renameFilledText_) return;
  const std::string typed = renameTextField_->text().toStdString();
  if (typed.empty()) return;
  const std::string ext = std::filesystem::path(fileName_).extension().string();  // the file's own bytes
  const std::string newName = typed + ext;
  KyLogDebug("new name:%s", newName.c_str());
  if (auto m = model_.lock()) m->imageRename(newName);
}

// ---- face-analysis line

void KyImageBottomInfo::registerObserver() { observing_ = true; }
void KyImageBottomInfo::unregisterObserver() { observing_ = false; }

void KyImageBottomInfo::setFaceClusterEnabled(bool enabled) {
  if (!observing_) return;
  faceClusterEnabled_ = enabled;
  if (enabled)
    showFaceClusterControls();
  else
    hideFaceClusterControls();
}

void KyImageBottomInfo::faceClusterStateChanged(int state, bool pending) {
  if (!observing_ || !faceClusterEnabled_) return;
  faceState_ = state;
  facePending_ = pending;
  if (pending) {
    faceClusterProgressLabel_->setText(QStringLiteral("正在准备数据…"));
    stopUpdateFaceClusterProgress();
    return;
  }
  if (state == 2) {
    faceClusterProgressLabel_->show();
    faceClusterPauseButton_->show();
    startUpdateFaceClusterProgress();
  } else {
    hideFaceClusterControls();
  }
}

void KyImageBottomInfo::showFaceClusterControls() {
  KyLogDebug("%s", "showFaceClusterControls");
  faceClusterProgressLabel_->show();
  faceClusterPauseButton_->show();
  if (faceState_ == 2) {
    if (facePending_) {
      faceClusterProgressLabel_->setText(QStringLiteral("正在准备数据…"));
      stopUpdateFaceClusterProgress();
    } else {
      startUpdateFaceClusterProgress();
    }
  }
}

void KyImageBottomInfo::hideFaceClusterControls() {
  KyLogDebug("%s", "hideFaceClusterControls");
  stopUpdateFaceClusterProgress();
  faceClusterProgressLabel_->hide();
  faceClusterPauseButton_->hide();
}

void KyImageBottomInfo::startUpdateFaceClusterProgress() {
  stopUpdateFaceClusterProgress();
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(1000);
  QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { faceClusterTick(); });
  faceClusterTick();  // the first tick at once
  timer_->start();
}

void KyImageBottomInfo::stopUpdateFaceClusterProgress() {
  timer_.reset();
  count_ = 0;
}

void KyImageBottomInfo::faceClusterTick() {
  ++count_;
  static const char* const kTexts[] = {"正在检索人物.", "正在检索人物..", "正在检索人物..."};
  faceClusterProgressLabel_->setText(QString::fromUtf8(kTexts[count_ % 3]));
}
