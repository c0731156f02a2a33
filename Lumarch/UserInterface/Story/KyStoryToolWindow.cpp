/*
 * Turns a folder of pictures and videos into a story that can be played, exported or previewed
 * off-line. setFolder builds the item list, play() has the item loader prepare it, and startStory
 * then hands items, template, captions and music to the player back on the main thread. That sets
 * loaded_, which export and preview both require; a new folder or template clears it. playing_
 * follows the player's delegate callbacks, while exporting_ blocks play, a second export and a new
 * preview. The buttons are derived from these flags, so updateButtons has to run after they
 * change.
 */
#include "Lumarch/UserInterface/Story/KyStoryToolWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Lumarch/Common/KyUserTaskTracker.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"
#include "Lumarch/Components/Story/OvraStoryRender.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "Lumarch/UserInterface/Story/KyStoryRenderOutput.h"
#include "platform/foundation/DispatchQueue.h"

namespace fs = std::filesystem;

namespace {

// The assets of the story, in order, for the item loader.
class AssetList : public OvraStoryDataSource {
 public:
  // Holds its own copy of the list, so choosing another folder during a load does not alter what
  // is being loaded.
  explicit AssetList(std::vector<std::shared_ptr<OvraStoryAsset>> assets) : assets_(std::move(assets)) {}
  std::vector<std::shared_ptr<OvraStoryAsset>> storyDataSource_storyAssets() override { return assets_; }

 private:
  std::vector<std::shared_ptr<OvraStoryAsset>> assets_;
};

// Goes by the suffix alone, in any letter case: "JPG" matches "jpg". The file's contents are not
// looked at.
bool isPictureName(const QString& suffix) {
  static const QStringList kPictures = {"jpg", "jpeg", "png", "heic", "heif", "webp", "bmp", "tif", "tiff", "gif"};
  return kPictures.contains(suffix.toLower());
}

bool isVideoName(const QString& suffix) {
  static const QStringList kVideos = {"mp4", "mov", "m4v"};
  return kVideos.contains(suffix.toLower());
}

}  // namespace

KyStoryToolWindow::KyStoryToolWindow(QWidget* parent, std::function<std::unique_ptr<PCMPlayer>()> makeAudioPlayer)
    : QWidget(parent, Qt::Window), makeAudioPlayer_(makeAudioPlayer) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("故事"));
  setObjectName(QStringLiteral("storyToolWindow"));
  resize(800, 600);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  folderLabel_ = new QLabel(QStringLiteral("还没有选择文件夹"), this);
  folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* folderButton = new QPushButton(QStringLiteral("选择文件夹…"), this);
  folderButton->setObjectName(QStringLiteral("chooseFolderButton"));
  templateBox_ = new QComboBox(this);
  templateBox_->setObjectName(QStringLiteral("templateBox"));
  top->addWidget(folderLabel_, 1);
  top->addWidget(folderButton);
  top->addWidget(new QLabel(QStringLiteral("模板"), this));
  top->addWidget(templateBox_);
  layout->addLayout(top);

  OvraStoryPlayer::Options options;
  options.playsSound = true;  // the template's music, from the story as it plays
  // The parameter is moved away here; makeAudioPlayer_ took a copy earlier, which startPreview
  // needs for its own output.
  options.makeAudioPlayer = std::move(makeAudioPlayer);
  player_ = OvraStoryPlayer::create(std::move(options));
  player_->setDelegate(this);
  auto* surface = dynamic_cast<KyOpenGLViewSurface*>(player_->playerView());
  if (QWidget* view = surface ? surface->widget() : nullptr) {
    view->setParent(this);
    view->setMinimumSize(320, 180);
    layout->addWidget(view, 1);
  } else {
    layout->addWidget(new QLabel(QStringLiteral("无法显示故事画面"), this), 1);
  }

  auto* controls = new QHBoxLayout;
  playButton_ = new QPushButton(QStringLiteral("播放"), this);
  playButton_->setObjectName(QStringLiteral("playButton"));
  exportButton_ = new QPushButton(QStringLiteral("导出视频…"), this);
  exportButton_->setObjectName(QStringLiteral("exportButton"));
  previewButton_ = new QPushButton(QStringLiteral("离线预览"), this);
  previewButton_->setObjectName(QStringLiteral("previewButton"));
  cancelButton_ = new QPushButton(QStringLiteral("取消导出"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelExportButton"));
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  controls->addWidget(playButton_);
  controls->addWidget(previewButton_);
  controls->addWidget(exportButton_);
  controls->addWidget(cancelButton_);
  controls->addWidget(progress_, 1);
  layout->addLayout(controls);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("storyStatus"));
  status_->setWordWrap(true);
  layout->addWidget(status_);

  connect(folderButton, &QPushButton::clicked, this, [this] { chooseFolder(); });
  // playing_ changes only in the delegate callbacks, so the button acts on what the player last
  // reported, not on what was last asked of it.
  connect(playButton_, &QPushButton::clicked, this, [this] { playing_ ? pause() : play(); });
  connect(exportButton_, &QPushButton::clicked, this, [this] { chooseExportTarget(); });
  connect(previewButton_, &QPushButton::clicked, this, [this] { previewing() ? stopPreview() : (void)startPreview(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelExport(); });
  // Also fires while fillTemplates fills the box, which is harmless: nothing is loaded or playing
  // yet.
  connect(templateBox_, &QComboBox::currentIndexChanged, this, [this] {
    loaded_ = false;
    if (playing_) play();  // the new template takes over at once
  });

  fillTemplates();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) setFolder(pictures);
  updateButtons();
}

KyStoryToolWindow::~KyStoryToolWindow() {
  // Comes first because it writes to the status label and the buttons, which must still exist.
  stopPreview();
  // The player reports to this window, so it is detached before the teardown below can trigger
  // further callbacks.
  player_->setDelegate(nullptr);
  // A running export stops after its frame and removes its unfinished file before the player goes.
  player_->cancelBuilding(nullptr);
  player_->destroy();
}

void KyStoryToolWindow::fillTemplates() {
  templates_.clear();
  templateBox_->clear();
  for (const OvraTemplateDataPtr& entry : OvraTempleteManager::sharedInstance().templetes()) {
    if (!entry || !entry->isDownloaded()) continue;
    // Row i of the box must be templates_[i], as currentTemplate() relies on it. If the second of
    // three templates is not downloaded, the third takes row 1 in both. The entry is pushed first
    // because adding the first row selects it and fires the change handler.
    templates_.push_back(entry);
    templateBox_->addItem(QString::fromStdString(entry->name), QString::fromStdString(entry->templeteid));
  }
  // The first with its own music ("原片" has none worth hearing) is the default.
  const int preferred = templateBox_->findData(QStringLiteral("1401"));
  // findData gives -1 when that id is absent; the box then stays on its first row.
  if (preferred >= 0) templateBox_->setCurrentIndex(preferred);
  if (templates_.empty()) setStatus(QStringLiteral("没有可用的故事模板"));
}

bool KyStoryToolWindow::selectTemplate(const std::string& templateId) {
  const int index = templateBox_->findData(QString::fromStdString(templateId));
  if (index < 0) return false;
  // Goes through the box's change handler, which marks the story as not loaded. Choosing the
  // current row again emits nothing and keeps the loaded story.
  templateBox_->setCurrentIndex(index);
  return true;
}

std::shared_ptr<const OvraTemplateData> KyStoryToolWindow::currentTemplate() const {
  const int index = templateBox_->currentIndex();
  // An empty box has index -1, which gives null; callers take that as no template.
  if (index < 0 || index >= static_cast<int>(templates_.size())) return nullptr;
  return templates_[static_cast<std::size_t>(index)];
}

std::string KyStoryToolWindow::musicPath() const {
  const auto entry = currentTemplate();
  if (!entry) return {};
  // The music lies beside the template's own file: "/t/one/file" leads to "/t/one/music.m4a".
  const fs::path music = fs::path(entry->path).parent_path() / "music.m4a";
  std::error_code ec;
  // The error_code overload reports an unreadable path as "not a file" instead of throwing, so the
  // result is simply empty.
  return fs::is_regular_file(music, ec) ? music.string() : std::string();
}

void KyStoryToolWindow::chooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("选择照片文件夹"), folder_.isEmpty() ? QDir::homePath() : folder_);
  if (!chosen.isEmpty()) setFolder(chosen);
}

// Collects the new items in a local list and replaces the current story only when there is at
// least one, so a folder without usable files leaves the old items, folder_ and loaded story in
// place.
bool KyStoryToolWindow::setFolder(const QString& folder) {
  QDir dir(folder);
  std::vector<std::shared_ptr<OvraStoryAsset>> assets;
  const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& file : files) {
    // Counts accepted items, not files, so other files in the folder do not use up the limit.
    if (static_cast<int>(assets.size()) >= kMaxItems) break;
    const std::string path = file.absoluteFilePath().toStdString();
    if (isPictureName(file.suffix())) {
      assets.push_back(std::make_shared<OvraStoryPHAsset>(path));
    } else if (isVideoName(file.suffix())) {
      auto video = std::make_shared<OvraStoryAVAsset>(path);
      // A video that reports no duration is left out and takes up no place in the story.
      if (video->duration() > 0) assets.push_back(std::move(video));
    }
  }
  folderLabel_->setText(folder);
  if (assets.empty()) {
    setStatus(QStringLiteral("这个文件夹里没有照片或视频"));
    return false;
  }
  if (playing_) pause();
  folder_ = folder;
  assets_ = std::move(assets);
  loaded_ = false;
  // Outdates a load still under way: one begun at generation 1 comes back as startStory(1), finds
  // 2 here and does nothing.
  ++generation_;
  setStatus(QStringLiteral("%1 个照片和视频").arg(assets_.size()) +
            (files.size() > kMaxItems ? QStringLiteral("（一个故事最多 %1 个）").arg(kMaxItems) : QString()));
  updateButtons();
  return true;
}

void KyStoryToolWindow::play() {
  if (exporting_) return;
  if (assets_.empty()) {
    setStatus(QStringLiteral("请先选择一个有照片或视频的文件夹"));
    return;
  }
  if (!currentTemplate()) {
    setStatus(QStringLiteral("没有可用的故事模板"));
    return;
  }
  // Items and template are already with the player, so this resumes without loading or seeking
  // back to the start.
  if (loaded_) {
    player_->play();
    return;
  }
  setStatus(QStringLiteral("正在准备故事…"));
  const std::uint64_t generation = generation_;
  // The window may be closed before the load ends. The guarded pointer is tested on the main
  // queue, where the window also lives, so it cannot vanish between the test and the call.
  QPointer<KyStoryToolWindow> window(this);
  OvraTempleteItemLoader::sharedInstance().loadData(
      std::make_shared<AssetList>(assets_), [window, generation](OvraTempleteItemLoader::Items) {
        platform::DispatchQueue::main().async([window, generation] {
          if (window) window->startStory(generation);
        });
      });
}

void KyStoryToolWindow::startStory(std::uint64_t generation) {
  // The template is read now, not when the load began: one chosen during the load is the one that
  // plays. The generation covers the item list alone.
  const auto entry = currentTemplate();
  if (generation != generation_ || !entry || exporting_) return;
  std::vector<std::shared_ptr<const OvraStoryMediaSource>> sources;
  sources.reserve(assets_.size());
  for (const auto& asset : assets_) sources.push_back(asset->storyMediaSource());
  player_->setThemeFile(entry->path);
  player_->setCaptionTexts(captionTexts());
  player_->setMediaItems(sources);
  player_->setMusicFile(musicPath());
  player_->setAudioVolumes(1.0f, 1.0f);
  player_->seekTo(0.0f);
  player_->play();
  // From here on export and preview are allowed, so this comes after the player has received
  // everything.
  loaded_ = true;
  setStatus(QStringLiteral("正在播放「%1」").arg(QString::fromStdString(entry->name)));
  updateButtons();
}

// playing_ and the buttons are not touched here; they follow when the player calls
// storyPlayerPaused.
void KyStoryToolWindow::pause() { player_->pause(); }

anim::CaptionTexts KyStoryToolWindow::captionTexts() const {
  // The folder's own story: its name as the title, no album date, no signatures (never the memory shown last).
  anim::CaptionTexts texts;
  // The last part of the path: "/home/Summer" gives the title "Summer".
  texts.title = QFileInfo(folder_).fileName().toStdString();
  return texts;
}

void KyStoryToolWindow::chooseExportTarget() {
  if (!loaded_ || exporting_) return;
  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  const QString folder = !movies.isEmpty() && QFileInfo(movies).isDir() ? movies : QDir::homePath();
  // The dialog does not ask about overwriting because exportTo refuses an existing file anyway; a
  // "yes" there would lead to a refusal.
  QString target = QFileDialog::getSaveFileName(this, QStringLiteral("导出视频"), folder + QStringLiteral("/故事.mp4"),
                                                QStringLiteral("MP4 视频 (*.mp4)"), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
  if (target.isEmpty()) return;
  // Done before exportTo checks for an existing file, so the check sees the final name: "trip"
  // becomes "trip.mp4", "trip.MP4" stays, "trip.mov" becomes "trip.mov.mp4".
  if (!target.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)) target += QStringLiteral(".mp4");
  exportTo(target);
}

void KyStoryToolWindow::exportTo(const QString& target) {
  // Tested again although chooseExportTarget has done so: the file dialog runs its own event loop,
  // in which the state can change, and this method is also public.
  if (exporting_) return;
  if (!loaded_ || player_->duration() <= 0) {
    setStatus(QStringLiteral("请先播放故事，再导出视频"));
    return;
  }
  // The export never replaces a file: say so before starting rather than failing after.
  if (QFileInfo::exists(target)) {
    setStatus(QStringLiteral("「%1」已经存在，请换一个文件名").arg(QFileInfo(target).fileName()));
    return;
  }
  // The whole export state is set before buildFile, as its callback may report before the call
  // returns and would otherwise be overwritten.
  exporting_ = true;
  exportTask_ = KyUserTaskTracker::shared().begin();
  exportState_ = 0;
  exportTarget_ = target;
  progress_->setValue(0);
  setStatus(QStringLiteral("正在导出视频…"));
  updateButtons();
  QPointer<KyStoryToolWindow> window(this);
  player_->buildFile(target.toStdString(),
                     [window](std::int32_t state, const std::optional<std::string>&, float a, float b) {
                       if (!window) return;
                       window->exportState_ = state;
                       switch (state) {
                         case 1:
                           // a is the total and b the part done: a = 120 and b = 30 show 25. A
                           // total of zero is skipped to avoid dividing by it, and the clamp keeps
                           // the bar within 0 to 100.
                           if (a > 0) window->progress_->setValue(static_cast<int>(std::clamp(b / a, 0.0f, 1.0f) * 100));
                           // Progress returns here; the other states break out of the switch and
                           // end the export below.
                           return;
                         case 2:
                           window->progress_->setValue(100);
                           window->setStatus(QStringLiteral("视频已导出到 %1").arg(window->exportTarget_));
                           break;
                         case 3:
                           window->progress_->setValue(0);
                           window->setStatus(QStringLiteral("已取消导出"));
                           break;
                         default:
                           window->progress_->setValue(0);
                           window->setStatus(QStringLiteral("导出失败：无法写入 %1（文件已存在、文件夹不可写或磁盘已满）")
                                                 .arg(window->exportTarget_));
                           break;
                       }
                       // Shared end of success, cancellation and failure: releases the task and
                       // unlocks the buttons.
                       window->exporting_ = false;
                       window->exportTask_.reset();
                       window->updateButtons();
                     });
  // exportState_ is still 0 only if the callback has not reported. If it already has, even with a
  // failure, its message stands and the state was cleaned up there.
  if (!player_->isBuilding() && exportState_ == 0) {
    // The player took nothing (no story loaded yet, or an export already runs).
    exporting_ = false;
    exportTask_.reset();
    setStatus(QStringLiteral("现在不能导出，请稍后再试"));
    updateButtons();
  }
}

void KyStoryToolWindow::cancelExport() {
  if (!exporting_) return;
  // Only asks for the stop. exporting_ stays set, and the buttons locked, until the export
  // callback reports its final state.
  player_->cancelBuilding(nullptr);
  setStatus(QStringLiteral("正在取消导出…"));
}

QString KyStoryToolWindow::statusText() const { return status_->text(); }
int KyStoryToolWindow::progressValue() const { return progress_->value(); }

void KyStoryToolWindow::setStatus(const QString& text) { status_->setText(text); }

void KyStoryToolWindow::updateButtons() {
  playButton_->setText(playing_ ? QStringLiteral("暂停") : QStringLiteral("播放"));
  playButton_->setEnabled(!exporting_ && !assets_.empty());
  exportButton_->setEnabled(!exporting_ && loaded_);
  previewButton_->setText(previewing() ? QStringLiteral("停止预览") : QStringLiteral("离线预览"));
  // A running preview can be stopped at any time, even during an export; starting one needs a
  // loaded story and no export.
  previewButton_->setEnabled(previewing() || (!exporting_ && loaded_));
  cancelButton_->setEnabled(exporting_);
  templateBox_->setEnabled(!exporting_);
}

void KyStoryToolWindow::storyPlayerPlaying(OvraStoryPlayer&) {
  playing_ = true;
  updateButtons();
}

void KyStoryToolWindow::storyPlayerPaused(OvraStoryPlayer&) {
  playing_ = false;
  updateButtons();
}

void KyStoryToolWindow::storyPlayerEnded(OvraStoryPlayer&) {
  playing_ = false;
  // Keeps the export's message in place when playback ends during an export.
  if (!exporting_) setStatus(QStringLiteral("播放完毕"));
  updateButtons();
}

void KyStoryToolWindow::storyPlayerSizeChanged(OvraStoryPlayer&, StorySize size) {
  // An empty size is taken to mean that the template cannot be shown.
  if (size.width <= 0 || size.height <= 0) setStatus(QStringLiteral("这个模板无法播放"));
}

// Builds the output and its window, then the renderer that owns the output, and starts it on the
// items the loader prepared for play(). Returns false, changing nothing but perhaps the status,
// when a preview or export is running, no story is loaded or the render manager refuses.
bool KyStoryToolWindow::startPreview() {
  const auto entry = currentTemplate();
  if (previewing() || exporting_ || !loaded_ || !entry) return false;
  if (!OvraStoryRenderManager::sharedInstance().canCreateRender()) {
    setStatus(QStringLiteral("另一个预览还在进行，请先关闭它"));
    return false;
  }
  // Otherwise the live player's music would sound together with the preview's.
  pause();
  auto output = std::make_unique<KyStoryRenderOutput>(makeAudioPlayer_);
  // Taken before the output is moved into the renderer, which owns it from then on; stopPreview
  // clears this pointer when it lets the renderer go.
  renderOutput_ = output.get();
  auto* window = new QWidget(this, Qt::Window);
  window->setWindowTitle(QStringLiteral("离线预览"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(window);
  if (QWidget* view = output->widget()) {
    view->setParent(window);
    layout->addWidget(view);
  }
  window->resize(640, 400);
  previewWindow_ = window;
  // Closing the window by hand ends the preview the same way as the button does.
  connect(window, &QObject::destroyed, this, [this] { stopPreview(); });

  OvraStoryRenderManager::sharedInstance().createRender();
  render_ = OvraStoryRender::create(std::move(output));
  // The renderer owns the output and the output owns this callback. A shared pointer in it would
  // close a cycle and keep both alive for good.
  std::weak_ptr<OvraStoryRender> weak = render_;
  renderOutput_->setDrawCallback([weak] {
    if (auto render = weak.lock()) render->drawInRect();
  });
  render_->setCaptionTexts(captionTexts());
  render_->loadTemplete(std::const_pointer_cast<OvraTemplateData>(entry));
  const std::string music = musicPath();
  if (!music.empty()) {
    // The music runs from 0.0 to the loaded story's duration, or to 600.0 when the player reports
    // none.
    const double length = player_->duration() > 0 ? player_->duration() : 600.0;
    render_->loadMusicValues(OvraStoryRender::Music{music, 0.0, length});
  }
  render_->setOriginVolume(1.0f, 1.0f);
  render_->createRenderContext();
  // These items were left in the loader by the load that play() started, one reason why loaded_ is
  // required above.
  render_->startAnimationWithItems(OvraTempleteItemLoader::sharedInstance().dataItems());
  window->show();
  setStatus(QStringLiteral("正在离线预览「%1」").arg(QString::fromStdString(entry->name)));
  updateButtons();
  return true;
}

void KyStoryToolWindow::stopPreview() {
  if (!render_) return;
  // Emptying render_ first makes previewing() false, so a nested or repeated call returns at once.
  std::shared_ptr<OvraStoryRender> render = std::move(render_);
  renderOutput_ = nullptr;
  render->setPaused(true);
  render->destoryRenderContext();
  // The renderer goes on its own thread once its queued teardown has run.
  render->performBlock([render] {});
  // Pairs with createRender() in startPreview; the two have to stay balanced.
  OvraStoryRenderManager::sharedInstance().destoryRender();
  // Null when the user closed the window: the guarded pointer is cleared before the destroyed
  // signal that leads here.
  if (previewWindow_) {
    QWidget* window = previewWindow_;
    previewWindow_ = nullptr;
    // WA_DeleteOnClose frees the window later, from the event loop. Still connected, its destroyed
    // signal could then stop a newer preview.
    window->disconnect(this);
    window->close();
  }
  if (status_) setStatus(QStringLiteral("预览已结束"));
  if (playButton_) updateButtons();
}

// The counter belongs to one preview's output, so it starts at 0 with each preview and reads 0
// after stopping.
std::uint64_t KyStoryToolWindow::previewFrames() const { return renderOutput_ ? renderOutput_->shownFrames() : 0; }
